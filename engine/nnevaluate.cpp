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
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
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
    // Written at their place in a regular file (a part of a file's result):
    // the first byte goes to offset at, and every line must be lineBytes
    // long, or the places computed from pattern numbers would be wrong.
    int64_t at = -1;
    size_t lineBytes = 0;

    bool linesOfTheirWidth(const char *bytes, size_t length) const
    {
        if (length % lineBytes != 0)
            return false;
        for (size_t end = lineBytes; end <= length; end += lineBytes)
            if (bytes[end - 1] != '\n')
                return false;
        return true;
    }

    bool write(const char *bytes, size_t length)
    {
        if (lineBytes && !linesOfTheirWidth(bytes, length)) {
            error = errno = EINVAL;
            return false;
        }
        while (length > 0) {
            const ssize_t put = at < 0 ? ::write(fd, bytes, length)
                                       : ::pwrite(fd, bytes, length, off_t(uint64_t(at) + written));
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
void reportEnd(NNDataReader &in, const NNEvalLines &job, const NNDataHeader &h, size_t limit,
               uint64_t before = 0)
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

long readRange(void *context, char *buffer, size_t capacity)
{
    FileRange &range = *static_cast<FileRange *>(context);
    const uint64_t left = range.end - range.position;
    const size_t asked = left < capacity ? size_t(left) : capacity;
    if (asked == 0)
        return 0;
    const ssize_t got = readAt(range.fd, buffer, asked, range.position);
    if (got > 0)
        range.position += uint64_t(got);
    return long(got);
}

// A regular file: more of it can always be read at once.
int rangeReady(void *)
{
    return 1;
}

// Bytes read at a time while counting or looking for line feeds.
constexpr size_t kScanBytes = size_t(256) << 10;

// Reads [from, to) of fd a buffer at a time and hands each piece to visit
// (bytes, length, offset), until visit returns true or the range or the file
// ends. Returns: false on a read error (errno set).
template <typename Visit>
bool readChunks(int fd, uint64_t from, uint64_t to, std::vector<char> &buffer, Visit visit)
{
    while (from < to) {
        const uint64_t left = to - from;
        const ssize_t got = readAt(fd, buffer.data(), left < buffer.size() ? size_t(left) : buffer.size(), from);
        if (got < 0)
            return false;
        if (got == 0 || visit(buffer.data(), size_t(got), from))
            return true;
        from += uint64_t(got);
    }
    return true;
}

// The line feeds among length bytes, sixteen at a time: a comparison gives
// -1 in each byte lane that holds a line feed, so subtracting it counts the
// feeds of that lane, for up to 255 blocks before the lanes are added up.
// (GCC's vector types: SSE2, NEON, the s390x vector unit or plain words,
// whichever the target has; the count does not depend on byte order.)
uint64_t countFeeds(const char *bytes, size_t length)
{
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const Bytes16 feeds = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                           '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    uint64_t count = 0;
    size_t i = 0;
    while (i + 16 <= length) {
        const size_t blocks = (length - i) / 16 < 255 ? (length - i) / 16 : 255;
        Bytes16 lanes = {};
        for (size_t b = 0; b < blocks; ++b, i += 16) {
            Bytes16 block;
            std::memcpy(&block, bytes + i, 16);
            lanes -= reinterpret_cast<Bytes16>(block == feeds);
        }
        for (int lane = 0; lane < 16; ++lane)
            count += lanes[lane];
    }
    for (; i < length; ++i)
        count += bytes[i] == '\n';
    return count;
}

// Bytes mapped at a time while counting line feeds.
constexpr uint64_t kMapBytes = uint64_t(64) << 20;

// Counts the line feeds in [from, to) of fd into *count: mapped, so that the
// bytes are counted where the page cache holds them (a read would copy them,
// at about the speed of the count itself), else read. A file cut shorter
// by another process while it is counted ends this process (SIGBUS), before
// anything was written. Returns: false on a read error (errno set); a file
// that ends before to ends the count.
bool countFeedsIn(int fd, uint64_t from, uint64_t to, std::vector<char> &buffer, uint64_t *count)
{
    *count = 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t page = uint64_t(pageSize > 0 ? pageSize : 4096);
    while (from < to) {
        const uint64_t start = from - from % page;
        const uint64_t left = to - start;
        const uint64_t span = left < kMapBytes ? left : kMapBytes;
        void *map = mmap(nullptr, size_t(span), PROT_READ, MAP_PRIVATE, fd, off_t(start));
        if (map == MAP_FAILED)
            break;
        (void)madvise(map, size_t(span), MADV_SEQUENTIAL);
        *count += countFeeds(static_cast<const char *>(map) + (from - start), size_t(span - (from - start)));
        munmap(map, size_t(span));
        from = start + span;
    }
    return readChunks(fd, from, to, buffer, [count](const char *bytes, size_t length, uint64_t) {
        *count += countFeeds(bytes, length);
        return false;
    });
}

// The offset of the first line feed at or after from in fd, or size when
// there is none. Returns: false on a read error (errno set).
bool findFeed(int fd, uint64_t from, uint64_t size, std::vector<char> &buffer, uint64_t *at)
{
    *at = size;
    return readChunks(fd, from, size, buffer, [at](const char *bytes, size_t length, uint64_t offset) {
        const char *feed = static_cast<const char *>(std::memchr(bytes, '\n', length));
        if (feed)
            *at = offset + uint64_t(feed - bytes);
        return feed != nullptr;
    });
}

bool readFailed(NNReadReport *report, int error)
{
    const int cause = error ? error : EIO;
    return nnFail(report, {NN_READ_CANNOT_READ, 0, 0, {cause}}, std::string("cannot read: ") + std::strerror(cause));
}

// Where the pattern lines of an input file start, after its header has been
// read (the header's reader has read ahead: they start at the first byte it
// holds unread), and the file's size. Only a regular file has places to
// read at. Returns: false with the report filled.
bool bodyOf(NNDataReader &in, uint64_t *bodyStart, uint64_t *size)
{
    struct stat status;
    if (fstat(in.reader.fd, &status) != 0)
        return readFailed(in.report, errno);
    const off_t here = S_ISREG(status.st_mode) ? lseek(in.reader.fd, 0, SEEK_CUR) : off_t(-1);
    if (here < 0)
        return readFailed(in.report, S_ISREG(status.st_mode) ? errno : ESPIPE);
    *size = uint64_t(status.st_size);
    *bodyStart = uint64_t(here) - (in.reader.end - in.reader.start);
    return true;
}

// Where cut index (0-based) of parts lies in length bytes: the whole of
// length * index / parts, computed without a product that could overflow.
uint64_t cutAt(uint64_t length, uint64_t index, uint64_t parts)
{
    const uint64_t whole = length / parts, rest = length % parts;
    return whole * index + (rest * index) / parts;
}

// Cuts the pattern lines of an input file whose header has been read into
// at most parts parts (NNEvaluatePlan). Returns: the parts written to out,
// 0 with the report filled.
uint32_t planParts(NNDataReader &in, const NNDataHeader &h, uint32_t parts, uint32_t threads, NNEvalPart *out)
{
    uint64_t bodyStart = 0, size = 0;
    if (!bodyOf(in, &bodyStart, &size))
        return 0;
    const int fd = in.reader.fd;
    const uint64_t body = size > bodyStart ? size - bodyStart : 0;
    std::vector<uint64_t> starts(size_t(parts) + 1, bodyStart);
    std::vector<uint64_t> feeds(parts, 0);
    try {
        std::vector<char> buffer(kScanBytes);
        // A part starts after the first line feed at or after the byte
        // before its cut, so that a line belongs to the part its first byte
        // is in. A cut inside the line the part before found the end of
        // starts where that part's search ended.
        for (uint32_t k = 1; k < parts; ++k) {
            const uint64_t cut = bodyStart + cutAt(body, k, parts);
            starts[k] = starts[k - 1];
            if (cut > starts[k - 1]) {
                uint64_t feed = 0;
                if (!findFeed(fd, cut - 1, size, buffer, &feed))
                    return readFailed(in.report, errno);
                starts[k] = feed < size ? feed + 1 : size;
            }
        }
        starts[parts] = size;
        // The line feeds of every part but the last, each counted by one of
        // the threads, so that the count takes a fraction of one reading of
        // the file.
        const uint32_t counted = parts - 1;
        const uint32_t team = counted == 0 ? 0 : std::min(NNEvalThreads(threads), counted);
        std::vector<int> errors(team, 0);
        auto count = [&](uint32_t member) {
            std::vector<char> own(kScanBytes);
            for (uint32_t k = member; k < counted; k += team)
                if (!countFeedsIn(fd, starts[k], starts[k + 1], own, &feeds[k]))
                    errors[member] = errno ? errno : EIO;
        };
        std::vector<std::thread> helpers;
        for (uint32_t member = 1; member < team; ++member)
            helpers.emplace_back(count, member);
        if (team > 0)
            count(0);
        for (std::thread &helper : helpers)
            helper.join();
        for (int error : errors)
            if (error)
                return readFailed(in.report, error);
    } catch (const std::exception &) {
        return nnFail(in.report, {NN_READ_OUT_OF_MEMORY, in.reader.lineNumber}, "out of memory");
    }
    // Parts without a line, and parts after the announced patterns (which
    // are never read), are left out.
    uint32_t given = 0;
    uint64_t before = 0;
    for (uint32_t k = 0; k < parts && before < h.patterns; before += feeds[k], ++k)
        if (starts[k] < starts[k + 1])
            out[given++] = NNEvalPart{starts[k], starts[k + 1], before};
    // A file without pattern lines is one empty part: evaluating it says
    // that the announced patterns are missing.
    if (given == 0)
        out[given++] = NNEvalPart{size, size, 0};
    return given;
}

// The bytes a result line has for a network of outputs outputs: each value
// "%7.5f" of a number in [0, 1] or a NaN takes 7, then "," or "\n".
uint64_t resultLineBytes(uint32_t outputs)
{
    return uint64_t(outputs) * 8;
}

// One part of an input file, as planParts cut it (NNEvaluatePartReport):
// the header is checked, the part's lines keep their numbers in the file,
// and only the last part (the one that ends with the file) can find the
// announced patterns missing. With into, the result lines are written at
// their place in the whole file's result. Returns and *written: as
// evaluateStream.
bool evaluatePart(NNet *net, NNDataReader &in, ResultWriter &result, uint32_t threads, const NNEvalPart &part,
                  bool into, uint64_t *written)
{
    *written = 0;
    NNDataHeader h;
    if (!nnDataReadHeader(in, false, net, h))
        return false;
    const size_t limit = nnLineLimit(uint64_t(h.numInput) + h.numOutput);
    uint64_t bodyStart = 0, size = 0;
    if (!bodyOf(in, &bodyStart, &size))
        return false;
    // A part of another file, or of this one before it changed, would put
    // results at the wrong places: its ends must be line ends here.
    bool fits = bodyStart <= part.from && part.from <= part.to && part.to <= size &&
                (part.from > bodyStart || part.before == 0);
    char byte = 0;
    if (fits && part.from > bodyStart)
        fits = readAt(in.reader.fd, &byte, 1, part.from - 1) == 1 && byte == '\n';
    if (fits && part.to < size && part.to > part.from)
        fits = readAt(in.reader.fd, &byte, 1, part.to - 1) == 1 && byte == '\n';
    if (!fits)
        return nnFail(in.report, {NN_READ_PART_MISMATCH, 0, 0, {int64_t(part.from), int64_t(part.to)}},
                      "bytes " + std::to_string(part.from) + "-" + std::to_string(part.to) +
                          " are no part of this file (cut from another file, or from this one before it changed)");
    if (part.before >= h.patterns)
        return true; // lines after the announced count are not read
    if (into) {
        result.lineBytes = size_t(resultLineBytes(h.numOutput));
        result.at = int64_t(part.before * result.lineBytes);
    }
    FileRange range;
    range.fd = in.reader.fd;
    range.position = part.from;
    range.end = part.to;
    NNEvalLines job = linesJob(in, result, h.patterns - part.before, limit, threads);
    job.read = readRange;
    job.readContext = &range;
    job.ready = rangeReady;
    job.firstLine = in.reader.lineNumber + 1 + part.before;
    // The parts after this one hold the patterns after its own.
    const bool last = part.to == size;
    const bool complete = NNEvaluateLines(net, &job) || (!last && job.end == NN_EVAL_MISSING);
    *written = job.evaluated;
    if (!complete) {
        reportEnd(in, job, h, limit, part.before);
        return false;
    }
    // The part that holds the last announced pattern gives the result its
    // size: a longer file written into before is cut to it.
    if (into && part.before + job.evaluated == h.patterns &&
        ftruncate(result.fd, off_t(uint64_t(h.patterns) * result.lineBytes)) != 0) {
        result.error = errno;
        return writeFailed(in.report, errno);
    }
    return true;
}

// Which lines an input holds: an evaluation input file, header-less pattern
// lines, a piece of a file behind a copy of its header, or a part of a file.
enum class InputForm { File, Stream, Piece, Part };

// A part to evaluate and where its results go.
struct PartJob {
    NNEvalPart part;
    bool into; // at their place in the whole file's result
};

// A part's result lines written at their place in the whole file's result
// (an existing file is opened as it is, a missing one made): the parts of a
// file share one result file that none of them replaces or truncates before
// its end. After a fault the lines written stay: the whole result is then
// not the file's, and whoever joined the parts discards it. Returns: as
// evaluateFile for the part forms (the input closed).
int32_t evaluatePartInto(NNet *net, NNDataReader &in, const char *resultPath, uint32_t threads,
                         const NNEvalPart &part, uint64_t *evaluatedLines)
{
    ResultWriter result;
    result.fd = ::open(resultPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat status;
    int cause = result.fd < 0 ? errno : fstat(result.fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : ESPIPE;
    int32_t complete = 0;
    if (cause)
        writeFailed(in.report, cause);
    else
        complete = evaluatePart(net, in, result, threads, part, true, evaluatedLines);
    nnDataClose(in);
    if (result.fd >= 0 && ::close(result.fd) != 0 && complete) {
        cause = errno;
        writeFailed(in.report, cause);
        complete = 0;
    }
    if (!cause)
        cause = result.error;
    errno = cause;
    return complete;
}

// NNEvaluateFileReport on threads threads; the stream forms give 1 when
// complete and count the lines written in *evaluatedLines (which may pass
// 2^32).
int32_t evaluateFile(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                     NNReadReport *report, InputForm form = InputForm::File,
                     uint64_t *evaluatedLines = nullptr, const PartJob *part = nullptr)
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
    if (part && part->into)
        return evaluatePartInto(net, in, resultPath, threads, part->part, evaluatedLines);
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
        evaluated = evaluatePart(net, in, result, threads, part->part, false, evaluatedLines);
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

extern "C" uint32_t NNEvaluatePlan(const NNet *net, const char *inputPath, uint32_t parts, uint32_t threads,
                                   NNEvalPart *out, NNReadReport *report)
{
    nnReportClear(report);
    if (!net || !inputPath || !out || parts == 0) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no network, no file or no parts were given");
        return 0;
    }
    NNDataReader in;
    if (!nnDataOpen(in, inputPath, report))
        return 0;
    NNDataHeader h;
    const uint32_t given = nnDataReadHeader(in, false, net, h) ? planParts(in, h, parts, threads, out) : 0;
    nnDataClose(in);
    return given;
}

extern "C" int NNEvaluatePartReport(NNet *net, const char *inputPath, const NNEvalPart *part,
                                    const char *resultPath, int into, uint32_t threads, uint64_t *evaluated,
                                    NNReadReport *report)
{
    uint64_t lines = 0;
    int complete = 0;
    if (!part) {
        nnReportClear(report);
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no part was given");
    } else {
        const PartJob job = {*part, into != 0};
        complete = evaluateFile(net, inputPath, resultPath, threads, report, InputForm::Part, &lines, &job) != 0;
    }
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
