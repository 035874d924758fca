// test_exactpow.cpp - the exact power, pow(2.718281828459045, x) correctly
// rounded, of mavo_embed.h and of the engine's exact sigmoid, against a
// reference of 113 bits or more: every argument class a sigmoid meets, ten
// million arguments in all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(MAVO_HAVE_QUADMATH)
#include <quadmath.h>
#endif

#define MAVO_EMBED_EXACT_POW
#include "mavo_embed.h"
#include "nn_powe.h"
#include "nn_sigmoid.h"
#include "test_support.h"

namespace {

const double kBase = 2.718281828459045;

// The correctly rounded power, from a wider evaluation that rounds once into
// a double: GCC's __float128 where there is one, else a long double of 113
// bits (s390x, aarch64). Elsewhere (32-bit ARM) no type of the compiler is
// wider than double, and the reference is the header's own 192-bit
// fixed-point evaluation, made of integer operations only; on the machines
// above it is itself checked against the wider type (SlowPathMatches...).
const char *referenceName()
{
#if defined(MAVO_HAVE_QUADMATH)
    return "__float128 powq";
#elif LDBL_MANT_DIG >= 113
    return "long double powl";
#else
    return "192-bit fixed point";
#endif
}

bool independentReference()
{
#if defined(MAVO_HAVE_QUADMATH) || LDBL_MANT_DIG >= 113
    return true;
#else
    return false;
#endif
}

double referencePow(double x)
{
#if defined(MAVO_HAVE_QUADMATH)
    return double(powq(__float128(kBase), __float128(x)));
#elif LDBL_MANT_DIG >= 113
    return double(powl((long double)kBase, (long double)x));
#else
    // The 192-bit evaluation serves |x| <= 746 (checked against a wider type
    // where there is one); beyond it the results are plain: NaN stays NaN,
    // B^x overflows from 709.79 on and rounds to +0 below -745.14.
    if (std::isnan(x))
        return x;
    if (x > 746.0)
        return INFINITY;
    if (x < -746.0)
        return 0.0;
    return mavoPoweSlow(x);
#endif
}

uint64_t bitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool sameResult(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// A generator of our own, so the arguments are the same on every machine.
struct SplitMix {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += UINT64_C(0x9e3779b97f4a7c15));
        z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
        z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 random bits.
    double unit() { return double(next() >> 11) * 0x1p-53; }
};

// Argument number i of the random part: classes in turn.
double randomArgument(SplitMix &random, uint64_t i)
{
    switch (i % 6) {
    case 0: // the whole range of results, overflow and underflow included
        return -750.0 + 1462.0 * random.unit();
    case 1: // where sigmoid arguments mostly are
        return -40.0 + 80.0 * random.unit();
    case 2: // near zero, down to 2^-80, and near the largest ones
        return std::ldexp(1.0 + random.unit(), -int(random.next() % 90)) *
               (random.next() & 1 ? 1.0 : -1.0);
    case 3: { // the boundaries of the table intervals, k ln2 / 128, a few steps off
        double k = double(int64_t(random.next() % 261000) - 130500);
        double x = k * 0.005415212348111709; // ln2 / 128
        int64_t steps = int64_t(random.next() % 9) - 4;
        return fromBits(bitsOf(x) + uint64_t(steps));
    }
    case 4: // every double of a random binade, sign and exponent in the range
        return fromBits((random.next() & UINT64_C(0x800fffffffffffff)) |
                        (uint64_t(1013 + random.next() % 22) << 52));
    default: // multiples of 2^-10: exact inputs of small networks
        return double(int64_t(random.next() % 1460000) - 730000) / 1024.0;
    }
}

// The hand-picked arguments: zeros, infinities, NaN, subnormals, the ends of
// the result range (overflow near 709.78, subnormal results below -708.40,
// zero below -745.13) and the edges between the two evaluations.
std::vector<double> specialArguments()
{
    std::vector<double> xs = {0.0,     -0.0,    1.0,     -1.0,   0.5,      2.0,      -2.0,
                              INFINITY, -INFINITY, NAN,   -NAN,   4.9e-324, -4.9e-324, 2.2250738585072014e-308,
                              1e-300,  -1e-300, 1e-17,   -1e-17,  0x1p-60,  -0x1p-60, 0x1p-54,
                              -0x1p-54, 700.0,  -700.0,  708.0,   709.0,    -709.0,   709.78,
                              709.79,  710.0,   -708.39, -708.4,  -745.13,  -745.14,  -746.0,
                              1e300,   -1e300,  DBL_MAX, -DBL_MAX};
    // A few steps around each edge.
    for (double edge : {709.782712893384, -708.3964185322641, -745.1332191019412, -700.0, 709.0,
                        710.0, -746.0, 0x1p-60, -0x1p-60})
        for (int64_t s = -50; s <= 50; ++s)
            xs.push_back(fromBits(bitsOf(edge) + uint64_t(s)));
    return xs;
}

// Under an emulator (the cross test sets MAVO_EMULATED) or in an unoptimised
// or sanitizer build the count is smaller: every class still runs.
uint64_t randomCount(uint64_t native, uint64_t emulated)
{
    return mavotest::countForThisRun(native, emulated);
}

struct Mismatch {
    const char *where;
    double x, got, expected;
};

// The forms of the exact power that must agree with the reference: the
// header's mavoExactPowE, one argument at a time, and the engine's exact
// sigmoid, a block of arguments at a time (the training loop's way), in each
// routine this processor runs (one argument after another, and four at a
// time with AVX2), into another array, in place, in the short calls of small
// layers and one argument at a time.
struct Forms {
    double (*single)(double);
    bool withEngine;
};

const char *const kBatchNames[] = {"engine",           "engine, in place",           "engine, calls of 1 to 9",
                                   "engine AVX2",      "engine AVX2, in place",      "engine AVX2, calls of 1 to 9"};

std::vector<const NNSigmoid *> engineRoutines()
{
    std::vector<const NNSigmoid *> routines = {nnSigmoidExact()};
    if (const NNSigmoid *avx2 = nnSigmoidExactAvx2())
        routines.push_back(avx2);
    return routines;
}

// Compares the forms with the reference on the special arguments and on
// count random ones, spread over threads. Returns: the first few mismatches,
// and the number of them through total.
std::vector<Mismatch> compareWithReference(const Forms &forms, uint64_t count, uint64_t seed,
                                           uint64_t &total)
{
    const std::vector<const NNSigmoid *> engines = forms.withEngine ? engineRoutines() : std::vector<const NNSigmoid *>();
    std::atomic<uint64_t> mismatches{0};
    auto check = [&](const std::vector<double> &xs, std::vector<Mismatch> &found) {
        std::vector<std::vector<double>> batches;
        for (const NNSigmoid *engine : engines) {
            batches.emplace_back(xs.size());
            engine->powers(xs.data(), batches.back().data(), uint32_t(xs.size()));
            batches.push_back(xs);
            engine->powers(batches.back().data(), batches.back().data(), uint32_t(xs.size()));
            // The short calls of small layers, in place as the training loop
            // makes them.
            batches.push_back(xs);
            for (size_t k = 0, n = 1; k < xs.size(); k += n, n = n % 9 + 1)
                engine->powers(batches.back().data() + k, batches.back().data() + k,
                               uint32_t(std::min(n, xs.size() - k)));
        }
        // The sigmoids of small layers and of whole layers (the AVX2 routine
        // has them), in calls of one to eight and in one call: the exponent
        // of x is -1.0 * (-x + 0.0).
        std::vector<double> sigmoids, layer;
        for (const NNSigmoid *engine : engines) {
            std::vector<double> thresholds(xs.size()), sums(xs.size(), 0.0);
            for (size_t i = 0; i < xs.size(); ++i)
                thresholds[i] = -xs[i];
            if (engine->fewActivations) {
                sigmoids.resize(xs.size());
                for (size_t k = 0, n = 1; k < xs.size(); k += n, n = n % NN_FEW_ACTIVATIONS + 1)
                    engine->fewActivations(thresholds.data() + k, sums.data() + k, sigmoids.data() + k,
                                           uint32_t(std::min(n, xs.size() - k)));
            }
            if (engine->activations) {
                layer.resize(xs.size());
                engine->activations(thresholds.data(), sums.data(), layer.data(), uint32_t(xs.size()));
            }
        }
        for (size_t i = 0; i < xs.size(); ++i) {
            const double expected = referencePow(xs[i]);
            const double single = forms.single(xs[i]);
            if (!sameResult(single, expected)) {
                ++mismatches;
                if (found.size() < 5)
                    found.push_back({"header", xs[i], single, expected});
            }
            const double want = sigmoids.empty() && layer.empty() ? 0.0 : 1.0 / (referencePow(-(-xs[i] + 0.0)) + 1.0);
            if (!sigmoids.empty() && !sameResult(sigmoids[i], want)) {
                ++mismatches;
                if (found.size() < 5)
                    found.push_back({"engine AVX2, sigmoids of small layers", xs[i], sigmoids[i], want});
            }
            if (!layer.empty() && !sameResult(layer[i], want)) {
                ++mismatches;
                if (found.size() < 5)
                    found.push_back({"engine AVX2, sigmoids of a layer", xs[i], layer[i], want});
            }
            for (const NNSigmoid *engine : engines)
                if (!sameResult(engine->power(xs[i]), expected)) {
                    ++mismatches;
                    if (found.size() < 5)
                        found.push_back({engine == engines[0] ? "engine, one" : "engine AVX2, one", xs[i],
                                         engine->power(xs[i]), expected});
                }
            for (size_t b = 0; b < batches.size(); ++b)
                if (!sameResult(batches[b][i], expected)) {
                    ++mismatches;
                    if (found.size() < 5)
                        found.push_back({kBatchNames[b], xs[i], batches[b][i], expected});
                }
        }
    };
    std::vector<Mismatch> found;
    check(specialArguments(), found);
    unsigned threads = std::thread::hardware_concurrency();
    threads = threads == 0 ? 2 : (threads > 8 ? 8 : threads);
    std::vector<std::vector<Mismatch>> perThread(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            SplitMix random = {seed + t};
            std::vector<double> xs;
            for (uint64_t i = t; i < count; i += threads) {
                xs.push_back(randomArgument(random, i));
                // Blocks of odd lengths: every tail of a vector is used.
                if (xs.size() == 997 + t % 3) {
                    check(xs, perThread[t]);
                    xs.clear();
                }
            }
            check(xs, perThread[t]);
        });
    for (std::thread &thread : pool)
        thread.join();
    for (const std::vector<Mismatch> &list : perThread)
        found.insert(found.end(), list.begin(), list.end());
    total = mismatches;
    return found;
}

void reportMismatches(const std::vector<Mismatch> &found, uint64_t total)
{
    EXPECT_EQ(total, 0u) << "reference: " << referenceName();
    for (size_t i = 0; i < found.size() && i < 10; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "%s, x = %a: %a, reference %a", found[i].where, found[i].x,
                      found[i].got, found[i].expected);
        ADD_FAILURE() << line;
    }
}

TEST(ExactPow, MatchesAWiderReferenceOnTenMillionArguments)
{
    ASSERT_NE(nnSigmoidExact(), nullptr);
    uint64_t total = 0;
    std::vector<Mismatch> found = compareWithReference({mavoExactPowE, true},
                                                       randomCount(10000000, 200000), 17, total);
    reportMismatches(found, total);
}

// The second evaluation decides only the rare arguments near a halfway
// point; here it runs on its own, over the whole range it serves.
TEST(ExactPow, SlowPathMatchesAWiderReference)
{
    if (!independentReference()) {
        // Without a wider type it is the reference itself; it still has to
        // agree with the first evaluation wherever that one is sure.
        SplitMix random = {5};
        for (int i = 0; i < 20000; ++i) {
            double x = randomArgument(random, uint64_t(i));
            if (std::fabs(x) > 746.0)
                continue;
            ASSERT_PRED2(sameResult, mavoPoweSlow(x), mavoExactPowE(x)) << x;
        }
        return;
    }
    uint64_t total = 0;
    std::vector<Mismatch> found = compareWithReference(
        {[](double x) { return std::fabs(x) <= 746.0 ? mavoPoweSlow(x) : referencePow(x); }, false},
        randomCount(300000, 20000), 29, total);
    reportMismatches(found, total);
}

// The double-double of nn_powe.h against the wider reference: hi + lo
// within NN_POWE_ERROR of B^x * 2^-k (the bound its comment derives, on
// which both of the engine's rules for a settled result rest) and hi the
// rounding of hi + lo. Only where there is a type wider than double.
#if defined(MAVO_HAVE_QUADMATH) || LDBL_MANT_DIG >= 113
TEST(ExactPow, TheDoubleDoubleStaysWithinItsErrorBound)
{
#if defined(MAVO_HAVE_QUADMATH)
    typedef __float128 Wide;
    auto widePow = [](double x) { return powq(__float128(kBase), __float128(x)); };
#elif LDBL_MANT_DIG >= 113
    typedef long double Wide;
    auto widePow = [](double x) { return powl((long double)kBase, (long double)x); };
#endif
    SplitMix random = {41};
    const uint64_t count = randomCount(500000, 50000);
    double largest = 0.0; // of |error| / NN_POWE_ERROR
    double worstX = 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        // The sigmoid's range and the whole range of the evaluation.
        const double x = i % 2 ? -40.0 + 80.0 * random.unit() : -NN_POWE_LIMIT + 2 * NN_POWE_LIMIT * random.unit();
        NNPoweParts parts;
        ASSERT_EQ(nnPoweReduce(x, &parts), 1) << x;
        ASSERT_EQ(bitsOf(parts.hi + parts.lo), bitsOf(parts.hi)) << x;
        ASSERT_GT(parts.hi, 0.99);
        ASSERT_LT(parts.hi, 2.02);
        const Wide scaled = widePow(x) / Wide(nnPoweScale(parts.k));
        const Wide error = (Wide(parts.hi) - scaled) + Wide(parts.lo);
        const double ratio = std::fabs(double(error / Wide(NN_POWE_ERROR)));
        if (ratio > largest) {
            largest = ratio;
            worstX = x;
        }
    }
    RecordProperty("largest_error_of_the_bound", std::to_string(largest));
    EXPECT_LT(largest, 1.0) << std::hexfloat << "x = " << worstX;
    // The bound is not loose by orders of magnitude either: a largest error
    // far below it would mean the test measures nothing.
    EXPECT_GT(largest, 1.0 / 64);
}
#endif

TEST(ExactPow, ExactCasesAndLimits)
{
    EXPECT_EQ(bitsOf(mavoExactPowE(0.0)), bitsOf(1.0));
    EXPECT_EQ(bitsOf(mavoExactPowE(-0.0)), bitsOf(1.0));
    EXPECT_EQ(bitsOf(mavoExactPowE(1.0)), bitsOf(kBase)); // the base itself, exactly
    EXPECT_EQ(mavoExactPowE(INFINITY), INFINITY);
    EXPECT_EQ(bitsOf(mavoExactPowE(-INFINITY)), bitsOf(0.0));
    EXPECT_TRUE(std::isnan(mavoExactPowE(NAN)));
    EXPECT_EQ(mavoExactPowE(1000.0), INFINITY);
    EXPECT_EQ(bitsOf(mavoExactPowE(-1000.0)), bitsOf(0.0));
    // The smallest subnormal, and the largest double below overflow.
    EXPECT_EQ(bitsOf(mavoExactPowE(-745.0)), bitsOf(4.9e-324));
    EXPECT_LT(mavoExactPowE(709.78), INFINITY);
    // The sigmoid of mavo at 0: 1 / (1 + 1) exactly.
    EXPECT_EQ(1.0 / (mavoExactPowE(-1.0 * 0.0) + 1.0), 0.5);
}

// The engine's double-double (nn_powe.h) and the header's share one table
// and one set of constants, each written out in its own file; they must be
// the same numbers. The split of the header's high parts must be exact.
TEST(ExactPow, TheEngineAndTheHeaderHoldTheSameTable)
{
    EXPECT_EQ(bitsOf(MAVO_POWE_C), bitsOf(NN_POWE_C));
    EXPECT_EQ(bitsOf(MAVO_POWE_INV_L), bitsOf(NN_POWE_INV_L));
    EXPECT_EQ(bitsOf(MAVO_POWE_L1), bitsOf(NN_POWE_L1));
    EXPECT_EQ(bitsOf(MAVO_POWE_L2), bitsOf(NN_POWE_L2));
    for (int j = 0; j < 128; ++j) {
        SCOPED_TRACE(j);
        const double *row = mavoPoweTable[j];
        EXPECT_EQ(bitsOf(row[0]), bitsOf(nnPoweHi[j]));
        EXPECT_EQ(bitsOf(row[1]), bitsOf(nnPoweLo[j]));
        EXPECT_EQ(row[2] + row[3], row[0]);
        EXPECT_EQ(bitsOf(row[2]) & ((UINT64_C(1) << 27) - 1), 0u); // 26 bits at most
    }
}

} // namespace
