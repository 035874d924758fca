// nn_trainrun_avx2.cpp - the training loop (on one thread and on a team) and
// the forward-only copy with four doubles per vector. The build compiles this file alone with AVX2 (and
// without fused multiply-add) on x86-64; they are picked only on a processor
// that has AVX2, by nn_kernel.cpp, which is compiled without it.
#include "nn_trainrun.h"

#if defined(__AVX2__)
#define NN_LANES 4
#define NN_RUN_NAME trainRunAvx2
int32_t trainRunAvx2(NNet *net, const NNTrainTable *table, int32_t interval,
                     NNTrainCallback callback, void *context, NNTrainStats *stats,
                     int32_t firstEpoch);
#define NN_FORWARD_NAME nnForwardAvx2
#include "nn_trainrun_impl.h"
const NNTrainRun nnTrainRunAvx2 = trainRunAvx2;
#define NN_THREADS_RUN_NAME trainRunTeamAvx2
#define NN_THREADS_STRIPS_NAME nnTrainStripsAvx2
int32_t trainRunTeamAvx2(NNet *net, const NNTrainTable *table, int32_t interval, NNTrainCallback callback,
                         void *context, NNTrainStats *stats, int32_t firstEpoch, uint32_t threads);
#include "nn_trainrun_threads_impl.h"
const NNTrainRunTeam nnTrainRunTeamAvx2 = trainRunTeamAvx2;
#else
#include "nn_trainrun_threads.h"
const NNTrainRun nnTrainRunAvx2 = nullptr;
const NNForwardOps nnForwardAvx2 = {nullptr, nullptr, nullptr};
const NNTrainRunTeam nnTrainRunTeamAvx2 = nullptr;
uint32_t nnTrainStripsAvx2(uint32_t) { return 0; }
#endif
