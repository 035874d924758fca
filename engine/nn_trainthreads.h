/* nn_trainthreads.h - training from a file with several threads inside each
 * pattern, for large networks.
 *
 * On-line training takes the patterns one after another, but inside one
 * pattern every node's sum, delta and weight update is independent of the
 * other nodes of its layer. A large network shares them out among threads,
 * each always owning the same nodes (and so keeping their weights in its
 * core's cache), with every sum still a chain in the reference order: the
 * trained network, the sums and activations, the callbacks, the figures and
 * the result are those of NNTrainFileReport, bit for bit. The callback is
 * always called on the calling thread. A small network trains on one thread,
 * since there the threads would wait for each other longer than they work.
 */
#ifndef MAVO_NN_TRAINTHREADS_H
#define MAVO_NN_TRAINTHREADS_H

#include "nn_report.h"
#include "nnet.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Networks with fewer weights (numHidden * (numInput + numOutput)) than this
 * train on one thread. */
#define NN_TRAIN_THREADS_MIN_WEIGHTS 65536u
/* Each thread takes at least this many weights. */
#define NN_TRAIN_THREADS_WEIGHTS_EACH 16384u

/* The threads a training run of net uses when asked for requested (0: one
 * per CPU in this process's affinity mask; 1: one thread). Never more than
 * requested, than the network's size makes worth it (1 below
 * NN_TRAIN_THREADS_MIN_WEIGHTS weights, then one per
 * NN_TRAIN_THREADS_WEIGHTS_EACH weights), than its hidden layer has strips
 * of the training loop's vectors (16 or 32 nodes each), or than 64.
 * Returns: that number, at least 1 (1 for a null record). */
uint32_t NNTrainThreads(const NNet *net, uint32_t requested);

/* NNTrainFileReport on NNTrainThreads(net, threads) threads: the same
 * network, values, callbacks, figures, report and result. */
int32_t NNTrainFileThreads(NNet *net, const char *path, int32_t interval, NNTrainCallback callback,
                           void *context, NNTrainStats *stats, uint32_t threads, NNReadReport *report);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_TRAINTHREADS_H */
