// options.cpp - parsing a command's words against its declared options.
#include "options.h"

#include <cstdio>
#include <cstring>

namespace mavocli {

// Goes through every stored pair instead of stopping at the first match, so with --seed 1 --seed 2
// the result is "2". An option that was not given yields nullopt, which differs from a flag's
// empty string.
std::optional<std::string> Args::value(const char *longName) const
{
    std::optional<std::string> found;
    for (const auto &[name, value] : m_values)
        if (name == longName)
            found = value;
    return found;
}

// The status comes back as the result so that a caller can print and leave in one return
// statement, as parseArgs does.
int usageError(const Command &command, const std::string &message)
{
    std::fprintf(stderr, "mavo-cli %s: %s\n", command.name, message.c_str());
    std::fprintf(stderr, "usage: mavo-cli %s %s (see mavo-cli %s --help)\n", command.name,
                 command.synopsis, command.name);
    return kExitUsage;
}

static const Option *findLong(const Command &command, const std::string &name)
{
    for (const Option &option : command.options)
        if (name == option.longName)
            return &option;
    return nullptr;
}

// A shortName of 0 means the option has no short form, so such entries are passed over.
static const Option *findShort(const Command &command, char name)
{
    for (const Option &option : command.options)
        if (option.shortName != 0 && option.shortName == name)
            return &option;
    return nullptr;
}

// Words are appended to args as they are read, so args should start out empty, and after a usage
// error it holds what came before the bad word.
int parseArgs(const Command &command, int argc, char **argv, Args &args, bool &helpAsked)
{
    args.m_command = &command;
    helpAsked = false;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // "-5" is an argument (a negative number the command then refuses),
        // not an unknown option.
        bool negativeNumber = word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
        // After "--" even "-x" lands here. Only a digit right after the minus makes a number: "-5"
        // is an argument, but "-.5" goes on to be looked up as the short option "-.".
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-' || negativeNumber) {
            args.m_positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            helpAsked = true;
            continue;
        }
        const Option *option = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown;
        if (word.compare(0, 2, "--") == 0) {
            std::string name = word.substr(2);
            // Only the first equals sign splits: --output=a=b gives the value "a=b". --output=
            // gives an empty value, which still counts as given.
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
            option = findLong(command, name);
            shown = "--" + name;
        } else {
            option = findShort(command, word[1]);
            // Everything after the letter is the value, so short flags cannot be joined: -ab with
            // a flag -a ends in "takes no value".
            if (word.size() > 2)
                inlineValue = word.substr(2);
            shown = word.substr(0, 2);
        }
        if (!option)
            return usageError(command, "unknown option " + shown);
        std::string value;
        if (option->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc) {
                // The next word is taken whatever it looks like, even "--" or "-h".
                value = argv[++i];
            } else {
                return usageError(command, shown + " needs a value (" +
                                               option->valueName + ")");
            }
        } else if (inlineValue) {
            return usageError(command, shown + " takes no value");
        }
        // Stored under the long name whichever form was typed, so value("output") also finds -o.
        args.m_values.emplace_back(option->longName, value);
    }
    // Comes before the counts, so that asking for help works without the required arguments.
    if (helpAsked)
        return kExitOk;
    size_t count = args.m_positional.size();
    if (count < command.minPositional)
        return usageError(command, "missing arguments");
    if (count > command.maxPositional)
        return usageError(command, "too many arguments (from '" +
                                       args.m_positional[command.maxPositional] + "')");
    return kExitOk;
}

std::optional<uint64_t> parseUnsigned(const std::string &text, uint64_t max)
{
    // 20 digits are enough for the largest 64-bit value, 18446744073709551615; longer text is
    // refused even when it is only padded with zeros.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests value * 10 + digit against max without computing it, so nothing can overflow. With
        // max 255 and value 25, digit 5 passes (250 / 10 = 25) and digit 6 fails (249 / 10 = 24).
        // The first test keeps max - digit from wrapping when max is below 9.
        if (digit > max || value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool numericOption(const Args &args, const char *longName, uint64_t min, uint64_t max,
                   uint64_t &out)
{
    std::optional<std::string> text = args.value(longName);
    if (!text)
        return true;
    std::optional<uint64_t> number = parseUnsigned(*text, max);
    // parseUnsigned has already refused anything above max, so only the lower bound is left to
    // check.
    if (!number || *number < min) {
        usageError(args.command(), "--" + std::string(longName) + " needs a whole number from " +
                                       std::to_string(min) + " to " + std::to_string(max) +
                                       ", not '" + *text + "'");
        return false;
    }
    out = *number;
    return true;
}

} // namespace mavocli
