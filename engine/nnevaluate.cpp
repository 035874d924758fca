// nnevaluate.cpp - batch evaluation of an evaluation input file.
#include "nn_text.h"
#include "nn_trainrun.h"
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

// Writes the outputs of one pattern as one line: each "%7.5f", "," between
// them and "\n" after the last, gathered so that a line of up to 24 values
// goes out in one write. Returns: true when every write succeeded.
bool writeOutputs(FILE *result, const double *outputs, uint32_t numOutput)
{
    const uint32_t kPerWrite = 24;
    char text[kPerWrite * (NN_FIXED5_MAX + 1) + 1];
    for (uint32_t done = 0; done < numOutput;) {
        const uint32_t count = numOutput - done < kPerWrite ? numOutput - done : kPerWrite;
        const size_t length = nnFormatFixed5Line(text, outputs + done, count, done + count == numOutput);
        if (length == 0 || std::fwrite(text, 1, length, result) != length)
            return false;
        done += count;
    }
    return true;
}

// Reads, runs and writes one pattern after another. Returns: the announced
// pattern count when every announced pattern was written, else 0.
uint32_t evaluatePatterns(NNet *net, FILE *input, FILE *result)
{
    NNLine line = {};
    double *inputs = nullptr;
    double *outputs = nullptr;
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
        inputs = static_cast<double *>(std::malloc(size_t(numInput) * sizeof(double)));
        outputs = static_cast<double *>(std::malloc(size_t(numOutput) * sizeof(double)));
        if (!inputs || !outputs)
            break;

        // The weights do not change here: a copy laid out for the vector
        // forward pass gives NNRun's bits sooner (NNRun itself when memory
        // is short).
        const NNForwardOps *fast = nnForwardBest();
        void *copy = fast->create(net);
        uint32_t written = 0;
        for (; written < patternCount; ++written) {
            if (!nnReadLine(input, &line))
                break;
            if (nnNextReals(&line, inputs, numInput) < numInput)
                break;
            if (copy)
                fast->run(copy, inputs, outputs);
            else
                NNRun(net, inputs, outputs);
            if (!writeOutputs(result, outputs, numOutput))
                break;
        }
        if (copy)
            fast->finish(copy, net);
        if (written == patternCount && !std::ferror(result))
            evaluated = patternCount;
    } while (false);
    std::free(outputs);
    std::free(inputs);
    nnLineFree(&line);
    return evaluated;
}

} // namespace

extern "C" int32_t NNEvaluateFile(NNet *net, const char *inputPath, const char *resultPath)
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
    uint32_t evaluated = evaluatePatterns(net, input, result);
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
