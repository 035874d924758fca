// cmd_train.cpp - mavo-cli train: training from a training data file.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "diagnose.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "OUT.mvo", "write the trained network here instead of back into NET.mvo"},
    {"interval", 0, "K",
     "epochs between progress calls (default 100); 0 calls nothing and trains until the "
     "tolerances are met"},
    {"max-epochs", 0, "N", "stop at the first progress call whose epoch count is N or more"},
    {"quiet", 'q', nullptr, "no status line on standard error"},
};

// Set by the SIGINT handler, read by the progress callback. A signal handler
// can only reach the program through such a flag.
static volatile sig_atomic_t gInterrupted = 0;

static void onInterrupt(int)
{
    // The second Ctrl-C ends the program at once, saving nothing.
    if (gInterrupted)
        _exit(130);
    gInterrupted = 1;
}

static double secondsNow()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

namespace {

// What the progress callback needs between calls.
struct TrainRun {
    bool showStatus = false;
    bool hasLimit = false;
    int64_t maxEpochs = 0;
    bool stopped = false;
    bool statusShown = false;
    double start = 0.0;
    double lastStatus = -1.0;
    // The engine's figures of the tolerance test before each callback.
    NNTrainStats stats = {};

    void status(int32_t epochs, double now)
    {
        double elapsed = now - start;
        double rate = elapsed > 0.0 ? epochs / elapsed : 0.0;
        long whole = long(elapsed);
        std::fprintf(stderr, "\r%d epochs, %.0f epochs/s, %ld:%02ld:%02ld elapsed", epochs, rate,
                     whole / 3600, whole / 60 % 60, whole % 60);
        if (stats.epochs == epochs)
            std::fprintf(stderr, ", largest error %.6g, failing %u/%u", stats.largestError,
                         unsigned(stats.failedPatterns), unsigned(stats.patterns));
        std::fprintf(stderr, "\033[K");
        std::fflush(stderr);
        statusShown = true;
        lastStatus = now;
    }

    void clearStatus()
    {
        if (statusShown)
            std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        statusShown = false;
    }
};

} // namespace

static int trainingProgress(NNet *, int32_t epochs, void *context)
{
    TrainRun &run = *static_cast<TrainRun *>(context);
    if (run.showStatus) {
        // A status line ten times a second is plenty; more would cost time.
        double now = secondsNow();
        if (run.lastStatus < 0.0 || now - run.lastStatus >= 0.1)
            run.status(epochs, now);
    }
    if (gInterrupted || (run.hasLimit && epochs >= run.maxEpochs)) {
        run.stopped = true;
        return 0;
    }
    return 1;
}

static int runTrain(const Args &args)
{
    const std::string &netPath = args.positional()[0];
    const std::string &dataPath = args.positional()[1];
    std::string output = args.value("output").value_or(netPath);
    if (output.empty())
        return usageError(args.command(), "the output file name is empty");
    if (checkOutputName(args, output) != kExitOk)
        return kExitUsage;
    uint64_t interval = 100;
    uint64_t maxEpochs = 0;
    if (!numericOption(args, "interval", 0, INT32_MAX, interval) ||
        !numericOption(args, "max-epochs", 0, INT32_MAX, maxEpochs))
        return kExitUsage;
    TrainRun run;
    run.hasLimit = args.has("max-epochs");
    run.maxEpochs = int64_t(maxEpochs);
    if (run.hasLimit && interval == 0)
        return usageError(args.command(),
                          "--max-epochs needs progress calls; it cannot go with --interval 0");
    run.showStatus = !args.has("quiet") && isatty(STDERR_FILENO);

    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;
    // A target that plainly cannot be written is found before the run, not
    // after hours of training that could then not be kept.
    if (writeObstacle(output) != 0) {
        printError(writeFailure(output, 0));
        return kExitFailed;
    }

    // With progress calls, Ctrl-C stops the run at the next one and the
    // network is saved; without them Ctrl-C keeps its usual meaning.
    struct sigaction previous = {};
    if (interval > 0) {
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous);
    }
    run.start = secondsNow();
    int32_t epochs = NNTrainFileEx(net.get(), dataPath.c_str(), int32_t(interval),
                                   interval > 0 ? trainingProgress : nullptr, &run, &run.stats);
    run.clearStatus();
    if (epochs < 0) {
        if (interval > 0)
            sigaction(SIGINT, &previous, nullptr);
        std::string problem = diagnoseTrainFile(dataPath, net.get());
        printError(problem.empty() ? dataPath + ": training failed: out of memory" : problem);
        return kExitFailed;
    }
    // The engine also ends a run that would pass the largest count it can
    // report; that run did not meet its tolerances.
    if (epochs == INT32_MAX)
        run.stopped = true;
    std::printf("%d epochs, %s\n", epochs, run.stopped ? "stopped" : "completed");
    std::fflush(stdout);
    bool saved = saveNetwork(net.get(), output);
    if (interval > 0)
        sigaction(SIGINT, &previous, nullptr);
    return saved ? kExitOk : kExitFailed;
}

const Command kTrainCommand = {
    "train",
    runTrain,
    "NET.mvo DATA.csv [-o OUT.mvo] [--interval K] [--max-epochs N] [--quiet]",
    "train a network from a training data file",
    "Trains NET.mvo by on-line back-propagation from DATA.csv until every\n"
    "pattern meets its tolerances, then writes the network back to NET.mvo\n"
    "(or to OUT.mvo with -o), replacing the file atomically.\n"
    "\n"
    "DATA.csv: line 1 holds the number of inputs, the number of outputs, the\n"
    "number of patterns, the weight rate and the threshold rate; line 2 one\n"
    "tolerance per output; then one line per pattern with its inputs followed\n"
    "by its targets. Values are separated by commas, blanks or tabs.\n"
    "\n"
    "Every K epochs (--interval, default 100) a progress call runs: on a\n"
    "terminal it keeps a status line on standard error (epochs, epochs per\n"
    "second, elapsed time, the largest output error and the patterns that fail\n"
    "their tolerances, of the test before that epoch's training), and it ends\n"
    "the run when --max-epochs is reached or Ctrl-C was pressed. After Ctrl-C\n"
    "the network trained so far is saved; a second Ctrl-C ends the program at\n"
    "once without saving (exit status 130).\n"
    "With --interval 0 there are no progress calls: the run goes on until the\n"
    "tolerances are met, and Ctrl-C ends the program without saving.\n"
    "\n"
    "The last line on standard output is \"N epochs, completed\" when the\n"
    "tolerances were met, or \"N epochs, stopped\".\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
