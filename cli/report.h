// report.h - what the commands share: the names of standard input and
// output, loading and saving a network with a clear message on failure, the
// lines of a reader's report, and the seed of the random generator.
#ifndef MAVO_CLI_REPORT_H
#define MAVO_CLI_REPORT_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "nn_report.h"
#include "nnet.h"
#include "options.h"
#include "paramfiles.h"

namespace mavocli {

struct NetDeleter {
    void operator()(NNet *net) const { NNFree(net); }
};
using NetPtr = std::unique_ptr<NNet, NetDeleter>;

// Writes one line to standard error.
void printError(const std::string &line);

// The path a reader opens for an input argument: "-" is standard input
// ("/dev/stdin"), read once as a stream; "./-" names a file called "-".
std::string inputPath(const std::string &argument);

// The name an argument goes by in messages: "standard input" for "-".
std::string displayName(const std::string &argument);

// "data.csv:7: pattern 5 has 2 values, ..." for a reader's report on the
// file given as argument.
std::string reportLine(const std::string &argument, const NNReadReport &report);

// A report that prints each warning as "path:line: warning: ..." on
// standard error, for the file given as argument (which must outlive it).
struct WarningPrinter {
    explicit WarningPrinter(const std::string &argument);
    NNReadReport report = {};
    std::string name;
    uint64_t count = 0;
};

// Loads a binary parameter file ("-": standard input), or with read another
// reader of the parameter files (NNImportCsvReport). On failure prints why
// and returns null.
NetPtr loadNetwork(const std::string &argument,
                   NNet *(*read)(const char *path, NNReadReport *report) = NNLoadReport);

// The line for a write into path that failed with errorNumber (errno right
// after the failed call, or 0): "path: cannot write: <reason>".
std::string writeFailure(const std::string &path, int errorNumber);

// Refuses "-" as the name of a file to write: standard output takes only
// eval's result lines and the network of a command whose input is "-"; a
// file called "-" is written as ./-. Returns: kExitOk, or kExitUsage after
// a usage error was printed.
int checkOutputName(const Args &args, const std::string &path);

// Refuses an output that is one of the command's inputs (the same file by
// device and inode: through a link or "./" too), before anything is
// written. Returns: true when the output is none of them; else false after
// printing "OUT: is INPUT itself, an input of this command; choose another
// output file".
bool outputIsNoInput(const std::string &output, std::initializer_list<std::string> inputs);

// checkOutputName and outputIsNoInput together, for a command that writes
// one file. Returns: kExitOk, or the exit status after the message.
int checkOutput(const Args &args, const std::string &output, std::initializer_list<std::string> inputs);

// Whether path is this process's standard output (by its name, or as the
// same file by device and inode).
bool isStandardOutput(const std::string &path);

// Refuses to write a binary parameter file to path when path is standard
// output and standard output is a terminal, where the bytes would only
// garble the screen; a pipe or a redirected file takes it. Returns:
// kExitOk, or kExitUsage after a usage error was printed.
int checkBinaryOutput(const Args &args, const std::string &path);

// Calls write, a writer of the engine or the parameter files that sets errno
// when it fails, and prints writeFailure(path, errno) when it returns 0.
// Returns: true when write succeeded.
bool writeWithMessage(const std::string &path, const std::function<int()> &write);

// The body of the commands that turn one network file into another file:
// loads NET (positional 0) and writes it to positional 1 with write, with a
// message on any failure. Returns: the exit status.
int convertNetwork(const Args &args, const std::function<int(const NNet *net, const char *path)> &write);

// NNSave with a message on failure. Returns: true when the file is in place.
bool saveNetwork(const NNet *net, const std::string &path);

// Where a network goes that was read from argument when no -o is given:
// back into the file, or to standard output for "-".
std::string defaultOutput(const std::string &argument);

// The target of a command that rewrites the network it reads from input:
// -o, or defaultOutput(input); refused when empty, when "-" is given as -o
// (checkOutputName) and when it is a terminal (checkBinaryOutput).
// Returns: kExitOk with output set, or kExitUsage after a usage error.
int networkOutput(const Args &args, const std::string &input, std::string &output);

// Why the sizes make no network, as NNCreate judges them.
// Returns: "" when NNCreate accepts them (memory permitting), else a phrase
// such as "the number of hidden nodes is 0".
std::string sizesProblem(uint64_t numInput, uint64_t numHidden, uint64_t numOutput);

// The seed for rand(): --seed, or the current time in seconds without it.
// Returns: false after a usage error was printed.
bool seedOption(const Args &args, unsigned &seed);

// The --seed option of the commands that draw random values.
inline constexpr Option kSeedOption = {
    "seed", 0, "N",
    "seed the random generator with N (0 to 4294967295) instead of the current time, so the "
    "same N gives the same values"};

} // namespace mavocli

#endif
