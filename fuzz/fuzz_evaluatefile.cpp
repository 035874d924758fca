// fuzz_evaluatefile.cpp - NNEvaluateFile on arbitrary evaluation input files.
//
// Checked: the result is 0 or a pattern count, a full run writes exactly one
// line per pattern, and the weights and thresholds never change.
//
// With the CLI's sources in the tree, the CLI's own diagnosis of the file
// must find a fault exactly when the reader refuses it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mavofuzz::MemFile input("input.csv");
    static mavofuzz::MemFile result("result.csv");
    input.set(data, size);
    result.set(nullptr, 0);

    mavofuzz::TextSizes sizes = mavofuzz::sizesFromHeader(data, size);
    srand(1);
    NNet *net = NNCreate(sizes.numInput, mavofuzz::kHiddenNodes, sizes.numOutput);
    if (!net)
        mavofuzz::fail("NNCreate failed on a small network");
    size_t count = static_cast<size_t>(net->numHidden) * (net->numInput + net->numOutput)
                   + net->numHidden + net->numOutput;
    std::vector<double> before(net->weights, net->weights + count - net->numHidden - net->numOutput);
    before.insert(before.end(), net->thresholds, net->thresholds + net->numHidden + net->numOutput);

    int32_t patterns = NNEvaluateFile(net, input.path(), result.path());
    if (patterns < 0)
        mavofuzz::fail("NNEvaluateFile returned a negative count");
    std::string written = result.content();
    if (patterns > 0
        && std::count(written.begin(), written.end(), '\n') != static_cast<std::ptrdiff_t>(patterns))
        mavofuzz::fail("the result file does not hold one line per pattern");
    if (!written.empty() && written.back() != '\n')
        mavofuzz::fail("the result file ends in a partial line");

    std::vector<double> after(net->weights, net->weights + count - net->numHidden - net->numOutput);
    after.insert(after.end(), net->thresholds, net->thresholds + net->numHidden + net->numOutput);
    if (std::memcmp(before.data(), after.data(), count * sizeof(double)) != 0)
        mavofuzz::fail("NNEvaluateFile changed the network");
    // The check reads with the same reader and must come to the same verdict.
    NNReadReport report = {};
    if (NNCheckEvalFile(net, input.path(), &report) != (patterns != 0) ||
        (report.reason == NN_READ_OK) != (patterns != 0) || (patterns == 0 && !report.message[0]))
        mavofuzz::fail("NNCheckEvalFile disagrees with NNEvaluateFile");
    NNFree(net);
    return 0;
}
