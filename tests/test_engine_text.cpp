// test_engine_text.cpp - the text helpers of the engine against the C
// library they stand in for: every number read as strtod reads it in the C
// locale, every "%7.5f" written as snprintf writes it, every line read whole,
// and an evaluation whose result file is byte for byte the old one.
#include "nn_text.h"
#include "nn_tokens.h"
#include "nnet.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

using mavotest::NetPtr;
using mavotest::readFile;
using mavotest::TempDir;
using mavotest::writeFile;

namespace {

locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// What the C library gives: atof in the C locale.
double referenceAtof(const char *token)
{
    return strtod_l(token, nullptr, cLocale());
}

uint64_t bitsOf(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits)
{
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What the C library gives: snprintf "%7.5f" in the C locale.
std::string referenceFixed5(double value)
{
    char text[400];
    locale_t previous = uselocale(cLocale());
    std::snprintf(text, sizeof text, "%7.5f", value);
    uselocale(previous);
    return text;
}

std::string fixed5(double value)
{
    char text[NN_FIXED5_MAX];
    const int length = nnFormatFixed5(text, sizeof text, value);
    EXPECT_EQ(length, int(std::strlen(text)));
    return text;
}

// Checks nnAtof on token, and nnNextReals and nnScanReals on a line that holds it between
// other tokens, against strtod. Returns: true when all agreed (the failures
// are reported here).
bool agreesWithStrtod(const std::string &token)
{
    const uint64_t expected = bitsOf(referenceAtof(token.c_str()));
    const uint64_t got = bitsOf(nnAtof(token.c_str()));
    EXPECT_EQ(got, expected) << "nnAtof(\"" << token << "\") = " << fromBits(got) << ", strtod gives "
                             << fromBits(expected);
    // On a line the token is read in place, up to eight bytes at a time:
    // once with the line's end right after it, once with digits behind the
    // end of the line inside the buffer, which must not count.
    bool lineAgrees = true;
    for (const char *end : {",8", "\n"}) {
        for (const std::string &behind : {std::string(), std::string(1, '\0') + "12345678"}) {
            std::string text = "7," + token + end + behind;
            const std::string original = text; // nnNextReals writes NULs into text
            NNLine line = {text.data(), text.size() + 1, text.data()};
            double values[3] = {};
            const uint32_t wanted = end[0] == ',' ? 3 : 2;
            const uint32_t taken = nnNextReals(&line, values, 3);
            // A token holding no separator is one token; the others are
            // split as nnNextToken splits them, which the line tests cover.
            if (token.find_first_of(", \t\n") != std::string::npos || token.empty())
                continue;
            EXPECT_EQ(taken, wanted) << token;
            EXPECT_EQ(bitsOf(values[1]), expected) << "nnNextReals on \"" << token << "\"";
            if (wanted == 3) {
                EXPECT_EQ(values[2], 8.0) << token;
            }
            lineAgrees = lineAgrees && taken == wanted && bitsOf(values[1]) == expected;
            // nnScanReals finds the separators 64 bytes at a time: the token
            // also once across the end of such a stretch.
            for (size_t pad : {size_t(0), size_t(61)}) {
                if (behind.empty())
                    break;
                std::string scanned = std::string(pad, ' ') + original;
                double scan[3] = {};
                const uint32_t got = nnScanReals(scanned.data(), scanned.data() + scanned.size() + 1, scan, 3);
                EXPECT_EQ(got, wanted) << token;
                EXPECT_EQ(bitsOf(scan[1]), expected) << "nnScanReals on \"" << token << "\"";
                lineAgrees = lineAgrees && got == wanted && bitsOf(scan[1]) == expected;
                // nnScanLine, as the first line of a block, both ways. A
                // carriage return before the line feed is not part of the
                // line: a token of nothing else is then no token.
                const uint32_t wantedInLine = wanted - (end[0] == '\n' && token == "\r");
                for (int wide : {0, 1}) {
                    std::string block = std::string(pad, ' ') + original + std::string(NN_SCAN_SLACK, '\0');
                    char *end = block.data() + block.size() - NN_SCAN_SLACK;
                    char *next = nullptr;
                    double line[3] = {};
                    const uint32_t taken = nnScanLine(block.data(), end, line, 3, &next, wide);
                    EXPECT_EQ(taken, wantedInLine) << token << " wide " << wide;
                    if (wantedInLine < wanted)
                        continue;
                    EXPECT_EQ(bitsOf(line[1]), expected) << "nnScanLine on \"" << token << "\", wide " << wide;
                    lineAgrees = lineAgrees && taken == wanted && bitsOf(line[1]) == expected;
                }
            }
        }
    }
    return got == expected && lineAgrees;
}

} // namespace

// ---------------------------------------------------------------- numbers

TEST(TextNumbers, TokensReadAsStrtodReadsThem)
{
    const char *tokens[] = {
        // plain numbers as the data files hold them
        "0", "-0", "+0", "0.0", "-0.0", "1", "1.0", "0.3125", "0.0625", "0.5", "-0.75", "+1", "+0.25", "10",
        "000123", "0000.3125", "-000.5", ".5", "-.5", "+.5", "5.", "-5.", "0.1", "0.2", "0.3", "0.7",
        "123456", "0.000001", "0.123456789",
        // exponents, whole and cut short
        "1e5", "1E5", "1e+5", "1e-5", "1.e5", ".5e1", "2.5E-3", "1e", "1e+", "1e-", "1E", "1ex", "1e5e3", "1e0",
        "1e-0000000000000000000000000000000307", "1e0000000000000000000000001", "123e-22", "123e22", "1e22",
        "1e23", "1e-22", "1e-23", "9007199254740992e22", "9007199254740993e-22", "4503599627370497e-22",
        // no number at all, or something after it
        "", ".", "-", "+", "-.", "+-1", "-+1", "--1", "e5", ".e5", "x", "1.5abc", "1.5.3", "12,5", "3;4", "1..2",
        "1-2", "0.5%", "7\xef\xbc\x91",
        // hexadecimal
        "0x1p3", "0X1P-3", "-0x10", "+0x.8", "0x", "0xg", "0x1.fffffffffffffp1023", "0x1p-1074", "00x1", "0.x1",
        // infinities and not-a-numbers
        "inf", "-inf", "+inf", "INF", "Infinity", "-INFINITY", "infx", "nan", "-nan", "NAN", "nan(123)",
        "nan(0x7)", "nan(", "nanx", "in", "na",
        // blanks that strtod skips and a separator does not split
        "\v1", "\f2", "\r3", "\r", "1\r", "\v-0.5e1",
        // more digits than a double holds
        "3.14159265358979323846264338327950288", "123456789012345678901234567890", "9007199254740993",
        "9007199254740992", "9007199254740991", "18446744073709551615", "18446744073709551616",
        "99999999999999999999", "0.1000000000000000055511151231257827", "0.10000000000000000555111512312578271",
        "0.30000000000000001665334536938165", "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        "0.000000000000000000000000000000000000000000001", "0.0000000000000000000000000000",
        "-0.00000000000000000000000000000000000", "00000000000000000000000000000000000001",
        "1.0000000000000000000000000000000000000000000000000000000000000000000000000000001",
        // the edges of the double range
        "4.9406564584124654e-324", "5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "2.47032822920623272088e-324", "1e-320", "-1e-320", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "2.2250738585072014e-308", "2.2250738585072009e-308",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "-1.7976931348623159e308",
        "1e308", "1e309", "-1e309", "1e-400", "-1e-400", "1e99999999999999999999", "1e-99999999999999999999",
        "0e99999", "0e-99999", "0.0000000000000000000000000000001e31", "100000000000000000000000e-23",
    };
    for (const char *token : tokens) {
        SCOPED_TRACE(std::string("token \"") + token + "\"");
        agreesWithStrtod(token);
    }
    EXPECT_EQ(nnAtof(nullptr), 0.0);
}

TEST(TextNumbers, CountsReadAsAtoiReadsThemWithA64BitLong)
{
    // The same counts on every processor, 32-bit ones included, where long
    // is too narrow to hold some of these digits.
    const struct { const char *token; uint32_t count; } cases[] = {
        {"0", 0}, {"7", 7}, {"+5", 5}, {" 12abc", 12}, {"x", 0}, {"-1", 4294967295u},
        {"2147483647", 2147483647u}, {"2147483648", 2147483648u}, {"4294967295", 4294967295u},
        {"4294967297", 1}, {"-2147483649", 2147483647u},
        {"99999999999999999999", 4294967295u}, // read as the largest 64-bit number
    };
    for (const auto &c : cases)
        EXPECT_EQ(nnAtoU32(c.token), c.count) << "\"" << c.token << "\"";
}

// Tokens converted side by side, given where each begins and ends, by every
// conversion this build and processor have: the one road for any token, the
// vector one, and the vector one for lines without signs, which must still
// give a token that holds a sign the bits of strtod.
TEST(TextNumbers, TokenGroupsConvertedAsStrtodConvertsThem)
{
    const char *const tokens[] = {"0", "1", "0.0", "0.3125", "-0.5", "+2.25", "-0", "-0.0", ".5", "5.", "-.5", "+5.",
                                  "12345678", "1234567.", "0.123456", "-1234567", "+0.00001", "99999999", "-", "+",
                                  ".", "-.", "1.2.3", "1-2", "--1", "+-1", "1e5", "-1e-5", "0x10", "inf", "-nan",
                                  "abc", "123456789", "-12345678", "0.1234567", "3.14159265358979"};
    std::vector<NNConvertTokens> converters = {[](char *text, const int64_t *starts, const int64_t *ends,
                                                  uint32_t count, double *values, const char *limit) {
        for (uint32_t k = 0; k < count; ++k)
            values[k] = nnConvertToken(text + starts[k], text + ends[k], limit);
    }};
#if defined(__x86_64__)
    if (nnConvertTokensAvx2 && __builtin_cpu_supports("avx2")) {
        converters.push_back(nnConvertTokensAvx2);
        converters.push_back(nnConvertUnsignedTokensAvx2);
    }
#endif
    // Every count from 1 to all of them, each token once in every lane.
    const size_t n = sizeof tokens / sizeof tokens[0];
    for (size_t shift = 0; shift < 4; ++shift) {
        std::string text;
        std::vector<int64_t> starts, ends;
        std::vector<uint64_t> expected;
        for (size_t k = 0; k < n; ++k) {
            const char *token = tokens[(k + shift) % n];
            starts.push_back(int64_t(text.size()));
            text += token;
            ends.push_back(int64_t(text.size()));
            text += ',';
            expected.push_back(bitsOf(referenceAtof(token)));
        }
        text += std::string(NN_SCAN_SLACK, '\0');
        const std::string original = text;
        for (size_t c = 0; c < converters.size(); ++c)
            for (uint32_t count = 1; count <= n; ++count) {
                std::vector<double> values(count);
                converters[c](text.data(), starts.data(), ends.data(), count, values.data(),
                              text.data() + text.size());
                for (uint32_t k = 0; k < count; ++k)
                    EXPECT_EQ(bitsOf(values[k]), expected[k])
                        << "converter " << c << ", token \"" << tokens[(k + shift) % n] << "\" of " << count;
                EXPECT_EQ(text, original) << "converter " << c << ": the text is given back";
            }
    }
}

TEST(TextNumbers, RandomNumbersReadAsStrtodReadsThem)
{
    std::mt19937_64 random(20261222);
    const char *formats[] = {"%.17g", "%g", "%.6f", "%.3e", "%.25g", "%a"};
    char text[512];
    int failures = 0;
    const int count = int(mavotest::countForThisRun(1000000, 100000));
    // Doubles of every kind, printed in the ways files hold them.
    for (int i = 0; i < count && failures < 20; ++i) {
        double value = 0.0;
        switch (i % 4) {
        case 0: value = fromBits(random()); break; // any pattern: denormals, inf, nan too
        case 1: value = std::uniform_real_distribution<double>(0.0, 1.0)(random); break;
        case 2: value = double(int64_t(random() % 2001) - 1000) / double(uint64_t(1) << (random() % 12)); break;
        default: value = std::uniform_real_distribution<double>(-1e6, 1e6)(random); break;
        }
        const char *format = formats[(i / 4) % (sizeof formats / sizeof formats[0])];
        if (std::strcmp(format, "%.6f") == 0 && std::fabs(value) > 1e30)
            format = "%.17g";
        std::snprintf(text, sizeof text, format, value);
        failures += !agreesWithStrtod(text);
    }
    // Digit strings of random shape: up to 30 digits, a point anywhere,
    // leading zeros, an exponent up to 340 either way.
    for (int i = 0; i < count && failures < 20; ++i) {
        std::string token;
        if (random() % 3 == 0)
            token += random() % 2 ? '-' : '+';
        const int digits = int(random() % 30) + 1;
        const int point = int(random() % (digits + 2)) - 1;
        const int zeros = random() % 4 == 0 ? int(random() % 25) : 0;
        token.append(size_t(zeros), '0');
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                token += '.';
            token += char('0' + random() % 10);
        }
        if (random() % 2) {
            token += random() % 2 ? 'e' : 'E';
            const int exponent = int(random() % 681) - 340;
            token += std::to_string(random() % 8 == 0 ? exponent : exponent % 30);
        }
        failures += !agreesWithStrtod(token);
    }
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------- "%7.5f"

TEST(TextNumbers, FixedFiveDecimalsWrittenAsPrintfWritesThem)
{
    std::vector<double> values = {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.123456, 0.999995, 0.999994999, 0.9999951, 9.999995, 10.0, 99.999995,
        123456.789, 4294967295.0, 4294967295.999995, 4294967296.0, 4294967297.5, 1e10, 1e15, 1e300, -1e300,
        DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 5e-324, -5e-324, 1e-310, 0.000005, 0.0000049999999, 0.000015,
        0.000025, -0.000005, -0.0000049999, -1e-9, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3,
        std::nextafter(1.0, 0.0), std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0),
        HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), std::nan("123"), fromBits(0x7ff0000000000001u),
        fromBits(0xfff8000000000000u),
    };
    // Ties: multiples of 2^-k land exactly half-way between two five-decimal
    // values from k = 6 on, and printf rounds them to the even neighbour.
    for (int k = 0; k <= 24; ++k)
        for (int m = 0; m < 4000; ++m) {
            const double value = std::ldexp(double(m), -k) + double(m % 7);
            values.push_back(value);
            values.push_back(-value);
        }
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
        switch (i % 5) {
        case 0: values.push_back(fromBits(random())); break;
        case 1: values.push_back(std::uniform_real_distribution<double>(0.0, 1.0)(random)); break;
        case 2: values.push_back(std::uniform_real_distribution<double>(-20.0, 20.0)(random)); break;
        case 3: values.push_back(std::ldexp(double(random() % 1000000), -int(random() % 40))); break;
        default: values.push_back(std::uniform_real_distribution<double>(0.0, 8589934592.0)(random)); break;
        }
    }
    int failures = 0;
    for (double value : values) {
        const std::string expected = referenceFixed5(value);
        const std::string got = fixed5(value);
        if (got != expected && ++failures <= 20)
            ADD_FAILURE() << "value " << std::hexfloat << value << ": \"" << got << "\", printf gives \""
                          << expected << "\"";
    }
    EXPECT_EQ(failures, 0);

    // A line of them, and printf's own answer for a buffer that is too small.
    const double row[] = {0.5, -0.0, 1e300, std::nan(""), 0.015625, 7.0};
    std::string expected;
    for (double value : row)
        expected += referenceFixed5(value) + ",";
    expected.back() = '\n';
    std::vector<char> text(6 * (NN_FIXED5_MAX + 1) + 1);
    EXPECT_EQ(nnFormatFixed5Line(text.data(), row, 6, 1), expected.size());
    EXPECT_EQ(std::string(text.data()), expected);
    EXPECT_EQ(nnFormatFixed5Line(text.data(), row, 2, 0), 17u);
    EXPECT_STREQ(text.data(), "0.50000,-0.00000,");
    // -0.0 among values of the quick road, where four or two go at a time.
    const double zeros[] = {0.25, -0.0, 0.5, 0.75, -0.0, 0.125};
    for (int wide : {1, 0}) {
        EXPECT_EQ(nnFormatFixed5LineIn(text.data(), zeros, 6, 1, 1, wide), 50u);
        EXPECT_STREQ(text.data(), "0.25000,-0.00000,0.50000,0.75000,-0.00000,0.12500\n") << "wide " << wide;
    }
    char small[4] = "xyz";
    EXPECT_EQ(nnFormatFixed5(small, sizeof small, 0.5), 7);
    EXPECT_STREQ(small, "0.5");
    EXPECT_EQ(nnFormatFixed5(nullptr, 0, -2.5), 8);
}

// The values a sigmoid gives, 0 to 1, and the rest of 0 to 8, where the text
// is one digit and five decimals: every value near a rounding half-way point
// (the exact ties among them), the ends of the range and millions of random
// ones, each alone and in lines of every length up to 24, against printf.
TEST(TextNumbers, FixedFiveDecimalsOfSigmoidValuesWrittenAsPrintfWritesThem)
{
    std::vector<double> values = {0.0, 1.0, 0.999995, 0.9999949999999999, 0.99999500000000002, 7.999995,
                                  std::nextafter(8.0, 0.0), 8.0, 8.000001, 9.999995, 5e-324, 1e-300, 0.000005,
                                  std::nextafter(0.000005, 0.0), std::nextafter(0.000005, 1.0), -0.0, -1e-9};
    std::mt19937_64 random(11);
    const uint64_t halves = mavotest::countForThisRun(400000, 40000);
    for (uint64_t i = 0; i < halves; ++i) {
        // Near (n + 1/2) / 10^5: the double nearest it and its neighbours.
        const uint64_t n = i < 2000 ? i : i < 4000 ? 100000 - (i - 2000) : random() % 800000;
        double near = (double(n) + 0.5) / 100000.0;
        for (int step = 0; step < 4; ++step)
            near = std::nextafter(near, 0.0);
        for (int step = 0; step < 9; ++step, near = std::nextafter(near, 8.0))
            values.push_back(near);
    }
    // Exact ties: the odd multiples of 2^-6 (times 10^5 they are n + 1/2),
    // every one below 8, and values of few bits around them.
    for (int m = 1; m < 512; m += 2)
        values.push_back(std::ldexp(double(m), -6));
    for (int k = 0; k <= 30; ++k)
        for (int m = 0; m < 2000; ++m)
            values.push_back(std::ldexp(double(random() % (uint64_t(8) << k)), -k));
    const uint64_t randoms = mavotest::countForThisRun(2000000, 100000);
    for (uint64_t i = 0; i < randoms; ++i) {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        values.push_back(i % 3 == 0 ? 1.0 / (1.0 + std::exp(-40.0 * (u - 0.5))) : i % 3 == 1 ? u : 8.0 * u);
    }
    int failures = 0;
    std::vector<char> text(24 * (NN_FIXED5_MAX + 1) + 1);
    for (size_t i = 0; i < values.size();) {
        const uint32_t count = uint32_t(std::min<size_t>(1 + i % 24, values.size() - i));
        const int endsLine = int(i % 2);
        std::string expected;
        for (uint32_t k = 0; k < count; ++k) {
            const std::string one = referenceFixed5(values[i + k]);
            const std::string got = fixed5(values[i + k]);
            if (got != one && ++failures <= 20)
                ADD_FAILURE() << "value " << std::hexfloat << values[i + k] << ": \"" << got << "\", printf gives \""
                              << one << "\"";
            expected += one + (endsLine && k + 1 == count ? "\n" : ",");
        }
        // Four values at a time where the processor runs it, and two.
        for (int wide : {1, 0}) {
            const size_t length = nnFormatFixed5LineIn(text.data(), values.data() + i, count, endsLine, 1, wide);
            if ((length != expected.size() || std::string(text.data()) != expected) && ++failures <= 20)
                ADD_FAILURE() << "line \"" << text.data() << "\", printf gives \"" << expected << "\", wide " << wide;
        }
        const size_t length = nnFormatFixed5Line(text.data(), values.data() + i, count, endsLine);
        if ((length != expected.size() || std::string(text.data()) != expected) && ++failures <= 20)
            ADD_FAILURE() << "line \"" << text.data() << "\", printf gives \"" << expected << "\"";
        i += count;
    }
    EXPECT_EQ(failures, 0);
}

TEST(TextNumbers, FixedFiveDecimalsFollowTheRoundingMode)
{
    const double values[] = {0.015625, 0.123456, -0.123456, 0.999999, 2.0 / 3, -2.0 / 3, 0.25, 0.8};
    const uint32_t count = sizeof values / sizeof values[0];
    std::vector<char> text(count * (NN_FIXED5_MAX + 1) + 1);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<std::string> got, expected;
        std::string line;
        for (double value : values) {
            got.push_back(fixed5(value));
            expected.push_back(referenceFixed5(value));
            line += expected.back() + ",";
        }
        line.back() = '\n';
        // A line, with the mode asked for, and told: told not to be the
        // nearest is right in every mode.
        const std::string asked(text.data(), nnFormatFixed5Line(text.data(), values, count, 1));
        const std::string told(text.data(),
                               nnFormatFixed5LineIn(text.data(), values, count, 1, mode == FE_TONEAREST, 1));
        const std::string slow(text.data(), nnFormatFixed5LineIn(text.data(), values, count, 1, 0, 1));
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(got, expected) << "rounding mode " << mode;
        EXPECT_EQ(asked, line) << "rounding mode " << mode;
        EXPECT_EQ(told, line) << "rounding mode " << mode;
        EXPECT_EQ(slow, line) << "rounding mode " << mode;
    }
}

// ---------------------------------------------------------------- lines and tokens

TEST(TextLines, ReadWholeAndLeaveTheStreamAfterTheLine)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"one CR only", "a\r\r\n", {"a\r"}},
        {"CR inside", "a\rb\n", {"a\rb"}},
        {"last line without LF", "a\nb", {"a", "b"}},
        {"last line a lone CR", "a\n\r", {"a", ""}},
        {"blank lines", "\n\n", {"", ""}},
        {"nothing", "", {}},
        {"longer than any buffer", std::string(100000, '7') + "\n8\n", {std::string(100000, '7'), "8"}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file("lines.txt"), c.text));
        FILE *stream = std::fopen(dir.file("lines.txt").c_str(), "r");
        ASSERT_NE(stream, nullptr);
        NNLine line = {};
        std::vector<std::string> lines;
        while (nnReadLine(stream, &line))
            lines.push_back(line.text);
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(std::feof(stream));
        EXPECT_FALSE(std::ferror(stream));
        nnLineFree(&line);
        std::fclose(stream);
    }
    // Other readers of the same stream go on just after the line.
    ASSERT_TRUE(writeFile(dir.file("mixed.txt"), "1,2\r\nxyz\n"));
    FILE *stream = std::fopen(dir.file("mixed.txt").c_str(), "r");
    ASSERT_NE(stream, nullptr);
    NNLine line = {};
    ASSERT_EQ(nnReadLine(stream, &line), 1);
    EXPECT_EQ(std::fgetc(stream), 'x');
    nnLineFree(&line);
    std::fclose(stream);
    EXPECT_EQ(nnReadLine(nullptr, &line), 0);
}

TEST(TextLines, NumbersTakenAsTokensAndAtofTakeThem)
{
    const char *lines[] = {
        "0.5,0.25,1",
        ",,0.5,,\t 1e3  -2,",
        "1.5abc,0x1p3 inf,nan(7),-nan\t+.5e1,1e,e1",
        "\v1,\r2,3\r,4",
        "  ",
        "",
        "9007199254740993,1e-400,1e400,2.2250738585072012e-308,0.1000000000000000055511151231257827",
    };
    for (const char *text : lines) {
        SCOPED_TRACE(std::string("line \"") + text + "\"");
        std::string a = text, b = text, c = text;
        NNLine byToken = {a.data(), a.size() + 1, a.data()};
        NNLine byReal = {b.data(), b.size() + 1, b.data()};
        NNLine byReals = {c.data(), c.size() + 1, c.data()};
        std::vector<uint64_t> expected;
        while (const char *token = nnNextToken(&byToken))
            expected.push_back(bitsOf(referenceAtof(token)));
        std::vector<uint64_t> got;
        double value = 0.0;
        while (nnNextReal(&byReal, &value))
            got.push_back(bitsOf(value));
        EXPECT_EQ(got, expected);
        std::vector<double> values(expected.size() + 2, -1.0);
        EXPECT_EQ(nnNextReals(&byReals, values.data(), uint32_t(values.size())), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(bitsOf(values[i]), expected[i]) << "token " << i;
        EXPECT_EQ(values[expected.size()], -1.0);
        // The lines are left as nnNextToken leaves them.
        EXPECT_EQ(byReal.cursor - byReal.text, byToken.cursor - byToken.text);
        EXPECT_EQ(byReals.cursor - byReals.text, byToken.cursor - byToken.text);
        EXPECT_EQ(b, a);
        EXPECT_EQ(c, a);
    }
    // Taking fewer than the line holds leaves the rest for the next call.
    std::string text = "1,2,3,4";
    NNLine line = {text.data(), text.size() + 1, text.data()};
    double values[2] = {};
    EXPECT_EQ(nnNextReals(&line, values, 2), 2u);
    EXPECT_STREQ(nnNextToken(&line), "3");
    EXPECT_EQ(nnNextReal(&line, values), 1);
    EXPECT_EQ(values[0], 4.0);
    EXPECT_EQ(nnNextReal(&line, values), 0);
    NNLine empty = {};
    EXPECT_EQ(nnNextReal(&empty, values), 0);
    EXPECT_EQ(nnNextReals(&empty, values, 2), 0u);
}

namespace {

// A line of a block as the evaluation always read it: cut at its line feed,
// one carriage return before the end dropped, then nnScanReals.
uint32_t referenceScanLine(const std::string &block, size_t at, std::vector<double> &values, size_t *next)
{
    size_t feed = block.find('\n', at);
    if (feed == std::string::npos)
        feed = block.size();
    *next = feed < block.size() ? feed + 1 : feed;
    std::string line = block.substr(at, feed - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    line.append(64, '\0');
    return nnScanReals(line.data(), line.data() + line.size(), values.data(), uint32_t(values.size()));
}

// Scans block line by line with nnScanLine (both ways) and with the
// reference, taking count values of each line. Returns: the lines that
// differed (reported here).
int scanLinesDiffer(const std::string &block, uint32_t count)
{
    int differences = 0;
    for (int wide : {0, 1}) {
        std::string copy = block + std::string(NN_SCAN_SLACK, '\0');
        char *const text = copy.data();
        char *const end = text + block.size();
        size_t at = 0;
        for (int line = 1; at < block.size() || (line == 1 && block.empty()); ++line) {
            std::vector<double> want(count, -7.0), got(count, -7.0);
            size_t wantNext = 0;
            const uint32_t wanted = referenceScanLine(block, at, want, &wantNext);
            char *next = nullptr;
            const uint32_t taken = nnScanLine(text + at, end, got.data(), count, &next, wide);
            bool same = taken == wanted && next == text + wantNext;
            for (uint32_t i = 0; same && i < wanted; ++i)
                same = bitsOf(got[i]) == bitsOf(want[i]);
            if (!same && ++differences <= 5)
                ADD_FAILURE() << "line " << line << " wide " << wide << ": " << taken << " values, next at "
                              << (next ? next - text : -1) << "; expected " << wanted << ", next at " << wantNext
                              << "; block \"" << block.substr(at, 80) << "\"";
            if (!next || next <= text + at)
                break;
            at = size_t(next - text);
        }
    }
    return differences;
}

} // namespace

TEST(TextLines, BlockLinesScannedAsEachLineAlone)
{
    // Line ends, carriage returns, NULs, short and long lines, counts
    // reached before the line ends, the last line without a line feed.
    const std::string blocks[] = {
        "1,2,3\n4,5,6\n",
        "1,2,3\r\n4,5\r\n\r\n,\r\n1,2,\r\n1,2\r\r\n\r",
        "0.5 0.25\t1\n\n  \n,,,\n7",
        std::string("1,2\0,3\n4,\0\n5,6,7\n", 17),
        std::string("\0\n1,2,3", 7),
        "1.5abc,0x1p3 inf,nan(7),-nan\t+.5e1,1e,e1\n\v1,\r2,3\r,4\n-,+,.,-.,+-1,1-2,5.,.5,-0,+0\n",
        "12345678,-1234567,+1234567,1234567.,.1234567,0.1234567,00000000,-0000000,123456789\n",
        "9007199254740993,1e-400,1e400,2.2250738585072012e-308,0.1000000000000000055511151231257827\n",
    };
    for (const std::string &block : blocks)
        for (uint32_t count : {1u, 3u, 12u})
            EXPECT_EQ(scanLinesDiffer(block, count), 0);
    // Every place of a line and its end against the 64-byte stretches.
    for (size_t pad = 0; pad < 70; ++pad)
        for (const char *line : {"0.25,1\r\n", "1,0.5,\r\n2\n", "7,8,9"})
            EXPECT_EQ(scanLinesDiffer(std::string(pad, ' ') + line + "3,4\n", 3), 0) << "pad " << pad;
    // A line of many tokens, more than one group of them.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += std::to_string(i % 7) + (i % 5 ? ".5" : "") + (i % 3 ? "," : " \t");
    many += "\r\n1\n";
    for (uint32_t count : {63u, 64u, 65u, 200u, 300u, 301u})
        EXPECT_EQ(scanLinesDiffer(many, count), 0) << count;
    EXPECT_EQ(scanLinesDiffer("", 2), 0);
}

TEST(TextLines, RandomBlockLinesScannedAsEachLineAlone)
{
    std::mt19937_64 random(1712);
    const char *odd[] = {"nan", "-nan", "inf", "1e400", "0x1p-2", "+.5", "1.5abc", "-0", ".", "-", "1e5",
                         "\r", "12345678", "123456789", "-1234567", "0.30000000000000004", "\v7", "1,5"};
    const char *separators[] = {",", " ", "\t", ", ", ",,"};
    int differences = 0;
    for (int b = 0; b < 400 && differences == 0; ++b) {
        std::string block;
        for (int line = 0; line < 50; ++line) {
            const int tokens = int(random() % 90);
            for (int t = 0; t < tokens; ++t) {
                char text[64];
                switch (random() % 6) {
                case 0: std::snprintf(text, sizeof text, "%s", odd[random() % (sizeof odd / sizeof odd[0])]); break;
                case 1: std::snprintf(text, sizeof text, "%.17g", fromBits(random())); break;
                case 2: std::snprintf(text, sizeof text, "%g", double(int(random() % 2001) - 1000) / 16); break;
                default: std::snprintf(text, sizeof text, "%.*f", int(random() % 8), double(random() % 100000) / 997); break;
                }
                block += text;
                block += separators[random() % 5];
            }
            block += random() % 4 ? "\n" : "\r\n";
        }
        if (random() % 2)
            block.pop_back(); // the last line without its line feed
        differences += scanLinesDiffer(block, 1 + uint32_t(random() % 80));
    }
    EXPECT_EQ(differences, 0);
}

// ---------------------------------------------------------------- evaluation

namespace {

// The result file as it has always been written: tokens split at commas,
// blanks, tabs and line feeds, read with strtod, run with NNRun and printed
// with printf "%7.5f". Lines after the header are the patterns.
std::string expectedResult(NNet *net, const std::vector<std::string> &patterns)
{
    std::string result;
    std::vector<double> inputs(net->numInput), outputs(net->numOutput);
    for (std::string pattern : patterns) {
        if (!pattern.empty() && pattern.back() == '\r')
            pattern.pop_back();
        size_t at = 0;
        for (uint32_t i = 0; i < net->numInput; ++i) {
            at = pattern.find_first_not_of(", \t", at);
            const size_t end = pattern.find_first_of(", \t", at);
            inputs[i] = referenceAtof(pattern.substr(at, end - at).c_str());
            at = end;
        }
        NNRun(net, inputs.data(), outputs.data());
        for (uint32_t o = 0; o < net->numOutput; ++o)
            result += referenceFixed5(outputs[o]) + (o + 1 < net->numOutput ? "," : "\n");
    }
    return result;
}

} // namespace

TEST(TextEvaluate, ResultFileByteForByteAsPrintfWritesIt)
{
    struct Shape { uint32_t in, hidden, out; };
    // The digits network, and one with more outputs than one write gathers.
    const Shape shapes[] = {{64, 32, 10}, {3, 5, 30}};
    std::mt19937_64 random(64);
    const char *oddTokens[] = {"nan", "-nan", "inf", "-inf", "1e400", "0x1p-2", "+.5", "1.5abc",
                               "\v0.25", "1e", "4.9406564584124654e-324", "123456789012345678901234567890"};
    TempDir dir;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.in) + "-" + std::to_string(shape.hidden) + "-" + std::to_string(shape.out));
        srand(11);
        NetPtr net(NNCreate(shape.in, shape.hidden, shape.out));
        ASSERT_TRUE(net);
        std::vector<std::string> patterns;
        for (int p = 0; p < 400; ++p) {
            std::string line;
            for (uint32_t i = 0; i < shape.in; ++i) {
                char value[64];
                switch (random() % 8) {
                case 0: std::snprintf(value, sizeof value, "%.17g", std::uniform_real_distribution<double>(-3, 3)(random)); break;
                case 1: std::snprintf(value, sizeof value, "%d", int(random() % 2)); break;
                case 2: std::snprintf(value, sizeof value, "%g", double(random() % 17) / 16); break;
                case 3: std::snprintf(value, sizeof value, "%s", p % 5 == 0 ? oddTokens[random() % 12] : "0.0"); break;
                default: std::snprintf(value, sizeof value, "%.4f", std::uniform_real_distribution<double>(0, 1)(random)); break;
                }
                line += value;
                line += i + 1 < shape.in ? (random() % 6 ? "," : " ,\t") : "";
            }
            if (p % 3 == 0)
                line += ",1,0,target,columns";
            if (p % 7 == 0)
                line += "\r";
            if (p == 17)
                line += "," + std::string(10000, '9'); // a line far beyond 8192 characters
            patterns.push_back(line);
        }
        std::string input = std::to_string(shape.in) + "," + std::to_string(shape.out) + ",400\n";
        for (const std::string &line : patterns)
            input += line + "\n";
        input += "lines after the announced ones are never read\n";
        ASSERT_TRUE(writeFile(dir.file("in.csv"), input));
        ASSERT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("out.csv").c_str()), 400);
        // Which of two NaN operands an addition or product passes on is the
        // processor's choice of operand register, which the compiler may
        // swap: NaN inputs may come out as "nan" or "-nan" in either file.
        auto sameNan = [](std::string text) {
            for (size_t at = 0; (at = text.find("-nan", at)) != std::string::npos;)
                text.replace(at, 4, " nan");
            return text;
        };
        const std::string expected = sameNan(expectedResult(net.get(), patterns));
        const std::string got = sameNan(readFile(dir.file("out.csv")));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        size_t differ = 0;
        while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ])
            ++differ;
        EXPECT_EQ(differ, expected.size()) << "first difference near \"" << got.substr(differ - std::min<size_t>(differ, 40), 80) << "\"";
    }
}
