// fuzz_importcsv.cpp - NNImportCsv on arbitrary CSV parameter files.
//
// A network that imports is run once, so that every array is touched at the
// length its sizes claim.
//
// With the CLI's sources in the tree, the CLI's own diagnosis of the file
// must find a fault exactly when the reader refuses it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "paramfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mavofuzz::MemFile file("net.csv");
    file.set(data, size);

    srand(1);
    NNet *net = NNImportCsv(file.path());
    {
        NNReadReport report = {};
        srand(1);
        NNet *again = NNImportCsvReport(file.path(), &report);
        if ((again != nullptr) != (net != nullptr) || (report.reason == NN_READ_OK) != (net != nullptr))
            mavofuzz::fail("NNImportCsvReport disagrees with NNImportCsv");
        NNFree(again);
    }
    if (!net)
        return 0;
    uint32_t in = 0, hidden = 0, out = 0;
    if (!NNGetSizes(net, &in, &hidden, &out) || in == 0 || hidden == 0 || out == 0)
        mavofuzz::fail("NNImportCsv made a network with a size of 0");
    std::vector<double> inputs(in, 0.5), outputs(out);
    if (!NNRun(net, inputs.data(), outputs.data()))
        mavofuzz::fail("an imported network does not run");
    NNFree(net);
    return 0;
}
