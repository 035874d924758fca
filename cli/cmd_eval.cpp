// cmd_eval.cpp - mavo-cli eval: batch evaluation of an input file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "nn_evalpool.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "RESULT.csv", "the result file (required); - writes to standard output"},
    {"threads", 0, "N", "parse and run the patterns on N threads (default: one per CPU this process may use)"},
    {"stream", 0, nullptr, "read pattern lines without a header from standard input; results to standard output"},
    {"header", 0, nullptr,
     "with --stream: the stream starts with INPUT.csv's header line (a piece of a file cut by GNU parallel "
     "--header 1)"},
};

// eval NET --stream: every line of standard input is a pattern line, each
// result line goes to standard output as soon as it is computed. A refusal
// names the line in the stream, which has no header. With --header the
// stream is a piece of an input file behind a copy of its header line: the
// header is checked as the file's, lines are numbered as in the file.
static int runStream(const Args &args, uint32_t threads)
{
    const std::string &netPath = args.positional()[0];
    if (args.positional().size() > 1)
        return usageError(args.command(), "--stream reads standard input: give no INPUT.csv");
    std::optional<std::string> output = args.value("output");
    if (output && *output != "-")
        return usageError(args.command(), "--stream writes to standard output: no -o RESULT.csv");
    if (netPath == "-")
        return usageError(args.command(), "--stream reads the patterns from standard input: NET.mvo cannot be -");
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;
    NNReadReport report = {};
    uint64_t evaluated = 0;
    const auto evaluate = args.has("header") ? NNEvaluatePieceReport : NNEvaluateStreamReport;
    if (evaluate(net.get(), "/dev/stdin", "/dev/stdout", threads, &evaluated, &report))
        return kExitOk;
    if (report.reason == NN_READ_CANNOT_WRITE)
        printError(reportLine("standard output", report));
    else
        printError(reportLine("-", report));
    return kExitFailed;
}

static int runEval(const Args &args)
{
    const std::string &netPath = args.positional()[0];
    uint64_t threads = 0;
    if (!numericOption(args, "threads", 1, 1024, threads))
        return kExitUsage;
    if (args.has("stream"))
        return runStream(args, uint32_t(threads));
    if (args.has("header"))
        return usageError(args.command(), "--header goes with --stream (an INPUT.csv has its header anyway)");
    if (args.positional().size() < 2)
        return usageError(args.command(), "the input file is missing");
    const std::string &input = args.positional()[1];
    std::optional<std::string> output = args.value("output");
    if (!output || output->empty())
        return usageError(args.command(), "the result file is missing (-o RESULT.csv, or -o -)");
    if (netPath == "-" && input == "-")
        return usageError(args.command(), "only one of NET.mvo and INPUT.csv can be - (standard input)");
    // "-" is standard output, written line by line as the patterns are run;
    // "./-" is a file called "-".
    const std::string resultPath = *output == "-" ? "/dev/stdout" : *output;
    const std::string resultName = *output == "-" ? "standard output" : *output;
    if (!outputIsNoInput(resultPath, {netPath}))
        return kExitFailed;
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;

    NNReadReport report = {};
    const int32_t count =
        NNEvaluateFileThreadsReport(net.get(), inputPath(input).c_str(), resultPath.c_str(), uint32_t(threads),
                                    &report);
    if (count > 0)
        return kExitOk;
    // The result's own faults name the result, the input's the input.
    if (report.reason == NN_READ_OUTPUT_IS_INPUT || report.reason == NN_READ_CANNOT_WRITE)
        printError(reportLine(resultName, report));
    else
        printError(reportLine(input, report));
    return kExitFailed;
}

const Command kEvalCommand = {
    "eval",
    runEval,
    "NET.mvo INPUT.csv -o RESULT.csv [--threads N] | NET.mvo --stream [--header] [--threads N]",
    "run every pattern of an input file through a network",
    "Runs each pattern of INPUT.csv through NET.mvo and writes one line per\n"
    "pattern to RESULT.csv: the outputs as %7.5f separated by commas. With\n"
    "-o - each line goes to standard output as soon as its pattern is run.\n"
    "INPUT.csv - is standard input, read as the lines arrive.\n"
    "\n"
    "INPUT.csv: line 1 holds the number of inputs, the number of outputs and\n"
    "the number of patterns; then one line per pattern whose first values are\n"
    "its inputs (further values, such as targets, are ignored).\n"
    "\n"
    "A result file takes the place of RESULT.csv only when every pattern was\n"
    "run: after a failure an existing RESULT.csv stays as it was, and a new\n"
    "one keeps the lines of the patterns evaluated so far. A result that is\n"
    "one of the inputs (NET.mvo or INPUT.csv, also through a link) is\n"
    "refused.\n"
    "\n"
    "The patterns are parsed and run on several threads (--threads N, by\n"
    "default one per CPU this process may use); the results are the same\n"
    "bytes, in the same order, on any number of threads.\n"
    "\n"
    "With --stream the pattern lines come from standard input without a\n"
    "header (the network gives the sizes; the same tokens and longest line as\n"
    "in INPUT.csv) and each result line goes to standard output as soon as it\n"
    "is computed, in input order, with memory that does not grow with the\n"
    "input. A bad line is refused with its line number in the stream (exit\n"
    "status 1); the lines before it have been written. Splitting an input into\n"
    "pieces of whole lines, evaluating each with --stream and joining the\n"
    "results in order gives the bytes of one evaluation.\n"
    "\n"
    "With --stream --header the stream starts with a header line as INPUT.csv\n"
    "does: a piece of an input file behind a copy of the file's header, as\n"
    "GNU parallel --pipepart -a INPUT.csv --header 1 gives each job, or the\n"
    "whole file. The header is checked as in INPUT.csv (the network's inputs and\n"
    "outputs), lines are numbered as in such a file, and the stream may hold\n"
    "fewer patterns than the header announces; lines after the announced\n"
    "count are not read. A stream without a header line is refused.\n",
    kOptions,
    1,
    2,
};

} // namespace mavocli
