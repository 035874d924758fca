// bench_eval - throughput and peak memory of NNEvaluateFile on a large
// evaluation input for the digits network (64-32-10), on one thread and on
// every CPU this process may use (NNEvaluateFileThreads), beside the time
// that a plain line read and split of the same file takes.
//
//   bench_eval [--data DIR] [--work DIR] [--mb N] [--runs N] [--threads N]
//
// The input repeats the 64 input values of the digits patterns, as their text
// stands in bench-digits.csv, under the header "64,10,COUNT", until the file
// holds N million bytes (100 by default); a second file of one million bytes
// is made the same way. Every evaluation runs in a fresh child process (this
// program again, with --child), which times NNEvaluateFile alone; the peak
// resident memory of the child comes from wait4's resource usage, so the
// input is read from the page cache and the figure holds the whole process:
// the program, the C library and the evaluation. Peak memory that does not
// grow with the input shows in two figures within 1 MiB of each other.
#include "nn_evalpool.h"
#include "nnet.h"

#include "bench_common.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kInputs = 64, kHidden = 32, kOutputs = 10;

// The input part of every pattern line of the digits file, as text.
bool digitsRows(const std::string &path, std::vector<std::string> &rows)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[1 << 16];
    int number = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (++number <= 2)
            continue; // the header and the tolerances
        std::string row;
        uint32_t count = 0;
        for (char *token = std::strtok(line, ", \t\r\n"); token && count < kInputs;
             token = std::strtok(nullptr, ", \t\r\n"), ++count) {
            if (count)
                row += ',';
            row += token;
        }
        if (count == kInputs)
            rows.push_back(row + '\n');
    }
    std::fclose(f);
    return !rows.empty();
}

// Writes an evaluation input of at least bytes bytes. Returns: its size, or 0.
long long writeInput(const std::string &path, const std::vector<std::string> &rows, long long bytes)
{
    size_t count = 0;
    long long body = 0;
    while (body < bytes)
        body += (long long)rows[count++ % rows.size()].size();
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return 0;
    std::fprintf(f, "%u,%u,%zu\n", kInputs, kOutputs, count);
    for (size_t i = 0; i < count; ++i)
        std::fputs(rows[i % rows.size()].c_str(), f);
    if (std::fclose(f) != 0)
        return 0;
    struct stat info{};
    return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : 0;
}

// The child: one evaluation on threads threads, timed; prints "count seconds".
int childMain(const char *in, const char *out, uint32_t threads)
{
    std::srand(1);
    NNet *net = NNCreate(kInputs, kHidden, kOutputs);
    if (!net)
        return 1;
    int32_t count = 0;
    double seconds = 0.0;
    if (in) {
        const auto start = bench::Clock::now();
        count = threads == 1 ? NNEvaluateFile(net, in, out) : NNEvaluateFileThreads(net, in, out, threads);
        seconds = bench::secondsSince(start);
    }
    NNFree(net);
    std::printf("%d %.9f\n", count, seconds);
    return 0;
}

struct ChildRun {
    int32_t count = -1;
    double seconds = 0.0;
    long peakKib = 0;
};

// Runs this program as a child with args and reads its report and usage.
bool runChild(const std::vector<std::string> &args, ChildRun &run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("bench_eval"));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    struct rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    run.peakKib = usage.ru_maxrss;
    return std::sscanf(text.c_str(), "%d %lf", &run.count, &run.seconds) == 2;
}

// Seconds to read the file line by line and split every line into tokens.
double readSplitSeconds(const std::string &path, size_t &tokens)
{
    const auto start = bench::Clock::now();
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1.0;
    static char line[1 << 16];
    tokens = 0;
    while (std::fgets(line, sizeof line, f))
        for (char *t = std::strtok(line, ", \t\r\n"); t; t = std::strtok(nullptr, ", \t\r\n"))
            ++tokens;
    std::fclose(f);
    return bench::secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--child"))
        return childMain(argc >= 5 ? argv[2] : nullptr, argc >= 5 ? argv[3] : nullptr,
                         argc >= 5 ? uint32_t(std::atoi(argv[4])) : 1);

    std::string dataDir = MAVO_DATA_DIR, workDir = "/tmp";
    long long megabytes = 100;
    int runs = 3;
    uint32_t manyThreads = NNEvalThreads(0);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--data" && more)
            dataDir = argv[++i];
        else if (arg == "--work" && more)
            workDir = argv[++i];
        else if (arg == "--mb" && more)
            megabytes = std::max(1ll, std::atoll(argv[++i]));
        else if (arg == "--runs" && more)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads" && more)
            manyThreads = NNEvalThreads(uint32_t(std::max(1, std::atoi(argv[++i]))));
        else {
            std::fprintf(stderr, "usage: bench_eval [--data DIR] [--work DIR] [--mb N] [--runs N] [--threads N]\n");
            return 2;
        }
    }

    std::vector<std::string> rows;
    if (!digitsRows(dataDir + "/bench-digits.csv", rows)) {
        std::fprintf(stderr, "bench_eval: cannot read the digits patterns in %s\n", dataDir.c_str());
        return 1;
    }
    const std::string bigIn = workDir + "/eval-large.csv", bigOut = workDir + "/eval-large.out";
    const std::string smallIn = workDir + "/eval-1mb.csv", smallOut = workDir + "/eval-1mb.out";
    const long long bigBytes = writeInput(bigIn, rows, megabytes * 1000000);
    const long long smallBytes = writeInput(smallIn, rows, 1000000);
    // The blocks in flight of many threads fill only with an input of some
    // size: their peak is compared between 20 MB and the large file.
    const std::string midIn = workDir + "/eval-20mb.csv", midOut = workDir + "/eval-20mb.out";
    const long long midBytes = writeInput(midIn, rows, std::min(20000000ll, megabytes * 1000000 / 2));
    if (!bigBytes || !smallBytes || !midBytes) {
        std::fprintf(stderr, "bench_eval: cannot write the inputs in %s\n", workDir.c_str());
        return 1;
    }

    bench::printMachine("bench_eval");
    std::printf("evaluation: digits network 64-32-10, input %lld bytes, median of %d runs, each in a fresh process\n",
                bigBytes, runs);
    std::vector<double> evalRates, manyRates, splitRates;
    long bigPeak = 0, smallPeak = 0, manyPeak = 0, manySmallPeak = 0;
    ChildRun idle;
    if (!runChild({"--child"}, idle)) {
        std::fprintf(stderr, "bench_eval: the child process failed\n");
        return 1;
    }
    const std::string many = std::to_string(manyThreads);
    for (int r = 0; r < runs; ++r) {
        ChildRun big, small, bigMany, smallMany;
        if (!runChild({"--child", bigIn, bigOut, "1"}, big) || !runChild({"--child", smallIn, smallOut, "1"}, small) ||
            !runChild({"--child", bigIn, bigOut, many}, bigMany) ||
            !runChild({"--child", midIn, midOut, many}, smallMany) || big.count <= 0 || small.count <= 0 ||
            bigMany.count != big.count || smallMany.count <= 0) {
            std::fprintf(stderr, "bench_eval: an evaluation failed\n");
            return 1;
        }
        evalRates.push_back(double(bigBytes) / 1e6 / big.seconds);
        manyRates.push_back(double(bigBytes) / 1e6 / bigMany.seconds);
        bigPeak = std::max(bigPeak, big.peakKib);
        smallPeak = std::max(smallPeak, small.peakKib);
        manyPeak = std::max(manyPeak, bigMany.peakKib);
        manySmallPeak = std::max(manySmallPeak, smallMany.peakKib);
        size_t tokens = 0;
        const double split = readSplitSeconds(bigIn, tokens);
        if (split <= 0.0) {
            std::fprintf(stderr, "bench_eval: cannot read %s\n", bigIn.c_str());
            return 1;
        }
        splitRates.push_back(double(bigBytes) / 1e6 / split);
    }
    const long difference = bigPeak > smallPeak ? bigPeak - smallPeak : smallPeak - bigPeak;
    const long manyDifference = manyPeak > manySmallPeak ? manyPeak - manySmallPeak : manySmallPeak - manyPeak;
    const double one = bench::median(evalRates), all = bench::median(manyRates);
    std::printf("%-40s %10.1f MB/s\n", "NNEvaluateFile, 1 thread", one);
    std::printf("%-40s %10.1f MB/s (%.2fx one thread)\n", ("NNEvaluateFileThreads, " + many + " threads").c_str(),
                all, all / one);
    std::printf("%-40s %10.1f MB/s\n", "read and split (fgets + strtok)", bench::median(splitRates));
    std::printf("%-40s %10ld KiB\n", "peak memory, 1 thread, large file", bigPeak);
    std::printf("%-40s %10ld KiB\n", "peak memory, 1 thread, 1 MB file", smallPeak);
    std::printf("%-40s %10ld KiB\n", ("peak memory, " + many + " threads, large file").c_str(), manyPeak);
    std::printf("%-40s %10ld KiB\n", ("peak memory, " + many + " threads, 20 MB file").c_str(), manySmallPeak);
    std::printf("%-40s %10ld KiB\n", "peak memory, the same process idle", idle.peakKib);
    std::printf("%-40s %10ld KiB (%s: at most 1024)\n", "difference, 1 thread, large - 1 MB", difference,
                difference <= 1024 ? "ok" : "TOO LARGE");
    std::printf("%-40s %10ld KiB (%s: at most 2048; peak under 204800)\n", "difference, threads, large - 20 MB",
                manyDifference, manyDifference <= 2048 && manyPeak < 204800 ? "ok" : "TOO LARGE");
    std::printf("\nRESULT eval mb_s=%.1f threads=%s mb_s_threads=%.1f speedup=%.2f peak_kib_100mb=%ld "
                "peak_kib_1mb=%ld peak_kib_threads=%ld read_split_mb_s=%.1f\n",
                one, many.c_str(), all, all / one, bigPeak, smallPeak, manyPeak, bench::median(splitRates));
    return 0;
}
