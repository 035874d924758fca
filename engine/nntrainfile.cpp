// nntrainfile.cpp - training from a training data file.
#include "nn_datafile.h"
#include "nn_internal.h"
#include "nn_report_fill.h"
#include "nn_text.h"
#include "nn_trainrun.h"
#include "nn_trainrun_threads.h"
#include "nnet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Everything a run reads from its file, held in memory once the file is
// closed. Rows of the pattern table are the inputs followed by the targets.
struct TrainData {
    NNDataHeader header;
    double *tolerances = nullptr; // numOutput
    double *patterns = nullptr;   // patterns * (numInput + numOutput)
};

void releaseTrainData(TrainData &data)
{
    std::free(data.tolerances);
    std::free(data.patterns);
    data.tolerances = nullptr;
    data.patterns = nullptr;
}

bool outOfMemory(NNReadReport *report, uint64_t line)
{
    return nnFail(report, {NN_READ_OUT_OF_MEMORY, line}, "out of memory");
}

// Reads the file at path into data, for net (or, without one, for the sizes
// the file announces). The pattern table grows with the lines actually read,
// so a short file announcing billions of patterns costs nothing before it
// fails, and no line is longer than its values can need.
// Returns: false on any fault, with the report filled and everything
// released.
bool readTrainData(const char *path, const NNet *net, TrainData &data, NNReadReport *report)
{
    NNDataReader in;
    if (!nnDataOpen(in, path, report))
        return false;
    bool ok = false;
    do {
        NNDataHeader &h = data.header;
        if (!nnDataReadHeader(in, true, net, h))
            break;
        const uint64_t headerLine = in.reader.lineNumber;
        // Table positions are 32-bit: the whole table must have fewer than
        // 2^32 elements.
        const uint64_t rowValues = uint64_t(h.numInput) + h.numOutput;
        if (h.patterns * rowValues > UINT32_MAX) {
            std::string patterns = nnCounted(h.patterns, "pattern");
            if (std::to_string(h.patterns) != h.patternsToken)
                patterns += " (read from \"" + h.patternsToken + "\")";
            nnFail(report, {NN_READ_TABLE_TOO_LARGE, headerLine, 3, {h.patterns, int64_t(rowValues)}},
                   patterns + " of " + nnCounted(rowValues, "value") +
                       " make a pattern table larger than 4294967295 values");
            break;
        }
        const uint32_t rowLength = uint32_t(rowValues);

        data.tolerances = static_cast<double *>(std::malloc(size_t(h.numOutput) * sizeof(double)));
        if (!data.tolerances) {
            outOfMemory(report, headerLine);
            break;
        }
        const int got = nnDataNextLine(in, nnLineLimit(h.numOutput));
        if (got < 0)
            break;
        if (got == 0) {
            nnFail(report, {NN_READ_TOLERANCES_MISSING, 2},
                   "the tolerance line is missing: the file ends after the header");
            break;
        }
        const uint32_t tolerances = nnDataValues(in, data.tolerances, h.numOutput);
        if (tolerances < h.numOutput) {
            nnFail(report, {NN_READ_SHORT_TOLERANCES, in.reader.lineNumber, tolerances + 1, {tolerances, h.numOutput}},
                   "the tolerance line has " + nnCounted(tolerances, "value") + ", " +
                       nnNeeded(h.numOutput) + " (one per output)");
            break;
        }
        nnDataWarnExtra(in, h.numOutput);

        // The table grows only for lines that hold a whole pattern, so its
        // size stays in proportion to what the file really holds.
        const size_t limit = nnLineLimit(rowLength);
        size_t capacity = 0;
        uint32_t p = 0;
        bool failed = false;
        for (; p < h.patterns; ++p) {
            const int line = nnDataNextLine(in, limit);
            if (line <= 0) {
                failed = line < 0 || !nnDataPatternMissing(in, uint64_t(p) + 1, h.patterns);
                break;
            }
            if (!nnHasTokens(&in.line, rowLength)) {
                nnDataPatternShort(in, uint64_t(p) + 1, nnDataTokensLeft(in, rowLength), h.numInput,
                                   h.numOutput);
                failed = true;
                break;
            }
            if (p == capacity) {
                size_t grown = capacity ? capacity * 2 : 1;
                if (grown > h.patterns)
                    grown = h.patterns;
                double *bigger = static_cast<double *>(
                    std::realloc(data.patterns, grown * rowLength * sizeof(double)));
                if (!bigger) {
                    outOfMemory(report, in.reader.lineNumber);
                    failed = true;
                    break;
                }
                data.patterns = bigger;
                capacity = grown;
            }
            nnDataValues(in, data.patterns + size_t(p) * rowLength, rowLength);
            nnDataWarnExtra(in, rowLength);
        }
        ok = !failed && p == h.patterns;
    } while (false);
    nnDataClose(in);
    if (!ok)
        releaseTrainData(data);
    return ok;
}

// The text of a learning rate in a message: the shortest that reads back.
std::string rateText(double rate)
{
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        nnSnprintf(text, sizeof text, "%.*g", digits, rate);
        if (nnAtof(text) == rate)
            break;
    }
    return text;
}

} // namespace

int32_t nnTrainFileFrom(NNet *net, const char *path, int32_t interval, NNTrainCallback callback,
                        void *context, NNTrainStats *stats, int32_t firstEpoch, NNReadReport *report,
                        uint32_t threads)
{
    nnReportClear(report);
    if (!net || !path) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no network or no file was given");
        return -1;
    }
    TrainData data;
    if (!readTrainData(path, net, data, report))
        return -1;

    if (stats) {
        stats->weightRate = data.header.weightRate;
        stats->thresholdRate = data.header.thresholdRate;
    }
    int32_t divergedAt = 0;
    const NNTrainTable table = {data.header.patterns, data.header.weightRate,
                                data.header.thresholdRate, data.tolerances, data.patterns,
                                &divergedAt};
    const int32_t epochs =
        threads > 1 ? nnTrainRunTeamOf(nnKernelInUse())(net, &table, interval, callback, context, stats,
                                                        firstEpoch, threads)
                    : nnTrainRunBest()(net, &table, interval, callback, context, stats, firstEpoch);
    releaseTrainData(data);
    if (epochs < 0 && divergedAt > 0)
        nnFail(report,
               {NN_READ_DIVERGED, 0, 0, {divergedAt}, {table.weightRate, table.thresholdRate}},
               "diverged at epoch " + std::to_string(divergedAt) +
                   ": weights are no longer finite numbers (learning rates " +
                   rateText(table.weightRate) + ", " + rateText(table.thresholdRate) + ")");
    else if (epochs < 0)
        outOfMemory(report, 0);
    return epochs;
}

extern "C" int32_t NNTrainFileReport(NNet *net, const char *path, int32_t interval,
                                     NNTrainCallback callback, void *context, NNTrainStats *stats,
                                     NNReadReport *report)
{
    return nnTrainFileFrom(net, path, interval, callback, context, stats, 0, report);
}

extern "C" int32_t NNTrainFileEx(NNet *net, const char *path, int32_t interval,
                                 NNTrainCallback callback, void *context, NNTrainStats *stats)
{
    return nnTrainFileFrom(net, path, interval, callback, context, stats, 0, nullptr);
}

extern "C" int32_t NNTrainFile(NNet *net, const char *path, int32_t interval,
                               NNTrainCallback callback, void *context)
{
    return nnTrainFileFrom(net, path, interval, callback, context, nullptr, 0, nullptr);
}

extern "C" int NNCheckTrainFile(const NNet *net, const char *path, NNReadReport *report)
{
    nnReportClear(report);
    if (!path) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no file was given");
        return 0;
    }
    TrainData data;
    if (!readTrainData(path, net, data, report))
        return 0;
    releaseTrainData(data);
    return 1;
}
