// main.cpp - mavo-cli: finds the command in the table and hands it the rest
// of the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "nn_sigmoid.h"
#include "nn_kernel.h"

namespace mavocli {

// Returns: the exit status of the command line.
static int runCommandLine(int argc, char **argv)
{
    if (argc < 2) {
        printOverview(stderr);
        return kExitUsage;
    }
    const char *name = argv[1];
    // --sigmoid NAME before the command holds for the whole process.
    if (std::strcmp(name, "--sigmoid") == 0) {
        if (argc < 3 || !nnSigmoidChoose(argv[2])) {
            std::fprintf(stderr, "mavo-cli: --sigmoid takes libc or exact%s\n",
                         argc >= 3 && std::strcmp(argv[2], "exact") == 0 ? " (exact is not in this build)" : "");
            return kExitUsage;
        }
        return runCommandLine(argc - 2, argv + 2);
    }
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
        std::strcmp(name, "help") == 0) {
        if (argc > 2 && std::strcmp(name, "help") == 0) {
            if (const Command *command = findCommand(argv[2])) {
                printCommandHelp(*command, stdout);
                return kExitOk;
            }
            std::fprintf(stderr, "mavo-cli: unknown command '%s' (see mavo-cli --help)\n", argv[2]);
            return kExitUsage;
        }
        printOverview(stdout);
        return kExitOk;
    }
    // A mistyped MAVO_KERNEL stops the program before anything is done,
    // instead of running it with another kernel than the one asked for.
    NNKernel kernel = NN_KERNEL_PLAIN;
    char kernelProblem[200];
    if (!nnKernelParse(std::getenv("MAVO_KERNEL"), &kernel, kernelProblem, sizeof kernelProblem)) {
        std::fprintf(stderr, "mavo-cli: %s\n", kernelProblem);
        return kExitUsage;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("mavo-cli %s\n", MAVO_VERSION);
        std::printf("sigmoid: %s\n", nnSigmoidName());
        std::printf("kernel: %s\n", nnKernelName(kernel));
        return kExitOk;
    }
    const Command *command = findCommand(name);
    if (!command) {
        std::fprintf(stderr, "mavo-cli: unknown command '%s' (see mavo-cli --help)\n", name);
        return kExitUsage;
    }
    Args args;
    bool helpAsked = false;
    int status = parseArgs(*command, argc - 2, argv + 2, args, helpAsked);
    if (helpAsked) {
        printCommandHelp(*command, stdout);
        return kExitOk;
    }
    if (status != kExitOk)
        return status;
    return command->run(args);
}

} // namespace mavocli

int main(int argc, char **argv)
{
    int status = mavocli::runCommandLine(argc, argv);
    // A result line, a help page or the version that never reached standard
    // output is a failure too.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == mavocli::kExitOk) {
        std::fprintf(stderr, "standard output: cannot write: %s\n",
                     std::strerror(errno ? errno : EIO));
        return mavocli::kExitFailed;
    }
    return status;
}
