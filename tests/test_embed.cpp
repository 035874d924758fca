// test_embed.cpp - the embed runtime: the image check, and networks carried
// as C tables that run bit for bit like the engine, in this process and in
// programs compiled from the generated table as C99 and as C++.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "nn_sigmoid.h"
#include "nnet.h"
#include "paramfiles.h"
#include "test_support.h"

#define MAVO_EMBED_IMPLEMENTATION
#include "mavo_embed.h"

namespace {

struct Sizes {
    uint32_t numInput, numHidden, numOutput;
};

// A network trained a few epochs on random patterns, so that its weights are
// no longer the plain multiples of 0.0001 that NNRandomize draws.
NNet *trainedNet(const Sizes &s, unsigned seed)
{
    srand(seed);
    NNet *net = NNCreate(s.numInput, s.numHidden, s.numOutput);
    if (!net)
        return nullptr;
    const int kPatterns = 8;
    std::vector<double> inputs(size_t(kPatterns) * s.numInput);
    std::vector<double> targets(size_t(kPatterns) * s.numOutput);
    for (double &v : inputs)
        v = (rand() % 2001 - 1000) / 1000.0;
    for (double &v : targets)
        v = (rand() % 1001) / 1000.0;
    for (int epoch = 0; epoch < 5; ++epoch)
        for (int p = 0; p < kPatterns; ++p)
            NNTrainStep(net, &inputs[size_t(p) * s.numInput], &targets[size_t(p) * s.numOutput],
                        0.7, 0.3);
    return net;
}

std::vector<unsigned char> imageOf(const NNet *net)
{
    std::vector<unsigned char> image(NNSerialize(net, nullptr));
    NNSerialize(net, image.data());
    return image;
}

// Input patterns of numInput values each: zeros, the extremes, negative zero,
// tiny and huge values, then random ones.
std::vector<std::vector<double>> inputPatterns(uint32_t numInput, unsigned seed)
{
    std::vector<std::vector<double>> patterns;
    for (double v : {0.0, -0.0, 1000.0, -1000.0, 1.0, -1.0, 0.5, 1e-300, 1e300, -1e300})
        patterns.push_back(std::vector<double>(numInput, v));
    std::vector<double> alternating(numInput);
    for (uint32_t i = 0; i < numInput; ++i)
        alternating[i] = i % 2 ? -1000.0 : 1000.0;
    patterns.push_back(alternating);
    srand(seed);
    for (int p = 0; p < 20; ++p) {
        std::vector<double> pattern(numInput);
        for (double &v : pattern)
            v = (rand() % 40001 - 20000) / 10000.0;
        patterns.push_back(pattern);
    }
    return patterns;
}

bool sameBits(double a, double b)
{
    if (std::isnan(a) && std::isnan(b))
        return true;  // %a does not carry a NaN's payload
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string hexDouble(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

std::vector<double> engineOutputs(NNet *net, const std::vector<double> &inputs)
{
    std::vector<double> outputs(net->numOutput);
    NNRun(net, inputs.data(), outputs.data());
    return outputs;
}

// ---- the image check ------------------------------------------------------

void putU32(unsigned char *p, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<unsigned char>(v >> (8 * b));
}

// The image length as 32-bit arithmetic that wraps would compute it: a check
// that trusts it accepts sizes whose counts overflow.
uint32_t wrappedLength(const Sizes &s)
{
    uint32_t weights = s.numHidden * (s.numInput + s.numOutput);
    uint32_t thresholds = s.numHidden + s.numOutput;
    return 16u + 8u * (weights + thresholds);
}

uint64_t trueLength(const Sizes &s)
{
    return 16u + 8u * (uint64_t(s.numHidden) * (uint64_t(s.numInput) + s.numOutput) +
                       s.numHidden + s.numOutput);
}

TEST(EmbedCheck, AcceptsSoundImagesAndRefusesBrokenOnes)
{
    enum LengthRule { kExact, kShort, kLong, kWrapped, kFixed };
    struct Case {
        const char *name;
        const char *magic;
        Sizes sizes;
        LengthRule rule;
        size_t fixedLength;  // for kFixed
        bool ok;
    } cases[] = {
        {"1-1-1", "MAVO", {1, 1, 1}, kExact, 0, true},
        {"2-3-1", "MAVO", {2, 3, 1}, kExact, 0, true},
        {"7-1-300", "MAVO", {7, 1, 300}, kExact, 0, true},
        {"lowercase magic", "mavo", {2, 3, 1}, kExact, 0, false},
        {"last magic byte wrong", "MAVP", {2, 3, 1}, kExact, 0, false},
        {"zero inputs", "MAVO", {0, 3, 1}, kExact, 0, false},
        {"zero hidden", "MAVO", {2, 0, 1}, kExact, 0, false},
        {"zero outputs", "MAVO", {2, 3, 0}, kExact, 0, false},
        {"one byte short", "MAVO", {2, 3, 1}, kShort, 0, false},
        {"one byte long", "MAVO", {2, 3, 1}, kLong, 0, false},
        {"header only", "MAVO", {1, 1, 1}, kFixed, 16, false},
        {"truncated header", "MAVO", {1, 1, 1}, kFixed, 15, false},
        {"empty", "MAVO", {1, 1, 1}, kFixed, 0, false},
        // Each of these wraps in 32 bits into a small length that the buffer
        // really has; an image check that wraps would then read far past it.
        {"inputs + outputs wrap", "MAVO", {0xffffffffu, 1, 1}, kWrapped, 0, false},
        {"hidden x (inputs + outputs) wraps", "MAVO", {0xffffu, 0x10000u, 1}, kWrapped, 0, false},
        {"hidden + outputs wrap, and the product", "MAVO", {536870907u, 0xffffffffu, 1}, kWrapped, 0, false},
        {"8 x count wraps", "MAVO", {536870913u, 1, 1}, kWrapped, 0, false},
        {"weights + thresholds wrap", "MAVO", {0xfffffffeu, 1, 1}, kWrapped, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t length = 0;
        switch (c.rule) {
        case kExact: length = size_t(trueLength(c.sizes)); break;
        case kShort: length = size_t(trueLength(c.sizes)) - 1; break;
        case kLong: length = size_t(trueLength(c.sizes)) + 1; break;
        case kWrapped:
            length = wrappedLength(c.sizes);
            ASSERT_NE(uint64_t(length), trueLength(c.sizes));
            ASSERT_GE(length, 16u);
            ASSERT_LE(length, 1u << 20);
            break;
        case kFixed: length = c.fixedLength; break;
        }
        // One spare byte so that a header can be written even into a
        // buffer the case declares shorter.
        std::vector<unsigned char> buffer(length + 16, 0x3f);
        std::memcpy(buffer.data(), c.magic, 4);
        putU32(&buffer[4], c.sizes.numInput);
        putU32(&buffer[8], c.sizes.numHidden);
        putU32(&buffer[12], c.sizes.numOutput);

        uint32_t numInput = 777, numHidden = 777, numOutput = 777;
        int result = mavoCheckImage(buffer.data(), length, &numInput, &numHidden, &numOutput);
        EXPECT_EQ(result, c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(numInput, c.sizes.numInput);
            EXPECT_EQ(numHidden, c.sizes.numHidden);
            EXPECT_EQ(numOutput, c.sizes.numOutput);
            EXPECT_EQ(mavoCheckImage(buffer.data(), length, nullptr, nullptr, nullptr), 1);
        } else {
            EXPECT_EQ(numInput, 777u);
            EXPECT_EQ(numHidden, 777u);
            EXPECT_EQ(numOutput, 777u);
            // mavoRun refuses it too, before it touches the outputs.
            std::vector<double> inputs(4, 0.5), outputs(4, 42.0), scratch(4);
            EXPECT_EQ(mavoRun(buffer.data(), length, inputs.data(), outputs.data(), scratch.data()),
                      0);
            EXPECT_EQ(outputs, std::vector<double>(4, 42.0));
        }
    }
    EXPECT_EQ(mavoCheckImage(nullptr, 48, nullptr, nullptr, nullptr), 0);
}

TEST(EmbedCheck, AgreesWithTheEngineImageOfRealNetworks)
{
    for (Sizes s : {Sizes{1, 1, 1}, Sizes{2, 3, 1}, Sizes{4, 130, 3}}) {
        srand(11);
        NNet *net = NNCreate(s.numInput, s.numHidden, s.numOutput);
        ASSERT_NE(net, nullptr);
        std::vector<unsigned char> image = imageOf(net);
        ASSERT_EQ(image.size(), size_t(trueLength(s)));
        uint32_t numInput = 0, numHidden = 0, numOutput = 0;
        EXPECT_EQ(mavoCheckImage(image.data(), image.size(), &numInput, &numHidden, &numOutput), 1);
        EXPECT_EQ(numInput, s.numInput);
        EXPECT_EQ(numHidden, s.numHidden);
        EXPECT_EQ(numOutput, s.numOutput);
        NNFree(net);
    }
}

// ---- the forward pass in this process -------------------------------------

TEST(EmbedRun, HandSetNetworkGivesHandComputedOutputs)
{
    // 1-1-1 with every weight and threshold 0: the hidden node and the output
    // node both see threshold + sum = 0, so both activations are exactly 0.5.
    // With the output threshold -0.5 and weight 1, the output node sees
    // 0.5 * 1 + (-0.5) = 0 again, whatever the input.
    unsigned char image[48] = {0x4d, 0x41, 0x56, 0x4f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const double values[4] = {0.0, 1.0, 0.0, -0.5};  // w(in->h), w(h->out), th(h), th(out)
    for (int k = 0; k < 4; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &values[k], sizeof bits);
        for (int b = 0; b < 8; ++b)
            image[16 + 8 * k + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    double scratch[1];
    for (double input : {0.0, 1000.0, -1000.0}) {
        double output = -1.0;
        ASSERT_EQ(mavoRun(image, sizeof image, &input, &output, scratch), 1);
        EXPECT_EQ(scratch[0], 0.5);
        EXPECT_EQ(output, 0.5);
    }
}

TEST(EmbedRun, MatchesNNRunBitForBitAtAnyAlignment)
{
    for (Sizes s : {Sizes{1, 1, 1}, Sizes{2, 3, 1}, Sizes{4, 130, 3}}) {
        SCOPED_TRACE(std::to_string(s.numInput) + "-" + std::to_string(s.numHidden) + "-" +
                     std::to_string(s.numOutput));
        NNet *net = trainedNet(s, 1234);
        ASSERT_NE(net, nullptr);
        std::vector<unsigned char> image = imageOf(net);
        std::vector<double> scratch(s.numHidden);
        for (size_t offset : {0, 1, 3, 7}) {
            SCOPED_TRACE("image at offset " + std::to_string(offset));
            std::vector<unsigned char> buffer(offset + image.size());
            std::memcpy(buffer.data() + offset, image.data(), image.size());
            const unsigned char *placed = buffer.data() + offset;
            for (const std::vector<double> &inputs : inputPatterns(s.numInput, 99)) {
                std::vector<double> expected = engineOutputs(net, inputs);
                std::vector<double> outputs(s.numOutput, -7.0);
                ASSERT_EQ(mavoRun(placed, image.size(), inputs.data(), outputs.data(),
                                  scratch.data()),
                          1);
                for (uint32_t o = 0; o < s.numOutput; ++o)
                    EXPECT_PRED2(sameBits, outputs[o], expected[o])
                        << "output " << o << ": " << hexDouble(outputs[o]) << " vs "
                        << hexDouble(expected[o]);
                // The hidden activations the engine keeps are those in scratch.
                for (uint32_t h = 0; h < s.numHidden; ++h)
                    ASSERT_PRED2(sameBits, scratch[h], net->activations[s.numInput + h]);
            }
        }
        NNFree(net);
    }
}

TEST(EmbedRun, OutputsMayShareTheInputArray)
{
    // Two inputs, two outputs: the outputs overwrite the inputs in place.
    NNet *net = trainedNet({2, 3, 2}, 5);
    ASSERT_NE(net, nullptr);
    std::vector<unsigned char> image = imageOf(net);
    double values[2] = {0.25, -0.75};
    std::vector<double> expected = engineOutputs(net, {0.25, -0.75});
    double scratch[3];
    ASSERT_EQ(mavoRun(image.data(), image.size(), values, values, scratch), 1);
    EXPECT_PRED2(sameBits, values[0], expected[0]);
    EXPECT_PRED2(sameBits, values[1], expected[1]);
    NNFree(net);
}

TEST(EmbedRun, RefusesNullPointers)
{
    NNet *net = trainedNet({2, 3, 1}, 5);
    ASSERT_NE(net, nullptr);
    std::vector<unsigned char> image = imageOf(net);
    double inputs[2] = {0.5, 0.5}, output = 42.0, scratch[3];
    EXPECT_EQ(mavoRun(nullptr, image.size(), inputs, &output, scratch), 0);
    EXPECT_EQ(mavoRun(image.data(), image.size(), nullptr, &output, scratch), 0);
    EXPECT_EQ(mavoRun(image.data(), image.size(), inputs, nullptr, scratch), 0);
    EXPECT_EQ(mavoRun(image.data(), image.size(), inputs, &output, nullptr), 0);
    EXPECT_EQ(output, 42.0);
    NNFree(net);
}

// ---- programs compiled from a generated C table ---------------------------

std::string shellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool executable(const char *path) { return path && *path && access(path, X_OK) == 0; }

// Runs a shell command; returns its exit status, or -1 when it did not exit.
int run(const std::string &command)
{
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command that runs dir/program: through the emulator in a cross build,
// as ctest runs the test itself.
std::string programCommand(const mavotest::TempDir &dir)
{
    const std::string runner = MAVO_TEST_RUNNER;
    return (runner.empty() ? "" : runner + " ") + shellQuoted(dir.file("program"));
}

struct Compiler {
    const char *name;
    const char *path;
    const char *flags;
    // When set, the functions are compiled on their own as C with the C
    // compiler and these flags, and the program is built without them.
    const char *separateFlags;
};

const Compiler kCompilers[] = {
    {"C99 -O0", MAVO_C_COMPILER, "-x c -std=c99 -pedantic -Wall -Werror -ffp-contract=off -O0",
     nullptr},
    {"C99 -O2", MAVO_C_COMPILER, "-x c -std=c99 -pedantic -Wall -Werror -ffp-contract=off -O2",
     nullptr},
    {"C++17 -O2", MAVO_CXX_COMPILER, "-x c++ -std=c++17 -Wall -Werror -ffp-contract=off -O2",
     nullptr},
    {"C++17 program, C99 functions", MAVO_CXX_COMPILER,
     "-x c++ -std=c++17 -Wall -Werror -ffp-contract=off -O2 -DMAVO_TEST_SEPARATE",
     "-x c -std=c99 -pedantic -Wall -Werror -ffp-contract=off -O2"},
};

// Compiles source (which includes "net_table.c" from dir) into dir/program.
// Returns an empty string on success, else the compiler's messages.
std::string compile(const Compiler &compiler, const std::string &source, const mavotest::TempDir &dir)
{
    const std::string log = dir.file("compile.log");
    // The build's own arithmetic flags too: SSE2 doubles on 32-bit x86.
    const std::string includes = " " MAVO_TEST_ARITHMETIC_FLAGS
        " -I" + shellQuoted(MAVO_EMBED_DIR) + " -I" + shellQuoted(dir.path()) + " ";
    std::string command;
    std::string objects;
    if (compiler.separateFlags) {
        if (!mavotest::writeFile(dir.file("functions.c"),
                                 "#define MAVO_EMBED_IMPLEMENTATION\n#include \"mavo_embed.h\"\n"))
            return "cannot write functions.c";
        command = shellQuoted(MAVO_C_COMPILER) + " " + compiler.separateFlags + includes + "-c " +
                  shellQuoted(dir.file("functions.c")) + " -o " +
                  shellQuoted(dir.file("functions.o")) + " && ";
        objects = " -x none " + shellQuoted(dir.file("functions.o"));
    }
    command += shellQuoted(compiler.path) + " " + compiler.flags + includes + shellQuoted(source) +
               objects + " -o " + shellQuoted(dir.file("program")) + " -lm";
    if (run("(" + command + ") > " + shellQuoted(log) + " 2>&1") == 0)
        return std::string();
    std::string messages = mavotest::readFile(log);
    return messages.empty() ? "the compiler failed: " + command : messages;
}

// Reads the input patterns, numInput numbers each, from standard input and
// prints the sizes, then the outputs of every pattern as %a, one pattern a
// line. Valid C99 and C++; with MAVO_TEST_SEPARATE defined it only declares
// the functions, which then come from a C object file.
const char kTableProgram[] = R"(#ifndef MAVO_TEST_SEPARATE
#define MAVO_EMBED_IMPLEMENTATION
#endif
#include "mavo_embed.h"
#include "net_table.c"
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    uint32_t numInput, numHidden, numOutput, i;
    double *inputs, *outputs, *scratch;
    char token[128];
    int more = 1;

    if (!mavoCheckImage(tbl, sizeof tbl, &numInput, &numHidden, &numOutput))
        return 3;
    inputs = (double *)malloc(numInput * sizeof *inputs);
    outputs = (double *)malloc(numOutput * sizeof *outputs);
    scratch = (double *)malloc(numHidden * sizeof *scratch);
    if (!inputs || !outputs || !scratch)
        return 4;
    printf("%lu %lu %lu\n", (unsigned long)numInput, (unsigned long)numHidden,
           (unsigned long)numOutput);
    while (more) {
        for (i = 0; i < numInput && more; ++i) {
            if (scanf("%127s", token) == 1)
                inputs[i] = strtod(token, NULL);
            else
                more = 0;
        }
        if (!more)
            break;
        if (!mavoRun(tbl, sizeof tbl, inputs, outputs, scratch))
            return 5;
        for (i = 0; i < numOutput; ++i)
            printf(i ? " %a" : "%a", outputs[i]);
        printf("\n");
    }
    free(inputs);
    free(outputs);
    free(scratch);
    return 0;
}
)";

std::vector<std::string> splitTokens(const std::string &text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

TEST(EmbedCompiled, TableProgramsMatchNNRunBitForBit)
{
    if (!executable(MAVO_C_COMPILER) || !executable(MAVO_CXX_COMPILER))
        GTEST_SKIP() << "optional tool missing: a C or C++ compiler at " << MAVO_C_COMPILER << " / " << MAVO_CXX_COMPILER;
    for (Sizes s : {Sizes{1, 1, 1}, Sizes{2, 3, 1}, Sizes{4, 130, 3}}) {
        std::string label = std::to_string(s.numInput) + "-" + std::to_string(s.numHidden) +
                            "-" + std::to_string(s.numOutput);
        SCOPED_TRACE(label);
        mavotest::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        NNet *net = trainedNet(s, 2024);
        ASSERT_NE(net, nullptr);
        ASSERT_EQ(NNSaveCTable(net, dir.file("net_table.c").c_str()), 1);
        ASSERT_TRUE(mavotest::writeFile(dir.file("main.c"), kTableProgram));

        std::vector<std::vector<double>> patterns = inputPatterns(s.numInput, 77);
        std::string inputText;
        for (const std::vector<double> &pattern : patterns) {
            for (double v : pattern)
                inputText += hexDouble(v) + " ";
            inputText += "\n";
        }
        ASSERT_TRUE(mavotest::writeFile(dir.file("inputs.txt"), inputText));

        for (const Compiler &compiler : kCompilers) {
            SCOPED_TRACE(compiler.name);
            std::string messages = compile(compiler, dir.file("main.c"), dir);
            ASSERT_EQ(messages, "");
            ASSERT_EQ(run(programCommand(dir) + " < " + shellQuoted(dir.file("inputs.txt")) +
                          " > " + shellQuoted(dir.file("outputs.txt"))),
                      0);
            std::vector<std::string> tokens =
                splitTokens(mavotest::readFile(dir.file("outputs.txt")));
            ASSERT_EQ(tokens.size(), 3 + patterns.size() * s.numOutput);
            EXPECT_EQ(tokens[0], std::to_string(s.numInput));
            EXPECT_EQ(tokens[1], std::to_string(s.numHidden));
            EXPECT_EQ(tokens[2], std::to_string(s.numOutput));
            size_t next = 3;
            for (const std::vector<double> &pattern : patterns) {
                std::vector<double> expected = engineOutputs(net, pattern);
                for (uint32_t o = 0; o < s.numOutput; ++o, ++next) {
                    double got = std::strtod(tokens[next].c_str(), nullptr);
                    EXPECT_PRED2(sameBits, got, expected[o])
                        << "pattern starting " << hexDouble(pattern[0]) << ", output " << o
                        << ": program " << tokens[next] << ", engine " << hexDouble(expected[o]);
                }
            }
        }
        NNFree(net);
    }
}

TEST(EmbedCompiled, ShippedExampleRunsATable)
{
    if (!executable(MAVO_C_COMPILER) || !executable(MAVO_CXX_COMPILER))
        GTEST_SKIP() << "optional tool missing: a C or C++ compiler at " << MAVO_C_COMPILER << " / " << MAVO_CXX_COMPILER;
    mavotest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    NNet *net = trainedNet({2, 3, 1}, 31);
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(NNSaveCTable(net, dir.file("net_table.c").c_str()), 1);
    const std::string example = std::string(MAVO_EMBED_DIR) + "/example.c";
    // The README shows the program that ships, not an older copy of it.
    const std::string exampleText = mavotest::readFile(example);
    ASSERT_FALSE(exampleText.empty());
    EXPECT_NE(mavotest::readFile(std::string(MAVO_EMBED_DIR) + "/README.md").find(exampleText),
              std::string::npos);
    for (const Compiler &compiler : {kCompilers[1], kCompilers[2]}) {
        SCOPED_TRACE(compiler.name);
        ASSERT_EQ(compile(compiler, example, dir), "");
        // %.17g round-trips a double, so the printed output parses back to
        // the engine's bits.
        ASSERT_EQ(run(programCommand(dir) + " 0.25 -1000 > " +
                      shellQuoted(dir.file("outputs.txt"))),
                  0);
        std::vector<std::string> tokens = splitTokens(mavotest::readFile(dir.file("outputs.txt")));
        ASSERT_EQ(tokens.size(), 1u);
        std::vector<double> expected = engineOutputs(net, {0.25, -1000.0});
        EXPECT_PRED2(sameBits, std::strtod(tokens[0].c_str(), nullptr), expected[0])
            << tokens[0] << " vs " << hexDouble(expected[0]);
        // A wrong number of inputs is a usage error, not a run on garbage.
        EXPECT_EQ(run(programCommand(dir) + " 0.25 > /dev/null 2>&1"), 2);
    }
    NNFree(net);
}

// ---- tables that carry test vectors ---------------------------------------

// The bytes of the array definition that begins with opening in a C table:
// every 0x.. entry up to its closing "} ;".
std::vector<unsigned char> arrayBytes(const std::string &text, const std::string &opening)
{
    std::vector<unsigned char> bytes;
    size_t at = text.find(opening);
    if (at == std::string::npos)
        return bytes;
    size_t end = text.find("} ;", at);
    for (at = text.find("0x", at); at < end; at = text.find("0x", at + 4))
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(at, 4), nullptr, 16)));
    return bytes;
}

double doubleAt(const std::vector<unsigned char> &bytes, size_t index)
{
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b)
        bits = bits << 8 | bytes[index * 8 + b];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const char kTestsOpening[] = "static const unsigned char tbl_tests[] = {";

TEST(EmbedTests, TableWithTestsStartsWithThePlainTableAndHoldsTheEngineOutputs)
{
    mavotest::TempDir dir;
    const Sizes s = {3, 5, 2};
    NNet *net = trainedNet(s, 404);
    ASSERT_NE(net, nullptr);
    // Zeros, extremes, a negative zero, a subnormal and random values: the
    // inputs go through as bits, whatever they are.
    std::vector<double> inputs = {0.0, -0.0, 1.0, 1000.0, -1000.0, 4.9e-324, 0.1, 0.2, 0.3};
    for (const std::vector<double> &pattern : inputPatterns(s.numInput, 8))
        inputs.insert(inputs.end(), pattern.begin(), pattern.end());
    const uint32_t count = uint32_t(inputs.size() / s.numInput);
    const std::vector<double> activationsBefore(net->activations,
                                                net->activations + s.numInput + s.numHidden + s.numOutput);

    ASSERT_EQ(NNSaveCTable(net, dir.file("plain.c").c_str()), 1);
    ASSERT_EQ(NNSaveCTableTests(net, dir.file("tests.c").c_str(), inputs.data(), count), 1);
    const std::string plain = mavotest::readFile(dir.file("plain.c"));
    const std::string tests = mavotest::readFile(dir.file("tests.c"));
    ASSERT_FALSE(plain.empty());
    ASSERT_GT(tests.size(), plain.size());
    EXPECT_EQ(tests.substr(0, plain.size()), plain);
    EXPECT_NE(tests.find("#define MAVO_TABLE_TESTS " + std::to_string(count) + "\n"), std::string::npos);
    EXPECT_NE(tests.find("#define MAVO_TABLE_TESTS_EXACT 0 "), std::string::npos);
    EXPECT_EQ(tests.substr(tests.size() - 4), "} ;\n");
    // The record is only read: its activations are those of before.
    EXPECT_EQ(std::vector<double>(net->activations, net->activations + activationsBefore.size()),
              activationsBefore);

    std::vector<unsigned char> vectors = arrayBytes(tests, kTestsOpening);
    const uint32_t width = s.numInput + s.numOutput;
    ASSERT_EQ(vectors.size(), size_t(count) * width * 8);
    for (uint32_t v = 0; v < count; ++v) {
        std::vector<double> in(inputs.begin() + v * s.numInput, inputs.begin() + (v + 1) * s.numInput);
        std::vector<double> expected = engineOutputs(net, in);
        for (uint32_t i = 0; i < s.numInput; ++i)
            EXPECT_PRED2(sameBits, doubleAt(vectors, v * width + i), in[i]) << "vector " << v;
        for (uint32_t o = 0; o < s.numOutput; ++o)
            EXPECT_PRED2(sameBits, doubleAt(vectors, v * width + s.numInput + o), expected[o])
                << "vector " << v;
    }

    // Nothing to test is no table of tests.
    EXPECT_EQ(NNSaveCTableTests(net, dir.file("none.c").c_str(), inputs.data(), 0), 0);
    EXPECT_EQ(NNSaveCTableTests(net, dir.file("none.c").c_str(), nullptr, 3), 0);
    EXPECT_FALSE(mavotest::fileExists(dir.file("none.c")));
    NNFree(net);
}

TEST(EmbedTests, SelfTestPassesTheEngineVectorsAndCatchesAChangedWeight)
{
    const Sizes s = {4, 130, 3};
    NNet *net = trainedNet(s, 77);
    ASSERT_NE(net, nullptr);
    std::vector<unsigned char> image = imageOf(net);
    std::vector<unsigned char> tests;
    for (const std::vector<double> &pattern : inputPatterns(s.numInput, 3)) {
        std::vector<double> values = pattern;
        std::vector<double> outputs = engineOutputs(net, pattern);
        values.insert(values.end(), outputs.begin(), outputs.end());
        for (double v : values) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 8; ++b)
                tests.push_back(static_cast<unsigned char>(bits >> (8 * b)));
        }
    }
    std::vector<double> scratch(s.numInput + s.numHidden + s.numOutput);
    uint64_t ulps = 99;
    int explained = -1;
    ASSERT_EQ(mavoSelfTest(image.data(), image.size(), tests.data(), tests.size(), scratch.data(),
                           &ulps, &explained),
              1);
    EXPECT_EQ(ulps, 0u);
    EXPECT_EQ(explained, 1);

    // One output weight off in its ninth bit moves the outputs by a few units
    // in the last place, which another pow could do too; one off in its top
    // byte (sign and exponent) is far beyond that.
    const size_t outputWeight = 16 + 8 * (size_t(s.numInput) * s.numHidden + 7);
    struct Change {
        const char *name;
        size_t byte;
        unsigned char flip;
        bool explainedByPow;
    } changes[] = {
        {"ninth bit of a weight", outputWeight + 1, 0x01, true},
        {"sign of a weight", outputWeight + 7, 0x80, false},
        {"exponent of a hidden threshold", 16 + 8 * (size_t(s.numHidden) * (s.numInput + s.numOutput)) + 7,
         0x10, false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> changed = image;
        changed[c.byte] ^= c.flip;
        ASSERT_EQ(mavoSelfTest(changed.data(), changed.size(), tests.data(), tests.size(),
                               scratch.data(), &ulps, &explained),
                  1);
        EXPECT_GT(ulps, 0u);
        EXPECT_EQ(explained, c.explainedByPow ? 1 : 0) << ulps << " units in the last place";
    }

    // Vectors that do not fit the network are refused, with nothing stored.
    ulps = 99;
    EXPECT_EQ(mavoSelfTest(image.data(), image.size(), tests.data(), tests.size() - 8,
                           scratch.data(), &ulps, &explained), 0);
    EXPECT_EQ(mavoSelfTest(image.data(), image.size(), tests.data(), 0, scratch.data(), &ulps,
                           &explained), 0);
    EXPECT_EQ(mavoSelfTest(image.data(), image.size() - 1, tests.data(), tests.size(),
                           scratch.data(), &ulps, &explained), 0);
    EXPECT_EQ(mavoSelfTest(image.data(), image.size(), nullptr, tests.size(), scratch.data(),
                           &ulps, &explained), 0);
    EXPECT_EQ(ulps, 99u);
    NNFree(net);
}

// Runs the shipped example, built from net_table.c in dir with the given
// compiler flags and an optional source put before it (to replace pow).
// Returns: the exit status, with standard error in err.
int runExample(const mavotest::TempDir &dir, const std::string &flags, const std::string &prelude,
               std::string &err, std::string &out)
{
    const std::string example = std::string(MAVO_EMBED_DIR) + "/example.c";
    std::string source = prelude + "#include " + '"' + example + '"' + "\n";
    if (!mavotest::writeFile(dir.file("wrapped.c"), source))
        return -1;
    Compiler compiler = {"C99", MAVO_C_COMPILER, flags.c_str(), nullptr};
    std::string messages = compile(compiler, dir.file("wrapped.c"), dir);
    if (!messages.empty()) {
        err = messages;
        return -2;
    }
    int status = run(programCommand(dir) + " 0.5 0.25 -1 > " +
                     shellQuoted(dir.file("out.txt")) + " 2> " + shellQuoted(dir.file("err.txt")));
    err = mavotest::readFile(dir.file("err.txt"));
    out = mavotest::readFile(dir.file("out.txt"));
    return status;
}

// pow moved by k units in the last place on every third call: what another
// C library's pow does on a few arguments, and, with a large k, far more.
std::string perturbedPow(int k)
{
    return "#include <math.h>\n"
           "static double perturbedPow(double base, double y)\n"
           "{\n"
           "    static unsigned calls;\n"
           "    double p = pow(base, y);\n"
           "    int i;\n"
           "    if (++calls % 3 == 0)\n"
           "        for (i = 0; i < " + std::to_string(k) + "; ++i)\n"
           "            p = nextafter(p, INFINITY);\n"
           "    return p;\n"
           "}\n"
           "#define pow perturbedPow\n";
}

TEST(EmbedTests, ExampleRunsTheTestsFirstAndTellsWhatADifferenceMeans)
{
    if (!executable(MAVO_C_COMPILER))
        GTEST_SKIP() << "no C compiler at " << MAVO_C_COMPILER;
    mavotest::TempDir dir;
    const Sizes s = {3, 12, 2};
    NNet *net = trainedNet(s, 9);
    ASSERT_NE(net, nullptr);
    std::vector<double> inputs;
    for (const std::vector<double> &pattern : inputPatterns(s.numInput, 4))
        inputs.insert(inputs.end(), pattern.begin(), pattern.end());
    const uint32_t count = uint32_t(inputs.size() / s.numInput);
    ASSERT_EQ(NNSaveCTableTests(net, dir.file("good.c").c_str(), inputs.data(), count), 1);
    const std::string good = mavotest::readFile(dir.file("good.c"));
    // The sign of the first output weight, in the table's text.
    std::vector<unsigned char> image = imageOf(net);
    const size_t byte = 16 + 8 * size_t(s.numInput) * s.numHidden + 7;
    const size_t row = byte / 16, place = byte % 16;
    size_t at = good.find('\n');
    for (size_t r = 0; r < row; ++r)
        at = good.find('\n', at + 1);
    at += 1 + 1 + place * 6; // the tab, then "0x.., " per entry
    char changedEntry[5];
    std::snprintf(changedEntry, sizeof changedEntry, "0x%02x", image[byte] ^ 0x80);
    std::string damaged = good;
    damaged.replace(at, 4, changedEntry);
    ASSERT_NE(damaged, good);

    const std::string strict = "-x c -std=c99 -pedantic -Wall -Wextra -Werror -ffp-contract=off -O2";
    const double expected = engineOutputs(net, {0.5, 0.25, -1.0})[0];
    struct Case {
        const char *name;
        const std::string *table;
        std::string prelude;
        int status;
        const char *message; // a part of standard error, or null for none
    } cases[] = {
        {"bit for bit", &good, "", 0, nullptr},
        {"another pow", &good, perturbedPow(2), 0, "warning: outputs differ"},
        {"a pow far off", &good, perturbedPow(100000), 1, "does not compute the table's tests"},
        {"a damaged table", &damaged, "", 1, "the table is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mavotest::writeFile(dir.file("net_table.c"), *c.table));
        std::string err, out;
        int status = runExample(dir, strict, c.prelude, err, out);
        ASSERT_EQ(status, c.status) << err;
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        if (status == 0 && c.prelude.empty()) {
            EXPECT_PRED2(sameBits, std::strtod(out.c_str(), nullptr), expected) << out;
        }
    }
    NNFree(net);
}

// The engine runs the exact sigmoid while one of these lives, and the
// C library's pow again after it.
struct ExactSigmoid {
    bool chosen = nnSigmoidChoose("exact") == 1;
    ~ExactSigmoid() { nnSigmoidChoose("libc"); }
};

TEST(EmbedTests, TableOfTheExactSigmoidPassesBitForBitWithTheHeadersExactPower)
{
    if (!executable(MAVO_C_COMPILER))
        GTEST_SKIP() << "no C compiler at " << MAVO_C_COMPILER;
    ExactSigmoid exact;
    ASSERT_TRUE(exact.chosen);
    ASSERT_STREQ(nnSigmoidName(), "exact");
    mavotest::TempDir dir;
    // Trained with the exact sigmoid too, so every weight comes from it.
    const Sizes s = {3, 40, 2};
    NNet *net = trainedNet(s, 12);
    ASSERT_NE(net, nullptr);
    std::vector<double> inputs;
    for (const std::vector<double> &pattern : inputPatterns(s.numInput, 6))
        inputs.insert(inputs.end(), pattern.begin(), pattern.end());
    const uint32_t count = uint32_t(inputs.size() / s.numInput);
    ASSERT_EQ(NNSaveCTableTests(net, dir.file("good.c").c_str(), inputs.data(), count), 1);
    const std::string good = mavotest::readFile(dir.file("good.c"));
    EXPECT_NE(good.find("#define MAVO_TABLE_TESTS_EXACT 1 "), std::string::npos);
    // The ninth bit of the first output weight: a change another pow could
    // hide, but not under the exact sigmoid on both sides.
    std::vector<unsigned char> image = imageOf(net);
    const size_t byte = 16 + 8 * size_t(s.numInput) * s.numHidden + 1;
    size_t at = good.find('\n');
    for (size_t r = 0; r < byte / 16; ++r)
        at = good.find('\n', at + 1);
    at += 1 + 1 + (byte % 16) * 6;
    char changedEntry[5];
    std::snprintf(changedEntry, sizeof changedEntry, "0x%02x", image[byte] ^ 0x01);
    std::string damaged = good;
    damaged.replace(at, 4, changedEntry);

    const std::string exactFlags =
        "-x c -std=c99 -pedantic -Wall -Wextra -Werror -ffp-contract=off -O2 -DMAVO_EMBED_EXACT_SIGMOID";
    const double expected = engineOutputs(net, {0.5, 0.25, -1.0})[0];
    std::string err, out;
    ASSERT_TRUE(mavotest::writeFile(dir.file("net_table.c"), good));
    ASSERT_EQ(runExample(dir, exactFlags, "", err, out), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_PRED2(sameBits, std::strtod(out.c_str(), nullptr), expected) << out;

    ASSERT_TRUE(mavotest::writeFile(dir.file("net_table.c"), damaged));
    EXPECT_EQ(runExample(dir, exactFlags, "", err, out), 1);
    EXPECT_NE(err.find("the table is damaged"), std::string::npos) << err;
    NNFree(net);
}

} // namespace
