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
#include <poll.h>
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
void reportEnd(NNDataReader &in, const NNEvalLines &job, const NNDataHeader &h, size_t limit)
{
    NNReadReport *report = in.report;
    const uint64_t pattern = job.evaluated + 1;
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

// Which lines an input holds: an evaluation input file, header-less pattern
// lines, or a piece of a file behind a copy of its header.
enum class InputForm { File, Stream, Piece };

// NNEvaluateFileReport on threads threads; the stream forms give 1 when
// complete and count the lines written in *evaluatedLines (which may pass
// 2^32).
int32_t evaluateFile(NNet *net, const char *inputPath, const char *resultPath, uint32_t threads,
                     NNReadReport *report, InputForm form = InputForm::File,
                     uint64_t *evaluatedLines = nullptr)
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
