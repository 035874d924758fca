// cmd_export_csv.cpp - mavo-cli export-csv: a network as a CSV parameter file.
#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

static int runExportCsv(const Args &args)
{
    return convertNetwork(args, NNExportCsv);
}

const Command kExportCsvCommand = {
    "export-csv",
    runExportCsv,
    "NET.mvo OUT.csv",
    "write a network as a CSV parameter file",
    "Writes the sizes, weights and thresholds of NET.mvo as a table that a\n"
    "spreadsheet can open: a size line, one row of weights per input node (a\n"
    "column per hidden node), the hidden thresholds, one row per hidden node (a\n"
    "column per output node) and the output thresholds. Every line starts with\n"
    "a label in Japanese (code page 932); values are written as %15.7e, so an\n"
    "export and import keeps 8 significant digits, not every bit.\n",
    {},
    2,
    2,
};

} // namespace mavocli
