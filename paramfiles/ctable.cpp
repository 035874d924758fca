/* ctable.cpp - the parameter image as a C source fragment, and after it, on
 * request, test vectors that a program built from the fragment runs. */
#include "paramfiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "image_codec.h"
#include "nn_output.h"
#include "nn_sigmoid.h"

namespace {

const uint32_t kRowEntries = 16;
const char kOpening[] = "static unsigned char tbl[] = {\n";
const char kClosing[] = "} ;\n";

/* What follows the table when it carries test vectors. The macro names are
 * what mavo_embed.h's users test with #ifdef / #if. */
const char kTestsComment[] =
    "/* Test vectors for mavoSelfTest (mavo_embed.h): each holds the numInput\n"
    " * inputs, then the numOutput outputs that mavo computed from them, every\n"
    " * value the 8 bytes of an IEEE 754 double, least significant first. */\n";
const char kTestsOpening[] = "static const unsigned char tbl_tests[] = {\n";

}

/* Formats the row of entries first .. first + count - 1 of bytes: a tab, then
 * "0x%02x" per byte, each followed by a comma unless it is the last of the
 * array (endsArray), then a blank inside the row or the line end.
 * Returns: the number of characters put in row. */
static size_t formatRow(const unsigned char *bytes, uint32_t first, uint32_t count, bool endsArray,
                        char *row)
{
    static const char kHex[] = "0123456789abcdef";
    size_t at = 0;
    row[at++] = '\t';
    for (uint32_t i = first; i < first + count; ++i) {
        row[at++] = '0';
        row[at++] = 'x';
        row[at++] = kHex[bytes[i] >> 4];
        row[at++] = kHex[bytes[i] & 0x0F];
        const bool lastInRow = i == first + count - 1;
        if (lastInRow && endsArray)
            break;
        row[at++] = ',';
        if (!lastInRow)
            row[at++] = ' ';
    }
    row[at++] = '\n';
    return at;
}

/* Writes bytes 0 .. length - 1 in rows of 16; the last entry gets no comma
 * when endsArray. */
static int writeRows(FILE *stream, const unsigned char *bytes, uint32_t length, bool endsArray)
{
    char row[1 + kRowEntries * 6 + 1];
    for (uint32_t first = 0; first < length; first += kRowEntries) {
        uint32_t count = length - first < kRowEntries ? length - first : kRowEntries;
        size_t n = formatRow(bytes, first, count, endsArray && first + count == length, row);
        if (fwrite(row, 1, n, stream) != n)
            return 0;
    }
    return 1;
}

static int writeTable(FILE *stream, const unsigned char *image, uint32_t length)
{
    return fputs(kOpening, stream) != EOF && writeRows(stream, image, length, true) &&
           fputs(kClosing, stream) != EOF;
}

/* The test vectors after the table: count vectors of numInput inputs and the
 * outputs that NNForward computes from them, over a view of net that has its
 * own sums and activations, so net itself stays as it is. */
static int writeTests(FILE *stream, const NNet *net, const double *inputs, uint32_t count)
{
    const uint32_t numInput = net->numInput, numOutput = net->numOutput;
    const size_t nodes = size_t(numInput) + net->numHidden + numOutput;
    const uint32_t vectorBytes = 8u * (numInput + numOutput);
    double *activations = static_cast<double *>(malloc(nodes * sizeof(double)));
    double *sums = static_cast<double *>(malloc((nodes - numInput) * sizeof(double)));
    unsigned char *vector = static_cast<unsigned char *>(malloc(vectorBytes));
    int ok = activations && sums && vector;
    NNet view = *net;
    view.activations = activations;
    view.sums = sums;
    if (ok)
        ok = fputs(kTestsComment, stream) != EOF &&
             fprintf(stream, "#define MAVO_TABLE_TESTS %lu\n", (unsigned long)count) > 0 &&
             fprintf(stream,
                     "#define MAVO_TABLE_TESTS_EXACT %d /* 1: made with the exact sigmoid "
                     "(MAVO_EMBED_EXACT_SIGMOID), 0: with the C library's pow */\n",
                     strcmp(nnSigmoidName(), "exact") == 0 ? 1 : 0) > 0 &&
             fputs(kTestsOpening, stream) != EOF;
    for (uint32_t v = 0; ok && v < count; ++v) {
        const double *in = inputs + size_t(v) * numInput;
        for (uint32_t i = 0; i < numInput; ++i) {
            activations[i] = in[i];
            nnPutDouble(vector + 8u * i, in[i]);
        }
        NNForward(&view);
        const double *out = activations + numInput + net->numHidden;
        for (uint32_t o = 0; o < numOutput; ++o)
            nnPutDouble(vector + 8u * (numInput + o), out[o]);
        ok = fprintf(stream, "\t/* %lu */\n", (unsigned long)v) > 0 &&
             writeRows(stream, vector, vectorBytes, v + 1 == count);
    }
    if (ok)
        ok = fputs(kClosing, stream) != EOF;
    free(activations);
    free(sums);
    free(vector);
    return ok;
}

static int saveCTable(const NNet *net, const char *path, const double *inputs, uint32_t count)
{
    if (!net || !path || net->numInput == 0 || net->numHidden == 0 || net->numOutput == 0)
        return 0;
    uint32_t length = NNImageSize(net);
    if (length == 0)
        return 0;
    unsigned char *image = static_cast<unsigned char *>(malloc(length));
    if (!image)
        return 0;
    int ok = 0;
    if (NNSerialize(net, image) == length) {
        NNAtomicFile file;
        if (nnAtomicOpen(&file, path)) {
            if (writeTable(file.stream, image, length) &&
                (count == 0 || writeTests(file.stream, net, inputs, count)))
                ok = nnAtomicCommit(&file);
            else
                nnAtomicAbort(&file);
        }
    }
    free(image);
    return ok;
}

int NNSaveCTable(const NNet *net, const char *path)
{
    return saveCTable(net, path, nullptr, 0);
}

int NNSaveCTableTests(const NNet *net, const char *path, const double *inputs, uint32_t count)
{
    if (!inputs || count == 0)
        return 0;
    /* Every vector takes 8 * (numInput + numOutput) bytes of a row array: the
     * test array, like the image, must stay countable in 32 bits. */
    if (net && uint64_t(count) * 8u * (uint64_t(net->numInput) + net->numOutput) > UINT32_MAX)
        return 0;
    return saveCTable(net, path, inputs, count);
}
