// report.h - what the commands share: loading and saving a network with a
// clear message on failure, and the seed of the random generator.
#ifndef MAVO_CLI_REPORT_H
#define MAVO_CLI_REPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "nnet.h"
#include "options.h"

namespace mavocli {

struct NetDeleter {
    void operator()(NNet *net) const { NNFree(net); }
};
using NetPtr = std::unique_ptr<NNet, NetDeleter>;

// Writes one line to standard error.
void printError(const std::string &line);

// Loads a binary parameter file. On failure prints why (the diagnosis of the
// file) and returns null.
NetPtr loadNetwork(const std::string &path);

// What keeps a file from being written at path, found without writing: the
// folder is missing or not a folder or not writable, or path is a folder.
// Returns: that errno value, or 0 when nothing is seen in the way.
int writeObstacle(const std::string &path);

// The line for a write into path that failed with errorNumber (errno right
// after the failed call, or 0): "path: cannot write: <reason>". The folder
// and the target are looked at first, as they name the cause more surely.
std::string writeFailure(const std::string &path, int errorNumber);

// Refuses "-" as the name of a file to write: standard output takes only
// eval's result lines, and a file called "-" is never what was meant (./-
// names one). Returns: kExitOk, or kExitUsage after a usage error was printed.
int checkOutputName(const Args &args, const std::string &path);

// The body of the commands that turn one network file into another file:
// loads NET (positional 0) and writes it to positional 1 with write, with a
// message on any failure. Returns: the exit status.
int convertNetwork(const Args &args, int (*write)(const NNet *net, const char *path));

// NNSave with a message on failure. Returns: true when the file is in place.
bool saveNetwork(const NNet *net, const std::string &path);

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
