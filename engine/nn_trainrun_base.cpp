// nn_trainrun_base.cpp - the training loop (on one thread and on a team) and
// the forward-only copy with two doubles per vector, for every processor.
#define NN_LANES 2
#define NN_RUN_NAME nnTrainRunBase
#define NN_FORWARD_NAME nnForwardBase
#include "nn_trainrun_impl.h"
#define NN_THREADS_RUN_NAME nnTrainRunTeamBase
#define NN_THREADS_STRIPS_NAME nnTrainStripsBase
#include "nn_trainrun_threads_impl.h"
