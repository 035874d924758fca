// Tests of the evaluation copy: every kernel that runs here, on batches of
// every size, gives the outputs of NNRun bit for bit, with inputs of 0.0
// left out or not.
#include "nn_evalrun.h"
#include "nn_kernel.h"
#include "nnet.h"
#include "test_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using mavotest::NetPtr;
using mavotest::seededNet;

namespace {

// Where NaNs meet in a sum, IEEE 754 leaves the sign and payload of the
// result to the processor: any NaN matches any NaN.
bool sameResult(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<const NNEvalOps *> kernelsHere()
{
    std::vector<const NNEvalOps *> kernels = {nnEvalOf(NN_KERNEL_PLAIN)};
    if (nnKernelRuns(NN_KERNEL_AVX2))
        kernels.push_back(nnEvalOf(NN_KERNEL_AVX2));
    return kernels;
}

// Inputs that reach the edges of the arithmetic: mostly 0.0 (so that rows
// are left out), -0.0, values that saturate the sigmoids, a subnormal, and
// with `special` infinities and NaNs.
std::vector<double> someInputs(std::mt19937 &random, size_t count, bool special)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double kinds[] = {0.0, -0.0, 1.0, 0.3125, -2.5, 40.0, -700.0, 4.9e-324, 1e300, -1e300};
    std::vector<double> v(count);
    for (double &x : v) {
        const unsigned pick = random() % 16;
        if (pick < 6)
            x = 0.0;
        else if (pick < 11)
            x = std::uniform_real_distribution<double>(-3, 3)(random);
        else
            x = kinds[random() % (sizeof kinds / sizeof kinds[0])];
        if (special && random() % 40 == 0)
            x = random() % 3 == 0 ? std::nan("") : random() % 2 ? inf : -inf;
    }
    return v;
}

// Runs every batch size through every kernel and compares each output with
// NNRun on its pattern alone.
void expectOutputsOfNNRun(NNet *net, std::mt19937 &random, bool special)
{
    const uint32_t ni = net->numInput, no = net->numOutput;
    for (const NNEvalOps *ops : kernelsHere()) {
        void *copy = ops->create(net);
        ASSERT_NE(copy, nullptr);
        for (uint32_t count = 1; count <= NN_EVAL_BATCH; ++count)
            for (int nearest : {1, 0}) {
                SCOPED_TRACE(testing::Message() << (ops == &nnEvalBase ? "plain" : "avx2") << ", " << count
                                                << " patterns" << (nearest ? "" : ", rounding unknown"));
                const std::vector<double> in = someInputs(random, size_t(count) * ni, special);
                std::vector<double> out(size_t(count) * no, -1.0), want(no);
                ops->run(copy, in.data(), out.data(), count, nearest);
                for (uint32_t p = 0; p < count; ++p) {
                    NNRun(net, in.data() + size_t(p) * ni, want.data());
                    for (uint32_t o = 0; o < no; ++o)
                        ASSERT_TRUE(sameResult(out[size_t(p) * no + o], want[o]))
                            << "pattern " << p << " output " << o << ": " << out[size_t(p) * no + o] << " against "
                            << want[o];
                }
            }
        ops->free(copy);
    }
}

} // namespace

TEST(EvalRun, EveryKernelAndBatchGivesTheOutputsOfNNRun)
{
    // Layers of one node, of a vector and one more, of a strip and one more
    // (strips of 16 and of 32 nodes), of many strips; the digits network.
    struct Shape {
        uint32_t i, h, o;
    };
    const Shape shapes[] = {{1, 1, 1}, {3, 5, 2}, {6, 9, 3}, {17, 33, 10}, {64, 32, 10}, {40, 70, 33}};
    std::mt19937 random(5);
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.i << "-" << s.h << "-" << s.o);
        NetPtr net = seededNet(9, s.i, s.h, s.o);
        ASSERT_TRUE(net);
        // Larger weights than NNCreate's, so that sums reach both ends of
        // the sigmoid.
        const uint32_t weights = s.h * (s.i + s.o);
        for (uint32_t k = 0; k < weights; ++k)
            net->weights[k] *= 1 + k % 7;
        expectOutputsOfNNRun(net.get(), random, false);
        expectOutputsOfNNRun(net.get(), random, true);
    }
}

TEST(EvalRun, WeightsThatAreNotFiniteKeepEveryInputInTheSums)
{
    // 0.0 times an infinite or NaN weight is a NaN, which a sum that leaves
    // the input out would not have; -0.0 as a weight makes a zero as any
    // finite weight does.
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {inf, -inf, std::nan(""), -0.0};
    std::mt19937 random(8);
    for (double weight : odd) {
        SCOPED_TRACE(testing::Message() << "weight " << weight);
        NetPtr net = seededNet(4, 12, 9, 4);
        ASSERT_TRUE(net);
        net->weights[5] = weight;       // input 5 to hidden node 0
        net->weights[3 * 12 + 7] = weight; // input 7 to hidden node 3
        expectOutputsOfNNRun(net.get(), random, false);
        expectOutputsOfNNRun(net.get(), random, true);
    }
}
