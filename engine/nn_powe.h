/* nn_powe.h - the power of the sigmoid, pow(2.718281828459045, x), in
 * double-double arithmetic with a proven error bound: the scalar form, in
 * portable C99 (plain double operations, no fused multiply-add, no wide
 * integers). The AVX2 routine (nn_sigmoid_avx2.cpp) makes the same
 * operations lane by lane.
 *
 * The base B is the double nearest e, not e: ln B = 1 + C with C about
 * -5.3e-17, so x * ln B differs from x by about 5e-17 * |x|, enough to move
 * many results. Since the high part of ln B is exactly 1.0, x * ln B needs no
 * exact product: it is x + x * C.
 *
 * Reduction: x * ln B = (k * 128 + j) * ln2 / 128 + r with |r| <= ln2 / 256
 * (a little more, from the rounding of x * 128 / ln2), so
 *   B^x = 2^k * 2^(j/128) * e^r,
 * with 2^(j/128) a double-double from the table and e^r = 1 + q,
 *   q = r + r^2/2! + ... + r^6/6!   (the next term is below 2^-71.9),
 * the terms from r^2 on in Estrin's order, whose longest chain is five
 * operations where Horner's is nine: the powers of the sigmoid wait on it.
 *
 * Requires every double operation to be rounded to double once: builds with
 * FLT_EVAL_METHOD 0 (SSE2 on x86, every 64-bit target) and without
 * contraction of products into fused multiply-adds (-ffp-contract=off).
 */
#ifndef MAVO_NN_POWE_H
#define MAVO_NN_POWE_H

#include <stdint.h>
#include <string.h>

#include "nn_powe_table.h"

/* Inlined wherever they are called: a training step of a small network
 * waits on each power, and a call adds its trip through memory to the wait. */
#if defined(__GNUC__)
#define NN_POWE_INLINE static inline __attribute__((always_inline))
#else
#define NN_POWE_INLINE static inline
#endif

/* The arguments of the double-double evaluation: |x| up to this, NaN
 * excluded. Beyond it the result is near the overflow or underflow limits
 * (e^708 < 2^1022; e^-708 > 2^-1022, still normal). */
#define NN_POWE_LIMIT 708.0

/* B^x = (hi + lo) * 2^k, with hi = hi + lo rounded to nearest double,
 * hi between 0.99 and 2.02, and
 *   |hi + lo - B^x * 2^-k| <= NN_POWE_ERROR
 * (absolute, in the scaled units of hi). The bound, from the operations of
 * nnPoweReduce. With R = x ln B - jd ln2/128, the exact reduced argument,
 * |R| and |rh| are below 2^-8.52 (ln2/256 and the roundings of x * 128 /
 * ln2 and x * C), |rl| below 2^-29.1, and Thi below 2 (all in scaled units):
 *   Thi * rh rounded (below 2^-7.5):           2^-61
 *   a1, that plus the small terms, rounded
 *   (|a1| < 2^-7):                             2^-61
 *   sum = a1 + Thi * poly rounded (|sum| < 2^-7): 2^-61
 *   the other roundings: Thi * poly (below
 *   2^-17) 2^-71; Thi * rl and the sums of the
 *   small terms (below 2^-28) 2^-81
 *   poly against e^R - 1 - R, times Thi < 2:   2^-67.9, of which
 *     Estrin's roundings: s2 (2^-71, times e1 < 0.5006), e1 (2^-53.99,
 *     times s2 < 2^-17.05), s2 * e1 and the last sum (2^-72 each), the
 *     s2^2 * e2 part (below 2^-88): 2^-69.7;
 *     s = rh + rl rounded (2^-62) in the terms from s^2 on: 2^-70.5;
 *     the cut after s^6 (R^7 / 7! and on): 2^-72
 *   left out: Tlo * (rl + e^R - 1 - R) 2^-71; Thi times the error of rl
 *   and of the split of ln2/128 (j*L2 rounded, j*L3 and x * (ln B - 1 -
 *   C) left out) 2^-80; the table's own error (2^-104 relative)
 * in all below 2^-59.4 (three roundings of 2^-61 and 2^-67.5 more). When
 * hi < 1 (j = 0, R < 0, Thi = 1, Tlo = 0) the first term is exact and the
 * next two below 2^-62 each: below 2^-60.9. One unit in the last place of hi
 * is at least 2^-53 (hi < 1) or 2^-52 (hi >= 1): the error is below 0.006 of
 * it in both cases. (Adding the small terms to Thi * rh before Thi * poly
 * costs one rounding of 2^-61 and keeps Thi * poly, the last product to be
 * ready, one sum away from hi.) */
#define NN_POWE_ERROR 0x1p-59
#define NN_POWE_ERROR_ULPS 0.006

typedef struct NNPoweParts {
    double hi;
    double lo;
    int k;
} NNPoweParts;

static inline uint64_t nnPoweBits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

static inline double nnPoweFromBits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

/* Returns: 1 with B^x in *parts as described above, or 0 for a NaN or
 * |x| > NN_POWE_LIMIT. */
NN_POWE_INLINE int nnPoweReduce(double x, NNPoweParts *parts)
{
    /* 1.5 * 2^52: adding it rounds to an integer kept in the low bits. */
    const double shift = 0x1.8p52;
    double p, z, jd, rh, rl, s, s2, e1, e2, poly, thi, tlo, a1, sum, hi;
    int64_t ji;
    int j;

    if (!(x <= NN_POWE_LIMIT && x >= -NN_POWE_LIMIT))
        return 0;
    p = x * NN_POWE_C;
    /* |x * 128 / ln2| < 2^17: z - shift is that number rounded to an
     * integer. */
    z = x * NN_POWE_INV_L + shift;
    jd = z - shift;
    ji = (int64_t)jd;
    /* jd * L1 is exact (17 + 36 bits) and so is the difference: for jd != 0
     * x lies within [jd*L1/2, 2*jd*L1] except a sliver near x = ±L/2 where
     * both are multiples of 2^-61 below 2^-8. */
    rh = x - jd * NN_POWE_L1;
    rl = p - jd * NN_POWE_L2;
    s = rh + rl;
    /* Estrin's order: q - r = s2 * (1/2 + s/6) + s2^2 * (1/24 + s/120 +
     * s2/720), three short chains side by side instead of one of nine
     * operations. */
    s2 = s * s;
    e1 = 0.5 + s * (1.0 / 6);
    e2 = (1.0 / 24 + s * (1.0 / 120)) + s2 * (1.0 / 720);
    poly = s2 * e1 + (s2 * s2) * e2;
    j = (int)((uint64_t)ji & 127);
    thi = nnPoweHi[j];
    tlo = nnPoweLo[j];
    /* T * (1 + q) = Thi + (Thi*rh + (Thi*rl + Tlo + Tlo*rh)) + Thi*poly
     * + Tlo*(rl + poly); a1 waits only for the table. */
    a1 = thi * rh + (thi * rl + (tlo + tlo * rh));
    sum = a1 + thi * poly;
    hi = thi + sum;
    parts->hi = hi;
    /* Exact (|Thi| >= 1 > |sum|): hi + lo = Thi + sum. */
    parts->lo = (thi - hi) + sum;
    /* k = floor(ji / 128): ji - j is a multiple of 128 of either sign. */
    parts->k = (int)((ji - j) / 128);
    return 1;
}

/* 2^k as a double, for -1022 <= k <= 1023. */
static inline double nnPoweScale(int k)
{
    return nnPoweFromBits((uint64_t)(k + 1023) << 52);
}

/* One unit in the last place of hi (a normal positive double that is not a
 * power of two). */
static inline double nnPoweUlp(double hi)
{
    return nnPoweFromBits(nnPoweBits(hi) & UINT64_C(0x7ff0000000000000)) * 0x1p-52;
}

/* Returns: 1 when hi is a power of two (the spacing below it is half the
 * spacing above: such results are left to a slower path). */
static inline int nnPowePowerOfTwo(double hi)
{
    return (nnPoweBits(hi) & UINT64_C(0x000fffffffffffff)) == 0;
}

/* The C library's pow is within 0.511 + |x * ln B| * 1.5 * 2^-15 units in
 * the last place of the exact result (its published bound: 0.509 ULP for its
 * exp part, 0.511 without FMA, plus the relative error of its log part, 1.3
 * * 2^-68, 1.5 * 2^-68 without FMA, times |y * log x| < 1024 ln 2; 0.54 ULP in
 * all). We take 0.52 + |x| * 2^-14. When the exact value lies within
 * (1 - 0.52 - |x| * 2^-14) ULP of the nearest double, that double is the only
 * one the library can return: both neighbours are farther than the bound.
 * With our own error (below 0.006 ULP) that is
 *   |lo| <= (0.474 - |x| * 2^-14) * ulp(hi),
 * and we take 0.473. */
#define NN_POWE_LIBC_NEAR 0.473
#define NN_POWE_LIBC_SLOPE 0x1p-14

/* Returns: 1 with *y = pow(B, x) exactly as the C library's pow gives it,
 * whenever the double-double value proves which double that is; 0 when the
 * caller must ask the library (special arguments, results near the overflow
 * and underflow limits, exact values too near the midpoint between two
 * doubles, powers of two). */
NN_POWE_INLINE int nnPoweLibc(double x, double *y)
{
    NNPoweParts parts;
    double ax, limit;
    if (!nnPoweReduce(x, &parts) || nnPowePowerOfTwo(parts.hi))
        return 0;
    ax = x < 0 ? -x : x;
    limit = (NN_POWE_LIBC_NEAR - ax * NN_POWE_LIBC_SLOPE) * nnPoweUlp(parts.hi);
    if (!(parts.lo <= limit && parts.lo >= -limit))
        return 0;
    *y = parts.hi * nnPoweScale(parts.k);
    return 1;
}

#endif
