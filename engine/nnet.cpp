// nnet.cpp - the network record, its random initialisation and the forward
// pass.
#include "nnet.h"
#include "nn_sigmoid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

double randomValue()
{
    // The remainder minus 10000 is converted to double and divided by
    // 10000.0: a multiple of 0.0001 from -1.0000 to +0.9999.
    return static_cast<double>(std::rand() % 20000 - 10000) / 10000.0;
}

} // namespace

extern "C" {

NNet *NNCreate(uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
{
    if (numInput == 0 || numHidden == 0 || numOutput == 0)
        return nullptr;
    // Sizes, indices and positions are 32-bit: the element counts must fit.
    const uint64_t perHidden = uint64_t(numInput) + numOutput;
    const uint64_t weightCount = uint64_t(numHidden) * perHidden;
    const uint64_t total = perHidden + numHidden;
    if (perHidden > UINT32_MAX || weightCount > UINT32_MAX || total > UINT32_MAX)
        return nullptr;
    const size_t nodeCount = size_t(numHidden) + numOutput;

    NNet *net = static_cast<NNet *>(std::calloc(1, sizeof(NNet)));
    if (!net)
        return nullptr;
    net->weights = static_cast<double *>(std::malloc(size_t(weightCount) * sizeof(double)));
    if (net->weights)
        net->thresholds = static_cast<double *>(std::malloc(nodeCount * sizeof(double)));
    if (net->thresholds)
        net->sums = static_cast<double *>(std::malloc(nodeCount * sizeof(double)));
    if (net->sums)
        net->activations = static_cast<double *>(std::malloc(size_t(total) * sizeof(double)));
    if (!net->activations) {
        NNFree(net);
        return nullptr;
    }
    net->numInput = numInput;
    net->numHidden = numHidden;
    net->numOutput = numOutput;
    NNRandomize(net);
    return net;
}

NNet *NNCopy(const NNet *net)
{
    if (!net)
        return nullptr;
    const size_t weightCount = size_t(net->numHidden) * (size_t(net->numInput) + net->numOutput);
    const size_t nodeCount = size_t(net->numHidden) + net->numOutput;
    const size_t total = nodeCount + net->numInput;
    NNet *copy = static_cast<NNet *>(std::calloc(1, sizeof(NNet)));
    if (!copy)
        return nullptr;
    copy->weights = static_cast<double *>(std::malloc(weightCount * sizeof(double)));
    if (copy->weights)
        copy->thresholds = static_cast<double *>(std::malloc(nodeCount * sizeof(double)));
    if (copy->thresholds)
        copy->sums = static_cast<double *>(std::malloc(nodeCount * sizeof(double)));
    if (copy->sums)
        copy->activations = static_cast<double *>(std::malloc(total * sizeof(double)));
    if (!copy->activations) {
        NNFree(copy);
        return nullptr;
    }
    copy->numInput = net->numInput;
    copy->numHidden = net->numHidden;
    copy->numOutput = net->numOutput;
    std::memcpy(copy->weights, net->weights, weightCount * sizeof(double));
    std::memcpy(copy->thresholds, net->thresholds, nodeCount * sizeof(double));
    std::memcpy(copy->sums, net->sums, nodeCount * sizeof(double));
    std::memcpy(copy->activations, net->activations, total * sizeof(double));
    return copy;
}

int NNFree(NNet *net)
{
    if (!net)
        return 0;
    std::free(net->weights);
    std::free(net->thresholds);
    std::free(net->sums);
    std::free(net->activations);
    std::free(net);
    return 1;
}

int NNRandomize(NNet *net)
{
    if (!net)
        return 0;
    const uint32_t weightCount = net->numHidden * (net->numInput + net->numOutput);
    const uint32_t nodeCount = net->numHidden + net->numOutput;
    const uint32_t total = net->numInput + nodeCount;
    // All weights draw before all thresholds.
    for (uint32_t i = 0; i < weightCount; ++i)
        net->weights[i] = randomValue();
    for (uint32_t i = 0; i < total; ++i)
        net->activations[i] = 0.0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        net->thresholds[i] = randomValue();
        net->sums[i] = 0.0;
    }
    return 1;
}

uint32_t NNWeightIndex(const NNet *net, uint32_t target, uint32_t source)
{
    if (target < net->numInput + net->numHidden)
        return (target - net->numInput) * net->numInput + source;
    // (target - numHidden) * numHidden = numInput * numHidden + o * numHidden.
    return (target - net->numHidden) * net->numHidden + source;
}

namespace {

// Weighted sums of `count` consecutive target nodes whose weight rows (of
// `width` weights each, in source order) follow one another from `rows`:
// sums[t] = 0.0 + values[0] * row_t[0] + values[1] * row_t[1] + ...
// Eight targets are summed side by side, each in its own source order, so
// the bits are those of one target at a time; only the waiting is shared.
void weightedSums(const double *values, const double *rows, uint32_t width, uint32_t count,
                  double *sums)
{
    uint32_t t = 0;
    for (; t + 8 <= count; t += 8) {
        const double *r = rows + size_t(t) * width;
        double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (uint32_t j = 0; j < width; ++j) {
            const double v = values[j];
            for (int k = 0; k < 8; ++k)
                s[k] = s[k] + v * r[size_t(k) * width + j];
        }
        for (int k = 0; k < 8; ++k)
            sums[t + k] = s[k];
    }
    for (; t < count; ++t) {
        const double *r = rows + size_t(t) * width;
        double sum = 0.0;
        for (uint32_t j = 0; j < width; ++j)
            sum = sum + values[j] * r[j];
        sums[t] = sum;
    }
}

// The power is pow(2.718281828459045, x) of the sigmoid in use (the C
// library's pow unless the process chose otherwise), never exp().
double sigmoid(double threshold, double sum)
{
    return 1.0 / (nnSigmoid()->power(-1.0 * (threshold + sum)) + 1.0);
}

} // namespace

void NNForward(NNet *net)
{
    const uint32_t numInput = net->numInput;
    const uint32_t numHidden = net->numHidden;
    const uint32_t numOutput = net->numOutput;
    double *activations = net->activations;

    // The weights into one target are contiguous and in source order, so a
    // target's sum walks one row: the products and sums of the weight index
    // rule, in the same order. The threshold is added to the sum, not
    // subtracted.
    weightedSums(activations, net->weights, numInput, numHidden, net->sums);
    for (uint32_t h = 0; h < numHidden; ++h)
        activations[numInput + h] = sigmoid(net->thresholds[h], net->sums[h]);
    // Output nodes use the hidden activations of this same pass.
    weightedSums(activations + numInput, net->weights + size_t(numInput) * numHidden, numHidden,
                 numOutput, net->sums + numHidden);
    for (uint32_t o = 0; o < numOutput; ++o)
        activations[numInput + numHidden + o] =
            sigmoid(net->thresholds[numHidden + o], net->sums[numHidden + o]);
}

int NNRun(NNet *net, const double *inputs, double *outputs)
{
    if (!net || !inputs || !outputs)
        return 0;
    for (uint32_t i = 0; i < net->numInput; ++i)
        net->activations[i] = inputs[i];
    NNForward(net);
    const double *out = net->activations + net->numInput + net->numHidden;
    for (uint32_t o = 0; o < net->numOutput; ++o)
        outputs[o] = out[o];
    return 1;
}

int NNGetSizes(const NNet *net, uint32_t *numInput, uint32_t *numHidden, uint32_t *numOutput)
{
    if (!net)
        return 0;
    if (numInput)
        *numInput = net->numInput;
    if (numHidden)
        *numHidden = net->numHidden;
    if (numOutput)
        *numOutput = net->numOutput;
    return 1;
}

int NNGetWeight(const NNet *net, uint32_t source, uint32_t target, double *weight)
{
    if (!net)
        return 0;
    const uint32_t firstOutput = net->numInput + net->numHidden;
    const uint32_t total = firstOutput + net->numOutput;
    if (source >= firstOutput || target < net->numInput)
        return 0;
    uint32_t localSource;
    if (source >= net->numInput) {
        if (target < firstOutput || target >= total)
            return 0;
        localSource = source - net->numInput;
    } else {
        if (target >= firstOutput)
            return 0;
        localSource = source;
    }
    if (weight)
        *weight = net->weights[NNWeightIndex(net, target, localSource)];
    return 1;
}

int NNGetNode(const NNet *net, uint32_t node, double *threshold, double *sum, double *activation)
{
    if (!net)
        return 0;
    const uint32_t total = net->numInput + net->numHidden + net->numOutput;
    if (node >= total)
        return 0;
    const bool isInput = node < net->numInput;
    if (threshold)
        *threshold = isInput ? 0.0 : net->thresholds[node - net->numInput];
    if (sum)
        *sum = isInput ? 0.0 : net->sums[node - net->numInput];
    if (activation)
        *activation = net->activations[node];
    return 1;
}

} // extern "C"
