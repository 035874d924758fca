/* mavo_embed.h - run a trained mavo network from its parameter image inside
 * another program: one C99 header, no dependency on the rest of mavo.
 *
 * Usage. In exactly one C or C++ source file of your program write
 *
 *     #define MAVO_EMBED_IMPLEMENTATION
 *     #include "mavo_embed.h"
 *
 * to compile the functions there; every other file includes the header
 * without the define and gets the declarations only. Link with the maths
 * library (-lm) for pow.
 *
 * The parameter image is the byte sequence of a mavo parameter file (".mvo"),
 * which is also what a C table made by "mavo-cli ctable" or by the viewer's
 * C-table command lists as "static unsigned char tbl[]":
 *
 *     offset 0        4 bytes   "MAVO" (0x4d 0x41 0x56 0x4f)
 *     offset 4        4 bytes   numInput   unsigned 32-bit, little-endian
 *     offset 8        4 bytes   numHidden  unsigned 32-bit, little-endian
 *     offset 12       4 bytes   numOutput  unsigned 32-bit, little-endian
 *     offset 16       8 x W     weights, W = numHidden * (numInput + numOutput)
 *     offset 16 + 8W  8 x T     thresholds, T = numHidden + numOutput
 *
 * Every weight and threshold is an IEEE 754 binary64 double, little-endian.
 * Weights: input i -> hidden h at h * numInput + i, then hidden h -> output o
 * at numInput * numHidden + o * numHidden + h. Thresholds: the hidden nodes'
 * first, then the output nodes'.
 *
 * The image is read byte by byte: it may sit at any address, and the host's
 * byte order does not matter. The host's double must be IEEE 754 binary64
 * stored in the same byte order as its 64-bit integers, which holds for every
 * current processor.
 *
 * Nothing here allocates memory, keeps state between calls or touches a
 * global: the functions may run from several threads at once, each with its
 * own scratch buffer.
 *
 * The forward pass follows mavo's engine operation for operation: each sum
 * starts at 0.0 and takes one product of an activation and a weight at a time
 * in source order, and a node's activation is
 *     1.0 / (pow(2.718281828459045, -1.0 * (threshold + sum)) + 1.0),
 * the threshold added to the sum, not subtracted. Built with the same
 * compiler, C library and floating-point settings as mavo (no -ffast-math;
 * -ffp-contract=off, so that no product and sum fuse into one operation), the
 * outputs are bit for bit those of mavo's NNRun on the same network.
 */
#ifndef MAVO_EMBED_H
#define MAVO_EMBED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Checks that the length bytes at image form one whole parameter image: the
 * magic "MAVO", three sizes of at least 1, counts that fit in unsigned 32-bit
 * arithmetic (the image itself at most 4294967295 bytes) and a length of
 * exactly 16 + 8 * (W + T) bytes, W and T as above. On success the three
 * sizes are stored through each non-null size pointer; numHidden is the
 * number of doubles that mavoRun needs as scratch.
 * Returns: 1 for a sound image, or 0 (storing nothing) for a null image or
 * any fault above. */
int mavoCheckImage(const unsigned char *image, size_t length,
                   uint32_t *numInput, uint32_t *numHidden,
                   uint32_t *numOutput);

/* Runs the network of the image on numInput input values and writes its
 * numOutput output values into outputs. scratch holds at least numHidden
 * doubles for the hidden activations and must not overlap inputs or
 * outputs; outputs may be the same array as inputs. The image is checked as
 * mavoCheckImage does, on every call.
 * Returns: 1, or 0 (writing nothing into outputs) for a null pointer or an
 * image that mavoCheckImage refuses. */
int mavoRun(const unsigned char *image, size_t length, const double *inputs,
            double *outputs, double *scratch);

/* Runs the test vectors that "mavo-cli ctable --with-tests" writes after the
 * table (tests = tbl_tests, testsLength = sizeof tbl_tests; the macro
 * MAVO_TABLE_TESTS is defined when they are there) and compares each output
 * with the one mavo computed. scratch holds numInput + numHidden + numOutput
 * doubles. Through largestUlps (when not null) it stores the largest
 * difference of any output in units in the last place: 0 when every output
 * is bit for bit the table's, UINT64_MAX for a NaN against a number. Through
 * powExplained (when not null) it stores 1 when every difference stays within
 * what another C library's pow can cause (a pow within 2 units in the last
 * place of the exact power, against the one the table was made with; the
 * bound is worked out per output in README.md), else 0.
 * Returns: 1 when every vector ran, or 0 (storing nothing) for a null
 * pointer, an image that mavoCheckImage refuses, or a testsLength that is not
 * a whole number of vectors, at least one. */
int mavoSelfTest(const unsigned char *image, size_t length,
                 const unsigned char *tests, size_t testsLength, double *scratch,
                 uint64_t *largestUlps, int *powExplained);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_EMBED_H */

/* ---- the exact power, pow(2.718281828459045, x) correctly rounded --------
 *
 * With MAVO_EMBED_EXACT_SIGMOID defined before the implementation, mavoRun
 * and mavoSelfTest raise the base with mavoExactPowE instead of the C
 * library's pow: the exact value of the double 2.718281828459045 (the double
 * nearest e, not e) raised to x, rounded to the nearest double, ties to even
 * (there are none). Its bits are the same on every IEEE 754 machine, word
 * size and C library, and they are those of mavo's exact sigmoid
 * (mavo-cli --sigmoid exact). Defining MAVO_EMBED_EXACT_POW alone gives the
 * function without the rest of the implementation.
 *
 * It needs doubles that round every operation to double (FLT_EVAL_METHOD 0 or 1;
 * on 32-bit x86 compile with -msse2 -mfpmath=sse) and no fusing of a product
 * and a sum into one operation, which would spoil the exact splits of its
 * double-double arithmetic: with GCC and Clang the header turns fusing off
 * for its own functions, elsewhere compile with fusing off. It uses no pow,
 * no fused multiply-add, no long double and no 128-bit integer. C99, or
 * C++17 for the hexadecimal constants.
 *
 * How. Let B be the base. ln B = 1 + C with C = -5.3e-17, so x ln B is
 * x + x C to within 2^-97 |x|, without a product split. That is reduced to
 * k ln2/128 + r, |r| <= ln2/256, with ln2/128 in two parts (the first of 36
 * bits, so k times it is exact); B^x = 2^(k/128) e^r is then formed as a
 * double-double from a table of 2^(j/128) and a polynomial of degree 6, with
 * a relative error below 2^-71. If that value lies farther than 2^-67 from
 * every point halfway between two doubles, its nearest double is the
 * answer. Otherwise (about one argument in 30000), and for results near
 * overflow or below 2^-1010, a second evaluation in 192-bit fixed point with
 * 32-bit integers decides: x ln B to 2^-180, e^r by its series, and the
 * rounding read off the bits. */
#if defined(MAVO_EMBED_EXACT_POW) \
    || (defined(MAVO_EMBED_IMPLEMENTATION) && defined(MAVO_EMBED_EXACT_SIGMOID))
#ifndef MAVO_EMBED_EXACT_POW_DEFINED
#define MAVO_EMBED_EXACT_POW_DEFINED

/* No fused multiply-add in the functions below, whatever the command line
 * says (GCC; Clang takes a pragma inside each function). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

#include <float.h>
#include <stdint.h>
#include <string.h>

/* FLT_EVAL_METHOD 1 widens only float operations (GCC for s390x in ISO C
 * mode says 1): double operations still round to double. */
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 2
#error "the exact power needs double operations rounded to double (FLT_EVAL_METHOD 0 or 1), e.g. -msse2 -mfpmath=sse"
#endif

/* ln B = 1 + MAVO_POWE_C + (-1.7e-33). */
#define MAVO_POWE_C (-0x1.ea8556644e4cdp-55)
/* 128 / ln 2, to pick k. */
#define MAVO_POWE_INV_L 0x1.71547652b82fep+7
/* ln2 / 128 = L1 + L2 + (-7.9e-31); L1 has 36 significant bits, so k L1 is
 * exact for |k| < 2^17. */
#define MAVO_POWE_L1 0x1.62e42fefa0000p-8
#define MAVO_POWE_L2 0x1.cf79abc9e3b3ap-47

static inline double mavoPoweFromBits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* ---- the second evaluation: unsigned fixed point, 32-bit limbs, least
 * significant first; limbs 0..5 the fraction (2^-192 units), limb 6 the
 * integer part, taken as two's complement where a sign is needed. */
enum { kMavoFix = 7, kMavoFrac = 6 };

/* floor(ln B * 2^192) and floor(ln 2 * 2^192). */
static const uint32_t mavoPoweLnB[kMavoFrac] = {
    0xde86afe1u, 0x2b3c952fu, 0x665751dbu, 0xf5533763u, 0xfffffc2au, 0xffffffffu};
static const uint32_t mavoPoweLn2[kMavoFrac] = {
    0x7298b62du, 0x40f34326u, 0x03f2f6afu, 0xc9e3b398u, 0xd1cf79abu, 0xb17217f7u};

static inline void mavoFixAdd(uint32_t *a, const uint32_t *b)
{
    uint64_t carry = 0;
    int i;
    for (i = 0; i < kMavoFix; ++i) {
        carry += (uint64_t)a[i] + b[i];
        a[i] = (uint32_t)carry;
        carry >>= 32;
    }
}

static inline void mavoFixSub(uint32_t *a, const uint32_t *b)
{
    uint64_t borrow = 0;
    int i;
    for (i = 0; i < kMavoFix; ++i) {
        uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        a[i] = (uint32_t)d;
        borrow = (d >> 32) & 1u;
    }
}

static inline void mavoFixNegate(uint32_t *a)
{
    uint32_t zero[kMavoFix] = {0, 0, 0, 0, 0, 0, 0};
    mavoFixSub(zero, a);
    memcpy(a, zero, sizeof zero);
}

/* a = a * b, b a fraction below 1 (kMavoFrac limbs), truncated to 2^-192. */
static inline void mavoFixMulFrac(uint32_t *a, const uint32_t *b)
{
    uint32_t product[kMavoFix + kMavoFrac];
    int i, j;
    memset(product, 0, sizeof product);
    for (i = 0; i < kMavoFix; ++i) {
        uint64_t carry = 0;
        for (j = 0; j < kMavoFrac; ++j) {
            carry += (uint64_t)a[i] * b[j] + product[i + j];
            product[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
        product[i + kMavoFrac] = (uint32_t)carry;
    }
    memcpy(a, product + kMavoFrac, kMavoFix * sizeof *a);
}

/* a = a / n, truncated. */
static inline void mavoFixDivSmall(uint32_t *a, uint32_t n)
{
    uint64_t rest = 0;
    int i;
    for (i = kMavoFix - 1; i >= 0; --i) {
        uint64_t current = (rest << 32) | a[i];
        a[i] = (uint32_t)(current / n);
        rest = current % n;
    }
}

/* Bit number bit (0: the least significant) of a. */
static inline unsigned mavoFixBit(const uint32_t *a, int bit)
{
    return (a[bit >> 5] >> (bit & 31)) & 1u;
}

/* B^x rounded to nearest by the fixed-point evaluation, for |x| <= 746. Its error, below 2^-178 relative, would matter only for a power that
 * close to a halfway point; the first evaluation already sends only the
 * arguments within 2^-67 of one here. */
/* Kept out of line: inlined, it would crowd the registers of the first
 * evaluation. */
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static double mavoPoweSlow(double x)
{
    uint64_t bits, mantissa;
    uint32_t m[2], t[kMavoFix + 2], r[kMavoFix], s[kMavoFix], term[kMavoFix], kLn2[kMavoFix];
    uint32_t ln2[kMavoFix];
    int shift, i, j, k, f, n, negative;
    uint64_t carry;
    uint64_t grid;

    if (x > -0x1p-60 && x < 0x1p-60)
        return 1.0; /* B^x within 2^-59 of 1 */
    memcpy(&bits, &x, sizeof bits);
    negative = (int)(bits >> 63);
    mantissa = (bits & UINT64_C(0x000fffffffffffff)) | UINT64_C(0x0010000000000000);
    /* |x| = mantissa * 2^-shift, 43 <= shift <= 112 in this range. */
    shift = 1075 - (int)((bits >> 52) & 0x7ffu);
    m[0] = (uint32_t)mantissa;
    m[1] = (uint32_t)(mantissa >> 32);

    /* |x| ln B: the 53-bit mantissa times the 192-bit fraction, then shifted
     * right into the fixed-point format. */
    memset(t, 0, sizeof t);
    for (i = 0; i < 2; ++i) {
        carry = 0;
        for (j = 0; j < kMavoFrac; ++j) {
            carry += (uint64_t)m[i] * mavoPoweLnB[j] + t[i + j];
            t[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
        t[i + kMavoFrac] = (uint32_t)carry;
    }
    for (i = 0; i < kMavoFix; ++i) {
        int from = i + shift / 32, part = shift % 32;
        uint32_t low = from < kMavoFix + 2 ? t[from] : 0;
        uint32_t high = from + 1 < kMavoFix + 2 ? t[from + 1] : 0;
        r[i] = part ? (low >> part) | (high << (32 - part)) : low;
    }
    if (negative)
        mavoFixNegate(r);

    /* r = x ln B - k ln 2 with k = floor(x / ln 2), so 0 <= r < ln 2. */
    memcpy(ln2, mavoPoweLn2, sizeof mavoPoweLn2);
    ln2[kMavoFrac] = 0;
    k = (int)(x * 1.4426950408889634);
    if (x < 0)
        --k;
    carry = 0;
    for (i = 0; i < kMavoFix; ++i) {
        carry += (uint64_t)ln2[i] * (uint32_t)(k < 0 ? -k : k);
        kLn2[i] = (uint32_t)carry;
        carry >>= 32;
    }
    if (k < 0)
        mavoFixNegate(kLn2);
    mavoFixSub(r, kLn2);
    while (r[kMavoFrac] & 0x80000000u) { /* below 0 */
        mavoFixAdd(r, ln2);
        --k;
    }
    for (;;) { /* at or above ln 2 */
        uint32_t probe[kMavoFix];
        memcpy(probe, r, sizeof probe);
        mavoFixSub(probe, ln2);
        if (probe[kMavoFrac] & 0x80000000u)
            break;
        memcpy(r, probe, sizeof probe);
        ++k;
    }

    /* e^r = 1 + r + r^2/2 + ...; the terms fall below 2^-192 by the 50th. */
    memset(s, 0, sizeof s);
    memset(term, 0, sizeof term);
    s[kMavoFrac] = 1;
    term[kMavoFrac] = 1;
    for (n = 1; n < 64; ++n) {
        int zero = 1;
        mavoFixMulFrac(term, r);
        mavoFixDivSmall(term, (uint32_t)n);
        for (i = 0; i < kMavoFix; ++i)
            zero = zero && term[i] == 0;
        if (zero)
            break;
        mavoFixAdd(s, term);
    }

    /* B^x = s 2^k, 1 <= s < 2. Keep f fraction bits of s: 52 for a normal
     * result, fewer below 2^-1022 (f = 1074 + k), none at all below 2^-1075. */
    f = k >= -1022 ? 52 : 1074 + k;
    if (f < -1)
        return 0.0;
    if (f == -1) /* s 2^k lies in (2^-1075, 2^-1074): above halfway */
        return mavoPoweFromBits(1);
    grid = 1; /* the integer bit of s */
    for (i = 0; i < f; ++i)
        grid = (grid << 1) | mavoFixBit(s, 191 - i);
    {
        int roundBit = 191 - f, sticky = 0;
        if (mavoFixBit(s, roundBit)) {
            for (i = 0; i < roundBit && !sticky; ++i)
                sticky = (int)mavoFixBit(s, i);
            if (sticky || (grid & 1u))
                ++grid;
        }
    }
    if (f < 52) /* below 2^-1022: grid counts units of 2^-1074 */
        return mavoPoweFromBits(grid);
    if (grid >> 53) { /* rounded up to 2 */
        grid >>= 1;
        ++k;
    }
    if (k > 1023)
        return mavoPoweFromBits(UINT64_C(0x7ff0000000000000));
    return mavoPoweFromBits(((uint64_t)(k + 1023) << 52) | (grid & UINT64_C(0x000fffffffffffff)));
}

/* 2^(j/128) = hi + lo within 2^-104 of it; hi = high + low, high with 26
 * significant bits, so products with it split exactly. */
static const double mavoPoweTable[128][4] = {
    {0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54, 0x1.0163da8000000p+0, 0x1.fb33350000000p-28},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56, 0x1.02c9a40000000p+0, -0x1.887f9f0000000p-28},
    {0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54, 0x1.04315e8000000p+0, 0x1.b9fe140000000p-30},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55, 0x1.059b0d0000000p+0, 0x1.8ac2ba0000000p-27},
    {0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55, 0x1.0706b28000000p+0, 0x1.ddf6de0000000p-28},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57, 0x1.0874518000000p+0, 0x1.d66f200000000p-30},
    {0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54, 0x1.09e3ec8000000p+0, 0x1.6379c18000000p-27},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54, 0x1.0b55870000000p+0, -0x1.833b788000000p-27},
    {0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54, 0x1.0cc9228000000p+0, 0x1.b923fb8000000p-27},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59, 0x1.0e3ec30000000p+0, 0x1.69e8d10000000p-27},
    {0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57, 0x1.0fb66b0000000p+0, -0x1.2ce5000000000p-36},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54, 0x1.11301d0000000p+0, 0x1.25b5100000000p-32},
    {0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58, 0x1.12abdc0000000p+0, 0x1.b0c7300000000p-30},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54, 0x1.1429ab0000000p+0, -0x1.56d2200000000p-28},
    {0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55, 0x1.15a98c8000000p+0, 0x1.4b1ca20000000p-29},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55, 0x1.172b840000000p+0, -0x1.c157428000000p-27},
    {0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54, 0x1.18af938000000p+0, 0x1.191bd40000000p-29},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55, 0x1.1a35be8000000p+0, 0x1.b7e5ba8000000p-27},
    {0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54, 0x1.1bbe088000000p+0, -0x1.fdd1960000000p-27},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54, 0x1.1d48730000000p+0, 0x1.68b9aa0000000p-28},
    {0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54, 0x1.1ed5020000000p+0, 0x1.7e6c8e8000000p-27},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55, 0x1.2063b88000000p+0, 0x1.8a33580000000p-30},
    {0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55, 0x1.21f4990000000p+0, 0x1.7ddc960000000p-28},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54, 0x1.2387a70000000p+0, -0x1.8a9dc80000000p-28},
    {0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55, 0x1.251ce50000000p+0, -0x1.3567040000000p-30},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55, 0x1.26b4568000000p+0, -0x1.0ec1918000000p-27},
    {0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54, 0x1.284dfe0000000p+0, 0x1.f563810000000p-28},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55, 0x1.29e9df8000000p+0, -0x1.70108f8000000p-27},
    {0x1.2b87fd0dad990p+0, -0x1.10adcd6381aa4p-59, 0x1.2b87fd0000000p+0, 0x1.b5b3200000000p-29},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54, 0x1.2d285a8000000p+0, -0x1.1bfcf50000000p-28},
    {0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56, 0x1.2ecafa8000000p+0, 0x1.3e2f560000000p-28},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55, 0x1.306fe08000000p+0, 0x1.18db8a8000000p-27},
    {0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55, 0x1.3217100000000p+0, -0x1.d993e78000000p-27},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54, 0x1.33c08b0000000p+0, 0x1.320b7f8000000p-27},
    {0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55, 0x1.356c560000000p+0, -0x1.b5803c0000000p-30},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54, 0x1.371a738000000p+0, -0x1.8aac6a0000000p-29},
    {0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54, 0x1.38cae70000000p+0, -0x1.7d13cd0000000p-27},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56, 0x1.3a7db38000000p+0, -0x1.8d30048000000p-27},
    {0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54, 0x1.3c32dc0000000p+0, 0x1.89d4728000000p-27},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55, 0x1.3dea650000000p+0, -0x1.f6e5ef0000000p-27},
    {0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54, 0x1.3fa4508000000p+0, -0x1.a9bff20000000p-27},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58, 0x1.4160a20000000p+0, 0x1.f72e2a0000000p-28},
    {0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55, 0x1.431f5d8000000p+0, 0x1.50a8970000000p-28},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59, 0x1.44e0860000000p+0, 0x1.8624b40000000p-30},
    {0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54, 0x1.46a41f0000000p+0, -0x1.717fd48000000p-27},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56, 0x1.486a2b8000000p+0, -0x1.1f61980000000p-27},
    {0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54, 0x1.4a32af0000000p+0, 0x1.afa7bc0000000p-29},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56, 0x1.4bfdad8000000p+0, -0x1.64eaec8000000p-27},
    {0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54, 0x1.4dcb298000000p+0, 0x1.fddd0d0000000p-28},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54, 0x1.4f9b278000000p+0, -0x1.62d3590000000p-28},
    {0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55, 0x1.516daa0000000p+0, 0x1.67b3210000000p-27},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55, 0x1.5342b58000000p+0, -0x1.62b07e0000000p-28},
    {0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55, 0x1.551a4c8000000p+0, 0x1.2ec9078000000p-27},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54, 0x1.56f4738000000p+0, -0x1.4ad8260000000p-28},
    {0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55, 0x1.58d12d8000000p+0, -0x1.b41c018000000p-27},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54, 0x1.5ab07e0000000p+0, -0x1.5bd5eb8000000p-27},
    {0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60, 0x1.5c92688000000p+0, 0x1.2ca35b8000000p-27},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54, 0x1.5e76f18000000p+0, -0x1.296f5c0000000p-27},
    {0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54, 0x1.605e1b8000000p+0, 0x1.76dc090000000p-28},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54, 0x1.6247eb0000000p+0, 0x1.d2ac280000000p-31},
    {0x1.6434634ccc320p+0, -0x1.c483c759d8933p-55, 0x1.6434638000000p+0, -0x1.999e700000000p-27},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54, 0x1.6623880000000p+0, 0x1.2a91128000000p-27},
    {0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57, 0x1.68155d8000000p+0, -0x1.d9ab468000000p-27},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54, 0x1.6a09e68000000p+0, -0x1.80c4330000000p-28},
    {0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56, 0x1.6c01278000000p+0, -0x1.7a12a08000000p-27},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57, 0x1.6dfb240000000p+0, -0x1.cd72e88000000p-27},
    {0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55, 0x1.6ff7df8000000p+0, 0x1.5194840000000p-28},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55, 0x1.71f75e8000000p+0, 0x1.d8bee80000000p-29},
    {0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54, 0x1.73f9a48000000p+0, 0x1.4b02e80000000p-29},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54, 0x1.75feb58000000p+0, -0x1.bd98370000000p-28},
    {0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54, 0x1.7806950000000p+0, -0x1.0d16080000000p-31},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55, 0x1.7a11470000000p+0, 0x1.f580c38000000p-27},
    {0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54, 0x1.7c1ed00000000p+0, 0x1.30c1320000000p-28},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56, 0x1.7e2f338000000p+0, -0x1.30b19e0000000p-28},
    {0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54, 0x1.8042758000000p+0, -0x1.e0f2f70000000p-27},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54, 0x1.8258998000000p+0, 0x1.4cce130000000p-28},
    {0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55, 0x1.8471a48000000p+0, -0x1.dc38530000000p-28},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54, 0x1.868d998000000p+0, 0x1.a249768000000p-27},
    {0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54, 0x1.88ac7d8000000p+0, 0x1.8a66990000000p-28},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54, 0x1.8ace540000000p+0, 0x1.15506d8000000p-27},
    {0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56, 0x1.8cf3218000000p+0, -0x1.4abb740000000p-28},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55, 0x1.8f1ae98000000p+0, 0x1.1577360000000p-28},
    {0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54, 0x1.9145b08000000p+0, 0x1.c8ffe30000000p-27},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57, 0x1.93737b0000000p+0, 0x1.9b8bca0000000p-29},
    {0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56, 0x1.95a44c8000000p+0, 0x1.e429078000000p-27},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54, 0x1.97d82a0000000p+0, -0x1.0d8d800000000p-31},
    {0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54, 0x1.9a0f170000000p+0, 0x1.940f740000000p-29},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56, 0x1.9c49180000000p+0, 0x1.51f8480000000p-27},
    {0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56, 0x1.9e86318000000p+0, 0x1.e323230000000p-28},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54, 0x1.a0c6678000000p+0, 0x1.aef2b28000000p-27},
    {0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54, 0x1.a309bf0000000p+0, -0x1.dae9668000000p-27},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54, 0x1.a5503b0000000p+0, 0x1.1f12ae8000000p-27},
    {0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54, 0x1.a799e10000000p+0, 0x1.9859ac0000000p-27},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54, 0x1.a9e6b58000000p+0, -0x1.4301208000000p-27},
    {0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cd0p-55, 0x1.ac36bc0000000p+0, -0x1.6064300000000p-31},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54, 0x1.ae89f98000000p+0, 0x1.5ad3ad0000000p-28},
    {0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54, 0x1.b0e0728000000p+0, 0x1.8db6660000000p-28},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57, 0x1.b33a2b8000000p+0, 0x1.3c57ec0000000p-30},
    {0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54, 0x1.b597290000000p+0, -0x1.0d53630000000p-27},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56, 0x1.b7f76f0000000p+0, 0x1.7daf238000000p-27},
    {0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54, 0x1.ba5b030000000p+0, 0x1.420c940000000p-29},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55, 0x1.bcc1e90000000p+0, 0x1.2f07480000000p-30},
    {0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54, 0x1.bf2c258000000p+0, 0x1.eb8f048000000p-27},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55, 0x1.c199be0000000p+0, -0x1.3d56b20000000p-27},
    {0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54, 0x1.c40ab60000000p+0, -0x1.7c30000000000p-39},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54, 0x1.c67f130000000p+0, -0x1.a82eb50000000p-28},
    {0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56, 0x1.c8f6d98000000p+0, -0x1.fc8c258000000p-27},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56, 0x1.cb720e0000000p+0, -0x1.8837cb8000000p-27},
    {0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55, 0x1.cdf0b58000000p+0, -0x1.511e030000000p-27},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54, 0x1.d072d48000000p+0, 0x1.03c4be0000000p-27},
    {0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54, 0x1.d2f8708000000p+0, 0x1.b13e400000000p-33},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55, 0x1.d5818e0000000p+0, -0x1.822dbc8000000p-27},
    {0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54, 0x1.d80e318000000p+0, -0x1.367c680000000p-28},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54, 0x1.da9e600000000p+0, 0x1.ed99428000000p-27},
    {0x1.dd321f301b460p+0, 0x1.2da5778f018c3p-54, 0x1.dd321f0000000p+0, 0x1.80da300000000p-27},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54, 0x1.dfc9730000000p+0, 0x1.bdcdaf8000000p-27},
    {0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54, 0x1.e264618000000p+0, -0x1.852f6b8000000p-27},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55, 0x1.e502ee8000000p+0, -0x1.d300280000000p-30},
    {0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54, 0x1.e7a51f8000000p+0, 0x1.e3a6418000000p-27},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54, 0x1.ea4afa0000000p+0, 0x1.52486d0000000p-27},
    {0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54, 0x1.ecf4830000000p+0, -0x1.38cc078000000p-27},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54, 0x1.efa1bf0000000p+0, -0x1.9ea5d90000000p-28},
    {0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54, 0x1.f252b38000000p+0, -0x1.288ad20000000p-29},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54, 0x1.f507658000000p+0, 0x1.b722a00000000p-27},
    {0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54, 0x1.f7bfdb0000000p+0, -0x1.31a0f60000000p-27},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55, 0x1.fa7c180000000p+0, 0x1.9e90d80000000p-28},
    {0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57, 0x1.fd3c228000000p+0, 0x1.c7b8f88000000p-27}
};

/* B^x where the first evaluation does not decide: NaN, results that
 * overflow or vanish, and the rest through the second evaluation. */
static double mavoPoweOther(double x)
{
    if (x != x)
        return x + x;
    if (x >= 710.0)
        return mavoPoweFromBits(UINT64_C(0x7ff0000000000000));
    if (x <= -746.0)
        return 0.0;
    return mavoPoweSlow(x);
}

/* pow(2.718281828459045, x), correctly rounded. */
static inline double mavoExactPowE(double x)
{
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
    const double split = 134217729.0; /* 2^27 + 1 */
    double kd, a, bc, rHi, rLo, v, c, rh, rl, sqHi, sqLo, p, qHi, qLo, qh, ql, prHi, prLo, hi,
        lo, e;
    const double *t;
    int k, scale, inRange;
    double x0;

    /* Outside (-700, 709), and for NaN, the first evaluation runs on 0 and
     * its result is not used: one branch at the end serves every case. */
    inRange = x > -700.0 && x < 709.0;
    x0 = x;
    if (!inRange)
        x = 0.0;
    /* k = x 128 / ln 2 to the nearest integer: adding and taking away
     * 1.5 * 2^52 rounds it, without a branch. |k| < 2^17 here. */
    kd = (x * MAVO_POWE_INV_L + 0x1.8p52) - 0x1.8p52;
    k = (int)kd;
    /* r = x + x C - k ln2/128 = rHi + rLo: a is exact (k L1 is, and lies
     * within a factor 2 of x), bc within 2^-81. */
    a = x - kd * MAVO_POWE_L1;
    bc = kd * MAVO_POWE_L2 - x * MAVO_POWE_C;
    rHi = a - bc;
    v = rHi - a;
    rLo = (a - (rHi - v)) + (-bc - v);
    /* q = e^r - 1 = qHi + qLo, |q| < 0.0028: r + r^2/2 with the square
     * split exactly, the rest in double; the terms after r^6 / 720 stay
     * below 2^-72. */
    c = split * rHi;
    rh = c - (c - rHi);
    rl = rHi - rh;
    sqHi = rHi * rHi;
    sqLo = ((rh * rh - sqHi) + 2.0 * rh * rl) + rl * rl;
    p = sqHi * rHi * (1.0 / 6 + rHi * (1.0 / 24 + rHi * (1.0 / 120 + rHi * (1.0 / 720))));
    qHi = rHi + 0.5 * sqHi;
    qLo = ((rHi - qHi) + 0.5 * sqHi) + (0.5 * sqLo + p + rLo + rHi * rLo);
    /* B^x 2^-scale = T (1 + q) with T = 2^(j/128), k = 128 scale + j. */
    scale = (k + 128 * 1100) / 128 - 1100; /* k div 128, rounded down */
    t = mavoPoweTable[k - 128 * scale];
    c = split * qHi;
    qh = c - (c - qHi);
    ql = qHi - qh;
    prHi = t[0] * qHi;
    prLo = ((t[2] * qh - prHi) + t[2] * ql + t[3] * qh) + t[3] * ql;
    hi = t[0] + prHi;
    e = (t[0] - hi) + prHi;
    lo = e + (prLo + t[0] * qLo + t[1] + t[1] * qHi);
    v = hi + lo;
    lo = lo - (v - hi);
    hi = v;
    /* hi is the answer unless a halfway point lies within 2^-67 (16 times
     * the error) of hi + lo: then hi + (lo + 2^-67) or hi + (lo - 2^-67)
     * rounds to another double. lo +- 2^-67 is exact but where lo is far
     * smaller than that, and then the sum is far from halfway. */
    if (!inRange | (hi + (lo + 0x1p-67) != hi) | (hi + (lo - 0x1p-67) != hi))
        return mavoPoweOther(x0);
    return hi * mavoPoweFromBits((uint64_t)(scale + 1023) << 52);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#endif /* MAVO_EMBED_EXACT_POW_DEFINED */
#endif

#ifdef MAVO_EMBED_IMPLEMENTATION
#ifndef MAVO_EMBED_IMPLEMENTED
#define MAVO_EMBED_IMPLEMENTED

/* Each product rounded before it is added, as in mavo's engine, whatever
 * the command line says (GCC; Clang takes a pragma in mavoForward). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

#include <math.h>
#include <string.h>

/* The power of the sigmoid, pow(2.718281828459045, y): the C library's, or
 * with MAVO_EMBED_EXACT_SIGMOID the correctly rounded one below. */
#ifdef MAVO_EMBED_EXACT_SIGMOID
#define MAVO_EMBED_POW_E(y) mavoExactPowE(y)
#else
#define MAVO_EMBED_POW_E(y) pow(2.718281828459045, (y))
#endif

#ifdef __cplusplus
extern "C" {
#endif

static inline uint32_t mavoReadU32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

/* Element number index of the doubles that start at p. Written out byte by
 * byte, so that a compiler for a little-endian target can make it one load. */
static inline double mavoReadDouble(const unsigned char *p, uint32_t index)
{
    const unsigned char *q = p + (size_t)index * 8u;
    uint64_t bits = (uint64_t)q[0] | ((uint64_t)q[1] << 8) | ((uint64_t)q[2] << 16)
                    | ((uint64_t)q[3] << 24) | ((uint64_t)q[4] << 32)
                    | ((uint64_t)q[5] << 40) | ((uint64_t)q[6] << 48)
                    | ((uint64_t)q[7] << 56);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

int mavoCheckImage(const unsigned char *image, size_t length,
                   uint32_t *numInput, uint32_t *numHidden,
                   uint32_t *numOutput)
{
    /* The largest W + T whose image, 16 + 8 * (W + T) bytes, still has a
     * length that fits in 32 bits. Below it every count of the network (W, T
     * and numInput + numHidden + numOutput) fits as well. */
    const uint64_t maxElements = (UINT64_C(0xffffffff) - 16u) / 8u;
    uint64_t in, hidden, out, inOut, elements;

    if (!image || length < 16)
        return 0;
    if (image[0] != 0x4d || image[1] != 0x41 || image[2] != 0x56
        || image[3] != 0x4f)
        return 0;
    in = mavoReadU32(image + 4);
    hidden = mavoReadU32(image + 8);
    out = mavoReadU32(image + 12);
    if (in == 0 || hidden == 0 || out == 0)
        return 0;
    /* In 64 bits, and the product tested before it is formed: the sizes come
     * from outside and must not wrap into a length that happens to match. */
    inOut = in + out;
    if (inOut > maxElements || hidden > maxElements / inOut)
        return 0;
    elements = hidden * inOut + hidden + out;
    if (elements > maxElements)
        return 0;
    if ((uint64_t)length != 16u + 8u * elements)
        return 0;
    if (numInput)
        *numInput = (uint32_t)in;
    if (numHidden)
        *numHidden = (uint32_t)hidden;
    if (numOutput)
        *numOutput = (uint32_t)out;
    return 1;
}

/* One node's activation from its threshold and weighted sum. */
static inline double mavoActivation(double threshold, double sum)
{
    return 1.0 / (MAVO_EMBED_POW_E(-1.0 * (threshold + sum)) + 1.0);
}

/* The forward pass over a checked image: hidden activations into hidden,
 * then the outputs. The inputs are not read after the hidden layer, which is
 * why outputs may share their array. */
static void mavoForward(const unsigned char *image, uint32_t numInput,
                        uint32_t numHidden, uint32_t numOutput,
                        const double *inputs, double *outputs, double *hidden)
{
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
    const unsigned char *weights = image + 16;
    const unsigned char *thresholds =
        weights + (size_t)numHidden * (numInput + numOutput) * 8u;
    const uint32_t outputBlock = numInput * numHidden;
    uint32_t h, i, o;

    for (h = 0; h < numHidden; ++h) {
        double sum = 0.0;
        for (i = 0; i < numInput; ++i)
            sum = sum + inputs[i] * mavoReadDouble(weights, h * numInput + i);
        hidden[h] = mavoActivation(mavoReadDouble(thresholds, h), sum);
    }
    for (o = 0; o < numOutput; ++o) {
        double sum = 0.0;
        for (h = 0; h < numHidden; ++h)
            sum = sum + hidden[h]
                  * mavoReadDouble(weights, outputBlock + o * numHidden + h);
        outputs[o] = mavoActivation(mavoReadDouble(thresholds, numHidden + o), sum);
    }
}

int mavoRun(const unsigned char *image, size_t length, const double *inputs,
            double *outputs, double *scratch)
{
    uint32_t numInput, numHidden, numOutput;

    if (!inputs || !outputs || !scratch
        || !mavoCheckImage(image, length, &numInput, &numHidden, &numOutput))
        return 0;
    mavoForward(image, numInput, numHidden, numOutput, inputs, outputs, scratch);
    return 1;
}

/* The bits of a double as an unsigned number that grows with the value:
 * negative numbers below positive ones, -0 just below +0. */
static inline uint64_t mavoOrdered(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) ? UINT64_C(0x7fffffffffffffff) - (bits & UINT64_C(0x7fffffffffffffff))
                        : bits | UINT64_C(0x8000000000000000);
}

/* The difference of two doubles in units in the last place: the number of
 * steps from one double to the next that lead from a to b. */
static uint64_t mavoUlps(double a, double b)
{
    uint64_t x, y;
    if (a != a || b != b)
        return (a != a && b != b) ? 0 : UINT64_MAX;
    x = mavoOrdered(a);
    y = mavoOrdered(b);
    return x > y ? x - y : y - x;
}

/* The largest difference, in units in the last place, that another pow can
 * make in output o, whose value in the table is s: with z its threshold plus
 * sum here and A the sum of |hidden activation x weight| over the n hidden
 * nodes, 13 + (1 - s) ((17 + 2.1 n) A + 2.1 |z|) (README.md derives it). It
 * carries a margin, so its own rounding does not matter. */
static double mavoPowBound(const unsigned char *image, uint32_t numInput,
                           uint32_t numHidden, uint32_t numOutput, uint32_t o,
                           const double *hidden, double s)
{
    const unsigned char *weights = image + 16;
    const unsigned char *row =
        weights + ((size_t)numInput * numHidden + (size_t)o * numHidden) * 8u;
    const unsigned char *thresholds =
        weights + (size_t)numHidden * (numInput + numOutput) * 8u;
    double a = 0.0, sum = 0.0, z;
    uint32_t h;

    if (!(s >= 0.0 && s <= 1.0))
        return 0.0; /* no pow makes an output outside [0, 1] */
    for (h = 0; h < numHidden; ++h) {
        double term = hidden[h] * mavoReadDouble(row, h);
        sum = sum + term;
        a += term < 0 ? -term : term;
    }
    z = mavoReadDouble(thresholds, numHidden + o) + sum;
    return 13.0 + (1.0 - s) * ((17.0 + 2.1 * numHidden) * a + 2.1 * (z < 0 ? -z : z));
}

int mavoSelfTest(const unsigned char *image, size_t length,
                 const unsigned char *tests, size_t testsLength, double *scratch,
                 uint64_t *largestUlps, int *powExplained)
{
    uint32_t numInput, numHidden, numOutput, i, o;
    size_t vectorBytes, at;
    uint64_t largest = 0;
    int explained = 1;
    double *inputs, *hidden, *outputs;

    if (!tests || !scratch
        || !mavoCheckImage(image, length, &numInput, &numHidden, &numOutput))
        return 0;
    vectorBytes = ((size_t)numInput + numOutput) * 8u;
    if (testsLength == 0 || testsLength % vectorBytes != 0)
        return 0;
    inputs = scratch;
    hidden = scratch + numInput;
    outputs = hidden + numHidden;
    for (at = 0; at < testsLength; at += vectorBytes) {
        const unsigned char *vector = tests + at;
        for (i = 0; i < numInput; ++i)
            inputs[i] = mavoReadDouble(vector, i);
        mavoForward(image, numInput, numHidden, numOutput, inputs, outputs, hidden);
        for (o = 0; o < numOutput; ++o) {
            double expected = mavoReadDouble(vector, numInput + o);
            uint64_t ulps = mavoUlps(outputs[o], expected);
            if (ulps > largest)
                largest = ulps;
            if (ulps != 0
                && !((double)ulps <= mavoPowBound(image, numInput, numHidden,
                                                  numOutput, o, hidden, expected)))
                explained = 0;
        }
    }
    if (largestUlps)
        *largestUlps = largest;
    if (powExplained)
        *powExplained = explained;
    return 1;
}

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#endif /* MAVO_EMBED_IMPLEMENTED */
#endif /* MAVO_EMBED_IMPLEMENTATION */
