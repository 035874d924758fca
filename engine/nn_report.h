/* nn_report.h - why a reader refused a file, in a small record the caller
 * holds.
 *
 * Every reader of mavo (training data file, evaluation input file, binary
 * parameter file, CSV parameter file) is one routine that reads and, when it
 * refuses, says why. The functions ending in Report take an NNReadReport;
 * the plain functions are the same functions with a null report and give the
 * same results, the same side effects and the same rand() sequence.
 *
 * A report holds the reason as a number, the 1-based line (0 when none
 * applies, as for a binary file or a file that cannot be opened), the
 * 1-based field of that line (0 when none applies), the numbers the message
 * names (values, reals), and the message itself in English, without the
 * "path:line: " prefix. A viewer that speaks another language renders the
 * same reason from the numbers with its own text; NNReadFormat makes the
 * line mavo-cli prints.
 *
 * Warnings: a reader accepts a few things a user probably did not mean (a
 * number with text after it, a word read as 0, fields beyond those read).
 * When onWarning is set, the reader calls it once for each such place with a
 * report of its own (reason NN_READ_WARN_*), and goes on reading. Set
 * onWarning and warningContext before the call; zero them (or pass a zeroed
 * report) for no warnings.
 */
#ifndef MAVO_NN_REPORT_H
#define MAVO_NN_REPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why a reader refused a file (or what a warning is about). values[] holds
 * the numbers in the order given; "what" numbers are NNReadCount values,
 * "section" numbers NNCsvSection values. */
typedef enum NNReadReason {
    NN_READ_OK = 0,              /* accepted */
    NN_READ_NULL_ARGUMENT,       /* a null record or path: "no file was given" */
    NN_READ_CANNOT_OPEN,         /* values: errno. "cannot open: No such file or directory" */
    NN_READ_CANNOT_READ,         /* values: errno. "cannot read: Input/output error" */
    NN_READ_OUT_OF_MEMORY,       /* "out of memory" */
    NN_READ_EMPTY,               /* "the file is empty: the header line (...) is missing" */
    NN_READ_LINE_TOO_LONG,       /* values: limit in bytes. "the line is longer than 4096 bytes,
                                    more than a line here can need" */
    NN_READ_SHORT_HEADER,        /* values: have, need. "the header has 4 values, 5 are needed
                                    (inputs, outputs, patterns, weight rate, threshold rate)" */
    NN_READ_COUNT_ZERO,          /* values: what. "the number of patterns is 0" */
    NN_READ_COUNT_TOO_LARGE,     /* values: count, limit, what. "4294967300 patterns: more than
                                    4294967295" */
    NN_READ_INPUTS_MISMATCH,     /* values: network, file. "the network has 3 inputs, the file
                                    announces 2" */
    NN_READ_OUTPUTS_MISMATCH,    /* values: network, file. "the network has 1 output, the file
                                    announces 2" */
    NN_READ_TABLE_TOO_LARGE,     /* values: patterns, values per pattern. "4294967295 patterns
                                    of 3 values make a pattern table larger than 4294967295
                                    values" */
    NN_READ_TOLERANCES_MISSING,  /* "the tolerance line is missing: the file ends after the
                                    header" */
    NN_READ_SHORT_TOLERANCES,    /* values: have, need. "the tolerance line has 1 value, 2 are
                                    needed (one per output)" */
    NN_READ_PATTERN_MISSING,     /* values: pattern, present, announced. "pattern 5 is missing:
                                    the file ends after 4 of 8 announced patterns" */
    NN_READ_SHORT_PATTERN,       /* values: pattern, have, inputs, outputs (0 for an evaluation
                                    file). "pattern 5 has 2 values, 3 are needed (2 inputs + 1
                                    output)" */
    NN_READ_BAD_MAGIC,           /* "not a parameter file (no MAVO magic)" */
    NN_READ_CUT_OFF,             /* values: needed, present (bytes). "cut off: 120 bytes needed,
                                    97 present" */
    NN_READ_TOO_MANY_NODES,      /* values: nodes. "the network would have 6442450941 nodes,
                                    more than 4294967295" */
    NN_READ_TOO_MANY_WEIGHTS,    /* values: weights. "the network would have 10000100000
                                    weights, more than 4294967295" */
    NN_READ_IMAGE_TOO_LARGE,     /* values: bytes, numInput, numHidden, numOutput. "the parameter
                                    image of sizes 1, 536870912, 1 would be 12884901904 bytes,
                                    more than 4294967295" */
    NN_READ_LINE_MISSING,        /* values: section, node. "the file ends before the line of
                                    output thresholds" */
    NN_READ_EMPTY_LINE,          /* values: section, node. "the line of weights of input 0 is
                                    empty" */
    NN_READ_SHORT_ROW,           /* values: section, node, have, need. "the line of weights of
                                    input 1 has 2 values after its label, 3 are needed (one per
                                    hidden node)" */
    NN_READ_OUTPUT_IS_INPUT,     /* "is the input file itself; choose another result file"
                                    (line 0; the path is the result's) */
    NN_READ_CANNOT_WRITE,        /* values: errno. "cannot write: No space left on device" (line
                                    0; the path is the result's) */
    NN_READ_DIVERGED,            /* values: epoch; reals: weight rate, threshold rate.
                                    "diverged at epoch 3: weights are no longer finite numbers
                                    (learning rates 1e+400, 0.5)" */
    NN_READ_PART_MISMATCH,       /* values: first byte, end byte. "bytes 24-1000 are no part of
                                    this file (cut from another file, or from this one before it
                                    changed)" */

    /* warnings: the file is accepted */
    NN_READ_WARN_TRAILING_TEXT = 100, /* reals: the value read. "\"0.5abc\" is read as 0.5" */
    NN_READ_WARN_WORD_AS_ZERO,        /* "\"abc\" is read as 0" */
    NN_READ_WARN_EXTRA_FIELDS         /* values: fields present, fields read. "5 fields, only
                                         the first 3 are read" */
} NNReadReason;

/* The counts a header announces, for the "what" of a report. */
typedef enum NNReadCount {
    NN_COUNT_INPUTS = 0,
    NN_COUNT_HIDDEN = 1,
    NN_COUNT_OUTPUTS = 2,
    NN_COUNT_PATTERNS = 3
} NNReadCount;

/* The lines of a CSV parameter file, for the "section" of a report. */
typedef enum NNCsvSection {
    NN_CSV_SIZES = 0,
    NN_CSV_INPUT_WEIGHTS = 1,     /* node: the input */
    NN_CSV_HIDDEN_THRESHOLDS = 2,
    NN_CSV_HIDDEN_WEIGHTS = 3,    /* node: the hidden node */
    NN_CSV_OUTPUT_THRESHOLDS = 4
} NNCsvSection;

/* The longest message, with its NUL. */
#define NN_REPORT_MESSAGE_MAX 256

typedef struct NNReadReport NNReadReport;

/* Called for each warning; the report it receives lives only for the call. */
typedef void (*NNReadWarning)(const NNReadReport *warning, void *context);

struct NNReadReport {
    int reason;        /* an NNReadReason */
    uint64_t line;     /* 1-based line of a text file, 0 when none applies */
    uint32_t field;    /* 1-based field (token) of that line, 0 when none applies */
    int64_t values[4]; /* the numbers of the message, as the reason lists them */
    double reals[2];   /* the real numbers of the message, as the reason lists them */
    char message[NN_REPORT_MESSAGE_MAX]; /* English, without "path:line: " */
    /* set by the caller: */
    NNReadWarning onWarning; /* null: no warnings */
    void *warningContext;
};

/* Writes "path:line: message" (or "path: message" when line is 0) into
 * buffer, cut to size bytes with a NUL.
 * Returns: the length the whole text has, as snprintf returns it, or 0 for a
 * null report. */
int NNReadFormat(const NNReadReport *report, const char *path, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_REPORT_H */
