/* csv_file.cpp - the CSV parameter file: a readable table of the sizes, the
 * weights and the thresholds, one labelled line per source node and per
 * threshold layer. */
#include "paramfiles.h"

#include <stdint.h>
#include <stdio.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nn_output.h"
#include "image_codec.h"
#include "nn_report_fill.h"
#include "nn_text.h"

namespace {

/* The labels are code page 932 (Shift_JIS) bytes, the encoding of the target
 * system's text files; no byte of them is a comma, blank, tab or line feed,
 * so each label reads back as one token. */
/* "構成サイズ,%u,%u,%u\n" (configuration sizes) */
const char kSizesLineCp932[] = "\x8d\x5c\x90\xac\x83\x54\x83\x43\x83\x59" ",%u,%u,%u\n";
/* "入力%02u→重み" (input i -> weights) */
const char kInputRowLabelCp932[] = "\x93\xfc\x97\xcd" "%02u" "\x81\xa8\x8f\x64\x82\xdd";
/* "中間層の閾値" (thresholds of the hidden layer) */
const char kHiddenThresholdsLabelCp932[] = "\x92\x86\x8a\xd4\x91\x77\x82\xcc\xe8\x87\x92\x6c";
/* "中間%02u→重み" (hidden k -> weights) */
const char kHiddenRowLabelCp932[] = "\x92\x86\x8a\xd4" "%02u" "\x81\xa8\x8f\x64\x82\xdd";
/* "出力層の閾値" (thresholds of the output layer) */
const char kOutputThresholdsLabelCp932[] = "\x8f\x6f\x97\xcd\x91\x77\x82\xcc\xe8\x87\x92\x6c";

/* The same labels in UTF-8 (NN_CSV_UTF8): every byte of a multi-byte
 * character is 0x80 or more, so these too read back as one token each. */
const char kSizesLineUtf8[] =
    "\xe6\xa7\x8b\xe6\x88\x90\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba" ",%u,%u,%u\n";
const char kInputRowLabelUtf8[] = "\xe5\x85\xa5\xe5\x8a\x9b" "%02u" "\xe2\x86\x92\xe9\x87\x8d\xe3\x81\xbf";
const char kHiddenThresholdsLabelUtf8[] =
    "\xe4\xb8\xad\xe9\x96\x93\xe5\xb1\xa4\xe3\x81\xae\xe9\x96\xbe\xe5\x80\xa4";
const char kHiddenRowLabelUtf8[] = "\xe4\xb8\xad\xe9\x96\x93" "%02u" "\xe2\x86\x92\xe9\x87\x8d\xe3\x81\xbf";
const char kOutputThresholdsLabelUtf8[] =
    "\xe5\x87\xba\xe5\x8a\x9b\xe5\xb1\xa4\xe3\x81\xae\xe9\x96\xbe\xe5\x80\xa4";

struct CsvLabels {
    const char *sizesLine, *inputRow, *hiddenThresholds, *hiddenRow, *outputThresholds;
};
const CsvLabels kLabelsCp932 = {kSizesLineCp932, kInputRowLabelCp932, kHiddenThresholdsLabelCp932,
                                kHiddenRowLabelCp932, kOutputThresholdsLabelCp932};
const CsvLabels kLabelsUtf8 = {kSizesLineUtf8, kInputRowLabelUtf8, kHiddenThresholdsLabelUtf8,
                               kHiddenRowLabelUtf8, kOutputThresholdsLabelUtf8};

/* 8 significant digits, 15 characters wide: the format of the file. */
const char kValueFormat[] = ",%15.7e";
/* 17 significant digits (NN_CSV_EXACT), which read back to every bit. */
const char kExactValueFormat[] = ",%23.16e";

}

/* ---- export ---- */

/* Returns: 1 when every piece of the file was handed to the stream. Any
 * failure ends the export at once: a part-written table is never kept. */
static int writeCsv(FILE *s, const NNet *net, const CsvLabels &labels, const char *valueFormat)
{
    const uint32_t nIn = net->numInput, nHid = net->numHidden, nOut = net->numOutput;
    if (nnFprintf(s, labels.sizesLine, nIn, nHid, nOut) < 0)
        return 0;
    /* A row lists the links out of one source node, so it walks a column of
     * the record's weight blocks, which are ordered by target node. */
    for (uint32_t i = 0; i < nIn; ++i) {
        if (nnFprintf(s, labels.inputRow, i) < 0)
            return 0;
        for (uint32_t j = 0; j < nHid; ++j)
            if (nnFprintf(s, valueFormat, net->weights[NNWeightIndex(net, nIn + j, i)]) < 0)
                return 0;
        if (fputc('\n', s) == EOF)
            return 0;
    }
    if (fputs(labels.hiddenThresholds, s) == EOF)
        return 0;
    for (uint32_t j = 0; j < nHid; ++j)
        if (nnFprintf(s, valueFormat, net->thresholds[j]) < 0)
            return 0;
    if (fputc('\n', s) == EOF)
        return 0;
    for (uint32_t k = 0; k < nHid; ++k) {
        if (nnFprintf(s, labels.hiddenRow, k) < 0)
            return 0;
        for (uint32_t l = 0; l < nOut; ++l)
            if (nnFprintf(s, valueFormat, net->weights[NNWeightIndex(net, nIn + nHid + l, k)]) < 0)
                return 0;
        if (fputc('\n', s) == EOF)
            return 0;
    }
    if (fputs(labels.outputThresholds, s) == EOF)
        return 0;
    for (uint32_t l = 0; l < nOut; ++l)
        if (nnFprintf(s, valueFormat, net->thresholds[nHid + l]) < 0)
            return 0;
    return fputc('\n', s) != EOF;
}

int NNExportCsv(const NNet *net, const char *path)
{
    return NNExportCsvFormat(net, path, 0);
}

int NNExportCsvFormat(const NNet *net, const char *path, unsigned flags)
{
    if (!net || !path || NNImageSize(net) == 0)
        return 0;
    NNAtomicFile file;
    if (!nnAtomicOpen(&file, path))
        return 0;
    if (!writeCsv(file.stream, net, (flags & NN_CSV_UTF8) ? kLabelsUtf8 : kLabelsCp932,
                  (flags & NN_CSV_EXACT) ? kExactValueFormat : kValueFormat)) {
        nnAtomicAbort(&file);
        return 0;
    }
    return nnAtomicCommit(&file);
}

/* ---- import ---- */

namespace {

/* Where the values of an import go, in file order: straight into the
 * record, into a buffer that grows with the values that arrive (a stream,
 * whose length nobody knows), or nowhere (a file already known to be too
 * short, read on only to name its first short line). */
struct CsvSink {
    NNet *net = nullptr;
    double *staged = nullptr;
    size_t count = 0, capacity = 0;
    bool stage = false;
    bool full = false; /* memory ran out */

    ~CsvSink() { free(staged); }

    void put(double *slot, double value)
    {
        if (net) {
            *slot = value;
            return;
        }
        if (!stage || full)
            return;
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 1024;
            double *bigger = static_cast<double *>(realloc(staged, grown * sizeof(double)));
            if (!bigger) {
                full = true;
                return;
            }
            staged = bigger;
            capacity = grown;
        }
        staged[count++] = value;
    }
};

struct CsvReader {
    NNTextReader reader = {};
    NNLine line = {};
    NNReadReport *report = nullptr;
};

/* "weights of input 3", "hidden thresholds", ... */
std::string sectionName(int section, uint32_t node)
{
    switch (section) {
    case NN_CSV_INPUT_WEIGHTS: return "weights of input " + std::to_string(node);
    case NN_CSV_HIDDEN_THRESHOLDS: return "hidden thresholds";
    case NN_CSV_HIDDEN_WEIGHTS: return "weights of hidden node " + std::to_string(node);
    default: return "output thresholds";
    }
}

/* Reads one row: a label, then count values, each handed to sink with the
 * slot it belongs to (slot(j), null when nothing is stored).
 * Returns: false with the report filled. */
template <typename Slot>
bool readRow(CsvReader &in, CsvSink &sink, int section, uint32_t node, uint32_t count, Slot slot)
{
    const size_t limit = nnLineLimit(uint64_t(count) + 1);
    const int status = nnReaderNextLine(&in.reader, &in.line, limit);
    const std::string what = sectionName(section, node);
    const uint64_t lineNumber = in.reader.lineNumber + (status == NN_LINE_READ ? 0 : 1);
    if (status == NN_LINE_END)
        return nnFail(in.report, {NN_READ_LINE_MISSING, lineNumber, 0, {section, node}},
                      "the file ends before the line of " + what);
    if (status != NN_LINE_READ)
        return nnFailLine(in.report, status, lineNumber, limit, in.reader.error);
    if (!nnNextToken(&in.line))
        return nnFail(in.report, {NN_READ_EMPTY_LINE, lineNumber, 0, {section, node}},
                      "the line of " + what + " is empty");
    const bool warn = nnWantsWarnings(in.report);
    for (uint32_t j = 0; j < count; ++j) {
        const char *token = nnNextToken(&in.line);
        if (!token) {
            const char *per = section <= NN_CSV_HIDDEN_THRESHOLDS ? "one per hidden node" : "one per output";
            return nnFail(in.report, {NN_READ_SHORT_ROW, lineNumber, j + 2, {section, node, j, count}},
                          "the line of " + what + " has " + nnCounted(j, "value") +
                              " after its label, " + nnNeeded(count) + " (" + per + ")");
        }
        sink.put(slot(j), nnAtof(token));
        if (warn)
            nnWarnNumber(in.report, token, lineNumber, j + 2, false);
    }
    if (warn && nnNextToken(&in.line)) {
        uint32_t extra = 1;
        while (nnNextToken(&in.line))
            ++extra;
        const uint64_t total = uint64_t(count) + 1 + extra;
        nnWarn(in.report, {NN_READ_WARN_EXTRA_FIELDS, lineNumber, count + 2, {int64_t(total), count + 1}},
               nnCounted(total, "field") + ", only the first " + std::to_string(count + 1) +
                   " are read");
    }
    return true;
}

/* Reads every row after the sizes into sink. Returns: false with the report
 * filled. */
bool readRows(CsvReader &in, CsvSink &sink, uint32_t nIn, uint32_t nHid, uint32_t nOut)
{
    NNet *net = sink.net;
    double *none = nullptr;
    for (uint32_t i = 0; i < nIn; ++i)
        if (!readRow(in, sink, NN_CSV_INPUT_WEIGHTS, i, nHid, [&](uint32_t j) {
                return net ? &net->weights[NNWeightIndex(net, nIn + j, i)] : none;
            }))
            return false;
    if (!readRow(in, sink, NN_CSV_HIDDEN_THRESHOLDS, 0, nHid,
                 [&](uint32_t j) { return net ? &net->thresholds[j] : none; }))
        return false;
    for (uint32_t k = 0; k < nHid; ++k)
        if (!readRow(in, sink, NN_CSV_HIDDEN_WEIGHTS, k, nOut, [&](uint32_t l) {
                return net ? &net->weights[NNWeightIndex(net, nIn + nHid + l, k)] : none;
            }))
            return false;
    return readRow(in, sink, NN_CSV_OUTPUT_THRESHOLDS, 0, nOut,
                   [&](uint32_t l) { return net ? &net->thresholds[nHid + l] : none; });
}

/* Places values staged in file order into the record. */
void placeStaged(NNet *net, const double *v)
{
    const uint32_t nIn = net->numInput, nHid = net->numHidden, nOut = net->numOutput;
    for (uint32_t i = 0; i < nIn; ++i)
        for (uint32_t j = 0; j < nHid; ++j)
            net->weights[NNWeightIndex(net, nIn + j, i)] = *v++;
    for (uint32_t j = 0; j < nHid; ++j)
        net->thresholds[j] = *v++;
    for (uint32_t k = 0; k < nHid; ++k)
        for (uint32_t l = 0; l < nOut; ++l)
            net->weights[NNWeightIndex(net, nIn + nHid + l, k)] = *v++;
    for (uint32_t l = 0; l < nOut; ++l)
        net->thresholds[nHid + l] = *v++;
}

/* A size as atoi reads it. atoi gives a negative number for "-1"; taken as
 * unsigned that would be a count of billions, so anything above INT32_MAX is
 * refused like a number beyond 32 bits. Returns: false with the report
 * filled. */
bool readSize(CsvReader &in, int index, uint32_t *size)
{
    static const int kWhat[3] = {NN_COUNT_INPUTS, NN_COUNT_HIDDEN, NN_COUNT_OUTPUTS};
    const uint64_t line = in.reader.lineNumber;
    const char *token = nnNextToken(&in.line);
    if (!token)
        return nnFail(in.report, {NN_READ_SHORT_HEADER, line, uint32_t(index + 2), {index, 3}},
                      "the size line has " + nnCounted(uint64_t(index), "value") +
                          " after its label, 3 are needed (inputs, hidden nodes, outputs)");
    int64_t read = 0;
    const int shape = nnReadCount(token, size, &read);
    const std::string name = std::string("the number of ") + nnCountName(kWhat[index]) + " is ";
    if (shape != NN_COUNT_OK || *size > INT32_MAX) {
        const std::string number = shape != NN_COUNT_OK ? std::to_string(read) : nnCountText(*size, token);
        return nnFail(in.report,
                      {NN_READ_COUNT_TOO_LARGE, line, uint32_t(index + 2),
                       {shape != NN_COUNT_OK ? read : int64_t(*size), INT32_MAX, kWhat[index]}},
                      name + number + ", more than 2147483647");
    }
    if (*size == 0)
        return nnFail(in.report, {NN_READ_COUNT_ZERO, line, uint32_t(index + 2), {kWhat[index]}},
                      name + nnCountText(0, token));
    nnWarnNumber(in.report, token, line, uint32_t(index + 2), true);
    return true;
}

/* Whether a file of fileSize bytes, of which the header line took headerEnd,
 * could hold the rest of the table at all: every following token (the
 * labels of numInput + numHidden + 2 lines and W + T values) takes at least
 * one byte and one separator, the very last token excepted. A header that
 * promises more is refused before the record is made. */
int fileCanHold(uint64_t fileSize, uint64_t headerEnd, uint32_t nIn, uint32_t nHid, uint32_t nOut)
{
    uint64_t labels = uint64_t(nIn) + nHid + 2;
    uint64_t values = uint64_t(nHid) * (uint64_t(nIn) + nOut) + nHid + nOut;
    uint64_t tokens = labels + values;
    return fileSize >= headerEnd && fileSize - headerEnd >= 2 * tokens - 1;
}

NNet *parseCsv(CsvReader &in)
{
    NNReadReport *report = in.report;
    struct stat info;
    if (fstat(in.reader.fd, &info) != 0) {
        const int cause = errno;
        nnFail(report, {NN_READ_CANNOT_READ, 0, 0, {cause}}, std::string("cannot read: ") + strerror(cause));
        return nullptr;
    }
    const char *kFields = "label, inputs, hidden nodes, outputs";
    const int status = nnReaderNextLine(&in.reader, &in.line, NN_LINE_LIMIT_HEADER);
    if (status == NN_LINE_END) {
        nnFail(report, {NN_READ_EMPTY, 1},
               std::string("the file is empty: the size line (") + kFields + ") is missing");
        return nullptr;
    }
    if (status != NN_LINE_READ) {
        nnFailLine(report, status, 1, NN_LINE_LIMIT_HEADER, in.reader.error);
        return nullptr;
    }
    if (!nnNextToken(&in.line)) {
        nnFail(report, {NN_READ_EMPTY_LINE, 1, 0, {NN_CSV_SIZES, 0}},
               std::string("the size line is empty (") + kFields + ")");
        return nullptr;
    }
    uint32_t sizes[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!readSize(in, i, &sizes[i]))
            return nullptr;
    if (nnWantsWarnings(report) && nnNextToken(&in.line)) {
        uint32_t total = 5;
        while (nnNextToken(&in.line))
            ++total;
        nnWarn(report, {NN_READ_WARN_EXTRA_FIELDS, 1, 5, {total, 4}},
               nnCounted(total, "field") + ", only the first 4 are read");
    }
    const uint32_t nIn = sizes[0], nHid = sizes[1], nOut = sizes[2];
    if (!nnSizesProblem(report, 1, nIn, nHid, nOut,
                        "sizes " + std::to_string(nIn) + ", " + std::to_string(nHid) + ", " +
                            std::to_string(nOut) + ": ",
                        "its parameter image would be "))
        return nullptr;

    CsvSink sink;
    if (S_ISREG(info.st_mode)) {
        /* The bytes already taken from the file and not yet lines. */
        const uint64_t headerEnd = uint64_t(lseek(in.reader.fd, 0, SEEK_CUR)) -
                                   (in.reader.end - in.reader.start);
        if (!fileCanHold(uint64_t(info.st_size), headerEnd, nIn, nHid, nOut)) {
            /* Too short for its sizes: read on without making anything, to
             * name the first line that falls short. */
            if (readRows(in, sink, nIn, nHid, nOut))
                nnFail(report, {NN_READ_CUT_OFF, 0, 0, {0, int64_t(info.st_size)}},
                       "cut off: the file is too short for its sizes");
            return nullptr;
        }
        sink.net = NNCreate(nIn, nHid, nOut);
        if (!sink.net) {
            nnFail(report, {NN_READ_OUT_OF_MEMORY, 1}, "out of memory");
            return nullptr;
        }
        if (!readRows(in, sink, nIn, nHid, nOut)) {
            NNFree(sink.net);
            return nullptr;
        }
        return sink.net;
    }
    sink.stage = true;
    if (!readRows(in, sink, nIn, nHid, nOut))
        return nullptr;
    NNet *net = sink.full ? nullptr : NNCreate(nIn, nHid, nOut);
    if (!net) {
        nnFail(report, {NN_READ_OUT_OF_MEMORY, 1}, "out of memory");
        return nullptr;
    }
    placeStaged(net, sink.staged);
    return net;
}

} // namespace

NNet *NNImportCsvReport(const char *path, NNReadReport *report)
{
    nnReportClear(report);
    if (!path) {
        nnFail(report, {NN_READ_NULL_ARGUMENT}, "no file was given");
        return nullptr;
    }
    CsvReader in;
    in.report = report;
    if (!nnReaderOpen(&in.reader, path)) {
        const int cause = errno;
        nnFail(report, {NN_READ_CANNOT_OPEN, 0, 0, {cause}}, std::string("cannot open: ") + strerror(cause));
        return nullptr;
    }
    NNet *net = parseCsv(in);
    nnLineFree(&in.line);
    nnReaderClose(&in.reader);
    return net;
}

NNet *NNImportCsv(const char *path)
{
    return NNImportCsvReport(path, nullptr);
}

int NNSameFile(const char *a, const char *b)
{
    struct stat first, second;
    if (!nnStatPath(a, &first) || !nnStatPath(b, &second))
        return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int NNCanWrite(const char *path)
{
    return nnTargetWritable(path);
}
