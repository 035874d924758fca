// nn_text.cpp - whole-line reading, tokens, and C-locale number conversion.
#include "nn_text.h"

#include "nn_tokens.h"

#include <cfenv>
#include <charconv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The C locale, made once. Numbers in our files always use a full stop,
// whatever locale the application has set for the user.
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// The token separators, looked up rather than compared one by one.
struct SeparatorTable {
    bool is[256] = {};
    constexpr SeparatorTable()
    {
        is[static_cast<unsigned char>(',')] = true;
        is[static_cast<unsigned char>(' ')] = true;
        is[static_cast<unsigned char>('\t')] = true;
        is[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr SeparatorTable kSeparators;

bool isSeparator(char c)
{
    return kSeparators.is[static_cast<unsigned char>(c)];
}

// Every power of ten that a double holds exactly: 5^22 < 2^53.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr uint64_t kLargestExactInteger = uint64_t(1) << 53;

// Reads the run of decimal digits at p into mantissa (mantissa * 10^n + the
// digits, wrapping past 19 digits) and moves p past them.
// Returns: the number of digits.
inline size_t readDigits(const char *&p, uint64_t &mantissa)
{
    const char *start = p;
    unsigned digit = 0;
    while ((digit = unsigned(*p) - '0') < 10) {
        mantissa = mantissa * 10 + digit;
        ++p;
    }
    return size_t(p - start);
}

// The rare road of readPlainDecimal, kept out of line so that the quick one
// stays small: std::from_chars over the number's characters.
// Returns: true with *value set when from_chars read them all and gave a
// finite normal number.
__attribute__((noinline)) bool readLongDecimal(const char *number, const char *end, double *value)
{
    const std::from_chars_result read = std::from_chars(number, end, *value, std::chars_format::general);
    return read.ec == std::errc() && read.ptr == end && std::isfinite(*value) && *value >= DBL_MIN;
}

// The quick road for a token that begins with a plain decimal number: sign,
// digits with at most one decimal point, and an exponent. Such a number is
// the prefix that strtod reads too, so whatever follows it ("1.5abc", "1e")
// is ignored by both. Two exact ways are taken:
// - up to 19 digits forming an integer m <= 2^53, scaled by 10^k with
//   |k| <= 22: m and 10^k are exact doubles, so the one multiplication or
//   division rounds once, to the double nearest the decimal value, which is
//   strtod's result;
// - otherwise std::from_chars, also correctly rounded, taken only when it
//   reads the same characters and its result is a finite normal number,
//   where it cannot differ from strtod.
// Returns: true with *value set and *end just past the number, or false for
// a token left to strtod (blanks, hexadecimal, inf, nan, no digits, overflow,
// underflow).
__attribute__((always_inline)) inline bool readPlainDecimal(const char *token, double *value, const char **end)
{
    const char *p = token;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char *number = p;
    uint64_t mantissa = 0; // wraps beyond 19 digits, and is not used then
    size_t count = readDigits(p, mantissa);
    if (count == 1 && number[0] == '0' && (p[0] == 'x' || p[0] == 'X'))
        return false; // hexadecimal
    int scale = 0; // the power of ten that the mantissa is multiplied by
    if (*p == '.') {
        ++p;
        const size_t decimals = readDigits(p, mantissa);
        count += decimals;
        scale = decimals > 100000 ? -100000 : -int(decimals);
    }
    if (count == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        const bool negativeExponent = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        if (unsigned(*q) - '0' < 10) {
            int exponent = 0;
            unsigned digit = 0;
            for (; (digit = unsigned(*q) - '0') < 10; ++q)
                if (exponent < 100000)
                    exponent = exponent * 10 + int(digit);
            scale += negativeExponent ? -exponent : exponent;
            p = q;
        }
    }
    double result = 0.0;
    if (count <= 19 && mantissa <= kLargestExactInteger && scale >= -22 && scale <= 22) {
        const double m = double(mantissa);
        result = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
    } else if (count <= 19 && mantissa == 0) {
        result = 0.0; // all digits zero, whatever the exponent
    } else {
        if (!readLongDecimal(number, p, &result))
            return false;
    }
    *value = negative ? -result : result;
    *end = p;
    return true;
}

// double(value), exactly, made from its bits: 2^52 + value as a double, less
// 2^52. An integer conversion instruction would only write the low half of
// its register and so wait for the division of the number before, which
// chained every number of a line into one long wait.
inline double exactDouble(uint32_t value)
{
    const uint64_t bits = UINT64_C(0x4330000000000000) | value;
    double shifted = 0.0;
    std::memcpy(&shifted, &bits, sizeof shifted);
    return shifted - 4503599627370496.0;
}

// The eight bytes at p as one number with the first byte lowest, on a
// processor of either byte order. On a little-endian one this is a plain
// load; a big-endian one swaps the bytes after loading them.
inline uint64_t loadLittleEndian64(const char *p)
{
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the byte order of this processor is not known"
#endif
    return word;
}

// The quicker road still, for the commonest token of a data file: up to
// seven digits with at most one decimal point among them ("0", "0.3125",
// "-12.5"), ended by a separator or the line's end within the eight bytes
// after the sign. The eight bytes are looked at all at once instead of one
// by one; anything else is left to readPlainDecimal. The value is exact as
// there: at most seven digits over at most 10^6.
// limit: the end of the bytes that may be read, or null.
// Returns: true with *value set and *end at the separator or the NUL.
inline bool readShortDecimal(const char *token, const char *limit, double *value, const char **end)
{
    const char *p = token + (*token == '-' || *token == '+');
    if (!limit || limit - p < 8)
        return false;
    const uint64_t chunk = loadLittleEndian64(p);
    const uint64_t x = chunk ^ 0x3030303030303030u; // a digit byte becomes 0 to 9
    // A byte other than a digit gets a bit in its high half. A carry out of
    // such a byte can only mark the bytes after it, never the first one.
    const uint64_t other = ((x + 0x0606060606060606u) | x) & 0xF0F0F0F0F0F0F0F0u;
    if (!other)
        return false; // eight digits or more
    const int first = __builtin_ctzll(other) >> 3;
    if (first == 0)
        return false; // no digit before the point
    int last = first; // the byte after the number
    int digits = first;
    uint64_t packed = x;
    if (((chunk >> (8 * first)) & 0xFF) == '.') {
        const uint64_t after = other & ~((uint64_t(2) << (8 * first + 7)) - 1);
        if (!after)
            return false;
        last = __builtin_ctzll(after) >> 3;
        digits = last - 1;
        const uint64_t below = (uint64_t(1) << (8 * first)) - 1; // the point taken out
        packed = (x & below) | ((x >> 8) & ~below);
    }
    const char stop = char(chunk >> (8 * last));
    if (stop && !isSeparator(stop))
        return false; // an exponent, a second point, a letter ...
    // The digits moved to the top behind leading zeros, then combined in
    // pairs, fours and eights.
    uint64_t v = packed << (8 * (8 - digits));
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u)
         + (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >> 32;
    const int decimals = last == first ? 0 : last - first - 1;
    const double result = exactDouble(uint32_t(v)) / kExactPowersOfTen[decimals];
    *value = *token == '-' ? -result : result;
    *end = p + last;
    return true;
}

// Takes the token at or after cursor as nnAtof(nnNextToken(...)) would and
// moves cursor on as nnNextToken does. limit: as for readShortDecimal.
// Returns: true, or false when no token is left.
__attribute__((always_inline)) inline bool takeReal(char *&cursor, const char *limit, double *value)
{
    char *p = cursor;
    while (isSeparator(*p))
        ++p;
    if (!*p) {
        cursor = p;
        return false;
    }
    // A token that is one plain decimal number up to its end is converted
    // while it is found; any other is cut out first and read by nnAtof.
    const char *end = nullptr;
    if (readShortDecimal(p, limit, value, &end)
        || (readPlainDecimal(p, value, &end) && (!*end || isSeparator(*end)))) {
        p += end - p;
        if (*p)
            *p++ = '\0';
    } else {
        const char *token = p;
        while (*p && !isSeparator(*p))
            ++p;
        if (*p)
            *p++ = '\0';
        *value = nnAtof(token);
    }
    cursor = p;
    return true;
}

// "00" to "99", the text of every number below 100.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// A product of up to 128 bits held as two 64-bit halves, so that every
// processor computes it, 32-bit ones included.
struct WideProduct {
    uint64_t high;
    uint64_t low;

    // Returns: the product shifted right by shift (16 to 126), cut to 64
    // bits; the callers' results fit.
    uint64_t shiftedRight(int shift) const
    {
        if (shift >= 64)
            return high >> (shift - 64);
        return (low >> shift) | (high << (64 - shift));
    }

    // Returns: bit n (0 to 127).
    bool bit(int n) const { return ((n >= 64 ? high >> (n - 64) : low >> n) & 1) != 0; }

    // Returns: whether any of the bits below bit n (0 to 127) is set.
    bool anyBelow(int n) const
    {
        if (n >= 64)
            return low != 0 || (n > 64 && (high & ((uint64_t(1) << (n - 64)) - 1)) != 0);
        return n > 0 && (low & ((uint64_t(1) << n) - 1)) != 0;
    }
};

// Returns: a * b exactly.
inline WideProduct multiplyWide(uint64_t a, uint32_t b)
{
    const uint64_t lowPart = (a & 0xFFFFFFFFu) * b;
    const uint64_t highPart = (a >> 32) * b; // below 2^64: each factor below 2^32
    const uint64_t low = lowPart + (highPart << 32);
    return {(highPart >> 32) + (low < lowPart), low};
}

// The text of round(magnitude * 10^5) with five decimals, ties to even, as
// printf rounds in the default rounding mode. magnitude is finite, not
// negative and below 2^32. Returns: the end of the text written.
char *writeFixed5(char *out, double magnitude)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = int(bits >> 52);
    uint64_t significand = bits & ((uint64_t(1) << 52) - 1);
    int exponent = -1074; // magnitude = significand * 2^exponent
    if (biased != 0) {
        significand |= uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    // magnitude * 10^5 = significand * 5^5 * 2^(exponent + 5), and below 2^32
    // the power of two is always negative: the exact product is shifted
    // right with the bits shifted out deciding the rounding.
    const WideProduct product = multiplyWide(significand, 3125u);
    const int shift = -(exponent + 5);
    uint64_t scaled = 0;
    if (shift < 127) {
        scaled = product.shiftedRight(shift);
        // Above half-way, or exactly half-way with an odd result: up.
        const bool half = product.bit(shift - 1);
        const bool below = product.anyBelow(shift - 1);
        scaled += uint64_t(half & (below | (scaled & 1))); // spares a branch
    } // else: below 2^-60, which rounds to 0
    const uint64_t whole = scaled / 100000;
    const uint32_t fraction = uint32_t(scaled % 100000);
    if (whole < 10) {
        *out++ = char('0' + whole);
    } else {
        char digits[24];
        int count = 0;
        for (uint64_t w = whole; w; w /= 10)
            digits[count++] = char('0' + w % 10);
        while (count)
            *out++ = digits[--count];
    }
    *out++ = '.';
    const uint32_t first = fraction / 10000;
    const uint32_t pairs = fraction % 10000;
    out[0] = char('0' + first);
    std::memcpy(out + 1, kDigitPairs + 2 * (pairs / 100), 2);
    std::memcpy(out + 3, kDigitPairs + 2 * (pairs % 100), 2);
    return out + 5;
}

// "00" to "99" as two bytes each, the first one lowest: a word of text is
// put together from them whatever the processor's byte order.
struct DigitPairWords {
    uint16_t pair[100] = {};
    constexpr DigitPairWords()
    {
        for (int i = 0; i < 100; ++i)
            pair[i] = uint16_t(('0' + i / 10) | (('0' + i % 10) << 8));
    }
};
constexpr DigitPairWords kDigitPairWords;

// Stores word at p with its lowest byte first, on a processor of either
// byte order.
inline void storeLittleEndian64(char *p, uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the byte order of this processor is not known"
#endif
    std::memcpy(p, &word, sizeof word);
}

// The quick road of "%7.5f" for the values a sigmoid gives and a little
// more: value not negative and below 8, in the default rounding mode, so
// that the text is one digit, the point and five decimals, 7 bytes, and
// with the byte after it a word of 8. The rounded product t = value * 10^5
// is below 2^20, where every n + 1/2 is a double; rounding keeps order, so
// the exact product lies on the same side of such a half as t does unless t
// is that half itself. Only then (an exact tie, or a product within half a
// unit of one) is the exact product needed: that value is left to
// writeFixed5.
// Returns: the eight bytes, after as the last one, as a word with the first
// byte lowest, or 0 when the value is not taken here.
inline uint64_t quickFixed5(double value, char after)
{
    if (!(value >= 0.0 && value < 8.0) || std::signbit(value))
        return 0; // also nan
    const double t = value * 100000.0;
    const uint32_t below = uint32_t(t); // t's whole part, t being positive
    const double fraction = t - double(below); // exact: both are near t
    if (fraction == 0.5)
        return 0;
    // Up or down as the data has it: no branch to foresee.
    const uint32_t scaled = below + uint32_t(fraction > 0.5);
    const uint32_t whole = scaled / 100000; // 0 to 8
    const uint32_t decimals = scaled - whole * 100000;
    const uint32_t first = decimals / 10000;
    const uint32_t pairs = decimals - first * 10000;
    const uint32_t high = pairs / 100;
    return uint64_t('0' + whole) | (uint64_t('.') << 8) | (uint64_t('0' + first) << 16)
           | (uint64_t(kDigitPairWords.pair[high]) << 24) | (uint64_t(kDigitPairWords.pair[pairs - high * 100]) << 40)
           | (uint64_t(static_cast<unsigned char>(after)) << 56);
}

#if defined(__SSE2__)
// quickFixed5 for two values side by side. Returns: false when either is not
// taken there (nothing written then).
inline bool quickFixed5Pair(char *out, const double *values, char afterFirst, char afterSecond)
{
    const __m128d v = _mm_loadu_pd(values);
    const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(v, _mm_setzero_pd()), _mm_cmplt_pd(v, _mm_set1_pd(8.0)));
    const __m128d t = _mm_mul_pd(v, _mm_set1_pd(100000.0));
    const __m128i below = _mm_cvttpd_epi32(t);
    const __m128d fraction = _mm_sub_pd(t, _mm_cvtepi32_pd(below));
    const __m128d tie = _mm_cmpeq_pd(fraction, _mm_set1_pd(0.5));
    // All in range, neither negative (-0.0 included), neither a tie.
    if (_mm_movemask_pd(_mm_andnot_pd(tie, inRange)) != 3 || _mm_movemask_pd(v) != 0)
        return false;
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(fraction, _mm_set1_pd(0.5)));
    // The two whole numbers in the low halves of two 64-bit lanes.
    const __m128i scaled = _mm_sub_epi64(_mm_unpacklo_epi32(below, _mm_setzero_si128()), up);
    // scaled / 10^5 for scaled below 2^20: (scaled * 1374390) >> 37.
    const __m128i whole = _mm_srli_epi64(_mm_mul_epu32(scaled, _mm_set1_epi64x(1374390)), 37);
    const __m128i decimals = _mm_sub_epi64(scaled, _mm_mul_epu32(whole, _mm_set1_epi64x(100000)));
    // decimals / 10^5 in 32 fraction bits, rounded up: each digit is then
    // the whole part of ten times the rest. The excess, below 10^-5, never
    // reaches the next digit within five of them.
    __m128i rest = _mm_mul_epu32(decimals, _mm_set1_epi64x(42950));
    const __m128i low32 = _mm_set1_epi64x(0xFFFFFFFF);
    __m128i word = _mm_or_si128(whole, _mm_set1_epi64x(0x0030303030302E30));
    for (int k = 0; k < 5; ++k) {
        rest = _mm_add_epi64(_mm_slli_epi64(rest, 3), _mm_slli_epi64(rest, 1));
        const __m128i digit = _mm_srli_epi64(rest, 32);
        rest = _mm_and_si128(rest, low32);
        word = _mm_or_si128(word, _mm_sll_epi64(digit, _mm_cvtsi32_si128(16 + 8 * k)));
    }
    word = _mm_or_si128(word, _mm_set_epi64x(int64_t(uint64_t(static_cast<unsigned char>(afterSecond)) << 56),
                                             int64_t(uint64_t(static_cast<unsigned char>(afterFirst)) << 56)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), word);
    return true;
}
#endif

#if defined(__x86_64__)
// quickFixed5Pair for four values side by side with AVX2, the same steps a
// lane each. Returns: false when any of them is not taken there (nothing
// written then).
__attribute__((target("avx2"))) bool quickFixed5Quad(char *out, const double *values, char afterLast)
{
    const __m256d v = _mm256_loadu_pd(values);
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ),
                                          _mm256_cmp_pd(v, _mm256_set1_pd(8.0), _CMP_LT_OQ));
    const __m256d t = _mm256_mul_pd(v, _mm256_set1_pd(100000.0));
    const __m128i below = _mm256_cvttpd_epi32(t);
    const __m256d fraction = _mm256_sub_pd(t, _mm256_cvtepi32_pd(below));
    const __m256d tie = _mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_EQ_OQ);
    // All in range, none negative (-0.0 included), none a tie.
    if (_mm256_movemask_pd(_mm256_andnot_pd(tie, inRange)) != 15 || _mm256_movemask_pd(v) != 0)
        return false;
    const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GT_OQ));
    const __m256i scaled = _mm256_sub_epi64(_mm256_cvtepu32_epi64(below), up);
    const __m256i whole = _mm256_srli_epi64(_mm256_mul_epu32(scaled, _mm256_set1_epi64x(1374390)), 37);
    const __m256i decimals = _mm256_sub_epi64(scaled, _mm256_mul_epu32(whole, _mm256_set1_epi64x(100000)));
    __m256i rest = _mm256_mul_epu32(decimals, _mm256_set1_epi64x(42950));
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    __m256i word = _mm256_or_si256(whole, _mm256_set1_epi64x(0x0030303030302E30));
    for (int k = 0; k < 5; ++k) {
        rest = _mm256_add_epi64(_mm256_slli_epi64(rest, 3), _mm256_slli_epi64(rest, 1));
        const __m256i digit = _mm256_srli_epi64(rest, 32);
        rest = _mm256_and_si256(rest, low32);
        word = _mm256_or_si256(word, _mm256_sll_epi64(digit, _mm_cvtsi32_si128(16 + 8 * k)));
    }
    const int64_t comma = int64_t(uint64_t(',') << 56);
    word = _mm256_or_si256(word, _mm256_setr_epi64x(comma, comma, comma,
                                                    int64_t(uint64_t(static_cast<unsigned char>(afterLast)) << 56)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), word);
    return true;
}

// Whether this processor runs quickFixed5Quad, asked once.
bool quadFormatRuns()
{
    static const bool runs = __builtin_cpu_supports("avx2");
    return runs;
}
#endif

// snprintf(buffer, NN_FIXED5_MAX, "%7.5f", value) in the C locale. nearest
// tells that the rounding mode is the default one, to the nearest.
int formatFixed5(char *buffer, double value, bool nearest)
{
    if (nearest) {
        if (const uint64_t word = quickFixed5(value, '\0')) {
            storeLittleEndian64(buffer, word);
            return 7;
        }
    }
    const double magnitude = std::fabs(value);
    // The quick road is proven for finite values below 2^32 in the default
    // rounding mode; everything else (inf, nan, huge values) goes to printf.
    if (nearest && magnitude < 4294967296.0) {
        char *out = buffer;
        if (std::signbit(value))
            *out++ = '-'; // -0.0 and small negatives print as "-0.00000"
        out = writeFixed5(out, magnitude);
        *out = '\0';
        return int(out - buffer);
    }
    return nnSnprintf(buffer, NN_FIXED5_MAX, "%7.5f", value);
}


// ---- the token scan of nnScanReals

// Eight bytes of text as one word, the first byte lowest on every machine.
// Bytes at or past limit read as NUL, which ends a text anyway.
inline uint64_t loadWord(const char *p, const char *limit)
{
    if (limit - p >= 8)
        return loadLittleEndian64(p);
    uint64_t word = 0;
    for (const char *q = limit; q > p; --q)
        word = (word << 8) | static_cast<unsigned char>(q[-1]);
    return word;
}

constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte of word that equals c, exactly (no carries
// between bytes).
inline uint64_t bytesEqual(uint64_t word, unsigned char c)
{
    const uint64_t x = word ^ (UINT64_C(0x0101010101010101) * c);
    const uint64_t nonzero = (((x & kLowBits) + kLowBits) | x) & kHighBits;
    return ~nonzero & kHighBits;
}

// The high bits of the bytes gathered into eight bits, byte i to bit i.
inline uint64_t gatherHighBits(uint64_t highs)
{
    return ((highs >> 7) * UINT64_C(0x0102040810204080)) >> 56;
}

// For the 64 bytes at p: bit i of *separators set when byte i separates
// tokens, of the result set when it is a NUL. Bytes at or past limit count
// as NULs.
inline uint64_t classify64(const char *p, const char *limit, uint64_t *separators)
{
    uint64_t seps = 0, nuls = 0;
#if defined(__SSE2__)
    if (limit - p >= 64) {
        const __m128i comma = _mm_set1_epi8(','), blank = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t'), feed = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
        for (int w = 0; w < 4; ++w) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * w));
            const __m128i sep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, blank)),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, feed)));
            seps |= uint64_t(uint32_t(_mm_movemask_epi8(sep))) << (16 * w);
            nuls |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) << (16 * w);
        }
        *separators = seps;
        return nuls;
    }
#endif
    for (int w = 0; w < 8; ++w) {
        const uint64_t word = loadWord(p + 8 * w, limit);
        const uint64_t sep = bytesEqual(word, ',') | bytesEqual(word, ' ') | bytesEqual(word, '\t') |
                             bytesEqual(word, '\n');
        seps |= gatherHighBits(sep) << (8 * w);
        nuls |= gatherHighBits(bytesEqual(word, 0)) << (8 * w);
    }
    *separators = seps;
    return nuls;
}

// The value of a token of one to eight bytes that are digits with at most
// one decimal point among them and at least one digit ("0", "0.3125", "5.",
// ".5"), the sign already taken off; such a number is m / 10^k with m below
// 10^8 and k at most 7, both exact doubles, so the one division rounds to
// the double nearest the decimal value: strtod's result. text has eight
// readable bytes. Returns: false for any other token.
inline bool convertShort(const char *text, size_t length, double *value)
{
    const uint64_t word = loadLittleEndian64(text);
    const uint64_t keep = length == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * length)) - 1;
    const uint64_t x = (word ^ 0x3030303030303030u) & keep; // a digit byte becomes 0 to 9
    // A byte of the token other than a digit gets bits in its high half.
    const uint64_t other = ((x + 0x0606060606060606u) | x) & 0xF0F0F0F0F0F0F0F0u & keep;
    uint64_t packed = x;
    int digits = int(length);
    int decimals = 0;
    if (other) {
        const int point = __builtin_ctzll(other) >> 3;
        if ((other & (other - 1) & ~(uint64_t(0xF0) << (8 * point))) != 0 || ((x >> (8 * point)) & 0xFF) != 0x1E)
            return false; // a second such byte, or one that is not the point
        if (length == 1)
            return false; // the point alone
        const uint64_t below = (uint64_t(1) << (8 * point)) - 1; // the point taken out
        packed = (x & below) | ((x >> 8) & ~below);
        digits -= 1;
        decimals = digits - point;
    }
    // The digits moved to the top behind leading zeros, then combined in
    // pairs, fours and eights.
    uint64_t v = packed << (8 * (8 - digits));
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * 0x000F424000000064u)
         + (((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >> 32;
    *value = exactDouble(uint32_t(v)) / kExactPowersOfTen[decimals];
    return true;
}

// Converts the token [start, end) as nnAtof converts it; end is a
// separator or the NUL of the text, and may be overwritten with a NUL.
inline double convertToken(char *start, char *end, const char *limit)
{
    double value = 0.0;
    const bool sign = *start == '-' || *start == '+';
    const char *digits = start + sign;
    const size_t length = size_t(end - digits);
    if (length >= 1 && length <= 8 && limit - digits >= 8 && convertShort(digits, length, &value))
        return *start == '-' ? -value : value;
    const char *stop = nullptr;
    if (readPlainDecimal(start, &value, &stop) && stop == end)
        return value;
    *end = '\0';
    return nnAtof(start);
}

// ---- the line scan of nnScanLine

// For the 64 bytes at p, all readable: bit i of *separators set when byte i
// is a comma, blank or tab, of *feeds when it is a line feed, of the result
// when it is a NUL.
inline uint64_t classifyLine64(const char *p, uint64_t *separators, uint64_t *feeds)
{
    uint64_t seps = 0, lines = 0, nuls = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(','), blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t'), feed = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    for (int w = 0; w < 4; ++w) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * w));
        const __m128i sep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, blank)),
                                         _mm_cmpeq_epi8(bytes, tab));
        seps |= uint64_t(uint32_t(_mm_movemask_epi8(sep))) << (16 * w);
        lines |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))) << (16 * w);
        nuls |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) << (16 * w);
    }
#else
    for (int w = 0; w < 8; ++w) {
        const uint64_t word = loadLittleEndian64(p + 8 * w);
        seps |= gatherHighBits(bytesEqual(word, ',') | bytesEqual(word, ' ') | bytesEqual(word, '\t')) << (8 * w);
        lines |= gatherHighBits(bytesEqual(word, '\n')) << (8 * w);
        nuls |= gatherHighBits(bytesEqual(word, 0)) << (8 * w);
    }
#endif
    *separators = seps;
    *feeds = lines;
    return nuls;
}

// The bytes of the 64 at p that are a minus or a plus sign, one bit each: a
// line without them takes the conversion that reads no signs.
inline uint64_t signs64(const char *p)
{
    uint64_t signs = 0;
#if defined(__SSE2__)
    const __m128i minus = _mm_set1_epi8('-'), plus = _mm_set1_epi8('+');
    for (int w = 0; w < 4; ++w) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * w));
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(bytes, minus), _mm_cmpeq_epi8(bytes, plus));
        signs |= uint64_t(uint32_t(_mm_movemask_epi8(sign))) << (16 * w);
    }
#else
    for (int w = 0; w < 8; ++w) {
        const uint64_t word = loadLittleEndian64(p + 8 * w);
        signs |= gatherHighBits(bytesEqual(word, '-') | bytesEqual(word, '+')) << (8 * w);
    }
#endif
    return signs;
}

// Whether this build has the AVX2 conversion and this processor runs it and
// the bit instructions of the line scan, asked once.
bool wideConversionRuns()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool runs = nnConvertTokensAvx2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")
                             && __builtin_cpu_supports("popcnt");
    return runs;
#else
    return false;
#endif
}

// Writes offset + the place of every set bit of bits, lowest first, into
// out, eight at a time: a fixed number of steps rather than one that ends at
// a place no branch can foresee. out has room for the count rounded up to a
// multiple of 8. Returns: the number of set bits.
inline uint32_t countBits(uint64_t bits)
{
    bits = bits - ((bits >> 1) & 0x5555555555555555u);
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return uint32_t((bits * 0x0101010101010101u) >> 56);
}

inline uint32_t listBits(uint64_t bits, int64_t offset, int64_t *out)
{
    const uint32_t count = countBits(bits);
    // Sixteen places whatever the count (64 bytes seldom hold more tokens),
    // so that the branch below is almost always taken the same way.
    // The top bit set stands for the places past the last: never a branch.
    constexpr uint64_t kStop = uint64_t(1) << 63;
    #pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        out[k] = offset + int64_t(unsigned(__builtin_ctzll(bits | kStop)));
        bits &= bits - 1;
    }
    for (uint32_t done = 16; done < count; done += 8) {
        #pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            out[done + k] = offset + int64_t(unsigned(__builtin_ctzll(bits | kStop)));
            bits &= bits - 1;
        }
    }
    return count;
}

#if defined(__x86_64__)
// The line scan with the vector conversion runs only where the processor
// has AVX2, which classifies its bytes 32 at a time, and also counts bits
// and finds the lowest one in one instruction each (every one with AVX2
// does).
#define NN_SCAN_TARGET __attribute__((target("avx2,bmi,popcnt")))

// classifyLine64 and signs64 in one pass of two 32-byte loads, where the
// line scan runs with AVX2.
__attribute__((target("avx2"))) inline uint64_t classifyLine64Wide(const char *p, uint64_t *separators,
                                                                   uint64_t *feeds, uint64_t *signs)
{
    const __m256i comma = _mm256_set1_epi8(','), blank = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t');
    const __m256i feed = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
    const __m256i minus = _mm256_set1_epi8('-'), plus = _mm256_set1_epi8('+');
    uint64_t seps = 0, lines = 0, nuls = 0, sign = 0;
    for (int w = 0; w < 2; ++w) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * w));
        const __m256i sep = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, comma), _mm256_cmpeq_epi8(bytes, blank)),
            _mm256_cmpeq_epi8(bytes, tab));
        const __m256i signBytes = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, minus), _mm256_cmpeq_epi8(bytes, plus));
        seps |= uint64_t(uint32_t(_mm256_movemask_epi8(sep))) << (32 * w);
        lines |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, feed)))) << (32 * w);
        nuls |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, zero)))) << (32 * w);
        sign |= uint64_t(uint32_t(_mm256_movemask_epi8(signBytes))) << (32 * w);
    }
    *separators = seps;
    *feeds = lines;
    *signs = sign;
    return nuls;
}

// listBits with those instructions: the lowest place of no bits is 64, so
// the places past the last are offset + 64, never read, with no branch.
NN_SCAN_TARGET inline uint32_t listBitsQuick(uint64_t bits, int64_t offset, int64_t *out)
{
    const uint32_t count = uint32_t(__builtin_popcountll(bits));
    #pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        out[k] = offset + int64_t(_tzcnt_u64(bits));
        bits = _blsr_u64(bits);
    }
    for (uint32_t done = 16; done < count; done += 8) {
        #pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            out[done + k] = offset + int64_t(_tzcnt_u64(bits));
            bits = _blsr_u64(bits);
        }
    }
    return count;
}
#else
#define NN_SCAN_TARGET
inline uint32_t listBitsQuick(uint64_t bits, int64_t offset, int64_t *out)
{
    return listBits(bits, offset, out);
}
#endif

// A line read as a line of its own: found, cut out and read by nnScanReals
// (without the vector conversion, or when the line holds a NUL).
__attribute__((noinline)) uint32_t scanLineAlone(char *text, char *end, double *values, uint32_t count,
                                                 char **next)
{
    char *lineEnd = static_cast<char *>(std::memchr(text, '\n', size_t(end - text)));
    if (!lineEnd)
        lineEnd = end;
    *next = lineEnd < end ? lineEnd + 1 : end;
    *lineEnd = '\0';
    if (lineEnd > text && lineEnd[-1] == '\r')
        lineEnd[-1] = '\0';
    return nnScanReals(text, end + NN_SCAN_SLACK, values, count);
}

// The line scan of nnScanLine with the vector conversion. A line whose
// stretches hold no sign byte has its tokens converted by the variant that
// reads none (a sign would still send its token the exact road).
NN_SCAN_TARGET uint32_t scanLineWide(char *text, char *end, double *values, uint32_t count, char **next)
{
    const NNConvertTokens convert = nnConvertTokensAvx2;
    const char *const limit = end + NN_SCAN_SLACK;
    // Where the tokens begin and end, as offsets from text: a group of them
    // is converted at once, and a 64-byte stretch adds at most 32.
    constexpr uint32_t kGroup = 64;
    int64_t starts[kGroup + 48], ends[kGroup + 48];
    uint32_t opened = 0, closed = 0; // starts and ends held
    uint32_t taken = 0;              // values converted
    uint64_t carry = 0;              // 1 when the byte before base is inside a token
    uint64_t signs = 0;              // sign bytes in the stretches read (some may follow the line)
    for (char *base = text;; base += 64) {
        uint64_t separators = 0, feeds = 0, nuls = 0;
#if defined(__x86_64__)
        uint64_t stretchSigns = 0;
        nuls = classifyLine64Wide(base, &separators, &feeds, &stretchSigns);
        signs |= stretchSigns;
#else
        nuls = classifyLine64(base, &separators, &feeds);
        signs |= signs64(base);
#endif
        const ptrdiff_t left = end - base;
        if (left < 64)
            feeds |= ~uint64_t(0) << left; // the text ends as a line does
        int lineEnd = 64;
        if (feeds) {
            lineEnd = __builtin_ctzll(feeds);
            const uint64_t before = lineEnd ? ~uint64_t(0) >> (64 - lineEnd) : 0;
            if (nuls & before)
                return scanLineAlone(text, end, values, count, next);
            separators |= ~before; // the line end and all after it
        } else if (nuls) {
            return scanLineAlone(text, end, values, count, next);
        }
        const uint64_t inside = ~separators;
        const uint64_t behind = (inside << 1) | carry; // the byte before each is inside
        carry = inside >> 63;
        const int64_t offset = base - text;
        opened += listBitsQuick(inside & ~behind, offset, starts + opened);
        closed += listBitsQuick(~inside & behind, offset, ends + closed);
        // One carriage return before the line end is not part of the line.
        if (lineEnd < 64 && closed > 0 && ends[closed - 1] == offset + lineEnd && text[ends[closed - 1] - 1] == '\r') {
            if (--ends[closed - 1] == starts[closed - 1]) {
                --closed;
                --opened;
            }
        }
        const uint32_t wanted = count - taken;
        if (closed >= wanted || lineEnd < 64) {
            const uint32_t n = closed < wanted ? closed : wanted;
            (signs ? convert : nnConvertUnsignedTokensAvx2)(text, starts, ends, n, values + taken, limit);
            taken += n;
            char *feed = base + lineEnd;
            if (lineEnd == 64)
                feed = left > 64 ? static_cast<char *>(std::memchr(base + 64, '\n', size_t(left - 64))) : nullptr;
            *next = feed && feed < end ? feed + 1 : end;
            return taken;
        }
        if (closed >= kGroup) {
            (signs ? convert : nnConvertUnsignedTokensAvx2)(text, starts, ends, closed, values + taken, limit);
            taken += closed;
            if (opened > closed)
                starts[0] = starts[closed];
            opened -= closed;
            closed = 0;
        }
    }
}

} // namespace

extern "C" {

int nnReadLine(FILE *stream, NNLine *line)
{
    if (!stream || !line)
        return 0;
    // getline takes the line out of the stream's buffer with one search and
    // one copy, and leaves the stream just past the line feed, as reading it
    // character by character would.
    const ssize_t got = getline(&line->text, &line->capacity, stream);
    if (got <= 0)
        return 0;
    size_t used = size_t(got);
    if (line->text[used - 1] == '\n')
        --used;
    else if (std::ferror(stream))
        return 0; // a read error never passes off the part read so far as a line
    // A CR LF line end reads exactly as a LF.
    if (used > 0 && line->text[used - 1] == '\r')
        --used;
    line->text[used] = '\0';
    // The bytes after the end are given values too: the numbers are read
    // eight bytes at a time, up to the end of the buffer.
    const size_t slack = line->capacity - used - 1;
    std::memset(line->text + used + 1, 0, slack < 8 ? slack : 8);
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
    // strtoll stands in for strtol, so that the digits are read as a 64-bit
    // long reads them wherever long is narrower: "2147483648" gives the same
    // count on every processor. The low 32 bits are kept, as (int) keeps them.
    const long long value = strtoll_l(token, nullptr, 10, cLocale());
    return static_cast<uint32_t>(static_cast<unsigned long long>(value));
}

double nnAtof(const char *token)
{
    if (!token)
        return 0.0;
    double value = 0.0;
    const char *end = nullptr;
    if (readPlainDecimal(token, &value, &end))
        return value;
    return strtod_l(token, nullptr, cLocale());
}

int nnNextReal(NNLine *line, double *value)
{
    if (!line || !line->cursor || !value)
        return 0;
    return takeReal(line->cursor, line->text + line->capacity, value);
}

uint32_t nnNextReals(NNLine *line, double *values, uint32_t count)
{
    if (!line || !line->cursor || !values)
        return 0;
    char *p = line->cursor;
    const char *limit = line->text + line->capacity;
    uint32_t taken = 0;
    while (taken < count && takeReal(p, limit, &values[taken]))
        ++taken;
    line->cursor = p;
    return taken;
}

uint32_t nnScanReals(char *text, const char *limit, double *values, uint32_t count)
{
    if (!text || !values || !limit || limit < text)
        return 0;
    // The separators of 64 bytes at a time are found together, so that every
    // token's place is known without reading the token before it, and the
    // tokens of a line are converted side by side.
    uint32_t taken = 0;
    char *tokenStart = nullptr;
    for (char *base = text; taken < count; base += 64) {
        uint64_t separators = 0;
        const uint64_t nuls = classify64(base, limit, &separators);
        const bool last = nuls != 0;
        if (last) // the text ends at its first NUL: all after it separates
            separators |= ~uint64_t(0) << __builtin_ctzll(nuls);
        const uint64_t inside = ~separators;
        int pos = 0;
        while (pos < 64) {
            if (!tokenStart) {
                const uint64_t starts = inside >> pos;
                if (!starts)
                    break;
                pos += __builtin_ctzll(starts);
                tokenStart = base + pos;
            }
            const uint64_t ends = separators >> pos;
            if (!ends)
                break; // the token goes on in the next 64 bytes
            pos += __builtin_ctzll(ends);
            values[taken++] = convertToken(tokenStart, base + pos, limit);
            tokenStart = nullptr;
            if (taken == count)
                return taken;
        }
        if (last)
            break;
    }
    return taken;
}

double nnConvertToken(char *start, char *end, const char *limit)
{
    // The byte after the token is given back: the line reads the same if it
    // is scanned again.
    const char kept = *end;
    const double value = convertToken(start, end, limit);
    *end = kept;
    return value;
}

uint32_t nnScanLine(char *text, char *end, double *values, uint32_t count, char **next, int wide)
{
    if (!text || !end || !values || !next || end < text)
        return 0;
    // Without the vector conversion the line is read as a line of its own:
    // found, cut and scanned token after token.
    if (!wide || !wideConversionRuns())
        return scanLineAlone(text, end, values, count, next);
    return scanLineWide(text, end, values, count, next);
}

int nnFormatFixed5(char *buffer, size_t size, double value)
{
    if (buffer && size >= NN_FIXED5_MAX)
        return formatFixed5(buffer, value, std::fegetround() == FE_TONEAREST);
    return nnSnprintf(buffer, size, "%7.5f", value);
}

size_t nnFormatFixed5Line(char *buffer, const double *values, uint32_t count, int endsLine)
{
    return nnFormatFixed5LineIn(buffer, values, count, endsLine, std::fegetround() == FE_TONEAREST, 1);
}

size_t nnFormatFixed5LineIn(char *buffer, const double *values, uint32_t count, int endsLine, int nearestMode,
                            int wide)
{
    if (!buffer || (!values && count))
        return 0;
    const bool nearest = nearestMode != 0;
    char *out = buffer;
    uint32_t i = 0;
#if defined(__x86_64__)
    const bool quads = wide && count >= 4 && quadFormatRuns();
#endif
#if defined(__SSE2__)
    if (nearest)
        while (i + 2 <= count) {
#if defined(__x86_64__)
            if (quads && i + 4 <= count && quickFixed5Quad(out, values + i, endsLine && i + 4 == count ? '\n' : ',')) {
                out += 32;
                i += 4;
                continue;
            }
#endif
            const char last = endsLine && i + 2 == count ? '\n' : ',';
            if (quickFixed5Pair(out, values + i, ',', last)) {
                out += 16;
                i += 2;
                continue;
            }
            for (uint32_t k = 0; k < 2; ++k, ++i) {
                const int length = formatFixed5(out, values[i], true);
                if (length < 0) {
                    *buffer = '\0';
                    return 0; // printf failed
                }
                out += length;
                *out++ = k == 1 ? last : ',';
            }
        }
#endif
    for (; i < count; ++i) {
        const char after = endsLine && i + 1 == count ? '\n' : ',';
        if (nearest) {
            if (const uint64_t word = quickFixed5(values[i], after)) {
                storeLittleEndian64(out, word);
                out += 8;
                continue;
            }
        }
        const int length = formatFixed5(out, values[i], nearest);
        if (length < 0) {
            *buffer = '\0';
            return 0; // printf failed
        }
        out += length;
        *out++ = after;
    }
    *out = '\0';
    return size_t(out - buffer);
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

int nnReaderOpen(NNTextReader *reader, const char *path)
{
    *reader = NNTextReader{};
    reader->fd = -1;
    if (!path) {
        errno = EINVAL;
        return 0;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    reader->fd = fd;
    reader->ownsFd = 1;
    return 1;
}

void nnReaderAttach(NNTextReader *reader, int fd)
{
    *reader = NNTextReader{};
    reader->fd = fd;
}

void nnReaderClose(NNTextReader *reader)
{
    if (!reader)
        return;
    if (reader->ownsFd && reader->fd >= 0)
        close(reader->fd);
    std::free(reader->buffer);
    *reader = NNTextReader{};
    reader->fd = -1;
}

namespace {

// Reads more bytes into the reader's buffer. The current line (the unread
// bytes, at most limit of them) may still need limit + 1 bytes in all, its
// line feed included; a read never asks for much more, so a file without
// line feeds costs at most a few KB past the limit.
// Returns: the bytes read (0 at the end), or -1 with reader->error set, or
// -2 when memory runs out.
ssize_t fillReader(NNTextReader *reader, size_t limit)
{
    const size_t kChunk = 65536;
    const size_t kLeast = 4096;
    if (reader->start > 0 && reader->capacity - reader->end < kLeast) {
        std::memmove(reader->buffer, reader->buffer + reader->start, reader->end - reader->start);
        reader->end -= reader->start;
        reader->start = 0;
    }
    const size_t have = reader->end - reader->start;
    const size_t line = limit > SIZE_MAX / 4 ? SIZE_MAX / 4 : limit + 1;
    size_t want = line > have ? line - have : 1;
    if (want < kLeast)
        want = kLeast;
    if (reader->capacity - reader->end < kLeast) {
        size_t grown = reader->capacity < kChunk ? kChunk : reader->capacity * 2;
        if (grown > reader->end + want && reader->end + want > reader->capacity)
            grown = reader->end + want;
        char *bigger = static_cast<char *>(std::realloc(reader->buffer, grown));
        if (!bigger)
            return -2;
        reader->buffer = bigger;
        reader->capacity = grown;
    }
    size_t room = reader->capacity - reader->end;
    if (room > want)
        room = want;
    if (room > (size_t(1) << 24))
        room = size_t(1) << 24;
    for (;;) {
        const ssize_t got = read(reader->fd, reader->buffer + reader->end, room);
        if (got >= 0) {
            reader->end += size_t(got);
            if (got == 0)
                reader->atEnd = 1;
            return got;
        }
        if (errno != EINTR) {
            reader->error = errno;
            return -1;
        }
    }
}

// Copies bytes of length into line->text as nnReadLine leaves a line.
bool takeLine(NNLine *line, const char *bytes, size_t used)
{
    if (used > 0 && bytes[used - 1] == '\r')
        --used;
    const size_t needed = used + 1 + 8;
    if (line->capacity < needed) {
        size_t grown = line->capacity ? line->capacity : 256;
        while (grown < needed)
            grown *= 2;
        char *bigger = static_cast<char *>(std::realloc(line->text, grown));
        if (!bigger)
            return false;
        line->text = bigger;
        line->capacity = grown;
    }
    std::memcpy(line->text, bytes, used);
    line->text[used] = '\0';
    std::memset(line->text + used + 1, 0, 8);
    line->cursor = line->text;
    return true;
}

} // namespace

int nnReaderNextLine(NNTextReader *reader, NNLine *line, size_t limit)
{
    if (!reader || !line || reader->fd < 0)
        return NN_LINE_ERROR;
    size_t searched = 0; // bytes of this line already looked at
    for (;;) {
        const char *begin = reader->buffer + reader->start;
        const size_t have = reader->end - reader->start;
        // The line feed may follow limit bytes.
        const size_t window = have < limit + 1 ? have : limit + 1;
        const char *feed = window > searched
            ? static_cast<const char *>(std::memchr(begin + searched, '\n', window - searched))
            : nullptr;
        if (feed) {
            const size_t used = size_t(feed - begin);
            if (!takeLine(line, begin, used))
                return NN_LINE_NO_MEMORY;
            reader->start += used + 1;
            ++reader->lineNumber;
            return NN_LINE_READ;
        }
        searched = window;
        if (have > limit)
            return NN_LINE_TOO_LONG;
        if (reader->atEnd) {
            if (have == 0)
                return NN_LINE_END;
            if (!takeLine(line, begin, have))
                return NN_LINE_NO_MEMORY;
            reader->start = reader->end;
            ++reader->lineNumber;
            return NN_LINE_READ;
        }
        if (reader->error)
            return NN_LINE_ERROR;
        const ssize_t got = fillReader(reader, limit);
        if (got == -1)
            return NN_LINE_ERROR; // a read error never passes off a part as a line
        if (got == -2)
            return NN_LINE_NO_MEMORY;
    }
}

size_t nnLineLimit(uint64_t count)
{
    const uint64_t kPerValue = 330;
    const uint64_t kMost = uint64_t(SIZE_MAX / 4);
    if (count > (kMost - NN_LINE_LIMIT_HEADER) / kPerValue)
        return size_t(kMost);
    return size_t(NN_LINE_LIMIT_HEADER + count * kPerValue);
}

int nnReadCount(const char *token, uint32_t *count, int64_t *read)
{
    errno = 0;
    const long long value = token ? strtoll_l(token, nullptr, 10, cLocale()) : 0;
    if (read)
        *read = value;
    if (value > (long long)UINT32_MAX)
        return NN_COUNT_TOO_LARGE;
    if (value < (long long)INT32_MIN)
        return NN_COUNT_TOO_SMALL;
    // atoi's int, taken as unsigned: "-1" is 4294967295, "3000000000" itself.
    *count = uint32_t(int64_t(value) & 0xFFFFFFFF);
    return NN_COUNT_OK;
}

int nnNumberShape(const char *token, int integer)
{
    if (!token || !*token)
        return 2;
    char *end = nullptr;
    if (integer)
        (void)strtoll_l(token, &end, 10, cLocale());
    else
        (void)strtod_l(token, &end, cLocale());
    if (end == token)
        return 2;
    return *end ? 1 : 0;
}

} // extern "C"
