// nn_trainrun.h - the training loop of NNTrainFileEx over a pattern table in
// memory, built for more than one instruction set from one source
// (nn_trainrun_impl.h). Every build gives the bits of the plain loop: the
// same products and sums in the reference order of operations, only side by
// side.
#ifndef MAVO_NN_TRAINRUN_H
#define MAVO_NN_TRAINRUN_H

#include "nnet.h"

#include <stdint.h>

// A training data file once read: rows of the inputs followed by the targets.
struct NNTrainTable {
    uint32_t patternCount;
    double weightRate;
    double thresholdRate;
    const double *tolerances; // numOutput
    const double *patterns;   // patternCount * (numInput + numOutput)
    // When not null: after every epoch's training pass the loop checks that
    // every weight and threshold is finite; if one is not, it writes the
    // record back, stores the epoch here and returns -1.
    int32_t *divergedAt;
};

// One build of the loop: tolerance test, epochs, callbacks and figures as
// NNTrainFileEx describes, with the epoch count starting at firstEpoch.
// Returns: the epoch count, or -1 when memory runs out (the network is then
// unchanged).
typedef int32_t (*NNTrainRun)(NNet *net, const NNTrainTable *table, int32_t interval,
                              NNTrainCallback callback, void *context, NNTrainStats *stats,
                              int32_t firstEpoch);

// Two doubles side by side: the base instruction set of every 64-bit
// processor we build for has them.
int32_t nnTrainRunBase(NNet *net, const NNTrainTable *table, int32_t interval,
                       NNTrainCallback callback, void *context, NNTrainStats *stats,
                       int32_t firstEpoch);

// Four doubles side by side, for processors with AVX2 (null elsewhere).
extern const NNTrainRun nnTrainRunAvx2;

// The build that MAVO_KERNEL and the processor choose (nn_kernel.h).
NNTrainRun nnTrainRunBest(void);

// A copy of a network, in the loop's layout, that runs one pattern after
// another with fixed weights: the outputs, sums and activations of NNRun, bit
// for bit.
struct NNForwardOps {
    // Returns: a copy of the record's weights and thresholds, or null when
    // memory runs out.
    void *(*create)(const NNet *net);
    // Runs one pattern: numInput inputs in, numOutput outputs out.
    void (*run)(void *copy, const double *inputs, double *outputs);
    // Stores the sums and activations of the latest run, if any, in the
    // record (when not null), as NNRun would have left them; frees the copy.
    void (*finish)(void *copy, NNet *net);
};

extern const NNForwardOps nnForwardBase;
extern const NNForwardOps nnForwardAvx2; // all null without AVX2

// The build that MAVO_KERNEL and the processor choose (nn_kernel.h).
const NNForwardOps *nnForwardBest(void);

#endif
