// commands.h - the table of mavo-cli commands and the help generated from it.
#ifndef MAVO_CLI_COMMANDS_H
#define MAVO_CLI_COMMANDS_H

#include <cstdio>
#include <span>

#include "options.h"

namespace mavocli {

// One object per command, each defined in its own cmd_*.cpp.
extern const Command kCreateCommand;
extern const Command kRandomizeCommand;
extern const Command kTrainCommand;
extern const Command kEvalCommand;
extern const Command kExportCsvCommand;
extern const Command kImportCsvCommand;
extern const Command kImportDataCommand;
extern const Command kCTableCommand;
extern const Command kShowCommand;
extern const Command kCheckCommand;

// Every command in the order that --help lists them.
std::span<const Command *const> commandTable();

// Returns: the command of this name, or null.
const Command *findCommand(const char *name);

// "mavo-cli --help": one line per command.
void printOverview(std::FILE *stream);

// "mavo-cli COMMAND --help": name, synopsis, description, options, exit status.
void printCommandHelp(const Command &command, std::FILE *stream);

} // namespace mavocli

#endif
