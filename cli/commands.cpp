// commands.cpp - the command table and the help texts built from it.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace mavocli {

// A command can be found by name and appears in the overview only if its address stands here, and
// the overview lists commands in this order. Only addresses are stored, so the table does not
// depend on the order in which the command objects are initialized.
static const Command *const kCommands[] = {
    &kCreateCommand,    &kRandomizeCommand, &kTrainCommand,
    &kEvalCommand,      &kExportCsvCommand, &kImportCsvCommand,
    &kImportDataCommand,
    &kCTableCommand,    &kShowCommand,      &kCheckCommand,
};

// The span refers to the static table itself, so it stays valid for the whole run.
std::span<const Command *const> commandTable() { return kCommands; }

// Compares the whole name, case included, and returns null when none matches. The name itself must
// not be null.
const Command *findCommand(const char *name)
{
    for (const Command *command : kCommands)
        if (std::strcmp(command->name, name) == 0)
            return command;
    return nullptr;
}

void printOverview(std::FILE *stream)
{
    std::fprintf(stream, "usage: mavo-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
                         "       mavo-cli COMMAND --help\n"
                         "       mavo-cli --help | --version\n"
                         "       mavo-cli --sigmoid libc|exact COMMAND ...\n\n"
                         "Creates, trains, evaluates and converts mavo networks\n"
                         "(three-layer sigmoid perceptrons).\n\n"
                         "commands:\n");
    // Names are padded to 12 characters to align the summaries; a longer name would push its own
    // summary to the right.
    for (const Command *command : kCommands)
        std::fprintf(stream, "  %-12s %s\n", command->name, command->summary);
    std::fprintf(stream, "\n--sigmoid chooses the power of the sigmoid for the command: the C library's\n"
                         "pow (libc, the default) or pow correctly rounded, the same on every machine\n"
                         "(exact); the environment variable MAVO_SIGMOID does the same.\n");
    std::fprintf(stream, "\nexit status: 0 success, 1 the operation failed, 2 bad usage\n");
}

// Writes text with every line indented by four blanks.
static void printIndented(std::FILE *stream, const char *text)
{
    bool lineStart = true;
    for (const char *p = text; *p; ++p) {
        // Empty lines get no indent, so they carry no trailing blanks.
        if (lineStart && *p != '\n')
            std::fputs("    ", stream);
        std::fputc(*p, stream);
        lineStart = *p == '\n';
    }
    // Ends an unfinished last line, so the heading that follows starts on its own line.
    if (!lineStart)
        std::fputc('\n', stream);
}

// Writes text as lines of at most width characters, each indented by indent
// blanks, breaking at blanks.
static void printWrapped(std::FILE *stream, const char *text, size_t indent, size_t width)
{
    std::string line;
    std::string word;
    auto flush = [&]() {
        if (!line.empty())
            std::fprintf(stream, "%*s%s\n", int(indent), "", line.c_str());
        line.clear();
    };
    // The loop has no end condition because the terminating zero must still pass through the body:
    // it completes the last word before the break.
    for (const char *p = text;; ++p) {
        if (*p && *p != ' ') {
            word += *p;
            continue;
        }
        if (!word.empty()) {
            // The width includes the indent. With indent 8 and width 78, a line of 60 characters
            // still takes a word of 9 (8 + 60 + 1 + 9 = 78), but a word of 10 starts a new line. A
            // word too long for any line is written whole.
            if (!line.empty() && indent + line.size() + 1 + word.size() > width)
                flush();
            line += line.empty() ? word : " " + word;
            word.clear();
        }
        if (!*p)
            break;
    }
    flush();
}

void printCommandHelp(const Command &command, std::FILE *stream)
{
    std::fprintf(stream, "NAME\n    mavo-cli %s - %s\n\n", command.name, command.summary);
    std::fprintf(stream, "SYNOPSIS\n    mavo-cli %s %s\n\n", command.name, command.synopsis);
    std::fprintf(stream, "DESCRIPTION\n");
    printIndented(stream, command.description);
    std::fprintf(stream, "\nOPTIONS\n");
    for (const Option &option : command.options) {
        // Gives "-o, --output OUT.mvo" with a short name and "--interval K" when shortName is 0.
        // The std::string around "-" is needed: adding a char to a plain literal would move the
        // pointer instead of joining text.
        std::string left = option.shortName ? std::string("-") + option.shortName + ", " : "";
        left += std::string("--") + option.longName;
        if (option.valueName)
            left += std::string(" ") + option.valueName;
        std::fprintf(stream, "    %s\n", left.c_str());
        printWrapped(stream, option.help, 8, 78);
    }
    // Written here for each command, so the option tables need no entry for it.
    std::fprintf(stream, "    -h, --help\n        show this help and exit\n\n");
    std::fprintf(stream, "EXIT STATUS\n    0 success, 1 the operation failed (bad file, "
                         "mismatch, write failure), 2 bad usage\n");
}

} // namespace mavocli
