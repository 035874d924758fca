// nn_evalrun_avx2.cpp - the evaluation copy with four doubles per vector. The
// build compiles this file alone with AVX2 (and without fused multiply-add)
// on x86-64; it is picked only on a processor that has AVX2, by
// nn_kernel.cpp, which is compiled without it.
#include "nn_evalrun.h"

#if defined(__AVX2__)
#define NN_LANES 4
#define NN_EVAL_NAME nnEvalAvx2
#include "nn_evalrun_impl.h"
#else
const NNEvalOps nnEvalAvx2 = {nullptr, nullptr, nullptr};
#endif
