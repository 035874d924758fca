/* binary_file.cpp - the parameter image and the binary parameter file. */
#include "paramfiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "atomic_file.h"
#include "image_codec.h"

namespace {

/* Values moved per write call while saving; bounds the saver's own memory. */
const uint32_t kChunkValues = 1024;

}

const unsigned char kImageMagic[4] = {0x4D, 0x41, 0x56, 0x4F}; /* "MAVO" */

int nnImageLength(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, uint32_t *length)
{
    if (numInput == 0 || numHidden == 0 || numOutput == 0)
        return 0;
    const uint64_t kLimit = UINT64_C(1) << 32;
    /* Each factor is below 2^33, so none of these 64-bit sums or products
     * can wrap before it is compared. */
    uint64_t nodes = uint64_t(numInput) + numHidden + numOutput;
    uint64_t weights = uint64_t(numHidden) * (uint64_t(numInput) + numOutput);
    uint64_t thresholds = uint64_t(numHidden) + numOutput;
    if (nodes >= kLimit || weights >= kLimit)
        return 0;
    uint64_t bytes = NN_IMAGE_HEADER + 8 * (weights + thresholds);
    if (bytes >= kLimit)
        return 0;
    *length = static_cast<uint32_t>(bytes);
    return 1;
}

void nnPutU32(unsigned char *out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t nnGetU32(const unsigned char *in)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

void nnPutDouble(unsigned char *out, double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double nnGetDouble(const unsigned char *in)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static uint32_t weightCount(const NNet *net) { return net->numHidden * (net->numInput + net->numOutput); }
static uint32_t thresholdCount(const NNet *net) { return net->numHidden + net->numOutput; }

static void putHeader(const NNet *net, unsigned char *out)
{
    memcpy(out, kImageMagic, sizeof kImageMagic);
    nnPutU32(out + 4, net->numInput);
    nnPutU32(out + 8, net->numHidden);
    nnPutU32(out + 12, net->numOutput);
}

uint32_t NNImageSize(const NNet *net)
{
    uint32_t length = 0;
    if (!net || !nnImageLength(net->numInput, net->numHidden, net->numOutput, &length))
        return 0;
    return length;
}

uint32_t NNSerialize(const NNet *net, unsigned char *buffer)
{
    uint32_t length = NNImageSize(net);
    if (!buffer || length == 0)
        return length;
    putHeader(net, buffer);
    unsigned char *out = buffer + NN_IMAGE_HEADER;
    for (uint32_t i = 0, n = weightCount(net); i < n; ++i, out += 8)
        nnPutDouble(out, net->weights[i]);
    for (uint32_t i = 0, n = thresholdCount(net); i < n; ++i, out += 8)
        nnPutDouble(out, net->thresholds[i]);
    return length;
}

/* Writes count doubles in file order, a chunk per write call.
 * Returns: 1 when every write took all of its bytes. */
static int writeDoubles(FILE *stream, const double *values, uint32_t count)
{
    unsigned char chunk[8 * kChunkValues];
    while (count > 0) {
        uint32_t n = count < kChunkValues ? count : kChunkValues;
        for (uint32_t i = 0; i < n; ++i)
            nnPutDouble(chunk + 8 * i, values[i]);
        if (fwrite(chunk, 8, n, stream) != n)
            return 0;
        values += n;
        count -= n;
    }
    return 1;
}

int NNSave(const NNet *net, const char *path)
{
    if (!net || !path || NNImageSize(net) == 0)
        return 0;
    NNAtomicFile file;
    if (!nnAtomicOpen(&file, path))
        return 0;
    unsigned char header[NN_IMAGE_HEADER];
    putHeader(net, header);
    if (fwrite(header, 1, sizeof header, file.stream) != sizeof header
        || !writeDoubles(file.stream, net->weights, weightCount(net))
        || !writeDoubles(file.stream, net->thresholds, thresholdCount(net))) {
        nnAtomicAbort(&file);
        return 0;
    }
    return nnAtomicCommit(&file);
}

/* Reads count doubles into values with one read, then turns the file's
 * little-endian bytes into numbers in place.
 * Returns: 1 when all count values arrived whole. */
static int readDoubles(FILE *stream, double *values, uint32_t count)
{
    unsigned char *bytes = reinterpret_cast<unsigned char *>(values);
    if (fread(bytes, 8, count, stream) != count)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = nnGetDouble(bytes + 8 * size_t(i));
    return 1;
}

/* Reads the image from an open stream. Everything about the header is
 * checked before the record is made: a hostile header costs neither memory
 * nor random numbers. */
static NNet *parseBinary(FILE *stream)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0)
        return nullptr;
    unsigned char header[NN_IMAGE_HEADER];
    if (fread(header, 1, sizeof header, stream) != sizeof header)
        return nullptr;
    if (memcmp(header, kImageMagic, sizeof kImageMagic) != 0)
        return nullptr;
    uint32_t numInput = nnGetU32(header + 4);
    uint32_t numHidden = nnGetU32(header + 8);
    uint32_t numOutput = nnGetU32(header + 12);
    uint32_t length = 0;
    if (!nnImageLength(numInput, numHidden, numOutput, &length))
        return nullptr;
    /* Only a regular file has a size to compare; a pipe simply runs short. */
    if (S_ISREG(info.st_mode) && info.st_size < static_cast<off_t>(length))
        return nullptr;

    NNet *net = NNCreate(numInput, numHidden, numOutput);
    if (!net)
        return nullptr;
    if (!readDoubles(stream, net->weights, weightCount(net))
        || !readDoubles(stream, net->thresholds, thresholdCount(net))) {
        NNFree(net);
        return nullptr;
    }
    return net;
}

NNet *NNLoad(const char *path)
{
    if (!path)
        return nullptr;
    FILE *stream = fopen(path, "rb");
    if (!stream)
        return nullptr;
    NNet *net = parseBinary(stream);
    fclose(stream);
    return net;
}
