// test_inputs.cpp - the inputs of a C table's test vectors.
#include "test_inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "nn_text.h"

// Supplies the inputs of test vectors in two ways: computed values spread over [0, 1], or the
// first patterns of a text file. Both fill the caller's array row by row, input j of vector v at v
// * numInput + j. For a file, the stream is opened, handed to readInputs and closed whatever the
// outcome; readInputs takes the header, then the optional tolerance line, then the patterns, in
// that order. A failure goes through refuse into the report, and the array may then be partly
// filled.
void NNSpreadTestInputs(uint32_t numInput, uint32_t count, double *inputs)
{
    for (uint32_t v = 0; v < count; ++v)
        for (uint32_t j = 0; j < numInput; ++j) {
            // Added in 64 bits, because v + j could wrap in 32. With count 3, input 1 of vector 2
            // gets k = 3 % 3 = 0, the value 0.0.
            const uint32_t k = uint32_t((uint64_t(v) + j) % count);
            inputs[size_t(v) * numInput + j] = count == 1 ? 0.5 : double(k) / double(count - 1);
        }
}

namespace {

// Fills the report: reason, line, up to four values and the message.
void refuse(NNReadReport *report, int reason, uint64_t line, const std::string &message, int64_t a = 0,
            int64_t b = 0, int64_t c = 0, int64_t d = 0)
{
    if (!report)
        return;
    report->reason = reason;
    report->line = line;
    report->field = 0;
    report->values[0] = a;
    report->values[1] = b;
    report->values[2] = c;
    report->values[3] = d;
    report->reals[0] = report->reals[1] = 0.0;
    std::snprintf(report->message, sizeof report->message, "%s", message.c_str());
}

int readInputs(FILE *stream, uint32_t numInput, uint32_t count, double *inputs, NNReadReport *report)
{
    NNLine line = {};
    const char *header[3];
    int ok = 0;
    const int read = nnReadLine(stream, &line);
    // Looks at how many values the header has before nnNextTokens consumes them; 2 stands for two
    // or more.
    const int64_t present = !read ? 0 : nnHasTokens(&line, 2) ? 2 : nnHasTokens(&line, 1);
    if (!read || !nnNextTokens(&line, header, 3)) {
        refuse(report, NN_READ_SHORT_HEADER, 1, "the header needs the number of inputs, outputs and patterns",
               present, 3);
    } else if (nnAtoU32(header[0]) != numInput) {
        refuse(report, NN_READ_INPUTS_MISMATCH, 1,
               "the file has " + std::to_string(nnAtoU32(header[0])) + " inputs, the network " +
                   std::to_string(numInput),
               numInput, nnAtoU32(header[0]));
    } else {
        uint64_t lineNumber = 1;
        const uint32_t patterns = nnAtoU32(header[2]);
        // Three tokens are taken already, so two more mean at least five on the header line.
        if (nnHasTokens(&line, 2)) {
            ++lineNumber; // the tolerances of a training data file
            nnReadLine(stream, &line);
        }
        ok = 1;
        if (patterns < count) {
            refuse(report, NN_READ_PATTERN_MISSING, 1,
                   "the file announces " + std::to_string(patterns) + " patterns, fewer than the " +
                       std::to_string(count) + " tests asked for",
                   int64_t(patterns) + 1, patterns, patterns);
            ok = 0;
        }
        for (uint32_t v = 0; ok && v < count; ++v) {
            ++lineNumber;
            if (!nnReadLine(stream, &line)) {
                refuse(report, NN_READ_PATTERN_MISSING, lineNumber,
                       "pattern " + std::to_string(v + 1) + " is missing", int64_t(v) + 1, v, patterns);
                // Ends the loop, which tests ok before each pattern.
                ok = 0;
            } else {
                const uint32_t have = nnNextReals(&line, &inputs[size_t(v) * numInput], numInput);
                if (have != numInput) {
                    refuse(report, NN_READ_SHORT_PATTERN, lineNumber,
                           "the pattern has fewer than " + std::to_string(numInput) + " values", int64_t(v) + 1,
                           have, numInput, 0);
                    ok = 0;
                }
            }
        }
    }
    // Reached on success and on refusal alike, so the line's buffer is released on each path.
    nnLineFree(&line);
    return ok;
}

} // namespace

int NNReadTestInputs(const char *path, uint32_t numInput, uint32_t count, double *inputs, NNReadReport *report)
{
    if (!path || !inputs) {
        refuse(report, NN_READ_NULL_ARGUMENT, 0, "no file was given");
        return 0;
    }
    FILE *stream = std::fopen(path, "r");
    if (!stream) {
        // Copied first, since building the message can change errno.
        const int error = errno;
        refuse(report, NN_READ_CANNOT_OPEN, 0, std::string("cannot read: ") + std::strerror(error), error);
        return 0;
    }
    const int ok = readInputs(stream, numInput, count, inputs, report);
    std::fclose(stream);
    return ok;
}
