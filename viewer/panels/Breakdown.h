// Breakdown.h - what makes the value of one hidden or output node, read from
// the network record through the engine's functions only.
//
// A node's sum is the activations of the layer that feeds it, each times the
// weight of its link, added in source order from 0.0; the threshold is added
// to that sum, not subtracted, before the sigmoid. The breakdown lists those
// products in the same order and carries the node's own threshold, sum and
// activation as the record holds them: the sum is the engine's, bit for bit,
// never a figure of ours. The products, added again in source order, give the
// same sum while the weights are those of the last forward pass (a training
// step changes them after its forward pass).
//
// For an output node it also gives the sensitivity of the output to each
// input: the derivative through the hidden layer at the current values,
//   d out / d in_i = out (1 - out) * sum over h of w(h, out) * a_h (1 - a_h) * w(i, h),
// with the sigmoid's derivative written from the activations it produced.
#ifndef MAVO_VIEWER_PANELS_BREAKDOWN_H
#define MAVO_VIEWER_PANELS_BREAKDOWN_H

#include <cstdint>
#include <vector>

#include "nnet.h"

// One incoming link of the node.
struct CContribution {
    uint32_t source = 0;     // global index of the feeding node
    double activation = 0.0; // its activation
    double weight = 0.0;     // the link's weight
    double value = 0.0;      // activation * weight, one double product
};

struct CBreakdown {
    bool valid = false;  // false: no network, or node is not a hidden or output node
    uint32_t node = 0;   // global index
    bool output = false; // an output node (else a hidden one)
    std::vector<CContribution> terms; // in the node's summation order (source order)
    double threshold = 0.0, sum = 0.0, activation = 0.0; // NNGetNode's values
    // The products added in source order from 0.0, as the forward pass adds them.
    double termsTotal = 0.0;
    // Output nodes: d activation / d input, by input node; empty otherwise.
    std::vector<double> sensitivity;

    // Positions in terms, largest |value| first (ties and NaNs keep source order).
    std::vector<uint32_t> ByMagnitude() const;
    // The same breakdown to the last bit (NaNs with the same bits are equal).
    bool SameAs(const CBreakdown &other) const;
};

// The breakdown of global node node of net (null: not valid).
CBreakdown ComputeBreakdown(const NNet *net, int64_t node);

// Positions 0 .. values.size() - 1, largest |value| first (stable).
std::vector<uint32_t> OrderByMagnitude(const std::vector<double> &values);

#endif // MAVO_VIEWER_PANELS_BREAKDOWN_H
