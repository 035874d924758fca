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

// Runs the eval command in one of several modes: a whole input file, a stream, a plan of parts, or
// a single part. runEval refuses bad combinations of options before it loads a network, hands
// --stream to runStream and --parts to runPlan, and evaluates a whole file or one part itself. The
// text that runPlan prints through partText is what partOption parses in a later process, so those
// two must change together. The NNEvaluate functions do the numeric work; the code here turns
// their NNReadReport into one error line and an exit status.
static const Option kOptions[] = {
    {"output", 'o', "RESULT.csv", "the result file (required); - writes to standard output"},
    {"threads", 0, "N", "parse and run the patterns on N threads (default: one per CPU this process may use)"},
    {"stream", 0, nullptr, "read pattern lines without a header from standard input; results to standard output"},
    {"header", 0, nullptr,
     "with --stream: the stream starts with INPUT.csv's header line (a piece of a file cut by GNU parallel "
     "--header 1)"},
    {"parts", 0, "N",
     "cut INPUT.csv into N parts of whole lines for jobs that share the file, and print one part per line, "
     "as --part takes it"},
    {"part", 0, "PART", "evaluate only PART of INPUT.csv (a line that --parts printed)"},
    {"into", 0, "RESULT.csv",
     "with --part: write the part's result lines at their place in RESULT.csv, which every part of INPUT.csv "
     "writes into (in place of -o)"},
};

// The most parts --parts cuts a file into.
constexpr uint64_t kMaxParts = uint64_t(1) << 20;

// A part as --parts prints it and --part reads it: "FROM-TO:BEFORE", the
// part's bytes [FROM, TO) and the pattern lines before them.
static std::string partText(const NNEvalPart &part)
{
    // Both separators are characters that no unsigned number contains, so the text splits back
    // without doubt: from 120, to 480 and before 7 give "120-480:7".
    return std::to_string(part.from) + "-" + std::to_string(part.to) + ":" + std::to_string(part.before);
}

// Reads --part. Returns: false after a usage error.
static bool partOption(const Args &args, NNEvalPart &part)
{
    // The option's value is dereferenced unchecked, so the caller must have seen args.has("part")
    // first, as runEval does.
    const std::string text = *args.value("part");
    // In "120-480:7" the dash is at 3 and the colon at 7, so the middle number is the 7 - 3 - 1 =
    // 3 characters from 4 on.
    const size_t dash = text.find('-'), colon = text.find(':');
    // These stay empty when a separator is missing or the colon comes before the dash, so the
    // single test below covers a bad shape as well as a bad number.
    std::optional<uint64_t> from, to, before;
    if (dash != std::string::npos && colon != std::string::npos && dash < colon) {
        from = parseUnsigned(text.substr(0, dash), UINT64_MAX);
        to = parseUnsigned(text.substr(dash + 1, colon - dash - 1), UINT64_MAX);
        before = parseUnsigned(text.substr(colon + 1), UINT64_MAX);
    }
    // Equal ends pass as a part without bytes; a start behind its end is refused. Whether the
    // range fits the file is not checked here.
    if (!from || !to || !before || *from > *to) {
        usageError(args.command(), "--part needs a part as --parts prints it (FROM-TO:BEFORE), not '" + text + "'");
        return false;
    }
    part = NNEvalPart{*from, *to, *before};
    return true;
}

// Whether path names a file that cannot be read or written at places (one
// that does not exist yet can be made as a regular file).
static bool notRegular(const std::string &path)
{
    struct stat status;
    // stat follows links, so a link to a regular file counts as regular. A stat that fails for
    // whatever reason gives false, which lets the path through this check; opening it is left to
    // the later calls.
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// eval NET INPUT --parts N: the parts, one per line, on standard output.
static int runPlan(const Args &args, NNet *net, const std::string &input, uint32_t threads)
{
    uint64_t parts = 0;
    // The upper bound of 2^20 limits the vector allocated below and makes the narrowing to
    // uint32_t lossless.
    if (!numericOption(args, "parts", 1, kMaxParts, parts))
        return kExitUsage;
    // Sized for the number asked for. The plan may hold fewer parts, so the code after the call
    // reads just the first given entries.
    std::vector<NNEvalPart> cut(parts);
    NNReadReport report = {};
    const uint32_t given = NNEvaluatePlan(net, inputPath(input).c_str(), uint32_t(parts), threads, cut.data(), &report);
    if (given == 0) {
        printError(reportLine(input, report));
        return kExitFailed;
    }
    std::string text;
    for (uint32_t k = 0; k < given; ++k)
        text += partText(cut[k]) + "\n";
    // stdout is buffered, so a full disk or a closed pipe may show up only at the flush. Without
    // that test a cut-off list of parts could end with the success status, and a script would
    // leave patterns out.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        printError("mavo-cli eval: standard output: cannot write: " + std::string(std::strerror(errno)));
        return kExitFailed;
    }
    return kExitOk;
}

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
    // Parts are byte ranges of a file, which a pipe cannot be positioned to.
    if (args.has("parts") || args.has("part") || args.has("into"))
        return usageError(args.command(), "--parts, --part and --into go with INPUT.csv, not with --stream");
    // "-o -" is let through because it names the place where the results go anyway.
    std::optional<std::string> output = args.value("output");
    if (output && *output != "-")
        return usageError(args.command(), "--stream writes to standard output: no -o RESULT.csv");
    // The network and the patterns would otherwise both be read from the same standard input.
    if (netPath == "-")
        return usageError(args.command(), "--stream reads the patterns from standard input: NET.mvo cannot be -");
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;
    NNReadReport report = {};
    uint64_t evaluated = 0;
    // The two functions take the same arguments, so the choice is a function pointer and the call
    // below is written once.
    const auto evaluate = args.has("header") ? NNEvaluatePieceReport : NNEvaluateStreamReport;
    // The engine takes paths, hence the device names for the two standard streams. A nonzero
    // result means success.
    if (evaluate(net.get(), "/dev/stdin", "/dev/stdout", threads, &evaluated, &report))
        return kExitOk;
    // A failed write is charged to standard output, and any other reason to the input, which is
    // passed under its command-line name "-".
    if (report.reason == NN_READ_CANNOT_WRITE)
        printError(reportLine("standard output", report));
    else
        printError(reportLine("-", report));
    return kExitFailed;
}

static int runEval(const Args &args)
{
    // Index 0 relies on the minimum of one positional argument that kEvalCommand states at its
    // end.
    const std::string &netPath = args.positional()[0];
    uint64_t threads = 0;
    // A given value lies between 1 and 1024, so the later casts to uint32_t lose nothing.
    if (!numericOption(args, "threads", 1, 1024, threads))
        return kExitUsage;
    // This has to come before the test for a second positional argument, since a stream has no
    // INPUT.csv.
    if (args.has("stream"))
        return runStream(args, uint32_t(threads));
    if (args.has("header"))
        return usageError(args.command(), "--header goes with --stream (an INPUT.csv has its header anyway)");
    if (args.positional().size() < 2)
        return usageError(args.command(), "the input file is missing");
    const std::string &input = args.positional()[1];
    const bool parted = args.has("parts") || args.has("part");
    // The test for "-" stands first, so a pipe is refused under its own wording. A file that does
    // not exist passes notRegular and is reported by the engine call that tries to read it.
    if (parted && (input == "-" || notRegular(inputPath(input))))
        return usageError(args.command(), "--parts and --part read INPUT.csv at places: " +
                                              (input == "-" ? std::string("- (standard input)") : input) +
                                              " is not a regular file");
    // Planning is finished here and never reaches the checks for a result file, because its output
    // is the list of parts.
    if (args.has("parts")) {
        if (args.has("part") || args.has("into") || args.has("output"))
            return usageError(args.command(), "--parts prints the parts: no --part, --into or -o");
        NetPtr net = loadNetwork(netPath);
        if (!net)
            return kExitFailed;
        return runPlan(args, net.get(), input, uint32_t(threads));
    }
    NNEvalPart part = {};
    if (args.has("part") && !partOption(args, part))
        return kExitUsage;
    if (args.has("into") && !args.has("part"))
        return usageError(args.command(), "--into goes with --part");
    // --into takes precedence in this choice, but giving both is refused on the next lines, before
    // the value is used.
    std::optional<std::string> output = args.has("into") ? args.value("into") : args.value("output");
    if (args.has("into") && args.has("output"))
        return usageError(args.command(), "a part goes either --into the shared result or to -o its own");
    if (!output || output->empty())
        return usageError(args.command(), "the result file is missing (-o RESULT.csv, or -o -)");
    // Places in a shared file need a regular file; one that does not exist yet is accepted, so the
    // first part to run need not find it there.
    if (args.has("into") && (*output == "-" || notRegular(*output)))
        return usageError(args.command(), "--into writes at places in a regular file: " + *output +
                                              " is none");
    if (netPath == "-" && input == "-")
        return usageError(args.command(), "only one of NET.mvo and INPUT.csv can be - (standard input)");
    // "-" is standard output, written line by line as the patterns are run;
    // "./-" is a file called "-".
    const std::string resultPath = *output == "-" ? "/dev/stdout" : *output;
    // Kept apart from resultPath so that messages say "standard output" and not the device path.
    const std::string resultName = *output == "-" ? "standard output" : *output;
    // Only the network is compared here, before it is read. A result that is the pattern file
    // comes back from the engine as NN_READ_OUTPUT_IS_INPUT and is reported at the end.
    // outputIsNoInput prints its own message, so nothing is added.
    if (!outputIsNoInput(resultPath, {netPath}))
        return kExitFailed;
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;

    NNReadReport report = {};
    // The two calls signal success differently: the part call by any nonzero value, the file call
    // by a value above zero. The --into flag tells the part call whether to write at the part's
    // place in a shared file or to write a result of its own.
    const bool done =
        args.has("part")
            ? NNEvaluatePartReport(net.get(), inputPath(input).c_str(), &part, resultPath.c_str(),
                                   args.has("into"), uint32_t(threads), nullptr, &report) != 0
            : NNEvaluateFileThreadsReport(net.get(), inputPath(input).c_str(), resultPath.c_str(),
                                          uint32_t(threads), &report) > 0;
    if (done)
        return kExitOk;
    // The result's own faults name the result, the input's the input.
    if (report.reason == NN_READ_OUTPUT_IS_INPUT || report.reason == NN_READ_CANNOT_WRITE)
        printError(reportLine(resultName, report));
    else
        printError(reportLine(input, report));
    return kExitFailed;
}

// The closing numbers are the least and the greatest count of positional arguments. The least is 1
// because --stream takes the network alone; runEval itself asks for INPUT.csv in the other modes.
const Command kEvalCommand = {
    "eval",
    runEval,
    "NET.mvo INPUT.csv -o RESULT.csv [--threads N] | NET.mvo --stream [--header] [--threads N]"
    " | NET.mvo INPUT.csv --parts N | NET.mvo INPUT.csv --part PART (--into RESULT.csv | -o RESULT.csv)",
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
    "count are not read. A stream without a header line is refused.\n"
    "\n"
    "With --parts N nothing is evaluated: INPUT.csv's pattern lines are cut\n"
    "into at most N parts of about equal bytes, each of whole lines, and each\n"
    "part is printed on a line of its own as FROM-TO:BEFORE (its bytes and\n"
    "the pattern lines before it, counted on the threads), for processes that\n"
    "share the file, on one machine or on several that see it at the same\n"
    "path. The header is checked against the network; parts without lines and\n"
    "parts after the announced patterns are left out. With --part PART only\n"
    "that part is evaluated, read where it lies in INPUT.csv: lines and\n"
    "patterns keep their numbers in the file, a refusal is the file's, and\n"
    "only the last part can find announced patterns missing. --into RESULT.csv\n"
    "writes its result lines at their place in RESULT.csv (every result line\n"
    "of a network has the same length), which the parts share: when every part\n"
    "has been evaluated into one file it holds the bytes of one evaluation, and\n"
    "after a refused part it is to be discarded. -o writes the part's lines\n"
    "alone, as --stream would. examples/scale/parallel-eval.sh runs the parts\n"
    "with GNU parallel. INPUT.csv must be a regular file.\n",
    kOptions,
    1,
    2,
};

} // namespace mavocli
