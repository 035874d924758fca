// cmd_train.cpp - mavo-cli train: training from a training data file.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "nn_trainthreads.h"
#include "json_line.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "OUT.mvo", "write the trained network here instead of back into NET.mvo"},
    {"interval", 0, "K",
     "epochs between progress calls (default 100); 0 calls nothing and trains until the "
     "tolerances are met"},
    {"max-epochs", 0, "N", "stop at the first progress call whose epoch count is N or more"},
    {"threads", 0, "N",
     "share the work inside each pattern among at most N threads (default: one per CPU this process "
     "may use, as many as the network's size makes worth it; 1: one thread)"},
    {"quiet", 'q', nullptr, "no status line on standard error"},
    {"json", 0, nullptr, "end with one JSON object on standard output instead of the plain line"},
};

// Set by the SIGINT and SIGTERM handler, read by the progress callback. A
// signal handler can only reach the program through such a flag.
static volatile sig_atomic_t gInterrupted = 0;

static void onInterrupt(int signal)
{
    // The second stop ends the program at once, saving nothing.
    if (gInterrupted)
        _exit(128 + signal);
    gInterrupted = 1;
}

// Saves net to a new file beside target, or in $TMPDIR (or /tmp) when the
// folder takes none, after the save to target failed.
// Returns: the name of the file written, or "".
static std::string saveFallback(const NNet *net, const std::string &target)
{
    std::string base = target;
    const size_t slash = base.find_last_of('/');
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    const char *tmp = std::getenv("TMPDIR");
    // Beside a file; a device, a pipe or a descriptor's folder is no place
    // for one.
    struct stat info = {};
    const bool file = stat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode);
    const bool descriptor = target.rfind("/dev/", 0) == 0 || target.rfind("/proc/", 0) == 0;
    const std::string folders[2] = {
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : base.substr(0, slash)),
        tmp && *tmp ? std::string(tmp) : std::string("/tmp")};
    for (const std::string &folder : folders) {
        if (&folder == &folders[0] && (!file || descriptor))
            continue;
        for (int n = 1; n < 100; ++n) {
            std::string candidate = folder + (folder == "/" ? "" : "/") +
                                    (name.empty() || name == "stdout" ? std::string("network") : name) +
                                    ".unsaved-" + std::to_string(n) + ".mvo";
            struct stat info = {};
            if (lstat(candidate.c_str(), &info) == 0)
                continue; // never replace anything
            if (NNSave(net, candidate.c_str()))
                return candidate;
            break; // this folder takes nothing: the next one
        }
    }
    return {};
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

// The --json summary of a run. The error figures are those of the run's
// last tolerance test (for a stopped run, the one before its last training
// pass); output is null when nothing was saved.
static std::string trainSummary(const NNet &net, const NNTrainStats &stats, int32_t epochs, const char *result,
                                double seconds, const std::string *output)
{
    JsonLine line;
    line.integer("epochs", epochs).text("result", result);
    if (stats.epochs == epochs)
        line.number("max_error", stats.largestError).integer("failing", stats.failedPatterns);
    else
        line.null("max_error").null("failing");
    line.integer("patterns", stats.patterns)
        .integers("sizes", {net.numInput, net.numHidden, net.numOutput})
        .numbers("rates", {stats.weightRate, stats.thresholdRate})
        .number("seconds", seconds);
    if (output)
        line.text("output", *output);
    else
        line.null("output");
    return line.str();
}

static int runTrain(const Args &args)
{
    const std::string &netPath = args.positional()[0];
    const std::string &dataPath = args.positional()[1];
    std::string output;
    if (networkOutput(args, netPath, output) != kExitOk)
        return kExitUsage;
    if (netPath == "-" && dataPath == "-")
        return usageError(args.command(), "only one of NET.mvo and DATA.csv can be - (standard input)");
    uint64_t interval = 100;
    uint64_t maxEpochs = 0;
    uint64_t threads = 0; // automatic
    if (!numericOption(args, "interval", 0, INT32_MAX, interval) ||
        !numericOption(args, "max-epochs", 0, INT32_MAX, maxEpochs) ||
        !numericOption(args, "threads", 1, 1024, threads))
        return kExitUsage;
    TrainRun run;
    run.hasLimit = args.has("max-epochs");
    run.maxEpochs = int64_t(maxEpochs);
    if (run.hasLimit && interval == 0)
        return usageError(args.command(),
                          "--max-epochs needs progress calls; it cannot go with --interval 0");
    run.showStatus = !args.has("quiet") && isatty(STDERR_FILENO);

    // A target that cannot be written is found before the run, not after
    // hours of training that could then not be kept; so is a target that
    // is the training data itself. (NET.mvo may be its own target.)
    if (!outputIsNoInput(output, {dataPath}))
        return kExitFailed;
    if (!NNCanWrite(output.c_str())) {
        printError(writeFailure(output, errno));
        return kExitFailed;
    }
    NetPtr net = loadNetwork(netPath);
    if (!net)
        return kExitFailed;

    // With progress calls, Ctrl-C and SIGTERM stop the run at the next one
    // and the network is saved; without them they keep their usual meaning.
    struct sigaction previousInt = {}, previousTerm = {};
    if (interval > 0) {
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt);
        sigaction(SIGTERM, &action, &previousTerm);
    }
    auto restoreSignals = [&] {
        if (interval > 0) {
            sigaction(SIGINT, &previousInt, nullptr);
            sigaction(SIGTERM, &previousTerm, nullptr);
        }
    };
    run.start = secondsNow();
    NNReadReport report = {};
    int32_t epochs = NNTrainFileThreads(net.get(), inputPath(dataPath).c_str(), int32_t(interval),
                                        interval > 0 ? trainingProgress : nullptr, &run, &run.stats,
                                        uint32_t(threads), &report);
    const double seconds = secondsNow() - run.start;
    run.clearStatus();
    if (epochs < 0) {
        restoreSignals();
        // A diverged run is the run's fault, not the file's: no file name.
        printError(report.reason == NN_READ_DIVERGED ? std::string(report.message)
                                                     : reportLine(dataPath, report));
        if (report.reason == NN_READ_DIVERGED && args.has("json")) {
            std::printf("%s\n", trainSummary(*net, run.stats, int32_t(report.values[0]), "diverged",
                                             seconds, nullptr)
                                    .c_str());
            std::fflush(stdout);
        }
        return kExitFailed;
    }
    // The engine also ends a run that would pass the largest count it can
    // report; that run did not meet its tolerances.
    if (epochs == INT32_MAX)
        run.stopped = true;
    // The network itself may be going to standard output.
    std::FILE *summary = isStandardOutput(output) ? stderr : stdout;
    const bool json = args.has("json");
    const char *result = run.stopped ? "stopped" : "completed";
    if (!json) {
        std::fprintf(summary, "%d epochs, %s\n", epochs, result);
        std::fflush(summary);
    }
    errno = 0;
    bool saved = NNSave(net.get(), output.c_str()) != 0;
    std::string written = saved ? output : std::string();
    if (!saved) {
        const int cause = errno;
        written = saveFallback(net.get(), output);
        printError(writeFailure(output, cause) +
                   (written.empty() ? std::string("; the trained network could not be saved elsewhere either")
                                    : "; the trained network was saved to " + written));
    }
    restoreSignals();
    if (json) {
        std::fprintf(summary, "%s\n",
                     trainSummary(*net, run.stats, epochs, result, seconds,
                                  written.empty() ? nullptr : &written)
                         .c_str());
        std::fflush(summary);
    }
    return saved ? kExitOk : kExitFailed;
}

const Command kTrainCommand = {
    "train",
    runTrain,
    "NET.mvo DATA.csv [-o OUT.mvo] [--interval K] [--max-epochs N] [--threads N] [--quiet] [--json]",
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
    "the run when --max-epochs is reached or Ctrl-C was pressed (or SIGTERM\n"
    "came). After Ctrl-C the network trained so far is saved; a second Ctrl-C\n"
    "ends the program at once without saving (exit status 130).\n"
    "With --interval 0 there are no progress calls: the run goes on until the\n"
    "tolerances are met, and Ctrl-C ends the program without saving.\n"
    "\n"
    "A large network trains on several threads: the patterns still follow one\n"
    "another, but inside each pattern every hidden and output node's sum,\n"
    "delta and weight update is shared out among the threads, each sum still\n"
    "taken in the same order, so the trained network is byte for byte the one\n"
    "a single thread makes. --threads N allows at most N; by default each CPU\n"
    "this process may use (see taskset) gets one, as far as the network's\n"
    "size makes them worth it: networks below 65536 weights (hidden x (inputs\n"
    "+ outputs)) train on one thread, and each thread needs 16384 of them.\n"
    "Threads wait for each other by spinning, so they pay only on CPUs that\n"
    "are otherwise idle; --threads 1 keeps the run on one CPU.\n"
    "\n"
    "The last line on standard output is \"N epochs, completed\" when the\n"
    "tolerances were met, or \"N epochs, stopped\" (on standard error when the\n"
    "network goes to standard output).\n"
    "With --json it is instead one JSON object, written once the network is\n"
    "saved: epochs, result (completed, stopped or diverged), max_error and\n"
    "failing (of the run's last tolerance test), patterns, sizes [I, H, O],\n"
    "rates [weight, threshold], seconds, and output (the file written, or\n"
    "null when nothing was saved).\n"
    "\n"
    "The target is checked before the first epoch: its folder must be\n"
    "writable, an existing target writable, and it must not be DATA.csv. If\n"
    "the save still fails at the end, the network goes to a new file beside\n"
    "the target (or in $TMPDIR), and the message names it. A run whose weights\n"
    "stop being finite numbers (too large a learning rate) ends with\n"
    "\"diverged at epoch N: ...\", status 1, and saves nothing. NET.mvo - reads\n"
    "standard input and, without -o, writes the network to standard output\n"
    "(a file or a pipe, never a terminal); DATA.csv - is standard input.\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
