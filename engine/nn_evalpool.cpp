// nn_evalpool.cpp - pattern lines parsed, run and formatted on a pool of
// threads, written in input order.
//
// Every thread (the calling one among them) takes a free block and fills it
// with whole lines, one thread at a time; it counts them (so that every
// block knows the number of its first line and the count of patterns asked
// for is cut exactly), then parses and runs its patterns, a few at a time,
// on an evaluation copy of its own and formats the result lines into the
// block's output, side by side with the others. The thread that finishes the oldest unwritten block
// writes it, and every finished block after it, one write call per block. A
// fault ends the run in input order: the block that holds it is written up
// to the fault, later blocks are dropped.
#include "nn_evalpool.h"

#include "nn_kernel.h"
#include "nn_text.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Input bytes per block: large enough that a block takes far longer to run
// than to hand over, small enough that the blocks in flight stay a few MB.
constexpr size_t kBlockBytes = size_t(512) << 10;
// A block starts smaller and grows with the bytes that arrive, so that a
// short input (or a header that announces more than is there) costs little.
constexpr size_t kFirstBlockBytes = size_t(16) << 10;
// The result text a block aims at; a block holds fewer lines when its
// network has so many outputs that its lines would pass this.
constexpr size_t kBlockOutputBytes = size_t(1) << 20;
// Zeroed bytes after the data: lines are scanned 64 bytes at a time.
constexpr size_t kSlack = NN_SCAN_SLACK;
// Values formatted in one call: the buffer they need stays small.
constexpr uint32_t kPerFormat = 24;
constexpr size_t kFormatRoom = kPerFormat * (NN_FIXED5_MAX + 1) + 1;
constexpr uint32_t kMaxThreads = 256;
constexpr size_t kMaxBlocksInFlight = 64;

// One block of input lines and its result lines. Blocks in flight are
// filled and run on different threads: each on cache lines of its own.
struct alignas(64) Block {
    char *data = nullptr;   // capacity + kSlack bytes
    size_t capacity = 0;
    size_t length = 0;      // bytes of the lines to evaluate
    uint64_t firstLine = 0; // line number of the first line
    uint64_t lines = 0;     // lines to evaluate

    // What the reader found right after the lines, if anything.
    NNEvalEnd tail = NN_EVAL_COMPLETE;
    uint64_t tailLine = 0;
    int tailErrno = 0;

    // Filled by the worker.
    char *out = nullptr;
    size_t outLength = 0, outCapacity = 0;
    uint64_t done = 0;      // lines evaluated; done < lines after a fault
    NNEvalEnd fault = NN_EVAL_COMPLETE;
    uint32_t faultValues = 0;
    double *lastInputs = nullptr; // the inputs of the block's last pattern

    ~Block()
    {
        std::free(data);
        std::free(out);
        std::free(lastInputs);
    }

    // Room for at least bytes bytes of data, the bytes held kept.
    bool reserve(size_t bytes)
    {
        if (bytes <= capacity)
            return true;
        size_t grown = capacity ? capacity : kFirstBlockBytes;
        while (grown < bytes)
            grown *= 2;
        char *more = static_cast<char *>(std::realloc(data, grown + kSlack));
        if (!more)
            return false;
        data = more;
        capacity = grown;
        return true;
    }

    bool reserveOut(size_t more)
    {
        if (outCapacity - outLength >= more)
            return true;
        size_t grown = outCapacity ? outCapacity : 2 * kFormatRoom;
        while (grown - outLength < more)
            grown *= 2;
        char *bigger = static_cast<char *>(std::realloc(out, grown));
        if (!bigger)
            return false;
        out = bigger;
        outCapacity = grown;
        return true;
    }
};

// What a worker needs to run patterns: an evaluation copy of the network
// (or the record itself, used by one thread only, when memory is short) and
// the rows of a batch of patterns. Written at every batch: on cache lines of
// its own.
struct alignas(64) Runner {
    const NNEvalOps *ops = nullptr;
    void *copy = nullptr;
    int wide = 0; // numbers converted four at a time (the AVX2 kernel)
    NNet *net = nullptr; // NNRun on the record when there is no copy
    uint32_t batch = 1; // patterns run at once
    std::vector<double> inputs, outputs; // batch rows each

    ~Runner()
    {
        if (copy)
            ops->free(copy);
    }

    bool start(NNet *record, bool mayUseRecord)
    {
        const NNKernel kernel = nnKernelInUse();
        ops = nnEvalOf(kernel);
        wide = kernel == NN_KERNEL_AVX2;
        copy = ops->create(record);
        if (!copy && !mayUseRecord)
            return false;
        net = copy ? nullptr : record;
        batch = copy ? NN_EVAL_BATCH : 1;
        try {
            inputs.resize(size_t(batch) * record->numInput);
            outputs.resize(size_t(batch) * record->numOutput);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    void run(uint32_t count, int nearest)
    {
        if (copy)
            ops->run(copy, inputs.data(), outputs.data(), count, nearest);
        else
            NNRun(net, inputs.data(), outputs.data());
    }
};

// Formats the results of one pattern as its line at the end of the block's
// output. Returns: false when memory ran out (or printf itself failed).
bool formatLine(Block &block, const double *outputs, uint32_t numOutput, int nearest, int wide)
{
    for (uint32_t done = 0; done < numOutput;) {
        const uint32_t count = numOutput - done < kPerFormat ? numOutput - done : kPerFormat;
        if (!block.reserveOut(kFormatRoom))
            return false;
        const size_t length =
            nnFormatFixed5LineIn(block.out + block.outLength, outputs + done, count, done + count == numOutput, nearest,
                                 wide);
        if (length == 0)
            return false;
        block.outLength += length;
        done += count;
    }
    return true;
}

// Parses, runs and formats the lines of a block into its output, a batch of
// patterns at a time.
void evaluateBlock(Block &block, Runner &runner, uint32_t numInput, uint32_t numOutput)
{
    // The rounding mode of the results, asked once for the block.
    const int nearest = std::fegetround() == FE_TONEAREST;
    block.outLength = 0;
    block.done = 0;
    block.fault = NN_EVAL_COMPLETE;
    char *p = block.data;
    char *const end = block.data + block.length;
    while (block.done < block.lines && block.fault == NN_EVAL_COMPLETE) {
        const uint64_t left = block.lines - block.done;
        const uint32_t wanted = left < runner.batch ? uint32_t(left) : runner.batch;
        uint32_t parsed = 0;
        for (; parsed < wanted; ++parsed) {
            char *next = end;
            const uint32_t got =
                nnScanLine(p, end, runner.inputs.data() + size_t(parsed) * numInput, numInput, &next, runner.wide);
            if (got < numInput) {
                block.fault = NN_EVAL_SHORT_LINE;
                block.faultValues = got;
                break;
            }
            p = next;
        }
        if (parsed == 0)
            break;
        runner.run(parsed, nearest);
        uint32_t written = 0;
        for (; written < parsed; ++written)
            if (!formatLine(block, runner.outputs.data() + size_t(written) * numOutput, numOutput, nearest,
                            runner.wide)) {
                // Only whole lines are written.
                block.fault = NN_EVAL_NO_MEMORY;
                char *last =
                    block.outLength ? static_cast<char *>(memrchr(block.out, '\n', block.outLength)) : nullptr;
                block.outLength = last ? size_t(last - block.out) + 1 : 0;
                break;
            }
        block.done += written;
        if (written > 0)
            std::memcpy(block.lastInputs, runner.inputs.data() + size_t(written - 1) * numInput,
                        numInput * sizeof(double));
    }
}

// The reader's side: the lines of the input cut into blocks.
class BlockReader {
public:
    BlockReader(NNEvalLines &job, uint64_t maxLines) : m_job(job), m_maxLines(maxLines)
    {
        m_line = job.firstLine;
        m_remaining = job.patternCount;
    }
    ~BlockReader() { std::free(m_carry); }

    // True once the last block has been filled.
    bool finished() const { return m_finished; }

    // Fills block with the next whole lines. Returns: false when memory ran
    // out (the block then ends the run with NN_EVAL_NO_MEMORY).
    bool fill(Block &block)
    {
        block.length = 0;
        block.lines = 0;
        block.firstLine = m_line;
        block.tail = NN_EVAL_COMPLETE;
        const size_t limit = m_job.maxLineBytes;
        if (!block.reserve(m_carryLength + 1)) {
            endWith(block, NN_EVAL_NO_MEMORY, 0);
            return false;
        }
        if (m_carryLength)
            std::memcpy(block.data, m_carry, m_carryLength);
        size_t filled = m_carryLength;
        size_t scanned = 0; // the bytes before this are whole counted lines
        m_carryLength = 0;
        bool shortRead = false;
        for (;;) {
            while (block.lines < m_maxLines && m_remaining > 0) {
                char *feed = static_cast<char *>(std::memchr(block.data + scanned, '\n', filled - scanned));
                if (!feed)
                    break;
                const size_t lineEnd = size_t(feed - block.data);
                if (limit && lineEnd - scanned > limit)
                    return endAt(block, scanned, NN_EVAL_LONG_LINE, m_line);
                scanned = lineEnd + 1;
                countLine(block);
            }
            if (m_remaining == 0)
                return endAt(block, scanned, NN_EVAL_COMPLETE, 0);
            if (block.lines >= m_maxLines)
                return keepRest(block, scanned, filled);
            // A line in progress that is already too long is refused
            // without reading the rest of it.
            if (limit && filled - scanned > limit)
                return endAt(block, scanned, NN_EVAL_LONG_LINE, m_line);
            // What has arrived is evaluated before waiting for more.
            if (shortRead && block.lines > 0 && !(m_job.ready && m_job.ready(m_job.readContext)))
                return keepRest(block, scanned, filled);
            if (filled == block.capacity) {
                if (block.lines > 0 && block.capacity >= kBlockBytes)
                    return keepRest(block, scanned, filled);
                // A young block grows; one line that fills the block gets
                // room for more of it.
                if (!block.reserve(block.capacity * 2)) {
                    endAt(block, scanned, NN_EVAL_NO_MEMORY, 0);
                    return false;
                }
            }
            const size_t asked = block.capacity - filled;
            long got = 0;
            do {
                errno = 0;
                got = m_job.read(m_job.readContext, block.data + filled, asked);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                const int error = errno ? errno : EIO;
                endAt(block, scanned, NN_EVAL_READ_ERROR, m_line);
                block.tailErrno = error;
                return true;
            }
            if (got == 0) {
                // The end: a last line without a line feed is a line too.
                if (filled > scanned) {
                    scanned = filled;
                    countLine(block);
                }
                const bool all = m_remaining == 0 || m_job.patternCount == NN_EVAL_ALL;
                return endAt(block, scanned, all ? NN_EVAL_COMPLETE : NN_EVAL_MISSING, all ? 0 : m_line);
            }
            filled += size_t(got);
            shortRead = size_t(got) < asked;
        }
    }

private:
    void countLine(Block &block)
    {
        ++block.lines;
        ++m_line;
        if (m_job.patternCount != NN_EVAL_ALL)
            --m_remaining;
    }

    // The block ends after its counted lines; what follows is kept for the
    // next block.
    bool keepRest(Block &block, size_t scanned, size_t filled)
    {
        const size_t rest = filled - scanned;
        if (rest > m_carryCapacity) {
            char *bigger = static_cast<char *>(std::realloc(m_carry, rest));
            if (!bigger) {
                endAt(block, scanned, NN_EVAL_NO_MEMORY, 0);
                return false;
            }
            m_carry = bigger;
            m_carryCapacity = rest;
        }
        if (rest)
            std::memcpy(m_carry, block.data + scanned, rest);
        m_carryLength = rest;
        finishAt(block, scanned);
        return true;
    }

    // The last block: it ends after its counted lines, and so does the run.
    bool endAt(Block &block, size_t scanned, NNEvalEnd end, uint64_t line)
    {
        finishAt(block, scanned);
        endWith(block, end, line);
        return true;
    }

    void finishAt(Block &block, size_t length)
    {
        block.length = length;
        std::memset(block.data + length, 0, kSlack);
    }

    void endWith(Block &block, NNEvalEnd end, uint64_t line)
    {
        block.tail = end;
        block.tailLine = line;
        m_finished = true;
    }

    NNEvalLines &m_job;
    const uint64_t m_maxLines;
    uint64_t m_line = 0;
    uint64_t m_remaining = 0;
    char *m_carry = nullptr;
    size_t m_carryLength = 0, m_carryCapacity = 0;
    bool m_finished = false;
};

// The state of one run, shared by the reader, the workers and the writer.
class Pool {
public:
    Pool(NNet *net, NNEvalLines &job) : m_net(net), m_job(job) {}

    // Writes a finished block and records in the job how the run ended, if
    // it ended there. Returns: false when the run ended there.
    bool writeBlock(Block &block)
    {
        if (block.outLength > 0) {
            errno = 0;
            if (!m_job.write(m_job.writeContext, block.out, block.outLength)) {
                stop(NN_EVAL_WRITE_ERROR, 0, errno ? errno : EIO);
                return false;
            }
        }
        m_job.evaluated += block.done;
        if (block.done > 0) {
            std::memcpy(m_lastInputs.data(), block.lastInputs, m_net->numInput * sizeof(double));
            m_haveLast = true;
        }
        if (block.fault == NN_EVAL_SHORT_LINE) {
            m_job.faultValues = block.faultValues;
            stop(NN_EVAL_SHORT_LINE, block.firstLine + block.done, 0);
            return false;
        }
        if (block.fault != NN_EVAL_COMPLETE) {
            stop(block.fault, 0, 0);
            return false;
        }
        if (block.tail != NN_EVAL_COMPLETE) {
            stop(block.tail, block.tailLine, block.tailErrno);
            return false;
        }
        return true;
    }

    void stop(NNEvalEnd end, uint64_t line, int error)
    {
        m_job.end = end;
        m_job.faultLine = line;
        m_job.errorNumber = error;
    }

    bool startRecord()
    {
        try {
            m_lastInputs.resize(m_net->numInput);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // The sums and activations of the last pattern written, by NNRun itself.
    void finishRecord()
    {
        if (!m_haveLast)
            return;
        std::vector<double> outputs;
        try {
            outputs.resize(m_net->numOutput);
        } catch (const std::bad_alloc &) {
            return;
        }
        NNRun(m_net, m_lastInputs.data(), outputs.data());
    }

    NNet *m_net;
    NNEvalLines &m_job;
    bool m_stopped = false; // guarded by the pool's lock, when there is one
    std::vector<double> m_lastInputs;
    bool m_haveLast = false;
};

bool makeBlock(Block &block, uint32_t numInput)
{
    block.lastInputs = static_cast<double *>(std::malloc(size_t(numInput) * sizeof(double)));
    return block.lastInputs != nullptr;
}

uint64_t linesPerBlock(uint32_t numOutput)
{
    // A result line takes about eight bytes per output.
    const uint64_t perLine = uint64_t(numOutput) * 8;
    const uint64_t lines = kBlockOutputBytes / perLine;
    return lines > 0 ? lines : 1;
}

// One thread: read, evaluate, write, block after block.
int runAlone(NNet *net, NNEvalLines &job)
{
    Pool pool(net, job);
    Block block;
    Runner runner;
    if (!pool.startRecord() || !makeBlock(block, net->numInput) || !runner.start(net, true)) {
        job.end = NN_EVAL_NO_MEMORY;
        return 0;
    }
    BlockReader reader(job, linesPerBlock(net->numOutput));
    while (!pool.m_stopped) {
        reader.fill(block);
        evaluateBlock(block, runner, net->numInput, net->numOutput);
        if (!pool.writeBlock(block) || reader.finished())
            pool.m_stopped = true;
    }
    pool.finishRecord();
    return job.end == NN_EVAL_COMPLETE;
}

// Several threads, the calling one among them: each takes a free block,
// fills it from the input (one thread at a time: the reading is the one
// step that must follow the input's order), then evaluates it, and the
// thread that finishes the oldest unwritten block writes it and every
// finished block after it. No thread only reads, so as many threads as
// CPUs keep every CPU busy.
class ThreadedRun {
public:
    ThreadedRun(NNet *net, NNEvalLines &job, uint32_t threads)
        : m_pool(net, job), m_net(net), m_job(job), m_threads(threads), m_reader(job, linesPerBlock(net->numOutput))
    {
    }

    int run()
    {
        // Two blocks a thread: one being evaluated, one done and waiting for
        // the blocks before it, so that a thread held up for a while does
        // not stop the others at once.
        const size_t blockCount = std::min<size_t>(size_t(m_threads) * 2 + 2, kMaxBlocksInFlight);
        std::vector<Runner> runners;
        try {
            m_blocks.resize(blockCount);
            runners.resize(m_threads);
        } catch (const std::bad_alloc &) {
            m_job.end = NN_EVAL_NO_MEMORY;
            return 0;
        }
        if (!m_pool.startRecord()) {
            m_job.end = NN_EVAL_NO_MEMORY;
            return 0;
        }
        for (Block &block : m_blocks)
            if (!makeBlock(block, m_net->numInput)) {
                m_job.end = NN_EVAL_NO_MEMORY;
                return 0;
            }
        // A thread whose copy cannot be made is not started: fewer threads,
        // the same results. The calling thread is the first.
        if (!runners[0].start(m_net, false)) {
            runners.clear();
            return runAlone(m_net, m_job);
        }
        for (size_t i = 0; i < m_blocks.size(); ++i)
            m_free.push_back(i);
        for (uint32_t t = 1; t < m_threads; ++t) {
            if (!runners[t].start(m_net, false))
                break;
            try {
                m_workers.emplace_back([this, &runners, t] { work(runners[t]); });
            } catch (...) {
                break;
            }
        }
        work(runners[0]);
        {
            // Every block read is written or dropped before the end.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_order.empty(); });
        }
        for (std::thread &worker : m_workers)
            worker.join();
        m_pool.finishRecord();
        return m_job.end == NN_EVAL_COMPLETE;
    }

private:
    void work(Runner &runner)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] {
                return m_pool.m_stopped || m_readAll || (!m_reading && !m_free.empty());
            });
            if (m_pool.m_stopped || m_readAll)
                break;
            const size_t index = m_free.front();
            m_free.pop_front();
            m_reading = true;
            lock.unlock();
            m_reader.fill(m_blocks[index]); // only this thread reads; a failure travels in the block
            lock.lock();
            m_reading = false;
            m_readAll = m_reader.finished();
            m_order.push_back(index);
            const bool skip = m_pool.m_stopped;
            m_changed.notify_all(); // the next block may be read
            lock.unlock();
            if (!skip)
                evaluateBlock(m_blocks[index], runner, m_net->numInput, m_net->numOutput);
            lock.lock();
            m_finished.push_back(index);
            writeFinished(lock);
        }
    }

    // Writes, in order, every finished block at the front of the order,
    // unless another thread is doing so. Called with the lock held.
    void writeFinished(std::unique_lock<std::mutex> &lock)
    {
        if (m_writing)
            return;
        m_writing = true;
        while (!m_order.empty()) {
            const size_t next = m_order.front();
            auto found = std::find(m_finished.begin(), m_finished.end(), next);
            if (found == m_finished.end())
                break;
            m_finished.erase(found);
            m_order.pop_front();
            if (!m_pool.m_stopped) {
                lock.unlock();
                const bool goOn = m_pool.writeBlock(m_blocks[next]); // only this thread writes
                lock.lock();
                if (!goOn)
                    m_pool.m_stopped = true;
            }
            m_free.push_back(next);
            m_changed.notify_all();
        }
        m_writing = false;
    }

    Pool m_pool;
    NNet *m_net;
    NNEvalLines &m_job;
    const uint32_t m_threads;
    BlockReader m_reader; // used by the thread that is reading alone
    std::vector<Block> m_blocks;
    std::vector<std::thread> m_workers;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<size_t> m_free;      // blocks that may be filled
    std::deque<size_t> m_order;     // blocks read and not yet written, in input order
    std::vector<size_t> m_finished; // blocks evaluated and not yet written
    bool m_reading = false;         // a thread is filling a block
    bool m_readAll = false;         // the last block has been filled
    bool m_writing = false;
};

} // namespace

extern "C" uint32_t NNEvalThreads(uint32_t requested)
{
    if (requested > 0)
        return requested < kMaxThreads ? requested : kMaxThreads;
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = int(std::thread::hardware_concurrency());
    if (count <= 0)
        count = 1;
    return uint32_t(count) < kMaxThreads ? uint32_t(count) : kMaxThreads;
}

extern "C" int NNEvaluateLines(NNet *net, NNEvalLines *job)
{
    if (!job)
        return 0;
    job->evaluated = 0;
    job->end = NN_EVAL_NO_MEMORY;
    job->faultLine = 0;
    job->faultValues = 0;
    job->errorNumber = 0;
    if (!net || !job->read || !job->write)
        return 0;
    job->end = NN_EVAL_COMPLETE;
    const uint32_t threads = NNEvalThreads(job->threads);
    if (threads == 1)
        return runAlone(net, *job);
    ThreadedRun run(net, *job, threads);
    return run.run();
}
