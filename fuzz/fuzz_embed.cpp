// fuzz_embed.cpp - the embed runtime's image check and forward pass on
// arbitrary images, against the engine's own reader.
//
// Checked: mavoCheckImage accepts exactly the images that NNLoad reads whole
// (same sizes, length exactly the image), and mavoRun gives bit for bit the
// outputs of NNRun on the loaded network.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "paramfiles.h"

#define MAVO_EMBED_IMPLEMENTATION
#include "mavo_embed.h"

namespace {

bool sameValue(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mavofuzz::MemFile file("image.mvo");
    file.set(data, size);

    uint32_t in = 0, hidden = 0, out = 0;
    int sound = mavoCheckImage(data, size, &in, &hidden, &out);

    NNet *net = NNLoad(file.path());
    bool whole = net && NNImageSize(net) == size;
    if (sound != (whole ? 1 : 0))
        mavofuzz::fail(sound ? "mavoCheckImage accepted an image NNLoad refuses"
                             : "mavoCheckImage refused a whole image");
    if (!sound) {
        NNFree(net);
        double input = 0.0, output = 0.0, scratch = 0.0;
        if (mavoRun(data, size, &input, &output, &scratch) != 0)
            mavofuzz::fail("mavoRun ran an image that mavoCheckImage refuses");
        return 0;
    }
    if (in != net->numInput || hidden != net->numHidden || out != net->numOutput)
        mavofuzz::fail("mavoCheckImage and NNLoad disagree on the sizes");

    std::vector<double> inputs(in), expected(out), outputs(out), scratch(hidden);
    for (uint32_t i = 0; i < in; ++i)
        inputs[i] = static_cast<double>(i % 5) * 0.5 - 1.0;
    if (!NNRun(net, inputs.data(), expected.data()))
        mavofuzz::fail("NNRun failed on a loaded network");
    if (!mavoRun(data, size, inputs.data(), outputs.data(), scratch.data()))
        mavofuzz::fail("mavoRun refused an image that mavoCheckImage accepts");
    for (uint32_t o = 0; o < out; ++o)
        if (!sameValue(outputs[o], expected[o]))
            mavofuzz::fail("mavoRun and NNRun give different outputs");
    NNFree(net);
    return 0;
}
