// nnevaluate.cpp - batch evaluation of an evaluation input file.
#include "nn_datafile.h"
#include "nn_evalpool.h"
#include "nn_output.h"
#include "nn_report_fill.h"
#include "nn_text.h"
#include "nnet.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Result lines on their way to the output's descriptor, a block of whole
// lines at a time, so that after a failed write the bytes that reached the
// file are known without reading anything back: the cut goes to the last
// whole line among them.
struct ResultWriter {
    int fd = -1;
    uint64_t written = 0;  // bytes that reached the descriptor
    uint64_t wholeEnd = 0; // of them, the bytes up to the last line end
    int error = 0;

    bool write(const char *bytes, size_t length)
    {
        while (length > 0) {
            const ssize_t put = ::write(fd, bytes, length);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            const char *lastFeed = static_cast<const char *>(memrchr(bytes, '\n', size_t(put)));
            if (lastFeed)
                wholeEnd = written + uint64_t(lastFeed - bytes) + 1;
            written += uint64_t(put);
            bytes += put;
            length -= size_t(put);
        }
        return true;
    }
};

// The pattern lines after the header: first what the header's reader has
// already taken from the descriptor, then the descriptor itself.
long readInput(void *context, char *buffer, size_t capacity)
{
    NNTextReader &reader = *static_cast<NNTextReader *>(context);
    if (reader.start < reader.end) {
        size_t n = reader.end - reader.start;
        if (n > capacity)
            n = capacity;
        std::memcpy(buffer, reader.buffer + reader.start, n);
        reader.start += n;
        return long(n);
    }
    if (reader.atEnd)
        return 0;
    for (;;) {
        const ssize_t got = ::read(reader.fd, buffer, capacity);
        if (got >= 0)
            return long(got);
        if (errno != EINTR)
            return -1;
    }
}

// Whether more of the input can be read without waiting.
int inputReady(void *context)
{
    NNTextReader &reader = *static_cast<NNTextReader *>(context);
    if (reader.start < reader.end || reader.atEnd)
        return 1;
    pollfd waiting = {reader.fd, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
}

int writeResult(void *context, const char *text, size_t length)
{
    return static_cast<ResultWriter *>(context)->write(text, length);
}

bool writeFailed(NNReadReport *report, int error)
{
    const int cause = error ? error : EIO;
    return nnFail(report, {NN_READ_CANNOT_WRITE, 0, 0, {cause}},
                  std::string("cannot write: ") + std::strerror(cause));
}

// Turns how a run of NNEvaluateLines ended into the report.
// before: the patterns that come before the job's first line in the file.
void reportEnd(NNDataReader &in, const NNEvalLines &job, const NNDataHeader &h, size_t limit, uint64_t before = 0)
{
    NNReadReport *report = in.report;
    const uint64_t pattern = before + job.evaluated + 1;
    switch (job.end) {
    case NN_EVAL_COMPLETE: break;
    case NN_EVAL_MISSING:
        in.reader.lineNumber = job.faultLine - 1;
        nnDataPatternMissing(in, pattern, h.patterns);
        break;
    case NN_EVAL_SHORT_LINE:
        in.reader.lineNumber = job.faultLine;
        nnDataPatternShort(in, pattern, job.faultValues, h.numInput, 0);
        break;
    case NN_EVAL_LONG_LINE: nnFailLine(report, NN_LINE_TOO_LONG, job.faultLine, limit, 0); break;
    case NN_EVAL_READ_ERROR: nnFailLine(report, NN_LINE_ERROR, job.faultLine, limit, job.errorNumber); break;
    case NN_EVAL_WRITE_ERROR: writeFailed(report, job.errorNumber); break;
    default: nnFail(report, {NN_READ_OUT_OF_MEMORY, job.faultLine}, "out of memory"); break;
    }
}

// Reads the header, then the patterns: with a result, run and written on
// threads threads; without one (a check), only read, with warnings when
// asked for. Returns: the announced pattern count when every announced
// pattern was read (and written), else 0 with the report filled.
uint32_t evaluatePatterns(NNet *net, NNDataReader &in, ResultWriter *result, uint32_t threads)
{
    NNReadReport *report = in.report;
    NNDataHeader h;
    if (!nnDataReadHeader(in, false, net, h))
        return 0;
    // Target columns may follow the inputs: a line may hold both.
    const size_t limit = nnLineLimit(uint64_t(h.numInput) + h.numOutput);
    if (result) {
        NNEvalLines job = {};
        job.read = readInput;
        job.readContext = &in.reader;
    job.ready = inputReady;
        job.write = writeResult;
        job.writeContext = result;
        job.patternCount = h.patterns;
        job.firstLine = in.reader.lineNumber + 1;
        job.maxLineBytes = limit;
        job.threads = threads;
        if (NNEvaluateLines(net, &job) && job.evaluated == h.patterns)
            return h.patterns;
        reportEnd(in, job, h, limit);
        return 0;
    }
    double *inputs = static_cast<double *>(std::malloc(size_t(h.numInput) * sizeof(double)));
    if (!inputs) {
        nnFail(report, {NN_READ_OUT_OF_MEMORY, in.reader.lineNumber}, "out of memory");
        return 0;
    }
    uint32_t read = 0;
    bool failed = false;
    for (; read < h.patterns; ++read) {
        const int got = nnDataNextLine(in, limit);
        if (got <= 0) {
            failed = got < 0 || !nnDataPatternMissing(in, uint64_t(read) + 1, h.patterns);
            break;
        }
        const uint32_t have = nnDataValues(in, inputs, h.numInput);
        if (have < h.numInput) {
            nnDataPatternShort(in, uint64_t(read) + 1, have, h.numInput, 0);
            failed = true;
            break;
        }
        nnDataWarnExtra(in, h.numInput + h.numOutput);
    }
    std::free(inputs);
    return !failed && read == h.patterns ? h.patterns : 0;
}

// A run of NNEvaluateLines over the reader's lines, the results to result.
NNEvalLines linesJob(NNDataReader &in, ResultWriter &result, uint64_t patternCount, size_t limit,
                     uint32_t threads)
{
    NNEvalLines job = {};
    job.read = readInput;
    job.readContext = &in.reader;
    job.ready = inputReady;
    job.write = writeResult;
    job.writeContext = &result;
    job.patternCount = patternCount;
    job.firstLine = in.reader.lineNumber + 1;
    job.maxLineBytes = limit;
    job.threads = threads;
    return job;
}

// Without a header: every line is a pattern line, the network gives the
// sizes. Returns: true when every line was written; *written the lines
// written either way.
bool evaluateStream(NNet *net, NNDataReader &in, ResultWriter &result, uint32_t threads, uint64_t *written)
{
    NNDataHeader h;
    h.numInput = net->numInput;
    h.numOutput = net->numOutput;
    const size_t limit = nnLineLimit(uint64_t(h.numInput) + h.numOutput);
    NNEvalLines job = linesJob(in, result, NN_EVAL_ALL, limit, threads);
    const bool complete = NNEvaluateLines(net, &job);
    *written = job.evaluated;
    if (!complete)
        reportEnd(in, job, h, limit);
    return complete;
}

// A piece of an input file behind a copy of its header line (what GNU
// parallel --header 1 gives each job): the header is read and checked as the
// file's, lines keep the numbers they have in such a file, and the piece may
// end before the announced count (the rest is in other pieces). Lines after
// the count are not read, as in the file. Returns and *written: as
// evaluateStream.
bool evaluatePiece(NNet *net, NNDataReader &in, ResultWriter &result, uint32_t threads, uint64_t *written)
{
    *written = 0;
    NNDataHeader h;
    if (!nnDataReadHeader(in, false, net, h))
        return false;
    const size_t limit = nnLineLimit(uint64_t(h.numInput) + h.numOutput);
    NNEvalLines job = linesJob(in, result, h.patterns, limit, threads);
    const bool complete = NNEvaluateLines(net, &job) || job.end == NN_EVAL_MISSING;
    *written = job.evaluated;
    if (!complete)
        reportEnd(in, job, h, limit);
    return complete;
}


// The bytes [position, end) of an open file, read at their place: the
// descriptor's own offset is not used.
struct FileRange {
    int fd = -1;
    uint64_t position = 0;
    uint64_t end = 0;
};

long readRange(void *context, char *buffer, size_t capacity)
{
    FileRange &range = *static_cast<FileRange *>(context);
    const uint64_t left = range.end - range.position;
    const size_t asked = left < capacity ? size_t(left) : capacity;
    if (asked == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::pread(range.fd, buffer, asked, off_t(range.position));
        if (got >= 0) {
            range.position += uint64_t(got);
            return long(got);
        }
        if (errno != EINTR)
            return -1;
    }
}

// A regular file: more of it can always be read at once.
int rangeReady(void *)
{
    return 1;
}

// Bytes read at a time while counting or looking for line feeds.
constexpr size_t kScanBytes = size_t(256) << 10;

// Reads up to length bytes at offset into buffer. Returns: the bytes read
// (0 at the end of the file), or -1 with errno set.
ssize_t readAt(int fd, char *buffer, size_t length, uint64_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, length, off_t(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// The line feeds among length bytes, eight at a time: a byte of the word
// that is a line feed becomes 0 after the exclusive or, and only a 0 byte
// keeps its top bit clear in ((x & 0x7f..) + 0x7f..) | x. Each byte of
// lanes counts the feeds of its place for up to 255 words, then the lanes
// are added up. The count does not depend on the order of the bytes in the
// word.
uint64_t countFeeds(const char *bytes, size_t length)
{
    constexpr uint64_t kFeeds = 0x0a0a0a0a0a0a0a0aULL;
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kEvenBytes = 0x00ff00ff00ff00ffULL;
    uint64_t count = 0;
    size_t i = 0;
    while (i + 8 <= length) {
        const size_t words = (length - i) / 8 < 255 ? (length - i) / 8 : 255;
        uint64_t lanes = 0;
        for (size_t w = 0; w < words; ++w, i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            const uint64_t x = word ^ kFeeds;
            lanes += (~(((x & kLow) + kLow) | x) >> 7) & kOnes;
        }
        // Four sums of two lanes (at most 510 each), then their total.
        const uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
        count += (pairs * 0x0001000100010001ULL) >> 48;
    }
    for (; i < length; ++i)
        count += bytes[i] == '\n';
    return count;
}

// Bytes mapped at a time while counting line feeds.
constexpr uint64_t kMapBytes = uint64_t(64) << 20;

// Counts the line feeds in [from, to) of fd into *count: mapped, so that the
// bytes are counted where the page cache holds them, without a copy (a read
// copies them at a few GB/s, as slow as the counting itself), else read.
// Returns: false on a read error (errno set).
bool countFeedsIn(int fd, uint64_t from, uint64_t to, std::vector<char> &buffer, uint64_t *count)
{
    *count = 0;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    while (from < to) {
        const uint64_t start = from - from % page;
        const uint64_t left = to - start;
        const uint64_t span = left < kMapBytes ? left : kMapBytes;
        void *map = span == size_t(span) ? mmap(nullptr, size_t(span), PROT_READ, MAP_PRIVATE, fd, off_t(start))
                                         : MAP_FAILED;
        if (map == MAP_FAILED)
            break;
        (void)madvise(map, size_t(span), MADV_SEQUENTIAL);
        const char *bytes = static_cast<const char *>(map);
        *count += countFeeds(bytes + (from - start), size_t(span - (from - start)));
        munmap(map, size_t(span));
        from = start + span;
    }
    while (from < to) {
        const uint64_t left = to - from;
        const ssize_t got = readAt(fd, buffer.data(), left < buffer.size() ? size_t(left) : buffer.size(), from);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        *count += countFeeds(buffer.data(), size_t(got));
        from += uint64_t(got);
    }
    return true;
}

// The offset of the first line feed in [from, to) of fd, or to when there is
// none. Returns: false on a read error (errno set).
bool findFeed(int fd, uint64_t from, uint64_t to, std::vector<char> &buffer, uint64_t *at)
{
    while (from < to) {
        const uint64_t left = to - from;
        const ssize_t got = readAt(fd, buffer.data(), left < buffer.size() ? size_t(left) : buffer.size(), from);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const char *feed = static_cast<const char *>(std::memchr(buffer.data(), '\n', size_t(got)));
        if (feed) {
            *at = from + uint64_t(feed - buffer.data());
            return true;
        }
        from += uint64_t(got);
    }
    *at = to;
    return true;
}

// Where part index (0-based) of parts starts in length bytes: the whole of
// length * index / parts, computed without a product that could overflow.
uint64_t partStart(uint64_t length, uint64_t index, uint64_t parts)
{
    const uint64_t whole = length / parts, rest = length % parts;
    return whole * index + (rest * index) / parts;
}

// Which part of a file to evaluate: part (1-based) of parts.
struct PartOf {
    uint64_t part = 1;
    uint64_t parts = 1;
};

bool partReadFailed(NNReadReport *report, int error)
{
    const int cause = error ? error : EIO;
    return nnFail(report, {NN_READ_CANNOT_READ, 0, 0, {cause}}, std::string("cannot read: ") + std::strerror(cause));
}

// One part of an evaluation input file (NNEvaluatePartReport). Returns and
// *written: as evaluateStream.
bool evaluatePart(NNet *net, NNDataReader &in, ResultWriter &result, uint32_t threads, const PartOf &of,
                  uint64_t *written)
{
    *written = 0;
    NNDataHeader h;
    if (!nnDataReadHeader(in, false, net, h))
        return false;
    const size_t limit = nnLineLimit(uint64_t(h.numInput) + h.numOutput);
    const int fd = in.reader.fd;
    struct stat status;
    if (fstat(fd, &status) != 0)
        return partReadFailed(in.report, errno);
    // The header's reader has read ahead: the body starts at the first byte
    // it holds unread.
    const off_t here = S_ISREG(status.st_mode) ? lseek(fd, 0, SEEK_CUR) : off_t(-1);
    if (here < 0)
        return partReadFailed(in.report, S_ISREG(status.st_mode) ? errno : ESPIPE);
    const uint64_t size = uint64_t(status.st_size);
    const uint64_t bodyStart = uint64_t(here) - (in.reader.end - in.reader.start);
    const uint64_t body = size > bodyStart ? size - bodyStart : 0;
    const uint64_t from = bodyStart + partStart(body, of.part - 1, of.parts);
    const uint64_t to = bodyStart + partStart(body, of.part, of.parts);
    const bool last = of.part == of.parts;

    std::vector<char> buffer;
    try {
        buffer.resize(kScanBytes);
    } catch (const std::bad_alloc &) {
        return nnFail(in.report, {NN_READ_OUT_OF_MEMORY, in.reader.lineNumber}, "out of memory");
    }
    // The part's first line starts after the first line feed at or after
    // the byte before its range (a line that starts right at the range
    // starts after the feed there); every line before it ends with one of
    // the feeds counted, or, with no feed left, is the file's last line.
    uint64_t before = 0, first = from;
    if (from > bodyStart) {
        uint64_t feed = 0;
        if (!countFeedsIn(fd, bodyStart, from - 1, buffer, &before) || !findFeed(fd, from - 1, size, buffer, &feed))
            return partReadFailed(in.report, errno);
        ++before;
        first = feed < size ? feed + 1 : size;
    }
    if (before >= h.patterns)
        return true; // lines after the announced count are not read
    // The part's last line is read to its end; looking for that end stops
    // past the longest line, which is then refused as too long.
    uint64_t end = size;
    if (!last && to > first) {
        const uint64_t far = to - 1 + uint64_t(limit) + 2;
        uint64_t feed = 0;
        if (!findFeed(fd, to - 1, far < size ? far : size, buffer, &feed))
            return partReadFailed(in.report, errno);
        end = feed < size ? feed + 1 : size;
    } else if (!last) {
        end = first;
    }
    buffer.clear();
    buffer.shrink_to_fit();

    FileRange range;
    range.fd = fd;
    range.position = first;
    range.end = end;
    NNEvalLines job = linesJob(in, result, h.patterns - before, limit, threads);
    job.read = readRange;
    job.readContext = &range;
    job.ready = rangeReady;
    job.firstLine = in.reader.lineNumber + 1 + before;
    // The other parts hold the patterns after this one's.
    const bool complete = NNEvaluateLines(net, &job) || (!last && job.end == NN_EVAL_MISSING);
    *written = job.evaluated;
    if (!complete)
        reportEnd(in, job, h, limit, before);
    return complete;
}

// Which lines an input holds: an evaluation input file, header-less pattern
// lines, a piece of a file behind a copy of its header, or one part of a
// file.
enum class InputForm { File, Stream, Piece, Part };

// NNEvaluateFileReport on threads threads; the stream forms give 1 when
// complete and count the lines written in *evaluatedLines (which may pass
// 2^32).
int32_t evaluateFile(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                     NNReadReport *report, InputForm form = InputForm::File,
                     uint64_t *evaluatedLines = nullptr, const PartOf *part = nullptr)
{
    nnReportClear(report);
    if (!net || !inputPath || !resultPath) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no network or no file was given");
        return 0;
    }
    NNDataReader in;
    if (!nnDataOpen(in, inputPath, report))
        return 0;
    // A result that is the input itself would destroy the user's data.
    if (nnNamesOpenFile(resultPath, in.reader.fd)) {
        nnDataClose(in);
        nnFail(report, {NN_READ_OUTPUT_IS_INPUT},
               "is the input file itself; choose another result file");
        return 0;
    }
    // The result is made before the input is read: a temporary file that
    // takes the place of the target only when every pattern was written.
    NNAtomicFile target;
    if (!nnAtomicOpenRaw(&target, resultPath)) {
        const int cause = errno;
        nnDataClose(in);
        writeFailed(report, cause);
        errno = cause;
        return 0;
    }
    ResultWriter result;
    result.fd = target.fd;
    uint32_t evaluated = 0;
    if (form == InputForm::Stream)
        evaluated = evaluateStream(net, in, result, threads, evaluatedLines);
    else if (form == InputForm::Piece)
        evaluated = evaluatePiece(net, in, result, threads, evaluatedLines);
    else if (form == InputForm::Part)
        evaluated = evaluatePart(net, in, result, threads, *part, evaluatedLines);
    else
        evaluated = evaluatePatterns(net, in, &result, threads);
    nnDataClose(in);
    int cause = result.error;
    if (evaluated) {
        if (!nnAtomicCommit(&target)) {
            cause = errno;
            writeFailed(report, cause);
            evaluated = 0;
        }
    } else if (target.kind == NN_TARGET_REPLACE) {
        // A file that was there stays as it was; a new one keeps the whole
        // lines of the patterns evaluated before the fault.
        if (!target.existed && ftruncate(target.fd, off_t(result.wholeEnd)) == 0)
            nnAtomicCommitNew(&target);
        else
            nnAtomicAbort(&target);
    } else {
        // Written in place: only a regular file behind the descriptor can
        // lose a part line, and it is cut back to the last whole one.
        if (target.start >= 0 && result.written != result.wholeEnd)
            (void)!ftruncate(target.fd, off_t(target.start) + off_t(result.wholeEnd));
        nnAtomicAbort(&target);
    }
    errno = cause;
    return static_cast<int32_t>(evaluated);
}

} // namespace

extern "C" int32_t NNEvaluateFileReport(NNet *net, const char *inputPath, const char *resultPath,
                                        NNReadReport *report)
{
    return evaluateFile(net, inputPath, resultPath, 1, report);
}

extern "C" int32_t NNEvaluateFileThreadsReport(NNet *net, const char *inputPath, const char *resultPath,
                                               uint32_t threads, NNReadReport *report)
{
    return evaluateFile(net, inputPath, resultPath, threads, report);
}

extern "C" int NNEvaluateStreamReport(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                                      uint64_t *evaluated, NNReadReport *report)
{
    uint64_t lines = 0;
    const int complete = evaluateFile(net, inputPath, resultPath, threads, report, InputForm::Stream, &lines) != 0;
    if (evaluated)
        *evaluated = lines;
    return complete;
}

extern "C" int NNEvaluatePieceReport(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                                     uint64_t *evaluated, NNReadReport *report)
{
    uint64_t lines = 0;
    const int complete = evaluateFile(net, inputPath, resultPath, threads, report, InputForm::Piece, &lines) != 0;
    if (evaluated)
        *evaluated = lines;
    return complete;
}

extern "C" int NNEvaluatePartReport(NNet *net, const char *inputPath, uint64_t part, uint64_t parts,
                                    const char *resultPath, uint32_t threads, uint64_t *evaluated,
                                    NNReadReport *report)
{
    if (evaluated)
        *evaluated = 0;
    if (part == 0 || part > parts) {
        nnReportClear(report);
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no such part: parts are numbered from 1 to their count");
        return 0;
    }
    uint64_t lines = 0;
    const PartOf of = {part, parts};
    const int complete =
        evaluateFile(net, inputPath, resultPath, threads, report, InputForm::Part, &lines, &of) != 0;
    if (evaluated)
        *evaluated = lines;
    return complete;
}

extern "C" int32_t NNEvaluateFile(NNet *net, const char *inputPath, const char *resultPath)
{
    return evaluateFile(net, inputPath, resultPath, 1, nullptr);
}

extern "C" int32_t NNEvaluateFileThreads(NNet *net, const char *inputPath, const char *resultPath,
                                         uint32_t threads)
{
    return evaluateFile(net, inputPath, resultPath, threads, nullptr);
}

extern "C" int NNCheckEvalFile(const NNet *net, const char *path, NNReadReport *report)
{
    nnReportClear(report);
    if (!path) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no file was given");
        return 0;
    }
    NNDataReader in;
    if (!nnDataOpen(in, path, report))
        return 0;
    const uint32_t evaluated = evaluatePatterns(const_cast<NNet *>(net), in, nullptr, 1);
    nnDataClose(in);
    return evaluated > 0;
}
