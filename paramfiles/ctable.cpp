/* ctable.cpp - the parameter image as a C source fragment. */
#include "paramfiles.h"

#include <stdio.h>
#include <stdlib.h>

#include "nn_output.h"

namespace {

const uint32_t kRowEntries = 16;
const char kOpening[] = "static unsigned char tbl[] = {\n";
const char kClosing[] = "} ;\n";

}

/* Formats the row of entries first .. first + count - 1 of an image of
 * length bytes: a tab, then "0x%02x" per byte, each but the image's last
 * followed by a comma, then a blank inside the row or the line end.
 * Returns: the number of characters put in row. */
static size_t formatRow(const unsigned char *image, uint32_t length, uint32_t first, uint32_t count,
                        char *row)
{
    static const char kHex[] = "0123456789abcdef";
    size_t at = 0;
    row[at++] = '\t';
    for (uint32_t i = first; i < first + count; ++i) {
        row[at++] = '0';
        row[at++] = 'x';
        row[at++] = kHex[image[i] >> 4];
        row[at++] = kHex[image[i] & 0x0F];
        if (i == length - 1)
            break;
        row[at++] = ',';
        if (i != first + count - 1)
            row[at++] = ' ';
    }
    row[at++] = '\n';
    return at;
}

static int writeTable(FILE *stream, const unsigned char *image, uint32_t length)
{
    if (fputs(kOpening, stream) == EOF)
        return 0;
    char row[1 + kRowEntries * 6 + 1];
    for (uint32_t first = 0; first < length; first += kRowEntries) {
        uint32_t count = length - first < kRowEntries ? length - first : kRowEntries;
        size_t n = formatRow(image, length, first, count, row);
        if (fwrite(row, 1, n, stream) != n)
            return 0;
    }
    return fputs(kClosing, stream) != EOF;
}

int NNSaveCTable(const NNet *net, const char *path)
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
            if (writeTable(file.stream, image, length))
                ok = nnAtomicCommit(&file);
            else
                nnAtomicAbort(&file);
        }
    }
    free(image);
    return ok;
}
