// nn_trainrun_impl.h - the training loop, written once and compiled once per
// vector width. The including file defines NN_LANES (doubles per vector) and
// NN_RUN_NAME (the function to define), and chooses the instruction set with
// its compile options, and NN_FORWARD_NAME (the forward-only operations to
// define).
//
// Why it is fast and still exact:
// - The run keeps its own copy of the weights, laid out for the loops that
//   read them: each layer's weights by source node (a row holds one source's
//   weights to every target), cut into strips of a few vectors of targets so
//   that a strip's rows follow one another in memory. A vector holds one value
//   of each of several target nodes, so every node's sum is still a chain of
//   additions in source order, the reference order; only
//   independent chains run side by side. The hidden deltas walk the same
//   output rows, one chain per hidden node over the outputs in order.
// - Every weight's update is independent of the others. The input->hidden
//   update waits until the next forward pass walks the same rows and is made
//   there, just before the weight is read: one walk over the largest table
//   instead of two. Successive walks take the strips in opposite orders, so
//   the strips walked last are still in the cache when the next walk starts.
//   With layers of fixed sizes (one strip each) the hidden->output update
//   waits in the same way, for the walk of the next output sums: the hidden
//   deltas then only read their squares, and the stores of the update go
//   where the chains of the output sums leave the store port idle. (The
//   weights to padding outputs take updates by factors of 0.0 there; no sum
//   of a real node reads them.)
// - A tolerance test that fails ends at its first failing pattern: a training
//   pass follows and recomputes every sum and activation, so the patterns
//   after it would change nothing anybody sees. When that pattern is the first
//   one, its forward pass is also the forward pass of the first training step
//   (same weights, same inputs) and is used for it.
// - The record is written back before every callback and at the end, and
//   read again after a callback, which may look at it.
#include "nn_sigmoid.h"
#include "nn_trainrun.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#ifndef NN_LANES
#error "define NN_LANES before including nn_trainrun_impl.h"
#endif

#include "nn_vec_impl.h"

namespace {

// activation = 1 / (pow(e, -1.0 * (threshold + sum)) + 1) for `real` nodes;
// the exponents are formed a vector at a time for `count` nodes (a whole
// number of vectors; the padding lanes take part harmlessly), the powers
// come from the sigmoid in use (nn_sigmoid.h) for the real nodes alone, and
// the divisions go a vector at a time again. The padding nodes keep their
// activations of 0.0.
// A layer takes the sigmoid's own routine for the whole of it, for small
// layers or layers of any size, when the sigmoid has one (the same bits,
// without the trips through memory).
__attribute__((always_inline)) inline void sigmoids(const NNSigmoid *sigmoid, const double *thresholds,
                                                    const double *sums, uint32_t count, uint32_t real,
                                                    double *exponents, double *activations)
{
    if (sigmoid->fewActivations && real <= NN_FEW_ACTIVATIONS) {
        sigmoid->fewActivations(thresholds, sums, activations, real);
        return;
    }
    if (sigmoid->activations) {
        sigmoid->activations(thresholds, sums, activations, real);
        return;
    }
    const Vec minusOne = splat(-1.0);
    for (uint32_t k = 0; k < count; k += kLanes)
        store(exponents + k, minusOne * (load(thresholds + k) + load(sums + k)));
    sigmoid->powers(exponents, exponents, real);
    const Vec one = splat(1.0);
    uint32_t k = 0;
    for (; k + kLanes <= real; k += kLanes)
        store(activations + k, one / (load(exponents + k) + one));
    for (; k < real; ++k)
        activations[k] = 1.0 / (exponents[k] + 1.0);
}

// c[l] = lane l of every r[k], side by side: a square of kLanes x kLanes
// values turned over its diagonal.
inline void transpose(const Vec *r, Vec *c)
{
    typedef long long Mask __attribute__((vector_size(kLanes * sizeof(long long))));
#if NN_LANES == 2
    {
        c[0] = __builtin_shuffle(r[0], r[1], Mask{0, 2});
        c[1] = __builtin_shuffle(r[0], r[1], Mask{1, 3});
    }
#else
    {
        const Vec t0 = __builtin_shuffle(r[0], r[1], Mask{0, 4, 2, 6});
        const Vec t1 = __builtin_shuffle(r[0], r[1], Mask{1, 5, 3, 7});
        const Vec t2 = __builtin_shuffle(r[2], r[3], Mask{0, 4, 2, 6});
        const Vec t3 = __builtin_shuffle(r[2], r[3], Mask{1, 5, 3, 7});
        c[0] = __builtin_shuffle(t0, t2, Mask{0, 1, 4, 5});
        c[1] = __builtin_shuffle(t1, t3, Mask{0, 1, 4, 5});
        c[2] = __builtin_shuffle(t0, t2, Mask{2, 3, 6, 7});
        c[3] = __builtin_shuffle(t1, t3, Mask{2, 3, 6, 7});
    }
#endif
}

// The columns of a square of kLanes rows of kLanes values, `stride` apart
// from `square` on, whose rows are already in r: c[l] = lane l of every
// row, side by side. With four lanes the halves of the columns are read
// again from memory and only paired in the registers, which is cheaper on
// some processors than moving values between the halves of a register.
inline void columnsOf(const double *square, size_t stride, const Vec *r, Vec *c)
{
#ifdef NN_VEC_AVX
    // a0 = rows 0 and 2 at lanes 0-1, b0 = rows 1 and 3 at lanes 0-1,
    // a1 and b1 the same at lanes 2-3.
    const __m256d a0 = _mm256_insertf128_pd(__m256d(r[0]), _mm_loadu_pd(square + 2 * stride), 1);
    const __m256d b0 = _mm256_insertf128_pd(__m256d(r[1]), _mm_loadu_pd(square + 3 * stride), 1);
    const __m256d a1 = _mm256_insertf128_pd(__m256d(r[2]), _mm_loadu_pd(square + 2), 0);
    const __m256d b1 = _mm256_insertf128_pd(__m256d(r[3]), _mm_loadu_pd(square + stride + 2), 0);
    c[0] = Vec(_mm256_unpacklo_pd(a0, b0));
    c[1] = Vec(_mm256_unpackhi_pd(a0, b0));
    c[2] = Vec(_mm256_unpacklo_pd(a1, b1));
    c[3] = Vec(_mm256_unpackhi_pd(a1, b1));
#else
    (void)square;
    (void)stride;
    transpose(r, c);
#endif
}

// Weighted sums of one strip of Vectors vectors of targets:
// sums[t] = 0.0 + values[0] * w[0][t] + values[1] * w[1][t] + ...
// With Pending, each weight first takes the update waiting from the last
// step, weight = factor[t] * previous[j] + weight, and is written back.
template <uint32_t Vectors, bool Pending>
inline void sumStrip(const double *values, double *rows, uint32_t width, const double *factor,
                     const double *previous, double *sums)
{
    Vec acc[Vectors];
    Vec f[Vectors];
    #pragma GCC unroll 8
    for (uint32_t b = 0; b < Vectors; ++b) {
        acc[b] = Vec{};
        if (Pending)
            f[b] = load(factor + b * kLanes);
    }
    for (uint32_t j = 0; j < width; ++j) {
        double *row = rows + size_t(j) * (Vectors * kLanes);
        const Vec v = splat(values[j]);
        Vec p;
        if (Pending)
            p = splat(previous[j]);
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b) {
            Vec w = load(row + b * kLanes);
            if (Pending) {
                w = f[b] * p + w;
                store(row + b * kLanes, w);
            }
            acc[b] = acc[b] + v * w;
        }
    }
    #pragma GCC unroll 8
    for (uint32_t b = 0; b < Vectors; ++b)
        store(sums + b * kLanes, acc[b]);
}

template <bool Pending>
void sumStripOfAnyWidth(uint32_t vectors, const double *values, double *rows, uint32_t width,
                        const double *factor, const double *previous, double *sums)
{
    static_assert(kStripVectors <= 8, "one case per strip width");
    switch (vectors) {
    case 8: sumStrip<8, Pending>(values, rows, width, factor, previous, sums); break;
    case 7: sumStrip<7, Pending>(values, rows, width, factor, previous, sums); break;
    case 6: sumStrip<6, Pending>(values, rows, width, factor, previous, sums); break;
    case 5: sumStrip<5, Pending>(values, rows, width, factor, previous, sums); break;
    case 4: sumStrip<4, Pending>(values, rows, width, factor, previous, sums); break;
    case 3: sumStrip<3, Pending>(values, rows, width, factor, previous, sums); break;
    case 2: sumStrip<2, Pending>(values, rows, width, factor, previous, sums); break;
    default: sumStrip<1, Pending>(values, rows, width, factor, previous, sums); break;
    }
}

// Weighted sums of every target of the table over its first `sources` rows,
// strips in the order asked for.
template <bool Pending>
void weightedSums(const double *values, const Strips &table, uint32_t sources, bool reverse,
                  const double *factor, const double *previous, double *sums)
{
    const uint32_t count = table.count();
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t s = reverse ? count - 1 - k : k;
        const uint32_t first = s * kStrip;
        sumStripOfAnyWidth<Pending>(table.stripWidth(s) / kLanes, values, table.strip(s),
                                    sources, Pending ? factor + first : nullptr, previous,
                                    sums + first);
    }
}

// The update that waits in weightedSums, made on its own, for the first
// `sources` rows (all of them by default).
void applyPending(const Strips &table, const double *factor, const double *previous,
                  uint32_t sources = UINT32_MAX)
{
    const uint32_t rows = sources < table.width ? sources : table.width;
    for (uint32_t s = 0; s < table.count(); ++s) {
        const uint32_t w = table.stripWidth(s), first = s * kStrip;
        for (uint32_t j = 0; j < rows; ++j) {
            double *row = table.strip(s) + size_t(j) * w;
            const Vec p = splat(previous[j]);
            for (uint32_t t = 0; t < w; t += kLanes)
                store(row + t, load(factor + first + t) * p + load(row + t));
        }
    }
}

// ---- inputs of 0.0 left out
//
// In a table where many inputs are 0.0 (images, one-hot codes), the rows of
// those inputs change nothing, and the walks over the input->hidden table
// take only the other rows. That gives the bits of the whole walk as long
// as three things hold, which the run makes sure of (ZeroInputs, Run):
// - every input->hidden weight is finite: then 0.0 * weight is a zero, and
//   a sum plus a zero is the sum, since a sum that starts at 0.0 is never
//   -0.0 (in rounding to nearest, a + b is -0.0 only when both are);
// - no input->hidden weight is -0.0, and every factor (rate * delta) is
//   finite: then an update by factor * 0.0 adds a zero to a weight that is
//   not -0.0, which leaves it as it was. A weight that is not -0.0 never
//   becomes -0.0 by an addition, by the same rule;
// - the first holds on: the run keeps a bound of the largest |weight|,
//   grown at every step by the largest |factor| times the largest |input| of
//   the table (and a margin for the roundings), and goes back to whole walks
//   for good if it might pass 1e300 or a factor is not finite.

// The waiting update of the listed rows of a strip:
// weight = factor[t] * previous[j] + weight.
template <uint32_t Vectors>
inline void updateListed(double *rows, const uint32_t *list, uint32_t count, const double *factor,
                         const double *previous)
{
    Vec f[Vectors];
    #pragma GCC unroll 8
    for (uint32_t b = 0; b < Vectors; ++b)
        f[b] = load(factor + b * kLanes);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t j = list[k];
        double *row = rows + size_t(j) * (Vectors * kLanes);
        const Vec p = splat(previous[j]);
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            store(row + b * kLanes, f[b] * p + load(row + b * kLanes));
    }
}

// The rows of the inputs that are not 0.0, for one pattern.
struct Listed {
    const uint32_t *rows;
    uint32_t count;
};

// The waiting update (when previous is not null) and the weighted sums of
// every strip over the listed rows, strips in the order asked for.
template <uint32_t Vectors>
inline void listedStrip(const double *values, double *rows, Listed now, const double *factor,
                        const double *previous, Listed before, double *sums)
{
    if (previous)
        updateListed<Vectors>(rows, before.rows, before.count, factor, previous);
    sumRows<Vectors, true>(values, rows, now.rows, now.count, sums);
}

void listedSums(const double *values, const Strips &table, bool reverse, Listed now, const double *factor,
                const double *previous, Listed before, double *sums)
{
    static_assert(kStripVectors <= 8, "one case per strip width");
    const uint32_t count = table.count();
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t s = reverse ? count - 1 - k : k;
        const uint32_t first = s * kStrip;
        double *rows = table.strip(s);
        const double *f = previous ? factor + first : nullptr;
        switch (table.stripWidth(s) / kLanes) {
        case 8: listedStrip<8>(values, rows, now, f, previous, before, sums + first); break;
        case 7: listedStrip<7>(values, rows, now, f, previous, before, sums + first); break;
        case 6: listedStrip<6>(values, rows, now, f, previous, before, sums + first); break;
        case 5: listedStrip<5>(values, rows, now, f, previous, before, sums + first); break;
        case 4: listedStrip<4>(values, rows, now, f, previous, before, sums + first); break;
        case 3: listedStrip<3>(values, rows, now, f, previous, before, sums + first); break;
        case 2: listedStrip<2>(values, rows, now, f, previous, before, sums + first); break;
        default: listedStrip<1>(values, rows, now, f, previous, before, sums + first); break;
        }
    }
}

double *allocate(size_t count)
{
    // Rows start on a vector boundary; the padding lanes hold 0.0.
    const size_t bytes = (count * sizeof(double) + 63) / 64 * 64;
    void *p = std::aligned_alloc(64, bytes ? bytes : 64);
    if (p)
        std::memset(p, 0, bytes ? bytes : 64);
    return static_cast<double *>(p);
}

struct Run {
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    uint32_t hiddenStride = 0; // hidden nodes rounded up to whole vectors
    uint32_t outputStride = 0; // output nodes rounded up to whole vectors
    double weightRate = 0.0, thresholdRate = 0.0;
    const NNSigmoid *sigmoid = nullptr; // the sigmoid in use when the run began

    Strips inputHidden;  // numInput sources, hiddenStride targets
    Strips hiddenOutput; // numHidden sources, outputStride targets
    double *hiddenThreshold = nullptr, *outputThreshold = nullptr;
    double *hiddenSum = nullptr, *outputSum = nullptr, *output = nullptr;
    double *hiddenAct = nullptr;
    double *outputDelta = nullptr;
    double *hiddenFactor = nullptr, *outputFactor = nullptr; // rate * delta
    double *powers = nullptr; // the sigmoid's exponents, one layer at a time
    const double *input = nullptr;        // inputs of the latest forward pass
    const double *forwardOf = nullptr;    // pattern whose forward pass is in place, weights unchanged since
    const double *pendingInput = nullptr; // inputs of the step whose input->hidden update waits
    uint32_t pendingIndex = 0;            // its pattern in the table, while listing
    bool reverse = false;                 // the next walk takes the strips backwards
    // Layers of fixed sizes (the forward pass and step of HV and OV
    // vectors): the hidden->output update of a step waits too, for the walk
    // of the output sums of the next forward pass, with the factors in
    // outputFactor and that step's hidden activations, kept here.
    double *hiddenActBefore = nullptr;
    bool outputPending = false;

    // Inputs of 0.0 left out (see above): per pattern of the table, the rows
    // of its other inputs in order, when a quarter of its inputs or more are
    // 0.0; null otherwise.
    uint32_t *listedFirst = nullptr; // patterns + 1 starts in listedRows
    uint32_t *listedRows = nullptr;
    double inputBound = 0.0;  // the largest |input| of the table
    double weightBound = 0.0; // no |input->hidden weight| is larger
    bool listing = false;     // the walks take the listed rows

    // The layer sizes of the record, and the vectors they fill.
    void takeSizes(const NNet *net)
    {
        numInput = net->numInput;
        numHidden = net->numHidden;
        numOutput = net->numOutput;
        hiddenStride = padded(numHidden);
        outputStride = padded(numOutput);
        sigmoid = nnSigmoid();
    }

    bool allocateAll()
    {
        inputHidden = {allocate(size_t(numInput) * hiddenStride), numInput, hiddenStride};
        // A row for every hidden lane, so that the hidden deltas can go a
        // whole vector of nodes at a time; the padding rows are never read
        // by the forward pass.
        hiddenOutput = {allocate(size_t(hiddenStride) * outputStride), hiddenStride, outputStride};
        hiddenThreshold = allocate(hiddenStride);
        outputThreshold = allocate(outputStride);
        hiddenSum = allocate(hiddenStride);
        outputSum = allocate(outputStride);
        output = allocate(outputStride);
        hiddenAct = allocate(hiddenStride);
        outputDelta = allocate(outputStride);
        hiddenFactor = allocate(hiddenStride);
        outputFactor = allocate(outputStride);
        powers = allocate(hiddenStride > outputStride ? hiddenStride : outputStride);
        hiddenActBefore = allocate(hiddenStride);
        return inputHidden.data && hiddenOutput.data && hiddenThreshold && outputThreshold &&
            hiddenSum && outputSum && output && hiddenAct && hiddenActBefore && outputDelta &&
            hiddenFactor && outputFactor && powers;
    }

    ~Run()
    {
        for (double *p : {inputHidden.data, hiddenOutput.data, hiddenThreshold, outputThreshold,
                          hiddenSum, outputSum, output, hiddenAct, hiddenActBefore, outputDelta,
                          hiddenFactor, outputFactor, powers})
            std::free(p);
        std::free(listedFirst);
        std::free(listedRows);
    }

    // Lists the inputs that are not 0.0 of every pattern of the table, when
    // a quarter of its inputs or more are 0.0, every input is finite and the
    // input->hidden table is large enough for the rows left out to outweigh
    // the lists (without the memory for them, nothing is listed).
    void listInputs(const NNTrainTable &t)
    {
        if (uint64_t(numInput) * numHidden < 128)
            return;
        const uint32_t length = numInput + numOutput;
        const size_t total = size_t(t.patternCount) * numInput;
        size_t zeros = 0;
        double bound = 0.0;
        for (uint32_t p = 0; p < t.patternCount; ++p)
            for (uint32_t i = 0; i < numInput; ++i) {
                const double x = std::fabs(t.patterns[size_t(p) * length + i]);
                if (!(x <= DBL_MAX))
                    return;
                zeros += x == 0.0;
                bound = x > bound ? x : bound;
            }
        if (total == 0 || zeros * 4 < total || total - zeros > UINT32_MAX)
            return;
        listedFirst = static_cast<uint32_t *>(std::malloc((size_t(t.patternCount) + 1) * sizeof(uint32_t)));
        listedRows = static_cast<uint32_t *>(std::malloc((total - zeros + 1) * sizeof(uint32_t)));
        if (!listedFirst || !listedRows) {
            std::free(listedFirst);
            std::free(listedRows);
            listedFirst = listedRows = nullptr;
            return;
        }
        uint32_t n = 0;
        for (uint32_t p = 0; p < t.patternCount; ++p) {
            listedFirst[p] = n;
            for (uint32_t i = 0; i < numInput; ++i)
                if (t.patterns[size_t(p) * length + i] != 0.0)
                    listedRows[n++] = i;
        }
        listedFirst[t.patternCount] = n;
        inputBound = bound;
        checkWeights();
    }

    Listed listOf(uint32_t pattern) const
    {
        return {listedRows + listedFirst[pattern], listedFirst[pattern + 1] - listedFirst[pattern]};
    }

    // Lets the walks take the listed rows when every input->hidden weight
    // (the padding lanes too) is finite and none is -0.0, and starts the
    // bound of their magnitudes.
    void checkWeights()
    {
        listing = false;
        if (!listedFirst)
            return;
        double bound = 0.0;
        const size_t count = size_t(numInput) * hiddenStride;
        for (size_t k = 0; k < count; ++k) {
            const double w = inputHidden.data[k];
            if (!(std::fabs(w) <= DBL_MAX) || (w == 0.0 && std::signbit(w)))
                return;
            bound = std::fabs(w) > bound ? std::fabs(w) : bound;
        }
        weightBound = bound;
        listing = true;
    }

    // Takes the weights and thresholds of the record.
    void readRecord(const NNet *net)
    {
        const double *w = net->weights;
        for (uint32_t h = 0; h < numHidden; ++h)
            for (uint32_t i = 0; i < numInput; ++i)
                inputHidden.at(i, h) = w[size_t(h) * numInput + i];
        const double *w2 = w + size_t(numInput) * numHidden;
        for (uint32_t o = 0; o < numOutput; ++o)
            for (uint32_t h = 0; h < numHidden; ++h)
                hiddenOutput.at(h, o) = w2[size_t(o) * numHidden + h];
        std::memcpy(hiddenThreshold, net->thresholds, numHidden * sizeof(double));
        std::memcpy(outputThreshold, net->thresholds + numHidden, numOutput * sizeof(double));
        forwardOf = nullptr;
        pendingInput = nullptr;
        outputPending = false;
        checkWeights();
    }

    // Makes the waiting update without a forward pass.
    void flush()
    {
        if (outputPending) {
            applyPending(hiddenOutput, outputFactor, hiddenAct, numHidden);
            outputPending = false;
        }
        if (!pendingInput)
            return;
        applyPending(inputHidden, hiddenFactor, pendingInput);
        pendingInput = nullptr;
    }

    // Writes weights, thresholds and the values of the latest forward pass
    // into the record. Expects no update to be waiting.
    void writeRecord(NNet *net) const
    {
        double *w = net->weights;
        for (uint32_t h = 0; h < numHidden; ++h)
            for (uint32_t i = 0; i < numInput; ++i)
                w[size_t(h) * numInput + i] = inputHidden.at(i, h);
        double *w2 = w + size_t(numInput) * numHidden;
        for (uint32_t o = 0; o < numOutput; ++o)
            for (uint32_t h = 0; h < numHidden; ++h)
                w2[size_t(o) * numHidden + h] = hiddenOutput.at(h, o);
        std::memcpy(net->thresholds, hiddenThreshold, numHidden * sizeof(double));
        std::memcpy(net->thresholds + numHidden, outputThreshold, numOutput * sizeof(double));
        writeValues(net);
    }

    // True when every weight and threshold is a finite number, the update
    // that waits for the next forward pass included (computed as it will be
    // made, without storing it). Each value times 0.0 is 0.0 unless the value
    // is infinite or not a number.
    bool finite() const
    {
        double probe = 0.0;
        for (uint32_t i = 0; i < numInput; ++i) {
            const double x = pendingInput ? pendingInput[i] : 0.0;
            for (uint32_t h = 0; h < numHidden; ++h) {
                const double w = inputHidden.at(i, h);
                probe += (pendingInput ? hiddenFactor[h] * x + w : w) * 0.0;
            }
        }
        for (uint32_t h = 0; h < numHidden; ++h)
            for (uint32_t o = 0; o < numOutput; ++o) {
                const double w = hiddenOutput.at(h, o);
                probe += (outputPending ? outputFactor[o] * hiddenAct[h] + w : w) * 0.0;
            }
        for (uint32_t h = 0; h < numHidden; ++h)
            probe += hiddenThreshold[h] * 0.0;
        for (uint32_t o = 0; o < numOutput; ++o)
            probe += outputThreshold[o] * 0.0;
        return probe == 0.0;
    }

    // Writes the sums and activations of the latest forward pass, if any,
    // into the record.
    void writeValues(NNet *net) const
    {
        if (!input)
            return;
        std::memcpy(net->sums, hiddenSum, numHidden * sizeof(double));
        std::memcpy(net->sums + numHidden, outputSum, numOutput * sizeof(double));
        std::memcpy(net->activations, input, numInput * sizeof(double));
        std::memcpy(net->activations + numInput, hiddenAct, numHidden * sizeof(double));
        std::memcpy(net->activations + numInput + numHidden, output, numOutput * sizeof(double));
    }

    // The forward pass of one pattern, making the waiting update on the way.
    // HV and OV, when not 0, are the vectors of hidden and output nodes of a
    // network whose layers fit in one strip each, known to the compiler.
    // index: the pattern's place in the table, if it is one of its rows.
    template <uint32_t HV = 0, uint32_t OV = 0>
    void forward(const double *pattern, uint32_t index = UINT32_MAX)
    {
        if (forwardOf == pattern)
            return;
        if (listing && index != UINT32_MAX) {
            const Listed now = listOf(index), before = pendingInput ? listOf(pendingIndex) : Listed{nullptr, 0};
            if constexpr (HV != 0) {
                listedStrip<HV>(pattern, inputHidden.data, now, hiddenFactor, pendingInput, before, hiddenSum);
            } else {
                listedSums(pattern, inputHidden, reverse, now, hiddenFactor, pendingInput, before, hiddenSum);
                reverse = !reverse;
            }
        } else if constexpr (HV != 0) {
            if (pendingInput)
                sumStrip<HV, true>(pattern, inputHidden.data, numInput, hiddenFactor, pendingInput, hiddenSum);
            else
                sumStrip<HV, false>(pattern, inputHidden.data, numInput, nullptr, nullptr, hiddenSum);
        } else {
            if (pendingInput)
                weightedSums<true>(pattern, inputHidden, numInput, reverse, hiddenFactor, pendingInput, hiddenSum);
            else
                weightedSums<false>(pattern, inputHidden, numInput, reverse, nullptr, nullptr, hiddenSum);
            reverse = !reverse;
        }
        // The step whose hidden->output update waits keeps its activations.
        if (outputPending) {
            double *before = hiddenAct;
            hiddenAct = hiddenActBefore;
            hiddenActBefore = before;
        }
        // The threshold is added to the weighted sum, not subtracted.
        sigmoids(sigmoid, hiddenThreshold, hiddenSum, hiddenStride, numHidden, powers, hiddenAct);
        if constexpr (HV != 0 && OV != 0) {
            if (outputPending)
                sumStrip<OV, true>(hiddenAct, hiddenOutput.data, numHidden, outputFactor, hiddenActBefore, outputSum);
            else
                sumStrip<OV, false>(hiddenAct, hiddenOutput.data, numHidden, nullptr, nullptr, outputSum);
            outputPending = false;
        } else if constexpr (OV != 0)
            sumStrip<OV, false>(hiddenAct, hiddenOutput.data, numHidden, nullptr, nullptr, outputSum);
        else
            weightedSums<false>(hiddenAct, hiddenOutput, numHidden, false, nullptr, nullptr, outputSum);
        sigmoids(sigmoid, outputThreshold, outputSum, outputStride, numOutput, powers, output);
        input = pattern;
        forwardOf = pattern;
        pendingInput = nullptr;
    }

    // Hidden deltas from the weights before the step, each a chain over the
    // outputs in order, a vector of hidden nodes side by side: each square of
    // rows (hidden nodes) by columns (outputs) is read once, its columns
    // give one output's weights from several hidden nodes (columnsOf), and
    // every weight of it takes its update right after it has been read
    // (with Update; else the update waits for the next forward pass).
    // OV, when not 0, is the number of vectors of outputs (one strip).
    template <uint32_t OV, bool Update = true>
    void deltasAndOutputUpdate(uint32_t first)
    {
        Vec acc = Vec{};
        const double *act = hiddenAct + first;
        const uint32_t strips = OV != 0 ? 1 : hiddenOutput.count();
        for (uint32_t s = 0; s < strips; ++s) {
            const uint32_t w = OV != 0 ? OV * kLanes : hiddenOutput.stripWidth(s), firstOutput = s * kStrip;
            double *rows = hiddenOutput.strip(s) + size_t(first) * w;
            const uint32_t real = numOutput - firstOutput < w ? numOutput - firstOutput : w;
            const double *delta = outputDelta + firstOutput, *factor = outputFactor + firstOutput;
            #pragma GCC unroll 4
            for (uint32_t o = 0; o < w; o += kLanes) {
                double *square = rows + o;
                Vec r[kLanes], c[kLanes];
                #pragma GCC unroll 4
                for (uint32_t l = 0; l < kLanes; ++l)
                    r[l] = load(square + size_t(l) * w);
                columnsOf(square, w, r, c);
                // The columns of real outputs in this square; the padding
                // columns take no part in the sums.
                if (o + kLanes <= real) {
                    #pragma GCC unroll 4
                    for (uint32_t l = 0; l < kLanes; ++l)
                        acc = acc + c[l] * splatFrom(delta + o + l);
                } else {
                    for (uint32_t l = 0; o + l < real; ++l)
                        acc = acc + c[l] * splatFrom(delta + o + l);
                }
                if (!Update)
                    continue;
                const Vec f = load(factor + o);
                if (o + kLanes <= real) {
                    #pragma GCC unroll 4
                    for (uint32_t l = 0; l < kLanes; ++l)
                        store(square + size_t(l) * w, f * splatFrom(act + l) + r[l]);
                } else {
                    // The weights to padding outputs stay 0.0: no sum of a
                    // real node reads them.
                    #pragma GCC unroll 4
                    for (uint32_t l = 0; l < kLanes; ++l)
                        storeFirst(square + size_t(l) * w, f * splatFrom(act + l) + r[l], real - o);
                }
            }
        }
        // The hidden nodes' deltas, factors and thresholds. Thresholds move
        // with the same sign as the weights: the forward pass adds the
        // threshold to the weighted sum. Padding lanes (activations of 0.0)
        // take part harmlessly.
        const Vec a = load(act);
        const Vec delta = ((splat(1.0) - a) * a) * acc;
        store(hiddenFactor + first, splat(weightRate) * delta);
        store(hiddenThreshold + first, splat(thresholdRate) * delta + load(hiddenThreshold + first));
    }

    // One back-propagation step towards the pattern's targets.
    template <uint32_t HV = 0, uint32_t OV = 0>
    void step(const double *pattern, uint32_t index)
    {
        forward<HV, OV>(pattern, index);
        const double *targets = pattern + numInput;
        for (uint32_t o = 0; o < numOutput; ++o) {
            const double a = output[o];
            outputDelta[o] = ((targets[o] - a) * a) * (1.0 - a);
            outputFactor[o] = weightRate * outputDelta[o];
        }
        // Whole vectors of hidden nodes; the padding nodes take part
        // harmlessly (activations of 0.0, rows of their own).
        // With layers of fixed sizes the hidden->output update waits for
        // the next forward pass (see outputPending).
        if constexpr (HV != 0 && OV != 0) {
            #pragma GCC unroll 8
            for (uint32_t h = 0; h < HV * kLanes; h += kLanes)
                deltasAndOutputUpdate<OV, false>(h);
            outputPending = true;
        } else if constexpr (HV != 0) {
            #pragma GCC unroll 8
            for (uint32_t h = 0; h < HV * kLanes; h += kLanes)
                deltasAndOutputUpdate<OV>(h);
        } else {
            hiddenBack(0, hiddenStride);
        }
        for (uint32_t o = 0; o < numOutput; ++o)
            outputThreshold[o] = thresholdRate * outputDelta[o] + outputThreshold[o];
        listingBound();
        // The input->hidden weights wait for the next forward pass.
        pendingInput = pattern;
        pendingIndex = index;
        forwardOf = nullptr;
    }

    // The back part of a step for the hidden nodes first .. last (whole
    // vectors), layers of any size: their deltas, the update of their
    // hidden->output rows, their factors and thresholds. The training loop
    // on threads (nn_trainrun_threads_impl.h) calls it for each member's
    // nodes.
    void hiddenBack(uint32_t first, uint32_t last)
    {
        for (uint32_t h = first; h < last; h += kLanes)
            deltasAndOutputUpdate<0>(h);
    }

    // After a step's factors: whether the walks may go on taking the listed
    // inputs.
    void listingBound()
    {
        if (listing) {
            // No |weight| grows by more than |factor| * |input| (and the
            // rounding of the sum); a factor that is not a number ends the
            // listing (NaN fails every comparison).
            // Lane by lane: the largest |factor|, and whether every one is
            // at most DBL_MAX.
            typedef long long Mask __attribute__((vector_size(kLanes * sizeof(long long))));
            Vec largest = Vec{};
            Mask bounded = ~Mask{};
            const Vec most = splat(DBL_MAX);
            for (uint32_t k = 0; k < hiddenStride; k += kLanes) {
                const Vec f = load(hiddenFactor + k);
                const Vec magnitude = f < Vec{} ? -f : f;
                bounded &= magnitude <= most;
                largest = magnitude > largest ? magnitude : largest;
            }
            double top = 0.0;
            bool finite = true;
            for (uint32_t l = 0; l < kLanes; ++l) {
                top = largest[l] > top ? largest[l] : top;
                finite = finite && bounded[l];
            }
            weightBound = (weightBound + top * inputBound) * (1.0 + 0x1p-40);
            listing = finite && weightBound <= 1e300;
        }
    }
};

// Figures of one tolerance test.
struct TestFigures {
    uint32_t failed = 0;
    double largest = 0.0; // NaN never becomes it
    double squares = 0.0; // every squared error, patterns in order, outputs in order
};

// |error| / tolerance for a pass/fail grid: at most 1.0 exactly when the
// error passes (a rounded quotient of a failing error is moved above 1.0).
inline double errorRatio(double e, double tolerance)
{
    if (e <= tolerance)
        return tolerance > 0.0 ? e / tolerance : 0.0;
    if (e != e)
        return e;
    const double r = e / tolerance;
    return r > 1.0 ? r : std::nextafter(1.0, 2.0);
}

// a is a worse ratio than b: a NaN is worst, the first NaN stays.
inline bool worseRatio(double a, double b)
{
    return a != a ? b == b : a > b;
}

// The rows of a grid test (see NNTrainStats): pattern p's errors e go into
// row p * R / patterns.
struct GridRows {
    const NNTrainStats *stats = nullptr; // null: no grid
    uint32_t rows = 0, numInput = 0, numOutput = 0;
    uint32_t row = UINT32_MAX;
    double rowWorst = 0.0;

    void start(const NNTrainStats *s, uint32_t patterns, uint32_t in, uint32_t out)
    {
        stats = s && s->errorRows && (s->errorRatio || s->rowInputs) ? s : nullptr;
        rows = stats ? (patterns < s->errorRows ? patterns : s->errorRows) : 0;
        numInput = in;
        numOutput = out;
        row = UINT32_MAX;
    }
    // Pattern p (of patterns) with its inputs: begin, add each output's
    // error, end.
    double *cells = nullptr;
    uint32_t next = 0;
    double worst = 0.0;
    void begin(uint32_t p, uint32_t patterns)
    {
        next = uint32_t(uint64_t(p) * rows / patterns);
        cells = stats->errorRatio ? stats->errorRatio + size_t(next) * numOutput : nullptr;
        worst = 0.0;
    }
    void add(uint32_t o, double e, double tolerance)
    {
        const double q = errorRatio(e, tolerance);
        if (o == 0 || worseRatio(q, worst))
            worst = q;
        if (cells && (next != row || worseRatio(q, cells[o])))
            cells[o] = q;
    }
    void end(const double *inputs)
    {
        if (next != row || worseRatio(worst, rowWorst)) {
            rowWorst = worst;
            if (stats->rowInputs)
                std::memcpy(stats->rowInputs + size_t(next) * numInput, inputs, numInput * sizeof(double));
        }
        row = next;
    }
};

// The tolerance test; see the file comment for where it may end early.
// Returns: true when every output of every pattern is within its tolerance
// (an error equal to its tolerance passes; a NaN error fails).
template <uint32_t HV, uint32_t OV, class R>
bool toleranceTest(R &run, const NNTrainTable &table, bool full, uint32_t *failedPerOutput,
                   TestFigures &figures, const NNTrainStats *grid = nullptr)
{
    GridRows rows;
    rows.start(full ? grid : nullptr, table.patternCount, run.numInput, run.numOutput);
    const uint32_t numOutput = run.numOutput;
    const uint32_t rowLength = run.numInput + numOutput;
    figures = TestFigures();
    if (failedPerOutput)
        for (uint32_t o = 0; o < numOutput; ++o)
            failedPerOutput[o] = 0;
    for (uint32_t p = 0; p < table.patternCount; ++p) {
        const double *row = table.patterns + size_t(p) * rowLength;
        run.template forward<HV, OV>(row, p);
        const double *targets = row + run.numInput;
        bool fails = false;
        if (rows.stats)
            rows.begin(p, table.patternCount);
        for (uint32_t o = 0; o < numOutput; ++o) {
            const double e = std::fabs(run.output[o] - targets[o]);
            if (rows.stats)
                rows.add(o, e, table.tolerances[o]);
            if (e > figures.largest)
                figures.largest = e;
            figures.squares += e * e;
            // A NaN error fails: it is not within any tolerance.
            if (!(e <= table.tolerances[o]) && (failedPerOutput || !fails)) {
                fails = true;
                if (failedPerOutput)
                    ++failedPerOutput[o];
            }
        }
        if (rows.stats)
            rows.end(row);
        if (fails) {
            ++figures.failed;
            if (!full)
                return false;
        }
    }
    return figures.failed == 0;
}

// ---- the forward-only copy

struct ForwardCopy {
    Run run;
    double *inputs = nullptr; // the latest pattern's inputs, kept for the record
    ~ForwardCopy() { std::free(inputs); }
};

void *createForward(const NNet *net)
{
    ForwardCopy *copy = new (std::nothrow) ForwardCopy;
    if (!copy)
        return nullptr;
    Run &run = copy->run;
    run.takeSizes(net);
    copy->inputs = allocate(net->numInput);
    if (!copy->inputs || !run.allocateAll()) {
        delete copy;
        return nullptr;
    }
    run.readRecord(net);
    return copy;
}

void runForward(void *state, const double *inputs, double *outputs)
{
    ForwardCopy *copy = static_cast<ForwardCopy *>(state);
    Run &run = copy->run;
    std::memcpy(copy->inputs, inputs, run.numInput * sizeof(double));
    run.forwardOf = nullptr;
    run.forward(copy->inputs);
    std::memcpy(outputs, run.output, run.numOutput * sizeof(double));
}

void finishForward(void *state, NNet *net)
{
    ForwardCopy *copy = static_cast<ForwardCopy *>(state);
    if (copy && net)
        copy->run.writeValues(net);
    delete copy;
}

} // namespace

const NNForwardOps NN_FORWARD_NAME = {createForward, runForward, finishForward};

namespace {

// The epochs of a run, for layers of HV and OV vectors (0: any size), on
// the one-thread Run or on one of the same interface.
template <uint32_t HV, uint32_t OV, class R = Run>
int32_t trainLoop(R &run, NNet *net, const NNTrainTable &t, int32_t interval, NNTrainCallback callback,
                  void *context, NNTrainStats *stats, int32_t firstEpoch)
{
    const NNTrainTable *table = &t;
    const uint32_t rowLength = net->numInput + net->numOutput;
    int32_t epochs = firstEpoch;
    if (stats) {
        stats->epochs = -1;
        stats->patterns = table->patternCount;
    }
    for (;;) {
        // A run with a loop of its own for plain epochs (nn_trainrun_small.h)
        // hands it those before the next report, callback point or last
        // epoch.
        if constexpr (requires { run.fastEpochs(t, int32_t(0), false); }) {
            const int32_t room = interval > 0 ? interval - 1 - epochs % interval : INT32_MAX - epochs;
            const int32_t done = run.fastEpochs(t, room < INT32_MAX - epochs ? room : INT32_MAX - epochs,
                                                table->divergedAt != nullptr);
            epochs += done;
            if (done > 0 && table->divergedAt && !run.finite()) {
                run.flush();
                run.writeRecord(net);
                *table->divergedAt = epochs;
                return -1;
            }
        }
        // One more epoch would pass the largest count we can report: this
        // test ends the run, and the record keeps its last pattern.
        const bool last = epochs == INT32_MAX;
        // Figures are reported before a callback point and at the end.
        const bool report = stats && (last || (interval > 0 && (epochs + 1) % interval == 0));
        TestFigures figures;
        const bool met = toleranceTest<HV, OV>(run, *table, report || last,
                                       report ? stats->failedPerOutput : nullptr, figures,
                                       report ? stats : nullptr);
        // A run that met its tolerances between two reports: its grid is that
        // of this test too (the same forward passes again, nothing trained).
        if (met && !report && stats && stats->errorRows) {
            TestFigures again;
            toleranceTest<HV, OV>(run, *table, true, nullptr, again, stats);
        }
        if (stats && (report || met)) {
            if (!report && stats->failedPerOutput)
                for (uint32_t o = 0; o < net->numOutput; ++o)
                    stats->failedPerOutput[o] = 0;
            stats->epochs = met || last ? epochs : epochs + 1;
            stats->failedPatterns = figures.failed;
            stats->largestError = figures.largest;
            const double errors = double(table->patternCount) * double(net->numOutput);
            stats->meanSquaredError = errors > 0.0 ? figures.squares / errors : 0.0;
        }
        if (met || last)
            break;
        ++epochs;
        // A run on a team of threads (nn_trainrun_threads_impl.h) makes the
        // whole training pass in one job of its team.
        if constexpr (requires { run.teamPass(t); }) {
            run.teamPass(t);
        } else {
            for (uint32_t p = 0; p < table->patternCount; ++p)
                run.template step<HV, OV>(table->patterns + size_t(p) * rowLength, p);
        }
        // A run whose weights are no longer numbers cannot recover: it ends
        // as a failure, with the record as the last epoch left it.
        if (table->divergedAt && !run.finite()) {
            run.flush();
            run.writeRecord(net);
            *table->divergedAt = epochs;
            return -1;
        }
        if (interval <= 0 || epochs % interval != 0)
            continue;
        run.flush();
        run.writeRecord(net);
        if (!callback || !callback(net, epochs, context))
            return epochs;
        run.readRecord(net);
    }
    run.flush();
    run.writeRecord(net);
    return epochs;
}

} // namespace

#if NN_LANES == 4 && defined(__AVX2__)
#include "nn_trainrun_small.h"
#endif

int32_t NN_RUN_NAME(NNet *net, const NNTrainTable *table, int32_t interval,
                    NNTrainCallback callback, void *context, NNTrainStats *stats,
                    int32_t firstEpoch)
{
#if NN_LANES == 4 && defined(__AVX2__)
    int32_t small = 0;
    if (smallRun(net, table, interval, callback, context, stats, firstEpoch, &small))
        return small;
#endif
    Run run;
    run.takeSizes(net);
    run.weightRate = table->weightRate;
    run.thresholdRate = table->thresholdRate;
    if (!run.allocateAll())
        return -1;
    run.readRecord(net);
    run.listInputs(*table);
    // Small layers get a loop of their own sizes, without the strip walks.
    const uint32_t hv = run.hiddenStride / kLanes, ov = run.outputStride / kLanes;
    if (hv <= kStripVectors && ov <= 4) {
        switch (ov * 16 + hv) {
#define NN_SHAPE(o, h) case o * 16 + h: return trainLoop<h, o>(run, net, *table, interval, callback, context, stats, firstEpoch);
#define NN_SHAPES(o) NN_SHAPE(o, 1) NN_SHAPE(o, 2) NN_SHAPE(o, 3) NN_SHAPE(o, 4) NN_SHAPE(o, 5) NN_SHAPE(o, 6) NN_SHAPE(o, 7) NN_SHAPE(o, 8)
            NN_SHAPES(1) NN_SHAPES(2) NN_SHAPES(3) NN_SHAPES(4)
#undef NN_SHAPES
#undef NN_SHAPE
        default: break;
        }
    }
    return trainLoop<0, 0>(run, net, *table, interval, callback, context, stats, firstEpoch);
}
