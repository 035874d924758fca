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
#include "test_inputs.h"

namespace mavocli {

// Writes a network as a C byte table, with test vectors after it on request. Without --with-tests
// the shared conversion helper does the whole job with NNSaveCTable. With it, the options and
// output name are checked, the network is loaded to learn its input count, and one flat array of
// inputs is filled from a file or with spread values. That array and the network then go to
// NNSaveCTableTests.
static const Option kOptions[] = {
    {"with-tests", 0, "N",
     "after the table, write N test vectors: inputs and the outputs mavo computes from them"},
    {"tests-from", 0, "FILE",
     "take the test inputs from the first N patterns of FILE (a training data file or an "
     "evaluation input file) instead of values spread over [0, 1]"},
};

// The largest --with-tests.
constexpr uint64_t kMaxTests = NN_MAX_TEST_VECTORS;

static int runCTable(const Args &args)
{
    if (!args.has("with-tests")) {
        // Refused rather than ignored, since no vectors would be written to use the file.
        if (args.has("tests-from"))
            return usageError(args.command(), "--tests-from needs --with-tests N");
        return convertNetwork(args, NNSaveCTable);
    }
    uint64_t count = 0;
    if (!numericOption(args, "with-tests", 1, kMaxTests, count))
        return kExitUsage;
    const std::string &output = args.positional()[1];
    // Falls back to the network's own path, so the list given to checkOutput always has two
    // entries and names every file this run reads.
    const std::string testsFrom = args.value("tests-from").value_or(args.positional()[0]);
    if (int status = checkOutput(args, output, {args.positional()[0], testsFrom}); status != kExitOk)
        return status;
    NetPtr net = loadNetwork(args.positional()[0]);
    if (!net)
        return kExitFailed;
    // One block holding count patterns of numInput values each: 10 tests for a network of 4 inputs
    // take 40 doubles. It can be sized only after the network is loaded.
    std::vector<double> inputs(size_t(count) * net->numInput);
    if (std::optional<std::string> from = args.value("tests-from")) {
        NNReadReport report = {};
        if (!NNReadTestInputs(from->c_str(), net->numInput, uint32_t(count), inputs.data(), &report)) {
            // The file is named as given ("-" is a file of that name here).
            const int length = NNReadFormat(&report, from->c_str(), nullptr, 0);
            std::vector<char> message(size_t(length > 0 ? length : 0) + 1);
            NNReadFormat(&report, from->c_str(), message.data(), message.size());
            printError(message.data());
            return kExitFailed;
        }
    } else {
        NNSpreadTestInputs(net->numInput, uint32_t(count), inputs.data());
    }
    // The lambda captures by reference, so net, inputs and output must outlive the call, as they
    // do here. Its result decides the exit status.
    return writeWithMessage(output, [&] {
               return NNSaveCTableTests(net.get(), output.c_str(), inputs.data(), uint32_t(count));
           })
               ? kExitOk
               : kExitFailed;
}

// The closing 2, 2 matches the two positional arguments that runCTable indexes without testing
// that they exist.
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
