// nntrainfile.cpp - training from a training data file.
#include "nn_internal.h"
#include "nn_text.h"
#include "nn_trainrun.h"
#include "nnet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Everything a run reads from its file, held in memory once the file is
// closed. Rows of the pattern table are the inputs followed by the targets.
struct TrainData {
    uint32_t patternCount = 0;
    double weightRate = 0.0;
    double thresholdRate = 0.0;
    double *tolerances = nullptr; // numOutput
    double *patterns = nullptr;   // patternCount * (numInput + numOutput)
};

void releaseTrainData(TrainData &data)
{
    std::free(data.tolerances);
    std::free(data.patterns);
    data.tolerances = nullptr;
    data.patterns = nullptr;
}

// Parses the open stream into data. The pattern table grows with the lines
// actually read, so a short file announcing billions of patterns costs
// nothing before it fails. Returns: false on any format or memory failure,
// with everything released.
bool parseTrainData(FILE *stream, const NNet *net, TrainData &data)
{
    NNLine line = {};
    bool ok = false;
    const uint32_t rowLength = net->numInput + net->numOutput;
    do {
        if (!nnReadLine(stream, &line))
            break;
        const char *tokens[5];
        if (!nnNextTokens(&line, tokens, 5))
            break;
        const uint32_t numInput = nnAtoU32(tokens[0]);
        const uint32_t numOutput = nnAtoU32(tokens[1]);
        data.patternCount = nnAtoU32(tokens[2]);
        data.weightRate = nnAtof(tokens[3]);
        data.thresholdRate = nnAtof(tokens[4]);
        if (numInput == 0 || numOutput == 0 || data.patternCount == 0)
            break;
        if (numInput != net->numInput || numOutput != net->numOutput)
            break;
        // Table positions are 32-bit: the whole table must have fewer than
        // 2^32 elements.
        if (uint64_t(data.patternCount) * rowLength > UINT32_MAX)
            break;

        data.tolerances = static_cast<double *>(std::malloc(size_t(net->numOutput) * sizeof(double)));
        if (!data.tolerances)
            break;
        if (!nnReadLine(stream, &line) || nnNextReals(&line, data.tolerances, net->numOutput) < net->numOutput)
            break;

        // The table grows only for lines that hold a whole pattern, so its
        // size stays in proportion to what the file really holds.
        size_t capacity = 0;
        uint32_t p = 0;
        for (; p < data.patternCount; ++p) {
            if (!nnReadLine(stream, &line) || !nnHasTokens(&line, rowLength))
                break;
            if (p == capacity) {
                size_t grown = capacity ? capacity * 2 : 1;
                if (grown > data.patternCount)
                    grown = data.patternCount;
                double *bigger = static_cast<double *>(
                    std::realloc(data.patterns, grown * rowLength * sizeof(double)));
                if (!bigger)
                    break;
                data.patterns = bigger;
                capacity = grown;
            }
            nnNextReals(&line, data.patterns + size_t(p) * rowLength, rowLength);
        }
        ok = p == data.patternCount && !std::ferror(stream);
    } while (false);
    nnLineFree(&line);
    if (!ok)
        releaseTrainData(data);
    return ok;
}

} // namespace

int32_t nnTrainFileFrom(NNet *net, const char *path, int32_t interval, NNTrainCallback callback,
                        void *context, NNTrainStats *stats, int32_t firstEpoch)
{
    if (!net || !path)
        return -1;
    FILE *stream = std::fopen(path, "r");
    if (!stream)
        return -1;
    TrainData data;
    const bool parsed = parseTrainData(stream, net, data);
    std::fclose(stream);
    if (!parsed)
        return -1;

    const NNTrainTable table = {data.patternCount, data.weightRate, data.thresholdRate,
                                data.tolerances, data.patterns};
    const int32_t epochs =
        nnTrainRunBest()(net, &table, interval, callback, context, stats, firstEpoch);
    releaseTrainData(data);
    return epochs;
}

extern "C" int32_t NNTrainFileEx(NNet *net, const char *path, int32_t interval,
                                 NNTrainCallback callback, void *context, NNTrainStats *stats)
{
    return nnTrainFileFrom(net, path, interval, callback, context, stats, 0);
}

extern "C" int32_t NNTrainFile(NNet *net, const char *path, int32_t interval,
                               NNTrainCallback callback, void *context)
{
    return nnTrainFileFrom(net, path, interval, callback, context, nullptr, 0);
}
