// nn_sigmoid_avx2.cpp - pow(2.718281828459045, x) four at a time with the
// bits of the C library's pow: the operations of nnPoweLibc (nn_powe.h) lane
// by lane. A lane whose result the double-double value does not settle
// (special arguments, results near the overflow or underflow limits, exact
// values near a midpoint between two doubles) takes the C library's pow.
// The build compiles this file alone with AVX2 and without fused
// multiply-add on x86-64; nn_sigmoid.cpp picks it only on a processor that has
// AVX2 and once its check has passed.
#include "nn_sigmoid.h"

#if defined(__AVX2__)
#include "nn_powe.h"

#include <immintrin.h>

#include <cmath>

namespace {

constexpr double kEuler = 2.718281828459045;

inline __m256d set(double x) { return _mm256_set1_pd(x); }

// Returns: the powers of the four lanes of x; *unsettled gets one bit per
// lane whose result is left to pow.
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

    const __m256i hiBits = _mm256_castpd_si256(hi);
    const __m256d exponent = _mm256_castsi256_pd(_mm256_and_si256(hiBits, _mm256_set1_epi64x(0x7ff0000000000000)));
    const __m256d ulp = _mm256_mul_pd(exponent, set(0x1p-52));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d ax = _mm256_and_pd(x, magnitude);
    const __m256d limit = _mm256_mul_pd(_mm256_sub_pd(set(NN_POWE_LIBC_NEAR), _mm256_mul_pd(ax, set(NN_POWE_LIBC_SLOPE))), ulp);
    const __m256d inRange = _mm256_cmp_pd(ax, set(NN_POWE_LIMIT), _CMP_LE_OQ);
    const __m256d nearHi = _mm256_cmp_pd(_mm256_and_pd(lo, magnitude), limit, _CMP_LE_OQ);
    const __m256i powerOfTwo = _mm256_cmpeq_epi64(_mm256_and_si256(hiBits, _mm256_set1_epi64x(0x000fffffffffffff)),
                                                  _mm256_setzero_si256());
    const __m256d settled = _mm256_andnot_pd(_mm256_castsi256_pd(powerOfTwo), _mm256_and_pd(inRange, nearHi));
    *unsettled = ~_mm256_movemask_pd(settled) & 15;

    // 2^k: (ji - j) is 128 k, so shifted left by 45 it is k in the exponent.
    const __m256i scale = _mm256_add_epi64(_mm256_slli_epi64(_mm256_sub_epi64(ji, j), 45),
                                           _mm256_set1_epi64x(0x3ff0000000000000));
    return _mm256_mul_pd(hi, _mm256_castsi256_pd(scale));
}

inline void store4(double *powers, __m256d x)
{
    int unsettled;
    const __m256d y = powers4(x, &unsettled);
    _mm256_storeu_pd(powers, y);
    if (unsettled) {
        double lanes[4];
        _mm256_storeu_pd(lanes, x);
        for (int l = 0; l < 4; ++l)
            if (unsettled & (1 << l))
                powers[l] = std::pow(kEuler, lanes[l]);
    }
}

void powersAvx2(const double *exponents, double *powers, uint32_t count)
{
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4)
        store4(powers + k, _mm256_loadu_pd(exponents + k));
    if (k < count) {
        // The last lanes are filled with 1.0, whose power is settled.
        double x[4] = {1.0, 1.0, 1.0, 1.0}, y[4];
        for (uint32_t l = 0; k + l < count; ++l)
            x[l] = exponents[k + l];
        store4(y, _mm256_loadu_pd(x));
        for (uint32_t l = 0; k + l < count; ++l)
            powers[k + l] = y[l];
    }
}

double powerLibc(double x) { return std::pow(kEuler, x); }

const NNSigmoid kAvx2 = {"libc-avx2", powersAvx2, powerLibc};

} // namespace

extern const NNSigmoid *const nnSigmoidAvx2Build = &kAvx2;
#else
extern const NNSigmoid *const nnSigmoidAvx2Build = nullptr;
#endif
