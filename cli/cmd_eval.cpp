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
#include "diagnose.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "RESULT.csv", "the result file (required); - writes to standard output"},
};

// True when both paths name one existing file.
static bool sameFile(const std::string &a, const std::string &b)
{
    struct stat first = {}, second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Copies the file at path to standard output. Returns: true when all of it
// was written.
static bool copyToStdout(const std::string &path)
{
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
    std::fclose(in);
    return ok;
}

static int runEval(const Args &args)
{
    const std::string &netPath = args.positional()[0];
    const std::string &inputPath = args.positional()[1];
    std::optional<std::string> output = args.value("output");
    if (!output || output->empty())
        return usageError(args.command(), "the result file is missing (-o RESULT.csv, or -o -)");
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;

    // For standard output the engine writes a temporary file, which is then
    // copied: the engine writes to a named file, and standard output may be
    // a pipe or a terminal that has no name to open.
    const bool toStdout = *output == "-";
    std::string resultPath = *output;
    if (toStdout) {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mavo-eval-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) {
            printError(pattern + ": cannot create a temporary file: " + std::strerror(errno));
            return kExitFailed;
        }
        close(fd);
        resultPath = name.data();
    }
    errno = 0;
    int32_t count = NNEvaluateFile(net.get(), inputPath.c_str(), resultPath.c_str());
    int writeErrno = errno;
    bool copied = true;
    if (toStdout) {
        // Whatever was evaluated before a failure is passed on, as a result
        // file would keep it.
        copied = copyToStdout(resultPath);
        if (!copied)
            writeErrno = errno;
        unlink(resultPath.c_str());
    }
    if (count > 0) {
        if (!copied) {
            printError(std::string("standard output: cannot write: ") +
                       std::strerror(writeErrno ? writeErrno : EIO));
            return kExitFailed;
        }
        return kExitOk;
    }
    std::string problem = diagnoseEvalFile(inputPath, net.get());
    if (problem.empty() && !toStdout && sameFile(inputPath, resultPath))
        problem = resultPath + ": is the input file itself; choose another result file";
    if (problem.empty())
        problem = writeFailure(resultPath, writeErrno);
    printError(problem);
    return kExitFailed;
}

const Command kEvalCommand = {
    "eval",
    runEval,
    "NET.mvo INPUT.csv -o RESULT.csv",
    "run every pattern of an input file through a network",
    "Runs each pattern of INPUT.csv through NET.mvo and writes one line per\n"
    "pattern to RESULT.csv: the outputs as %7.5f separated by commas. With\n"
    "-o - the lines go to standard output.\n"
    "\n"
    "INPUT.csv: line 1 holds the number of inputs, the number of outputs and\n"
    "the number of patterns; then one line per pattern whose first values are\n"
    "its inputs (further values, such as targets, are ignored).\n"
    "\n"
    "The result file is written as the patterns are run; after a failure it\n"
    "keeps the lines of the patterns evaluated so far. A result file that is\n"
    "the input file itself is refused.\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
