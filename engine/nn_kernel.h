// nn_kernel.h - which build of the training loop, of the forward-only copy
// and of the evaluation copy runs: the plain one, which every processor
// runs, or the AVX2 one. Both give the same bits; the choice is made at run
// time from the processor and the environment variable MAVO_KERNEL (plain,
// avx2, or auto, the default: the widest this processor runs). This file's
// code is compiled without AVX2, so nothing of AVX2 runs before the
// processor has been asked.
//
// Internal to mavo (engine/ and the programs over it); not part of the
// engine's manual.
#ifndef MAVO_NN_KERNEL_H
#define MAVO_NN_KERNEL_H

#include "nn_evalrun.h"
#include "nn_trainrun.h"

#include <stddef.h>

enum NNKernel {
    NN_KERNEL_PLAIN, // two doubles side by side, as every processor runs them
    NN_KERNEL_AVX2,  // four doubles side by side, on x86-64 processors with AVX2
};

// Returns: the kernel's name as MAVO_KERNEL spells it, "plain" or "avx2".
const char *nnKernelName(NNKernel kernel);

// Returns: 1 when this build holds the kernel and this processor runs it,
// else 0. The plain kernel always runs.
int nnKernelRuns(NNKernel kernel);

// Reads a value of MAVO_KERNEL: "plain", "avx2", or "auto", null or empty for
// the widest kernel this processor runs.
// Returns: 1 with *kernel set; 0 when value names no kernel or one that does
// not run here, with a sentence saying so and naming the values allowed here
// in message (size bytes; message may be null).
int nnKernelParse(const char *value, NNKernel *kernel, char *message, size_t size);

// Returns: the kernel that MAVO_KERNEL asks for now, read at every call. A
// value that nnKernelParse refuses gives the plain kernel: the programs check
// the value at their start and refuse to run with it.
NNKernel nnKernelInUse(void);

// Returns: the training loop, the forward-only copy and the evaluation copy
// of the kernel (the plain ones for a kernel that does not run here).
NNTrainRun nnTrainRunOf(NNKernel kernel);
const NNForwardOps *nnForwardOf(NNKernel kernel);
const NNEvalOps *nnEvalOf(NNKernel kernel);

#endif
