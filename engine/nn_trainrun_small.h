// nn_trainrun_small.h - the epochs of a network of one output node and at
// most eight hidden nodes (one or two vectors of four), for the training
// loop with four doubles per vector; nn_trainrun_impl.h includes it there.
//
// On such a network a step is one chain of dependent operations: the hidden
// sums wait on the factors of the step before, the hidden powers on the
// sums, the output on the hidden activations, the deltas on the output and
// the next factors on the deltas. The general loop passes each link of that
// chain through memory (a store, then a load that waits for it) and calls
// the sigmoid's routine twice per pattern. Here the values the chain carries
// (sums, exponents, powers, activations, the output and its delta, the
// hidden deltas, factors and thresholds, the hidden->output weights and the
// output threshold) stay in the registers from one pattern to the next, and
// the powers are the sigmoid's own evaluation made in place
// (nn_sigmoid_avx2.h). The input->hidden weights stay in memory: each is
// read a whole pattern after it was written. Every value is the product or
// sum the general loop makes, with the same operands in the same order, so
// the bits are its bits.
//
// Only plain epochs run here: a tolerance test that ends at its first
// failing pattern, then a training pass. The loop stops before an epoch
// that reports figures or calls back, before a test that every pattern
// passes (the general loop makes that test again and ends the run), and
// after an epoch that leaves a weight or threshold that is not finite.
#ifndef MAVO_NN_TRAINRUN_SMALL_H
#define MAVO_NN_TRAINRUN_SMALL_H

#include "nn_sigmoid_avx2.h"

namespace {

// Lane L of v.
template <int L>
inline double laneOf(__m256d v)
{
    const __m128d half = L < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
    return _mm_cvtsd_f64(L % 2 ? _mm_unpackhi_pd(half, half) : half);
}

// Lanes first .. first+3 of a layer of `count` nodes: all ones for a node
// of the layer, zero for padding.
inline __m256d nodeMask(uint32_t first, uint32_t count)
{
    const __m256i lanes = _mm256_add_epi64(_mm256_set1_epi64x(first), _mm256_setr_epi64x(0, 1, 2, 3));
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(count), lanes));
}

// The activations a of the exponents e, with the lanes of `unsettled`
// computed again by the sigmoid's slower path.
template <nnavx2::Rule R>
__attribute__((noinline, cold)) __m256d settleLanes(__m256d e, __m256d a, int unsettled)
{
    alignas(32) double kept[4], value[4];
    _mm256_store_pd(kept, e);
    _mm256_store_pd(value, a);
    do {
        const int k = __builtin_ctz(unsettled);
        value[k] = 1.0 / (nnavx2::slowPower<R>(kept[k]) + 1.0);
        unsettled &= unsettled - 1;
    } while (unsettled);
    return _mm256_load_pd(value);
}

// withoutZero: a sum s = 0.0 + p0 + p1 + ... and the same sum t = p0 + p1
// + ... without its 0.0 differ only where s is 0.0 and t is -0.0, the
// sign of a zero that no product of another sign has met (in rounding to
// nearest, a + b is -0.0 only when a and b are both -0.0, and 0.0 + b is b
// for every b but -0.0). So s = t + 0.0, and a sigmoid of threshold + t is
// that of threshold + s: the two exponents differ at most in the sign of a
// zero, and e to the power of either zero is 1. The run keeps t; the sums
// it leaves in the record are t + 0.0.

// NI and NH, when not 0, are the numbers of inputs and hidden nodes.
template <uint32_t HV, nnavx2::Rule R, uint32_t NI = 0, uint32_t NH = 0>
struct SmallRun : Run {
    static_assert(kLanes == 4 && HV >= 1 && HV <= 2, "one or two vectors of four hidden nodes");

    // Up to `room` epochs (plain ones: see the file comment), with the
    // run's state taken from its members and given back to them.
    // Returns: the epochs trained.
    int32_t fastEpochs(const NNTrainTable &t, int32_t room, bool checkFinite)
    {
        using namespace nnavx2;
        if (room <= 0)
            return 0;
        // A hidden->output update that waits (Run::outputPending) is made
        // now: the loop keeps those weights in the registers.
        if (outputPending) {
            applyPending(hiddenOutput, outputFactor, hiddenAct, numHidden);
            outputPending = false;
        }
        const Pairs &pairTable = pairs();
        const uint32_t nIn = NI ? NI : numInput, nHid = NH ? NH : numHidden, rowLength = nIn + 1;
        const uint32_t patterns = t.patternCount;
        const double tolerance = t.tolerances[0];
        constexpr uint32_t kWidth = HV * 4; // a row of the input->hidden table
        double *w1 = inputHidden.data;
        const __m256d zero = _mm256_setzero_pd(), one = set(1.0), sign = set(-0.0);
        const __m256d wr = set(weightRate), tr = set(thresholdRate);

        // The hidden nodes' thresholds and factors, their weights to the
        // output (a column of the hidden->output table), and their lanes.
        __m256d th1[HV], f1[HV], col[HV], real[HV];
        int realBits[HV];
        for (uint32_t b = 0; b < HV; ++b) {
            th1[b] = _mm256_loadu_pd(hiddenThreshold + 4 * b);
            f1[b] = _mm256_loadu_pd(hiddenFactor + 4 * b);
            const double *c = hiddenOutput.data + size_t(4 * b) * outputStride;
            col[b] = _mm256_setr_pd(c[0], c[outputStride], c[2 * outputStride], c[3 * outputStride]);
            real[b] = nodeMask(4 * b, nHid);
            realBits[b] = _mm256_movemask_pd(real[b]);
        }
        double th2 = outputThreshold[0];
        const double *previous = pendingInput; // the inputs whose update waits
        uint32_t previousIndex = pendingIndex;

        // The values of the latest forward pass.
        __m256d hs[HV] = {}, act[HV] = {};
        double os = 0.0, out = 0.0;
        const double *latest = nullptr;

        // The forward pass of pattern x, making the waiting update on the way.
        // Each sum starts at 0.0 and takes the products in order; here it
        // starts at the first product and is kept without its 0.0 (see
        // withoutZero), which saves that addition in every pattern's wait.
        auto forward = [&](const double *x) {
            for (uint32_t i = 0; i < nIn; ++i) {
                double *row = w1 + size_t(i) * kWidth;
                const __m256d v = _mm256_broadcast_sd(x + i);
                __m256d p = zero;
                if (previous)
                    p = _mm256_broadcast_sd(previous + i);
                for (uint32_t b = 0; b < HV; ++b) {
                    __m256d w = _mm256_loadu_pd(row + 4 * b);
                    if (previous) {
                        w = _mm256_add_pd(_mm256_mul_pd(f1[b], p), w);
                        _mm256_storeu_pd(row + 4 * b, w);
                    }
                    hs[b] = i == 0 ? _mm256_mul_pd(v, w) : _mm256_add_pd(hs[b], _mm256_mul_pd(v, w));
                }
            }
            previous = nullptr;
            // The threshold is added to the weighted sum, not subtracted.
            for (uint32_t b = 0; b < HV; ++b) {
                const __m256d e = _mm256_xor_pd(sign, _mm256_add_pd(th1[b], hs[b]));
                int unsettled;
                const __m256d power = powers4<R>(pairTable, e, &unsettled);
                __m256d a = _mm256_div_pd(one, _mm256_add_pd(power, one));
                unsettled &= realBits[b];
                if (__builtin_expect(unsettled != 0, 0))
                    a = settleLanes<R>(e, a, unsettled);
                // Padding nodes keep activations of 0.0.
                act[b] = _mm256_and_pd(a, real[b]);
            }
            // The output's sum, one hidden node after another (without its
            // 0.0 too).
            for (uint32_t b = 0; b < HV; ++b) {
                const __m256d products = _mm256_mul_pd(act[b], col[b]);
                const uint32_t h = 4 * b;
                os = b == 0 ? laneOf<0>(products) : os + laneOf<0>(products);
                if (h + 1 < nHid)
                    os = os + laneOf<1>(products);
                if (h + 2 < nHid)
                    os = os + laneOf<2>(products);
                if (h + 3 < nHid)
                    os = os + laneOf<3>(products);
            }
            out = 1.0 / (onePower<R>(-(th2 + os)) + 1.0);
            latest = x;
        };

        // The back part of a step towards the target of pattern x, after its
        // forward pass; the input->hidden update waits for the next one.
        auto back = [&](const double *x, uint32_t index) {
            const double delta = ((x[nIn] - out) * out) * (1.0 - out);
            const __m256d d = set(delta), factor = set(weightRate * delta);
            for (uint32_t b = 0; b < HV; ++b) {
                // The hidden deltas from the weights before the step.
                const __m256d acc = _mm256_add_pd(zero, _mm256_mul_pd(col[b], d));
                col[b] = _mm256_add_pd(_mm256_mul_pd(factor, act[b]), col[b]);
                const __m256d hd = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, act[b]), act[b]), acc);
                f1[b] = _mm256_mul_pd(wr, hd);
                th1[b] = _mm256_add_pd(_mm256_mul_pd(tr, hd), th1[b]);
            }
            th2 = thresholdRate * delta + th2;
            previous = x;
            previousIndex = index;
        };

        // Every weight and threshold a finite number, the waiting update
        // included (each value times 0.0 is 0.0 unless the value is infinite
        // or not a number).
        auto allFinite = [&]() {
            __m256d probe = zero;
            for (uint32_t i = 0; i < nIn; ++i) {
                const double *row = w1 + size_t(i) * kWidth;
                const __m256d p = previous ? _mm256_broadcast_sd(previous + i) : zero;
                for (uint32_t b = 0; b < HV; ++b) {
                    __m256d w = _mm256_loadu_pd(row + 4 * b);
                    if (previous)
                        w = _mm256_add_pd(_mm256_mul_pd(f1[b], p), w);
                    probe = _mm256_add_pd(probe, _mm256_and_pd(_mm256_mul_pd(w, zero), real[b]));
                }
            }
            for (uint32_t b = 0; b < HV; ++b) {
                probe = _mm256_add_pd(probe, _mm256_and_pd(_mm256_mul_pd(col[b], zero), real[b]));
                probe = _mm256_add_pd(probe, _mm256_and_pd(_mm256_mul_pd(th1[b], zero), real[b]));
            }
            return _mm256_movemask_pd(_mm256_cmp_pd(probe, zero, _CMP_NEQ_UQ)) == 0 && th2 * 0.0 == 0.0;
        };

        int32_t done = 0;
        while (done < room) {
            // The tolerance test, to its first failing pattern.
            uint32_t failing = patterns;
            for (uint32_t p = 0; p < patterns; ++p) {
                const double *x = t.patterns + size_t(p) * rowLength;
                forward(x);
                // A NaN error fails: it is not within any tolerance.
                if (!(std::fabs(out - x[nIn]) <= tolerance)) {
                    failing = p;
                    break;
                }
            }
            if (failing == patterns)
                break;
            ++done;
            // The training pass; a failing first pattern has its forward
            // pass made, with the same weights.
            for (uint32_t p = 0; p < patterns; ++p) {
                const double *x = t.patterns + size_t(p) * rowLength;
                if (p != 0 || failing != 0)
                    forward(x);
                back(x, p);
            }
            if (checkFinite && !allFinite())
                break;
        }

        for (uint32_t b = 0; b < HV; ++b) {
            _mm256_storeu_pd(hiddenThreshold + 4 * b, th1[b]);
            _mm256_storeu_pd(hiddenFactor + 4 * b, f1[b]);
            alignas(32) double c[4];
            _mm256_store_pd(c, col[b]);
            for (uint32_t l = 0; l < 4; ++l)
                hiddenOutput.data[size_t(4 * b + l) * outputStride] = c[l];
        }
        outputThreshold[0] = th2;
        pendingInput = previous;
        pendingIndex = previousIndex;
        forwardOf = nullptr;
        if (latest) {
            for (uint32_t b = 0; b < HV; ++b) {
                _mm256_storeu_pd(hiddenSum + 4 * b, _mm256_add_pd(hs[b], zero));
                _mm256_storeu_pd(hiddenAct + 4 * b, act[b]);
            }
            outputSum[0] = os + 0.0;
            output[0] = out;
            input = latest;
        }
        return done;
    }
};

// The whole run on a SmallRun: the general loop, which hands it the plain
// epochs.
template <uint32_t HV, nnavx2::Rule R, uint32_t NI = 0, uint32_t NH = 0>
int32_t smallRunOf(NNet *net, const NNTrainTable *table, int32_t interval, NNTrainCallback callback,
                   void *context, NNTrainStats *stats, int32_t firstEpoch)
{
    SmallRun<HV, R, NI, NH> run;
    run.takeSizes(net);
    run.weightRate = table->weightRate;
    run.thresholdRate = table->thresholdRate;
    if (!run.allocateAll())
        return -1;
    run.readRecord(net);
    return trainLoop<HV, 1>(run, net, *table, interval, callback, context, stats, firstEpoch);
}

// The run of a network that fits (see the file comment), when the sigmoid
// in use has its evaluation here. Returns: false when it does not fit or
// the sigmoid is another, with nothing done; else true with *result the
// epoch count or -1, as the general loop gives them.
bool smallRun(NNet *net, const NNTrainTable *table, int32_t interval, NNTrainCallback callback, void *context,
              NNTrainStats *stats, int32_t firstEpoch, int32_t *result)
{
    // Inputs of 0.0 are never listed for these sizes (Run::listInputs).
    if (net->numOutput != 1 || net->numHidden > 8 || uint64_t(net->numInput) * net->numHidden >= 128)
        return false;
    const NNSigmoid *sigmoid = nnSigmoid();
    const bool libc = sigmoid == nnSigmoidAvx2(), exact = sigmoid == nnSigmoidExactAvx2();
    if (!libc && !exact)
        return false;
    // The shape of exclusive or, 2-3-1, has its sizes known to the compiler:
    // loops without a count to test, sums without a branch per term.
    using nnavx2::Rule;
    typedef int32_t (*Loop)(NNet *, const NNTrainTable *, int32_t, NNTrainCallback, void *, NNTrainStats *,
                            int32_t);
    Loop loop;
    if (net->numInput == 2 && net->numHidden == 3)
        loop = libc ? smallRunOf<1, Rule::Libc, 2, 3> : smallRunOf<1, Rule::Exact, 2, 3>;
    else if (net->numHidden > 4)
        loop = libc ? smallRunOf<2, Rule::Libc> : smallRunOf<2, Rule::Exact>;
    else
        loop = libc ? smallRunOf<1, Rule::Libc> : smallRunOf<1, Rule::Exact>;
    *result = loop(net, table, interval, callback, context, stats, firstEpoch);
    return true;
}

} // namespace

#endif
