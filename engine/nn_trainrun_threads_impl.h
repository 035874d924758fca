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
// member does the work of its own nodes with the one-thread loop's own
// routines, in the same order of operations; so the bits are those of the
// one-thread loop. A member always owns the same strips of weights, so they
// stay in its core's cache: the input->hidden strips of its hidden nodes,
// the hidden->output rows of the same nodes (for the hidden deltas) and a
// copy of its own of the hidden->output weights of its output nodes (for
// the output sums). The copy takes every update the rows take, the same
// product and sum, so the two hold the same bits; without it, every line of
// that table would travel from core to core twice per step.
//
// One step is two jobs of the team, each ending when every member has
// finished it:
// 1. hidden nodes: first the back part of the step before, which waited for
//    this job (the hidden deltas, each weight of the member's
//    hidden->output rows updated right after it is read, the hidden
//    thresholds and factors); then the input->hidden update that waited,
//    made on the way through the member's strips, the weighted sums and the
//    sigmoids;
// 2. output nodes (ranges of whole cache lines): the update of the member's
//    copy that waited, made just before each weight is read, the sums over
//    every hidden activation, the sigmoids, the output deltas and thresholds.
// What a waiting part reads stays as it was until the part is made: the
// step's activations sit in the other of two arrays while the next forward
// pass writes its own, and the output factors change only in job 2, after
// every member's back part. The calling thread, member 0, does what runs in
// order: the tolerance test's comparisons, the bound of the listed inputs
// (a step that needs it makes its back part at once), and everything around
// the steps (callbacks, the record, the finite-weights check), each after the
// waiting back part.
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

// The one-thread Run, its forward pass and step done by a team.
struct TeamRun : Run {
    NNTeam team;
    // Member m owns the hidden strips hiddenStrips[m] .. hiddenStrips[m + 1]
    // and the output values outputFirst[m] .. outputFirst[m + 1].
    uint32_t hiddenStrips[NNTeam::kMaxMembers + 1] = {};
    uint32_t outputFirst[NNTeam::kMaxMembers + 1] = {};
    // Member m's copy of the hidden->output weights of its outputs: numHidden
    // sources, outputFirst[m + 1] - outputFirst[m] targets.
    Strips outputPart[NNTeam::kMaxMembers];
    // Two arrays of hidden activations, in turn: a step's forward pass
    // writes one while the work that still waits from the step before reads
    // the other. Run::hiddenAct is the one of the latest forward pass.
    double *activations[2] = {nullptr, nullptr};

    // Work that waits from the latest step, done by the next job that reads
    // what it writes:
    // - the hidden deltas and the hidden->output rows' update (the back
    //   part), done at the start of the next forward pass's first job, by
    //   each member for its own nodes, before they are read;
    bool backWaits = false;
    // - the update of the output copies (factor * activation + weight, with
    //   the factors and activations of that step), made in the next output
    //   sums just before each weight is read, as the input->hidden update.
    bool outputsWait = false;
    const double *activationsBefore = nullptr;

    // What the jobs in flight read; set by member 0 before each job.
    const double *pattern = nullptr;
    const double *previous = nullptr; // inputs of the waiting update, or null
    bool listed = false;
    Listed now = {nullptr, 0}, before = {nullptr, 0};
    bool backwards = false;
    bool withBack = false;    // the first job does the back part first
    bool stepping = false;    // the output job also makes the output deltas
    double *activationsNow = nullptr;

    ~TeamRun()
    {
        for (const Strips &part : outputPart)
            std::free(part.data);
        // Run frees the array in use.
        std::free(hiddenAct == activations[0] ? activations[1] : activations[0]);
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
        const uint32_t lines = (outputStride + kLineDoubles - 1) / kLineDoubles;
        for (uint32_t m = 0; m <= members; ++m) {
            hiddenStrips[m] = uint32_t(uint64_t(strips) * m / members);
            const uint32_t first = uint32_t(uint64_t(lines) * m / members) * kLineDoubles;
            outputFirst[m] = first < outputStride ? first : outputStride;
        }
        for (uint32_t m = 0; m < members; ++m) {
            const uint32_t targets = outputFirst[m + 1] - outputFirst[m];
            if (targets == 0)
                continue;
            outputPart[m] = {allocate(size_t(numHidden) * targets), numHidden, targets};
            if (!outputPart[m].data)
                return false;
        }
        copyOutputs();
        return true;
    }

    // Every member's copy of the weights of its outputs, from the rows.
    void copyOutputs()
    {
        for (uint32_t m = 0; m < team.members(); ++m)
            for (uint32_t o = outputFirst[m]; o < outputFirst[m + 1]; ++o)
                for (uint32_t h = 0; h < numHidden; ++h)
                    outputPart[m].at(h, o - outputFirst[m]) = hiddenOutput.at(h, o);
        outputsWait = false;
    }

    // The hidden nodes first .. last of member m's strips.
    void hiddenRange(uint32_t m, uint32_t &first, uint32_t &last) const
    {
        first = hiddenStrips[m] * kStrip;
        last = hiddenStrips[m + 1] * kStrip;
        if (last > hiddenStride)
            last = hiddenStride;
    }

    // The back part of a step for member m's hidden nodes (Run::hiddenBack).
    void backPart(uint32_t m)
    {
        uint32_t first, last;
        hiddenRange(m, first, last);
        hiddenBack(first, last);
    }

    // The first job of a forward pass: the back part that waits, then the
    // member's hidden sums (with the input->hidden update that waits) and
    // sigmoids, into activationsNow.
    void hiddenJob(uint32_t m)
    {
        if (withBack)
            backPart(m);
        uint32_t first, last;
        hiddenRange(m, first, last);
        if (first >= last)
            return;
        const uint32_t s = hiddenStrips[m];
        const Strips part = {inputHidden.strip(s), inputHidden.width, last - first};
        if (listed)
            listedSums(pattern, part, backwards, now, hiddenFactor + first, previous, before, hiddenSum + first);
        else if (previous)
            weightedSums<true>(pattern, part, numInput, backwards, hiddenFactor + first, previous, hiddenSum + first);
        else
            weightedSums<false>(pattern, part, numInput, backwards, nullptr, nullptr, hiddenSum + first);
        // The threshold is added to the weighted sum, not subtracted.
        const uint32_t real = (numHidden < last ? numHidden : last) - first;
        sigmoids(sigmoid, hiddenThreshold + first, hiddenSum + first, last - first, real, powers + first,
                 activationsNow + first);
    }

    // The second job: the member's output sums (with the update of its copy
    // that waits) and sigmoids; in a step also the output deltas, factors
    // and thresholds.
    void outputJob(uint32_t m)
    {
        const uint32_t first = outputFirst[m], last = outputFirst[m + 1];
        if (first >= last)
            return;
        if (outputsWait)
            weightedSums<true>(hiddenAct, outputPart[m], numHidden, false, outputFactor + first, activationsBefore,
                               outputSum + first);
        else
            weightedSums<false>(hiddenAct, outputPart[m], numHidden, false, nullptr, nullptr, outputSum + first);
        if (first >= numOutput)
            return;
        const uint32_t real = numOutput < last ? numOutput : last;
        sigmoids(sigmoid, outputThreshold + first, outputSum + first, last - first, real - first,
                 powers + first, output + first);
        if (stepping)
            outputDeltas(first, real);
    }

    // The output deltas and factors of outputs first .. last, and their
    // thresholds, which move with the same sign as the weights: the forward
    // pass adds the threshold to the weighted sum.
    void outputDeltas(uint32_t first, uint32_t last)
    {
        const double *targets = pattern + numInput;
        for (uint32_t o = first; o < last; ++o) {
            const double a = output[o];
            outputDelta[o] = ((targets[o] - a) * a) * (1.0 - a);
            outputFactor[o] = weightRate * outputDelta[o];
            outputThreshold[o] = thresholdRate * outputDelta[o] + outputThreshold[o];
        }
    }

    static void runHidden(void *run, uint32_t m) { static_cast<TeamRun *>(run)->hiddenJob(m); }
    static void runOutput(void *run, uint32_t m) { static_cast<TeamRun *>(run)->outputJob(m); }
    static void runBack(void *run, uint32_t m) { static_cast<TeamRun *>(run)->backPart(m); }

    // The forward pass of one pattern by the team, with the work that waits.
    void teamForward(const double *inputs, uint32_t index, bool step)
    {
        pattern = inputs;
        previous = pendingInput;
        listed = listing && index != UINT32_MAX;
        if (listed) {
            now = listOf(index);
            before = pendingInput ? listOf(pendingIndex) : Listed{nullptr, 0};
        }
        backwards = reverse;
        withBack = backWaits;
        activationsNow = hiddenAct == activations[0] ? activations[1] : activations[0];
        team.run(runHidden, this);
        backWaits = false;
        reverse = !reverse;
        activationsBefore = hiddenAct;
        hiddenAct = activationsNow;
        stepping = step;
        team.run(runOutput, this);
        outputsWait = false;
        input = inputs;
        forwardOf = inputs;
        pendingInput = nullptr;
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
        if (forwardOf != inputs)
            teamForward(inputs, index, false);
    }

    // Run::step, by the team.
    template <uint32_t HV = 0, uint32_t OV = 0>
    void step(const double *inputs, uint32_t index)
    {
        static_assert(HV == 0 && OV == 0, "the team runs layers of any size");
        if (forwardOf != inputs) {
            teamForward(inputs, index, true);
        } else {
            // The forward pass of the tolerance test, made without deltas.
            pattern = inputs;
            outputDeltas(0, numOutput);
        }
        outputsWait = true;
        if (listing) {
            // The bound needs this step's factors now.
            team.run(runBack, this);
            listingBound();
        } else {
            backWaits = true;
        }
        // The input->hidden weights wait for the next forward pass.
        pendingInput = inputs;
        pendingIndex = index;
        forwardOf = nullptr;
    }

    // The operations of Run that read what the waiting back part writes.
    void flush()
    {
        settle();
        Run::flush();
    }
    bool finite()
    {
        settle();
        return Run::finite();
    }
    void writeRecord(NNet *net)
    {
        settle();
        Run::writeRecord(net);
    }
    void readRecord(const NNet *net)
    {
        settle();
        Run::readRecord(net);
        copyOutputs();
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
