// nn_trainrun_base.cpp - the training loop and the forward-only copy with two
// doubles per vector, for every processor.
#define NN_LANES 2
#define NN_RUN_NAME nnTrainRunBase
#define NN_FORWARD_NAME nnForwardBase
#include "nn_trainrun_impl.h"
