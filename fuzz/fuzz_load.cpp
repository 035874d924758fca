// fuzz_load.cpp - NNLoad on arbitrary binary parameter files.
//
// Checked both ways against the file layout: a loaded network serialises to
// exactly the bytes it was read from, and a file that holds a whole image of
// sound sizes does load.
//
// With the CLI's sources in the tree, the CLI's own diagnosis of the file
// must find a fault exactly when the reader refuses it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "paramfiles.h"

namespace {

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
           | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The length of the image that the header announces, or 0 when the header
// is not that of a sound image.
uint64_t announcedLength(const uint8_t *data, size_t size)
{
    if (size < 16 || std::memcmp(data, "MAVO", 4) != 0)
        return 0;
    uint64_t in = le32(data + 4), hidden = le32(data + 8), out = le32(data + 12);
    if (in == 0 || hidden == 0 || out == 0)
        return 0;
    uint64_t weights = hidden * (in + out);
    if (weights > UINT32_MAX || in + hidden + out > UINT32_MAX)
        return 0;
    uint64_t length = 16 + 8 * (weights + hidden + out);
    return length <= UINT32_MAX ? length : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mavofuzz::MemFile file("net.mvo");
    file.set(data, size);

    uint64_t expected = announcedLength(data, size);
    NNet *net = NNLoad(file.path());
    {
        NNReadReport report = {};
        NNet *again = NNLoadReport(file.path(), &report);
        if ((again != nullptr) != (net != nullptr) || (report.reason == NN_READ_OK) != (net != nullptr))
            mavofuzz::fail("NNLoadReport disagrees with NNLoad");
        NNFree(again);
    }
    if (!net) {
        if (expected != 0 && expected <= size)
            mavofuzz::fail("NNLoad refused a whole image");
        return 0;
    }
    uint32_t length = NNImageSize(net);
    if (length == 0 || length != expected || length > size)
        mavofuzz::fail("NNLoad accepted a file that does not hold its image");
    std::vector<unsigned char> image(length);
    if (NNSerialize(net, image.data()) != length
        || std::memcmp(image.data(), data, length) != 0)
        mavofuzz::fail("a loaded network does not serialise to the bytes it came from");
    for (uint32_t i = 0; i < net->numInput + net->numHidden + net->numOutput; ++i)
        if (net->activations[i] != 0.0)
            mavofuzz::fail("a loaded network has an activation other than 0");
    NNFree(net);
    return 0;
}
