// cmd_create.cpp - mavo-cli create: a new network with random values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "json_line.h"
#include "report.h"

namespace mavocli {

// Makes a network with random values and writes it to a parameter file, optionally describing it
// as one JSON line. Usage errors are found first, then sizes whose file would be too large are
// refused, and only then is the generator seeded and memory taken. Refusal and failed allocation
// share one error exit through the problem text and the null network. The JSON line comes last, so
// it is printed only for a file that was saved.
static const Option kOptions[] = {
    {"output", 'o', "NET.mvo", "the parameter file to write (required)"},
    kSeedOption,
    {"json", 0, nullptr, "print one JSON object naming the file, the sizes and the seed"},
};

static int runCreate(const Args &args)
{
    // Kept in 64 bits for the size arithmetic below. Each value is limited to UINT32_MAX when
    // parsed, so the later casts to uint32_t lose nothing.
    uint64_t sizes[3];
    static const char *const kNames[3] = {"I (inputs)", "H (hidden nodes)", "O (outputs)"};
    for (int i = 0; i < 3; ++i) {
        std::optional<uint64_t> size = parseUnsigned(args.positional()[i], UINT32_MAX);
        if (!size || *size == 0)
            return usageError(args.command(), std::string(kNames[i]) +
                                                  " must be a whole number from 1 to 4294967295, not '" +
                                                  args.positional()[i] + "'");
        sizes[i] = *size;
    }
    // An empty name, as from -o "", counts as missing.
    std::optional<std::string> output = args.value("output");
    if (!output || output->empty())
        return usageError(args.command(), "the output file is missing (-o NET.mvo)");
    if (checkOutputName(args, *output) != kExitOk || checkBinaryOutput(args, *output) != kExitOk)
        return kExitUsage;
    // The same value goes to srand and into the JSON line, so a network made without --seed can be
    // made again from the printed seed.
    unsigned seed = 0;
    if (!seedOption(args, seed))
        return kExitUsage;

    // A network that cannot be saved is refused before its memory is taken.
    std::string problem = sizesProblem(sizes[0], sizes[1], sizes[2]);
    // One weight per input-hidden and hidden-output pair, plus a threshold per hidden and output
    // node. Sizes 2, 3, 1 give 3 * (2 + 1) + 3 + 1 = 13 values, thus a file of 16 + 8 * 13 = 120
    // bytes. Very large sizes can wrap this unsigned sum, so it is used only when sizesProblem
    // found nothing.
    const uint64_t values = sizes[1] * (sizes[0] + sizes[2]) + sizes[1] + sizes[2];
    if (problem.empty() && 16 + 8 * values > UINT32_MAX)
        problem = "its parameter file would be " + std::to_string(16 + 8 * values) +
                  " bytes, more than 4294967295";
    NetPtr net;
    if (problem.empty()) {
        // Seeding must come directly before NNCreate: any rand() call between them would shift the
        // sequence, and the same seed would no longer give the same file.
        std::srand(seed);
        net.reset(NNCreate(uint32_t(sizes[0]), uint32_t(sizes[1]), uint32_t(sizes[2])));
        if (!net)
            problem = "out of memory";
    }
    // A null network here always comes with a filled problem text, from the size checks or from
    // the failed allocation.
    if (!net) {
        printError(*output + ": cannot make a network of sizes " + std::to_string(sizes[0]) + ", " +
                   std::to_string(sizes[1]) + ", " + std::to_string(sizes[2]) + ": " + problem);
        return kExitFailed;
    }
    if (!saveNetwork(net.get(), *output))
        return kExitFailed;
    if (args.has("json")) {
        const std::string line = JsonLine()
                                     .text("file", *output)
                                     .integers("sizes", {sizes[0], sizes[1], sizes[2]})
                                     .integer("seed", seed)
                                     .str();
        std::printf("%s\n", line.c_str());
        // printf may only fill a buffer, so a full disk or closed pipe can first show at the
        // flush. The network file is already written by then and stays.
        if (std::fflush(stdout) != 0) {
            printError("standard output: cannot write");
            return kExitFailed;
        }
    }
    return kExitOk;
}

const Command kCreateCommand = {
    "create",
    runCreate,
    "I H O -o NET.mvo [--seed N] [--json]",
    "make a new network with random weights and thresholds",
    "Makes a network of I inputs, H hidden nodes and O outputs and writes it to\n"
    "NET.mvo. Every weight and threshold is drawn from the C library's rand()\n"
    "as a multiple of 0.0001 from -1.0000 to +0.9999, all weights before all\n"
    "thresholds. With --seed N the generator is seeded with N first, so the same\n"
    "seed and sizes always give the same file; without it the seed is the\n"
    "current time in seconds.\n"
    "\n"
    "Sizes are whole numbers of at least 1. A network whose parameter file\n"
    "would pass 4294967295 bytes is refused. The file is replaced atomically:\n"
    "after a failure an existing NET.mvo is untouched.\n"
    "\n"
    "With --json one line on standard output names what was made:\n"
    "{\"file\":\"NET.mvo\",\"sizes\":[I,H,O],\"seed\":N}.\n",
    kOptions,
    3,
    3,
};

} // namespace mavocli
