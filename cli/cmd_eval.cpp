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
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "RESULT.csv", "the result file (required); - writes to standard output"},
};

static int runEval(const Args &args)
{
    const std::string &netPath = args.positional()[0];
    const std::string &input = args.positional()[1];
    std::optional<std::string> output = args.value("output");
    if (!output || output->empty())
        return usageError(args.command(), "the result file is missing (-o RESULT.csv, or -o -)");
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
        NNEvaluateFileReport(net.get(), inputPath(input).c_str(), resultPath.c_str(), &report);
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
    "NET.mvo INPUT.csv -o RESULT.csv",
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
    "refused.\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
