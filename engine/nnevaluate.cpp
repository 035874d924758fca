// nnevaluate.cpp - batch evaluation of an evaluation input file.
#include "nn_evalpool.h"
#include "nn_text.h"
#include "nnet.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when path names the file that stream has open (same device and
// inode), whatever the spelling: a link or a "./" prefix does not hide it.
bool sameFile(FILE *stream, const char *path)
{
    struct stat open = {}, named = {};
    if (fstat(fileno(stream), &open) != 0 || stat(path, &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// After a failed write, cuts a regular result file back to its last line
// end, so that it holds the complete lines of the patterns evaluated so far
// and never the part of a line that happened to fit.
void cutToWholeLines(FILE *result)
{
    const int fd = fileno(result);
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    off_t end = info.st_size;
    char chunk[4096];
    while (end > 0) {
        const off_t start = end > off_t(sizeof chunk) ? end - off_t(sizeof chunk) : 0;
        const ssize_t got = pread(fd, chunk, size_t(end - start), start);
        if (got != end - start)
            return;
        for (ssize_t i = got; i > 0; --i)
            if (chunk[i - 1] == '\n') {
                if (ftruncate(fd, start + i) != 0)
                    return;
                return;
            }
        end = start;
    }
    if (ftruncate(fd, 0) != 0)
        return;
}

// The pattern lines after the header, read in blocks from the input file.
long readInput(void *context, char *buffer, size_t capacity)
{
    FILE *input = static_cast<FILE *>(context);
    const size_t got = std::fread(buffer, 1, capacity, input);
    if (got == 0 && std::ferror(input))
        return -1;
    return long(got);
}

// Whole result lines into the result file.
int writeResult(void *context, const char *text, size_t length)
{
    return std::fwrite(text, 1, length, static_cast<FILE *>(context)) == length;
}

// Reads the header, then runs and writes the announced patterns on threads
// threads. Returns: the announced pattern count when every announced pattern
// was written, else 0.
uint32_t evaluatePatterns(NNet *net, FILE *input, FILE *result, uint32_t threads)
{
    NNLine line = {};
    uint32_t evaluated = 0;
    do {
        if (!nnReadLine(input, &line))
            break;
        const char *tokens[3];
        if (!nnNextTokens(&line, tokens, 3))
            break;
        const uint32_t numInput = nnAtoU32(tokens[0]);
        const uint32_t numOutput = nnAtoU32(tokens[1]);
        const uint32_t patternCount = nnAtoU32(tokens[2]);
        if (numInput == 0 || numOutput == 0 || patternCount == 0)
            break;
        if (numInput != net->numInput || numOutput != net->numOutput)
            break;

        NNEvalLines job = {};
        job.read = readInput;
        job.readContext = input;
        job.write = writeResult;
        job.writeContext = result;
        job.patternCount = patternCount;
        job.firstLine = 2;
        job.threads = threads;
        if (NNEvaluateLines(net, &job) && job.evaluated == patternCount && !std::ferror(result))
            evaluated = patternCount;
    } while (false);
    nnLineFree(&line);
    return evaluated;
}

} // namespace

extern "C" int32_t NNEvaluateFile(NNet *net, const char *inputPath, const char *resultPath)
{
    return NNEvaluateFileThreads(net, inputPath, resultPath, 1);
}

extern "C" int32_t NNEvaluateFileThreads(NNet *net, const char *inputPath, const char *resultPath,
                                         uint32_t threads)
{
    if (!net || !inputPath || !resultPath)
        return 0;
    FILE *input = std::fopen(inputPath, "r");
    if (!input)
        return 0;
    // The result file is emptied before the input is read: writing into the
    // input itself would destroy the user's data.
    if (sameFile(input, resultPath)) {
        std::fclose(input);
        return 0;
    }
    // Opened for reading too, so that a failed write can be cut back to the
    // last whole line.
    FILE *result = std::fopen(resultPath, "w+");
    if (!result)
        result = std::fopen(resultPath, "w"); // a file we may write but not read
    if (!result) {
        std::fclose(input);
        return 0;
    }
    uint32_t evaluated = evaluatePatterns(net, input, result, threads);
    std::fclose(input);
    // A write error that only shows when the buffer is flushed is a failure
    // too. Either way the file keeps only whole lines.
    if (std::fflush(result) != 0 || std::ferror(result)) {
        cutToWholeLines(result);
        evaluated = 0;
    }
    if (std::fclose(result) != 0)
        evaluated = 0;
    return static_cast<int32_t>(evaluated);
}
