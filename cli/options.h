// options.h - the command table's types and the option parser of mavo-cli.
//
// Every command declares its options as data (name, value, help text); the
// same declarations drive the parser and the generated --help.
#ifndef MAVO_CLI_OPTIONS_H
#define MAVO_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mavocli {

// Exit status of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the operation failed: bad file, mismatch, write failure
constexpr int kExitUsage = 2;  // bad usage: unknown option, missing argument, bad number

struct Option {
    const char *longName;  // "output" for --output
    char shortName;        // 'o' for -o, or 0
    const char *valueName; // "OUT.mvo" when the option takes a value, null for a flag
    const char *help;      // one line
};

class Args;

struct Command {
    const char *name;
    int (*run)(const Args &args);
    const char *synopsis;    // the arguments after "mavo-cli NAME"
    const char *summary;     // one line for the command list
    const char *description; // paragraphs for COMMAND --help, lines end with \n
    std::span<const Option> options;
    size_t minPositional;
    size_t maxPositional;
};

// The parsed command line of one command.
class Args {
public:
    const Command &command() const { return *m_command; }
    const std::vector<std::string> &positional() const { return m_positional; }
    // The value of the option with this long name, when given (the last one
    // wins); a flag has the value "".
    std::optional<std::string> value(const char *longName) const;
    bool has(const char *longName) const { return value(longName).has_value(); }

private:
    friend int parseArgs(const Command &command, int argc, char **argv, Args &args,
                         bool &helpAsked);
    const Command *m_command = nullptr;
    std::vector<std::string> m_positional;
    std::vector<std::pair<std::string, std::string>> m_values;
};

// Parses argv[0..argc) (the words after the command name): "--name value",
// "--name=value", "-x value", "-xvalue", "--" ends the options, a lone "-" is
// an argument. Sets helpAsked for -h or --help anywhere before "--".
// Returns: kExitOk, or kExitUsage after printing what is wrong.
int parseArgs(const Command &command, int argc, char **argv, Args &args, bool &helpAsked);

// Prints "mavo-cli NAME: message" and a hint to --help on standard error.
// Returns: kExitUsage.
int usageError(const Command &command, const std::string &message);

// Strict decimal numbers: digits only, no sign, no blanks, no trailing text,
// no value above max.
std::optional<uint64_t> parseUnsigned(const std::string &text, uint64_t max);

// Reads the numeric option longName into out (unchanged when the option is
// absent). Returns: true, or false after a usage error was printed.
bool numericOption(const Args &args, const char *longName, uint64_t min, uint64_t max,
                   uint64_t &out);

} // namespace mavocli

#endif
