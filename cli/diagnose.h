// diagnose.h - why a file is refused.
//
// The engine and the parameter-file readers answer only yes or no. When one
// of them refuses a file, mavo-cli reads the file again here, with the very
// same line and token rules (engine/nn_text.h), and names the first thing
// that is wrong, with the file and the line. Every function agrees with its
// reader on every file: it finds a fault exactly when the reader refuses the
// file. `check` runs these functions alone.
#ifndef MAVO_CLI_DIAGNOSE_H
#define MAVO_CLI_DIAGNOSE_H

#include <string>

#include "nnet.h"

namespace mavocli {

// A training data file as NNTrainFile reads it. With a network, the file's
// sizes must also match it; without one, the file's own sizes are used.
// Returns: "" when NNTrainFile would accept the file, else one line such as
// "data.csv:1: the network has 3 inputs, the file announces 2".
std::string diagnoseTrainFile(const std::string &path, const NNet *net);

// An evaluation input file as NNEvaluateFile reads it (the result file is
// not looked at). Returns: "" or one line, as diagnoseTrainFile.
std::string diagnoseEvalFile(const std::string &path, const NNet *net);

// A binary parameter file as NNLoad reads it.
// Returns: "" or one line such as "net.mvo: cut off: 120 bytes needed, 97 present".
std::string diagnoseParamFile(const std::string &path);

// A CSV parameter file as NNImportCsv reads it. Returns: "" or one line.
std::string diagnoseCsvParamFile(const std::string &path);

// Why the sizes make no network, as NNCreate judges them.
// Returns: "" when NNCreate accepts them (memory permitting), else a phrase
// such as "the number of hidden nodes is 0".
std::string sizesProblem(uint64_t numInput, uint64_t numHidden, uint64_t numOutput);

} // namespace mavocli

#endif
