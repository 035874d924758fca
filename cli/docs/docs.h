// docs.h - the manual page and the bash completion of mavo-cli, both made
// from the command table, so that neither can leave out a command or an
// option that the program has.
#ifndef MAVO_CLI_DOCS_H
#define MAVO_CLI_DOCS_H

#include <cstdio>
#include <string>

namespace mavocli {

// Writes the roff manual page: the text of templ, in which the line
// "@COMMANDS@" becomes one section per command (synopsis, description,
// options) and "@VERSION@" the version.
// Returns: false when templ has no "@COMMANDS@" line or a write failed.
bool writeManPage(std::FILE *stream, const std::string &templ, const std::string &version);

// Writes a bash completion script for mavo-cli: command names, each
// command's options, and for arguments and option values the files whose
// extension the synopsis names (NET.mvo: *.mvo) or the words it lists
// (--as train|eval: train, eval).
// Returns: false when a write failed.
bool writeBashCompletion(std::FILE *stream);

} // namespace mavocli

#endif
