// nn_evalrun_base.cpp - the evaluation copy with two doubles per vector, for
// every processor.
#define NN_LANES 2
#define NN_EVAL_NAME nnEvalBase
#include "nn_evalrun_impl.h"
