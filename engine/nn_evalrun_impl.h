// nn_evalrun_impl.h - the evaluation copy of nn_evalrun.h, written once and
// compiled once per vector width. The including file defines NN_LANES
// (doubles per vector) and NN_EVAL_NAME (the operations to define), and
// chooses the instruction set with its compile options.
//
// Why it is fast and still exact:
// - Each layer's weights are kept by source node (a row holds one source's
//   weights to every target), cut into strips of a few vectors of targets.
//   A vector holds one value of each of several targets, so every target's
//   sum is still one chain of additions in source order, the reference
//   order of operations; only independent chains run side by side. The
//   output layer runs two or four patterns side by side as well, when its
//   strips are narrow: chains of different patterns do not wait on each
//   other.
// - The powers of a layer are asked for the whole batch in one call, and the
//   divisions go a vector at a time over it.
// - Inputs of 0.0 (many, in images and one-hot codes) are left out of the
//   hidden sums when every input->hidden weight is finite and the rounding
//   mode is to nearest. Then 0.0 (or -0.0) times a weight is a zero, and
//   adding a zero to a sum leaves it as it was: a sum starts at 0.0 and is
//   never -0.0 in rounding to nearest (a + b is -0.0 only when both are), and
//   a number, an infinity or a NaN plus a zero is itself. An input that is a
//   NaN or an infinity is never left out.
#include "nn_evalrun.h"
#include "nn_sigmoid.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#ifndef NN_LANES
#error "define NN_LANES before including nn_evalrun_impl.h"
#endif

#include "nn_vec_impl.h"

namespace {

double *allocate(size_t count)
{
    // Rows start on a vector boundary; the padding lanes hold 0.0.
    const size_t bytes = (count * sizeof(double) + 63) / 64 * 64;
    void *p = std::aligned_alloc(64, bytes ? bytes : 64);
    if (p)
        std::memset(p, 0, bytes ? bytes : 64);
    return static_cast<double *>(p);
}

template <bool Listed>
void sumRowsOfAnyWidth(uint32_t vectors, const double *values, const double *rows, const uint32_t *list,
                       uint32_t count, double *sums)
{
    static_assert(kStripVectors <= 8, "one case per strip width");
    switch (vectors) {
    case 8: sumRows<8, Listed>(values, rows, list, count, sums); break;
    case 7: sumRows<7, Listed>(values, rows, list, count, sums); break;
    case 6: sumRows<6, Listed>(values, rows, list, count, sums); break;
    case 5: sumRows<5, Listed>(values, rows, list, count, sums); break;
    case 4: sumRows<4, Listed>(values, rows, list, count, sums); break;
    case 3: sumRows<3, Listed>(values, rows, list, count, sums); break;
    case 2: sumRows<2, Listed>(values, rows, list, count, sums); break;
    default: sumRows<1, Listed>(values, rows, list, count, sums); break;
    }
}

// The weighted sums of one strip of Vectors vectors of targets over all
// `width` rows for Patterns patterns side by side: pattern k's values start
// at values + k * valueStride, its sums at sums + k * sumStride.
template <uint32_t Vectors, uint32_t Patterns>
inline void sumRowsOfPatterns(const double *values, size_t valueStride, const double *rows, uint32_t width,
                              double *sums, size_t sumStride)
{
    Vec acc[Patterns][Vectors];
    #pragma GCC unroll 8
    for (uint32_t k = 0; k < Patterns; ++k)
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            acc[k][b] = Vec{};
    for (uint32_t j = 0; j < width; ++j) {
        const double *row = rows + size_t(j) * (Vectors * kLanes);
        Vec w[Vectors];
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            w[b] = load(row + b * kLanes);
        #pragma GCC unroll 8
        for (uint32_t k = 0; k < Patterns; ++k) {
            const Vec v = splatFrom(values + k * valueStride + j);
            #pragma GCC unroll 8
            for (uint32_t b = 0; b < Vectors; ++b)
                acc[k][b] = acc[k][b] + v * w[b];
        }
    }
    #pragma GCC unroll 8
    for (uint32_t k = 0; k < Patterns; ++k)
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            store(sums + k * sumStride + b * kLanes, acc[k][b]);
}

// count patterns, as many side by side as the registers hold beside the
// strip's own vectors.
template <uint32_t Vectors>
void sumPatterns(uint32_t count, const double *values, size_t valueStride, const double *rows, uint32_t width,
                 double *sums, size_t sumStride)
{
    constexpr uint32_t kSideBySide = Vectors <= 2 ? 4 : Vectors <= 4 ? 2 : 1;
    uint32_t p = 0;
    for (; p + kSideBySide <= count; p += kSideBySide)
        sumRowsOfPatterns<Vectors, kSideBySide>(values + p * valueStride, valueStride, rows, width,
                                                sums + p * sumStride, sumStride);
    for (; p < count; ++p)
        sumRowsOfPatterns<Vectors, 1>(values + p * valueStride, valueStride, rows, width, sums + p * sumStride,
                                      sumStride);
}

void sumPatternsOfAnyWidth(uint32_t vectors, uint32_t count, const double *values, size_t valueStride,
                           const double *rows, uint32_t width, double *sums, size_t sumStride)
{
    switch (vectors) {
    case 8: sumPatterns<8>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 7: sumPatterns<7>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 6: sumPatterns<6>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 5: sumPatterns<5>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 4: sumPatterns<4>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 3: sumPatterns<3>(count, values, valueStride, rows, width, sums, sumStride); break;
    case 2: sumPatterns<2>(count, values, valueStride, rows, width, sums, sumStride); break;
    default: sumPatterns<1>(count, values, valueStride, rows, width, sums, sumStride); break;
    }
}

#ifdef NN_VEC_AVX
// The places of the set bits of each byte, lowest first, as bytes.
struct BytePlaces {
    alignas(8) uint8_t at[256][8] = {};
    constexpr BytePlaces()
    {
        for (unsigned bits = 0; bits < 256; ++bits) {
            uint32_t n = 0;
            for (uint8_t b = 0; b < 8; ++b)
                if (bits >> b & 1)
                    at[bits][n++] = b;
        }
    }
};
constexpr BytePlaces kBytePlaces;

// Lists the rows i of the values that are not 0.0 (NaNs among them), eight
// at a time without a branch; rows has room for 8 more than count.
// Returns: their number.
inline uint32_t listRows(const double *values, uint32_t count, uint32_t *rows)
{
    uint32_t listed = 0, i = 0;
    const __m256d zero = _mm256_setzero_pd();
    for (; i + 8 <= count; i += 8) {
        const unsigned low =
            unsigned(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(values + i), zero, _CMP_NEQ_UQ)));
        const unsigned high =
            unsigned(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(values + i + 4), zero, _CMP_NEQ_UQ)));
        const unsigned bits = low | high << 4;
        const __m128i places = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kBytePlaces.at[bits]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rows + listed),
                            _mm256_add_epi32(_mm256_cvtepu8_epi32(places), _mm256_set1_epi32(int(i))));
        listed += uint32_t(__builtin_popcount(bits));
    }
    for (; i < count; ++i) {
        rows[listed] = i;
        listed += values[i] != 0.0;
    }
    return listed;
}
#else
// Lists the rows i of the values that are not 0.0 (NaNs among them).
// Returns: their number.
inline uint32_t listRows(const double *values, uint32_t count, uint32_t *rows)
{
    uint32_t listed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        rows[listed] = i;
        listed += values[i] != 0.0;
    }
    return listed;
}
#endif

struct EvalCopy {
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    uint32_t hiddenStride = 0, outputStride = 0; // nodes rounded up to whole vectors
    const NNSigmoid *sigmoid = nullptr; // the sigmoid in use when the copy was made
    bool zerosLeftOut = false;          // every input->hidden weight is finite

    Strips inputHidden;  // numInput sources, hiddenStride targets
    Strips hiddenOutput; // numHidden sources, outputStride targets
    double *hiddenThreshold = nullptr, *outputThreshold = nullptr; // padded with 0.0
    // Per pattern of a batch: the sums (a stride apart), then the exponents,
    // powers and activations of each layer (packed, one pattern after the
    // other, and a vector of room after the last).
    double *hiddenSums = nullptr, *outputSums = nullptr;
    double *hidden = nullptr, *exponents = nullptr;
    uint32_t *rows = nullptr; // the rows of one pattern's inputs that are not 0.0

    ~EvalCopy()
    {
        for (double *p : {inputHidden.data, hiddenOutput.data, hiddenThreshold, outputThreshold, hiddenSums,
                          outputSums, hidden, exponents})
            std::free(p);
        std::free(rows);
    }

    bool make(const NNet *net)
    {
        numInput = net->numInput;
        numHidden = net->numHidden;
        numOutput = net->numOutput;
        hiddenStride = padded(numHidden);
        outputStride = padded(numOutput);
        sigmoid = nnSigmoid();
        inputHidden = {allocate(size_t(numInput) * hiddenStride), numInput, hiddenStride};
        hiddenOutput = {allocate(size_t(numHidden) * outputStride), numHidden, outputStride};
        hiddenThreshold = allocate(hiddenStride);
        outputThreshold = allocate(outputStride);
        hiddenSums = allocate(size_t(NN_EVAL_BATCH) * hiddenStride);
        outputSums = allocate(size_t(NN_EVAL_BATCH) * outputStride);
        hidden = allocate(size_t(NN_EVAL_BATCH) * numHidden + kLanes);
        exponents = allocate(size_t(NN_EVAL_BATCH) * numOutput + kLanes);
        rows = static_cast<uint32_t *>(std::malloc((size_t(numInput) + 8) * sizeof(uint32_t)));
        if (!inputHidden.data || !hiddenOutput.data || !hiddenThreshold || !outputThreshold || !hiddenSums ||
            !outputSums || !hidden || !exponents || !rows)
            return false;
        const double *w = net->weights;
        zerosLeftOut = true;
        for (uint32_t h = 0; h < numHidden; ++h)
            for (uint32_t i = 0; i < numInput; ++i) {
                const double weight = w[size_t(h) * numInput + i];
                inputHidden.at(i, h) = weight;
                zerosLeftOut = zerosLeftOut && std::fabs(weight) <= DBL_MAX;
            }
        const double *w2 = w + size_t(numInput) * numHidden;
        for (uint32_t o = 0; o < numOutput; ++o)
            for (uint32_t h = 0; h < numHidden; ++h)
                hiddenOutput.at(h, o) = w2[size_t(o) * numHidden + h];
        std::memcpy(hiddenThreshold, net->thresholds, numHidden * sizeof(double));
        std::memcpy(outputThreshold, net->thresholds + numHidden, numOutput * sizeof(double));
        return true;
    }

    // exponents[p * real + t] = -1.0 * (threshold[t] + sums[p * stride + t])
    // for t < real, then the powers and 1 / (power + 1) in place, for count
    // patterns. The threshold is added to the weighted sum, not subtracted.
    void activations(const double *threshold, const double *sums, uint32_t stride, uint32_t real, uint32_t count,
                     double *values) const
    {
        const Vec minusOne = splat(-1.0);
        // A pattern's padding lanes spill into the next one's place, which
        // it then fills, and after the last into the room left for them.
        for (uint32_t p = 0; p < count; ++p)
            for (uint32_t t = 0; t < stride; t += kLanes)
                store(values + size_t(p) * real + t,
                      minusOne * (load(threshold + t) + load(sums + size_t(p) * stride + t)));
        const uint32_t total = count * real;
        sigmoid->powers(values, values, total);
        const Vec one = splat(1.0);
        for (uint32_t k = 0; k < total; k += kLanes)
            store(values + k, one / (load(values + k) + one));
    }

    void run(const double *inputs, double *outputs, uint32_t count, bool nearest)
    {
        const bool leaveOut = zerosLeftOut && nearest;
        const uint32_t strips = inputHidden.count();
        for (uint32_t p = 0; p < count; ++p) {
            const double *x = inputs + size_t(p) * numInput;
            double *sums = hiddenSums + size_t(p) * hiddenStride;
            const uint32_t listed = leaveOut ? listRows(x, numInput, rows) : 0;
            for (uint32_t s = 0; s < strips; ++s) {
                const uint32_t vectors = inputHidden.stripWidth(s) / kLanes;
                if (leaveOut)
                    sumRowsOfAnyWidth<true>(vectors, x, inputHidden.strip(s), rows, listed, sums + s * kStrip);
                else
                    sumRowsOfAnyWidth<false>(vectors, x, inputHidden.strip(s), nullptr, numInput,
                                             sums + s * kStrip);
            }
        }
        activations(hiddenThreshold, hiddenSums, hiddenStride, numHidden, count, hidden);
        for (uint32_t s = 0; s < hiddenOutput.count(); ++s)
            sumPatternsOfAnyWidth(hiddenOutput.stripWidth(s) / kLanes, count, hidden, numHidden, hiddenOutput.strip(s),
                                  numHidden, outputSums + s * kStrip, outputStride);
        activations(outputThreshold, outputSums, outputStride, numOutput, count, exponents);
        std::memcpy(outputs, exponents, size_t(count) * numOutput * sizeof(double));
    }
};

void *createEval(const NNet *net)
{
    EvalCopy *copy = new (std::nothrow) EvalCopy;
    if (copy && !copy->make(net)) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void runEval(void *copy, const double *inputs, double *outputs, uint32_t count, int nearest)
{
    static_cast<EvalCopy *>(copy)->run(inputs, outputs, count, nearest != 0);
}

void freeEval(void *copy) { delete static_cast<EvalCopy *>(copy); }

} // namespace

const NNEvalOps NN_EVAL_NAME = {createEval, runEval, freeEval};
