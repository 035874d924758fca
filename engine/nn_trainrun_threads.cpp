// nn_trainrun_threads.cpp - which build of the team's training loop runs,
// and how many threads a run takes.
#include "nn_evalpool.h"
#include "nn_internal.h"
#include "nn_team.h"
#include "nn_trainrun_threads.h"
#include "nn_trainthreads.h"

#include <initializer_list>

// Picks the team loop's build for a kernel: the AVX2 one needs that kernel asked for, able to run
// here, and a non-null pointer, which is null in builds without AVX2; otherwise the plain one.
NNTrainRunTeam nnTrainRunTeamOf(NNKernel kernel)
{
    return kernel == NN_KERNEL_AVX2 && nnKernelRuns(kernel) && nnTrainRunTeamAvx2 ? nnTrainRunTeamAvx2
                                                                                    : nnTrainRunTeamBase;
}

// Tests the same condition as nnTrainRunTeamOf, and the two must stay alike: strip widths differ
// by build, so the count has to come from the loop that will run.
uint32_t nnTrainStripsOf(NNKernel kernel, uint32_t numHidden)
{
    return kernel == NN_KERNEL_AVX2 && nnKernelRuns(kernel) && nnTrainRunTeamAvx2 ? nnTrainStripsAvx2(numHidden)
                                                                                    : nnTrainStripsBase(numHidden);
}

extern "C" uint32_t NNTrainThreads(const NNet *net, uint32_t requested)
{
    if (!net)
        return 1;
    // Widened before adding, so the sum of inputs and outputs cannot wrap at 32 bits.
    const uint64_t weights = uint64_t(net->numHidden) * (uint64_t(net->numInput) + net->numOutput);
    if (weights < NN_TRAIN_THREADS_MIN_WEIGHTS || requested == 1)
        return 1;
    uint64_t threads = requested ? requested : NNEvalThreads(0);
    const uint64_t bySize = weights / NN_TRAIN_THREADS_WEIGHTS_EACH;
    const uint64_t strips = nnTrainStripsOf(nnKernelInUse(), net->numHidden);
    // The smallest limit wins: 16 threads wanted with bySize 6 and 3 strips gives 3.
    for (uint64_t cap : {bySize, strips, uint64_t(NNTeam::kMaxMembers)})
        threads = threads < cap ? threads : cap;
    // A cap of 0 still yields one thread, the caller's.
    return threads > 1 ? uint32_t(threads) : 1;
}

extern "C" int32_t NNTrainFileThreads(NNet *net, const char *path, int32_t interval, NNTrainCallback callback,
                                      void *context, NNTrainStats *stats, uint32_t threads,
                                      NNReadReport *report)
{
    return nnTrainFileFrom(net, path, interval, callback, context, stats, 0, report, NNTrainThreads(net, threads));
}
