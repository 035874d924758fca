// fuzz_trainfile.cpp - NNTrainFile on arbitrary training data files.
//
// The network takes its input and output counts from the file's header when
// they are small, so that most inputs get past the size check. Training stops
// through the callback after a few epochs. Checked: the run never reports
// more epochs than the callback allowed, and a file that fails leaves the
// weights and thresholds as they were.
//
// With the CLI's sources in the tree, the CLI's own diagnosis of the file
// must find a fault exactly when the reader refuses it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "nnet.h"

namespace {

constexpr int32_t kEpochs = 3;

int stopAfterFewEpochs(NNet *, int32_t epochs, void *)
{
    return epochs < kEpochs;
}

std::vector<double> parameters(const NNet *net)
{
    size_t weights = static_cast<size_t>(net->numHidden) * (net->numInput + net->numOutput);
    size_t thresholds = static_cast<size_t>(net->numHidden) + net->numOutput;
    std::vector<double> values(net->weights, net->weights + weights);
    values.insert(values.end(), net->thresholds, net->thresholds + thresholds);
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mavofuzz::MemFile file("train.csv");
    file.set(data, size);

    mavofuzz::TextSizes sizes = mavofuzz::sizesFromHeader(data, size);
    srand(1);
    NNet *net = NNCreate(sizes.numInput, mavofuzz::kHiddenNodes, sizes.numOutput);
    if (!net)
        mavofuzz::fail("NNCreate failed on a small network");
    std::vector<double> before = parameters(net);

    NNReadReport report = {};
    int32_t epochs = NNTrainFileReport(net, file.path(), 1, stopAfterFewEpochs, nullptr, nullptr, &report);
    if (epochs < -1 || epochs > kEpochs)
        mavofuzz::fail("NNTrainFile ran past its callback");
    if ((epochs == -1) == (report.reason == NN_READ_OK))
        mavofuzz::fail("the report disagrees with the result");
    // A run that diverged has trained; any other failure is a refused file,
    // which leaves the network as it was and which the check refuses too.
    if (epochs == -1 && report.reason != NN_READ_DIVERGED) {
        std::vector<double> after = parameters(net);
        if (std::memcmp(before.data(), after.data(), before.size() * sizeof(double)) != 0)
            mavofuzz::fail("a training file that failed changed the network");
        if (NNCheckTrainFile(net, file.path(), nullptr))
            mavofuzz::fail("NNCheckTrainFile accepts a file NNTrainFile refused");
    } else if (!NNCheckTrainFile(net, file.path(), nullptr)) {
        mavofuzz::fail("NNCheckTrainFile refuses a file NNTrainFile read");
    }
    NNFree(net);
    return 0;
}
