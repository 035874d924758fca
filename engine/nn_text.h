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

/* atoi in the C locale, taken as unsigned 32-bit: "-1" gives 4294967295. */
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

/* snprintf in the C locale. Returns: what snprintf returns. */
int nnSnprintf(char *buffer, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif /* MAVO_NN_TEXT_H */
