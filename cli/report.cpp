// report.cpp - loading, saving, reports and seeding for the commands.
#include "report.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "paramfiles.h"

namespace mavocli {

void printError(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Lets the readers, which take a path, read standard input. A file really named "-" can be given
// as ./-.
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
    // The first call, without a buffer, only asks for the length; the second fills a buffer with
    // one more byte for the terminating null. A length of zero or less still leaves a one-byte
    // buffer.
    const int length = NNReadFormat(&report, name.c_str(), nullptr, 0);
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1);
    NNReadFormat(&report, name.c_str(), text.data(), text.size());
    return text.data();
}

// The context is the WarningPrinter whose constructor registered this function; its count lets the
// command know afterwards how many warnings were printed.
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
    // The report keeps this object's address, so the printer must stay where it is for as long as
    // a reader uses the report.
    report.warningContext = this;
}

// The reader gets the real path while the message gets the display name. On failure the error is
// already printed, so a caller that receives null only has to return its status.
NetPtr loadNetwork(const std::string &argument, NNet *(*read)(const char *path, NNReadReport *report))
{
    NNReadReport report = {};
    NetPtr net(read(inputPath(argument).c_str(), &report));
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

// Has to run before the output is opened for writing, since writing over an input would destroy
// it.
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

// The two refusals differ in status: a bad name is a usage error (2), an output that is also an
// input is a failed operation (1).
int checkOutput(const Args &args, const std::string &output, std::initializer_list<std::string> inputs)
{
    if (checkOutputName(args, output) != kExitOk)
        return kExitUsage;
    return outputIsNoInput(output, inputs) ? kExitOk : kExitFailed;
}

bool isStandardOutput(const std::string &path)
{
    // The name itself is compared first, so /dev/stdout counts whatever NNSameFile answers.
    return path == "/dev/stdout" || NNSameFile("/dev/stdout", path.c_str());
}

int checkBinaryOutput(const Args &args, const std::string &path)
{
    if (isatty(STDOUT_FILENO) && isStandardOutput(path))
        return usageError(args.command(), "standard output is a terminal, which is no place for the "
                                          "bytes of a parameter file; redirect it (> OUT.mvo, | ...) "
                                          "or give -o OUT.mvo");
    return kExitOk;
}

bool writeWithMessage(const std::string &path, const std::function<int()> &write)
{
    // Successful calls need not reset errno, so an old value could otherwise be printed as the
    // reason for this failure. If it is still 0 after a failed write, writeFailure falls back to a
    // general text.
    errno = 0;
    if (write())
        return true;
    printError(writeFailure(path, errno));
    return false;
}

// Reads two positional arguments without checking, so a command using this must declare
// minPositional as at least 2. The output is checked before the input is loaded, so a refused name
// costs no reading.
int convertNetwork(const Args &args, const std::function<int(const NNet *net, const char *path)> &write)
{
    const std::string &input = args.positional()[0];
    const std::string &output = args.positional()[1];
    if (int status = checkOutput(args, output, {input}); status != kExitOk)
        return status;
    NetPtr net = loadNetwork(input);
    if (!net)
        return kExitFailed;
    return writeWithMessage(output, [&] { return write(net.get(), output.c_str()); }) ? kExitOk
                                                                                       : kExitFailed;
}

bool saveNetwork(const NNet *net, const std::string &path)
{
    return writeWithMessage(path, [&] { return NNSave(net, path.c_str()); });
}

// Without an output option a named file is written back to itself, and a network from standard
// input goes to standard output.
std::string defaultOutput(const std::string &argument)
{
    return argument == "-" ? "/dev/stdout" : argument;
}

int networkOutput(const Args &args, const std::string &input, std::string &output)
{
    // The output may be the input here, so checkOutput is not used. An explicit "-" is refused
    // below, while an input of "-" has already become /dev/stdout and passes.
    output = args.value("output").value_or(defaultOutput(input));
    if (output.empty())
        return usageError(args.command(), "the output file name is empty");
    if (checkOutputName(args, output) != kExitOk)
        return kExitUsage;
    return checkBinaryOutput(args, output);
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
    // The counts must be small enough that these sums fit in 64 bits.
    const uint64_t perHidden = numInput + numOutput;
    const uint64_t nodes = perHidden + numHidden;
    if (nodes >= kLimit32)
        return "the network would have " + std::to_string(nodes) + " nodes, more than 4294967295";
    // The node check above keeps both factors below 2^32, so the product cannot wrap. 65536 hidden
    // nodes with 65535 inputs and 1 output make exactly 2^32 weights and are refused; 65535 hidden
    // nodes give 4294901760 and pass.
    if (numHidden * perHidden >= kLimit32)
        return "the network would have " + std::to_string(numHidden * perHidden) +
               " weights, more than 4294967295";
    return {};
}

bool seedOption(const Args &args, unsigned &seed)
{
    // The clock is the default, which numericOption leaves alone when no seed was given. A given
    // seed is at most UINT_MAX, so the cast below keeps it whole.
    uint64_t value = static_cast<uint64_t>(std::time(nullptr));
    if (!numericOption(args, "seed", 0, UINT_MAX, value))
        return false;
    seed = static_cast<unsigned>(value);
    return true;
}

} // namespace mavocli
