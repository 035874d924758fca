// Tests of the network engine: record, forward pass, back-propagation,
// training from a file and batch evaluation.
#include "bad_files.h"
#include "nn_internal.h"
#include "nn_text.h"
#include "nn_kernel.h"
#include "nn_trainrun.h"
#include "nn_trainrun_threads.h"
#include "nn_trainthreads.h"
#include "nn_evalpool.h"
#include "nn_team.h"
#include "nnet.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#define MAVO_EMBED_EXACT_POW
#include "mavo_embed.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using mavotest::NetPtr;
using mavotest::TempDir;
using mavotest::readFile;
using mavotest::writeFile;

namespace {

NetPtr makeNet(uint32_t i, uint32_t h, uint32_t o, unsigned seed = 1)
{
    std::srand(seed);
    return NetPtr(NNCreate(i, h, o));
}

uint32_t weightCount(const NNet *n) { return n->numHidden * (n->numInput + n->numOutput); }
uint32_t nodeCount(const NNet *n) { return n->numHidden + n->numOutput; }
uint32_t totalCount(const NNet *n) { return n->numInput + nodeCount(n); }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameParameters(const NNet *a, const NNet *b)
{
    if (a->numInput != b->numInput || a->numHidden != b->numHidden || a->numOutput != b->numOutput)
        return ::testing::AssertionFailure() << "sizes differ";
    for (uint32_t i = 0; i < weightCount(a); ++i)
        if (!sameBits(a->weights[i], b->weights[i]))
            return ::testing::AssertionFailure() << "weight " << i << ": " << a->weights[i]
                                                 << " vs " << b->weights[i];
    for (uint32_t i = 0; i < nodeCount(a); ++i)
        if (!sameBits(a->thresholds[i], b->thresholds[i]))
            return ::testing::AssertionFailure() << "threshold " << i;
    return ::testing::AssertionSuccess();
}

// The power of the sigmoid as the reference takes it: the C library's pow,
// or, when the engine runs the exact sigmoid (MAVO_SIGMOID=exact; ctest runs
// this suite both ways), the correctly rounded power of mavo_embed.h, taken
// from there and not from the engine.
double referencePower(double exponent)
{
    static const bool exact = [] {
        const char *wanted = std::getenv("MAVO_SIGMOID");
        return wanted && std::strcmp(wanted, "exact") == 0;
    }();
    return exact ? mavoExactPowE(exponent) : std::pow(2.718281828459045, exponent);
}

// ---- A plain reference, in the reference order of operations: every weight found
// through NNWeightIndex, the running sum kept in sums. The engine's kernels
// must give exactly these bits.

void referenceForward(NNet *net)
{
    const uint32_t total = totalCount(net);
    for (uint32_t k = net->numInput; k < total; ++k) {
        double *sum = &net->sums[k - net->numInput];
        *sum = 0.0;
        const bool hidden = k < net->numInput + net->numHidden;
        const uint32_t first = hidden ? 0 : net->numInput;
        const uint32_t count = hidden ? net->numInput : net->numHidden;
        for (uint32_t j = 0; j < count; ++j)
            *sum = *sum + net->activations[first + j] * net->weights[NNWeightIndex(net, k, j)];
        net->activations[k] =
            1.0 / (referencePower(-1.0 * (net->thresholds[k - net->numInput] + *sum)) + 1.0);
    }
}

void referenceRun(NNet *net, const double *in, double *out)
{
    for (uint32_t i = 0; i < net->numInput; ++i)
        net->activations[i] = in[i];
    referenceForward(net);
    for (uint32_t o = 0; o < net->numOutput; ++o)
        out[o] = net->activations[net->numInput + net->numHidden + o];
}

void referenceStep(NNet *net, const double *in, const double *target, double wr, double tr)
{
    const uint32_t nI = net->numInput, nH = net->numHidden, nO = net->numOutput;
    std::vector<double> dH(nH), dO(nO);
    referenceRun(net, in, dO.data());
    for (uint32_t o = 0; o < nO; ++o) {
        double a = net->activations[nI + nH + o];
        dO[o] = ((target[o] - a) * a) * (1.0 - a);
    }
    for (uint32_t h = 0; h < nH; ++h) {
        double a = net->activations[nI + h], s = 0.0;
        for (uint32_t o = 0; o < nO; ++o)
            s = s + net->weights[NNWeightIndex(net, nI + nH + o, h)] * dO[o];
        dH[h] = ((1.0 - a) * a) * s;
    }
    for (uint32_t o = 0; o < nO; ++o)
        net->thresholds[nH + o] = tr * dO[o] + net->thresholds[nH + o];
    for (uint32_t o = 0; o < nO; ++o)
        for (uint32_t h = 0; h < nH; ++h) {
            double &w = net->weights[NNWeightIndex(net, nI + nH + o, h)];
            w = (wr * dO[o]) * net->activations[nI + h] + w;
        }
    for (uint32_t h = 0; h < nH; ++h)
        net->thresholds[h] = tr * dH[h] + net->thresholds[h];
    for (uint32_t h = 0; h < nH; ++h)
        for (uint32_t i = 0; i < nI; ++i) {
            double &w = net->weights[NNWeightIndex(net, nI + h, i)];
            w = (wr * dH[h]) * net->activations[i] + w;
        }
}

NetPtr copyNet(const NNet *src)
{
    NetPtr copy(NNCreate(src->numInput, src->numHidden, src->numOutput));
    std::memcpy(copy->weights, src->weights, weightCount(src) * sizeof(double));
    std::memcpy(copy->thresholds, src->thresholds, nodeCount(src) * sizeof(double));
    return copy;
}

const char kXor[] = "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n";

} // namespace

// ---------------------------------------------------------------- record

TEST(Record, CreateRefusesZeroAndOversizedLayers)
{
    struct Case { uint32_t i, h, o; };
    const Case refused[] = {
        {0, 1, 1}, {1, 0, 1}, {1, 1, 0},
        {1, 0x80000000u, 1},            // weights: 2^31 * 2 = 2^32
        {0xFFFFFFFFu, 1, 1},            // numInput + numOutput passes 32 bits
        {65536, 65536, 1},              // weights pass 2^32
        {0x7FFFFFFFu, 1, 0x7FFFFFFFu},  // total nodes pass 2^32
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.h << "," << c.o);
        EXPECT_EQ(NNCreate(c.i, c.h, c.o), nullptr);
    }
}

TEST(Record, FreshNetworkHasZeroSumsAndActivations)
{
    NetPtr net = makeNet(2, 3, 1);
    ASSERT_TRUE(net);
    for (uint32_t k = 0; k < 6; ++k) {
        double t = 9, s = 9, a = 9;
        ASSERT_EQ(NNGetNode(net.get(), k, &t, &s, &a), 1);
        EXPECT_EQ(s, 0.0);
        EXPECT_EQ(a, 0.0);
        if (k < 2) {
            EXPECT_EQ(t, 0.0);
        }
    }
    EXPECT_EQ(NNFree(nullptr), 0);
    EXPECT_EQ(NNRandomize(nullptr), 0);
}

TEST(Record, CopyHoldsEveryValueAndDrawsNoRandomNumber)
{
    NetPtr net = makeNet(3, 2, 2);
    ASSERT_TRUE(net);
    const double inputs[3] = {0.25, -1.5, 2.0};
    double outputs[2];
    ASSERT_EQ(NNRun(net.get(), inputs, outputs), 1);
    srand(41);
    NetPtr copy(NNCopy(net.get()));
    const int next = rand();
    srand(41);
    EXPECT_EQ(rand(), next) << "the copy drew a random number";
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->numInput, 3u);
    EXPECT_EQ(copy->numHidden, 2u);
    EXPECT_EQ(copy->numOutput, 2u);
    EXPECT_EQ(std::memcmp(copy->weights, net->weights, weightCount(net.get()) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(copy->thresholds, net->thresholds, nodeCount(net.get()) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(copy->sums, net->sums, nodeCount(net.get()) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(copy->activations, net->activations, 7 * sizeof(double)), 0);
    // The copy's arrays are its own.
    copy->weights[0] = net->weights[0] + 1.0;
    EXPECT_NE(copy->weights[0], net->weights[0]);
    EXPECT_EQ(NNCopy(nullptr), nullptr);
}

TEST(Record, RandomValuesComeFromRandInOrder)
{
    NetPtr net = makeNet(30, 20, 10, 7);
    ASSERT_TRUE(net);
    // The same draws again: all weights first, then the thresholds.
    std::srand(7);
    bool sawMinusOne = false;
    for (uint32_t i = 0; i < weightCount(net.get()); ++i) {
        double expected = double(std::rand() % 20000 - 10000) / 10000.0;
        ASSERT_TRUE(sameBits(net->weights[i], expected)) << i;
        sawMinusOne |= net->weights[i] == -1.0;
    }
    for (uint32_t i = 0; i < nodeCount(net.get()); ++i)
        ASSERT_TRUE(sameBits(net->thresholds[i], double(std::rand() % 20000 - 10000) / 10000.0));
    // Range and granularity over many draws.
    std::srand(3);
    NetPtr big(NNCreate(200, 100, 200));
    for (uint32_t i = 0; i < weightCount(big.get()); ++i) {
        double w = big->weights[i];
        ASSERT_GE(w, -1.0);
        ASSERT_LE(w, 0.9999);
        // A multiple of 0.0001: exactly k / 10000.0 for a whole k.
        const double k = std::round(w * 10000.0);
        ASSERT_TRUE(sameBits(w, k / 10000.0)) << w;
        sawMinusOne |= w == -1.0;
    }
    EXPECT_TRUE(sawMinusOne);
}

TEST(Record, WeightIndexFollowsTheLayout)
{
    NetPtr net = makeNet(2, 3, 1);
    struct Case { uint32_t target, source, position; };
    const Case cases[] = {{2, 0, 0}, {2, 1, 1}, {3, 1, 3}, {4, 1, 5}, {5, 0, 6}, {5, 2, 8}};
    for (const Case &c : cases)
        EXPECT_EQ(NNWeightIndex(net.get(), c.target, c.source), c.position) << c.target << "," << c.source;
    NetPtr tiny = makeNet(1, 1, 1);
    EXPECT_EQ(NNWeightIndex(tiny.get(), 1, 0), 0u);
    EXPECT_EQ(NNWeightIndex(tiny.get(), 2, 0), 1u);
    NetPtr wide = makeNet(2, 3, 2);
    EXPECT_EQ(NNWeightIndex(wide.get(), 6, 2), 6u + 3u + 2u); // hidden 2 -> output 1
}

TEST(Record, GetWeightOnlyForLinks)
{
    NetPtr net = makeNet(2, 3, 1);
    for (uint32_t i = 0; i < weightCount(net.get()); ++i)
        net->weights[i] = i;
    struct Case { uint32_t source, target; int linked; double weight; };
    const Case cases[] = {
        {0, 2, 1, 0}, {1, 3, 1, 3}, {1, 4, 1, 5}, {2, 5, 1, 6}, {4, 5, 1, 8},
        {0, 5, 0, 0}, // input -> output
        {2, 3, 0, 0}, // hidden -> hidden
        {0, 1, 0, 0}, // input -> input
        {5, 2, 0, 0}, // out of an output node
        {3, 0, 0, 0}, // into an input node
        {2, 6, 0, 0}, // into a node that does not exist
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "->" << c.target);
        double w = -7;
        EXPECT_EQ(NNGetWeight(net.get(), c.source, c.target, &w), c.linked);
        EXPECT_EQ(w, c.linked ? c.weight : -7);
    }
    EXPECT_EQ(NNGetWeight(net.get(), 0, 2, nullptr), 1);
    EXPECT_EQ(NNGetWeight(nullptr, 0, 2, nullptr), 0);
}

TEST(Record, GetNodeAndSizes)
{
    NetPtr net = makeNet(2, 3, 1);
    const double in[2] = {0.25, -3};
    double out;
    ASSERT_EQ(NNRun(net.get(), in, &out), 1);
    double t = 1, s = 1, a = 0;
    ASSERT_EQ(NNGetNode(net.get(), 1, &t, &s, &a), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(a, -3.0);
    ASSERT_EQ(NNGetNode(net.get(), 5, &t, &s, &a), 1);
    EXPECT_EQ(t, net->thresholds[3]);
    EXPECT_EQ(s, net->sums[3]);
    EXPECT_EQ(a, out);
    double untouched = 42;
    EXPECT_EQ(NNGetNode(net.get(), 6, &untouched, &untouched, &untouched), 0);
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(NNGetNode(net.get(), 0, nullptr, nullptr, nullptr), 1);
    uint32_t i = 0, h = 0, o = 0;
    EXPECT_EQ(NNGetSizes(net.get(), &i, nullptr, &o), 1);
    EXPECT_EQ(NNGetSizes(net.get(), nullptr, &h, nullptr), 1);
    EXPECT_EQ(i * 100 + h * 10 + o, 231u);
    EXPECT_EQ(NNGetSizes(nullptr, &i, &h, &o), 0);
}

// ---------------------------------------------------------------- forward

TEST(Forward, SigmoidOfThresholdPlusSum)
{
    NetPtr net = makeNet(1, 1, 1);
    // hidden: w = 0.5, threshold -0.25 -> sum 0.5 * x; output: w = 2, threshold t.
    net->weights[0] = 0.5;
    net->weights[1] = 2.0;
    net->thresholds[0] = -0.25;
    struct Case { double x, outThreshold, expectHidden, expectOutput; };
    // x = 0.5 gives hidden sum 0.25, so threshold + sum = 0 and exactly 0.5.
    const double x = 0.5;
    net->thresholds[1] = -1.0; // output: -1 + 2 * 0.5 = 0 -> 0.5
    double out;
    ASSERT_EQ(NNRun(net.get(), &x, &out), 1);
    EXPECT_EQ(net->sums[0], 0.25);
    EXPECT_EQ(net->activations[1], 0.5);
    EXPECT_EQ(net->sums[1], 1.0);
    EXPECT_EQ(out, 0.5);
    EXPECT_EQ(NNRun(nullptr, &x, &out), 0);
    EXPECT_EQ(NNRun(net.get(), nullptr, &out), 0);
    EXPECT_EQ(NNRun(net.get(), &x, nullptr), 0);
}

TEST(Forward, ExtremeSumsSaturateWithoutNaN)
{
    NetPtr net = makeNet(1, 1, 1);
    net->weights[0] = 1.0;
    net->weights[1] = 0.0;
    net->thresholds[0] = 0.0;
    struct Case { double input; double hidden; };
    const Case cases[] = {{1000, 1.0}, {-1000, 0.0}, {0, 0.5}};
    for (const Case &c : cases) {
        for (double outThreshold : {1000.0, -1000.0}) {
            net->thresholds[1] = outThreshold;
            double out;
            NNRun(net.get(), &c.input, &out);
            EXPECT_EQ(net->activations[1], c.hidden) << c.input;
            EXPECT_FALSE(std::isnan(out));
            EXPECT_EQ(out, outThreshold > 0 ? 1.0 : 0.0);
        }
    }
}

TEST(Forward, KernelGivesTheBitsOfThePlainRules)
{
    struct Shape { uint32_t i, h, o; };
    for (Shape s : {Shape{1, 1, 1}, Shape{2, 3, 1}, Shape{7, 13, 5}, Shape{64, 40, 10}}) {
        SCOPED_TRACE(testing::Message() << s.i << "-" << s.h << "-" << s.o);
        NetPtr net = makeNet(s.i, s.h, s.o, 11);
        NetPtr ref = copyNet(net.get());
        std::vector<double> in(s.i), out(s.o), refOut(s.o);
        for (int pattern = 0; pattern < 20; ++pattern) {
            for (auto &v : in)
                v = (std::rand() % 2001 - 1000) / 250.0;
            NNRun(net.get(), in.data(), out.data());
            referenceRun(ref.get(), in.data(), refOut.data());
            for (uint32_t o = 0; o < s.o; ++o)
                ASSERT_TRUE(sameBits(out[o], refOut[o]));
            for (uint32_t k = 0; k < nodeCount(net.get()); ++k)
                ASSERT_TRUE(sameBits(net->sums[k], ref->sums[k]));
        }
    }
}

// ---------------------------------------------------------------- training step

TEST(TrainStep, OneOneOneByHand)
{
    NetPtr net = makeNet(1, 1, 1);
    const double w1 = 0.3, w2 = -0.7, th = 0.1, to = -0.2, ew = 0.5, et = 0.25, x = 0.8, t = 1.0;
    net->weights[0] = w1;
    net->weights[1] = w2;
    net->thresholds[0] = th;
    net->thresholds[1] = to;
    ASSERT_EQ(NNTrainStep(net.get(), &x, &t, ew, et), 1);

    const double y = 1.0 / (referencePower(-1.0 * (th + (0.0 + x * w1))) + 1.0);
    const double z = 1.0 / (referencePower(-1.0 * (to + (0.0 + y * w2))) + 1.0);
    const double dO = ((t - z) * z) * (1.0 - z);
    const double dH = ((1.0 - y) * y) * (0.0 + w2 * dO);
    EXPECT_TRUE(sameBits(net->thresholds[1], et * dO + to));
    EXPECT_TRUE(sameBits(net->weights[1], (ew * dO) * y + w2));
    EXPECT_TRUE(sameBits(net->thresholds[0], et * dH + th));
    EXPECT_TRUE(sameBits(net->weights[0], (ew * dH) * x + w1));
    // The record keeps the forward pass from before the update.
    EXPECT_TRUE(sameBits(net->activations[2], z));
    EXPECT_TRUE(sameBits(net->sums[0], x * w1));
}

TEST(TrainStep, RatesAndSaturatedNodes)
{
    struct Case { const char *name; double wr, tr, target, outThreshold; bool weightsMove, thresholdsMove; };
    const Case cases[] = {
        {"both rates", 0.5, 0.5, 1.0, 0.0, true, true},
        {"weight rate 0", 0.0, 0.5, 1.0, 0.0, false, true},
        {"threshold rate 0", 0.5, 0.0, 1.0, 0.0, true, false},
        {"negative rates apply", -0.5, -0.5, 1.0, 0.0, true, true},
        {"output exactly 1", 0.5, 0.5, 0.0, 1000.0, false, false},
        {"output exactly 0", 0.5, 0.5, 1.0, -1000.0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetPtr net = makeNet(2, 2, 1);
        net->thresholds[2] = c.outThreshold;
        NetPtr before = copyNet(net.get());
        const double in[2] = {0.5, 1.0};
        ASSERT_EQ(NNTrainStep(net.get(), in, &c.target, c.wr, c.tr), 1);
        bool weightsMoved = false, thresholdsMoved = false;
        for (uint32_t i = 0; i < weightCount(net.get()); ++i)
            weightsMoved |= !sameBits(net->weights[i], before->weights[i]);
        for (uint32_t i = 0; i < nodeCount(net.get()); ++i)
            thresholdsMoved |= !sameBits(net->thresholds[i], before->thresholds[i]);
        EXPECT_EQ(weightsMoved, c.weightsMove);
        EXPECT_EQ(thresholdsMoved, c.thresholdsMove);
    }
    double x = 0, t = 0;
    NetPtr net = makeNet(1, 1, 1);
    EXPECT_EQ(NNTrainStep(nullptr, &x, &t, 1, 1), 0);
    EXPECT_EQ(NNTrainStep(net.get(), nullptr, &t, 1, 1), 0);
    EXPECT_EQ(NNTrainStep(net.get(), &x, nullptr, 1, 1), 0);
}

TEST(TrainStep, KernelGivesTheBitsOfThePlainRules)
{
    NetPtr net = makeNet(9, 17, 4, 5);
    NetPtr ref = copyNet(net.get());
    std::vector<double> in(9), target(4);
    for (int step = 0; step < 500; ++step) {
        for (auto &v : in)
            v = (std::rand() % 1000) / 999.0;
        for (auto &v : target)
            v = std::rand() % 2;
        ASSERT_EQ(NNTrainStep(net.get(), in.data(), target.data(), 0.5, 0.3), 1);
        referenceStep(ref.get(), in.data(), target.data(), 0.5, 0.3);
    }
    EXPECT_TRUE(sameParameters(net.get(), ref.get()));
}

TEST(Error, LargestAbsoluteError)
{
    NetPtr net = makeNet(1, 1, 2);
    net->weights[0] = 0;
    net->weights[1] = 0;
    net->weights[2] = 0;
    net->thresholds[1] = 0.0;      // output 0 -> 0.5
    net->thresholds[2] = 1000.0;   // output 1 -> 1.0
    const double x = 0;
    const double targets[2] = {0.25, 0.5};
    double errors[2];
    EXPECT_EQ(NNError(net.get(), &x, targets, errors), 0.5);
    EXPECT_EQ(errors[0], 0.25);
    EXPECT_EQ(errors[1], 0.5);
    EXPECT_EQ(NNError(net.get(), &x, targets, nullptr), 0.5);
    const double exact[2] = {0.5, 1.0};
    EXPECT_EQ(NNError(net.get(), &x, exact, nullptr), 0.0);
    const double withNaN[2] = {std::numeric_limits<double>::quiet_NaN(), 0.75};
    EXPECT_EQ(NNError(net.get(), &x, withNaN, errors), 0.25);
    EXPECT_TRUE(std::isnan(errors[0]));
    EXPECT_EQ(NNError(nullptr, &x, targets, errors), -1.0);
    EXPECT_EQ(NNError(net.get(), nullptr, targets, errors), -1.0);
    EXPECT_EQ(NNError(net.get(), &x, nullptr, errors), -1.0);
}

// ---------------------------------------------------------------- training from a file

namespace {

struct CallbackLog {
    std::vector<int32_t> calls;
    int32_t stopAt = -1;
};

int logCallback(NNet *, int32_t epochs, void *context)
{
    auto *log = static_cast<CallbackLog *>(context);
    log->calls.push_back(epochs);
    return epochs != log->stopAt;
}

// Trains a copy with the reference step until the XOR tolerances are met.
int32_t referenceXorEpochs(NNet *net)
{
    const double pats[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (int32_t epochs = 0;; ++epochs) {
        bool pass = true;
        for (auto &p : pats) {
            double out;
            referenceRun(net, p, &out);
            if (std::fabs(out - p[2]) > 0.1)
                pass = false;
        }
        if (pass || epochs > 1000000)
            return epochs;
        for (auto &p : pats)
            referenceStep(net, p, p + 2, 0.5, 0.5);
    }
}

} // namespace

TEST(TrainFile, XorConvergesLikeThePlainRules)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("xor.csv"), kXor));
    NetPtr net = makeNet(2, 3, 1, 1);
    NetPtr again = makeNet(2, 3, 1, 1);
    NetPtr ref = copyNet(net.get());
    const int32_t epochs = NNTrainFile(net.get(), dir.file("xor.csv").c_str(), 0, nullptr, nullptr);
    ASSERT_GT(epochs, 0);
    EXPECT_EQ(epochs, referenceXorEpochs(ref.get()));
    EXPECT_TRUE(sameParameters(net.get(), ref.get()));
    EXPECT_EQ(NNTrainFile(again.get(), dir.file("xor.csv").c_str(), 0, nullptr, nullptr), epochs);
    EXPECT_TRUE(sameParameters(net.get(), again.get()));
    // Trained: every pattern now meets its tolerance, so a new run trains nothing.
    NetPtr snapshot = copyNet(net.get());
    EXPECT_EQ(NNTrainFile(net.get(), dir.file("xor.csv").c_str(), 100, nullptr, nullptr), 0);
    EXPECT_TRUE(sameParameters(net.get(), snapshot.get()));
}

TEST(TrainFile, CallbackAndIntervalRules)
{
    TempDir dir;
    // A negative tolerance is never met.
    ASSERT_TRUE(writeFile(dir.file("never.csv"), "2,1,4,0.5,0.5\n-1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    const std::string path = dir.file("never.csv");
    {
        NetPtr net = makeNet(2, 3, 1);
        CallbackLog log;
        log.stopAt = 300;
        EXPECT_EQ(NNTrainFile(net.get(), path.c_str(), 100, logCallback, &log), 300);
        EXPECT_EQ(log.calls, (std::vector<int32_t>{100, 200, 300}));
    }
    {
        NetPtr net = makeNet(2, 3, 1);
        EXPECT_EQ(NNTrainFile(net.get(), path.c_str(), 100, nullptr, nullptr), 100);
    }
    {
        NetPtr net = makeNet(2, 3, 1);
        CallbackLog log;
        log.stopAt = 1;
        EXPECT_EQ(NNTrainFile(net.get(), path.c_str(), 1, logCallback, &log), 1);
        EXPECT_EQ(log.calls, (std::vector<int32_t>{1}));
    }
    // A converging run calls back at every multiple of the interval it reaches.
    ASSERT_TRUE(writeFile(dir.file("xor.csv"), kXor));
    NetPtr net = makeNet(2, 3, 1);
    NetPtr plain = copyNet(net.get());
    CallbackLog log;
    const int32_t epochs = NNTrainFile(net.get(), dir.file("xor.csv").c_str(), 7, logCallback, &log);
    EXPECT_EQ(epochs, NNTrainFile(plain.get(), dir.file("xor.csv").c_str(), 0, nullptr, nullptr));
    ASSERT_EQ(log.calls.size(), size_t(epochs / 7));
    for (size_t i = 0; i < log.calls.size(); ++i)
        EXPECT_EQ(log.calls[i], int32_t(7 * (i + 1)));
}

TEST(TrainFile, TheCountEndsAtTheLargest32BitValue)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("never.csv"), "2,1,4,0.5,0.5\n-1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    NetPtr net = makeNet(2, 3, 1);
    // Three epochs short of the end: the run trains them and stops there
    // rather than wrapping to a negative count.
    EXPECT_EQ(nnTrainFileFrom(net.get(), dir.file("never.csv").c_str(), 0, nullptr, nullptr, nullptr, INT32_MAX - 3),
              INT32_MAX);
    CallbackLog log;
    EXPECT_EQ(nnTrainFileFrom(net.get(), dir.file("never.csv").c_str(), 1, logCallback, &log, nullptr, INT32_MAX - 2),
              INT32_MAX);
    EXPECT_EQ(log.calls, (std::vector<int32_t>{INT32_MAX - 1, INT32_MAX}));
}

// ---------------------------------------------------------------- figures

namespace {

// A 4-8-3 set of 12 patterns whose tolerance of 0.3 some patterns meet from
// the start and the rest only after training.
std::string fourEightThreeData()
{
    std::string text = "4,3,12,0.5,0.5\n0.3,0.3,0.3\n";
    for (int p = 0; p < 12; ++p) {
        // The class shows in the first three inputs; the fourth is noise.
        for (int i = 0; i < 3; ++i)
            text += std::string(p % 3 == i ? "0.9," : "0.1,");
        text += std::to_string((p * 7 % 10) / 10.0) + ",";
        for (int o = 0; o < 3; ++o)
            text += std::string(p % 3 == o ? "1" : "0") + (o < 2 ? "," : "\n");
    }
    return text;
}

// Reads the patterns of a training data file of plain commas, as written
// above: rows of inputs then targets, and the tolerances.
struct Patterns {
    std::vector<std::vector<double>> rows;
    std::vector<double> tolerances;
};

Patterns readPatterns(const std::string &text, uint32_t numInput, uint32_t numOutput)
{
    Patterns result;
    std::vector<std::vector<double>> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::vector<double> values;
        std::string line = text.substr(at, end - at);
        for (char &c : line)
            if (c == ',')
                c = ' ';
        char *cursor = line.data();
        for (char *next;; cursor = next) {
            const double v = std::strtod(cursor, &next);
            if (next == cursor)
                break;
            values.push_back(v);
        }
        lines.push_back(values);
        at = end + 1;
    }
    result.tolerances = lines[1];
    for (size_t p = 2; p < lines.size(); ++p) {
        lines[p].resize(numInput + numOutput);
        result.rows.push_back(lines[p]);
    }
    return result;
}

// The figures of a full tolerance test, measured directly with NNError on a
// copy of the network.
struct Expected {
    uint32_t failed = 0;
    double largest = 0.0;
    double meanSquared = 0.0;
    std::vector<uint32_t> perOutput;
};

Expected measure(const NNet *net, const Patterns &data)
{
    NetPtr copy = copyNet(net);
    Expected e;
    e.perOutput.assign(net->numOutput, 0);
    std::vector<double> errors(net->numOutput);
    for (const auto &row : data.rows) {
        const double largest = NNError(copy.get(), row.data(), row.data() + net->numInput, errors.data());
        e.largest = std::max(e.largest, largest);
        bool fails = false;
        for (uint32_t o = 0; o < net->numOutput; ++o)
            if (!(errors[o] <= data.tolerances[o])) { // a NaN error fails
                ++e.perOutput[o];
                fails = true;
            }
        e.failed += fails;
        for (uint32_t o = 0; o < net->numOutput; ++o)
            e.meanSquared += errors[o] * errors[o];
    }
    e.meanSquared /= double(data.rows.size()) * double(net->numOutput);
    return e;
}

struct FigureCheck {
    const Patterns *data;
    NNTrainStats *stats;
    NetPtr before;   // the network as the latest tolerance test saw it
    int32_t calls = 0;
    int32_t mismatches = 0;
};

// With interval 1 the test before epoch n sees the network the callback of
// epoch n - 1 saw.
int checkFigures(NNet *net, int32_t epochs, void *context)
{
    auto *check = static_cast<FigureCheck *>(context);
    const Expected e = measure(check->before.get(), *check->data);
    const NNTrainStats &s = *check->stats;
    const bool same = s.epochs == epochs && s.patterns == check->data->rows.size() &&
        s.failedPatterns == e.failed && sameBits(s.largestError, e.largest) &&
        std::fabs(s.meanSquaredError - e.meanSquared) <= 1e-12 * e.meanSquared &&
        std::equal(e.perOutput.begin(), e.perOutput.end(), s.failedPerOutput);
    check->mismatches += !same;
    ++check->calls;
    check->before = copyNet(net);
    return 1;
}

} // namespace

TEST(TrainFile, FiguresMatchADirectMeasureAtEveryCallback)
{
    struct Case { const char *name; uint32_t in, hidden, out; std::string text; };
    const Case cases[] = {
        {"2-3-1 xor", 2, 3, 1, kXor},
        {"4-8-3", 4, 8, 3, fourEightThreeData()},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file("data.csv"), c.text));
        const Patterns data = readPatterns(c.text, c.in, c.out);
        NetPtr net = makeNet(c.in, c.hidden, c.out, 3);
        NetPtr plain = copyNet(net.get());
        std::vector<uint32_t> perOutput(c.out, 99);
        NNTrainStats stats = {};
        stats.failedPerOutput = perOutput.data();
        FigureCheck check{&data, &stats, copyNet(net.get())};
        const int32_t epochs = NNTrainFileEx(net.get(), dir.file("data.csv").c_str(), 1, checkFigures, &check, &stats);
        ASSERT_GT(epochs, 1);
        EXPECT_EQ(check.calls, epochs);
        EXPECT_EQ(check.mismatches, 0);
        // The run ended at a test that every pattern passed; its figures are in place.
        const Expected last = measure(net.get(), data);
        EXPECT_EQ(stats.epochs, epochs);
        EXPECT_EQ(stats.failedPatterns, 0u);
        EXPECT_TRUE(sameBits(stats.largestError, last.largest));
        EXPECT_NEAR(stats.meanSquaredError, last.meanSquared, 1e-12 * last.meanSquared);
        EXPECT_GT(stats.meanSquaredError, 0.0);
        EXPECT_EQ(perOutput, std::vector<uint32_t>(c.out, 0));
        // Figures change nothing: the run without them gives the same bits.
        EXPECT_EQ(NNTrainFile(plain.get(), dir.file("data.csv").c_str(), 0, nullptr, nullptr), epochs);
        EXPECT_TRUE(sameParameters(net.get(), plain.get()));
    }
}

TEST(TrainFile, FiguresAreFilledOnlyWhereTheyWillBeReported)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("never.csv"), "2,1,4,0.5,0.5\n-1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    NetPtr net = makeNet(2, 3, 1);
    NetPtr plain = copyNet(net.get());
    NNTrainStats stats = {};
    std::vector<int32_t> seen;
    struct Context { NNTrainStats *stats; std::vector<int32_t> *seen; } context{&stats, &seen};
    auto record = [](NNet *, int32_t epochs, void *c) {
        auto *ctx = static_cast<Context *>(c);
        ctx->seen->push_back(ctx->stats->epochs);
        ctx->seen->push_back(int32_t(ctx->stats->failedPatterns));
        return epochs < 30 ? 1 : 0;
    };
    CallbackLog log;
    log.stopAt = 30;
    // A null failedPerOutput is allowed; a tolerance of -1 fails every pattern.
    EXPECT_EQ(NNTrainFileEx(net.get(), dir.file("never.csv").c_str(), 10, record, &context, &stats), 30);
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 4, 20, 4, 30, 4}));
    EXPECT_EQ(NNTrainFile(plain.get(), dir.file("never.csv").c_str(), 10, logCallback, &log), 30);
    EXPECT_EQ(log.calls, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_TRUE(sameParameters(net.get(), plain.get()));
    // Without a callback the run ends after the first interval, figures in place.
    NNTrainStats alone = {};
    EXPECT_EQ(NNTrainFileEx(net.get(), dir.file("never.csv").c_str(), 5, nullptr, nullptr, &alone), 5);
    EXPECT_EQ(alone.epochs, 5);
    EXPECT_EQ(alone.patterns, 4u);
    EXPECT_EQ(alone.failedPatterns, 4u);
    EXPECT_GT(alone.largestError, 0.0);
    // A file that fails to read leaves the record alone.
    NNTrainStats untouched = {};
    untouched.epochs = 7;
    EXPECT_EQ(NNTrainFileEx(net.get(), dir.file("missing.csv").c_str(), 5, nullptr, nullptr, &untouched), -1);
    EXPECT_EQ(untouched.epochs, 7);
}

// ---- which patterns fail where: the grid rows of NNTrainStats

namespace {

// The grid a full tolerance test gives, measured directly with NNError on a
// copy of the network: per row the largest error / tolerance of each output
// (a failing quotient that rounds to 1.0 counts as just above it) and the
// inputs of the row's worst pattern.
struct ExpectedGrid {
    std::vector<double> ratios;
    std::vector<double> inputs;
};

ExpectedGrid measureGrid(const NNet *net, const Patterns &data, uint32_t rows)
{
    const uint32_t in = net->numInput, out = net->numOutput, patterns = uint32_t(data.rows.size());
    rows = std::min(rows, patterns);
    NetPtr copy = copyNet(net);
    ExpectedGrid g;
    g.ratios.assign(size_t(rows) * out, 0.0);
    g.inputs.assign(size_t(rows) * in, 0.0);
    std::vector<double> rowWorst(rows, -1.0), errors(out);
    for (uint32_t p = 0; p < patterns; ++p) {
        const std::vector<double> &row = data.rows[p];
        NNError(copy.get(), row.data(), row.data() + in, errors.data());
        const uint32_t r = uint32_t(uint64_t(p) * rows / patterns);
        double worst = -1.0;
        for (uint32_t o = 0; o < out; ++o) {
            double q = errors[o] / data.tolerances[o];
            if (!(errors[o] <= data.tolerances[o]))
                q = std::max(q, std::nextafter(1.0, 2.0));
            g.ratios[size_t(r) * out + o] = std::max(g.ratios[size_t(r) * out + o], q);
            worst = std::max(worst, q);
        }
        if (worst > rowWorst[r]) {
            rowWorst[r] = worst;
            std::copy(row.begin(), row.begin() + in, g.inputs.begin() + size_t(r) * in);
        }
    }
    return g;
}

struct GridCheck {
    const Patterns *data;
    NNTrainStats *stats;
    std::vector<double> *ratios, *inputs;
    NetPtr before;
    int32_t calls = 0, mismatches = 0, failingCells = 0;
};

bool sameDoubles(const std::vector<double> &a, const double *b)
{
    return std::memcmp(a.data(), b, a.size() * sizeof(double)) == 0;
}

int checkGrid(NNet *net, int32_t, void *context)
{
    auto *check = static_cast<GridCheck *>(context);
    const ExpectedGrid e = measureGrid(check->before.get(), *check->data, check->stats->errorRows);
    check->mismatches += !sameDoubles(e.ratios, check->ratios->data()) ||
                         !sameDoubles(e.inputs, check->inputs->data());
    for (double q : e.ratios)
        check->failingCells += q > 1.0;
    ++check->calls;
    check->before = copyNet(net);
    return 1;
}

} // namespace

TEST(TrainFile, GridRowsMatchADirectTestAndChangeNothing)
{
    // One row per pattern, bands of four patterns (the worst of each), and
    // more rows asked for than there are patterns.
    const uint32_t rowCounts[] = {12, 3, 40};
    TempDir dir;
    const std::string text = fourEightThreeData();
    ASSERT_TRUE(writeFile(dir.file("data.csv"), text));
    const Patterns data = readPatterns(text, 4, 3);
    for (uint32_t rows : rowCounts) {
        SCOPED_TRACE(rows);
        const uint32_t used = std::min(rows, 12u);
        NetPtr net = makeNet(4, 8, 3, 3);
        NetPtr plain = copyNet(net.get());
        std::vector<double> ratios(size_t(used) * 3, -7.0), inputs(size_t(used) * 4, -7.0);
        NNTrainStats stats = {};
        stats.errorRows = rows;
        stats.errorRatio = ratios.data();
        stats.rowInputs = inputs.data();
        GridCheck check{&data, &stats, &ratios, &inputs, copyNet(net.get())};
        const int32_t epochs = NNTrainFileEx(net.get(), dir.file("data.csv").c_str(), 1, checkGrid, &check, &stats);
        ASSERT_GT(epochs, 1);
        EXPECT_EQ(check.calls, epochs);
        EXPECT_EQ(check.mismatches, 0);
        EXPECT_GT(check.failingCells, 0);
        // The test that ended the run fills the grid too: every cell passes.
        const ExpectedGrid last = measureGrid(net.get(), data, rows);
        EXPECT_TRUE(sameDoubles(last.ratios, ratios.data()));
        EXPECT_TRUE(std::all_of(ratios.begin(), ratios.end(), [](double q) { return q <= 1.0; }));
        EXPECT_EQ(NNTrainFile(plain.get(), dir.file("data.csv").c_str(), 0, nullptr, nullptr), epochs);
        EXPECT_TRUE(sameParameters(net.get(), plain.get()));
    }
    // A run that meets its tolerances between two reports still fills the
    // grid from the test that ended it.
    {
        NetPtr net = makeNet(4, 8, 3, 3);
        std::vector<double> ratios(12 * 3, -7.0);
        NNTrainStats stats = {};
        stats.errorRows = 12;
        stats.errorRatio = ratios.data();
        const int32_t epochs = NNTrainFileEx(net.get(), dir.file("data.csv").c_str(), 1000000, nullptr, nullptr, &stats);
        ASSERT_GT(epochs, 1);
        ASSERT_LT(epochs, 1000000);
        EXPECT_TRUE(sameDoubles(measureGrid(net.get(), data, 12).ratios, ratios.data()));
    }
    // A tolerance of 0 makes every nonzero error infinite.
    ASSERT_TRUE(writeFile(dir.file("zero.csv"), "1,1,2,0.5,0.5\n0\n0,0\n1,1\n"));
    NetPtr net = makeNet(1, 2, 1, 5);
    std::vector<double> ratios(2, -7.0);
    NNTrainStats stats = {};
    stats.errorRows = 2;
    stats.errorRatio = ratios.data();
    EXPECT_EQ(NNTrainFileEx(net.get(), dir.file("zero.csv").c_str(), 1000, nullptr, nullptr, &stats), 1000);
    EXPECT_EQ(ratios, (std::vector<double>{INFINITY, INFINITY}));
}

// ---- The whole run against the plain loop: every loop of the fast run
// (each vector width this processor has) must give the bits of this one.

namespace {

struct PlainTable {
    uint32_t numInput, numOutput;
    double weightRate, thresholdRate;
    std::vector<double> tolerances;
    std::vector<double> rows; // inputs then targets, per pattern
    uint32_t count() const { return uint32_t(rows.size() / (numInput + numOutput)); }
};

// A record of everything observable: parameters, sums and activations.
struct Snapshot {
    int32_t epochs;
    std::vector<double> weights, thresholds, sums, activations;
};

Snapshot snapshot(const NNet *net, int32_t epochs)
{
    return {epochs,
            std::vector<double>(net->weights, net->weights + weightCount(net)),
            std::vector<double>(net->thresholds, net->thresholds + nodeCount(net)),
            std::vector<double>(net->sums, net->sums + nodeCount(net)),
            std::vector<double>(net->activations, net->activations + totalCount(net))};
}

::testing::AssertionResult sameSnapshot(const Snapshot &a, const Snapshot &b)
{
    if (a.epochs != b.epochs)
        return ::testing::AssertionFailure() << "epochs " << a.epochs << " vs " << b.epochs;
    const std::pair<const char *, std::pair<const std::vector<double> *, const std::vector<double> *>> parts[] = {
        {"weight", {&a.weights, &b.weights}}, {"threshold", {&a.thresholds, &b.thresholds}},
        {"sum", {&a.sums, &b.sums}}, {"activation", {&a.activations, &b.activations}}};
    // Which of two NaN operands an operation passes on is the processor's
    // choice of operand register, not a matter of the order of operations
    // (the compiler may swap the operands of an addition or product): any NaN
    // matches any NaN. Every other value must match bit for bit.
    auto same = [](double x, double y) { return sameBits(x, y) || (std::isnan(x) && std::isnan(y)); };
    for (const auto &[name, pair] : parts)
        for (size_t i = 0; i < pair.first->size(); ++i)
            if (!same((*pair.first)[i], (*pair.second)[i]))
                return ::testing::AssertionFailure() << "epoch " << a.epochs << ", " << name << " " << i
                                                     << ": " << (*pair.first)[i] << " vs " << (*pair.second)[i];
    return ::testing::AssertionSuccess();
}

// The plain training loop: a full tolerance test through the
// plain forward pass, then one plain step per pattern; a snapshot at every
// callback point. stopAt ends the run at that callback (-1: never).
Snapshot referenceTrain(NNet *net, const PlainTable &t, int32_t interval, bool callback, int32_t stopAt,
                        std::vector<Snapshot> &calls)
{
    const uint32_t width = t.numInput + t.numOutput;
    std::vector<double> out(t.numOutput);
    for (int32_t epochs = 0;; ) {
        bool pass = true;
        for (uint32_t p = 0; p < t.count(); ++p) {
            const double *row = &t.rows[size_t(p) * width];
            referenceRun(net, row, out.data());
            for (uint32_t o = 0; o < t.numOutput; ++o)
                if (!(std::fabs(out[o] - row[t.numInput + o]) <= t.tolerances[o])) { // NaN fails
                    pass = false;
                    break;
                }
        }
        if (pass)
            return snapshot(net, epochs);
        ++epochs;
        for (uint32_t p = 0; p < t.count(); ++p) {
            const double *row = &t.rows[size_t(p) * width];
            referenceStep(net, row, row + t.numInput, t.weightRate, t.thresholdRate);
        }
        if (interval <= 0 || epochs % interval != 0)
            continue;
        if (!callback)
            return snapshot(net, epochs);
        calls.push_back(snapshot(net, epochs));
        if (epochs == stopAt)
            return snapshot(net, epochs);
    }
}

struct SnapshotLog {
    std::vector<Snapshot> calls;
    int32_t stopAt = -1;
};

int snapshotCallback(NNet *net, int32_t epochs, void *context)
{
    auto *log = static_cast<SnapshotLog *>(context);
    log->calls.push_back(snapshot(net, epochs));
    return epochs != log->stopAt;
}

// Values from a fixed 64-bit LCG, in [0, 1).
struct Lcg {
    uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / 9007199254740992.0;
    }
};

PlainTable randomTable(uint32_t in, uint32_t out, uint32_t patterns, double tolerance, uint64_t seed)
{
    PlainTable t{in, out, 0.5, 0.5, std::vector<double>(out, tolerance), {}};
    Lcg lcg{seed};
    for (uint32_t p = 0; p < patterns; ++p) {
        for (uint32_t i = 0; i < in; ++i)
            t.rows.push_back(lcg.next() * 2.0 - 0.5);
        for (uint32_t o = 0; o < out; ++o)
            t.rows.push_back(lcg.next() < 0.5 ? 0.0 : 1.0);
    }
    return t;
}

// The table with most of its inputs set to 0.0 (some to -0.0), as in
// images and one-hot codes.
PlainTable withZeroInputs(PlainTable t, uint64_t seed)
{
    Lcg lcg{seed};
    const uint32_t width = t.numInput + t.numOutput;
    for (uint32_t p = 0; p < t.count(); ++p)
        for (uint32_t i = 0; i < t.numInput; ++i) {
            const double u = lcg.next();
            if (u < 0.6)
                t.rows[size_t(p) * width + i] = u < 0.05 ? -0.0 : 0.0;
        }
    return t;
}

PlainTable xorTable(double tolerance)
{
    return {2, 1, 0.5, 0.5, {tolerance}, {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0}};
}

} // namespace

TEST(Kernel, MavoKernelChoosesTheLoopsAndARefusalNamesTheAllowedValues)
{
    const char *outside = std::getenv("MAVO_KERNEL");
    const std::string saved = outside ? outside : "";
    const bool avx2 = nnKernelRuns(NN_KERNEL_AVX2);
    const NNKernel widest = avx2 ? NN_KERNEL_AVX2 : NN_KERNEL_PLAIN;
    EXPECT_EQ(nnKernelRuns(NN_KERNEL_PLAIN), 1);
    const struct { const char *value; bool accepted; NNKernel kernel; } cases[] = {
        {nullptr, true, widest}, {"", true, widest}, {"auto", true, widest},
        {"plain", true, NN_KERNEL_PLAIN}, {"avx2", avx2, NN_KERNEL_AVX2},
        {"AVX2", false, NN_KERNEL_PLAIN}, {"plain ", false, NN_KERNEL_PLAIN},
        {"sse2", false, NN_KERNEL_PLAIN}, {"best", false, NN_KERNEL_PLAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? std::string("MAVO_KERNEL=") + c.value : "MAVO_KERNEL unset");
        NNKernel kernel = NN_KERNEL_PLAIN;
        char message[200] = "x";
        ASSERT_EQ(nnKernelParse(c.value, &kernel, message, sizeof message), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(kernel, c.kernel);
            EXPECT_STREQ(message, "");
        } else {
            const std::string text = message;
            EXPECT_EQ(text.rfind(std::string("MAVO_KERNEL=") + c.value + ": ", 0), 0u) << text;
            EXPECT_NE(text.find(avx2 ? "use plain, avx2 or auto" : "use plain or auto"), std::string::npos) << text;
        }
        // What the engine runs with the variable set so.
        if (c.value)
            setenv("MAVO_KERNEL", c.value, 1);
        else
            unsetenv("MAVO_KERNEL");
        const NNKernel used = c.accepted ? c.kernel : NN_KERNEL_PLAIN;
        EXPECT_EQ(nnKernelInUse(), used);
        EXPECT_EQ(nnTrainRunBest(), used == NN_KERNEL_AVX2 ? nnTrainRunAvx2 : nnTrainRunBase);
        EXPECT_EQ(nnForwardBest(), used == NN_KERNEL_AVX2 ? &nnForwardAvx2 : &nnForwardBase);
    }
    if (outside)
        setenv("MAVO_KERNEL", saved.c_str(), 1);
    else
        unsetenv("MAVO_KERNEL");
    EXPECT_STREQ(nnKernelName(NN_KERNEL_PLAIN), "plain");
    EXPECT_STREQ(nnKernelName(NN_KERNEL_AVX2), "avx2");
}

TEST(TrainFile, EveryFastLoopGivesTheBitsOfThePlainLoop)
{
    struct Case {
        const char *name;
        uint32_t hidden;
        PlainTable table;
        int32_t interval;
        bool callback;
        int32_t stopAt;
        int32_t setWeight = -1; // a weight of the record set to setValue
        double setValue = 0.0;
        bool inputZeroWeights = false; // the weights of input 0 start at 0.0
    };
    std::vector<Case> cases = {
        {"xor converging", 3, xorTable(0.1), 0, false, -1},
        {"xor never converging, interval, no callback", 3, xorTable(-1.0), 50, false, -1},
        {"4-8-3 stopped by its callback", 8, {}, 7, true, 35},
        {"11-13-5, odd sizes, rates 0.7/0.2", 13, randomTable(11, 5, 17, 0.45, 7), 3, true, 12},
        {"40-37-9, strips of two widths", 37, randomTable(40, 9, 23, 0.4, 8), 4, true, 8},
        {"70-70-40, several strips", 70, randomTable(70, 40, 9, 0.3, 9), 2, false, -1},
        {"first pattern passes, a later one fails", 5, randomTable(3, 2, 6, 0.5, 10), 0, false, -1},
        {"NaN and infinite inputs", 4, randomTable(3, 2, 5, 0.2, 11), 5, true, 10},
        {"overflowing rates and values, several output strips", 7, randomTable(5, 40, 4, 0.3, 12), 2, false, -1},
        {"inputs of 0.0, several strips", 70, withZeroInputs(randomTable(70, 12, 11, 0.3, 13), 1), 2, true, 6},
        {"inputs of 0.0, one strip", 9, withZeroInputs(randomTable(16, 3, 8, 0.3, 14), 2), 3, true, 9},
        {"inputs of 0.0 and a weight of -0.0", 6, withZeroInputs(randomTable(24, 2, 6, 0.3, 15), 3), 2, false, -1,
         0, -0.0},
        {"inputs of 0.0 and a weight that overflows", 4, withZeroInputs(randomTable(32, 2, 6, 0.3, 16), 4), 2, false,
         -1, -1, 0.0, true},
        {"inputs of 0.0 and the first hidden factor alone not a number", 5, randomTable(32, 2, 2, 0.3, 17), 1,
         true, 2, 32 * 5, INFINITY},
        {"several output strips, the last one partly padding", 6, randomTable(7, 37, 5, 0.3, 18), 3, true, 9},
        // Layers of more than eight nodes take the sigmoid's routine for a
        // whole layer, where it has one.
        {"12-20-10 converging", 20, randomTable(12, 10, 6, 0.45, 19), 0, false, -1},
        {"64-32-10, inputs of 0.0 as in images, stopped by its callback", 32,
         withZeroInputs(randomTable(64, 10, 12, 0.3, 20), 5), 2, true, 6},
        {"NaN and infinite inputs, layers of more than eight nodes", 20, randomTable(6, 12, 5, 0.2, 21), 3, true, 6},
        // One output: the loop that keeps a pattern's values in the registers.
        {"xor stopped by its callback", 3, xorTable(-1.0), 4, true, 12},
        {"1-1-1", 1, randomTable(1, 1, 4, 0.3, 19), 6, true, 18},
        {"3-4-1, a whole vector of hidden nodes, converging", 4, randomTable(3, 1, 4, 0.4, 20), 0, false, -1},
        {"5-6-1, two vectors of hidden nodes", 6, randomTable(5, 1, 9, 0.3, 21), 5, true, 15},
        {"4-8-1, two whole vectors, interval, no callback", 8, randomTable(4, 1, 7, 0.3, 22), 9, false, -1},
        {"one output, the first pattern passes, a later one fails", 5, randomTable(3, 1, 6, 0.5, 23), 0, false, -1},
        {"one output, NaN and infinite inputs", 3, randomTable(2, 1, 5, 0.2, 24), 5, true, 10},
        {"one output, overflowing rates and values", 7, randomTable(4, 1, 4, 0.3, 25), 2, false, -1},
    };
    {
        const Patterns p = readPatterns(fourEightThreeData(), 4, 3);
        PlainTable t{4, 3, 0.5, 0.5, {-1.0, -1.0, -1.0}, {}};
        for (const auto &row : p.rows)
            t.rows.insert(t.rows.end(), row.begin(), row.end());
        cases[2].table = t;
    }
    cases[3].table.weightRate = 0.7;
    cases[3].table.thresholdRate = 0.2;
    // Targets of 0.5 with a tolerance of 0.5 are met by any output.
    for (uint32_t o = 0; o < 2; ++o)
        cases[6].table.rows[3 + o] = 0.5;
    const double inf = std::numeric_limits<double>::infinity();
    cases[7].table.rows[0] = std::numeric_limits<double>::quiet_NaN();
    cases[7].table.rows[5 + 1] = inf;
    cases[7].table.rows[10 + 2] = -inf;
    cases[7].table.rows[15] = 1e308;
    // Sums of infinities and NaNs in the hidden and output layers.
    {
        PlainTable &t = cases[17].table;
        const uint32_t width = t.numInput + t.numOutput;
        t.rows[0] = std::numeric_limits<double>::quiet_NaN();
        t.rows[width + 1] = inf;
        t.rows[2 * width + 2] = -inf;
        t.rows[3 * width] = 1e308;
        t.weightRate = 1e300;
    }
    // Weights and thresholds overflow to infinities and NaNs within an epoch.
    cases[8].table.weightRate = 1e300;
    cases[8].table.thresholdRate = -1e300;
    cases[8].table.rows[1] = 1e308;
    cases[8].table.rows[45 + 2] = -1e308;
    // The -0.0 weight meets only inputs of 0.0: the first update by a
    // positive factor makes it +0.0.
    for (uint32_t p = 0; p < cases[11].table.count(); ++p)
        cases[11].table.rows[size_t(p) * (24 + 2)] = 0.0;
    // Input 0 is 1e308 in the first pattern and 0.0 in the others, and its
    // weights start at 0.0: the first step makes some of them infinite, and
    // 0.0 times such a weight is not a number in the sums of the other
    // patterns.
    for (uint32_t p = 0; p < cases[12].table.count(); ++p)
        cases[12].table.rows[size_t(p) * (32 + 2)] = p == 0 ? 1e308 : 0.0;
    cases[12].table.weightRate = 100.0;
    // The infinite weight makes its output 1.0 and its delta 0.0, whose
    // product is not a number: so are the hidden deltas and their factors,
    // and an update by such a factor times an input of 0.0.
    // The weight from hidden node 0 to output 0 is infinite: that output is
    // 1.0, its delta 0.0, and hidden node 0 alone gets a delta that is not a
    // number; the nodes after it get numbers. The first pattern has inputs
    // 0-15, the second inputs 16-31: the update by that factor times 0.0 is
    // all that reaches the rows of the second pattern.
    for (uint32_t p = 0; p < cases[13].table.count(); ++p)
        for (uint32_t i = p % 2 ? 0 : 16, end = i + 16; i < end; ++i)
            cases[13].table.rows[size_t(p) * (32 + 2) + i] = 0.0;
    // One output: the first pattern's target 0.5 is within its tolerance of
    // 0.5; NaN and infinite inputs; rates and inputs that overflow.
    auto tableOf = [&](const char *name) -> PlainTable & {
        for (Case &c : cases)
            if (std::strcmp(c.name, name) == 0)
                return c.table;
        ADD_FAILURE() << "no case " << name;
        return cases[0].table;
    };
    tableOf("one output, the first pattern passes, a later one fails").rows[3] = 0.5;
    {
        PlainTable &t = tableOf("one output, NaN and infinite inputs");
        t.rows[0] = std::numeric_limits<double>::quiet_NaN();
        t.rows[3 + 1] = inf;
        t.rows[6 + 1] = -inf;
        t.rows[12] = 1e308;
    }
    {
        PlainTable &t = tableOf("one output, overflowing rates and values");
        t.weightRate = 1e300;
        t.thresholdRate = -1e300;
        t.rows[1] = 1e308;
        t.rows[5 + 2] = -1e308;
    }

    // Every kernel this processor runs.
    std::vector<std::pair<const char *, NNTrainRun>> loops;
    for (NNKernel kernel : {NN_KERNEL_PLAIN, NN_KERNEL_AVX2})
        if (nnKernelRuns(kernel))
            loops.push_back({nnKernelName(kernel), nnTrainRunOf(kernel)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlainTable &t = c.table;
        NetPtr start = makeNet(t.numInput, c.hidden, t.numOutput, 5);
        if (c.setWeight >= 0)
            start->weights[c.setWeight] = c.setValue;
        for (uint32_t h = 0; c.inputZeroWeights && h < c.hidden; ++h)
            start->weights[size_t(h) * t.numInput] = 0.0;
        NetPtr ref = copyNet(start.get());
        std::vector<Snapshot> refCalls;
        const Snapshot expected = referenceTrain(ref.get(), t, c.interval, c.callback, c.stopAt, refCalls);
        ASSERT_GT(expected.epochs, 0);
        for (const auto &[name, loop] : loops) {
            SCOPED_TRACE(name);
            NetPtr net = copyNet(start.get());
            const NNTrainTable table = {t.count(), t.weightRate, t.thresholdRate, t.tolerances.data(), t.rows.data(), nullptr};
            SnapshotLog log;
            log.stopAt = c.stopAt;
            const int32_t epochs = loop(net.get(), &table, c.interval, c.callback ? snapshotCallback : nullptr,
                                        &log, nullptr, 0);
            EXPECT_TRUE(sameSnapshot(snapshot(net.get(), epochs), expected));
            ASSERT_EQ(log.calls.size(), refCalls.size());
            for (size_t k = 0; k < refCalls.size(); ++k)
                EXPECT_TRUE(sameSnapshot(log.calls[k], refCalls[k]));
        }
    }
}

// A run whose weights or thresholds stop being finite ends as a failure
// after that epoch, with the record the plain loop leaves after it.
TEST(TrainFile, EveryFastLoopDivergesWhereThePlainLoopDoes)
{
    struct Case {
        const char *name;
        uint32_t hidden;
        PlainTable table;
        bool negativeInputWeights; // every input->hidden weight starts below 0.0
        bool infiniteOutputThreshold; // so does the first output's threshold
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases = {
        {"xor, an infinite weight rate", 3, xorTable(-1.0), false, false},
        {"3-6-1, an infinite threshold rate", 6, randomTable(3, 1, 5, 0.1, 26), false, false},
        {"6-9-3, an infinite weight rate", 9, randomTable(6, 3, 5, 0.1, 27), false, false},
        // The output is 1.0 and its delta 0.0: nothing moves but the output
        // threshold, infinite from the start. The last pattern's inputs are
        // 0.0 and every weight is negative: each product of its hidden sums
        // is -0.0, and the sums the record keeps are 0.0 + -0.0 + -0.0,
        // that is 0.0.
        {"xor, an infinite output threshold, hidden sums of products of -0.0", 3,
         {2, 1, 0.5, 0.5, {-1.0}, {1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0}}, true, true},
    };
    cases[0].table.weightRate = inf;
    cases[1].table.thresholdRate = inf;
    cases[2].table.weightRate = inf;
    auto finite = [](const NNet *net) {
        for (uint32_t k = 0; k < weightCount(net); ++k)
            if (!std::isfinite(net->weights[k]))
                return false;
        for (uint32_t k = 0; k < nodeCount(net); ++k)
            if (!std::isfinite(net->thresholds[k]))
                return false;
        return true;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlainTable &t = c.table;
        NetPtr start = makeNet(t.numInput, c.hidden, t.numOutput, 5);
        for (uint32_t k = 0; c.negativeInputWeights && k < c.hidden * t.numInput; ++k)
            start->weights[k] = -0.25 - std::fabs(start->weights[k]);
        if (c.infiniteOutputThreshold)
            start->thresholds[c.hidden] = inf;
        // The first epoch after which the plain loop's record is not finite.
        int32_t expectedAt = 0;
        Snapshot expected;
        for (int32_t epochs = 1; epochs <= 20 && expectedAt == 0; ++epochs) {
            NetPtr ref = copyNet(start.get());
            std::vector<Snapshot> calls;
            expected = referenceTrain(ref.get(), t, epochs, false, -1, calls);
            if (!finite(ref.get()))
                expectedAt = epochs;
        }
        ASSERT_GT(expectedAt, 0);
        for (NNKernel kernel : {NN_KERNEL_PLAIN, NN_KERNEL_AVX2}) {
            if (!nnKernelRuns(kernel))
                continue;
            SCOPED_TRACE(nnKernelName(kernel));
            int32_t divergedAt = 0;
            const NNTrainTable table = {t.count(), t.weightRate, t.thresholdRate, t.tolerances.data(),
                                        t.rows.data(), &divergedAt};
            NetPtr net = copyNet(start.get());
            EXPECT_EQ(nnTrainRunOf(kernel)(net.get(), &table, 0, nullptr, nullptr, nullptr, 0), -1);
            EXPECT_EQ(divergedAt, expectedAt);
            EXPECT_TRUE(sameSnapshot(snapshot(net.get(), divergedAt), expected));
        }
    }
}

// The team loop shares the nodes of each layer among threads in ranges of
// cache lines, each member's hidden nodes in strips of its own. Sizes around
// those cuts: layers that fill no whole strip or line, ranges that end
// inside a strip, more threads than strips, one output, and a team of one.
TEST(TrainFile, TheLoopOnThreadsGivesTheBitsOfThePlainLoop)
{
    struct Case {
        const char *name;
        uint32_t hidden;
        PlainTable table;
        int32_t interval;
        bool callback;
        int32_t stopAt;
        std::vector<uint32_t> threads;
        int32_t setWeight = -1; // a weight of the record set to setValue
        double setValue = 0.0;
    };
    std::vector<Case> cases = {
        {"70-70-40, several strips, stopped by its callback; more threads than strips", 70,
         randomTable(70, 40, 9, 0.3, 9), 2, true, 4, {64, 2, 3, 5}},
        {"40-37-1, strips not filled, one output", 37, randomTable(40, 1, 13, 0.2, 21), 3, false, -1, {2, 3}},
        {"20-100-9, rates 0.7/0.2, interval, no callback", 100, randomTable(20, 9, 7, 0.1, 22), 20, false, -1,
         {3, 7}},
        {"9-40-2, converging", 40, randomTable(9, 2, 4, 0.45, 25), 0, false, -1, {2}},
        {"11-13-5, one strip: a team of one", 13, randomTable(11, 5, 17, 0.45, 7), 3, true, 12, {4}},
        {"inputs of 0.0, several strips", 70, withZeroInputs(randomTable(70, 12, 11, 0.3, 13), 1), 2, true, 6,
         {2, 4}},
        {"inputs of 0.0 and a weight of -0.0", 50, withZeroInputs(randomTable(24, 2, 6, 0.3, 15), 3), 2, false, -1,
         {2, 3}, 0, -0.0},
        {"overflowing rates and values", 40, randomTable(5, 40, 4, 0.3, 12), 2, false, -1, {2, 3}},
    };
    cases[2].table.weightRate = 0.7;
    cases[2].table.thresholdRate = 0.2;
    for (uint32_t p = 0; p < cases[6].table.count(); ++p)
        cases[6].table.rows[size_t(p) * (24 + 2)] = 0.0;
    cases[7].table.weightRate = 1e300;
    cases[7].table.thresholdRate = -1e300;
    cases[7].table.rows[1] = 1e308;
    cases[7].table.rows[45 + 2] = -1e308;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlainTable &t = c.table;
        NetPtr start = makeNet(t.numInput, c.hidden, t.numOutput, 5);
        if (c.setWeight >= 0)
            start->weights[c.setWeight] = c.setValue;
        NetPtr ref = copyNet(start.get());
        std::vector<Snapshot> refCalls;
        const Snapshot expected = referenceTrain(ref.get(), t, c.interval, c.callback, c.stopAt, refCalls);
        ASSERT_GT(expected.epochs, 0);
        for (NNKernel kernel : {NN_KERNEL_PLAIN, NN_KERNEL_AVX2}) {
            if (!nnKernelRuns(kernel))
                continue;
            // A slow run (sanitizers, an emulator) takes each case's first
            // team only.
            const size_t teams = mavotest::countForThisRun(c.threads.size(), 1);
            for (size_t k = 0; k < teams; ++k) {
                const uint32_t threads = c.threads[k];
                SCOPED_TRACE(std::string(nnKernelName(kernel)) + ", " + std::to_string(threads) + " threads");
                NetPtr net = copyNet(start.get());
                const NNTrainTable table = {t.count(),           t.weightRate, t.thresholdRate,
                                            t.tolerances.data(), t.rows.data(), nullptr};
                SnapshotLog log;
                log.stopAt = c.stopAt;
                const int32_t epochs = nnTrainRunTeamOf(kernel)(
                    net.get(), &table, c.interval, c.callback ? snapshotCallback : nullptr, &log, nullptr, 0, threads);
                EXPECT_TRUE(sameSnapshot(snapshot(net.get(), epochs), expected));
                ASSERT_EQ(log.calls.size(), refCalls.size());
                for (size_t k = 0; k < refCalls.size(); ++k)
                    EXPECT_TRUE(sameSnapshot(log.calls[k], refCalls[k]));
            }
        }
    }
}

// A run that diverges ends at the same epoch as on one thread, with the
// record of the plain loop after that many epochs.
TEST(TrainFile, TheLoopOnThreadsDivergesWhereThePlainLoopDoes)
{
    PlainTable t = randomTable(6, 3, 5, 0.1, 23);
    t.weightRate = std::numeric_limits<double>::infinity();
    NetPtr start = makeNet(6, 70, 3, 5);
    for (NNKernel kernel : {NN_KERNEL_PLAIN, NN_KERNEL_AVX2}) {
        if (!nnKernelRuns(kernel))
            continue;
        SCOPED_TRACE(nnKernelName(kernel));
        int32_t divergedAt = 0;
        const NNTrainTable table = {t.count(), t.weightRate, t.thresholdRate, t.tolerances.data(), t.rows.data(),
                                    &divergedAt};
        NetPtr net = copyNet(start.get());
        // At most 50 epochs: a run that does not diverge ends there.
        ASSERT_EQ(nnTrainRunTeamOf(kernel)(net.get(), &table, 50, nullptr, nullptr, nullptr, 0, 3), -1);
        ASSERT_GT(divergedAt, 0);
        int32_t oneThread = 0;
        NetPtr alone = copyNet(start.get());
        const NNTrainTable same = {t.count(), t.weightRate, t.thresholdRate, t.tolerances.data(), t.rows.data(),
                                   &oneThread};
        EXPECT_EQ(nnTrainRunOf(kernel)(alone.get(), &same, 50, nullptr, nullptr, nullptr, 0), -1);
        EXPECT_EQ(oneThread, divergedAt);
        NetPtr ref = copyNet(start.get());
        std::vector<Snapshot> calls;
        const Snapshot expected = referenceTrain(ref.get(), t, divergedAt, false, -1, calls);
        EXPECT_TRUE(sameSnapshot(snapshot(net.get(), divergedAt), expected));
    }
}

// A run that diverges on one thread ends after the first epoch that leaves
// a weight or threshold that is not a finite number, with the record of the
// plain loop after that epoch: layers of fixed sizes (whose hidden->output
// update waits for the next forward pass) and of any size.
TEST(TrainFile, TheLoopDivergesAfterThePlainLoopsFirstEpochOfANonFiniteValue)
{
    const struct {
        const char *name;
        uint32_t in, hidden, out;
        double weightRate, thresholdRate;
    } cases[] = {
        {"6-8-3, an infinite weight rate", 6, 8, 3, std::numeric_limits<double>::infinity(), 0.5},
        {"5-12-10, an infinite threshold rate", 5, 12, 10, 0.5, std::numeric_limits<double>::infinity()},
        {"6-70-3, an infinite weight rate", 6, 70, 3, std::numeric_limits<double>::infinity(), 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PlainTable t = randomTable(c.in, c.out, 5, 0.1, 24);
        t.weightRate = c.weightRate;
        t.thresholdRate = c.thresholdRate;
        NetPtr start = makeNet(c.in, c.hidden, c.out, 5);
        // The plain loop, epoch by epoch, until a value is not finite.
        NetPtr ref = copyNet(start.get());
        const uint32_t width = t.numInput + t.numOutput;
        int32_t diverged = 0;
        for (int32_t epoch = 1; epoch <= 50 && !diverged; ++epoch) {
            for (uint32_t p = 0; p < t.count(); ++p)
                referenceStep(ref.get(), &t.rows[size_t(p) * width], &t.rows[size_t(p) * width + t.numInput],
                              t.weightRate, t.thresholdRate);
            for (size_t k = 0; k < weightCount(ref.get()); ++k)
                diverged = std::isfinite(ref->weights[k]) ? diverged : epoch;
            for (size_t k = 0; k < nodeCount(ref.get()); ++k)
                diverged = std::isfinite(ref->thresholds[k]) ? diverged : epoch;
        }
        ASSERT_GT(diverged, 0);
        for (NNKernel kernel : {NN_KERNEL_PLAIN, NN_KERNEL_AVX2}) {
            if (!nnKernelRuns(kernel))
                continue;
            SCOPED_TRACE(nnKernelName(kernel));
            int32_t divergedAt = 0;
            const NNTrainTable table = {t.count(), t.weightRate, t.thresholdRate, t.tolerances.data(), t.rows.data(),
                                        &divergedAt};
            NetPtr net = copyNet(start.get());
            EXPECT_EQ(nnTrainRunOf(kernel)(net.get(), &table, 50, nullptr, nullptr, nullptr, 0), -1);
            EXPECT_EQ(divergedAt, diverged);
            EXPECT_TRUE(sameSnapshot(snapshot(net.get(), diverged), snapshot(ref.get(), diverged)));
        }
    }
}

// From a file: a network large enough for threads gets them, and gives the
// network, callbacks, figures and pass/fail grid of the one-thread run.
TEST(TrainFile, TrainingFromAFileOnThreadsMatchesOneThread)
{
    const uint32_t in = 48, out = 6;
    const uint32_t hidden = std::max(NN_TRAIN_THREADS_MIN_WEIGHTS, 3 * NN_TRAIN_THREADS_WEIGHTS_EACH) / (in + out) + 1;
    PlainTable t = withZeroInputs(randomTable(in, out, 10, 0.2, 24), 5);
    std::string text = std::to_string(in) + "," + std::to_string(out) + "," + std::to_string(t.count()) + ",0.5,0.5\n";
    char number[40];
    for (uint32_t o = 0; o < out; ++o)
        text += std::string(o ? "," : "") + "0.2";
    text += "\n";
    for (uint32_t p = 0; p < t.count(); ++p)
        for (uint32_t k = 0; k < in + out; ++k) {
            std::snprintf(number, sizeof number, "%.17g%s", t.rows[size_t(p) * (in + out) + k],
                          k + 1 < in + out ? "," : "\n");
            text += number;
        }
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("t.csv"), text));
    NetPtr start = makeNet(in, hidden, out, 6);
    ASSERT_EQ(NNTrainThreads(start.get(), 3), 3u);

    struct Run {
        NetPtr net;
        SnapshotLog log;
        NNTrainStats stats = {};
        std::vector<uint32_t> failed;
        std::vector<double> ratios, inputs;
        NNReadReport report = {};
        int32_t epochs = 0;
    };
    auto train = [&](uint32_t threads, Run &r) {
        r.net = copyNet(start.get());
        r.log.stopAt = 6;
        r.failed.assign(out, 7);
        r.ratios.assign(4 * out, -1.0);
        r.inputs.assign(4 * in, -1.0);
        r.stats.failedPerOutput = r.failed.data();
        r.stats.errorRows = 4;
        r.stats.errorRatio = r.ratios.data();
        r.stats.rowInputs = r.inputs.data();
        r.epochs = threads ? NNTrainFileThreads(r.net.get(), dir.file("t.csv").c_str(), 2, snapshotCallback,
                                                &r.log, &r.stats, threads, &r.report)
                           : NNTrainFileReport(r.net.get(), dir.file("t.csv").c_str(), 2, snapshotCallback, &r.log,
                                               &r.stats, &r.report);
    };
    Run alone, team;
    train(0, alone);
    train(3, team);
    ASSERT_EQ(alone.epochs, 6);
    EXPECT_TRUE(sameSnapshot(snapshot(team.net.get(), team.epochs), snapshot(alone.net.get(), alone.epochs)));
    ASSERT_EQ(team.log.calls.size(), alone.log.calls.size());
    for (size_t k = 0; k < alone.log.calls.size(); ++k)
        EXPECT_TRUE(sameSnapshot(team.log.calls[k], alone.log.calls[k]));
    EXPECT_EQ(team.stats.epochs, alone.stats.epochs);
    EXPECT_EQ(team.stats.failedPatterns, alone.stats.failedPatterns);
    EXPECT_TRUE(sameBits(team.stats.largestError, alone.stats.largestError));
    EXPECT_TRUE(sameBits(team.stats.meanSquaredError, alone.stats.meanSquaredError));
    EXPECT_EQ(team.failed, alone.failed);
    EXPECT_EQ(team.ratios, alone.ratios);
    EXPECT_EQ(team.inputs, alone.inputs);
    EXPECT_EQ(team.report.reason, NN_READ_OK);
    // A file that is refused is refused the same way.
    NetPtr other = makeNet(in + 1, hidden, out);
    NNReadReport refused = {};
    EXPECT_EQ(NNTrainFileThreads(other.get(), dir.file("t.csv").c_str(), 2, nullptr, nullptr, nullptr, 3, &refused),
              -1);
    EXPECT_NE(refused.reason, NN_READ_OK);
}

// A meeting inside a job holds every member until all have reached it, and
// shows each what the others wrote before it: every member writes its own
// slot of a round, meets the others, then reads every slot of that round
// before the next round overwrites them.
TEST(TrainFile, MembersOfATeamMeetWithWhatTheOthersWrote)
{
    struct Rounds {
        NNTeam team;
        uint32_t members = 0, rounds = 0;
        std::vector<uint64_t> slots;  // one per member, rewritten every round
        std::vector<uint64_t> wrong;  // per member: slots read with another round's value
        static void job(void *context, uint32_t m)
        {
            Rounds &r = *static_cast<Rounds *>(context);
            for (uint32_t k = 1; k <= r.rounds; ++k) {
                r.slots[m] = uint64_t(k) * 100 + m;
                r.team.meet(m);
                for (uint32_t other = 0; other < r.members; ++other)
                    r.wrong[m] += r.slots[other] != uint64_t(k) * 100 + other;
                r.team.meet(m);
            }
        }
    };
    for (uint32_t asked : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(std::to_string(asked) + " members");
        Rounds r;
        r.members = r.team.start(asked);
        ASSERT_GE(r.members, 1u);
        r.rounds = uint32_t(mavotest::countForThisRun(2000, 200));
        r.slots.assign(r.members, 0);
        r.wrong.assign(r.members, 0);
        // Two jobs: the meetings of the second follow on from the first's.
        for (int job = 0; job < 2; ++job)
            r.team.run(Rounds::job, &r);
        for (uint32_t m = 0; m < r.members; ++m) {
            EXPECT_EQ(r.wrong[m], 0u) << "member " << m;
            EXPECT_EQ(r.slots[m], uint64_t(r.rounds) * 100 + m);
        }
    }
}

TEST(TrainFile, ThreadsOfARunFollowTheSizeOfTheNetwork)
{
    const uint32_t strips = nnTrainStripsOf(nnKernelInUse(), 1000);
    ASSERT_GE(strips, 32u);
    NetPtr xor_ = makeNet(2, 3, 1), large = makeNet(100, 1000, 10);
    NetPtr edge = makeNet(64, NN_TRAIN_THREADS_MIN_WEIGHTS / 128, 64); // the threshold exactly
    NetPtr below = makeNet(64, NN_TRAIN_THREADS_MIN_WEIGHTS / 128 - 1, 64);
    const uint32_t bySize = 1000 * 110 / NN_TRAIN_THREADS_WEIGHTS_EACH;
    const struct { const char *name; const NNet *net; uint32_t requested, expected; } cases[] = {
        {"no network", nullptr, 4, 1},
        {"xor, any request", xor_.get(), 8, 1},
        {"below the threshold", below.get(), 8, 1},
        {"at the threshold", edge.get(), 8, NN_TRAIN_THREADS_MIN_WEIGHTS / NN_TRAIN_THREADS_WEIGHTS_EACH},
        {"one thread asked for", large.get(), 1, 1},
        {"two asked for", large.get(), 2, 2},
        {"more than the size pays for", large.get(), 64, bySize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NNTrainThreads(c.net, c.requested), c.expected);
    }
    // Automatic: never more than the CPUs this process may use.
    EXPECT_GE(NNTrainThreads(large.get(), 0), 1u);
    EXPECT_LE(NNTrainThreads(large.get(), 0), std::min(NNEvalThreads(0), bySize));
    // The strips cap a team: 40 hidden nodes make 2 or 3 of them.
    EXPECT_EQ(nnTrainStripsOf(NN_KERNEL_PLAIN, 40), 3u);
    EXPECT_EQ(nnTrainStripsOf(NN_KERNEL_PLAIN, 1), 1u);
}

TEST(TrainFile, FileFormatRules)
{
    struct Case { const char *name; std::string content; int expect; };  // -1 fails, 1 trains
    const std::string pats = "0,0,0\n0,1,1\n1,0,1\n1,1,0\n";
    const Case cases[] = {
        {"the example", kXor, 1},
        {"CR LF line ends", "2,1,4,0.5,0.5\r\n0.1\r\n0,0,0\r\n0,1,1\r\n1,0,1\r\n1,1,0\r\n", 1},
        {"no final line end", "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0", 1},
        {"blanks, tabs and runs of commas", " 2 ,, 1\t4 ,0.5,0.5,\n,0.1,\n0 0 0\n0\t1\t1\n,,1,,0,,1,,\n1 1 0\n", 1},
        {"extra tokens everywhere", "2,1,4,0.5,0.5,9,9\n0.1,7\n0,0,0,5\n0,1,1,5\n1,0,1,5\n1,1,0,5\n", 1},
        {"lines after the patterns", std::string(kXor) + "garbage\n\n1\n", 1},
        {"empty file", "", -1},
        {"four header tokens", "2,1,4,0.5\n0.1\n" + pats, -1},
        {"zero inputs", "0,1,4,0.5,0.5\n0.1\n" + pats, -1},
        {"zero outputs", "2,0,4,0.5,0.5\n0.1\n" + pats, -1},
        {"zero patterns", "2,1,0,0.5,0.5\n0.1\n", -1},
        {"inputs differ", "3,1,4,0.5,0.5\n0.1\n" + pats, -1},
        {"outputs differ", "2,2,4,0.5,0.5\n0.1,0.1\n" + pats, -1},
        {"no tolerance line", "2,1,4,0.5,0.5\n", -1},
        {"blank tolerance line", "2,1,4,0.5,0.5\n\n" + pats, -1},
        {"fewer patterns than announced", "2,1,5,0.5,0.5\n0.1\n" + pats, -1},
        {"negative pattern count", "2,1,-4,0.5,0.5\n0.1\n" + pats, -1},
        {"pattern one token short", "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1\n1,0,1\n1,1,0\n", -1},
        {"blank line as a pattern", "2,1,4,0.5,0.5\n0.1\n0,0,0\n\n0,1,1\n1,0,1\n1,1,0\n", -1},
        {"CR LF blank line as a pattern", "2,1,4,0.5,0.5\r\n0.1\r\n0,0,0\r\n\r\n0,1,1\r\n1,0,1\r\n", -1},
        {"short pattern with CR", "2,1,4,0.5,0.5\r\n0.1\r\n0,0,0\r\n0,1\r\n1,0,1\r\n1,1,0\r\n", -1},
        {"four billion patterns announced", "2,1,4000000000,0.5,0.5\n0.1\n" + pats, -1},
        {"table reaching 2^32 elements", "2,1,1431655766,0.5,0.5\n0.1\n" + pats, -1},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file("t.csv"), c.content));
        NetPtr net = makeNet(2, 3, 1);
        NetPtr before = copyNet(net.get());
        const int32_t r = NNTrainFile(net.get(), dir.file("t.csv").c_str(), 0, nullptr, nullptr);
        if (c.expect < 0) {
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(sameParameters(net.get(), before.get()));
        } else {
            EXPECT_GT(r, 0);
            NetPtr ref = copyNet(before.get());
            EXPECT_EQ(r, referenceXorEpochs(ref.get()));
        }
    }
    NetPtr net = makeNet(2, 3, 1);
    EXPECT_EQ(NNTrainFile(net.get(), dir.file("missing.csv").c_str(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(NNTrainFile(nullptr, dir.file("t.csv").c_str(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(NNTrainFile(net.get(), nullptr, 0, nullptr, nullptr), -1);
}

TEST(TrainFile, SharedTableOfRefusedFiles)
{
    // The rows that mavo-cli's diagnosis is checked against: the engine must
    // refuse exactly the rows with a message.
    TempDir dir;
    for (const mavotest::BadFile &row : mavotest::kBadFiles) {
        if (row.kind != mavotest::FileKind::Train && row.kind != mavotest::FileKind::Eval)
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(writeFile(dir.file("data.csv"), std::string(row.content)));
        NetPtr net = makeNet(row.numInput, row.numHidden, row.numOutput);
        const bool refused = row.kind == mavotest::FileKind::Train
            ? NNTrainFile(net.get(), dir.file("data.csv").c_str(), 1, [](NNet *, int32_t, void *) { return 0; },
                          nullptr) == -1
            : NNEvaluateFile(net.get(), dir.file("data.csv").c_str(), dir.file("out.csv").c_str()) == 0;
        EXPECT_EQ(refused, *row.message != '\0') << row.message;
    }
}

TEST(TrainFile, LinesLongerThanAnyBufferReadWhole)
{
    // 1500 inputs: each pattern line is far beyond 8192 characters. A reader
    // that cut it would read the tail as the next pattern.
    const uint32_t n = 1500;
    std::string text = std::to_string(n) + ",1,2,0.5,0.5\n0.1\n";
    for (int p = 0; p < 2; ++p) {
        for (uint32_t i = 0; i < n; ++i)
            text += "0.123456789,";
        text += p ? "1\n" : "0\n";
    }
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("wide.csv"), text));
    NetPtr net = makeNet(n, 2, 1);
    CallbackLog log;
    log.stopAt = 1;
    EXPECT_EQ(NNTrainFile(net.get(), dir.file("wide.csv").c_str(), 1, logCallback, &log), 1);
    // One pattern too few must still fail, however long the lines are.
    ASSERT_TRUE(writeFile(dir.file("wide3.csv"), std::to_string(n) + ",1,3" + text.substr(text.find(",0.5"))));
    EXPECT_EQ(NNTrainFile(net.get(), dir.file("wide3.csv").c_str(), 1, logCallback, &log), -1);
}

TEST(TrainFile, NumbersReadInTheCLocaleWhateverTheProcessLocale)
{
    const char *commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"};
    const char *found = nullptr;
    for (const char *name : commaLocales)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    if (!found)
        GTEST_SKIP() << "optional tool missing: a comma-decimal locale (locales-all)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("xor.csv"), kXor));
    NetPtr net = makeNet(2, 3, 1);
    NetPtr ref = copyNet(net.get());
    const int32_t epochs = NNTrainFile(net.get(), dir.file("xor.csv").c_str(), 0, nullptr, nullptr);
    ASSERT_TRUE(writeFile(dir.file("eval.csv"), "2,1,1\n0.5,0.25\n"));
    const int32_t evaluated = NNEvaluateFile(net.get(), dir.file("eval.csv").c_str(), dir.file("out.csv").c_str());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(epochs, referenceXorEpochs(ref.get()));
    EXPECT_EQ(evaluated, 1);
    const std::string out = readFile(dir.file("out.csv"));
    EXPECT_EQ(out.size(), 8u);
    EXPECT_EQ(out[1], '.');
}

TEST(TextLines, AReadErrorInMidLineIsNoLine)
{
    // A stream that delivers "1,2\n3," and then fails, as a disk read can.
    struct Source { const char *text; size_t left; };
    cookie_io_functions_t io = {};
    io.read = [](void *cookie, char *buffer, size_t size) -> ssize_t {
        auto *src = static_cast<Source *>(cookie);
        if (src->left == 0) {
            errno = EIO;
            return -1;
        }
        const size_t n = std::min(size, src->left);
        std::memcpy(buffer, src->text, n);
        src->text += n;
        src->left -= n;
        return ssize_t(n);
    };
    Source src = {"1,2\n3,", 6};
    FILE *stream = fopencookie(&src, "r", io);
    ASSERT_NE(stream, nullptr);
    NNLine line = {};
    ASSERT_EQ(nnReadLine(stream, &line), 1);
    EXPECT_STREQ(line.text, "1,2");
    EXPECT_EQ(nnReadLine(stream, &line), 0);
    EXPECT_TRUE(std::ferror(stream));
    nnLineFree(&line);
    std::fclose(stream);
}

// ---------------------------------------------------------------- evaluation

namespace {

// A 1-input, 2-output network whose outputs are fixed by their thresholds:
// every weight is 0, so output o is sigmoid(threshold o) for any input.
NetPtr fixedOutputs(double t0, double t1)
{
    NetPtr net = makeNet(1, 1, 2);
    for (uint32_t i = 0; i < weightCount(net.get()); ++i)
        net->weights[i] = 0.0;
    net->thresholds[1] = t0;
    net->thresholds[2] = t1;
    return net;
}

} // namespace

TEST(Evaluate, FormatAndCounts)
{
    // sigmoid(0) = 0.5, sigmoid(1000) = 1, sigmoid(-1000) = 0: exact values.
    NetPtr net = fixedOutputs(0.0, 1000.0);
    struct Case { const char *name; std::string input; int32_t result; std::string output; };
    const std::string line = "0.50000,1.00000\n";
    const Case cases[] = {
        {"three patterns", "1,2,3\n0\n1\n2\n", 3, line + line + line},
        {"targets and extra tokens ignored", "1,2,2,9\n0,1,1\n0.5 7 7\n", 2, line + line},
        {"lines after the announced ones", "1,2,1\n0\n1\n2\n", 1, line},
        {"fewer lines than announced", "1,2,3\n0\n1\n", 0, line + line},
        {"blank line stops", "1,2,3\n0\n\n1\n", 0, line},
        {"inputs differ", "2,2,1\n0,0\n", 0, ""},
        {"outputs differ", "1,1,1\n0\n", 0, ""},
        {"zero patterns", "1,2,0\n0\n", 0, ""},
        {"two header tokens", "1,2\n0\n", 0, ""},
        {"empty input", "", 0, ""},
        {"CR LF", "1,2,2\r\n0\r\n1\r\n", 2, line + line},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file("in.csv"), c.input));
        // A new result file keeps the whole lines evaluated before a fault
        // (or nothing); an existing one is replaced only by a complete result.
        std::remove(dir.file("out.csv").c_str());
        EXPECT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), c.result);
        EXPECT_EQ(readFile(dir.file("out.csv")), c.output);
        ASSERT_TRUE(writeFile(dir.file("out.csv"), "old content\n"));
        EXPECT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), c.result);
        EXPECT_EQ(readFile(dir.file("out.csv")), c.result > 0 ? c.output : "old content\n");
        EXPECT_EQ(mavotest::listDir(dir.path()), "in.csv\nout.csv\n") << "a temporary file was left";
    }
    NetPtr low = fixedOutputs(-1000.0, 0.0);
    ASSERT_TRUE(writeFile(dir.file("in.csv"), "1,2,1\n0\n"));
    EXPECT_EQ(NNEvaluateFile(low.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), 1);
    EXPECT_EQ(readFile(dir.file("out.csv")), "0.00000,0.50000\n");
    EXPECT_EQ(NNEvaluateFile(nullptr, dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), 0);
    EXPECT_EQ(NNEvaluateFile(low.get(), nullptr, dir.file("out.csv").c_str()), 0);
    EXPECT_EQ(NNEvaluateFile(low.get(), dir.file("in.csv").c_str(), nullptr), 0);
    EXPECT_EQ(NNEvaluateFile(low.get(), dir.file("none.csv").c_str(), dir.file("out.csv").c_str()), 0);
    EXPECT_EQ(NNEvaluateFile(low.get(), dir.file("in.csv").c_str(), dir.file("no/such/dir.csv").c_str()), 0);
}

TEST(Evaluate, LeavesTheRecordAsRunningTheLastPatternDoes)
{
    // Odd sizes, so that every vector of the evaluation's copy is partly
    // padding; the third line is short, so the second pattern is the last run.
    NetPtr net = makeNet(5, 11, 3, 4);
    NetPtr ref = copyNet(net.get());
    const double rows[2][5] = {{0.25, -1.5, 3.0, 0.0, 7.75}, {1e-3, 2.0, -0.5, 1e3, -4.0}};
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.csv"), "5,3,3\n0.25,-1.5,3,0,7.75\n0.001,2,-0.5,1000,-4\n1,2,3\n"));
    EXPECT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), 0);
    std::string expected;
    for (const auto &row : rows) {
        double out[3];
        referenceRun(ref.get(), row, out);
        for (int o = 0; o < 3; ++o) {
            char text[32];
            std::snprintf(text, sizeof text, "%7.5f%s", out[o], o < 2 ? "," : "\n");
            expected += text;
        }
    }
    EXPECT_EQ(readFile(dir.file("out.csv")), expected);
    EXPECT_TRUE(sameParameters(net.get(), ref.get()));
    for (uint32_t k = 0; k < nodeCount(net.get()); ++k)
        EXPECT_TRUE(sameBits(net->sums[k], ref->sums[k])) << "sum " << k;
    for (uint32_t k = 0; k < totalCount(net.get()); ++k)
        EXPECT_TRUE(sameBits(net->activations[k], ref->activations[k])) << "activation " << k;
}

TEST(Evaluate, SevenCharactersFiveDecimals)
{
    // Output 0 = sigmoid(t): pick t so the value rounds visibly at the fifth decimal.
    const double t = std::log(0.123456 / (1 - 0.123456));
    NetPtr net = fixedOutputs(0.0, t);
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.csv"), "1,2,1\n0\n"));
    ASSERT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), 1);
    EXPECT_EQ(readFile(dir.file("out.csv")), "0.50000,0.12346\n");
    // The weights are not changed; the activations are those of the last pattern.
    EXPECT_EQ(net->activations[0], 0.0);
    EXPECT_EQ(net->activations[2], 0.5);
}

TEST(Evaluate, RefusesToWriteIntoItsOwnInput)
{
    NetPtr net = fixedOutputs(0.0, 0.0);
    TempDir dir;
    const std::string input = "1,2,2\n0\n1\n";
    const std::string path = dir.file("data.csv");
    ASSERT_TRUE(writeFile(path, input));
    ASSERT_EQ(link(path.c_str(), dir.file("hard.csv").c_str()), 0);
    ASSERT_EQ(symlink(path.c_str(), dir.file("soft.csv").c_str()), 0);
    const std::string spellings[] = {path, dir.path() + "/./data.csv", dir.file("hard.csv"), dir.file("soft.csv")};
    for (const std::string &result : spellings) {
        SCOPED_TRACE(result);
        EXPECT_EQ(NNEvaluateFile(net.get(), path.c_str(), result.c_str()), 0);
        EXPECT_EQ(readFile(path), input);
    }
}
