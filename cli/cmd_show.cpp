// cmd_show.cpp - mavo-cli show: sizes, counts and value ranges of a network.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

// "from MIN to MAX" over the values, NaN left out and counted apart.
static std::string range(const double *values, uint32_t count)
{
    double low = 0.0, high = 0.0;
    uint32_t numbers = 0, notNumbers = 0;
    for (uint32_t i = 0; i < count; ++i) {
        double v = values[i];
        if (std::isnan(v)) {
            ++notNumbers;
            continue;
        }
        // The first number sets both bounds, because the 0.0 they start with may lie outside the
        // data: 2 and 3 must give "from 2 to 3", not "from 0 to 3". The test uses numbers rather
        // than i, since leading NaN values are skipped.
        if (numbers == 0 || v < low)
            low = v;
        if (numbers == 0 || v > high)
            high = v;
        ++numbers;
    }
    char text[128] = "";
    if (numbers > 0)
        std::snprintf(text, sizeof text, "from %.10g to %.10g", low, high);
    std::string result = text;
    // The values 1, NaN, 3 give "from 1 to 3, 1 not a number"; two NaN alone give "2 not a number"
    // without the comma. With a count of zero both parts are left out and the result is empty.
    if (notNumbers > 0)
        result += (numbers > 0 ? ", " : "") + std::to_string(notNumbers) + " not a number";
    return result;
}

static int runShow(const Args &args)
{
    const std::string &path = args.positional()[0];
    NetPtr net = loadNetwork(path);
    if (!net)
        return kExitFailed;
    const uint32_t in = net->numInput, hidden = net->numHidden, out = net->numOutput;
    // The weights lie in one array, the input to hidden block first. Sizes 2, 3, 1 give blocks of
    // 6 and 3, so the hidden to output weights start at index 6.
    const uint32_t firstBlock = in * hidden, secondBlock = hidden * out;
    std::printf("%s: %u input%s, %u hidden node%s, %u output%s\n", displayName(path).c_str(), in,
                in == 1 ? "" : "s", hidden, hidden == 1 ? "" : "s", out, out == 1 ? "" : "s");
    std::printf("weights: %u (%u input to hidden, %u hidden to output)\n",
                firstBlock + secondBlock, firstBlock, secondBlock);
    std::printf("  input to hidden: %s\n", range(net->weights, firstBlock).c_str());
    std::printf("  hidden to output: %s\n", range(net->weights + firstBlock, secondBlock).c_str());
    std::printf("thresholds: %u (%u hidden, %u output)\n", hidden + out, hidden, out);
    std::printf("  hidden: %s\n", range(net->thresholds, hidden).c_str());
    // Thresholds share one array too, hidden nodes first, so the output layer starts at index
    // hidden.
    std::printf("  output: %s\n", range(net->thresholds + hidden, out).c_str());
    std::printf("parameter image: %u bytes\n", NNImageSize(net.get()));
    return kExitOk;
}

// The empty option list means that the help for show prints just the --help entry under OPTIONS.
const Command kShowCommand = {
    "show",
    runShow,
    "NET.mvo",
    "print a network's sizes, counts and weight and threshold ranges",
    "Prints the layer sizes of NET.mvo, the number of weights in each block\n"
    "and of thresholds in each layer with the smallest and largest value of\n"
    "each (values that are not a number are counted apart), and the length of\n"
    "the parameter image in bytes. NET.mvo - is standard input.\n",
    {},
    1,
    1,
};

} // namespace mavocli
