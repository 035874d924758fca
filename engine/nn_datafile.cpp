// nn_datafile.cpp - the shared reader of training and evaluation files.
#include "nn_datafile.h"
#include "nn_report_fill.h"

#include <cerrno>
#include <cstring>
#include <string>

// The report is remembered and cleared before the open, so a failed open and every later refusal
// through this reader land in the same report, with nothing left over from an earlier read.
bool nnDataOpen(NNDataReader &data, const char *path, NNReadReport *report)
{
    data.report = report;
    nnReportClear(report);
    if (!nnReaderOpen(&data.reader, path)) {
        // Copied at once: building the message may allocate and change errno, and the report's
        // code and its text must name the same cause.
        const int cause = errno;
        return nnFail(report, {NN_READ_CANNOT_OPEN, 0, 0, {cause}},
                      std::string("cannot open: ") + std::strerror(cause));
    }
    return true;
}

void nnDataClose(NNDataReader &data)
{
    nnReaderClose(&data.reader);
    nnLineFree(&data.line);
}

int nnDataNextLine(NNDataReader &data, size_t limit)
{
    // Field numbers count from the start of a line, so the count restarts before each read, even
    // one that fails.
    data.taken = 0;
    const int status = nnReaderNextLine(&data.reader, &data.line, limit);
    if (status == NN_LINE_READ)
        return 1;
    if (status == NN_LINE_END)
        return 0;
    // A refused line is reported as the one after the reader's current number.
    nnFailLine(data.report, status, data.reader.lineNumber + 1, limit, data.reader.error);
    return -1;
}

// Walks its own copy of the cursor, so the tokens it counts can still be taken afterwards. A run
// of separators counts as one: "1,,2" holds two tokens. A null cursor gives 0, and a small limit
// ends the scan early.
uint32_t nnDataTokensLeft(const NNDataReader &data, uint32_t limit)
{
    NNLine copy = data.line; // the scan only reads
    uint32_t have = 0;
    const char *p = copy.cursor;
    while (have < limit && p) {
        while (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n')
            ++p;
        if (!*p)
            break;
        ++have;
        while (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != '\n')
            ++p;
    }
    return have;
}

bool nnDataReadHeader(NNDataReader &data, bool training, const NNet *net, NNDataHeader &header)
{
    const char *fields = training ? "inputs, outputs, patterns, weight rate, threshold rate"
                                  : "inputs, outputs, patterns";
    const uint32_t need = training ? 5 : 3;
    const int got = nnDataNextLine(data, NN_LINE_LIMIT_HEADER);
    if (got < 0)
        return false;
    if (got == 0)
        return nnFail(data.report, {NN_READ_EMPTY, 1},
                      std::string("the file is empty: the header line (") + fields + ") is missing");
    const uint64_t line = data.reader.lineNumber;
    const char *tokens[5] = {};
    uint32_t have = 0;
    // Stops at need, which leaves surplus fields on the line for nnDataWarnExtra to count; have
    // ends as the number of tokens really found.
    while (have < need && (tokens[have] = nnNextToken(&data.line)))
        ++have;
    if (have < need)
        return nnFail(data.report, {NN_READ_SHORT_HEADER, line, 0, {have, need}},
                      "the header has " + nnCounted(have, "value") + ", " + nnNeeded(need) + " (" +
                          fields + ")");
    const int what[3] = {NN_COUNT_INPUTS, NN_COUNT_OUTPUTS, NN_COUNT_PATTERNS};
    uint32_t *counts[3] = {&header.numInput, &header.numOutput, &header.patterns};
    // Field numbers are 1-based: tokens[0] is field 1. The first count refused ends the read.
    for (uint32_t i = 0; i < 3; ++i)
        if (!nnTakeCount(data.report, tokens[i], line, i + 1, what[i], counts[i]))
            return false;
    header.patternsToken = tokens[2];
    if (training) {
        header.weightRate = nnAtof(tokens[3]);
        header.thresholdRate = nnAtof(tokens[4]);
        // A rate that is not wholly a number only draws a warning, while a bad count above refuses
        // the file.
        nnWarnNumber(data.report, tokens[3], line, 4, false);
        nnWarnNumber(data.report, tokens[4], line, 5, false);
    }
    // The tokens were taken directly from the line, not through nnDataValues, so the count is set
    // by hand. With 7 fields in a training header, 5 are taken and 2 are left, which warns from
    // field 6.
    data.taken = need;
    nnDataWarnExtra(data, need);
    // Without a network any non-zero sizes pass. The report holds the network's number first, then
    // the file's.
    if (net && header.numInput != net->numInput)
        return nnFail(data.report,
                      {NN_READ_INPUTS_MISMATCH, line, 1, {net->numInput, header.numInput}},
                      "the network has " + nnCounted(net->numInput, "input") +
                          ", the file announces " + nnCountText(header.numInput, tokens[0]));
    if (net && header.numOutput != net->numOutput)
        return nnFail(data.report,
                      {NN_READ_OUTPUTS_MISMATCH, line, 2, {net->numOutput, header.numOutput}},
                      "the network has " + nnCounted(net->numOutput, "output") +
                          ", the file announces " + nnCountText(header.numOutput, tokens[1]));
    return true;
}

// Without warnings the values are converted in bulk; with them, token by token, because each
// warning needs the token's text and field number. Both ways advance data.taken, so a line can be
// read in several calls: after 3 inputs, the next call starts at field 4. A result below count
// means the line ran out.
uint32_t nnDataValues(NNDataReader &data, double *values, uint32_t count)
{
    if (!nnWantsWarnings(data.report)) {
        const uint32_t taken = nnNextReals(&data.line, values, count);
        data.taken += taken;
        return taken;
    }
    uint32_t taken = 0;
    const uint64_t line = data.reader.lineNumber;
    for (; taken < count; ++taken) {
        const char *token = nnNextToken(&data.line);
        if (!token)
            break;
        values[taken] = nnAtof(token);
        nnWarnNumber(data.report, token, line, data.taken + 1, false);
        ++data.taken;
    }
    return taken;
}

void nnDataWarnExtra(NNDataReader &data, uint32_t allowed)
{
    if (!nnWantsWarnings(data.report))
        return;
    // Counted only when warnings are wanted, since it scans the whole rest of the line.
    const uint32_t extra = nnDataTokensLeft(data, UINT32_MAX);
    if (data.taken + extra <= allowed || extra == 0)
        return;
    const uint64_t total = uint64_t(data.taken) + extra;
    nnWarn(data.report,
           {NN_READ_WARN_EXTRA_FIELDS, data.reader.lineNumber, uint32_t(allowed + 1),
            {int64_t(total), allowed}},
           nnCounted(total, "field") + ", only the first " + std::to_string(allowed) +
               " are read");
}

// The pattern number must be at least 1, because pattern - 1 is unsigned. For pattern 4 of 10, the
// report holds 4, 3 and 10.
bool nnDataPatternMissing(NNDataReader &data, uint64_t pattern, uint64_t announced)
{
    return nnFail(data.report,
                  {NN_READ_PATTERN_MISSING, data.reader.lineNumber + 1, 0,
                   {int64_t(pattern), int64_t(pattern - 1), int64_t(announced)}},
                  "pattern " + std::to_string(pattern) + " is missing: the file ends after " +
                      std::to_string(pattern - 1) + " of " +
                      nnCounted(announced, "announced pattern"));
}

bool nnDataPatternShort(NNDataReader &data, uint64_t pattern, uint32_t have, uint32_t numInput,
                        uint32_t numOutput)
{
    std::string shape = "(";
    shape += nnCounted(numInput, "input");
    // With no outputs needed, the message names the inputs alone.
    if (numOutput > 0)
        shape += " + " + nnCounted(numOutput, "output");
    shape += ")";
    const uint64_t need = uint64_t(numInput) + numOutput;
    // The field reported is the first one missing: with 3 values where 2 inputs and 2 outputs are
    // needed, that is field 4.
    return nnFail(data.report,
                  {NN_READ_SHORT_PATTERN, data.reader.lineNumber, have + 1,
                   {int64_t(pattern), have, numInput, numOutput}},
                  "pattern " + std::to_string(pattern) + " has " + nnCounted(have, "value") + ", " +
                      nnNeeded(need) + " " + shape);
}
