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
#include "nn_powe.h"

#define MAVO_EMBED_EXACT_POW
#include "mavo_embed.h"

#include <immintrin.h>

#include <cmath>

namespace {

constexpr double kEuler = 2.718281828459045;

inline __m256d set(double x) { return _mm256_set1_pd(x); }

enum class Rule { Libc, Exact };

// 2^(j/128) as pairs (high, low) side by side: one load fetches both. Four
// such loads and two shuffles come sooner on this path than two gathers.
struct Pairs {
    alignas(16) double v[128][2];
};

// Made at the first use (the two tables are not constants that a compiler
// must fold), never before the first call of a routine of this file.
const Pairs &pairs()
{
    static const Pairs table = [] {
        Pairs p{};
        for (int j = 0; j < 128; ++j) {
            p.v[j][0] = nnPoweHi[j];
            p.v[j][1] = nnPoweLo[j];
        }
        return p;
    }();
    return table;
}

// thi, tlo = the table's high and low parts for the four indices of j.
inline void tableOf(const Pairs &t, __m256i j, __m256d &thi, __m256d &tlo)
{
    const __m128i low = _mm256_castsi256_si128(j);
    const __m128i high = _mm256_extracti128_si256(j, 1);
    const __m128d p0 = _mm_load_pd(t.v[_mm_cvtsi128_si64(low)]);
    const __m128d p1 = _mm_load_pd(t.v[_mm_extract_epi64(low, 1)]);
    const __m128d p2 = _mm_load_pd(t.v[_mm_cvtsi128_si64(high)]);
    const __m128d p3 = _mm_load_pd(t.v[_mm_extract_epi64(high, 1)]);
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(p0), p2, 1); // h0 l0 h2 l2
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(p1), p3, 1); // h1 l1 h3 l3
    thi = _mm256_unpacklo_pd(a, b);
    tlo = _mm256_unpackhi_pd(a, b);
}

// Returns: the powers of the four lanes of x; *unsettled gets one bit per
// lane whose result the rule leaves to the slower path.
template <Rule R>
inline __m256d powers4(const Pairs &t, __m256d x, int *unsettled)
{
    const __m256d shift = set(0x1.8p52);
    const __m256d p = _mm256_mul_pd(x, set(NN_POWE_C));
    const __m256d z = _mm256_add_pd(_mm256_mul_pd(x, set(NN_POWE_INV_L)), shift);
    const __m256d jd = _mm256_sub_pd(z, shift);
    // jd as a 64-bit integer: the low bits of z above those of the shift.
    const __m256i ji = _mm256_sub_epi64(_mm256_castpd_si256(z), _mm256_castpd_si256(shift));
    const __m256d rh = _mm256_sub_pd(x, _mm256_mul_pd(jd, set(NN_POWE_L1)));
    const __m256d rl = _mm256_sub_pd(p, _mm256_mul_pd(jd, set(NN_POWE_L2)));
    const __m256d s = _mm256_add_pd(rh, rl);
    const __m256d s2 = _mm256_mul_pd(s, s);
    const __m256d e1 = _mm256_add_pd(set(0.5), _mm256_mul_pd(s, set(1.0 / 6)));
    const __m256d e2 = _mm256_add_pd(_mm256_add_pd(set(1.0 / 24), _mm256_mul_pd(s, set(1.0 / 120))),
                                     _mm256_mul_pd(s2, set(1.0 / 720)));
    const __m256d poly = _mm256_add_pd(_mm256_mul_pd(s2, e1), _mm256_mul_pd(_mm256_mul_pd(s2, s2), e2));
    const __m256i j = _mm256_and_si256(ji, _mm256_set1_epi64x(127));
    __m256d thi, tlo;
    tableOf(t, j, thi, tlo);
    const __m256d a1 = _mm256_add_pd(_mm256_mul_pd(thi, rh),
                                     _mm256_add_pd(_mm256_mul_pd(thi, rl), _mm256_add_pd(tlo, _mm256_mul_pd(tlo, rh))));
    const __m256d sum = _mm256_add_pd(a1, _mm256_mul_pd(thi, poly));
    const __m256d hi = _mm256_add_pd(thi, sum);
    const __m256d lo = _mm256_add_pd(_mm256_sub_pd(thi, hi), sum);

    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d ax = _mm256_and_pd(x, magnitude);
    // Not NaN, |x| within the range of the evaluation.
    const __m256d inRange = _mm256_cmp_pd(ax, set(NN_POWE_LIMIT), _CMP_LE_OQ);
    __m256d settled;
    if constexpr (R == Rule::Libc) {
        const __m256i hiBits = _mm256_castpd_si256(hi);
        const __m256d exponent =
            _mm256_castsi256_pd(_mm256_and_si256(hiBits, _mm256_set1_epi64x(0x7ff0000000000000)));
        const __m256d ulp = _mm256_mul_pd(exponent, set(0x1p-52));
        const __m256d limit =
            _mm256_mul_pd(_mm256_sub_pd(set(NN_POWE_LIBC_NEAR), _mm256_mul_pd(ax, set(NN_POWE_LIBC_SLOPE))), ulp);
        const __m256d nearHi = _mm256_cmp_pd(_mm256_and_pd(lo, magnitude), limit, _CMP_LE_OQ);
        const __m256i powerOfTwo = _mm256_cmpeq_epi64(
            _mm256_and_si256(hiBits, _mm256_set1_epi64x(0x000fffffffffffff)), _mm256_setzero_si256());
        settled = _mm256_andnot_pd(_mm256_castsi256_pd(powerOfTwo), _mm256_and_pd(inRange, nearHi));
    } else {
        // No halfway point between two doubles within the error of hi + lo:
        // hi + (lo +- error) both round to hi.
        const __m256d up = _mm256_add_pd(hi, _mm256_add_pd(lo, set(NN_POWE_ERROR)));
        const __m256d down = _mm256_add_pd(hi, _mm256_sub_pd(lo, set(NN_POWE_ERROR)));
        settled = _mm256_and_pd(inRange, _mm256_and_pd(_mm256_cmp_pd(up, hi, _CMP_EQ_OQ),
                                                       _mm256_cmp_pd(down, hi, _CMP_EQ_OQ)));
    }
    *unsettled = ~_mm256_movemask_pd(settled) & 15;

    // 2^k: (ji - j) is 128 k, so shifted left by 45 it is k in the exponent.
    const __m256i scale = _mm256_add_epi64(_mm256_slli_epi64(_mm256_sub_epi64(ji, j), 45),
                                           _mm256_set1_epi64x(0x3ff0000000000000));
    return _mm256_mul_pd(hi, _mm256_castsi256_pd(scale));
}

template <Rule R>
inline double slowPower(double x)
{
    if constexpr (R == Rule::Libc)
        return std::pow(kEuler, x);
    else
        return mavoExactPowE(x);
}

// Blocks of up to 64 arguments: a vector pass that stores every result and
// marks the unsettled lanes (their arguments kept, since the results may
// overwrite them), then the marked lanes one by one. A branch per vector on
// its unsettled lanes would be mispredicted often (one vector in five has
// one) and keep successive vectors from overlapping.
// Lanes 0..n-1 of x (n from 1 to 4), the others 0.0, with loads that a
// store of the caller just before can forward.
inline __m256d loadFew(const double *x, uint32_t n)
{
    switch (n) {
    case 1:
        return _mm256_zextpd128_pd256(_mm_load_sd(x));
    case 2:
        return _mm256_zextpd128_pd256(_mm_loadu_pd(x));
    case 3:
        return _mm256_insertf128_pd(_mm256_zextpd128_pd256(_mm_loadu_pd(x)), _mm_load_sd(x + 2), 1);
    default:
        return _mm256_loadu_pd(x);
    }
}

// Stores lanes 0..n-1 of r (n from 1 to 4) and nothing else.
inline void storeFew(double *y, __m256d r, uint32_t n)
{
    const __m128d low = _mm256_castpd256_pd128(r);
    switch (n) {
    case 1:
        _mm_store_sd(y, low);
        break;
    case 2:
        _mm_storeu_pd(y, low);
        break;
    case 3:
        _mm_storeu_pd(y, low);
        _mm_store_sd(y + 2, _mm256_extractf128_pd(r, 1));
        break;
    default:
        _mm256_storeu_pd(y, r);
        break;
    }
}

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

// One argument: the scalar form of the same evaluation (nn_powe.h), which
// spares the vector's loads and shuffles, and the same rule.
template <Rule R>
inline double onePower(double x)
{
    if constexpr (R == Rule::Libc) {
        double y;
        if (__builtin_expect(nnPoweLibc(x, &y), 1))
            return y;
    } else {
        NNPoweParts parts;
        if (__builtin_expect(nnPoweReduce(x, &parts) && parts.hi + (parts.lo + NN_POWE_ERROR) == parts.hi &&
                                 parts.hi + (parts.lo - NN_POWE_ERROR) == parts.hi,
                             1))
            return parts.hi * nnPoweScale(parts.k);
    }
    return slowPower<R>(x);
}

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
