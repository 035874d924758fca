// nn_trainrun_threads.h - the training loop of nn_trainrun.h on a team of
// threads that share the work inside each pattern (nn_trainrun_threads_impl.h),
// for large networks: the same bits as the one-thread loop, built for the
// same instruction sets.
//
// Internal to mavo (engine/ and its tests).
#ifndef MAVO_NN_TRAINRUN_THREADS_H
#define MAVO_NN_TRAINRUN_THREADS_H

#include "nn_kernel.h"
#include "nn_trainrun.h"

#include <stdint.h>

// NNTrainRun on threads threads at most: no more than the hidden layer has
// strips of the loop's vectors (NNTrainStrips), nor than NNTeam::kMaxMembers.
// With fewer threads than asked when the system starts no more; with one,
// the work of the team is done by the calling thread alone.
typedef int32_t (*NNTrainRunTeam)(NNet *net, const NNTrainTable *table, int32_t interval,
                                  NNTrainCallback callback, void *context, NNTrainStats *stats,
                                  int32_t firstEpoch, uint32_t threads);

int32_t nnTrainRunTeamBase(NNet *net, const NNTrainTable *table, int32_t interval,
                           NNTrainCallback callback, void *context, NNTrainStats *stats,
                           int32_t firstEpoch, uint32_t threads);
extern const NNTrainRunTeam nnTrainRunTeamAvx2; // null without AVX2

// The strips of a hidden layer of numHidden nodes in each build: the most
// threads its team can use.
uint32_t nnTrainStripsBase(uint32_t numHidden);
uint32_t nnTrainStripsAvx2(uint32_t numHidden); // 0 without AVX2

// The build of the kernel (the plain one for a kernel that does not run
// here), and its strips.
NNTrainRunTeam nnTrainRunTeamOf(NNKernel kernel);
uint32_t nnTrainStripsOf(NNKernel kernel, uint32_t numHidden);

#endif
