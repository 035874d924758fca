// nn_vec_impl.h - the vector of doubles that the training loop and the
// evaluation copy compute with, its loads, stores and broadcasts, the
// table of weights in strips that both keep and the sums over its rows:
// written once for the files that are compiled once per vector width. The
// including file defines NN_LANES (doubles per vector) and chooses the
// instruction set with its compile options; with four lanes and AVX,
// NN_VEC_AVX is defined and the AVX forms are taken. Everything here goes
// into the including file's anonymous namespace, so each width has its own.
#ifndef NN_LANES
#error "define NN_LANES before including nn_vec_impl.h"
#endif

#include <cstdint>
#include <cstring>

#if NN_LANES == 4 && defined(__AVX__)
#include <immintrin.h>
#define NN_VEC_AVX 1
#endif

namespace {

constexpr uint32_t kLanes = NN_LANES;
typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));

// Loads and stores of a whole vector at any alignment.
inline Vec load(const double *p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double *p, Vec v) { std::memcpy(p, &v, sizeof v); }

// The first n lanes of v (n < kLanes) into p.
inline void storeFirst(double *p, Vec v, uint32_t n)
{
#ifdef NN_VEC_AVX
    if (n & 2) {
        _mm_storeu_pd(p, _mm256_castpd256_pd128(__m256d(v)));
        if (n & 1)
            p[2] = v[2];
    } else {
        p[0] = v[0];
    }
#else
    for (uint32_t l = 0; l < n; ++l)
        p[l] = v[l];
#endif
}

inline Vec splat(double x)
{
    Vec v;
    for (uint32_t k = 0; k < kLanes; ++k)
        v[k] = x;
    return v;
}

// splat(*p), read straight into every lane where the processor can.
inline Vec splatFrom(const double *p)
{
#ifdef NN_VEC_AVX
    return Vec(_mm256_broadcast_sd(p));
#else
    return splat(*p);
#endif
}

// n rounded up to a whole number of vectors.
inline uint32_t padded(uint32_t n) { return (n + kLanes - 1) / kLanes * kLanes; }

// A table of weights from `width` sources to `targets` targets (a whole
// number of vectors), by source, in strips of at most kStrip targets: strip s
// holds the targets from s * kStrip on, as `width` rows of its own width.
constexpr uint32_t kStripVectors = 8;
constexpr uint32_t kStrip = kStripVectors * kLanes;

struct Strips {
    double *data = nullptr;
    uint32_t width = 0, targets = 0;

    uint32_t count() const { return (targets + kStrip - 1) / kStrip; }
    uint32_t stripWidth(uint32_t s) const { return targets - s * kStrip < kStrip ? targets - s * kStrip : kStrip; }
    double *strip(uint32_t s) const { return data + size_t(s) * kStrip * width; }
    double &at(uint32_t source, uint32_t target) const
    {
        const uint32_t s = target / kStrip;
        return strip(s)[size_t(source) * stripWidth(s) + target % kStrip];
    }
};

// The weighted sums of one strip of Vectors vectors of targets for one
// pattern: sums[t] = 0.0 + values[j0] * w[j0][t] + values[j1] * w[j1][t] + ...
// over the rows j listed (Listed) or over rows 0 to count - 1.
template <uint32_t Vectors, bool Listed>
inline void sumRows(const double *values, const double *rows, const uint32_t *list, uint32_t count, double *sums)
{
    Vec acc[Vectors];
    #pragma GCC unroll 8
    for (uint32_t b = 0; b < Vectors; ++b)
        acc[b] = Vec{};
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t j = Listed ? list[k] : k;
        const double *row = rows + size_t(j) * (Vectors * kLanes);
        const Vec v = splatFrom(values + j);
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            acc[b] = acc[b] + v * load(row + b * kLanes);
    }
    #pragma GCC unroll 8
    for (uint32_t b = 0; b < Vectors; ++b)
        store(sums + b * kLanes, acc[b]);
}

} // namespace
