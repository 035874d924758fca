/* nn_text.h - the text-file helpers shared by the engine and the parameter
 * files: whole-line reading, token splitting, and number conversion and
 * printing that always follow the C locale.
 *
 * Internal to mavo (engine/ and paramfiles/); not part of the engine's manual.
 */
#ifndef MAVO_NN_TEXT_H
#define MAVO_NN_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A growing line buffer; start it zeroed and release it with nnLineFree. */
typedef struct NNLine {
    char *text;      /* the current line, NUL-terminated, line end removed */
    size_t capacity; /* bytes held by text, every one of them readable:
                        numbers are read several bytes at a time */
    char *cursor;    /* token scan position inside text */
} NNLine;

/* Reads the next line of stream whole, whatever its length, into line->text
 * and resets the token scan. The line feed and one carriage return before it
 * are removed, so a CR LF line reads exactly as a LF line.
 * Returns: 1 when a line was read, 0 at end of file, on a read error or when
 * memory runs out (feof and ferror tell the first two; memory sets neither). */
int nnReadLine(FILE *stream, NNLine *line);

/* Releases the buffer of line and zeroes it. */
void nnLineFree(NNLine *line);

/* Next token of the current line: tokens are separated by any run of comma,
 * blank, tab and line feed, so empty fields do not exist.
 * Returns: the token (NUL-terminated, inside line->text), or null when the
 * line holds no more tokens. */
char *nnNextToken(NNLine *line);

/* Returns: 1 when the rest of the current line holds at least count tokens,
 * else 0. Consumes nothing. */
int nnHasTokens(const NNLine *line, uint32_t count);

/* Takes the next count tokens of the current line into tokens.
 * Returns: 1 when the line held that many, else 0. */
int nnNextTokens(NNLine *line, const char **tokens, int count);

/* Takes the next token of the current line and converts it as nnAtof does:
 * the same value, bit for bit, and the same line state as
 * nnAtof(nnNextToken(line)), in one pass over the token: the quick way to
 * read the values of a training or evaluation line.
 * Returns: 1 with *value set, or 0 when the line holds no more tokens. */
int nnNextReal(NNLine *line, double *value);

/* Takes up to count tokens of the current line into values, each exactly as
 * nnNextReal takes it. Returns: the number taken, count unless the line ran
 * out of tokens first. */
uint32_t nnNextReals(NNLine *line, double *values, uint32_t count);

/* The first count tokens of the NUL-terminated text, each converted as
 * nnAtof converts it (the same bits as nnNextReals), into values. The
 * separators of many bytes are found at once, so the tokens of a long line
 * are converted side by side: the quick way for the values of a line held in
 * a larger buffer. Every byte from text to limit must be readable; bytes
 * before limit may be read past the NUL, never at or after limit. A
 * separator after a token may be overwritten with a NUL.
 * Returns: the number of values taken, count unless the text ran out of
 * tokens first. */
uint32_t nnScanReals(char *text, const char *limit, double *values, uint32_t count);

/* The readable bytes nnScanLine needs after the end of its text. */
#define NN_SCAN_SLACK 64

/* One line of a larger buffer, the next of many: the line at text ends at
 * its first line feed before end, or at end; one carriage return right
 * before its end is not part of it, and a NUL ends its tokens, so that it
 * reads as nnReadLine and nnScanReals read such a line. Its first count
 * tokens are converted as nnAtof converts them, into values. wide nonzero,
 * where the processor has AVX2: the line's tokens are found 64 bytes at a
 * time and converted four at a time (the quick way for a block of pattern
 * lines); otherwise the line is cut out and read by nnScanReals: the same
 * values, bit for bit. The NN_SCAN_SLACK bytes after end must be readable;
 * the line's bytes may be changed. *next is set to the byte after the line
 * feed (end when the line has none).
 * Returns: the number of values taken, count unless the line ran out of
 * tokens first. */
uint32_t nnScanLine(char *text, char *end, double *values, uint32_t count, char **next, int wide);

/* atoi in the C locale as it reads digits where long has 64 bits, taken as
 * unsigned 32-bit, the same on every processor: "-1" gives 4294967295,
 * "2147483648" gives 2147483648, "4294967297" gives 1. */
uint32_t nnAtoU32(const char *token);

/* atof in the C locale: leading blanks, sign, digits, decimal point, exponent,
 * inf and nan as the C library reads them; a token that does not begin with a
 * number gives 0.0. Plain decimal numbers are converted without the C
 * library, to the same double. */
double nnAtof(const char *token);

/* fprintf in the C locale (full-stop decimal point, whatever the process
 * locale). Returns: what fprintf returns. */
int nnFprintf(FILE *stream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The longest text of "%7.5f" for a double, with its NUL: a sign, 309 digits,
 * the point and five decimals. */
#define NN_FIXED5_MAX 320

/* snprintf(buffer, size, "%7.5f", value) in the C locale, byte for byte,
 * without the cost of printf for the values a network puts out (inf, nan and
 * values of 2^32 or more are handed to printf). A buffer of NN_FIXED5_MAX
 * bytes holds every value; a smaller one is filled by snprintf itself.
 * Returns: what snprintf returns, the length of the text. */
int nnFormatFixed5(char *buffer, size_t size, double value);

/* Writes count values as nnFormatFixed5 writes them, each followed by ","
 * except that the last is followed by "\n" when endsLine is nonzero, then a
 * NUL. buffer holds count * (NN_FIXED5_MAX + 1) + 1 bytes.
 * Returns: the length of the text, or 0 when printf failed. */
size_t nnFormatFixed5Line(char *buffer, const double *values, uint32_t count, int endsLine);

/* nnFormatFixed5Line with the rounding mode told rather than asked for:
 * nearest nonzero when it is the default one, to the nearest (fegetround()
 * gives FE_TONEAREST); 0 is right in every mode, only slower. The quick way
 * for many lines written in one mode. wide nonzero lets four values go at a
 * time with AVX2 where the processor has it (the same text); 0 keeps to
 * what every processor runs. nnFormatFixed5Line lets them. */
size_t nnFormatFixed5LineIn(char *buffer, const double *values, uint32_t count, int endsLine, int nearest,
                            int wide);

/* snprintf in the C locale. Returns: what snprintf returns. */
int nnSnprintf(char *buffer, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;


/* ---- bounded line reading from a descriptor ----
 *
 * A reader over an open descriptor (a file, a pipe, a FIFO, a terminal)
 * that holds only the bytes of the line being read: memory grows with the
 * bytes that arrive, never with what a file announces, and a line longer
 * than its limit is refused after at most limit + 1 of its bytes were read.
 * It reads with read(2), so a pipe gives its lines as they arrive. */
typedef struct NNTextReader {
    int fd;            /* -1 when closed */
    int ownsFd;        /* closed by nnReaderClose */
    char *buffer;      /* bytes read but not yet taken as lines */
    size_t capacity;
    size_t start, end; /* the unread bytes are buffer[start .. end) */
    int atEnd;         /* read(2) gave 0 */
    int error;         /* errno of a failed read, else 0 */
    uint64_t lineNumber; /* lines taken so far */
} NNTextReader;

/* Results of nnReaderNextLine. */
enum {
    NN_LINE_READ = 1,      /* a line is in line->text */
    NN_LINE_END = 0,       /* no more lines */
    NN_LINE_ERROR = -1,    /* a read failed: reader->error holds errno */
    NN_LINE_TOO_LONG = -2, /* more than limit bytes before the line end */
    NN_LINE_NO_MEMORY = -3
};

/* Opens path for reading (once: a FIFO or a pipe can be read only once).
 * Returns: 1, or 0 with errno set. */
int nnReaderOpen(NNTextReader *reader, const char *path);

/* Reads from fd, which stays open after nnReaderClose. */
void nnReaderAttach(NNTextReader *reader, int fd);

/* Takes the next line, of at most limit bytes before its line feed (a
 * carriage return included, which is then removed, as nnReadLine removes
 * it), into line and resets its token scan; a last line without a line feed
 * counts as a line. A longer line is refused after reading at most a few KB
 * more than limit bytes of it.
 * Returns: one of NN_LINE_*. */
int nnReaderNextLine(NNTextReader *reader, NNLine *line, size_t limit);

/* Releases the buffer and closes the descriptor if the reader opened it. */
void nnReaderClose(NNTextReader *reader);

/* The longest line the readers accept before they know any sizes: a header
 * or a label and a few counts, with room to spare. */
#define NN_LINE_LIMIT_HEADER 4096

/* The longest line that can hold count values: each as long as the longest
 * text of a double ("%f" of the largest one, with sign and decimals) plus a
 * separator, and NN_LINE_LIMIT_HEADER for a label, extra fields and blanks. */
size_t nnLineLimit(uint64_t count);

/* ---- counts and numbers with their faults ---- */

/* Results of nnReadCount. */
enum {
    NN_COUNT_OK = 0,
    NN_COUNT_TOO_LARGE = 1, /* the number does not fit in 32 bits */
    NN_COUNT_TOO_SMALL = 2  /* a negative number below -2147483648 */
};

/* A count as nnAtoU32 reads it (atoi taken as unsigned, so "-1" is
 * 4294967295), except that a number outside -2147483648 .. 4294967295 is
 * refused instead of wrapped. *count is set in range; *read is the number
 * read (saturated at the 64-bit limits).
 * Returns: one of NN_COUNT_*. */
int nnReadCount(const char *token, uint32_t *count, int64_t *read);

/* How a token reads as a number. Returns: 0 when the whole token is a number
 * (as strtod reads it for a real, strtol for an integer), 1 when a number is
 * followed by other text ("0.5abc"), 2 when the token does not begin with a
 * number at all ("abc", read as 0). */
int nnNumberShape(const char *token, int integer);

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_TEXT_H */
