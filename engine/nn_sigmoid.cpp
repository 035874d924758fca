// nn_sigmoid.cpp - the choice of the sigmoid's powers and the check of the
// vector routine against the C library's pow. This file is compiled for the
// base instruction set: it asks the processor before it touches the AVX2
// routine.
#include "nn_sigmoid.h"
#include "nn_kernel.h"

#include "nn_powe.h"

// The correctly rounded power: the C99 code of the embed header, so that a
// program built with -DMAVO_EMBED_EXACT_SIGMOID computes the same bits.
#define MAVO_EMBED_EXACT_POW
#include "mavo_embed.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern const NNSigmoid *const nnSigmoidAvx2Build;      // nn_sigmoid_avx2.cpp
extern const NNSigmoid *const nnSigmoidExactAvx2Build; // nn_sigmoid_avx2.cpp

namespace {

constexpr double kEuler = 2.718281828459045;

double libcPower(double x) { return std::pow(kEuler, x); }

void libcPowers(const double *exponents, double *powers, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        powers[k] = std::pow(kEuler, exponents[k]);
}

const NNSigmoid kLibc = {"libc", libcPowers, libcPower, nullptr, nullptr};

// The C library's bits, from the vector routine when it has passed its check
// and MAVO_KERNEL allows AVX2 (MAVO_KERNEL=plain keeps every vector routine out).
const NNSigmoid *bestLibc()
{
    static const NNSigmoid *const best = [] {
        const NNSigmoid *avx2 = nnKernelInUse() == NN_KERNEL_AVX2 ? nnSigmoidAvx2() : nullptr;
        return avx2 && nnSigmoidSelfCheck(avx2) ? avx2 : &kLibc;
    }();
    return best;
}

int checkExact(const NNSigmoid *sigmoid);

// The correctly rounded powers, from the vector routine when it has passed
// its check and MAVO_KERNEL allows AVX2.
const NNSigmoid *bestExact()
{
    static const NNSigmoid *const best = [] {
        const NNSigmoid *avx2 = nnKernelInUse() == NN_KERNEL_AVX2 ? nnSigmoidExactAvx2() : nullptr;
        return avx2 && checkExact(avx2) ? avx2 : nnSigmoidExact();
    }();
    return best;
}

const NNSigmoid *byName(const char *name)
{
    if (std::strcmp(name, "libc") == 0)
        return bestLibc();
    if (std::strcmp(name, "exact") == 0)
        return bestExact();
    return nullptr;
}

std::atomic<const NNSigmoid *> chosen{nullptr};

// A fixed generator (xorshift64): the same arguments in every process.
uint64_t nextRandom(uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double uniform(uint64_t &state, double low, double high)
{
    return low + (high - low) * (double(nextRandom(state) >> 11) * 0x1p-53);
}

// The arguments of the check: special values, the limits of the ranges the
// routine treats on its own, the edges of its table intervals (the
// arguments where x * 128 / ln2 is half an integer, where the rounding of the
// index changes) with their neighbours, and random ones over the range a
// sigmoid sees.
std::vector<double> checkArguments()
{
    const double inf = INFINITY;
    std::vector<double> xs = {0.0, -0.0, inf, -inf, NAN, 1.0, -1.0, 0.5, -0.5, DBL_MIN, -DBL_MIN,
                              DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e-300, -1e-300,
                              0x1p-60, -0x1p-60, 0x1p-30, -0x1p-30, NN_POWE_LIMIT, -NN_POWE_LIMIT,
                              709.782712893384, 709.79, -708.3964185322641, -745.1332191019411,
                              -745.2, -746.0, 710.0, 1000.0, -1000.0};
    for (double x : {NN_POWE_LIMIT, -NN_POWE_LIMIT}) {
        xs.push_back(std::nextafter(x, 0.0));
        xs.push_back(std::nextafter(x, 2 * x));
    }
    const double step = 1.0 / NN_POWE_INV_L;
    for (int m = -1200; m <= 1200; m += 3) {
        const double edge = (m + 0.5) * step;
        xs.push_back(edge);
        xs.push_back(std::nextafter(edge, -inf));
        xs.push_back(std::nextafter(edge, inf));
    }
    for (int m = -100; m <= 100; m += 7)
        xs.push_back(m * step);
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int k = 0; k < 1500; ++k)
        xs.push_back(uniform(state, -40.0, 40.0));
    for (int k = 0; k < 500; ++k)
        xs.push_back(uniform(state, -709.0, 709.0));
    return xs;
}

} // namespace

const NNSigmoid *nnSigmoidLibc(void) { return &kLibc; }

const NNSigmoid *nnSigmoidAvx2(void)
{
#if defined(__x86_64__) || defined(__i386__)
    if (nnSigmoidAvx2Build && __builtin_cpu_supports("avx2"))
        return nnSigmoidAvx2Build;
#endif
    return nullptr;
}

// The correctly rounded powers plug in here.
namespace {

// Correctly rounded powers. The cheaper double-double of nn_powe.h (within
// NN_POWE_ERROR = 2^-59) settles a power whenever no halfway point between two
// doubles lies within its error: then hi + (lo +- 2^-59) both round to hi,
// and so does the exact value. The rest, about one in sixty, and the
// arguments it leaves out take mavoExactPowE.
void exactPowers(const double *exponents, double *powers, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        const double x = exponents[k];
        NNPoweParts parts;
        if (nnPoweReduce(x, &parts) && parts.hi + (parts.lo + NN_POWE_ERROR) == parts.hi &&
            parts.hi + (parts.lo - NN_POWE_ERROR) == parts.hi)
            powers[k] = parts.hi * nnPoweScale(parts.k);
        else
            powers[k] = mavoExactPowE(x);
    }
}

double exactPower(double exponent) { return mavoExactPowE(exponent); }

const NNSigmoid kExact = {"exact", exactPowers, exactPower, nullptr, nullptr};

} // namespace

const NNSigmoid *nnSigmoidExact(void) { return &kExact; }

const NNSigmoid *nnSigmoidExactAvx2(void)
{
#if defined(__x86_64__) || defined(__i386__)
    if (nnSigmoidExactAvx2Build && __builtin_cpu_supports("avx2"))
        return nnSigmoidExactAvx2Build;
#endif
    return nullptr;
}

namespace {

// Returns: 1 when every result of the routine equals reference's on the
// arguments of the start-up check.
int checkAgainst(const NNSigmoid *sigmoid, double (*reference)(double))
{
    if (!sigmoid)
        return 0;
    std::vector<double> xs = checkArguments();
    std::vector<double> ys(xs.size());
    sigmoid->powers(xs.data(), ys.data(), uint32_t(xs.size()));
    for (size_t k = 0; k < xs.size(); ++k) {
        const double expected = reference(xs[k]);
        const double one = sigmoid->power(xs[k]);
        if (std::memcmp(&expected, &ys[k], sizeof expected) != 0 ||
            std::memcmp(&expected, &one, sizeof expected) != 0)
            return 0;
    }
    // Every argument again in calls of one to nine: the short calls of small
    // layers take another path.
    std::vector<double> pieces(xs.size());
    for (size_t k = 0, length = 1; k < xs.size(); k += length, length = length % 9 + 1) {
        const uint32_t n = uint32_t(xs.size() - k < length ? xs.size() - k : length);
        sigmoid->powers(xs.data() + k, pieces.data() + k, n);
    }
    if (std::memcmp(pieces.data(), ys.data(), ys.size() * sizeof(double)) != 0)
        return 0;
    // The sigmoids of small layers, where the routine has them: every
    // argument as an exponent -1.0 * (threshold + 0.0) with the threshold
    // -x, in calls of one to eight. (-1.0 * y is -y; written so, a NaN's
    // sign is that of the routine whatever the compiler makes of it.)
    if (sigmoid->fewActivations) {
        std::vector<double> thresholds(xs.size()), sums(xs.size(), 0.0), activations(xs.size());
        for (size_t k = 0; k < xs.size(); ++k)
            thresholds[k] = -xs[k];
        for (size_t k = 0, length = 1; k < xs.size(); k += length, length = length % NN_FEW_ACTIVATIONS + 1) {
            const uint32_t n = uint32_t(xs.size() - k < length ? xs.size() - k : length);
            sigmoid->fewActivations(thresholds.data() + k, sums.data() + k, activations.data() + k, n);
        }
        for (size_t k = 0; k < xs.size(); ++k) {
            const double expected = 1.0 / (reference(-(thresholds[k] + sums[k])) + 1.0);
            if (std::memcmp(&expected, &activations[k], sizeof expected) != 0)
                return 0;
        }
    }
    // The sigmoids of whole layers, where the routine has them: the same
    // exponents, all of them in one call and in calls of the counts below
    // (tails of every length, blocks of 64 and what follows them).
    if (sigmoid->activations) {
        std::vector<double> thresholds(xs.size()), sums(xs.size(), 0.0), whole(xs.size()), parts(xs.size());
        for (size_t k = 0; k < xs.size(); ++k)
            thresholds[k] = -xs[k];
        sigmoid->activations(thresholds.data(), sums.data(), whole.data(), uint32_t(xs.size()));
        const uint32_t counts[] = {1, 2, 3, 4, 5, 7, 9, 10, 32, 63, 64, 65, 66, 127, 129};
        for (size_t k = 0, c = 0; k < xs.size(); k += counts[c], c = (c + 1) % (sizeof counts / sizeof counts[0])) {
            const uint32_t n = uint32_t(xs.size() - k < counts[c] ? xs.size() - k : counts[c]);
            sigmoid->activations(thresholds.data() + k, sums.data() + k, parts.data() + k, n);
        }
        for (size_t k = 0; k < xs.size(); ++k) {
            const double expected = 1.0 / (reference(-(thresholds[k] + sums[k])) + 1.0);
            if (std::memcmp(&expected, &whole[k], sizeof expected) != 0 ||
                std::memcmp(&expected, &parts[k], sizeof expected) != 0)
                return 0;
        }
    }
    // In place, as the training loop calls it, with every count of lanes
    // (the vector routines take up to eight arguments in the registers, more
    // in blocks of 64, four lanes at a time).
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 41u, 42u, 43u, 63u, 64u, 65u, 66u, 127u, 129u}) {
        std::vector<double> inPlace(xs.begin(), xs.begin() + count);
        sigmoid->powers(inPlace.data(), inPlace.data(), uint32_t(inPlace.size()));
        if (std::memcmp(inPlace.data(), ys.data(), inPlace.size() * sizeof(double)) != 0)
            return 0;
    }
    return 1;
}

int checkExact(const NNSigmoid *sigmoid) { return checkAgainst(sigmoid, exactPower); }

} // namespace

int nnSigmoidSelfCheck(const NNSigmoid *sigmoid) { return checkAgainst(sigmoid, libcPower); }

const NNSigmoid *nnSigmoid(void)
{
    const NNSigmoid *in = chosen.load(std::memory_order_acquire);
    if (in)
        return in;
    const char *wanted = std::getenv("MAVO_SIGMOID");
    const NNSigmoid *first = wanted ? byName(wanted) : nullptr;
    if (!first)
        first = bestLibc();
    const NNSigmoid *expected = nullptr;
    chosen.compare_exchange_strong(expected, first, std::memory_order_acq_rel);
    return chosen.load(std::memory_order_acquire);
}

const char *nnSigmoidName(void) { return nnSigmoid()->name; }

int nnSigmoidChoose(const char *name)
{
    const NNSigmoid *s = name ? byName(name) : nullptr;
    if (!s)
        return 0;
    chosen.store(s, std::memory_order_release);
    return 1;
}
