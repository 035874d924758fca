// nn_sigmoid_avx2.h - the vector evaluation of pow(2.718281828459045, x)
// four at a time, and the scalar form of the same evaluation, shared by the
// sigmoid's AVX2 routines (nn_sigmoid_avx2.cpp) and the training loop of
// small networks (nn_trainrun_small.h), which keeps a pattern's exponents,
// powers and activations in the registers. Only for files compiled with
// AVX2 and without fused multiply-add; such code runs only on a processor
// that has AVX2.
#ifndef MAVO_NN_SIGMOID_AVX2_H
#define MAVO_NN_SIGMOID_AVX2_H

#if !defined(__AVX2__)
#error "nn_sigmoid_avx2.h is for files compiled with AVX2"
#endif

#include "nn_powe.h"

#define MAVO_EMBED_EXACT_POW
#include "mavo_embed.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace nnavx2 {

// The scalar power is inlined into its callers, which wait on it: a call
// would add the trip of its parts through memory to the wait. (The vector
// one is left to the compiler: inlined into the training loop of small
// networks it costs that loop more registers than the call does.)
#define NN_AVX2_INLINE inline __attribute__((always_inline))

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
inline const Pairs &pairs()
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

// Out of line and out of the way: the paths that call it are rare, and the
// code that waits on the common path keeps its registers.
template <Rule R>
__attribute__((noinline, cold)) double slowPower(double x)
{
    if constexpr (R == Rule::Libc)
        return std::pow(kEuler, x);
    else
        return mavoExactPowE(x);
}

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

// One argument: the scalar form of the same evaluation (nn_powe.h), which
// spares the vector's loads and shuffles, and the same rule.
template <Rule R>
NN_AVX2_INLINE double onePower(double x)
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

} // namespace nnavx2

#endif
