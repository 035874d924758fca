// nn_text.cpp - whole-line reading, tokens, and C-locale number conversion.
#include "nn_text.h"

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// The C locale, made once. Numbers in our files always use a full stop,
// whatever locale the application has set for the user.
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\n';
}

} // namespace

extern "C" {

int nnReadLine(FILE *stream, NNLine *line)
{
    if (!stream || !line)
        return 0;
    size_t used = 0;
    for (;;) {
        if (line->capacity - used < 2) {
            size_t grown = line->capacity ? line->capacity * 2 : 256;
            if (grown <= line->capacity)
                return 0;
            char *bigger = static_cast<char *>(std::realloc(line->text, grown));
            if (!bigger)
                return 0;
            line->text = bigger;
            line->capacity = grown;
        }
        int c = getc_unlocked(stream);
        if (c == EOF) {
            // A read error never passes off the part read so far as a line.
            if (used == 0 || std::ferror(stream))
                return 0;
            break; // a last line without a line end still counts
        }
        if (c == '\n')
            break;
        line->text[used++] = static_cast<char>(c);
    }
    // A CR LF line end reads exactly as a LF.
    if (used > 0 && line->text[used - 1] == '\r')
        --used;
    line->text[used] = '\0';
    line->cursor = line->text;
    return 1;
}

void nnLineFree(NNLine *line)
{
    if (!line)
        return;
    std::free(line->text);
    line->text = nullptr;
    line->capacity = 0;
    line->cursor = nullptr;
}

char *nnNextToken(NNLine *line)
{
    if (!line || !line->cursor)
        return nullptr;
    char *p = line->cursor;
    while (*p && isSeparator(*p))
        ++p;
    if (!*p) {
        line->cursor = p;
        return nullptr;
    }
    char *start = p;
    while (*p && !isSeparator(*p))
        ++p;
    if (*p)
        *p++ = '\0';
    line->cursor = p;
    return start;
}

int nnHasTokens(const NNLine *line, uint32_t count)
{
    if (!line || !line->cursor)
        return count == 0;
    const char *p = line->cursor;
    uint32_t found = 0;
    while (found < count) {
        while (*p && isSeparator(*p))
            ++p;
        if (!*p)
            break;
        ++found;
        while (*p && !isSeparator(*p))
            ++p;
    }
    return found == count;
}

int nnNextTokens(NNLine *line, const char **tokens, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(tokens[i] = nnNextToken(line)))
            return 0;
    return 1;
}

uint32_t nnAtoU32(const char *token)
{
    if (!token)
        return 0;
    // atoi is (int) strtol(s, NULL, 10); the count is then taken as unsigned.
    long value = strtol_l(token, nullptr, 10, cLocale());
    return static_cast<uint32_t>(static_cast<int>(value));
}

double nnAtof(const char *token)
{
    if (!token)
        return 0.0;
    return strtod_l(token, nullptr, cLocale());
}

int nnFprintf(FILE *stream, const char *format, ...)
{
    locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    int result = vfprintf(stream, format, args);
    va_end(args);
    uselocale(previous);
    return result;
}

int nnSnprintf(char *buffer, size_t size, const char *format, ...)
{
    locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    int result = vsnprintf(buffer, size, format, args);
    va_end(args);
    uselocale(previous);
    return result;
}

} // extern "C"
