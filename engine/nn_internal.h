// nn_internal.h - engine functions that work on caller-held scratch memory,
// so a training run allocates its working arrays once instead of per step.
// The public functions are these plus their own allocation: same operations,
// same order, same bits.
#ifndef MAVO_NN_INTERNAL_H
#define MAVO_NN_INTERNAL_H

#include "nn_report.h"
#include "nnet.h"

// One back-propagation step. hiddenDelta holds numHidden doubles and
// outputDelta numOutput doubles; their contents on entry do not matter.
void nnTrainStepInto(NNet *net, const double *inputs, const double *targets,
                     double weightRate, double thresholdRate, double *hiddenDelta,
                     double *outputDelta);

// The output error measure of NNError into errors (numOutput doubles).
// Returns: the largest error.
double nnErrorInto(NNet *net, const double *inputs, const double *targets, double *errors);

// NNTrainFileReport with the epoch count starting at firstEpoch instead of
// 0, so that the end of the count can be reached in a test; with threads > 1
// on the team's loop of that many threads (nn_trainrun_threads.h).
int32_t nnTrainFileFrom(NNet *net, const char *path, int32_t interval, NNTrainCallback callback,
                        void *context, NNTrainStats *stats, int32_t firstEpoch,
                        NNReadReport *report = nullptr, uint32_t threads = 1);

#endif
