// cmd_check.cpp - mavo-cli check: is a file one the engine accepts?
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "diagnose.h"
#include "report.h"

namespace mavocli {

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
    bool withNet = kind == "train" || kind == "eval";
    if (!withNet && kind != "params" && kind != "csvparams")
        return usageError(args.command(),
                          kind.empty() ? "--as KIND is missing (train, eval, params or csvparams)"
                                       : "--as must be train, eval, params or csvparams, not '" +
                                             kind + "'");
    if (netPath && !withNet)
        return usageError(args.command(), "--net goes only with --as train or --as eval");

    NetPtr net;
    if (netPath) {
        net = loadNetwork(*netPath);
        if (!net)
            return kExitFailed;
    }
    std::string problem;
    if (kind == "train")
        problem = diagnoseTrainFile(path, net.get());
    else if (kind == "eval")
        problem = diagnoseEvalFile(path, net.get());
    else if (kind == "params")
        problem = diagnoseParamFile(path);
    else
        problem = diagnoseCsvParamFile(path);
    if (!problem.empty()) {
        printError(problem);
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
    "Reads FILE with exactly the rules of the engine's reader for its kind and\n"
    "prints \"ok\" when the reader would accept it. Otherwise it prints the\n"
    "first fault on standard error with the file and line, such as\n"
    "    data.csv:7: pattern 5 has 2 values, 3 are needed (2 inputs + 1 output)\n"
    "and exits with status 1. Nothing is trained or written.\n"
    "\n"
    "With --net, a training or evaluation file must also announce the\n"
    "network's numbers of inputs and outputs.\n",
    kOptions,
    1,
    1,
};

} // namespace mavocli
