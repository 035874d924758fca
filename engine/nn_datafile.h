// nn_datafile.h - the reader that the training data file and the evaluation
// input file share: one pass over an open descriptor, line by line, with
// every refusal written into the caller's NNReadReport. Internal to engine/.
#ifndef MAVO_NN_DATAFILE_H
#define MAVO_NN_DATAFILE_H

#include "nn_report.h"
#include "nn_text.h"
#include "nnet.h"

#include <cstdint>
#include <string>

struct NNDataReader {
    NNTextReader reader = {};
    NNLine line = {};
    NNReadReport *report = nullptr; // may be null
    uint32_t taken = 0;             // tokens taken from the current line
};

// The header of either file. Rates are set only for a training file.
struct NNDataHeader {
    uint32_t numInput = 0;
    uint32_t numOutput = 0;
    uint32_t patterns = 0;
    double weightRate = 0.0;
    double thresholdRate = 0.0;
    std::string patternsToken; // as the file writes the pattern count
};

// Opens path once. Returns: false with the report filled.
bool nnDataOpen(NNDataReader &data, const char *path, NNReadReport *report);

// Releases the line and closes the file.
void nnDataClose(NNDataReader &data);

// Takes the next line of at most limit bytes. Returns: 1 for a line, 0 at
// the end of the file (nothing reported), -1 with the report filled.
int nnDataNextLine(NNDataReader &data, size_t limit);

// Reads the header line: three counts (and two rates when training), none
// 0 and each within 32 bits; with a network, its numbers of inputs and
// outputs must be the file's. Returns: false with the report filled.
bool nnDataReadHeader(NNDataReader &data, bool training, const NNet *net, NNDataHeader &header);

// Takes up to count values of the current line into values (each as nnAtof
// reads it), with a warning for each that is not wholly a number when
// warnings are asked for. Returns: the number taken.
uint32_t nnDataValues(NNDataReader &data, double *values, uint32_t count);

// Warns, when warnings are asked for, about the fields of the current line
// after the first allowed ones.
void nnDataWarnExtra(NNDataReader &data, uint32_t allowed);

// Reports pattern (1-based) of announced as missing at the next line.
// Returns: false.
bool nnDataPatternMissing(NNDataReader &data, uint64_t pattern, uint64_t announced);

// Reports the current line, pattern (1-based), as holding have values where
// numInput + numOutput are needed. Returns: false.
bool nnDataPatternShort(NNDataReader &data, uint64_t pattern, uint32_t have, uint32_t numInput,
                        uint32_t numOutput);

// The number of tokens left on the current line, counted up to limit.
uint32_t nnDataTokensLeft(const NNDataReader &data, uint32_t limit);

#endif
