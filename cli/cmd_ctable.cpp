// cmd_ctable.cpp - mavo-cli ctable: a network as a C-source byte table, with
// test vectors after it on request.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "nn_text.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"with-tests", 0, "N",
     "after the table, write N test vectors: inputs and the outputs mavo computes from them"},
    {"tests-from", 0, "FILE",
     "take the test inputs from the first N patterns of FILE (a training data file or an "
     "evaluation input file) instead of values spread over [0, 1]"},
};

// The largest --with-tests: a million vectors of a small network already make
// a C file of hundreds of megabytes.
constexpr uint64_t kMaxTests = 1000000;

// Test inputs without a data file: the values t_v = v / (N - 1) spread over
// [0, 1] (0.5 for one vector), and input j of vector v is t_(v + j) mod N, so
// that the inputs of one vector differ and every input meets every value.
static std::vector<double> spreadInputs(uint32_t numInput, uint32_t count)
{
    std::vector<double> inputs(size_t(count) * numInput);
    for (uint32_t v = 0; v < count; ++v)
        for (uint32_t j = 0; j < numInput; ++j) {
            uint32_t k = uint32_t((uint64_t(v) + j) % count);
            inputs[size_t(v) * numInput + j] = count == 1 ? 0.5 : double(k) / double(count - 1);
        }
    return inputs;
}

// Reads the inputs of the first count patterns of a training data file (five
// or more tokens on its header line; its tolerance line is skipped) or of an
// evaluation input file (three tokens), with the token rules of both.
// Returns: an empty string with the inputs, or the message of what is wrong.
static std::string fileInputs(const std::string &path, uint32_t numInput, uint32_t count,
                              std::vector<double> &inputs)
{
    FILE *stream = std::fopen(path.c_str(), "r");
    if (!stream)
        return path + ": cannot read: " + std::strerror(errno);
    NNLine line = {};
    std::string problem;
    const char *header[3];
    if (!nnReadLine(stream, &line) || !nnNextTokens(&line, header, 3)) {
        problem = path + ":1: the header needs the number of inputs, outputs and patterns";
    } else if (nnAtoU32(header[0]) != numInput) {
        problem = path + ":1: the file has " + std::to_string(nnAtoU32(header[0])) +
                  " inputs, the network " + std::to_string(numInput);
    } else {
        uint64_t lineNumber = 1;
        const uint32_t patterns = nnAtoU32(header[2]);
        if (nnHasTokens(&line, 2)) {
            ++lineNumber; // the tolerances of a training data file
            nnReadLine(stream, &line);
        }
        if (patterns < count)
            problem = path + ":1: the file announces " + std::to_string(patterns) +
                      " patterns, fewer than the " + std::to_string(count) + " tests asked for";
        inputs.assign(size_t(count) * numInput, 0.0);
        for (uint32_t v = 0; problem.empty() && v < count; ++v) {
            ++lineNumber;
            if (!nnReadLine(stream, &line))
                problem = path + ":" + std::to_string(lineNumber) + ": pattern " +
                          std::to_string(v + 1) + " is missing";
            else if (nnNextReals(&line, &inputs[size_t(v) * numInput], numInput) != numInput)
                problem = path + ":" + std::to_string(lineNumber) + ": the pattern has fewer than " +
                          std::to_string(numInput) + " values";
        }
    }
    nnLineFree(&line);
    std::fclose(stream);
    return problem;
}

static int runCTable(const Args &args)
{
    if (!args.has("with-tests")) {
        if (args.has("tests-from"))
            return usageError(args.command(), "--tests-from needs --with-tests N");
        return convertNetwork(args, NNSaveCTable);
    }
    uint64_t count = 0;
    if (!numericOption(args, "with-tests", 1, kMaxTests, count))
        return kExitUsage;
    const std::string &output = args.positional()[1];
    const std::string testsFrom = args.value("tests-from").value_or(args.positional()[0]);
    if (int status = checkOutput(args, output, {args.positional()[0], testsFrom}); status != kExitOk)
        return status;
    NetPtr net = loadNetwork(args.positional()[0]);
    if (!net)
        return kExitFailed;
    std::vector<double> inputs;
    if (std::optional<std::string> from = args.value("tests-from")) {
        std::string problem = fileInputs(*from, net->numInput, uint32_t(count), inputs);
        if (!problem.empty()) {
            printError(problem);
            return kExitFailed;
        }
    } else {
        inputs = spreadInputs(net->numInput, uint32_t(count));
    }
    return writeWithMessage(output, [&] {
               return NNSaveCTableTests(net.get(), output.c_str(), inputs.data(), uint32_t(count));
           })
               ? kExitOk
               : kExitFailed;
}

const Command kCTableCommand = {
    "ctable",
    runCTable,
    "NET.mvo OUT.c",
    "write a network's parameter image as a C byte table",
    "Writes the bytes of NET.mvo (the magic MAVO, the three sizes and every\n"
    "weight and threshold, little-endian) as a C fragment\n"
    "    static unsigned char tbl[] = { 0x4d, 0x41, ... } ;\n"
    "with 16 entries per row, for a program that carries the network in its\n"
    "own source.\n"
    "With --with-tests N the same table is followed by N test vectors in a second\n"
    "array, tbl_tests: each the inputs and the outputs that mavo computes from\n"
    "them with the sigmoid in use (--sigmoid), as exact bit patterns, under the\n"
    "macros MAVO_TABLE_TESTS (the count) and MAVO_TABLE_TESTS_EXACT (1 for the\n"
    "exact sigmoid). mavoSelfTest in mavo_embed.h runs them.\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
