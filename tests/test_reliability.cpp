// test_reliability.cpp - faults that must lose nothing, hostile sizes that
// must cost nothing, and the inputs that the fuzzers found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nnet.h"
#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"
#include "hostile_files.h"

using mavotest::FileKind;
using mavotest::HostileFile;
using mavotest::fileExists;
using mavotest::listDir;
using mavotest::readFile;
using mavotest::TempDir;
using mavotest::writeFile;

// ---- the largest single allocation ------------------------------------------
//
// A reader facing a hostile header must refuse it before it asks for memory
// that the file cannot justify. The test binary watches every allocation
// request while a LargestAllocation is alive: through the sanitizer's hooks in
// a sanitizer build (whose allocator takes malloc's place, and ThreadSanitizer's
// calls malloc before a stand-in for glibc's could work), otherwise by
// standing in for glibc's malloc, calloc and realloc.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MAVO_TRACK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MAVO_TRACK_SANITIZER 1
#endif
#endif

using mavotest::NetPtr;

namespace {

std::atomic<bool> gTracking{false};
std::atomic<size_t> gLargest{0};

void noteAllocation(size_t size)
{
    if (!gTracking.load(std::memory_order_relaxed))
        return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size))
        ;
}

} // namespace

#if defined(MAVO_TRACK_SANITIZER)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void *, size_t), void (*freeHook)(const volatile void *));

namespace {
void mallocHook(const volatile void *, size_t size) { noteAllocation(size); }
void freeHook(const volatile void *) {}
const bool kAllocationsTracked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
} // namespace
#elif defined(__GLIBC__)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) noexcept
{
    noteAllocation(size);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    size_t bytes = 0;
    noteAllocation(__builtin_mul_overflow(count, size, &bytes) ? SIZE_MAX : bytes);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept
{
    noteAllocation(size);
    return __libc_realloc(block, size);
}
}

namespace {
const bool kAllocationsTracked = true;
} // namespace
#else
namespace {
const bool kAllocationsTracked = false;
} // namespace
#endif

namespace {

// Watches allocation requests from its creation to its destruction.
class LargestAllocation {
public:
    LargestAllocation()
    {
        gLargest = 0;
        gTracking = true;
    }
    ~LargestAllocation() { gTracking = false; }
    size_t bytes() const { return gLargest.load(); }
};

// The most a reader may ask for at once from a file of fileSize bytes: a
// value takes at least two bytes of the file and eight of memory, growth by
// doubling may ask for twice that, and the stream buffer and line buffer of
// the reader come on top.
size_t justifiedBytes(size_t fileSize)
{
    return 64 * 1024 + 8 * fileSize;
}

// ---- helpers --------------------------------------------------------------

NNet *makeNet(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, unsigned seed = 7)
{
    srand(seed);
    return NNCreate(numInput, numHidden, numOutput);
}

// Weights and thresholds as bytes, to tell a touched network from one that was
// left alone, NaN included.
std::string parameterBytes(const NNet *net)
{
    std::vector<unsigned char> image(NNSerialize(net, nullptr));
    NNSerialize(net, image.data());
    return std::string(image.begin(), image.end());
}

// Runs body in a forked child whose files may grow to at most limit bytes.
// SIGXFSZ is ignored there, so a write past the limit fails with EFBIG, as on
// a full disk, instead of ending the process; the limit binds root too.
// Returns: body's result (0 to 255), or -1 when the child did not exit.
int runWithFileSizeLimit(rlim_t limit, const std::function<int()> &body)
{
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
            _exit(100);
        _exit(body() & 0xff);
    }
    if (child < 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Feeds bytes into a named pipe at path and then closes it, as a file that
// is cut while it is being read ends early. The writer waits at most ten
// seconds for a reader.
class PipeFeeder {
public:
    PipeFeeder(const std::string &path, std::string bytes)
        : m_path(path)
    {
        m_ready = mkfifo(path.c_str(), 0600) == 0;
        if (m_ready)
            m_thread = std::thread([this, bytes = std::move(bytes)] { feed(bytes); });
    }
    ~PipeFeeder()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ready() const { return m_ready; }

private:
    void feed(const std::string &bytes)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        while ((fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(fd);
    }

    std::string m_path;
    bool m_ready = false;
    std::thread m_thread;
};

int stopAtTwo(NNet *, int32_t epochs, void *) { return epochs < 2; }

const char kXorTraining[] = "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n";
const char kEvalInput[] = "2,1,4\n0,0\n0,1\n1,0\n1,1\n";

// The three writers that replace a file, with a file name each would be
// given.
struct Writer {
    const char *name;
    const char *fileName;
    int (*write)(const NNet *, const char *);
};
const Writer kWriters[] = {
    {"NNSave", "net.mvo", NNSave},
    {"NNSaveCTable", "net.c", NNSaveCTable},
    {"NNExportCsv", "net.csv", NNExportCsv},
};

// ---- saves that fail part-way ------------------------------------------------

TEST(Reliability, SaveCutShortByTheFileSizeLimitKeepsTheEarlierFile)
{
    NetPtr earlier(makeNet(1, 1, 1, 3));
    NetPtr bigger(makeNet(4, 5, 3, 4));
    ASSERT_TRUE(earlier && bigger);
    for (const Writer &writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir probe;
        ASSERT_EQ(writer.write(bigger.get(), probe.file(writer.fileName).c_str()), 1);
        const rlim_t full = readFile(probe.file(writer.fileName)).size();
        // Nothing at all, one byte, the header's worth, half, all but one.
        for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(16), full / 2, full - 1}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(full));
            TempDir dir;
            const std::string target = dir.file(writer.fileName);
            ASSERT_EQ(writer.write(earlier.get(), target.c_str()), 1);
            const std::string before = readFile(target);

            EXPECT_EQ(runWithFileSizeLimit(limit, [&] { return writer.write(bigger.get(), target.c_str()); }), 0);
            EXPECT_EQ(readFile(target), before);
            EXPECT_EQ(listDir(dir.path()), std::string(writer.fileName) + "\n");
        }
        // Without an earlier file a failed save leaves nothing at all.
        TempDir empty;
        EXPECT_EQ(runWithFileSizeLimit(full / 2, [&] {
                      return writer.write(bigger.get(), empty.file(writer.fileName).c_str());
                  }),
                  0);
        EXPECT_EQ(listDir(empty.path()), "");
    }
}

// ---- training files that vanish or are cut ----------------------------------

TEST(Reliability, TrainingFileCutAnywhereFailsWithoutTouchingTheNetwork)
{
    const std::string full = kXorTraining;
    TempDir dir;
    const std::string path = dir.file("train.csv");
    NetPtr net(makeNet(2, 3, 1));
    ASSERT_TRUE(net);
    const std::string untouched = parameterBytes(net.get());

    EXPECT_EQ(NNTrainFile(net.get(), dir.file("gone.csv").c_str(), 1, stopAtTwo, nullptr), -1);
    EXPECT_EQ(parameterBytes(net.get()), untouched);

    // Only the last line end may go: "1,1,0" without it is still a whole
    // pattern.
    for (size_t length = 0; length + 1 < full.size(); ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        ASSERT_TRUE(writeFile(path, full.substr(0, length)));
        EXPECT_EQ(NNTrainFile(net.get(), path.c_str(), 1, stopAtTwo, nullptr), -1);
        EXPECT_EQ(parameterBytes(net.get()), untouched);
    }
    ASSERT_TRUE(writeFile(path, full.substr(0, full.size() - 1)));
    EXPECT_EQ(NNTrainFile(net.get(), path.c_str(), 1, stopAtTwo, nullptr), 2);
}

TEST(Reliability, ReadersFedByAPipeThatStopsEarlyFailCleanly)
{
    TempDir dir;
    NetPtr net(makeNet(2, 3, 1));
    ASSERT_TRUE(net);
    const std::string untouched = parameterBytes(net.get());

    {
        SCOPED_TRACE("NNTrainFile");
        const std::string full = kXorTraining;
        PipeFeeder feeder(dir.file("train.pipe"), full.substr(0, full.size() / 2));
        ASSERT_TRUE(feeder.ready());
        EXPECT_EQ(NNTrainFile(net.get(), dir.file("train.pipe").c_str(), 1, stopAtTwo, nullptr), -1);
        EXPECT_EQ(parameterBytes(net.get()), untouched);
    }
    {
        SCOPED_TRACE("NNEvaluateFile");
        // The header and two of the four patterns arrive.
        PipeFeeder feeder(dir.file("eval.pipe"), "2,1,4\n0,0\n0,1\n");
        ASSERT_TRUE(feeder.ready());
        const std::string result = dir.file("result.csv");
        EXPECT_EQ(NNEvaluateFile(net.get(), dir.file("eval.pipe").c_str(), result.c_str()), 0);
        std::string written = readFile(result);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
        EXPECT_EQ(parameterBytes(net.get()), untouched);
    }
    const std::string image = parameterBytes(net.get());
    {
        SCOPED_TRACE("NNLoad");
        PipeFeeder feeder(dir.file("net.pipe"), image.substr(0, image.size() - 3));
        ASSERT_TRUE(feeder.ready());
        EXPECT_EQ(NNLoad(dir.file("net.pipe").c_str()), nullptr);
    }
    {
        SCOPED_TRACE("NNImportCsv");
        const std::string csv = dir.file("net.csv");
        ASSERT_EQ(NNExportCsv(net.get(), csv.c_str()), 1);
        std::string text = readFile(csv);
        PipeFeeder feeder(dir.file("csv.pipe"), text.substr(0, text.size() - 20));
        ASSERT_TRUE(feeder.ready());
        EXPECT_EQ(NNImportCsv(dir.file("csv.pipe").c_str()), nullptr);
    }
}

// ---- evaluations whose result cannot be written ------------------------------

TEST(Reliability, EvaluationWithAnUnwritableResultKeepsTheInput)
{
    TempDir dir;
    const std::string input = dir.file("input.csv");
    ASSERT_TRUE(writeFile(input, kEvalInput));
    ASSERT_EQ(symlink(input.c_str(), dir.file("link.csv").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    NetPtr net(makeNet(2, 3, 1));
    ASSERT_TRUE(net);

    const std::string results[] = {
        dir.file("missing/result.csv"), // a folder that is not there
        dir.file("folder"),             // a folder in place of the file
        input,                          // the input itself
        dir.file("link.csv"),           // the input under another name
        dir.file("./input.csv"),
        "/dev/full",                    // every write fails: a full disk
    };
    for (const std::string &result : results) {
        SCOPED_TRACE(result);
        EXPECT_EQ(NNEvaluateFile(net.get(), input.c_str(), result.c_str()), 0);
        EXPECT_EQ(readFile(input), kEvalInput);
    }

    // The result file reaches the size limit part-way.
    const std::string result = dir.file("result.csv");
    EXPECT_EQ(runWithFileSizeLimit(12, [&] { return NNEvaluateFile(net.get(), input.c_str(), result.c_str()); }), 0);
    EXPECT_EQ(readFile(input), kEvalInput);
}

// A result file whose write failed part-way is cut back to its last whole
// line: no partial number such as "0.44086\n0.43" stays behind.
TEST(Reliability, EvaluationCutShortByTheFileSizeLimitKeepsWholeLines)
{
    TempDir dir;
    const std::string input = dir.file("input.csv");
    const std::string result = dir.file("result.csv");
    ASSERT_TRUE(writeFile(input, kEvalInput));
    NetPtr net(makeNet(2, 3, 1));
    ASSERT_TRUE(net);
    // Each result line is 8 bytes here; the limits cut inside a line.
    for (rlim_t limit : {rlim_t(3), rlim_t(12), rlim_t(20)}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(runWithFileSizeLimit(limit, [&] { return NNEvaluateFile(net.get(), input.c_str(), result.c_str()); }), 0);
        const std::string written = readFile(result);
        EXPECT_TRUE(written.empty() || written.back() == '\n') << written;
    }
}

// ---- hostile sizes ---------------------------------------------------------

struct HostileCase {
    const char *name;
    std::string bytes;
};

// Reads the file at path with the reader of kind (for a 2, 3, 1 network where
// one is needed). Returns: true when the reader (wrongly) accepted the file,
// with report filled.
bool readHostile(FileKind kind, const std::string &path, NNReadReport &report)
{
    static NetPtr net(makeNet(2, 3, 1));
    static TempDir out;
    switch (kind) {
    case FileKind::Train:
        return NNTrainFileReport(net.get(), path.c_str(), 1, stopAtTwo, nullptr, nullptr, &report) != -1;
    case FileKind::Eval:
        return NNEvaluateFileReport(net.get(), path.c_str(), out.file("result.csv").c_str(), &report) != 0;
    case FileKind::Params: {
        NetPtr read(NNLoadReport(path.c_str(), &report));
        return read != nullptr;
    }
    case FileKind::CsvParams: {
        NetPtr read(NNImportCsvReport(path.c_str(), &report));
        return read != nullptr;
    }
    }
    return true;
}

// Whether report holds the message of a hostile file: a part of its text, and
// for ":7: text" the line too.
::testing::AssertionResult hasMessage(const NNReadReport &report, const std::string &expected)
{
    const size_t text = expected[0] == ':' ? expected.find(": ") + 2 : 0;
    if (std::string(report.message).find(expected.substr(text)) == std::string::npos ||
        (text > 0 && std::to_string(report.line) != expected.substr(1, text - 3)))
        return ::testing::AssertionFailure() << "line " << report.line << ": " << report.message;
    return ::testing::AssertionSuccess();
}

// Runs read on the file of every case with allocations watched; read returns
// true when the reader (wrongly) accepted the file.
void expectRefusedCheaply(const std::vector<HostileCase> &cases,
                          const std::function<bool(const std::string &path)> &read)
{
    ASSERT_TRUE(kAllocationsTracked) << "allocations cannot be watched in this build";
    TempDir dir;
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile");
        ASSERT_TRUE(writeFile(path, c.bytes));
        bool accepted = false;
        size_t largest = 0;
        {
            LargestAllocation watch;
            accepted = read(path);
            largest = watch.bytes();
        }
        EXPECT_FALSE(accepted);
        EXPECT_LE(largest, justifiedBytes(c.bytes.size()));
    }
}

// Every hostile file, from a regular file: refused with its message, with
// memory in proportion to the file, drawing no random number and leaving a
// network it was read for as it was.
TEST(Reliability, HostileFilesAreRefusedCheaplyWithTheirMessage)
{
    ASSERT_TRUE(kAllocationsTracked) << "allocations cannot be watched in this build";
    TempDir dir;
    NNReadReport warmUp = {};
    readHostile(FileKind::Train, dir.file("none"), warmUp); // makes the shared network
    for (const HostileFile &c : mavotest::hostileFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile");
        ASSERT_TRUE(writeFile(path, c.bytes));
        NNReadReport report = {};
        bool accepted = false;
        size_t largest = 0;
        srand(7);
        {
            LargestAllocation watch;
            accepted = readHostile(c.kind, path, report);
            largest = watch.bytes();
        }
        const int next = rand();
        srand(7);
        EXPECT_EQ(next, rand()) << "random numbers were drawn";
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(hasMessage(report, c.message));
        EXPECT_LE(largest, justifiedBytes(c.bytes.size()));
    }
}

// Every hostile file again, through a pipe and through a FIFO, which have no
// size to check against: the readers take what arrives, so the memory they
// use still follows the bytes that came, and the message is the same.
TEST(Reliability, HostileFilesThroughAPipeOrAFifoAreRefusedWithTheSameMessage)
{
    ASSERT_TRUE(kAllocationsTracked) << "allocations cannot be watched in this build";
    TempDir dir;
    NNReadReport warmUp = {};
    readHostile(FileKind::Train, dir.file("none"), warmUp);
    // A reader that stops early closes its end: the writer must not die of it.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const HostileFile &c : mavotest::hostileFiles()) {
        for (bool throughFifo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throughFifo ? " through a FIFO" : " through a pipe"));
            int ends[2] = {-1, -1};
            std::string path = fifo;
            if (!throughFifo) {
                ASSERT_EQ(pipe(ends), 0);
                path = "/proc/self/fd/" + std::to_string(ends[0]);
            }
            std::thread writer([&] {
                const int fd = throughFifo ? open(fifo.c_str(), O_WRONLY) : ends[1];
                size_t done = 0;
                while (fd >= 0 && done < c.bytes.size()) {
                    const ssize_t n = write(fd, c.bytes.data() + done, c.bytes.size() - done);
                    if (n <= 0)
                        break;
                    done += size_t(n);
                }
                if (fd >= 0)
                    close(fd);
            });
            NNReadReport report = {};
            bool accepted = false;
            size_t largest = 0;
            {
                LargestAllocation watch;
                accepted = readHostile(c.kind, path, report);
                largest = watch.bytes();
            }
            if (!throughFifo)
                close(ends[0]);
            writer.join();
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(hasMessage(report, c.message));
            // The writer thread's own stack and buffers are not the reader's.
            EXPECT_LE(largest, justifiedBytes(c.bytes.size()) + 64 * 1024);
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// The pattern table must not be sized by the announced count or by a fixed
// number of rows: 64 rows of this network would be 32 MB before one is read.
TEST(Reliability, TrainingFileForAWideNetworkIsRefusedCheaply)
{
    // A network of 65535 inputs is fine (half a megabyte); a table of 65535
    // patterns of 65536 values each is not, and the file holds one short row.
    NetPtr net(makeNet(65535, 1, 1));
    ASSERT_TRUE(net);
    expectRefusedCheaply({{"65535 patterns of 65536 values", "65535,1,65535,0.5,0.5\n0.1\n1,2,3\n"},
                          {"65536 patterns of 65536 values: 2^32", "65535,1,65536,0.5,0.5\n0.1\n1,2,3\n"}},
                         [&](const std::string &path) {
                             return NNTrainFile(net.get(), path.c_str(), 1, stopAtTwo, nullptr) != -1;
                         });
}

// ---- a save killed at any moment --------------------------------------------

// A child process saves one network after the other over the same target and
// is killed at a random moment, again and again: the target always holds one
// whole network, the old or a new one, and no part of a save is left behind.
TEST(Reliability, ASaveKilledAtRandomMomentsLeavesAWholeFileAndNothingElse)
{
    TempDir dir;
    const std::string target = dir.file("net.mvo");
    NetPtr first(makeNet(150, 300, 150, 1));
    NetPtr second(makeNet(150, 300, 150, 2));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(NNSave(first.get(), target.c_str()), 1);
    const std::string images[2] = {readFile(target), [&] {
                                       NNSave(second.get(), dir.file("other").c_str());
                                       std::string bytes = readFile(dir.file("other"));
                                       std::remove(dir.file("other").c_str());
                                       return bytes;
                                   }()};
    const int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool unnamedFiles = probe >= 0;
    if (probe >= 0)
        close(probe);
    std::mt19937 random(3);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            for (int i = 0;; ++i)
                NNSave(i % 2 ? first.get() : second.get(), target.c_str());
        }
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = readFile(target);
        EXPECT_TRUE(now == images[0] || now == images[1]) << now.size() << " bytes";
        // The new content is written into an unnamed file, which a kill
        // takes with it. Only in the moment between giving the finished
        // file a name and renaming it over the target can a kill leave a
        // name behind, and then it holds a whole network. (A file system
        // without unnamed files gets named ones, which a kill may leave
        // half written: only the target is checked there.)
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            if (!unnamedFiles)
                break;
            const std::string name = entry.path().filename().string();
            if (name == "net.mvo")
                continue;
            EXPECT_EQ(name.rfind(".mavo-", 0), 0u) << name;
            const std::string left = readFile(entry.path().string());
            EXPECT_TRUE(left == images[0] || left == images[1]) << name << " holds part of a save";
            std::filesystem::remove(entry.path());
        }
    }
}

// ---- the command-line tool killed mid-run ----------------------------------

#ifdef MAVO_CLI
// Starts "mavo-cli train NET DATA --interval 1 --quiet [more]" and kills it
// with SIGKILL once delay has passed, unless it has ended by then.
void trainAndKill(const std::string &net, const std::string &data, std::chrono::milliseconds delay,
                  const std::vector<std::string> &more)
{
    std::vector<std::string> args = {MAVO_CLI, "train", net, data, "--interval", "1", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    pid_t child = fork();
    if (child == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (ended == 0) {
        kill(child, SIGKILL);
        ended = waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << "cannot run " << MAVO_CLI;
}

TEST(Reliability, TrainKilledMidRunLeavesACompleteNetworkFile)
{
    TempDir dir;
    const std::string netPath = dir.file("NET.mvo");
    const std::string dataPath = dir.file("DATA.csv");
    NetPtr net(makeNet(2, 8, 1));
    ASSERT_TRUE(net);
    ASSERT_EQ(NNSave(net.get(), netPath.c_str()), 1);
    // A negative tolerance is never met: the run goes on until it is stopped.
    ASSERT_TRUE(writeFile(dataPath, "2,1,4,0.5,0.5\n-1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    std::string current = readFile(netPath);

    // Killed while it trains: the file is the one it started from.
    trainAndKill(netPath, dataPath, std::chrono::milliseconds(300), {});
    EXPECT_EQ(readFile(netPath), current);

    // Runs that end by themselves after a few thousand epochs, killed at
    // moments around their end: the file is always either the earlier one or
    // a whole new network, never a part of one.
    int replaced = 0;
    for (int delay = 0; delay <= 60; delay += 3) {
        SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
        trainAndKill(netPath, dataPath, std::chrono::milliseconds(delay), {"--max-epochs", "3000"});
        std::string now = readFile(netPath);
        if (now == current)
            continue;
        NetPtr loaded(NNLoad(netPath.c_str()));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(NNImageSize(loaded.get()), now.size());
        EXPECT_EQ(loaded->numHidden, 8u);
        current = now;
        ++replaced;
    }
    // A run left alone replaces the file with the trained network.
    trainAndKill(netPath, dataPath, std::chrono::seconds(5), {"--max-epochs", "10"});
    EXPECT_NE(readFile(netPath), current);
    NetPtr trained(NNLoad(netPath.c_str()));
    ASSERT_TRUE(trained);
    EXPECT_EQ(NNImageSize(trained.get()), readFile(netPath).size());
    RecordProperty("runs that replaced the file", replaced);
}
#endif

} // namespace
