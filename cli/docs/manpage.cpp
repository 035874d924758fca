// manpage.cpp - mavo-cli(1) in roff, from the command table.
#include <cstring>
#include <string>

#include "commands.h"
#include "docs.h"

namespace mavocli {

// Text as roff takes it: a backslash is written \e, and a line that would
// start with a full stop or an apostrophe (a request) starts with \& instead.
static std::string roffText(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// An option name with its minus signs as roff minus signs, so that a copy
// from the rendered page types a real "-".
static std::string roffOption(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\\-") : roffText(std::string(1, c));
    return out;
}

// A command's description: paragraphs at blank lines; lines indented by four
// blanks are examples, kept as they are.
static std::string roffDescription(const char *description)
{
    std::string out = ".PP\n";
    bool inExample = false;
    const char *p = description;
    while (*p) {
        const char *end = std::strchr(p, '\n');
        std::string line = end ? std::string(p, end) : std::string(p);
        p = end ? end + 1 : p + line.size();
        bool example = line.compare(0, 4, "    ") == 0;
        if (example != inExample) {
            out += example ? ".PP\n.RS 4\n.nf\n" : ".fi\n.RE\n.PP\n";
            inExample = example;
        }
        if (line.empty())
            out += ".PP\n";
        else
            out += roffText(example ? line.substr(4) : line) + "\n";
    }
    if (inExample)
        out += ".fi\n.RE\n";
    return out;
}

static std::string roffCommand(const Command &command)
{
    std::string out = ".SS \"" + roffText(command.name) + "\"\n";
    out += ".B mavo\\-cli " + roffOption(command.name) + "\n";
    out += roffOption(command.synopsis) + "\n";
    out += ".br\n" + roffText(command.summary) + ".\n";
    out += roffDescription(command.description);
    for (const Option &option : command.options) {
        std::string left = option.shortName ? std::string("\\-") + option.shortName + ", " : "";
        left += "\\fB\\-\\-" + roffOption(option.longName) + "\\fR";
        if (option.valueName)
            left += std::string(" \\fI") + roffText(option.valueName) + "\\fR";
        out += ".TP\n" + left + "\n" + roffText(option.help) + "\n";
    }
    return out;
}

bool writeManPage(std::FILE *stream, const std::string &templ, const std::string &version)
{
    bool sawCommands = false;
    size_t start = 0;
    while (start < templ.size()) {
        size_t end = templ.find('\n', start);
        if (end == std::string::npos)
            end = templ.size();
        std::string line = templ.substr(start, end - start);
        start = end + 1;
        if (line == "@COMMANDS@") {
            sawCommands = true;
            for (const Command *command : commandTable())
                if (std::fputs(roffCommand(*command).c_str(), stream) == EOF)
                    return false;
            continue;
        }
        for (size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
            line.replace(at, 9, version);
        if (std::fprintf(stream, "%s\n", line.c_str()) < 0)
            return false;
    }
    return sawCommands;
}

} // namespace mavocli
