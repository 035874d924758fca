// nn_trainrun_threads_impl.h - the training loop on a team of threads, for
// large networks, written once and compiled once per vector width: the file
// that includes nn_trainrun_impl.h includes this one after it and defines
// NN_THREADS_RUN_NAME and NN_THREADS_STRIPS_NAME (the functions to define).
//
// Patterns still follow one another: on-line training needs each step's
// weights for the next. Inside one pattern, though, every node's work
// depends only on the layer before it: each hidden sum (over the inputs, in
// input order), each output sum (over the hidden nodes, in order), each
// hidden delta (over the outputs, in order) and each weight's update. The
// team splits the nodes into contiguous ranges, one per member, and every
// member does the work of its own nodes in the one-thread loop's order of
// operations; so the bits are those of the one-thread loop. A member always
// owns the same weights, so they stay in its core's cache: the input->hidden
// strips of its hidden nodes, and two copies of its own of hidden->output
// weights: those of its output nodes by hidden node (for the output sums),
// and those of its hidden nodes by output (for the hidden deltas, a chain
// per hidden node over the outputs, side by side in vectors of hidden nodes
// with no turning of squares). Every copy takes every update, the same
// product and sum, so they hold the same bits; without them, every line of
// that table would travel from core to core twice per step.
//
// A training pass is one job of the team: every member follows the steps on
// its own and meets the others (NNTeam::meet) only where it needs what they
// wrote; two meetings per step:
// 1. hidden nodes: first the back part of the step before, which waited for
//    this step (the hidden deltas, each weight of the member's copy by
//    output updated right after it is read, the hidden thresholds and
//    factors); then the input->hidden update that waited, made on the way
//    through the member's strips, the weighted sums and the sigmoids;
//    then every member meets the others: the output sums need every
//    hidden activation;
// 2. output nodes (ranges of whole cache lines): the update of the member's
//    copy by hidden node that waited, made just before each weight is read,
//    the sums over every hidden activation, the sigmoids, the output deltas
//    and thresholds; then every member meets the others again: the back
//    part needs every output delta.
// What a waiting part reads stays as it was until the part is made: the
// step's activations sit in the other of two arrays while the next forward
// pass writes its own, and the output factors change only in part 2, after
// every member's back part. While the walks take the listed inputs, each
// step makes its back part at once and the members meet twice more around
// member 0's bound of the weights. The tolerance test's forward passes are
// jobs of their own (the same two parts and one meeting), and the calling
// thread, member 0, does what runs in order: the test's comparisons and
// everything around the passes (callbacks, the record, the finite-weights
// check), each after the waiting back part.
#include "nn_team.h"
#include "nn_trainrun_threads.h"

#ifndef NN_THREADS_RUN_NAME
#error "define NN_THREADS_RUN_NAME before including nn_trainrun_threads_impl.h"
#endif

namespace {

// Output ranges are cut at whole cache lines of doubles, so that no two
// members write into one line.
constexpr uint32_t kLineDoubles = 64 / sizeof(double);
static_assert(kLineDoubles % kLanes == 0 && kStrip % kLineDoubles == 0, "ranges of whole vectors and lines");

// Where a run stands between two steps: what waits, the direction of the
// next walk, the array of the latest activations. Member 0 keeps it in the
// run between jobs; in a training pass every member follows it alike, step
// by step, from the same start.
struct Flow {
    const double *input;        // Run::input
    const double *forwardOf;    // Run::forwardOf
    const double *pendingInput; // Run::pendingInput
    uint32_t pendingIndex;      // Run::pendingIndex
    bool reverse;               // Run::reverse
    double *act;                // Run::hiddenAct
    // The hidden deltas and the hidden->output rows' update (the back part)
    // wait for the next forward pass's first job, where each member makes
    // them for its own nodes before they are read.
    bool backWaits;
    // The update of the output copies (factor * activation + weight, with
    // the factors and activations of the step before) waits for the next
    // output sums, made just before each weight is read.
    bool outputsWait;
};

// What the jobs of one forward pass read.
struct Plan {
    const double *pattern = nullptr;
    const double *previous = nullptr; // inputs of the waiting input->hidden update, or null
    bool listed = false;
    Listed now = {nullptr, 0}, before = {nullptr, 0};
    bool backwards = false;
    bool withBack = false;    // the back part first
    bool outputsWait = false; // the output copies' update on the way
    bool stepping = false;    // the output deltas, factors and thresholds too
    const double *actBefore = nullptr; // activations of the step before
    double *actNow = nullptr;
};

// The one-thread Run, its forward passes and steps done by a team.
struct TeamRun : Run {
    NNTeam team;
    // Member m owns the hidden lanes hiddenFirst[m] .. hiddenFirst[m + 1]
    // and the output values outputFirst[m] .. outputFirst[m + 1], ranges of
    // whole cache lines of doubles, as even as lines allow.
    uint32_t hiddenFirst[NNTeam::kMaxMembers + 1] = {};
    uint32_t outputFirst[NNTeam::kMaxMembers + 1] = {};
    // Member m's input->hidden weights of its hidden nodes, in strips of its
    // own: numInput sources, the member's hidden lanes as targets. They take
    // the updates; Run::inputHidden is brought up to date from them when the
    // record is written or the weights checked.
    Strips inputPart[NNTeam::kMaxMembers];
    // Member m's copy of the hidden->output weights of its outputs: numHidden
    // sources, outputFirst[m + 1] - outputFirst[m] targets.
    Strips outputPart[NNTeam::kMaxMembers];
    // Member m's hidden->output weights of its hidden nodes for the back
    // part, by output: numOutput sources, the member's hidden lanes as
    // targets; the same bits as the copies, which take the same updates.
    // Run::hiddenOutput is brought up to date from them when the record is
    // written or the weights checked.
    Strips backRows[NNTeam::kMaxMembers];
    // Two arrays of hidden activations, in turn: a step's forward pass
    // writes one while the work that still waits from the step before reads
    // the other. Run::hiddenAct is the one of the latest forward pass.
    double *activations[2] = {nullptr, nullptr};
    bool backWaits = false, outputsWait = false; // see Flow

    // Set by member 0 before a job: the forward pass of the jobs in flight,
    // or the table of a training pass.
    Plan plan;
    const NNTrainTable *table = nullptr;
    Flow flowAfter = {}; // member 0's flow at the end of a training pass

    ~TeamRun()
    {
        for (const Strips &part : outputPart)
            std::free(part.data);
        for (const Strips &part : backRows)
            std::free(part.data);
        for (const Strips &part : inputPart)
            std::free(part.data);
        // Run frees the array in use.
        std::free(hiddenAct == activations[0] ? activations[1] : activations[0]);
    }

    // The first of `count` values (a whole number of vectors) of member m
    // of members, in ranges of whole cache lines.
    static uint32_t firstOf(uint32_t count, uint32_t m, uint32_t members)
    {
        const uint32_t lines = (count + kLineDoubles - 1) / kLineDoubles;
        const uint32_t first = uint32_t(uint64_t(lines) * m / members) * kLineDoubles;
        return first < count ? first : count;
    }

    // Starts the team: at most the hidden layer's strips, one per member.
    // Returns: false when memory runs out.
    bool startTeam(uint32_t threads)
    {
        activations[0] = hiddenAct;
        activations[1] = allocate(hiddenStride);
        if (!activations[1])
            return false;
        const uint32_t strips = inputHidden.count();
        const uint32_t members = team.start(threads < strips ? threads : strips);
        for (uint32_t m = 0; m <= members; ++m) {
            hiddenFirst[m] = firstOf(hiddenStride, m, members);
            outputFirst[m] = firstOf(outputStride, m, members);
        }
        for (uint32_t m = 0; m < members; ++m) {
            const uint32_t targets = outputFirst[m + 1] - outputFirst[m];
            if (targets == 0)
                continue;
            outputPart[m] = {allocate(size_t(numHidden) * targets), numHidden, targets};
            if (!outputPart[m].data)
                return false;
        }
        for (uint32_t m = 0; m < members; ++m) {
            uint32_t first, last;
            hiddenRange(m, first, last);
            if (first >= last)
                continue;
            backRows[m] = {allocate(size_t(numOutput) * (last - first)), numOutput, last - first};
            inputPart[m] = {allocate(size_t(numInput) * (last - first)), numInput, last - first};
            if (!backRows[m].data || !inputPart[m].data)
                return false;
        }
        copyWeights();
        return true;
    }

    // Run::inputHidden and Run::hiddenOutput from the members' weights.
    void gatherWeights()
    {
        for (uint32_t m = 0; m < team.members(); ++m) {
            uint32_t first, last;
            hiddenRange(m, first, last);
            for (uint32_t h = first; h < last; ++h) {
                for (uint32_t i = 0; i < numInput; ++i)
                    inputHidden.at(i, h) = inputPart[m].at(i, h - first);
                for (uint32_t o = 0; o < numOutput; ++o)
                    hiddenOutput.at(h, o) = backRows[m].at(o, h - first);
            }
        }
    }

    // Every member's weights, from Run's tables.
    void copyWeights()
    {
        for (uint32_t m = 0; m < team.members(); ++m) {
            for (uint32_t o = outputFirst[m]; o < outputFirst[m + 1]; ++o)
                for (uint32_t h = 0; h < numHidden; ++h)
                    outputPart[m].at(h, o - outputFirst[m]) = hiddenOutput.at(h, o);
            uint32_t first, last;
            hiddenRange(m, first, last);
            for (uint32_t h = first; h < last; ++h) {
                for (uint32_t i = 0; i < numInput; ++i)
                    inputPart[m].at(i, h - first) = inputHidden.at(i, h);
                for (uint32_t o = 0; o < numOutput; ++o)
                    backRows[m].at(o, h - first) = hiddenOutput.at(h, o);
            }
        }
        outputsWait = false;
    }

    Flow flow() const
    {
        return {input, forwardOf, pendingInput, pendingIndex, reverse, hiddenAct, backWaits, outputsWait};
    }

    void setFlow(const Flow &f)
    {
        input = f.input;
        forwardOf = f.forwardOf;
        pendingInput = f.pendingInput;
        pendingIndex = f.pendingIndex;
        reverse = f.reverse;
        hiddenAct = f.act;
        backWaits = f.backWaits;
        outputsWait = f.outputsWait;
    }

    // The plan of the forward pass of inputs (the table's pattern index, or
    // UINT32_MAX), and the flow after it. Reads Run::listing, which only
    // member 0 changes, between two meetings of the team.
    Plan planForward(Flow &f, const double *inputs, uint32_t index, bool stepping) const
    {
        Plan p;
        p.pattern = inputs;
        p.previous = f.pendingInput;
        p.listed = listing && index != UINT32_MAX;
        if (p.listed) {
            p.now = listOf(index);
            p.before = f.pendingInput ? listOf(f.pendingIndex) : Listed{nullptr, 0};
        }
        p.backwards = f.reverse;
        p.withBack = f.backWaits;
        p.outputsWait = f.outputsWait;
        p.stepping = stepping;
        p.actBefore = f.act;
        p.actNow = f.act == activations[0] ? activations[1] : activations[0];
        f.input = inputs;
        f.forwardOf = inputs;
        f.pendingInput = nullptr;
        f.reverse = !f.reverse;
        f.act = p.actNow;
        f.backWaits = false;
        f.outputsWait = false;
        return p;
    }

    // The flow after the step of inputs, whose forward pass is in place:
    // the input->hidden weights wait for the next forward pass, the output
    // copies for the next output sums, the back part too unless done.
    static void afterStep(Flow &f, const double *inputs, uint32_t index, bool backDone)
    {
        f.outputsWait = true;
        f.backWaits = !backDone;
        f.pendingInput = inputs;
        f.pendingIndex = index;
        f.forwardOf = nullptr;
    }

    // The hidden lanes first .. last of member m.
    void hiddenRange(uint32_t m, uint32_t &first, uint32_t &last) const
    {
        first = hiddenFirst[m];
        last = hiddenFirst[m + 1];
    }

    // The back part of a step for member m's hidden nodes, with the
    // activations act of that step (Run::deltasAndOutputUpdate, on the
    // member's own rows by output).
    void backPart(uint32_t m, const double *act)
    {
        uint32_t first, last;
        hiddenRange(m, first, last);
        const Strips &rows = backRows[m];
        for (uint32_t s = 0; s < rows.count(); ++s) {
            const uint32_t h = first + s * kStrip;
            backStripOfAnyWidth(rows.stripWidth(s) / kLanes, rows.strip(s), numOutput, outputDelta, outputFactor,
                                act + h, h);
        }
    }

    // The back part for one strip of Vectors vectors of hidden nodes from
    // first on, whose weights to the outputs are `outputs` rows of the
    // strip's width, one row per output: every node's delta is a chain over
    // the outputs in order, from the weights before the step, each weight
    // taking its update, factor * activation + weight, right after it is
    // read; the Vectors chains run side by side.
    template <uint32_t Vectors>
    void backStrip(double *rows, uint32_t outputs, const double *delta, const double *factor, const double *act,
                   uint32_t first)
    {
        Vec acc[Vectors];
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b)
            acc[b] = Vec{};
        for (uint32_t o = 0; o < outputs; ++o) {
            double *row = rows + size_t(o) * (Vectors * kLanes);
            const Vec d = splat(delta[o]), f = splat(factor[o]);
            #pragma GCC unroll 8
            for (uint32_t b = 0; b < Vectors; ++b) {
                const Vec w = load(row + b * kLanes);
                acc[b] = acc[b] + w * d;
                store(row + b * kLanes, f * load(act + b * kLanes) + w);
            }
        }
        // Thresholds move with the same sign as the weights: the forward
        // pass adds the threshold to the weighted sum. Padding lanes
        // (activations of 0.0, weights of 0.0) take part harmlessly.
        #pragma GCC unroll 8
        for (uint32_t b = 0; b < Vectors; ++b) {
            const uint32_t h = first + b * kLanes;
            const Vec a = load(act + b * kLanes);
            const Vec hidden = ((splat(1.0) - a) * a) * acc[b];
            store(hiddenFactor + h, splat(weightRate) * hidden);
            store(hiddenThreshold + h, splat(thresholdRate) * hidden + load(hiddenThreshold + h));
        }
    }

    void backStripOfAnyWidth(uint32_t vectors, double *rows, uint32_t outputs, const double *delta,
                             const double *factor, const double *act, uint32_t first)
    {
        static_assert(kStripVectors <= 8, "one case per strip width");
        switch (vectors) {
        case 8: backStrip<8>(rows, outputs, delta, factor, act, first); break;
        case 7: backStrip<7>(rows, outputs, delta, factor, act, first); break;
        case 6: backStrip<6>(rows, outputs, delta, factor, act, first); break;
        case 5: backStrip<5>(rows, outputs, delta, factor, act, first); break;
        case 4: backStrip<4>(rows, outputs, delta, factor, act, first); break;
        case 3: backStrip<3>(rows, outputs, delta, factor, act, first); break;
        case 2: backStrip<2>(rows, outputs, delta, factor, act, first); break;
        default: backStrip<1>(rows, outputs, delta, factor, act, first); break;
        }
    }

    // The hidden part of a forward pass for member m: the back part that
    // waits, then the member's hidden sums (with the input->hidden update
    // that waits) and sigmoids.
    void hiddenJob(uint32_t m, const Plan &p)
    {
        if (p.withBack)
            backPart(m, p.actBefore);
        uint32_t first, last;
        hiddenRange(m, first, last);
        if (first >= last)
            return;
        const Strips &part = inputPart[m];
        if (p.listed)
            listedSums(p.pattern, part, p.backwards, p.now, hiddenFactor + first, p.previous, p.before,
                       hiddenSum + first);
        else if (p.previous)
            weightedSums<true>(p.pattern, part, numInput, p.backwards, hiddenFactor + first, p.previous,
                               hiddenSum + first);
        else
            weightedSums<false>(p.pattern, part, numInput, p.backwards, nullptr, nullptr, hiddenSum + first);
        // The threshold is added to the weighted sum, not subtracted.
        const uint32_t real = (numHidden < last ? numHidden : last) - first;
        sigmoids(sigmoid, hiddenThreshold + first, hiddenSum + first, last - first, real, powers + first,
                 p.actNow + first);
    }

    // The output part for member m, once every hidden activation is in:
    // the member's output sums (with the update of its copy that waits) and
    // sigmoids; in a step also the output deltas, factors and thresholds.
    void outputJob(uint32_t m, const Plan &p)
    {
        const uint32_t first = outputFirst[m], last = outputFirst[m + 1];
        if (first >= last)
            return;
        if (p.outputsWait)
            weightedSums<true>(p.actNow, outputPart[m], numHidden, false, outputFactor + first, p.actBefore,
                               outputSum + first);
        else
            weightedSums<false>(p.actNow, outputPart[m], numHidden, false, nullptr, nullptr, outputSum + first);
        if (first >= numOutput)
            return;
        const uint32_t real = numOutput < last ? numOutput : last;
        sigmoids(sigmoid, outputThreshold + first, outputSum + first, last - first, real - first,
                 powers + first, output + first);
        if (p.stepping)
            outputDeltas(first, real, p.pattern);
    }

    // The output deltas and factors of outputs first .. last towards the
    // targets of pattern, and their thresholds, which move with the same
    // sign as the weights: the forward pass adds the threshold to the
    // weighted sum.
    void outputDeltas(uint32_t first, uint32_t last, const double *pattern)
    {
        const double *targets = pattern + numInput;
        for (uint32_t o = first; o < last; ++o) {
            const double a = output[o];
            outputDelta[o] = ((targets[o] - a) * a) * (1.0 - a);
            outputFactor[o] = weightRate * outputDelta[o];
            outputThreshold[o] = thresholdRate * outputDelta[o] + outputThreshold[o];
        }
    }

    void outputDeltasOf(uint32_t m, const double *pattern)
    {
        const uint32_t first = outputFirst[m], last = outputFirst[m + 1];
        if (first < numOutput)
            outputDeltas(first, numOutput < last ? numOutput : last, pattern);
    }

    // A forward pass (plan): the hidden part, a meeting, the output part.
    void forwardJob(uint32_t m)
    {
        hiddenJob(m, plan);
        team.meet(m);
        outputJob(m, plan);
    }

    // A training pass over the table, patterns in order: every member
    // follows the flow from the run's, and meets the others whenever it
    // needs what they wrote: every hidden activation for the output sums,
    // every output delta for the next back part (and, while the walks take
    // the listed inputs, every hidden factor for the bound).
    void passJob(uint32_t m)
    {
        Flow f = flow();
        const uint32_t rowLength = numInput + numOutput;
        for (uint32_t index = 0; index < table->patternCount; ++index) {
            const double *inputs = table->patterns + size_t(index) * rowLength;
            if (f.forwardOf != inputs) {
                const Plan p = planForward(f, inputs, index, true);
                hiddenJob(m, p);
                team.meet(m);
                outputJob(m, p);
            } else {
                // The forward pass of the tolerance test, made without
                // deltas.
                outputDeltasOf(m, inputs);
            }
            team.meet(m);
            const bool listed = listing;
            if (listed) {
                // The bound needs this step's factors now.
                backPart(m, f.act);
                team.meet(m);
                if (m == 0)
                    listingBound();
                team.meet(m);
            }
            afterStep(f, inputs, index, listed);
        }
        if (m == 0)
            flowAfter = f;
    }

    static void runForward(void *run, uint32_t m) { static_cast<TeamRun *>(run)->forwardJob(m); }
    static void runPass(void *run, uint32_t m) { static_cast<TeamRun *>(run)->passJob(m); }
    static void runBack(void *run, uint32_t m)
    {
        TeamRun *r = static_cast<TeamRun *>(run);
        r->backPart(m, r->hiddenAct);
    }

    // Makes the back part that waits, on its own.
    void settle()
    {
        if (!backWaits)
            return;
        team.run(runBack, this);
        backWaits = false;
    }

    // Run::forward, by the team (the layer sizes are never fixed here).
    template <uint32_t HV = 0, uint32_t OV = 0>
    void forward(const double *inputs, uint32_t index = UINT32_MAX)
    {
        static_assert(HV == 0 && OV == 0, "the team runs layers of any size");
        if (forwardOf == inputs)
            return;
        Flow f = flow();
        plan = planForward(f, inputs, index, false);
        setFlow(f);
        team.run(runForward, this);
    }

    // A training pass over t, a step for every pattern in order, by the
    // team.
    void teamPass(const NNTrainTable &t)
    {
        table = &t;
        team.run(runPass, this);
        setFlow(flowAfter);
    }

    // The operations of Run that read what the waiting back part writes.
    void flush()
    {
        settle();
        if (!pendingInput)
            return;
        for (uint32_t m = 0; m < team.members(); ++m) {
            uint32_t first, last;
            hiddenRange(m, first, last);
            if (first < last)
                applyPending(inputPart[m], hiddenFactor + first, pendingInput);
        }
        pendingInput = nullptr;
    }
    bool finite()
    {
        settle();
        gatherWeights();
        return Run::finite();
    }
    void writeRecord(NNet *net)
    {
        settle();
        gatherWeights();
        Run::writeRecord(net);
    }
    void readRecord(const NNet *net)
    {
        settle();
        Run::readRecord(net);
        copyWeights();
    }
};

} // namespace

int32_t NN_THREADS_RUN_NAME(NNet *net, const NNTrainTable *table, int32_t interval, NNTrainCallback callback,
                            void *context, NNTrainStats *stats, int32_t firstEpoch, uint32_t threads)
{
    TeamRun run;
    run.takeSizes(net);
    run.weightRate = table->weightRate;
    run.thresholdRate = table->thresholdRate;
    if (!run.allocateAll())
        return -1;
    run.Run::readRecord(net);
    run.listInputs(*table);
    if (!run.startTeam(threads))
        return -1;
    return trainLoop<0, 0>(run, net, *table, interval, callback, context, stats, firstEpoch);
}

uint32_t NN_THREADS_STRIPS_NAME(uint32_t numHidden) { return (padded(numHidden) + kStrip - 1) / kStrip; }
