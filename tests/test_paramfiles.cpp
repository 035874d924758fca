// test_paramfiles.cpp - the binary parameter file, the C table and the CSV
// parameter file: exact layouts from hand-set networks, readers fed broken
// and hostile files, and saves that must never destroy the file they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nnet.h"
#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"
#include "hostile_files.h"

using mavotest::TempDir;
using mavotest::fileExists;
using mavotest::listDir;
using mavotest::readFile;
using mavotest::writeFile;

using mavotest::NetPtr;

using mavotest::FileKind;

namespace {

const std::string kFixtures = std::string(MAVO_FIXTURES) + "/paramfiles";

// A network of the given sizes with the given weights and thresholds.
NNet *makeNet(uint32_t numInput, uint32_t numHidden, uint32_t numOutput,
              const std::vector<double> &weights, const std::vector<double> &thresholds)
{
    NNet *net = NNCreate(numInput, numHidden, numOutput);
    if (!net)
        return nullptr;
    for (size_t i = 0; i < weights.size(); ++i)
        net->weights[i] = weights[i];
    for (size_t i = 0; i < thresholds.size(); ++i)
        net->thresholds[i] = thresholds[i];
    return net;
}

// The 2-3-1 network of the layout tests. Weight positions, in the record's
// order: in0->h0, in1->h0, in0->h1, in1->h1, in0->h2, in1->h2, h0->o0,
// h1->o0, h2->o0.
const std::vector<double> kWeights231 = {1.0, -2.0, 0.5, 0.25, -0.75, 3.0, 1.5, -1.0, 0.125};
const std::vector<double> kThresholds231 = {2.0, -0.5, 0.0, 4.0};

NetPtr net231() { return NetPtr(makeNet(2, 3, 1, kWeights231, kThresholds231)); }

// Bytes from hexadecimal pairs separated by blanks.
std::string bytesFromHex(const std::string &hex)
{
    std::string bytes;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t weightCount(const NNet *net) { return net->numHidden * (net->numInput + net->numOutput); }
uint32_t thresholdCount(const NNet *net) { return net->numHidden + net->numOutput; }

// Weights and thresholds equal bit for bit, sums and activations all 0.0.
void expectSameParameters(const NNet *expected, const NNet *actual)
{
    ASSERT_NE(actual, nullptr);
    ASSERT_EQ(actual->numInput, expected->numInput);
    ASSERT_EQ(actual->numHidden, expected->numHidden);
    ASSERT_EQ(actual->numOutput, expected->numOutput);
    for (uint32_t i = 0; i < weightCount(expected); ++i)
        EXPECT_EQ(bitsOf(actual->weights[i]), bitsOf(expected->weights[i])) << "weight " << i;
    for (uint32_t i = 0; i < thresholdCount(expected); ++i) {
        EXPECT_EQ(bitsOf(actual->thresholds[i]), bitsOf(expected->thresholds[i])) << "threshold " << i;
        EXPECT_EQ(bitsOf(actual->sums[i]), bitsOf(0.0));
    }
    for (uint32_t i = 0; i < expected->numInput + expected->numHidden + expected->numOutput; ++i)
        EXPECT_EQ(bitsOf(actual->activations[i]), bitsOf(0.0));
}

// Whether the next rand() is the first one after srand(seed): nothing has
// drawn from the generator since the seed was set.
bool randUntouchedSince(unsigned seed)
{
    int next = rand();
    srand(seed);
    return next == rand();
}

std::string withLineEnds(const std::vector<std::string> &lines, const char *end = "\n")
{
    std::string text;
    for (auto &line : lines)
        text += line + end;
    return text;
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

using Writer = int (*)(const NNet *, const char *);
struct WriterCase {
    const char *name;
    Writer write;
};
const WriterCase kWriters[] = {
    {"NNSave", NNSave},
    {"NNSaveCTable", NNSaveCTable},
    {"NNExportCsv", NNExportCsv},
};

class ParamFiles : public ::testing::Test {
protected:
    void SetUp() override { srand(20240601); }
    TempDir dir;
};

// ---- binary parameter file ----

// The 2-3-1 image, worked out by hand: header, then each double's IEEE 754
// bits least significant byte first.
const char kImage231Hex[] =
    "4d 41 56 4f 02 00 00 00 03 00 00 00 01 00 00 00 "
    "00 00 00 00 00 00 f0 3f "  // 1.0
    "00 00 00 00 00 00 00 c0 "  // -2.0
    "00 00 00 00 00 00 e0 3f "  // 0.5
    "00 00 00 00 00 00 d0 3f "  // 0.25
    "00 00 00 00 00 00 e8 bf "  // -0.75
    "00 00 00 00 00 00 08 40 "  // 3.0
    "00 00 00 00 00 00 f8 3f "  // 1.5
    "00 00 00 00 00 00 f0 bf "  // -1.0
    "00 00 00 00 00 00 c0 3f "  // 0.125
    "00 00 00 00 00 00 00 40 "  // threshold 2.0
    "00 00 00 00 00 00 e0 bf "  // -0.5
    "00 00 00 00 00 00 00 00 "  // 0.0
    "00 00 00 00 00 00 10 40";  // 4.0

TEST_F(ParamFiles, BinaryFileOf231HoldsTheHandComputedBytes)
{
    NetPtr net = net231();
    ASSERT_TRUE(net);
    const std::string expected = bytesFromHex(kImage231Hex);
    ASSERT_EQ(expected.size(), 120u);

    EXPECT_EQ(NNImageSize(net.get()), 120u);
    EXPECT_EQ(NNSerialize(net.get(), nullptr), 120u);
    std::string image(120, '\0');
    EXPECT_EQ(NNSerialize(net.get(), reinterpret_cast<unsigned char *>(image.data())), 120u);
    EXPECT_EQ(image, expected);

    const std::string path = dir.file("net.mvo");
    ASSERT_EQ(NNSave(net.get(), path.c_str()), 1);
    const std::string file = readFile(path);
    EXPECT_EQ(file.substr(0, 16), bytesFromHex("4d 41 56 4f 02 00 00 00 03 00 00 00 01 00 00 00"));
    EXPECT_EQ(file, expected);
    EXPECT_EQ(listDir(dir.path()), "net.mvo\n");

    NetPtr one(makeNet(1, 1, 1, {}, {}));
    EXPECT_EQ(NNImageSize(one.get()), 48u);
}

TEST_F(ParamFiles, ImageSizeRefusesRecordsWhoseImageDoesNotFit)
{
    EXPECT_EQ(NNImageSize(nullptr), 0u);
    EXPECT_EQ(NNSerialize(nullptr, nullptr), 0u);
    struct Sizes {
        uint32_t numInput, numHidden, numOutput, expected;
    } cases[] = {
        {0, 3, 1, 0},
        {2, 0, 1, 0},
        {2, 3, 0, 0},
        {1, 1u << 28, 1, 0},          // the weights fit, the image does not
        {1, 65536, 65535, 0},         // W = 65536 * 65536 = 2^32
        {0xFFFFFFFFu, 1, 1, 0},       // node count wraps
        {1, 178956970, 1, 0},          // 16 + 8 * (3 * 178956970 + 1) = 2^32 + 8
        {1, 178956969, 1, 4294967280u} // the largest such image below 2^32
    };
    for (const Sizes &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numInput << "-" << c.numHidden << "-" << c.numOutput);
        // A record that only claims the sizes: nothing may touch its arrays.
        NNet fake = {c.numInput, c.numHidden, c.numOutput, nullptr, nullptr, nullptr, nullptr};
        EXPECT_EQ(NNImageSize(&fake), c.expected);
        if (c.expected == 0) {
            unsigned char buffer[16] = {0};
            EXPECT_EQ(NNSerialize(&fake, buffer), 0u);
            EXPECT_EQ(buffer[0], 0);
            EXPECT_EQ(NNSave(&fake, dir.file("fake.mvo").c_str()), 0);
            EXPECT_EQ(NNSaveCTable(&fake, dir.file("fake.c").c_str()), 0);
            EXPECT_EQ(NNExportCsv(&fake, dir.file("fake.csv").c_str()), 0);
        }
    }
    EXPECT_EQ(listDir(dir.path()), "");
}

TEST_F(ParamFiles, BinaryRoundTripIsBitIdenticalAndDrawsLikeCreate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    NetPtr net(makeNet(2, 3, 1,
                       {nan, -0.0, inf, -inf, fromBits(0x7FF4000000000123ull) /* signalling NaN */,
                        fromBits(0xFFF8000000000abcull) /* negative NaN with payload */,
                        std::numeric_limits<double>::denorm_min(), -1.0 / 3.0, 1e300},
                       {-0.0, nan, 0.1, -std::numeric_limits<double>::max()}));
    ASSERT_TRUE(net);
    const std::string path = dir.file("odd_values.mvo");
    ASSERT_EQ(NNSave(net.get(), path.c_str()), 1);

    srand(99);
    NetPtr loaded(NNLoad(path.c_str()));
    expectSameParameters(net.get(), loaded.get());
    // The record came from NNCreate, which drew W + T random values.
    int next = rand();
    srand(99);
    for (uint32_t i = 0; i < 9 + 4; ++i)
        rand();
    EXPECT_EQ(next, rand());
}

TEST_F(ParamFiles, BinaryFileLoadsWithExtraBytesButNotWithAnyTruncation)
{
    const std::string valid = bytesFromHex(kImage231Hex);
    NetPtr expected = net231();

    const std::string longer = dir.file("longer.mvo");
    ASSERT_TRUE(writeFile(longer, valid + "trailing bytes"));
    NetPtr loaded(NNLoad(longer.c_str()));
    expectSameParameters(expected.get(), loaded.get());

    const std::string path = dir.file("short.mvo");
    for (size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "prefix of " << length << " bytes");
        ASSERT_TRUE(writeFile(path, valid.substr(0, length)));
        NNet *net = NNLoad(path.c_str());
        EXPECT_EQ(net, nullptr);
        NNFree(net);
    }
}

TEST_F(ParamFiles, BinaryLoadRefusesBadMagicAndMissingFiles)
{
    const std::string valid = bytesFromHex(kImage231Hex);
    const char *magics[] = {"MAVP", "mavo", "OVAM", "\0AVO"};
    const std::string path = dir.file("bad.mvo");
    for (const char *magic : magics) {
        SCOPED_TRACE(magic + 1);
        ASSERT_TRUE(writeFile(path, std::string(magic, 4) + valid.substr(4)));
        EXPECT_EQ(NNLoad(path.c_str()), nullptr);
    }
    EXPECT_EQ(NNLoad(nullptr), nullptr);
    EXPECT_EQ(NNLoad(dir.file("missing.mvo").c_str()), nullptr);
    EXPECT_EQ(NNLoad(dir.path().c_str()), nullptr);
}

TEST_F(ParamFiles, HostileBinaryHeadersFailBeforeAnythingIsMade)
{
    // Each header of the shared table as it is, and followed by the body of
    // a sound 2, 3, 1 image, which must not make a header good.
    const std::string body = bytesFromHex(kImage231Hex).substr(16);
    const std::string path = dir.file("hostile.mvo");
    for (const mavotest::HostileFile &c : mavotest::hostileFiles()) {
        if (c.kind != FileKind::Params)
            continue;
        SCOPED_TRACE(c.name);
        for (const std::string &content : {c.bytes, c.bytes.substr(0, 16) + body}) {
            if (content == bytesFromHex(kImage231Hex) || content.substr(0, 16) == bytesFromHex(kImage231Hex).substr(0, 16))
                continue; // the one sound header, which the body completes
            ASSERT_TRUE(writeFile(path, content));
            srand(7);
            EXPECT_EQ(NNLoad(path.c_str()), nullptr);
            EXPECT_TRUE(randUntouchedSince(7)) << "a record was created";
        }
    }
}

// ---- C table ----

TEST_F(ParamFiles, CTableOf111MatchesTheGoldenFile)
{
    NetPtr net(makeNet(1, 1, 1, {1.0, -2.0}, {0.5, -0.75}));
    ASSERT_TRUE(net);
    const std::string path = dir.file("table.c");
    ASSERT_EQ(NNSaveCTable(net.get(), path.c_str()), 1);
    const std::string text = readFile(path);
    EXPECT_EQ(text, readFile(kFixtures + "/table_111.c"));
    EXPECT_EQ(splitLines(text).size(), 5u);
}

TEST_F(ParamFiles, CTableRowsOf231)
{
    NetPtr net = net231();
    const std::string path = dir.file("table.c");
    ASSERT_EQ(NNSaveCTable(net.get(), path.c_str()), 1);
    const std::vector<std::string> lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "static unsigned char tbl[] = {");
    EXPECT_EQ(lines.back(), "} ;");
    const std::regex fullRow("\t(0x[0-9a-f]{2}, ){15}0x[0-9a-f]{2},");
    const std::regex lastRow("\t(0x[0-9a-f]{2}, ){7}0x[0-9a-f]{2}");
    for (size_t row = 1; row <= 7; ++row)
        EXPECT_TRUE(std::regex_match(lines[row], fullRow)) << lines[row];
    EXPECT_TRUE(std::regex_match(lines[8], lastRow)) << lines[8];
    // -0.75 in the fifth weight shows a byte above 0x7f in lowercase.
    EXPECT_EQ(lines[4], "\t0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe8, 0xbf, "
                        "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40,");
}

// Every "0x.." entry of a C table, as bytes.
std::string tableBytes(const std::string &text)
{
    std::string bytes;
    const std::regex entry("0x([0-9a-f]{2})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator();
         ++it)
        bytes.push_back(static_cast<char>(std::stoi((*it)[1].str(), nullptr, 16)));
    return bytes;
}

TEST_F(ParamFiles, CTableOfATrainedNetworkCompilesAndHoldsTheBinaryFile)
{
    NetPtr net(NNCreate(2, 3, 1));
    ASSERT_TRUE(net);
    const double patterns[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (int epoch = 0; epoch < 500; ++epoch)
        for (auto &p : patterns)
            ASSERT_EQ(NNTrainStep(net.get(), p, p + 2, 0.5, 0.5), 1);

    const std::string binary = dir.file("trained.mvo");
    const std::string table = dir.file("trained_table.c");
    ASSERT_EQ(NNSave(net.get(), binary.c_str()), 1);
    ASSERT_EQ(NNSaveCTable(net.get(), table.c_str()), 1);
    const std::string image = readFile(binary);
    ASSERT_EQ(image.size(), 120u);
    EXPECT_EQ(tableBytes(readFile(table)), image);

    if (std::system("gcc --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "optional tool missing: gcc";
    // A program that carries the table in its source and writes it out.
    ASSERT_TRUE(writeFile(dir.file("use_table.c"),
                          "#include <stdio.h>\n"
                          "#include \"trained_table.c\"\n"
                          "int main(int argc, char **argv)\n"
                          "{\n"
                          "    FILE *out = fopen(argv[argc - 1], \"wb\");\n"
                          "    return !out || fwrite(tbl, 1, sizeof tbl, out) != sizeof tbl || fclose(out);\n"
                          "}\n"));
    const std::string in = "cd '" + dir.path() + "' && ";
    ASSERT_EQ(std::system((in + "gcc -std=c99 -pedantic-errors -Wall -Werror -c trained_table.c "
                                "-o table.o -Wno-unused-variable").c_str()),
              0);
    ASSERT_EQ(std::system((in + "gcc -std=c99 -pedantic-errors -Wall -Werror use_table.c -o use_table")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((in + "./use_table bytes.bin").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("bytes.bin")), image);
}

// ---- CSV parameter file ----

TEST_F(ParamFiles, CsvExportOf231MatchesTheGoldenFile)
{
    NetPtr net = net231();
    const std::string path = dir.file("net.csv");
    ASSERT_EQ(NNExportCsv(net.get(), path.c_str()), 1);
    const std::string text = readFile(path);
    EXPECT_EQ(text, readFile(kFixtures + "/net_231.csv"));
    EXPECT_EQ(splitLines(text).size(), 8u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ParamFiles, CsvRoundTripKeepsEightSignificantDigits)
{
    NetPtr net(NNCreate(3, 4, 2));
    ASSERT_TRUE(net);
    // Values that need more digits than the file keeps, over a wide range.
    for (uint32_t i = 0; i < weightCount(net.get()); ++i)
        net->weights[i] = std::sin(i + 1.0) * std::pow(10.0, double(int(i % 9) - 4));
    for (uint32_t i = 0; i < thresholdCount(net.get()); ++i)
        net->thresholds[i] = std::cos(i + 0.5) * 1e-200;
    net->weights[0] = -0.0;
    net->weights[1] = std::numeric_limits<double>::infinity();
    net->thresholds[0] = std::numeric_limits<double>::quiet_NaN();

    const std::string path = dir.file("net.csv");
    ASSERT_EQ(NNExportCsv(net.get(), path.c_str()), 1);
    srand(5);
    NetPtr loaded(NNImportCsv(path.c_str()));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(randUntouchedSince(5)) << "the record should come from NNCreate";
    ASSERT_EQ(loaded->numInput, 3u);
    ASSERT_EQ(loaded->numHidden, 4u);
    ASSERT_EQ(loaded->numOutput, 2u);
    auto expectClose = [](double expected, double actual) {
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual));
        } else if (std::isinf(expected) || expected == 0.0) {
            EXPECT_EQ(bitsOf(actual), bitsOf(expected));
        } else {
            EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-8);
            EXPECT_NE(actual, expected) << "more digits survived than the format keeps";
        }
    };
    for (uint32_t i = 0; i < weightCount(net.get()); ++i) {
        SCOPED_TRACE(testing::Message() << "weight " << i);
        expectClose(net->weights[i], loaded->weights[i]);
    }
    for (uint32_t i = 0; i < thresholdCount(net.get()); ++i) {
        SCOPED_TRACE(testing::Message() << "threshold " << i);
        expectClose(net->thresholds[i], loaded->thresholds[i]);
        EXPECT_EQ(loaded->sums[i], 0.0);
    }
}

TEST_F(ParamFiles, CsvExportVariantsKeepTheFormatAndTheExactOneEveryBit)
{
    // Values whose shortest decimal needs all 17 digits, and the ends of the
    // double range; no NaN, whose payload a text cannot carry.
    const double third = 1.0 / 3.0;
    NetPtr net(makeNet(2, 3, 1,
                       {third, -0.0, 0.1, 4.9e-324, 1.7976931348623157e308, -2.2250738585072014e-308,
                        std::numeric_limits<double>::infinity(), std::sin(1.0), -1e-300},
                       {2.0 / 3.0, -0.0, 123456789.123456789, 9007199254740993.0}));
    const std::string sizesCp932 = "\x8d\x5c\x90\xac\x83\x54\x83\x43\x83\x59,2,3,1";
    const std::string sizesUtf8 = "\xe6\xa7\x8b\xe6\x88\x90\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba,2,3,1";
    const std::string hiddenThresholdsUtf8 = "\xe4\xb8\xad\xe9\x96\x93\xe5\xb1\xa4\xe3\x81\xae\xe9\x96\xbe\xe5\x80\xa4";
    struct Case {
        unsigned flags;
        std::string firstLine;
        size_t valueWidth; // characters of a value after its comma
        bool everyBit;
    };
    const Case cases[] = {
        {0, sizesCp932, 15, false},
        {NN_CSV_EXACT, sizesCp932, 23, true},
        {NN_CSV_UTF8, sizesUtf8, 15, false},
        {NN_CSV_EXACT | NN_CSV_UTF8, sizesUtf8, 23, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        const std::string path = dir.file("net.csv");
        ASSERT_EQ(NNExportCsvFormat(net.get(), path.c_str(), c.flags), 1);
        std::vector<std::string> lines = splitLines(readFile(path));
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0], c.firstLine);
        if (c.flags & NN_CSV_UTF8) {
            EXPECT_EQ(lines[3].substr(0, hiddenThresholdsUtf8.size()), hiddenThresholdsUtf8);
        }
        // The hidden thresholds' line: its label, then three values.
        size_t comma = lines[3].find(',');
        ASSERT_NE(comma, std::string::npos);
        EXPECT_EQ(lines[3].size() - comma, 3 * (1 + c.valueWidth));
        NetPtr loaded(NNImportCsv(path.c_str()));
        ASSERT_TRUE(loaded);
        if (c.everyBit) {
            expectSameParameters(net.get(), loaded.get());
        } else {
            EXPECT_NE(bitsOf(loaded->weights[0]), bitsOf(third)) << "8 digits cannot hold 1/3";
            EXPECT_NEAR(loaded->weights[0], third, 1e-8);
        }
    }
    // Without flags the file is byte for byte the one NNExportCsv writes.
    const std::string plain = dir.file("plain.csv"), flagged = dir.file("flagged.csv");
    ASSERT_EQ(NNExportCsv(net.get(), plain.c_str()), 1);
    ASSERT_EQ(NNExportCsvFormat(net.get(), flagged.c_str(), 0), 1);
    EXPECT_EQ(readFile(plain), readFile(flagged));
}

TEST_F(ParamFiles, CsvRowsOfAnyLengthRoundTrip)
{
    // 600 hidden nodes make input rows of 9600 characters; 600 outputs make
    // hidden rows as long.
    const uint32_t shapes[][3] = {{1, 600, 1}, {1, 1, 600}};
    for (auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape[0] << "-" << shape[1] << "-" << shape[2]);
        NetPtr net(NNCreate(shape[0], shape[1], shape[2]));
        ASSERT_TRUE(net);
        const std::string path = dir.file("wide.csv");
        ASSERT_EQ(NNExportCsv(net.get(), path.c_str()), 1);
        size_t longest = 0;
        for (auto &line : splitLines(readFile(path)))
            longest = std::max(longest, line.size());
        EXPECT_GT(longest, 9600u);
        // NNRandomize gives multiples of 0.0001, which eight digits hold
        // exactly: the import must give back the very same doubles.
        NetPtr loaded(NNImportCsv(path.c_str()));
        expectSameParameters(net.get(), loaded.get());
    }
}

// The lines of the 2-3-1 file as a person might type them.
std::vector<std::string> lines231()
{
    return {
        "構成サイズ,2,3,1",
        "入力00→重み,1.0,0.5,-0.75",
        "入力01→重み,-2.0,0.25,3",
        "中間層の閾値,2,-0.5,0",
        "中間00→重み,1.5",
        "中間01→重み,-1",
        "中間02→重み,0.125",
        "出力層の閾値,4.0",
    };
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct CsvCase {
    const char *name;
    std::function<std::string()> text;
    bool loads; // when it loads, it gives the 2-3-1 network
};

const CsvCase kCsvCases[] = {
    {"as written", [] { return withLineEnds(lines231()); }, true},
    {"CR LF line ends", [] { return withLineEnds(lines231(), "\r\n"); }, true},
    {"no line end after the last line",
     [] {
         std::string t = withLineEnds(lines231());
         return t.substr(0, t.size() - 1);
     },
     true},
    {"tabs", [] { return replaceAll(withLineEnds(lines231()), ",", "\t"); }, true},
    {"blanks", [] { return replaceAll(withLineEnds(lines231()), ",", " "); }, true},
    {"runs of commas and leading separators",
     [] { return replaceAll(replaceAll(withLineEnds(lines231()), ",", ",, ,\t,"), "\n", ",\n ,"); }, true},
    {"numbers as labels",
     [] {
         auto l = lines231();
         for (size_t i = 0; i < l.size(); ++i)
             l[i] = std::to_string(i + 7) + l[i].substr(l[i].find(','));
         return withLineEnds(l);
     },
     true},
    {"labels in another language and encoding",
     [] {
         auto l = lines231();
         const char *labels[] = {"sizes", "in0", "in1", "hidden-thresholds", "h0", "h1", "h2", "out"};
         for (size_t i = 0; i < l.size(); ++i)
             l[i] = labels[i] + l[i].substr(l[i].find(','));
         return withLineEnds(l);
     },
     true},
    {"extra fields everywhere",
     [] {
         auto l = lines231();
         for (auto &line : l)
             line += ",99,junk";
         return withLineEnds(l);
     },
     true},
    {"lines after the output thresholds",
     [] {
         auto l = lines231();
         l.insert(l.end(), {"", "garbage", "出力層の閾値"});
         return withLineEnds(l);
     },
     true},
    {"a word as a value reads as 0.0",
     [] {
         auto l = lines231();
         l[3] = "中間層の閾値,2,-0.5,zero";
         return withLineEnds(l);
     },
     true},
    {"input row without its label",
     [] {
         auto l = lines231();
         l[2] = "-2.0,0.25,3";
         return withLineEnds(l);
     },
     false},
    {"first input row short", [] { auto l = lines231(); l[1] = "入力00→重み,1.0,0.5"; return withLineEnds(l); }, false},
    {"last input row short", [] { auto l = lines231(); l[2] = "入力01→重み,-2.0,0.25"; return withLineEnds(l); }, false},
    {"hidden thresholds short", [] { auto l = lines231(); l[3] = "中間層の閾値,2,-0.5"; return withLineEnds(l); }, false},
    {"hidden row short", [] { auto l = lines231(); l[5] = "中間01→重み"; return withLineEnds(l); }, false},
    {"output thresholds short", [] { auto l = lines231(); l[7] = "出力層の閾値,"; return withLineEnds(l); }, false},
    {"empty line in place of a row", [] { auto l = lines231(); l[4] = ""; return withLineEnds(l); }, false},
    {"blank line in place of a row", [] { auto l = lines231(); l[4] = " ,\t"; return withLineEnds(l); }, false},
    {"output thresholds missing", [] { auto l = lines231(); l.pop_back(); return withLineEnds(l); }, false},
    {"empty file", [] { return std::string(); }, false},
};

TEST_F(ParamFiles, HandEditedCsvFiles)
{
    NetPtr expected = net231();
    const std::string path = dir.file("edited.csv");
    for (const CsvCase &c : kCsvCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path, c.text()));
        NetPtr loaded(NNImportCsv(path.c_str()));
        if (c.loads)
            expectSameParameters(expected.get(), loaded.get());
        else
            EXPECT_EQ(loaded, nullptr);
    }
    NetPtr fixture(NNImportCsv((kFixtures + "/net_231.csv").c_str()));
    expectSameParameters(expected.get(), fixture.get());
    EXPECT_EQ(NNImportCsv(nullptr), nullptr);
    EXPECT_EQ(NNImportCsv(dir.file("missing.csv").c_str()), nullptr);
}

TEST_F(ParamFiles, HostileCsvHeadersFailBeforeAnythingIsMade)
{
    // Each file of the shared table, and its header line followed by the
    // rows of a sound 2, 3, 1 file.
    const std::vector<std::string> all = lines231();
    const std::vector<std::string> rows(all.begin() + 1, all.end());
    const std::string path = dir.file("hostile.csv");
    for (const mavotest::HostileFile &c : mavotest::hostileFiles()) {
        if (c.kind != FileKind::CsvParams)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<std::string> l = {c.bytes.substr(0, c.bytes.find('\n'))};
        l.insert(l.end(), rows.begin(), rows.end());
        for (const std::string &content : {c.bytes, withLineEnds(l)}) {
            ASSERT_TRUE(writeFile(path, content));
            srand(11);
            EXPECT_EQ(NNImportCsv(path.c_str()), nullptr);
            EXPECT_TRUE(randUntouchedSince(11)) << "a record was created";
        }
    }
}

// ---- saving: nothing is lost when a save fails ----

TEST_F(ParamFiles, WritersRefuseNullArgumentsWithoutTouchingFiles)
{
    NetPtr net = net231();
    const std::string existing = dir.file("existing");
    ASSERT_TRUE(writeFile(existing, "old"));
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.write(nullptr, existing.c_str()), 0);
        EXPECT_EQ(w.write(nullptr, dir.file("new").c_str()), 0);
        EXPECT_EQ(w.write(net.get(), nullptr), 0);
        EXPECT_EQ(w.write(net.get(), dir.path().c_str()), 0); // a folder
    }
    EXPECT_EQ(readFile(existing), "old");
    EXPECT_EQ(listDir(dir.path()), "existing\n");
}

// Runs write(net, path) in a child process whose files may not grow beyond
// limit bytes. Returns: the writer's result, or -1 if the child did not end
// normally.
int writeWithFileSizeLimit(Writer write, const NNet *net, const std::string &path, rlim_t limit)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        struct rlimit rl = {limit, limit};
        if (limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(100);
        _exit(write(net, path.c_str()));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(ParamFiles, AWriteThatFailsPartWayKeepsTheOldFile)
{
    // 4-400-4 fails in the middle of the writes (a 28 kB binary file, far
    // longer text files); 2-3-1 fits the stream's buffer and fails only when
    // the file is flushed before the rename.
    NetPtr big(NNCreate(4, 400, 4));
    NetPtr small = net231();
    ASSERT_TRUE(big && small);
    struct Limit {
        const char *name;
        const NNet *net;
        rlim_t bytes;
    } limits[] = {{"in a write", big.get(), 8192}, {"in the final flush", small.get(), 64}};
    const std::string old(100, 'o');
    const std::string path = dir.file("net.out");
    for (const WriterCase &w : kWriters) {
        for (const Limit &limit : limits) {
            SCOPED_TRACE(testing::Message() << w.name << " failing " << limit.name);
            ASSERT_TRUE(writeFile(path, old));
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
            EXPECT_EQ(writeWithFileSizeLimit(w.write, limit.net, path, limit.bytes), 0);
            EXPECT_EQ(readFile(path), old);
            EXPECT_EQ(listDir(dir.path()), "net.out\n") << "a temporary file was left behind";
            // Without the limit the same save succeeds, so the limit was the cause.
            EXPECT_EQ(writeWithFileSizeLimit(w.write, limit.net, path, RLIM_INFINITY), 1);
            EXPECT_GT(readFile(path).size(), limit.bytes);
            struct stat info;
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
    }
}

// Runs the writer in a child process, as the user nobody when we are root
// (permissions do not bind root), and expects it to report failure.
// Returns: false when the child could not become nobody.
static bool saveAsNobodyFails(const WriterCase &w, const NNet *net, const std::string &path);

TEST_F(ParamFiles, AFailedFlushIsReported)
{
    // /dev/full takes every write into the stream's buffer and refuses it
    // when the buffer is flushed.
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0) << "/dev/full is part of every Linux system";
    ASSERT_TRUE(S_ISCHR(info.st_mode));
    // A saver that wrongly renamed over the device would replace it for the
    // whole machine: the writers run as an unprivileged user, which /dev
    // does not let do that.
    NetPtr net = net231();
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(saveAsNobodyFails(w, net.get(), "/dev/full")) << "cannot become the user nobody";
    }
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Runs the writer in a child process, as the user nobody when we are root
// (permissions do not bind root), and expects it to report failure.
// Returns: false when the child could not become nobody.
static bool saveAsNobodyFails(const WriterCase &w, const NNet *net, const std::string &path)
{
    const bool root = geteuid() == 0;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(w.write(net, path.c_str()));
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    if (root && WEXITSTATUS(status) == 100)
        return false;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return true;
}

TEST_F(ParamFiles, ASaveIntoAFolderThatCannotBeWrittenFailsAndLeavesNothing)
{
    NetPtr net = net231();
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.write(net.get(), "/proc/mavo-test-save.out"), 0);
        EXPECT_FALSE(fileExists("/proc/mavo-test-save.out"));
        EXPECT_EQ(w.write(net.get(), dir.file("no-such-folder/net.out").c_str()), 0);
    }

    // A read-only folder with a file in it. Permissions do not bind root, so
    // a root run tries the saves as the unprivileged user nobody.
    const std::string folder = dir.file("readonly");
    const std::string path = folder + "/net.out";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(path, "old"));
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(saveAsNobodyFails(w, net.get(), path)) << "cannot become the user nobody";
        EXPECT_EQ(readFile(path), "old");
        EXPECT_EQ(listDir(folder), "net.out\n");
    }
}

TEST_F(ParamFiles, AFileThatCannotBeWrittenIsNotReplaced)
{
    // A writable folder holding a read-only file. Opening the file for
    // writing is refused, so a save must not get round that by renaming a
    // new file over it. Run as nobody when root, which the file does not
    // even belong to then.
    NetPtr net = net231();
    const std::string folder = dir.file("open");
    const std::string path = folder + "/net.out";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(path, "old"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(saveAsNobodyFails(w, net.get(), path)) << "cannot become the user nobody";
        EXPECT_EQ(readFile(path), "old");
        EXPECT_EQ(listDir(folder), "net.out\n");
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        EXPECT_EQ(info.st_uid, geteuid());
    }
}

TEST_F(ParamFiles, ASymbolicLinkIsFollowedAndStaysALink)
{
    NetPtr net = net231();
    const std::string image = bytesFromHex(kImage231Hex);
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
    const std::string real = dir.file("real/net.mvo");
    ASSERT_TRUE(writeFile(real, "old"));
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    // A relative link, and a link to that link.
    ASSERT_EQ(symlink("../real/net.mvo", dir.file("links/first").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("links/first").c_str(), dir.file("links/second").c_str()), 0);
    ASSERT_EQ(symlink("../real/new.mvo", dir.file("links/dangling").c_str()), 0);

    // A failed save through the links keeps the file they name.
    NetPtr big(NNCreate(4, 400, 4));
    ASSERT_TRUE(big);
    EXPECT_EQ(writeWithFileSizeLimit(NNSave, big.get(), dir.file("links/second"), 8192), 0);
    EXPECT_EQ(readFile(real), "old");

    ASSERT_EQ(NNSave(net.get(), dir.file("links/second").c_str()), 1);
    EXPECT_EQ(readFile(real), image);
    struct stat info;
    ASSERT_EQ(lstat(dir.file("links/first").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat(dir.file("links/second").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    // A link to a missing file creates that file, as opening it would.
    ASSERT_EQ(NNSave(net.get(), dir.file("links/dangling").c_str()), 1);
    EXPECT_EQ(readFile(dir.file("real/new.mvo")), image);
    ASSERT_EQ(lstat(dir.file("links/dangling").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    EXPECT_EQ(listDir(dir.file("real")), "net.mvo\nnew.mvo\n");
    EXPECT_EQ(listDir(dir.file("links")), "dangling\nfirst\nsecond\n");
}

TEST_F(ParamFiles, PermissionBitsOfOldAndNewFiles)
{
    NetPtr net = net231();
    const mode_t previous = umask(027);
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.name);
        const std::string existing = dir.file(std::string(w.name) + ".old");
        ASSERT_TRUE(writeFile(existing, "old"));
        ASSERT_EQ(chmod(existing.c_str(), 0615), 0);
        ASSERT_EQ(w.write(net.get(), existing.c_str()), 1);
        struct stat info;
        ASSERT_EQ(stat(existing.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0615u);
        EXPECT_NE(readFile(existing), "old");

        const std::string created = dir.file(std::string(w.name) + ".new");
        ASSERT_EQ(w.write(net.get(), created.c_str()), 1);
        ASSERT_EQ(stat(created.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u); // 0666 less the umask 027
    }
    umask(previous);
}

TEST_F(ParamFiles, APipeIsWrittenNotReplaced)
{
    NetPtr net = net231();
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, the pipe never blocks the saver.
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(NNSave(net.get(), fifo.c_str()), 1);
    std::string received(200, '\0');
    ssize_t n = read(fd, received.data(), received.size());
    close(fd);
    ASSERT_EQ(n, 120);
    received.resize(120);
    EXPECT_EQ(received, bytesFromHex(kImage231Hex));
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(listDir(dir.path()), "pipe\n");
}

} // namespace
