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
// vector, and are computed one by one after it.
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

// Returns: the powers of the four lanes of x; *unsettled gets one bit per
// lane whose result the rule leaves to the slower path.
template <Rule R>
inline __m256d powers4(__m256d x, int *unsettled)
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
    __m256d poly = _mm256_add_pd(set(1.0 / 120), _mm256_mul_pd(s, set(1.0 / 720)));
    poly = _mm256_add_pd(set(1.0 / 24), _mm256_mul_pd(s, poly));
    poly = _mm256_add_pd(set(1.0 / 6), _mm256_mul_pd(s, poly));
    poly = _mm256_add_pd(set(0.5), _mm256_mul_pd(s, poly));
    poly = _mm256_mul_pd(_mm256_mul_pd(s, s), poly);
    const __m256d ql = _mm256_add_pd(rl, poly);
    const __m256i j = _mm256_and_si256(ji, _mm256_set1_epi64x(127));
    const __m256d thi = _mm256_i64gather_pd(nnPoweHi, j, 8);
    const __m256d tlo = _mm256_i64gather_pd(nnPoweLo, j, 8);
    const __m256d a1 = _mm256_mul_pd(thi, rh);
    const __m256d a2 = _mm256_add_pd(_mm256_mul_pd(thi, ql), _mm256_add_pd(tlo, _mm256_mul_pd(tlo, rh)));
    const __m256d sum = _mm256_add_pd(a1, a2);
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
template <Rule R>
void powersOf(const double *exponents, double *powers, uint32_t count)
{
    // One argument alone costs less on the scalar path than one vector's
    // chain of operations.
    if (count == 1) {
        powers[0] = slowPower<R>(exponents[0]);
        return;
    }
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
            const __m256d r = powers4<R>(v, &unsettled);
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
            const __m256d r = powers4<R>(v, &unsettled);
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

double powerLibc(double x) { return std::pow(kEuler, x); }

double powerExact(double x) { return mavoExactPowE(x); }

const NNSigmoid kAvx2 = {"libc-avx2", powersOf<Rule::Libc>, powerLibc};
const NNSigmoid kExactAvx2 = {"exact", powersOf<Rule::Exact>, powerExact};

} // namespace

extern const NNSigmoid *const nnSigmoidAvx2Build = &kAvx2;
extern const NNSigmoid *const nnSigmoidExactAvx2Build = &kExactAvx2;
#else
extern const NNSigmoid *const nnSigmoidAvx2Build = nullptr;
extern const NNSigmoid *const nnSigmoidExactAvx2Build = nullptr;
#endif
