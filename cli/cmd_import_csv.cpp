// cmd_import_csv.cpp - mavo-cli import-csv: a CSV parameter file as a network.
#include <string>

#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

// Checks the output name, reads the CSV file into a network and saves that in binary form, with
// each step returning early on failure.
static int runImportCsv(const Args &args)
{
    const std::string &input = args.positional()[0];
    const std::string &output = args.positional()[1];
    // Both output checks run before the load, so an unusable OUT.mvo is refused without reading
    // IN.csv.
    if (int status = checkOutput(args, output, {input}); status != kExitOk)
        return status;
    if (checkBinaryOutput(args, output) != kExitOk)
        return kExitUsage;
    // Passing the CSV importer replaces loadNetwork's default reader; the NetPtr owns the network
    // until the function returns.
    NetPtr net = loadNetwork(input, NNImportCsvReport);
    if (!net)
        return kExitFailed;
    return saveNetwork(net.get(), output) ? kExitOk : kExitFailed;
}

const Command kImportCsvCommand = {
    "import-csv",
    runImportCsv,
    "IN.csv OUT.mvo",
    "make a network from a CSV parameter file",
    "Reads a CSV parameter file as export-csv writes it and saves the network\n"
    "as a binary parameter file. The first field of every line is a label and\n"
    "is skipped unread, whatever it says; values may be separated by commas,\n"
    "blanks or tabs; extra values and lines after the output thresholds are\n"
    "ignored. A missing or short line is an error. IN.csv - is standard input.\n",
    {},
    2,
    2,
};

} // namespace mavocli
