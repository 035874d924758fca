/* binary_file.cpp - the parameter image and the binary parameter file. */
#include "paramfiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nn_output.h"
#include "image_codec.h"
#include "nn_report_fill.h"

namespace {

/* Values moved per write call while saving; bounds the saver's own memory. */
const uint32_t kChunkValues = 1024;

}

const unsigned char kImageMagic[4] = {0x4D, 0x41, 0x56, 0x4F}; /* "MAVO" */

// Computes the byte length of the image for these sizes, or returns 0 and leaves *length alone
// when a size is zero or a total does not fit in 32 bits. Sizes 2, 3, 1 give 3 * (2 + 1) = 9
// weights and 3 + 1 = 4 thresholds, so the header plus 8 * 13 = 104 bytes.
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
    // The node test comes first: once nodes is below 2^32, both factors of weights are too, so the
    // product is exact in 64 bits.
    if (nodes >= kLimit || weights >= kLimit)
        return 0;
    uint64_t bytes = NN_IMAGE_HEADER + 8 * (weights + thresholds);
    if (bytes >= kLimit)
        return 0;
    *length = static_cast<uint32_t>(bytes);
    return 1;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// nnGetU32 is the inverse.
void nnPutU32(unsigned char *out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t nnGetU32(const unsigned char *in)
{
    uint32_t value = 0;
    // Starts at the highest byte, which is stored last, and shifts it up as the lower ones follow.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

void nnPutDouble(unsigned char *out, double value)
{
    uint64_t bits;
    // Copies the bit pattern rather than converting the number, so every value keeps its exact
    // bits; 1.0 is stored as 00 00 00 00 00 00 F0 3F.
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

// Computed in 32 bits, so the result is right only for sizes that nnImageLength or nnSizesProblem
// has accepted; the callers here check that first.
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

// Writes the header, then all weights, then all thresholds, the order in which parseBinary reads
// them. A null buffer only asks for the length; otherwise the buffer must have room for
// NNImageSize(net) bytes, since its capacity is not passed in. Returns 0, with nothing written,
// when the network has no valid image.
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
        // 2500 values go out as chunks of 1024, 1024 and 452.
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

// Produces the same bytes as NNSerialize without holding the whole image in memory. The target is
// replaced only by the final commit, so a write that fails on the way leaves the old file in
// place.
int NNSave(const NNet *net, const char *path)
{
    // The sizes are checked before anything is opened, which also makes the 32-bit counts below
    // exact.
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
        // Abort and commit each release the file, so exactly one of them runs after a successful
        // open.
        nnAtomicAbort(&file);
        return 0;
    }
    return nnAtomicCommit(&file);
}

/* Reads up to length bytes from fd into bytes. Returns: the bytes read, or
 * -1 with errno set for a failed read. */
static ssize_t readFully(int fd, unsigned char *bytes, size_t length)
{
    size_t got = 0;
    // One read may return less than was asked, as pipes often do, so the loop goes on until length
    // is reached or read gives 0. A result below length therefore means the end of the data, which
    // the callers rely on.
    while (got < length) {
        const ssize_t n = read(fd, bytes + got, length - got);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal that interrupts the read is no failure; the bytes already read are kept.
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += size_t(n);
    }
    return ssize_t(got);
}

static bool cannotRead(NNReadReport *report, int error)
{
    // An error of 0 is reported as EIO, so the message does not describe a failure as success.
    const int cause = error ? error : EIO;
    return nnFail(report, {NN_READ_CANNOT_READ, 0, 0, {cause}},
                  std::string("cannot read: ") + strerror(cause));
}

static bool cutOff(NNReadReport *report, uint64_t needed, uint64_t present)
{
    return nnFail(report, {NN_READ_CUT_OFF, 0, 0, {int64_t(needed), int64_t(present)}},
                  "cut off: " + std::to_string(needed) + " bytes needed, " +
                      std::to_string(present) + " present");
}

// Applies the limits of nnImageLength but reports which one was broken, with the offending figure.
// The two must agree, because parseBinary relies on this check and ignores the result of
// nnImageLength. A line of 0 means that the sizes have no place in a text; otherwise the first
// zero size is reported at position 2, 3 or 4, in the order inputs, hidden, outputs.
bool nnSizesProblem(NNReadReport *report, uint64_t line, uint32_t numInput, uint32_t numHidden,
                    uint32_t numOutput, const std::string &prefix, const std::string &imageWording)
{
    const uint32_t sizes[3] = {numInput, numHidden, numOutput};
    const int what[3] = {NN_COUNT_INPUTS, NN_COUNT_HIDDEN, NN_COUNT_OUTPUTS};
    for (int i = 0; i < 3; ++i)
        if (sizes[i] == 0)
            return nnFail(report, {NN_READ_COUNT_ZERO, line, line ? uint32_t(i + 2) : 0, {what[i]}},
                          prefix + "the number of " + nnCountName(what[i]) + " is 0");
    const uint64_t nodes = uint64_t(numInput) + numHidden + numOutput;
    const uint64_t weights = uint64_t(numHidden) * (uint64_t(numInput) + numOutput);
    const uint64_t bytes = NN_IMAGE_HEADER + 8 * (weights + numHidden + numOutput);
    const uint64_t kLimit = UINT64_C(1) << 32;
    // The order of the three tests matters: weights is exact only once nodes has passed, and bytes
    // only once weights has.
    if (nodes >= kLimit)
        return nnFail(report, {NN_READ_TOO_MANY_NODES, line, 0, {int64_t(nodes)}},
                      prefix + "the network would have " + std::to_string(nodes) +
                          " nodes, more than 4294967295");
    // Sizes 1, 65536, 65535 have few nodes but 65536 * 65536 = 2^32 weights, just over the limit.
    if (weights >= kLimit)
        return nnFail(report, {NN_READ_TOO_MANY_WEIGHTS, line, 0, {int64_t(weights)}},
                      prefix + "the network would have " + std::to_string(weights) +
                          " weights, more than 4294967295");
    // Sizes 1, 16384, 32767 pass the tests above with 2^29 weights, but at 8 bytes each these
    // alone take 2^32 bytes.
    if (bytes >= kLimit)
        return nnFail(report,
                      {NN_READ_IMAGE_TOO_LARGE, line, 0, {int64_t(bytes), numInput, numHidden, numOutput}},
                      prefix + imageWording + std::to_string(bytes) + " bytes, more than 4294967295");
    return true;
}

/* Reads the image from an open descriptor. Everything about the header is
 * checked before the record is made, so a hostile header costs neither
 * memory nor random numbers. A regular file is read straight into the
 * record; a pipe or a FIFO, whose length nobody knows, is read into a buffer
 * that grows with the bytes that arrive, and the record is made only when
 * the whole image is there. */
static NNet *parseBinary(int fd, NNReadReport *report)
{
    struct stat info;
    if (fstat(fd, &info) != 0) {
        cannotRead(report, errno);
        return nullptr;
    }
    unsigned char header[NN_IMAGE_HEADER];
    const ssize_t got = readFully(fd, header, sizeof header);
    if (got < 0) {
        cannotRead(report, errno);
        return nullptr;
    }
    if (got == 0) {
        nnFail(report, {NN_READ_EMPTY}, "not a parameter file (no MAVO magic): the file is empty");
        return nullptr;
    }
    // A short file is compared only as far as it goes: "MA" passes here and is reported as cut off
    // below, while "XY" is not a parameter file at all.
    if (memcmp(header, kImageMagic, size_t(got) < 4 ? size_t(got) : 4) != 0) {
        nnFail(report, {NN_READ_BAD_MAGIC}, "not a parameter file (no MAVO magic)");
        return nullptr;
    }
    if (size_t(got) < sizeof header) {
        cutOff(report, sizeof header, uint64_t(got));
        return nullptr;
    }
    uint32_t numInput = nnGetU32(header + 4);
    uint32_t numHidden = nnGetU32(header + 8);
    uint32_t numOutput = nnGetU32(header + 12);
    if (!nnSizesProblem(report, 0, numInput, numHidden, numOutput, "",
                        "the parameter image of sizes " + std::to_string(numInput) + ", " +
                            std::to_string(numHidden) + ", " + std::to_string(numOutput) +
                            " would be "))
        return nullptr;
    uint32_t length = 0;
    // The result needs no test, as nnSizesProblem has just applied the same limits.
    nnImageLength(numInput, numHidden, numOutput, &length);
    const size_t values = (size_t(length) - NN_IMAGE_HEADER) / 8;

    unsigned char *staged = nullptr;
    if (S_ISREG(info.st_mode)) {
        // Compared before the network is allocated, so a tiny file that announces a huge network
        // is refused cheaply. Bytes beyond length are not looked at.
        if (uint64_t(info.st_size) < length) { /* off_t may have 32 bits */
            cutOff(report, length, uint64_t(info.st_size));
            return nullptr;
        }
    } else {
        size_t capacity = 0, have = 0;
        // Never 0, since all three sizes are at least 1; staged is therefore set whenever this
        // branch succeeds, and that tells the two ways of reading apart later.
        const size_t want = length - NN_IMAGE_HEADER;
        for (;;) {
            if (have == capacity) {
                if (capacity == want)
                    break;
                /* Doubled up to want, never past it: capacity * 2 would
                 * wrap in a 32-bit size_t. */
                size_t grown = capacity == 0 ? 65536 : (capacity > want / 2 ? want : capacity * 2);
                if (grown > want)
                    grown = want;
                unsigned char *bigger = static_cast<unsigned char *>(realloc(staged, grown));
                if (!bigger) {
                    // realloc leaves the old block allocated when it fails, so it still has to be
                    // freed.
                    free(staged);
                    nnFail(report, {NN_READ_OUT_OF_MEMORY}, "out of memory");
                    return nullptr;
                }
                staged = bigger;
                capacity = grown;
            }
            const ssize_t n = readFully(fd, staged + have, capacity - have);
            if (n < 0) {
                free(staged);
                cannotRead(report, errno);
                return nullptr;
            }
            have += size_t(n);
            if (have < capacity)
                break; // the end of the stream
        }
        if (have < want) {
            free(staged);
            cutOff(report, length, NN_IMAGE_HEADER + uint64_t(have));
            return nullptr;
        }
    }

    NNet *net = NNCreate(numInput, numHidden, numOutput);
    if (!net) {
        free(staged);
        nnFail(report, {NN_READ_OUT_OF_MEMORY}, "out of memory");
        return nullptr;
    }
    const uint32_t w = weightCount(net), t = thresholdCount(net);
    if (staged) {
        for (uint32_t i = 0; i < w; ++i)
            net->weights[i] = nnGetDouble(staged + 8 * size_t(i));
        // The thresholds follow the w weights, hence the offset of w values.
        for (uint32_t i = 0; i < t; ++i)
            net->thresholds[i] = nnGetDouble(staged + 8 * (size_t(w) + i));
        free(staged);
        return net;
    }
    /* Each array in one read, turned from the file's little-endian bytes
     * into numbers in place. */
    double *arrays[2] = {net->weights, net->thresholds};
    const uint32_t counts[2] = {w, t};
    // Counts the header and each finished array, so a cut-off report gives the total bytes present
    // and not just those of the current array.
    uint64_t present = NN_IMAGE_HEADER;
    for (int a = 0; a < 2; ++a) {
        unsigned char *bytes = reinterpret_cast<unsigned char *>(arrays[a]);
        const ssize_t n = readFully(fd, bytes, 8 * size_t(counts[a]));
        // A failed read is tested first, because -1 cast to size_t would be a huge count.
        if (n < 0 || size_t(n) != 8 * size_t(counts[a])) {
            // Saved before NNFree, which may change errno.
            const int cause = errno;
            NNFree(net);
            if (n < 0)
                cannotRead(report, cause);
            else
                cutOff(report, length, present + uint64_t(n)); /* the file shrank meanwhile */
            return nullptr;
        }
        present += uint64_t(n);
        // Working in place is sound because element i is built from its own eight bytes, which are
        // all read before the result is stored over them.
        for (uint32_t i = 0; i < counts[a]; ++i)
            arrays[a][i] = nnGetDouble(bytes + 8 * size_t(i));
    }
    (void)values;
    return net;
}

// Returns a network that the caller must free, or null with the reason in report. NNLoad passes a
// null report, so the reporting helpers must cope with one.
NNet *NNLoadReport(const char *path, NNReadReport *report)
{
    nnReportClear(report);
    if (!path) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no file was given");
        return nullptr;
    }
    // O_NOCTTY keeps a terminal named as the path from becoming the controlling terminal of the
    // process.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int cause = errno;
        nnFail(report, {NN_READ_CANNOT_OPEN, 0, 0, {cause}},
               std::string("cannot open: ") + strerror(cause));
        return nullptr;
    }
    NNet *net = parseBinary(fd, report);
    // parseBinary leaves the descriptor open on every return, so this is the one place that closes
    // it.
    close(fd);
    return net;
}

NNet *NNLoad(const char *path)
{
    return NNLoadReport(path, nullptr);
}
