// report.cpp - loading, saving, reports and seeding for the commands.
#include "report.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "paramfiles.h"

namespace mavocli {

void printError(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string inputPath(const std::string &argument)
{
    return argument == "-" ? "/dev/stdin" : argument;
}

std::string displayName(const std::string &argument)
{
    return argument == "-" ? "standard input" : argument;
}

std::string reportLine(const std::string &argument, const NNReadReport &report)
{
    const std::string name = displayName(argument);
    const int length = NNReadFormat(&report, name.c_str(), nullptr, 0);
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1);
    NNReadFormat(&report, name.c_str(), text.data(), text.size());
    return text.data();
}

static void printWarning(const NNReadReport *warning, void *context)
{
    WarningPrinter &printer = *static_cast<WarningPrinter *>(context);
    ++printer.count;
    std::fprintf(stderr, "%s:%llu: warning: %s\n", printer.name.c_str(),
                 static_cast<unsigned long long>(warning->line), warning->message);
}

WarningPrinter::WarningPrinter(const std::string &argument) : name(displayName(argument))
{
    report.onWarning = printWarning;
    report.warningContext = this;
}

NetPtr loadNetwork(const std::string &argument)
{
    NNReadReport report = {};
    NetPtr net(NNLoadReport(inputPath(argument).c_str(), &report));
    if (!net)
        printError(reportLine(argument, report));
    return net;
}

std::string writeFailure(const std::string &path, int errorNumber)
{
    return path + ": cannot write: " + (errorNumber ? std::strerror(errorNumber) : "the write failed");
}

int checkOutputName(const Args &args, const std::string &path)
{
    if (path == "-")
        return usageError(args.command(), "- (standard output) takes only the result lines of "
                                          "eval; write ./- for a file named -");
    return kExitOk;
}

bool outputIsNoInput(const std::string &output, std::initializer_list<std::string> inputs)
{
    for (const std::string &input : inputs)
        if (NNSameFile(inputPath(input).c_str(), output.c_str())) {
            printError(output + ": is " + displayName(input) +
                       " itself, an input of this command; choose another output file");
            return false;
        }
    return true;
}

int convertNetwork(const Args &args, int (*write)(const NNet *net, const char *path))
{
    const std::string &input = args.positional()[0];
    const std::string &output = args.positional()[1];
    if (checkOutputName(args, output) != kExitOk)
        return kExitUsage;
    if (!outputIsNoInput(output, {input}))
        return kExitFailed;
    NetPtr net = loadNetwork(input);
    if (!net)
        return kExitFailed;
    errno = 0;
    if (!write(net.get(), output.c_str())) {
        printError(writeFailure(output, errno));
        return kExitFailed;
    }
    return kExitOk;
}

bool saveNetwork(const NNet *net, const std::string &path)
{
    errno = 0;
    if (NNSave(net, path.c_str()))
        return true;
    printError(writeFailure(path, errno));
    return false;
}

std::string defaultOutput(const std::string &argument)
{
    return argument == "-" ? "/dev/stdout" : argument;
}

std::string sizesProblem(uint64_t numInput, uint64_t numHidden, uint64_t numOutput)
{
    const uint64_t kLimit32 = UINT64_C(1) << 32;
    if (numInput == 0)
        return "the number of inputs is 0";
    if (numHidden == 0)
        return "the number of hidden nodes is 0";
    if (numOutput == 0)
        return "the number of outputs is 0";
    const uint64_t perHidden = numInput + numOutput;
    const uint64_t nodes = perHidden + numHidden;
    if (nodes >= kLimit32)
        return "the network would have " + std::to_string(nodes) + " nodes, more than 4294967295";
    if (numHidden * perHidden >= kLimit32)
        return "the network would have " + std::to_string(numHidden * perHidden) +
               " weights, more than 4294967295";
    return {};
}

bool seedOption(const Args &args, unsigned &seed)
{
    uint64_t value = static_cast<uint64_t>(std::time(nullptr));
    if (!numericOption(args, "seed", 0, UINT_MAX, value))
        return false;
    seed = static_cast<unsigned>(value);
    return true;
}

} // namespace mavocli
