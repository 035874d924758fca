// nntrain.cpp - the on-line back-propagation step and the error measure.
#include "nn_internal.h"
#include "nnet.h"

#include <cmath>
#include <cstdlib>

void nnTrainStepInto(NNet *net, const double *inputs, const double *targets, double weightRate,
                     double thresholdRate, double *hiddenDelta, double *outputDelta)
{
    const uint32_t numInput = net->numInput;
    const uint32_t numHidden = net->numHidden;
    const uint32_t numOutput = net->numOutput;

    NNRun(net, inputs, outputDelta);
    const double *hidden = net->activations + numInput;
    const double *output = hidden + numHidden;
    double *outputWeights = net->weights + size_t(numInput) * numHidden;

    for (uint32_t o = 0; o < numOutput; ++o) {
        const double a = output[o];
        outputDelta[o] = ((targets[o] - a) * a) * (1.0 - a);
    }
    // Every hidden delta uses the weights from before the step. Each hidden
    // node's sum runs over the outputs in order; the hidden nodes are summed
    // side by side, which walks the output rows contiguously.
    for (uint32_t h = 0; h < numHidden; ++h)
        hiddenDelta[h] = 0.0;
    for (uint32_t o = 0; o < numOutput; ++o) {
        const double *row = outputWeights + size_t(o) * numHidden;
        const double d = outputDelta[o];
        for (uint32_t h = 0; h < numHidden; ++h)
            hiddenDelta[h] = hiddenDelta[h] + row[h] * d;
    }
    for (uint32_t h = 0; h < numHidden; ++h) {
        const double a = hidden[h];
        hiddenDelta[h] = ((1.0 - a) * a) * hiddenDelta[h];
    }
    // Thresholds move with the same sign as the weights: the forward pass
    // adds the threshold to the weighted sum.
    double *outputThresholds = net->thresholds + numHidden;
    for (uint32_t o = 0; o < numOutput; ++o)
        outputThresholds[o] = thresholdRate * outputDelta[o] + outputThresholds[o];
    for (uint32_t o = 0; o < numOutput; ++o) {
        double *row = outputWeights + size_t(o) * numHidden;
        for (uint32_t h = 0; h < numHidden; ++h)
            row[h] = (weightRate * outputDelta[o]) * hidden[h] + row[h];
    }
    for (uint32_t h = 0; h < numHidden; ++h)
        net->thresholds[h] = thresholdRate * hiddenDelta[h] + net->thresholds[h];
    // a(i) is the input value of this step, still in the input activations.
    const double *input = net->activations;
    for (uint32_t h = 0; h < numHidden; ++h) {
        double *row = net->weights + size_t(h) * numInput;
        for (uint32_t i = 0; i < numInput; ++i)
            row[i] = (weightRate * hiddenDelta[h]) * input[i] + row[i];
    }
}

double nnErrorInto(NNet *net, const double *inputs, const double *targets, double *errors)
{
    NNRun(net, inputs, errors);
    double maximum = 0.0;
    for (uint32_t o = 0; o < net->numOutput; ++o) {
        const double e = std::fabs(errors[o] - targets[o]);
        errors[o] = e;
        // A NaN error is stored but never becomes the maximum.
        if (e > maximum)
            maximum = e;
    }
    return maximum;
}

extern "C" {

int NNTrainStep(NNet *net, const double *inputs, const double *targets, double weightRate,
                double thresholdRate)
{
    if (!net || !inputs || !targets)
        return 0;
    double *hiddenDelta = static_cast<double *>(std::malloc(size_t(net->numHidden) * sizeof(double)));
    if (!hiddenDelta)
        return 0;
    double *outputDelta = static_cast<double *>(std::malloc(size_t(net->numOutput) * sizeof(double)));
    if (!outputDelta) {
        std::free(hiddenDelta);
        return 0;
    }
    nnTrainStepInto(net, inputs, targets, weightRate, thresholdRate, hiddenDelta, outputDelta);
    std::free(outputDelta);
    std::free(hiddenDelta);
    return 1;
}

double NNError(NNet *net, const double *inputs, const double *targets, double *errors)
{
    if (!net || !inputs || !targets)
        return -1.0;
    double *work = errors;
    if (!work) {
        work = static_cast<double *>(std::malloc(size_t(net->numOutput) * sizeof(double)));
        if (!work)
            return -1.0;
    }
    const double maximum = nnErrorInto(net, inputs, targets, work);
    if (!errors)
        std::free(work);
    return maximum;
}

} // extern "C"
