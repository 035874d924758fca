// cmd_export_csv.cpp - mavo-cli export-csv: a network as a CSV parameter file.
#include <string>

#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

// Translates the two options into a set of NN_CSV flags and passes them, inside a callback, to
// convertNetwork, which supplies the network and the path to the engine's CSV writer.
static const Option kOptions[] = {
    {"exact", 0, nullptr,
     "write every value with 17 significant digits (%23.16e), so that import-csv gives back "
     "every bit"},
    {"encoding", 0, "ENCODING",
     "the labels in cp932 (Shift_JIS, the default) or in utf-8; import-csv reads both"},
};

static int runExportCsv(const Args &args)
{
    // With neither option the flags stay 0, which is the default format: cp932 labels and 8
    // digits. The two flags are independent and may be combined.
    unsigned flags = args.has("exact") ? NN_CSV_EXACT : 0;
    std::string encoding = args.value("encoding").value_or("cp932");
    // The accepted spellings are compared exactly, so "Utf-8" is refused. The cp932 names set no
    // flag because they are the default.
    if (encoding == "utf-8" || encoding == "UTF-8" || encoding == "utf8")
        flags |= NN_CSV_UTF8;
    else if (encoding != "cp932" && encoding != "CP932" && encoding != "shift_jis")
        return usageError(args.command(), "--encoding takes cp932 or utf-8, not '" + encoding + "'");
    // The flags are captured by value, so the callback has the two-argument form that
    // convertNetwork calls while still carrying the options.
    return convertNetwork(args, [flags](const NNet *net, const char *path) {
        return NNExportCsvFormat(net, path, flags);
    });
}

const Command kExportCsvCommand = {
    "export-csv",
    runExportCsv,
    "NET.mvo OUT.csv [--exact] [--encoding cp932|utf-8]",
    "write a network as a CSV parameter file",
    "Writes the sizes, weights and thresholds of NET.mvo as a table that a\n"
    "spreadsheet can open: a size line, one row of weights per input node (a\n"
    "column per hidden node), the hidden thresholds, one row per hidden node (a\n"
    "column per output node) and the output thresholds.\n"
    "\n"
    "Every line starts with a label in Japanese, in code page 932 (Shift_JIS)\n"
    "unless --encoding utf-8 is given. Values are written as %15.7e: 8\n"
    "significant digits, so an export and import keeps 8 digits, not every bit;\n"
    "--exact writes 17 significant digits (%23.16e), from which import-csv\n"
    "gives back the very same network. Both options change only this file; the\n"
    "default is the file that the viewer's CSV export writes.\n",
    kOptions,
    2,
    2,
};

} // namespace mavocli
