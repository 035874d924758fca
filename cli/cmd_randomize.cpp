// cmd_randomize.cpp - mavo-cli randomize: new random values for a network.
#include <cstdlib>
#include <string>

#include "commands.h"
#include "report.h"

namespace mavocli {

static const Option kOptions[] = {
    {"output", 'o', "OUT.mvo", "write the result here instead of back into NET.mvo"},
    kSeedOption,
};

static int runRandomize(const Args &args)
{
    const std::string &input = args.positional()[0];
    std::string output;
    if (networkOutput(args, input, output) != kExitOk)
        return kExitUsage;
    unsigned seed = 0;
    if (!seedOption(args, seed))
        return kExitUsage;
    NetPtr net = loadNetwork(input);
    if (!net)
        return kExitFailed;
    // Seeded after loading (which draws values of its own), so the same seed
    // gives exactly the network that create gives for the same sizes.
    std::srand(seed);
    NNRandomize(net.get());
    return saveNetwork(net.get(), output) ? kExitOk : kExitFailed;
}

const Command kRandomizeCommand = {
    "randomize",
    runRandomize,
    "NET.mvo [-o OUT.mvo] [--seed N]",
    "give a network new random weights and thresholds",
    "Loads NET.mvo, draws new weights and thresholds exactly as create does and\n"
    "writes the network back to NET.mvo, or to OUT.mvo with -o. The sizes stay.\n"
    "NET.mvo - reads standard input and, without -o, writes standard output,\n"
    "which must then be a file or a pipe: a parameter file is not for a terminal.\n"
    "The generator is seeded after the file is read, so randomize --seed N of a\n"
    "network gives the same values as create --seed N with its sizes.\n",
    kOptions,
    1,
    1,
};

} // namespace mavocli
