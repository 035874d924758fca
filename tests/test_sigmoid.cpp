// test_sigmoid.cpp - the powers of the sigmoid: every routine this processor
// runs gives the C library's pow bit for bit, the start-up check rejects a
// routine that does not, and the choice by name.
#include "nn_powe.h"
#include "nn_sigmoid.h"
#include "nn_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kEuler = 2.718281828459045;

struct Random {
    uint64_t state;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double uniform(double low, double high) { return low + (high - low) * (double(next() >> 11) * 0x1p-53); }
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The routines of the C library's bits this processor runs, whether or not
// they passed their start-up check: a routine that fails it must fail here.
std::vector<const NNSigmoid *> libcRoutines()
{
    std::vector<const NNSigmoid *> routines = {nnSigmoidLibc()};
    if (const NNSigmoid *avx2 = nnSigmoidAvx2())
        routines.push_back(avx2);
    return routines;
}

// Arguments of every class: the random ranges the sigmoid sees most (a few
// tens either side of 0), the whole range of normal results and beyond it,
// tiny ones, the edges of the table intervals with their neighbours, and the
// special values.
std::vector<double> manyArguments()
{
    std::vector<double> xs;
    Random random{0x2545f4914f6cdd1du};
    for (int k = 0; k < 6000000; ++k)
        xs.push_back(random.uniform(-40.0, 40.0));
    for (int k = 0; k < 2500000; ++k)
        xs.push_back(random.uniform(-760.0, 760.0));
    for (int k = 0; k < 500000; ++k)
        xs.push_back(std::ldexp(random.uniform(-1.0, 1.0), -int(random.next() % 1100)));
    const double step = 1.0 / NN_POWE_INV_L;
    for (int m = -131000; m <= 131000; m += 1) {
        const double edge = (m + 0.5) * step;
        xs.push_back(edge);
        xs.push_back(std::nextafter(edge, -INFINITY));
        xs.push_back(std::nextafter(edge, INFINITY));
        xs.push_back(m * step);
    }
    for (double x : {NN_POWE_LIMIT, 709.782712893384, 709.7827128933841, -708.3964185322641, -708.39641853226408,
                     -744.4400719213812, -745.1332191019411, -745.1332191019412}) {
        double up = x, down = x;
        for (int k = 0; k < 1000; ++k) {
            xs.push_back(up);
            xs.push_back(down);
            xs.push_back(-up);
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, -INFINITY);
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                     DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, 1.0, -1.0})
        xs.push_back(x);
    return xs;
}

TEST(Sigmoid, EveryRoutineGivesTheBitsOfTheCLibrarysPow)
{
    const std::vector<double> xs = manyArguments();
    ASSERT_GE(xs.size(), 10000000u);
    std::vector<double> expected(xs.size());
    for (size_t k = 0; k < xs.size(); ++k)
        expected[k] = std::pow(kEuler, xs[k]);
    for (const NNSigmoid *routine : libcRoutines()) {
        SCOPED_TRACE(routine->name);
        // In place and into another array, in calls of odd lengths so that
        // every tail of a vector is used, and in the short calls of small
        // layers (one to nine arguments, another path), in place.
        std::vector<double> ys = xs, other(xs.size()), few = xs;
        size_t done = 0;
        for (uint32_t length = 1; done < xs.size(); length = length % 37 + 1) {
            const uint32_t n = uint32_t(std::min<size_t>(length * 1000 + length, xs.size() - done));
            routine->powers(ys.data() + done, ys.data() + done, n);
            routine->powers(xs.data() + done, other.data() + done, n);
            done += n;
        }
        for (size_t k = 0, n = 1; k < xs.size(); k += n, n = n % 9 + 1)
            routine->powers(few.data() + k, few.data() + k, uint32_t(std::min(n, xs.size() - k)));
        size_t differences = 0;
        for (size_t k = 0; k < xs.size(); ++k)
            if (!sameBits(ys[k], expected[k]) || !sameBits(other[k], expected[k]) || !sameBits(few[k], expected[k]) ||
                !sameBits(routine->power(xs[k]), expected[k]))
                if (++differences <= 5)
                    ADD_FAILURE() << std::hexfloat << "x = " << xs[k] << ": " << ys[k] << ", pow " << expected[k];
        EXPECT_EQ(differences, 0u);
        // The sigmoids of small layers and of layers of any size, where the
        // routine has them: the exponent of each argument x is
        // -1.0 * (-x + 0.0), the sum with its sign turned (a NaN's too). The
        // layers in calls of one to 150 (every tail of a vector, blocks of
        // 64 and what follows them).
        if (!routine->fewActivations && !routine->activations)
            continue;
        const std::vector<double> thresholds = [&] {
            std::vector<double> t(xs.size());
            for (size_t k = 0; k < xs.size(); ++k)
                t[k] = -xs[k];
            return t;
        }();
        const std::vector<double> sums(xs.size(), 0.0);
        const struct {
            const char *name;
            NNActivations routine;
            size_t longest;
        } forms[] = {{"small layers", routine->fewActivations, NN_FEW_ACTIVATIONS},
                     {"layers", routine->activations, 150}};
        for (const auto &form : forms) {
            if (!form.routine)
                continue;
            SCOPED_TRACE(form.name);
            std::vector<double> activations(xs.size());
            for (size_t k = 0, n = 1; k < xs.size(); k += n, n = n % form.longest + 1)
                form.routine(thresholds.data() + k, sums.data() + k, activations.data() + k,
                             uint32_t(std::min(n, xs.size() - k)));
            size_t wrong = 0;
            for (size_t k = 0; k < xs.size(); ++k) {
                const double want = 1.0 / (std::pow(kEuler, -(thresholds[k] + sums[k])) + 1.0);
                if (!sameBits(activations[k], want) && ++wrong <= 5)
                    ADD_FAILURE() << std::hexfloat << "sigmoid, x = " << xs[k] << ": " << activations[k] << ", "
                                  << want;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(Sigmoid, TheDoubleDoubleCoreSettlesMostArgumentsAndOnlyWithPowsBits)
{
    Random random{0x9e3779b97f4a7c15u};
    int settled = 0;
    const int count = 1000000;
    for (int k = 0; k < count; ++k) {
        const double x = random.uniform(-30.0, 30.0);
        double y;
        if (nnPoweLibc(x, &y)) {
            ++settled;
            ASSERT_TRUE(sameBits(y, std::pow(kEuler, x))) << std::hexfloat << x;
        }
    }
    // Only the arguments near a midpoint between two doubles (about 6 %)
    // are left to pow.
    EXPECT_GT(settled, count * 9 / 10);
    double y;
    for (double x : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 709.0, -709.0, 0.0, -0.0})
        EXPECT_EQ(nnPoweLibc(x, &y), 0) << x;
}

// Routines that differ from pow in one class of arguments each.
void powersOfPow(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        y[k] = std::pow(kEuler, x[k]);
}

void powersOfExp(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        y[k] = std::exp(x[k]);
}

void powersWrongForNaN(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        y[k] = std::isnan(x[k]) ? 0.0 : std::pow(kEuler, x[k]);
}

void powersWrongNearOverflow(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        y[k] = x[k] > 709.0 ? INFINITY : std::pow(kEuler, x[k]);
}

void powersWrongLastLane(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        y[k] = std::pow(kEuler, x[k]);
    if (n % 4 == 3)
        y[n - 1] = std::nextafter(y[n - 1], 0.0);
}

// Wrong only in the short calls of small layers, on ordinary arguments.
void powersWrongInShortCalls(const double *x, double *y, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        y[k] = std::pow(kEuler, x[k]);
        if (n <= 8 && std::fabs(x[k]) > 2.0 && std::fabs(x[k]) < 40.0)
            y[k] = std::nextafter(y[k], 0.0);
    }
}

double powerLibc(double x) { return std::pow(kEuler, x); }

// Right but for the fifth of five sigmoids.
void activationsWrongForFive(const double *thresholds, const double *sums, double *activations, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        activations[k] = 1.0 / (std::pow(kEuler, -(thresholds[k] + sums[k])) + 1.0);
    if (n == 5)
        activations[4] = std::nextafter(activations[4], 2.0);
}

// Right but for the lanes after a first block of 64.
void activationsWrongAfterABlock(const double *thresholds, const double *sums, double *activations, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        activations[k] = 1.0 / (std::pow(kEuler, -(thresholds[k] + sums[k])) + 1.0);
    for (uint32_t k = 64; k < n; ++k)
        activations[k] = std::nextafter(activations[k], 2.0);
}

double powerWrongAbove(double x) { return x > 3.0 ? std::exp(x) : std::pow(kEuler, x); }

TEST(Sigmoid, TheStartUpCheckTakesOnlyARoutineWithPowsBits)
{
    for (const NNSigmoid *routine : libcRoutines())
        EXPECT_EQ(nnSigmoidSelfCheck(routine), 1) << routine->name;
    const NNSigmoid wrong[] = {
        {"exp(x), not pow(e, x)", powersOfExp, powerLibc, nullptr, nullptr},
        {"NaN arguments", powersWrongForNaN, powerLibc, nullptr, nullptr},
        {"near the overflow limit", powersWrongNearOverflow, powerLibc, nullptr, nullptr},
        {"the last of three lanes", powersWrongLastLane, powerLibc, nullptr, nullptr},
        {"calls of one to eight", powersWrongInShortCalls, powerLibc, nullptr, nullptr},
        {"one argument alone", powersOfPow, powerWrongAbove, nullptr, nullptr},
        {"the sigmoids of small layers", powersOfPow, powerLibc, activationsWrongForFive, nullptr},
        {"the sigmoids of layers after 64 nodes", powersOfPow, powerLibc, nullptr, activationsWrongAfterABlock}};
    for (const NNSigmoid &routine : wrong)
        EXPECT_EQ(nnSigmoidSelfCheck(&routine), 0) << routine.name;
    EXPECT_EQ(nnSigmoidSelfCheck(nullptr), 0);
}

TEST(Sigmoid, ChoiceByName)
{
    const NNSigmoid *before = nnSigmoid();
    EXPECT_EQ(nnSigmoidChoose("fast"), 0);
    EXPECT_EQ(nnSigmoidChoose(nullptr), 0);
    EXPECT_EQ(nnSigmoid(), before);
    ASSERT_EQ(nnSigmoidChoose("libc"), 1);
    // The vector routine stands in for pow wherever it runs and the kernel
    // in use allows AVX2.
    const NNSigmoid *avx2 = nnKernelInUse() == NN_KERNEL_AVX2 ? nnSigmoidAvx2() : nullptr;
    EXPECT_STREQ(nnSigmoidName(), avx2 ? "libc-avx2" : "libc");
    ASSERT_EQ(nnSigmoidChoose("exact"), nnSigmoidExact() ? 1 : 0);
    if (nnSigmoidExact()) {
        // The same for the correctly rounded powers; the name stays.
        const NNSigmoid *exactAvx2 = nnKernelInUse() == NN_KERNEL_AVX2 ? nnSigmoidExactAvx2() : nullptr;
        EXPECT_EQ(nnSigmoid(), exactAvx2 ? exactAvx2 : nnSigmoidExact());
        EXPECT_STREQ(nnSigmoidName(), "exact");
    }
    nnSigmoidChoose(std::strcmp(before->name, "exact") == 0 ? "exact" : "libc");
}

} // namespace
