// nn_sigmoid_avx2.cpp - pow(2.718281828459045, x) four at a time: the
// operations of nnPoweReduce (nn_powe.h) lane by lane, in two routines that
// differ only in which lanes they take as settled and where the others go:
//   "libc-avx2"  the bits of the C library's pow (nnPoweLibc's rule); the
//                rest take the C library's pow;
//   "exact"      the correctly rounded power (the rule of the engine's exact
//                sigmoid); the rest take the embed header's mavoExactPowE.
// The lanes left over (special arguments, results near the overflow or
// underflow limits, exact values near a midpoint between two doubles) are
// only marked during the vector pass, which then runs without a branch per
// vector, and are computed one by one after it. Small layers wait on the
// powers of each pattern: one argument takes the scalar form of the same
// evaluation, two to eight one or two vectors kept in the registers.
// The build compiles this file alone with AVX2 and without fused
// multiply-add on x86-64; nn_sigmoid.cpp picks these routines only on a
// processor that has AVX2, when MAVO_KERNEL allows it and once their checks
// have passed.
#include "nn_sigmoid.h"

#if defined(__AVX2__)
#include "nn_sigmoid_avx2.h"

namespace {

using namespace nnavx2;

// One to eight arguments: one or two vectors in the registers, then the
// unsettled lanes one by one (rare, so a branch).
template <Rule R>
inline void fewPowers(const double *x, double *y, uint32_t count)
{
    const Pairs &t = pairs();
    if (count <= 4) {
        const __m256d v = loadFew(x, count);
        int unsettled;
        const __m256d r = powers4<R>(t, v, &unsettled);
        storeFew(y, r, count);
        unsettled &= (1 << count) - 1;
        if (__builtin_expect(unsettled != 0, 0)) {
            alignas(32) double kept[4];
            _mm256_store_pd(kept, v);
            do {
                const int k = __builtin_ctz(unsettled);
                y[k] = slowPower<R>(kept[k]);
                unsettled &= unsettled - 1;
            } while (unsettled);
        }
        return;
    }
    const __m256d v0 = _mm256_loadu_pd(x);
    const __m256d v1 = loadFew(x + 4, count - 4);
    int unsettled0, unsettled1;
    const __m256d r0 = powers4<R>(t, v0, &unsettled0);
    const __m256d r1 = powers4<R>(t, v1, &unsettled1);
    _mm256_storeu_pd(y, r0);
    storeFew(y + 4, r1, count - 4);
    int unsettled = (unsettled0 | unsettled1 << 4) & ((1 << count) - 1);
    if (__builtin_expect(unsettled != 0, 0)) {
        alignas(32) double kept[8];
        _mm256_store_pd(kept, v0);
        _mm256_store_pd(kept + 4, v1);
        do {
            const int k = __builtin_ctz(unsettled);
            y[k] = slowPower<R>(kept[k]);
            unsettled &= unsettled - 1;
        } while (unsettled);
    }
}


// Blocks of up to 64 arguments: a vector pass that stores every result and
// marks the unsettled lanes (their arguments kept, since the results may
// overwrite them), then the marked lanes one by one. A branch per vector on
// its unsettled lanes would be mispredicted often (one vector in five has
// one) and keep successive vectors from overlapping.
template <Rule R>
void powersOf(const double *exponents, double *powers, uint32_t count)
{
    if (count <= 8) {
        if (count == 1)
            powers[0] = onePower<R>(exponents[0]);
        else if (count != 0)
            fewPowers<R>(exponents, powers, count);
        return;
    }
    const Pairs &t = pairs();
    for (uint32_t base = 0; base < count; base += 64) {
        const uint32_t n = count - base < 64 ? count - base : 64;
        const double *x = exponents + base;
        double *y = powers + base;
        alignas(32) double kept[64];
        uint64_t marked = 0;
        uint32_t l = 0;
        for (; l + 4 <= n; l += 4) {
            const __m256d v = _mm256_loadu_pd(x + l);
            int unsettled;
            const __m256d r = powers4<R>(t, v, &unsettled);
            _mm256_store_pd(kept + l, v);
            _mm256_storeu_pd(y + l, r);
            marked |= uint64_t(unsettled) << l;
        }
        if (l < n) {
            // One to three lanes: the others read as 0.0 and are not stored.
            const uint32_t rest = n - l;
            const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
            const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(rest), lanes);
            const __m256d v = _mm256_maskload_pd(x + l, mask);
            int unsettled;
            const __m256d r = powers4<R>(t, v, &unsettled);
            _mm256_store_pd(kept + l, v);
            const __m128d low = _mm256_castpd256_pd128(r);
            if (rest == 1) {
                _mm_store_sd(y + l, low);
            } else {
                _mm_storeu_pd(y + l, low);
                if (rest == 3)
                    _mm_store_sd(y + l + 2, _mm256_extractf128_pd(r, 1));
            }
            marked |= uint64_t(unsettled & ((1 << rest) - 1)) << l;
        }
        while (marked) {
            const int k = __builtin_ctzll(marked);
            y[k] = slowPower<R>(kept[k]);
            marked &= marked - 1;
        }
    }
}

// The sigmoids of a small layer: the exponents, powers and divisions of
// one or two vectors in the registers (no store and load between them), the
// unsettled lanes after them one by one.
// The exponent -1.0 * (threshold + sum) is the sum with its sign turned, as
// compilers make that product (for a NaN too, whose sign a product by -1.0
// may keep or turn).
template <Rule R>
void fewActivationsOf(const double *thresholds, const double *sums, double *activations, uint32_t count)
{
    const __m256d sign = set(-0.0), one = set(1.0);
    if (count <= 1) {
        if (count == 1)
            activations[0] = 1.0 / (onePower<R>(-(thresholds[0] + sums[0])) + 1.0);
        return;
    }
    const Pairs &t = pairs();
    const uint32_t first = count < 4 ? count : 4;
    const __m256d x0 = _mm256_xor_pd(sign, _mm256_add_pd(loadFew(thresholds, first), loadFew(sums, first)));
    int unsettled0;
    const __m256d p0 = powers4<R>(t, x0, &unsettled0);
    storeFew(activations, _mm256_div_pd(one, _mm256_add_pd(p0, one)), first);
    int unsettled = unsettled0 & ((1 << first) - 1);
    __m256d x1 = _mm256_setzero_pd();
    if (count > 4) {
        const uint32_t second = count - 4;
        x1 = _mm256_xor_pd(sign, _mm256_add_pd(loadFew(thresholds + 4, second), loadFew(sums + 4, second)));
        int unsettled1;
        const __m256d p1 = powers4<R>(t, x1, &unsettled1);
        storeFew(activations + 4, _mm256_div_pd(one, _mm256_add_pd(p1, one)), second);
        unsettled |= (unsettled1 & ((1 << second) - 1)) << 4;
    }
    if (__builtin_expect(unsettled != 0, 0)) {
        alignas(32) double kept[8];
        _mm256_store_pd(kept, x0);
        _mm256_store_pd(kept + 4, x1);
        do {
            const int k = __builtin_ctz(unsettled);
            activations[k] = 1.0 / (slowPower<R>(kept[k]) + 1.0);
            unsettled &= unsettled - 1;
        } while (unsettled);
    }
}

// The sigmoids of a layer of any size in blocks of 64, as powersOf makes
// the powers, each vector's exponents, powers and divisions in the
// registers: the marked lanes' activations are made again after the block
// from their exponents, kept.
template <Rule R>
void activationsOf(const double *thresholds, const double *sums, double *activations, uint32_t count)
{
    const Pairs &t = pairs();
    const __m256d sign = set(-0.0), one = set(1.0);
    for (uint32_t base = 0; base < count; base += 64) {
        const uint32_t n = count - base < 64 ? count - base : 64;
        const double *th = thresholds + base, *su = sums + base;
        double *y = activations + base;
        alignas(32) double kept[64];
        uint64_t marked = 0;
        uint32_t l = 0;
        for (; l + 4 <= n; l += 4) {
            const __m256d x = _mm256_xor_pd(sign, _mm256_add_pd(_mm256_loadu_pd(th + l), _mm256_loadu_pd(su + l)));
            int unsettled;
            const __m256d p = powers4<R>(t, x, &unsettled);
            _mm256_store_pd(kept + l, x);
            _mm256_storeu_pd(y + l, _mm256_div_pd(one, _mm256_add_pd(p, one)));
            marked |= uint64_t(unsettled) << l;
        }
        if (l < n) {
            // One to three lanes: the others are 0.0 and not stored.
            const uint32_t rest = n - l;
            const __m256d x = _mm256_xor_pd(sign, _mm256_add_pd(loadFew(th + l, rest), loadFew(su + l, rest)));
            int unsettled;
            const __m256d p = powers4<R>(t, x, &unsettled);
            _mm256_store_pd(kept + l, x);
            storeFew(y + l, _mm256_div_pd(one, _mm256_add_pd(p, one)), rest);
            marked |= uint64_t(unsettled & ((1 << rest) - 1)) << l;
        }
        while (marked) {
            const int k = __builtin_ctzll(marked);
            y[k] = 1.0 / (slowPower<R>(kept[k]) + 1.0);
            marked &= marked - 1;
        }
    }
}

double powerLibc(double x) { return onePower<Rule::Libc>(x); }

double powerExact(double x) { return onePower<Rule::Exact>(x); }

static_assert(NN_FEW_ACTIVATIONS == 8, "two vectors of four");
const NNSigmoid kAvx2 = {"libc-avx2", powersOf<Rule::Libc>, powerLibc, fewActivationsOf<Rule::Libc>,
                         activationsOf<Rule::Libc>};
const NNSigmoid kExactAvx2 = {"exact", powersOf<Rule::Exact>, powerExact, fewActivationsOf<Rule::Exact>,
                              activationsOf<Rule::Exact>};

} // namespace

extern const NNSigmoid *const nnSigmoidAvx2Build = &kAvx2;
extern const NNSigmoid *const nnSigmoidExactAvx2Build = &kExactAvx2;
#else
extern const NNSigmoid *const nnSigmoidAvx2Build = nullptr;
extern const NNSigmoid *const nnSigmoidExactAvx2Build = nullptr;
#endif
