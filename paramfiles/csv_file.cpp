/* csv_file.cpp - the CSV parameter file: a readable table of the sizes, the
 * weights and the thresholds, one labelled line per source node and per
 * threshold layer. */
#include "paramfiles.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "atomic_file.h"
#include "image_codec.h"
#include "nn_text.h"

namespace {

/* The labels are code page 932 (Shift_JIS) bytes, the encoding of the target
 * system's text files; no byte of them is a comma, blank, tab or line feed,
 * so each label reads back as one token. */
/* "構成サイズ,%u,%u,%u\n" (configuration sizes) */
const char kSizesLine[] = "\x8d\x5c\x90\xac\x83\x54\x83\x43\x83\x59" ",%u,%u,%u\n";
/* "入力%02u→重み" (input i -> weights) */
const char kInputRowLabel[] = "\x93\xfc\x97\xcd" "%02u" "\x81\xa8\x8f\x64\x82\xdd";
/* "中間層の閾値" (thresholds of the hidden layer) */
const char kHiddenThresholdsLabel[] = "\x92\x86\x8a\xd4\x91\x77\x82\xcc\xe8\x87\x92\x6c";
/* "中間%02u→重み" (hidden k -> weights) */
const char kHiddenRowLabel[] = "\x92\x86\x8a\xd4" "%02u" "\x81\xa8\x8f\x64\x82\xdd";
/* "出力層の閾値" (thresholds of the output layer) */
const char kOutputThresholdsLabel[] = "\x8f\x6f\x97\xcd\x91\x77\x82\xcc\xe8\x87\x92\x6c";

const char kValueFormat[] = ",%15.7e";

}

/* ---- export ---- */

/* Returns: 1 when every piece of the file was handed to the stream. Any
 * failure ends the export at once: a part-written table is never kept. */
static int writeCsv(FILE *s, const NNet *net)
{
    const uint32_t nIn = net->numInput, nHid = net->numHidden, nOut = net->numOutput;
    if (nnFprintf(s, kSizesLine, nIn, nHid, nOut) < 0)
        return 0;
    /* A row lists the links out of one source node, so it walks a column of
     * the record's weight blocks, which are ordered by target node. */
    for (uint32_t i = 0; i < nIn; ++i) {
        if (nnFprintf(s, kInputRowLabel, i) < 0)
            return 0;
        for (uint32_t j = 0; j < nHid; ++j)
            if (nnFprintf(s, kValueFormat, net->weights[NNWeightIndex(net, nIn + j, i)]) < 0)
                return 0;
        if (fputc('\n', s) == EOF)
            return 0;
    }
    if (fputs(kHiddenThresholdsLabel, s) == EOF)
        return 0;
    for (uint32_t j = 0; j < nHid; ++j)
        if (nnFprintf(s, kValueFormat, net->thresholds[j]) < 0)
            return 0;
    if (fputc('\n', s) == EOF)
        return 0;
    for (uint32_t k = 0; k < nHid; ++k) {
        if (nnFprintf(s, kHiddenRowLabel, k) < 0)
            return 0;
        for (uint32_t l = 0; l < nOut; ++l)
            if (nnFprintf(s, kValueFormat, net->weights[NNWeightIndex(net, nIn + nHid + l, k)]) < 0)
                return 0;
        if (fputc('\n', s) == EOF)
            return 0;
    }
    if (fputs(kOutputThresholdsLabel, s) == EOF)
        return 0;
    for (uint32_t l = 0; l < nOut; ++l)
        if (nnFprintf(s, kValueFormat, net->thresholds[nHid + l]) < 0)
            return 0;
    return fputc('\n', s) != EOF;
}

int NNExportCsv(const NNet *net, const char *path)
{
    if (!net || !path || NNImageSize(net) == 0)
        return 0;
    NNAtomicFile file;
    if (!nnAtomicOpen(&file, path))
        return 0;
    if (!writeCsv(file.stream, net)) {
        nnAtomicAbort(&file);
        return 0;
    }
    return nnAtomicCommit(&file);
}

/* ---- import ---- */

/* Reads the next line and skips its label, whatever text it is.
 * Returns: 1, or 0 at the end of the file or for a line without any token. */
static int startRow(FILE *stream, NNLine *line)
{
    return nnReadLine(stream, line) && nnNextToken(line) != nullptr;
}

/* Converts the next token of the row into *value.
 * Returns: 1, or 0 when the row has no more tokens. */
static int nextValue(NNLine *line, double *value)
{
    const char *token = nnNextToken(line);
    if (!token)
        return 0;
    *value = nnAtof(token);
    return 1;
}

/* A size as atoi reads it. atoi gives a negative number for "-1" and for
 * digits beyond its range; taken as unsigned that would be a count of
 * billions, so anything above INT32_MAX is refused like 0. */
static int readSize(NNLine *line, uint32_t *size)
{
    const char *token = nnNextToken(line);
    if (!token)
        return 0;
    *size = nnAtoU32(token);
    return *size != 0 && *size <= INT32_MAX;
}

/* Whether a file of fileSize bytes, of which the header line took headerEnd,
 * could hold the rest of the table at all: every following token (the
 * labels of numInput + numHidden + 2 lines and W + T values) takes at least
 * one byte and one separator, the very last token excepted. A header that
 * promises more is refused before the record is made. */
static int fileCanHold(uint64_t fileSize, uint64_t headerEnd, uint32_t nIn, uint32_t nHid,
                       uint32_t nOut)
{
    uint64_t labels = uint64_t(nIn) + nHid + 2;
    uint64_t values = uint64_t(nHid) * (uint64_t(nIn) + nOut) + nHid + nOut;
    uint64_t tokens = labels + values;
    return fileSize >= headerEnd && fileSize - headerEnd >= 2 * tokens - 1;
}

static NNet *parseCsv(FILE *stream, NNLine *line)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0)
        return nullptr;
    uint32_t nIn = 0, nHid = 0, nOut = 0, length = 0;
    if (!startRow(stream, line) || !readSize(line, &nIn) || !readSize(line, &nHid)
        || !readSize(line, &nOut))
        return nullptr;
    if (!nnImageLength(nIn, nHid, nOut, &length))
        return nullptr;
    if (S_ISREG(info.st_mode)) {
        off_t headerEnd = ftello(stream);
        if (headerEnd < 0 || !fileCanHold(uint64_t(info.st_size), uint64_t(headerEnd), nIn, nHid, nOut))
            return nullptr;
    }

    NNet *net = NNCreate(nIn, nHid, nOut);
    if (!net)
        return nullptr;
    for (uint32_t i = 0; i < nIn; ++i) {
        if (!startRow(stream, line))
            goto fail;
        for (uint32_t j = 0; j < nHid; ++j)
            if (!nextValue(line, &net->weights[NNWeightIndex(net, nIn + j, i)]))
                goto fail;
    }
    if (!startRow(stream, line))
        goto fail;
    for (uint32_t j = 0; j < nHid; ++j)
        if (!nextValue(line, &net->thresholds[j]))
            goto fail;
    for (uint32_t k = 0; k < nHid; ++k) {
        if (!startRow(stream, line))
            goto fail;
        for (uint32_t l = 0; l < nOut; ++l)
            if (!nextValue(line, &net->weights[NNWeightIndex(net, nIn + nHid + l, k)]))
                goto fail;
    }
    if (!startRow(stream, line))
        goto fail;
    for (uint32_t l = 0; l < nOut; ++l)
        if (!nextValue(line, &net->thresholds[nHid + l]))
            goto fail;
    return net;

fail:
    NNFree(net);
    return nullptr;
}

NNet *NNImportCsv(const char *path)
{
    if (!path)
        return nullptr;
    FILE *stream = fopen(path, "r");
    if (!stream)
        return nullptr;
    NNLine line = {};
    NNet *net = parseCsv(stream, &line);
    nnLineFree(&line);
    fclose(stream);
    return net;
}
