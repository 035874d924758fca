/* nnet.h - the mavo network engine: a three-layer sigmoid perceptron.
 *
 * One record, NNet, and plain functions over it. The record comes first in
 * every call; memory is obtained and released explicitly; nothing here keeps
 * state between calls, logs or shows a message. Results are 1 for success and
 * 0 for failure (also for a null record or path) unless a function says
 * otherwise.
 *
 * Node numbering: every node has a global index, the input nodes first
 * (0 .. numInput-1), then the hidden nodes, then the output nodes. A node's
 * local index is its place within its own layer.
 *
 * Arithmetic: every product and sum of the forward pass and of training is a
 * separate IEEE 754 double operation in a fixed order, so results are bit for
 * bit reproducible on the same machine and compiler settings. Build with
 * -ffp-contract=off and never with -ffast-math.
 *
 * Random values come only from the C library's rand(); the engine never seeds
 * it. Call srand() yourself for a reproducible network.
 */
#ifndef MAVO_NNET_H
#define MAVO_NNET_H

#include <stdint.h>

#include "nn_report.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The network record. Fields are public so that the parameter files can read
 * and write weights and thresholds directly; everything else should go
 * through the functions below. */
typedef struct NNet {
    uint32_t numInput;   /* input nodes, at least 1 */
    uint32_t numHidden;  /* hidden nodes, at least 1 */
    uint32_t numOutput;  /* output nodes, at least 1 */
    /* numHidden * (numInput + numOutput) link weights in two blocks, each
     * ordered by target node and within a target by source node:
     * input i -> hidden h at h * numInput + i, then
     * hidden h -> output o at numInput * numHidden + o * numHidden + h. */
    double *weights;
    /* numHidden + numOutput thresholds, hidden nodes first: the threshold of
     * global node k is at k - numInput. */
    double *thresholds;
    /* weighted input sum of each hidden and output node from the last forward
     * pass, threshold not included; same positions as thresholds. */
    double *sums;
    /* numInput + numHidden + numOutput output values by global index; the input
     * entries hold the input values of the last run. */
    double *activations;
} NNet;

/* Training progress callback: receives the record, the number of epochs
 * completed so far (at least 1) and the caller's context pointer.
 * Returns: nonzero to go on training, 0 to stop. */
typedef int (*NNTrainCallback)(NNet *net, int32_t epochs, void *context);

/* ---- record and forward pass ---- */

/* Makes a network of the given layer sizes with random weights and thresholds
 * and all sums and activations at 0.0.
 * Returns: a new record the caller frees with NNFree, or null when a size is 0,
 * when numHidden * (numInput + numOutput) or numInput + numHidden + numOutput
 * does not fit in 32 bits, or when memory runs out. */
NNet *NNCreate(uint32_t numInput, uint32_t numHidden, uint32_t numOutput);

/* Makes a copy of net: the same sizes, weights, thresholds, sums and
 * activations. Draws no random numbers.
 * Returns: a new record the caller frees with NNFree, or null for a null net
 * or when memory runs out. */
NNet *NNCopy(const NNet *net);

/* Releases the record and its four arrays. Returns: 1, or 0 for null. */
int NNFree(NNet *net);

/* Draws new weights, then new thresholds, each (rand() % 20000 - 10000) /
 * 10000.0: a multiple of 0.0001 from -1.0000 to +0.9999. Clears every sum and
 * activation. Returns: 1, or 0 for null. */
int NNRandomize(NNet *net);

/* Position in weights of the link into global node target (a hidden or output
 * node) from source, the local index of a node of the layer that feeds target.
 * Tests nothing: the caller passes a valid record and valid indices. */
uint32_t NNWeightIndex(const NNet *net, uint32_t target, uint32_t source);

/* Runs the network forward on the input values already in activations:
 * sum = activations of the feeding layer times their weights, in source order;
 * activation = 1 / (pow(2.718281828459045, -1.0 * (threshold + sum)) + 1).
 * The threshold is added to the weighted sum, not subtracted. Expects a valid
 * record; allocates nothing. */
void NNForward(NNet *net);

/* Copies numInput values from inputs into the input nodes, runs the network
 * and copies the numOutput output activations into outputs.
 * Returns: 1, or 0 if net, inputs or outputs is null. */
int NNRun(NNet *net, const double *inputs, double *outputs);

/* Stores the three layer sizes through each non-null pointer.
 * Returns: 1, or 0 for a null record. */
int NNGetSizes(const NNet *net, uint32_t *numInput, uint32_t *numHidden,
               uint32_t *numOutput);

/* Stores the weight of the link from global node source to global node target
 * through weight, when weight is not null.
 * Returns: 1 if a link leads from source to target (input -> hidden or
 * hidden -> output), else 0. */
int NNGetWeight(const NNet *net, uint32_t source, uint32_t target,
                double *weight);

/* Stores the threshold, the sum (both 0.0 for an input node) and the
 * activation of global node node through each non-null pointer.
 * Returns: 1, or 0 (storing nothing) if the node does not exist. */
int NNGetNode(const NNet *net, uint32_t node, double *threshold, double *sum,
              double *activation);

/* ---- back-propagation ---- */

/* One on-line back-propagation step towards the targets of one pattern:
 * a forward pass, output and hidden deltas from the weights before the step,
 * then output thresholds, output weights, hidden thresholds and hidden
 * weights, each change scaled by its own rate. Thresholds move with the same
 * sign as weights. The record keeps the sums and activations of the forward
 * pass, computed with the weights from before the update.
 * Returns: 1, or 0 for a null argument or when memory runs out (the network is
 * then unchanged). */
int NNTrainStep(NNet *net, const double *inputs, const double *targets,
                double weightRate, double thresholdRate);

/* Runs one pattern and measures |output - target| of every output; stores the
 * errors in errors when it is not null (numOutput doubles).
 * Returns: the largest error (a NaN error never becomes the largest), or -1.0
 * for a null argument or when memory runs out. */
double NNError(NNet *net, const double *inputs, const double *targets,
               double *errors);

/* ---- training and evaluation from files ----
 *
 * Text files are read line by line, once, from the start (a pipe, a FIFO or
 * /dev/stdin is read as it arrives); a CR LF line end reads as LF. A line may
 * be as long as the values it must hold can need (330 bytes per value plus
 * 4096, or 4096 before the header's sizes are known); a longer one is
 * refused after reading at most that many bytes. Counts outside
 * -2147483648 .. 4294967295 are refused, never wrapped; a negative count
 * reads as atoi's value taken as unsigned ("-1" is 4294967295). Tokens are separated by any run of comma, blank, tab
 * and line feed; integers convert as atoi and reals as atof do in the C
 * locale, whatever the locale of the process. Path names are passed to fopen
 * unchanged.
 *
 * Training data file:
 *   line 1  inputs, outputs, patterns, weight rate, threshold rate
 *   line 2  one tolerance per output
 *   then    one line per pattern: the inputs, then the targets
 */

/* Reads the whole training data file at path, then trains: while some pattern
 * has an output error greater than its tolerance, one epoch (one training step
 * per pattern in file order). With interval > 0, after every interval-th epoch
 * the callback is called (or, without a callback, the run ends); a callback
 * result of 0 ends the run. With interval 0 (or a negative one) the run ends
 * only when every tolerance is met. The run also ends, returning the count, when one more
 * epoch would pass INT32_MAX.
 * An output whose error is greater than its tolerance, or not a number,
 * fails it.
 * Returns: the number of epochs trained (0 when the network already met every
 * tolerance), or -1 for a null record or path, a file that cannot be opened or
 * does not match the network, a pattern table whose size does not fit, when
 * memory runs out, or when the run diverged: after an epoch's training pass
 * some weight or threshold is infinite or not a number (too large a learning
 * rate), which no further epoch can undo. A diverged run stops at once; the
 * record keeps the weights of that epoch, which the caller should not save.
 * A file that fails to read leaves the network untouched. */
int32_t NNTrainFile(NNet *net, const char *path, int32_t interval,
                    NNTrainCallback callback, void *context);

/* Figures of one tolerance test of a training run, for a progress display.
 * An output fails for a pattern when its error is greater than its tolerance;
 * a pattern fails when some output fails. */
typedef struct NNTrainStats {
    int32_t epochs;            /* the epoch count the figures belong to: the
                                  one the callback receives, or the run's
                                  result when the run ended at this test */
    uint32_t patterns;         /* patterns in the file */
    uint32_t failedPatterns;   /* patterns that failed the test */
    double largestError;       /* largest output error over every pattern and
                                  output; a NaN error never becomes the
                                  largest; 0.0 when every error is NaN */
    uint32_t *failedPerOutput; /* set by the caller to numOutput counts (or
                                  null): per output, the patterns that failed
                                  on that output */
    double meanSquaredError;   /* the squared output errors of every pattern
                                  and output, summed in pattern and output
                                  order, divided by patterns * numOutput;
                                  NaN once an error is NaN; 0.0 without
                                  patterns. Only a test that ran over every
                                  pattern fills it, like the counts */
    double weightRate;         /* the rates of the file's header, set once the */
    double thresholdRate;      /* file has been read */
    /* Which patterns fail where, for a pass/fail grid. errorRows is set by
     * the caller (0: none); the patterns go into R = min(errorRows, patterns)
     * rows of consecutive patterns, pattern p into row p * R / patterns.
     * errorRatio (caller's, R * numOutput doubles, row after row, or null):
     * per row and output the largest |error| / tolerance of its patterns; a
     * passing error gives at most 1.0, a failing one more than 1.0 (infinity
     * for a tolerance of 0), a NaN error NaN, which stays. rowInputs
     * (caller's, R * numInput doubles, or null): the inputs of each row's
     * worst pattern, the one whose largest ratio over its outputs is the
     * row's largest (the first of equals; a NaN is the worst). Filled with
     * the counts, from the same tests; R is min(errorRows, patterns). */
    uint32_t errorRows;
    double *errorRatio;
    double *rowInputs;
} NNTrainStats;

/* NNTrainFile with figures: when stats is not null, the run fills it from
 * the tolerance test before the training pass of every epoch whose count is
 * a multiple of interval (so the callback of that epoch, if any, finds them
 * in place) and from the tolerance test that ends the run, if one does. The
 * figures come from the run's own tests; trained weights, thresholds, sums,
 * activations, callbacks and the result are exactly those of NNTrainFile,
 * which is this function with a null stats. Once the file has been read,
 * epochs is -1 and patterns the pattern count until the first fill. */
int32_t NNTrainFileEx(NNet *net, const char *path, int32_t interval,
                      NNTrainCallback callback, void *context, NNTrainStats *stats);

/* NNTrainFileEx that says why it failed: when report is not null, it is
 * filled with NN_READ_OK, or with the reason the file was refused (line and
 * field), NN_READ_OUT_OF_MEMORY, or NN_READ_DIVERGED (values[0] the epoch,
 * reals the two learning rates) for a run that returned -1. With
 * report->onWarning set, each place the file is read in a way its writer
 * probably did not mean is passed to it (see nn_report.h). Everything else is
 * NNTrainFileEx, which is this function with a null report. */
int32_t NNTrainFileReport(NNet *net, const char *path, int32_t interval,
                          NNTrainCallback callback, void *context, NNTrainStats *stats,
                          NNReadReport *report);

/* Reads the training data file at path as NNTrainFile reads it and trains
 * nothing: with a network, the file must fit it; with a null one, the sizes
 * the file announces are taken.
 * Returns: 1 when NNTrainFile would accept the file, else 0; the report as
 * NNTrainFileReport fills it, warnings included. */
int NNCheckTrainFile(const NNet *net, const char *path, NNReadReport *report);

/* Runs every pattern of the evaluation input file at inputPath (line 1:
 * inputs, outputs, patterns; then one line of at least numInput values per
 * pattern) and writes one line per pattern into resultPath: the outputs as
 * "%7.5f" separated by "," and ended by "\n". Each pattern is read, run and
 * written before the next line is read.
 *
 * The result goes where the output rules of mavo send it: a regular file
 * (or a new name) is written as a temporary file, made before the input is
 * read, that replaces the target only when every pattern was written, so a
 * failed evaluation leaves an existing result file as it was; a new result
 * file is then kept with the complete lines of the patterns evaluated before
 * the fault. A name of an open descriptor (/dev/stdout, /dev/fd/N) is written
 * through it in place, and a FIFO, pipe or device as a stream, a line at a
 * time when the input arrives as a stream too; after a fault a regular file
 * behind a descriptor is cut back to its last whole line, found from the
 * bytes written, never by reading back. A result path that names the input
 * file itself (same device and inode, through a link or "./" alike) is
 * refused before anything is touched.
 * Returns: the announced pattern count when every pattern was evaluated and
 * written, else 0 (a count above INT32_MAX, which no real file reaches, comes
 * back as its 32-bit signed value); errno then tells a write's failure.
 * Weights and thresholds are not changed; sums and activations are those of
 * the last pattern run. */
int32_t NNEvaluateFile(NNet *net, const char *inputPath, const char *resultPath);

/* NNEvaluateFile that says why it failed: when report is not null, it is
 * filled with NN_READ_OK or the reason (the input's line and field for a
 * refused input; line 0 with NN_READ_OUTPUT_IS_INPUT or NN_READ_CANNOT_WRITE
 * for the result). Warnings as for NNTrainFileReport. NNEvaluateFile is this
 * function with a null report. */
int32_t NNEvaluateFileReport(NNet *net, const char *inputPath, const char *resultPath,
                             NNReadReport *report);

/* Reads the evaluation input file at path as NNEvaluateFile reads it,
 * running and writing nothing: with a network the file must fit it; with a
 * null one the sizes the file announces are taken.
 * Returns: 1 when NNEvaluateFile would accept the file, else 0; the report
 * as NNEvaluateFileReport fills it, warnings included. */
int NNCheckEvalFile(const NNet *net, const char *path, NNReadReport *report);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NNET_H */
