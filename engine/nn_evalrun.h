// nn_evalrun.h - a copy of a network laid out for evaluation, which runs a
// few patterns at a time with fixed weights and gives the outputs of NNRun
// bit for bit, built once per vector width from one source
// (nn_evalrun_impl.h).
//
// Internal to the engine.
#ifndef MAVO_NN_EVALRUN_H
#define MAVO_NN_EVALRUN_H

#include "nnet.h"

#include <stdint.h>

// The most patterns one run takes.
#define NN_EVAL_BATCH 8

struct NNEvalOps {
    // Returns: a copy of the record's weights and thresholds, or null when
    // memory runs out. The record is not needed afterwards.
    void *(*create)(const NNet *net);
    // Runs count patterns (1 to NN_EVAL_BATCH), each on its own:
    // inputs holds count rows of numInput values, outputs gets count rows of
    // numOutput values. nearest: 1 when the rounding mode is to nearest (it
    // lets inputs of 0.0 be left out where that gives the same bits), 0
    // otherwise or when unknown.
    void (*run)(void *copy, const double *inputs, double *outputs, uint32_t count, int nearest);
    void (*free)(void *copy);
};

// Two doubles side by side, for every processor.
extern const NNEvalOps nnEvalBase;
// Four doubles side by side, for processors with AVX2 (all null elsewhere).
extern const NNEvalOps nnEvalAvx2;

#endif
