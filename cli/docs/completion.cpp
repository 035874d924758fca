// completion.cpp - a bash completion script for mavo-cli, from the command
// table: what each argument and option value is comes from the synopsis and
// the options' value names.
#include <string>
#include <vector>

#include "commands.h"
#include "docs.h"

namespace mavocli {

// What a word of the synopsis stands for, as a call of the script's helper:
// "NET.mvo" is a file ending in .mvo, "train|eval" one of those words and a
// lower-case word ("minmax") itself, a name with FILE in it any file;
// anything else (a number, a size, COLUMNS) gets nothing.
static std::string completionOf(const std::string &word)
{
    bool lowerWord = !word.empty();
    for (char c : word)
        lowerWord = lowerWord && c >= 'a' && c <= 'z';
    if (lowerWord || word.find('|') != std::string::npos) {
        std::string words = word;
        for (char &c : words)
            if (c == '|')
                c = ' ';
        return "_mavo_cli_words '" + words + "'";
    }
    size_t dot = word.rfind('.');
    if (dot != std::string::npos && dot + 1 < word.size())
        return "_mavo_cli_files '" + word.substr(dot + 1) + "'";
    if (word.find("FILE") != std::string::npos)
        return "_mavo_cli_files ''";
    return ":";
}

static const Option *optionNamed(const Command &command, const std::string &word)
{
    for (const Option &option : command.options) {
        if (word == std::string("--") + option.longName)
            return &option;
        if (option.shortName && word == std::string("-") + option.shortName)
            return &option;
    }
    return nullptr;
}

// The synopsis split at blanks, with the brackets of optional parts removed.
static std::vector<std::string> synopsisWords(const Command &command)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *p = command.synopsis;; ++p) {
        if (*p && *p != ' ') {
            if (*p != '[' && *p != ']')
                word += *p;
            continue;
        }
        if (!word.empty() && word != "...")
            words.push_back(word);
        word.clear();
        if (!*p)
            break;
    }
    return words;
}

static std::string commandCase(const Command &command)
{
    std::vector<std::string> words = synopsisWords(command);
    std::vector<std::string> positional;
    // The value an option takes: the synopsis's word after it when there is
    // one (it may list the choices), else the option's value name.
    auto valueWord = [&](const Option &option) -> std::string {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (optionNamed(command, words[i]) == &option)
                return words[i + 1];
        return option.valueName;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i][0] == '-') {
            const Option *option = optionNamed(command, words[i]);
            if (option && option->valueName)
                ++i;
            continue;
        }
        positional.push_back(words[i]);
    }

    std::string options, valueOptions, valueCases;
    for (const Option &option : command.options) {
        std::string names = std::string("--") + option.longName;
        if (option.shortName)
            names = std::string("-") + option.shortName + " " + names;
        options += names + " ";
        if (option.valueName) {
            valueOptions += names + " ";
            std::string pattern = names;
            for (char &c : pattern)
                if (c == ' ')
                    c = '|';
            valueCases += "            " + pattern + ") " + completionOf(valueWord(option)) +
                          "; return ;;\n";
        }
    }
    options += "--help";

    std::string out = "        " + std::string(command.name) + ")\n";
    out += "            opts='" + options + "'\n";
    out += "            valueopts=' " + valueOptions + "'\n";
    out += "            case $prev in\n" + valueCases + "            esac\n";
    out += "            args=(";
    for (const std::string &word : positional)
        out += " \"" + completionOf(word) + "\"";
    out += " )\n            ;;\n";
    return out;
}

bool writeBashCompletion(std::FILE *stream)
{
    std::string names;
    for (const Command *command : commandTable())
        names += std::string(command->name) + " ";
    std::string out =
        "# bash completion for mavo-cli (made from the program's command table)\n"
        "\n"
        "# Files ending in .$1 (any file when $1 is empty), and folders to go into.\n"
        "_mavo_cli_files()\n"
        "{\n"
        "    local IFS=$'\\n'\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    if [[ -n $1 ]]; then\n"
        "        COMPREPLY=( $(compgen -f -X \"!*.$1\" -- \"$cur\") $(compgen -d -- \"$cur\") )\n"
        "    else\n"
        "        COMPREPLY=( $(compgen -f -- \"$cur\") )\n"
        "    fi\n"
        "}\n"
        "\n"
        "_mavo_cli_words()\n"
        "{\n"
        "    COMPREPLY=( $(compgen -W \"$1\" -- \"$cur\") )\n"
        "}\n"
        "\n"
        "_mavo_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local opts valueopts args i n=0\n"
        "    COMPREPLY=()\n"
        "    if (( COMP_CWORD == 1 )); then\n"
        "        _mavo_cli_words '" + names + "help --help --version'\n"
        "        return\n"
        "    fi\n"
        "    case ${COMP_WORDS[1]} in\n"
        "        help)\n"
        "            (( COMP_CWORD == 2 )) && _mavo_cli_words '" + names + "'\n"
        "            return ;;\n";
    for (const Command *command : commandTable())
        out += commandCase(*command);
    out +=
        "        *) return ;;\n"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        _mavo_cli_words \"$opts\"\n"
        "        return\n"
        "    fi\n"
        "    # The arguments before this one, options and their values left out.\n"
        "    for (( i = 2; i < COMP_CWORD; ++i )); do\n"
        "        if [[ $valueopts == *\" ${COMP_WORDS[i]} \"* ]]; then\n"
        "            (( ++i ))\n"
        "        elif [[ ${COMP_WORDS[i]} != -* || ${COMP_WORDS[i]} == - ]]; then\n"
        "            (( ++n ))\n"
        "        fi\n"
        "    done\n"
        "    (( n < ${#args[@]} )) && eval \"${args[n]}\"\n"
        "}\n"
        "complete -F _mavo_cli mavo-cli\n";
    return std::fputs(out.c_str(), stream) != EOF;
}

} // namespace mavocli
