// nn_trainrun_base.cpp - the training loop with two doubles per vector, for
// every processor.
#define NN_LANES 2
#define NN_RUN_NAME nnTrainRunBase
#include "nn_trainrun_impl.h"
