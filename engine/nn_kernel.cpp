// nn_kernel.cpp - the run-time choice of the kernel. Compiled without AVX2:
// the processor is asked before any AVX2 instruction can run.
#include "nn_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a kernel choice into function pointers, falling back to the plain build wherever AVX2
// cannot run. Text from the environment goes through nnKernelParse to a kernel value, and the Of
// functions map that value to a build after asking nnKernelRuns again. Nothing is cached, so each
// lookup repeats the checks.
const char *nnKernelName(NNKernel kernel)
{
    return kernel == NN_KERNEL_AVX2 ? "avx2" : "plain";
}

int nnKernelRuns(NNKernel kernel)
{
    if (kernel == NN_KERNEL_PLAIN)
        return 1;
#if defined(__x86_64__) || defined(__i386__)
    // The AVX2 build counts only as a whole: one null entry among the three rules it out, so no
    // lookup can return a null loop.
    return nnTrainRunAvx2 && nnForwardAvx2.run && nnEvalAvx2.run && __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    return 0;
#endif
}

int nnKernelParse(const char *value, NNKernel *kernel, char *message, size_t size)
{
    const bool avx2Runs = nnKernelRuns(NN_KERNEL_AVX2);
    const char *allowed = avx2Runs ? "plain, avx2 or auto" : "plain or auto";
    if (message && size)
        message[0] = '\0';
    if (!value || !*value || std::strcmp(value, "auto") == 0) {
        *kernel = avx2Runs ? NN_KERNEL_AVX2 : NN_KERNEL_PLAIN;
        return 1;
    }
    if (std::strcmp(value, "plain") == 0) {
        *kernel = NN_KERNEL_PLAIN;
        return 1;
    }
    // Matching is exact and case-sensitive: "AVX2" falls through to the unknown-kernel message.
    // Both refusals leave *kernel untouched.
    if (std::strcmp(value, "avx2") == 0) {
        if (avx2Runs) {
            *kernel = NN_KERNEL_AVX2;
            return 1;
        }
        if (message && size)
            std::snprintf(message, size, "MAVO_KERNEL=avx2: this processor or build has no AVX2 kernel; "
                                         "use %s", allowed);
        return 0;
    }
    if (message && size)
        std::snprintf(message, size, "MAVO_KERNEL=%s: unknown kernel; use %s", value, allowed);
    return 0;
}

NNKernel nnKernelInUse(void)
{
    NNKernel kernel = NN_KERNEL_PLAIN;
    if (!nnKernelParse(std::getenv("MAVO_KERNEL"), &kernel, nullptr, 0))
        kernel = NN_KERNEL_PLAIN;
    return kernel;
}

NNTrainRun nnTrainRunOf(NNKernel kernel)
{
    // A caller may pass NN_KERNEL_AVX2 without going through nnKernelParse, hence the second check
    // here.
    return kernel == NN_KERNEL_AVX2 && nnKernelRuns(kernel) ? nnTrainRunAvx2 : nnTrainRunBase;
}

const NNForwardOps *nnForwardOf(NNKernel kernel)
{
    return kernel == NN_KERNEL_AVX2 && nnKernelRuns(kernel) ? &nnForwardAvx2 : &nnForwardBase;
}

const NNEvalOps *nnEvalOf(NNKernel kernel)
{
    return kernel == NN_KERNEL_AVX2 && nnKernelRuns(kernel) ? &nnEvalAvx2 : &nnEvalBase;
}

NNTrainRun nnTrainRunBest(void)
{
    // A change of MAVO_KERNEL between calls affects later lookups, not pointers already fetched.
    return nnTrainRunOf(nnKernelInUse());
}

const NNForwardOps *nnForwardBest(void)
{
    return nnForwardOf(nnKernelInUse());
}
