// Breakdown.cpp - the terms of a node's sum and an output's sensitivities.
#include "panels/Breakdown.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Compares the bytes, not the numbers: 0.0 and -0.0 count as different, and two NaNs with the same
// bits as equal, where == would say the opposite in both cases.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// |value| for ordering; a NaN sorts last.
double magnitude(double value)
{
    // -1.0 lies below every real magnitude, so the sort gets a consistent order; a raw NaN
    // compares false with everything and would break it.
    return std::isnan(value) ? -1.0 : std::fabs(value);
}

} // namespace

std::vector<uint32_t> OrderByMagnitude(const std::vector<double> &values)
{
    std::vector<uint32_t> order(values.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // For example {1, NaN, -3} gives the positions {2, 0, 1}.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return magnitude(values[a]) > magnitude(values[b]); });
    return order;
}

std::vector<uint32_t> CBreakdown::ByMagnitude() const
{
    std::vector<double> values;
    values.reserve(terms.size());
    for (const CContribution &term : terms)
        values.push_back(term.value);
    return OrderByMagnitude(values);
}

// The products and termsTotal are left out because they follow from the activations and weights
// compared here. A new field that does not follow from these must be added, or its changes will go
// unnoticed by callers.
bool CBreakdown::SameAs(const CBreakdown &other) const
{
    if (valid != other.valid || node != other.node || terms.size() != other.terms.size() ||
        sensitivity.size() != other.sensitivity.size())
        return false;
    if (!valid)
        return true;
    if (!sameBits(threshold, other.threshold) || !sameBits(sum, other.sum) || !sameBits(activation, other.activation))
        return false;
    for (size_t i = 0; i < terms.size(); ++i)
        if (terms[i].source != other.terms[i].source || !sameBits(terms[i].activation, other.terms[i].activation) ||
            !sameBits(terms[i].weight, other.terms[i].weight))
            return false;
    for (size_t i = 0; i < sensitivity.size(); ++i)
        if (!sameBits(sensitivity[i], other.sensitivity[i]))
            return false;
    return true;
}

CBreakdown ComputeBreakdown(const NNet *net, int64_t node)
{
    CBreakdown breakdown;
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    if (!net || !NNGetSizes(net, &numInput, &numHidden, &numOutput))
        return breakdown;
    const uint64_t firstOutput = uint64_t(numInput) + numHidden;
    // The signed test runs first, so -1 is turned away before the cast would make it a huge index.
    // With 2 inputs, 3 hidden and 1 output node, 2 to 4 are hidden and 5 is the output.
    if (node < int64_t(numInput) || uint64_t(node) >= firstOutput + numOutput)
        return breakdown;
    breakdown.valid = true;
    breakdown.node = uint32_t(node);
    breakdown.output = uint64_t(node) >= firstOutput;
    NNGetNode(net, breakdown.node, &breakdown.threshold, &breakdown.sum, &breakdown.activation);

    // An output node is fed by the hidden layer, whose global indices start at numInput; a hidden
    // node is fed by the inputs, which start at 0.
    const uint32_t first = breakdown.output ? numInput : 0;
    const uint32_t count = breakdown.output ? numHidden : numInput;
    breakdown.terms.resize(count);
    double total = 0.0;
    for (uint32_t k = 0; k < count; ++k) {
        CContribution &term = breakdown.terms[k];
        term.source = first + k;
        NNGetNode(net, term.source, nullptr, nullptr, &term.activation);
        NNGetWeight(net, term.source, breakdown.node, &term.weight);
        term.value = term.activation * term.weight;
        // Rounding depends on the order of the additions, and the panel compares this total with
        // the engine's sum bit for bit, so neither the order nor the 0.0 start may change.
        total = total + term.value;
    }
    breakdown.termsTotal = total;

    if (breakdown.output) {
        const double out = breakdown.activation;
        const double outSlope = out * (1.0 - out);
        breakdown.sensitivity.assign(numInput, 0.0);
        // The part of the chain that does not depend on the input, worked out once per hidden node
        // and reused for each input below.
        std::vector<double> through(numHidden); // w(h, out) * a_h (1 - a_h)
        for (uint32_t h = 0; h < numHidden; ++h) {
            const uint32_t hidden = numInput + h;
            double a = 0.0, w = 0.0;
            NNGetNode(net, hidden, nullptr, nullptr, &a);
            NNGetWeight(net, hidden, breakdown.node, &w);
            through[h] = w * (a * (1.0 - a));
        }
        for (uint32_t i = 0; i < numInput; ++i) {
            double s = 0.0;
            for (uint32_t h = 0; h < numHidden; ++h) {
                double w = 0.0;
                NNGetWeight(net, i, numInput + h, &w);
                s = s + through[h] * w;
            }
            // With one hidden node, w(h, out) = 2, a_h = 0.5, w(i, h) = 4 and out = 0.5, through
            // is 0.5, s is 2 and the result 0.25 * 2 = 0.5.
            breakdown.sensitivity[i] = outSlope * s;
        }
    }
    return breakdown;
}
