// cmd_check.cpp - mavo-cli check: is a file one the engine accepts?
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "paramfiles.h"
#include "report.h"

namespace mavocli {

// Runs the engine's own reader for a stated kind of file and turns its verdict into "ok" or the
// first fault, with a matching exit status. The arguments are settled first, then the optional
// network is loaded, then one of four readers runs and fills the report held by the warning
// printer. The readers' different results are reduced to one flag, which decides what is printed.
static const Option kOptions[] = {
    {"as", 0, "KIND",
     "what the file is meant to be: train (training data), eval (evaluation input), "
     "params (binary parameter file) or csvparams (CSV parameter file); required"},
    {"net", 0, "NET.mvo",
     "for train and eval: the network the file must fit; without it the file's own "
     "sizes are taken"},
};

static int runCheck(const Args &args)
{
    const std::string &path = args.positional()[0];
    std::string kind = args.value("as").value_or("");
    std::optional<std::string> netPath = args.value("net");
    // True for the two data kinds, the only ones whose checks take a network to compare with. A
    // missing --as leaves kind empty, which fails the next test too but gets its own message.
    bool withNet = kind == "train" || kind == "eval";
    if (!withNet && kind != "params" && kind != "csvparams")
        return usageError(args.command(),
                          kind.empty() ? "--as KIND is missing (train, eval, params or csvparams)"
                                       : "--as must be train, eval, params or csvparams, not '" +
                                             kind + "'");
    if (netPath && !withNet)
        return usageError(args.command(), "--net goes only with --as train or --as eval");

    // Stays null without --net; the data checks then receive a null pointer and go by the sizes
    // the file itself announces.
    NetPtr net;
    if (netPath) {
        net = loadNetwork(*netPath);
        if (!net)
            return kExitFailed;
    }
    // The readers themselves, reading and building nothing beyond what
    // they must; every warning is printed on the way.
    WarningPrinter warnings(path);
    // Must be a reference: the reader has to fill the report inside warnings, and a copy would
    // part the two.
    NNReadReport &report = warnings.report;
    // The readers open the name inputPath gives, while messages keep the path as typed.
    const std::string file = inputPath(path);
    bool accepted = false;
    if (kind == "train") {
        accepted = NNCheckTrainFile(net.get(), file.c_str(), &report);
    } else if (kind == "eval") {
        accepted = NNCheckEvalFile(net.get(), file.c_str(), &report);
    } else if (kind == "params") {
        // Unlike the two checks above, this reader hands back a whole network. NetPtr owns it and
        // releases it when the branch ends, since only null or not null counts here.
        NetPtr read(NNLoadReport(file.c_str(), &report));
        accepted = read != nullptr;
    } else {
        NetPtr read(NNImportCsvReport(file.c_str(), &report));
        accepted = read != nullptr;
    }
    // Warnings leave this flag alone, so a file with odd but readable fields still ends in "ok".
    if (!accepted) {
        printError(reportLine(path, report));
        return kExitFailed;
    }
    std::printf("ok\n");
    return kExitOk;
}

const Command kCheckCommand = {
    "check",
    runCheck,
    "FILE --as train|eval|params|csvparams [--net NET.mvo]",
    "tell whether a file is one the engine accepts, and if not why",
    "Reads FILE with the engine's own reader for its kind, building nothing, and\n"
    "prints \"ok\" when the reader would accept it. Otherwise it prints the\n"
    "first fault on standard error with the file and line, such as\n"
    "    data.csv:7: pattern 5 has 2 values, 3 are needed (2 inputs + 1 output)\n"
    "and exits with status 1. Nothing is trained or written. FILE - is\n"
    "standard input.\n"
    "\n"
    "Where the reader accepts something that was probably not meant, a\n"
    "warning line goes to standard error and the check still passes:\n"
    "    data.csv:3: warning: field 2: \"0.5abc\" is read as 0.5\n"
    "    data.csv:4: warning: field 1: \"yes\" is read as 0\n"
    "    data.csv:5: warning: 4 fields, only the first 3 are read\n"
    "\n"
    "With --net, a training or evaluation file must also announce the\n"
    "network's numbers of inputs and outputs.\n",
    kOptions,
    1,
    1,
};

} // namespace mavocli
