// report.cpp - loading, saving and seeding for the commands.
#include "report.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnose.h"
#include "paramfiles.h"

namespace mavocli {

void printError(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

NetPtr loadNetwork(const std::string &path)
{
    NetPtr net(NNLoad(path.c_str()));
    if (!net) {
        std::string problem = diagnoseParamFile(path);
        printError(problem.empty() ? path + ": cannot load: out of memory" : problem);
    }
    return net;
}

// The folder that holds path ("." for a bare name).
static std::string folderOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int writeObstacle(const std::string &path)
{
    struct stat info = {};
    std::string folder = folderOf(path);
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return EISDIR;
    if (stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return errno;
    return 0;
}

std::string writeFailure(const std::string &path, int errorNumber)
{
    int cause = writeObstacle(path);
    if (!cause)
        cause = errorNumber;
    return path + ": cannot write: " + (cause ? std::strerror(cause) : "the write failed");
}

int checkOutputName(const Args &args, const std::string &path)
{
    if (path == "-")
        return usageError(args.command(), "- (standard output) takes only the result lines of "
                                          "eval; write ./- for a file named -");
    return kExitOk;
}

int convertNetwork(const Args &args, int (*write)(const NNet *net, const char *path))
{
    const std::string &output = args.positional()[1];
    if (checkOutputName(args, output) != kExitOk)
        return kExitUsage;
    NetPtr net = loadNetwork(args.positional()[0]);
    if (!net)
        return kExitFailed;
    errno = 0;
    if (!write(net.get(), output.c_str())) {
        printError(writeFailure(output, errno));
        return kExitFailed;
    }
    return kExitOk;
}

bool saveNetwork(const NNet *net, const std::string &path)
{
    errno = 0;
    if (NNSave(net, path.c_str()))
        return true;
    printError(writeFailure(path, errno));
    return false;
}

bool seedOption(const Args &args, unsigned &seed)
{
    uint64_t value = static_cast<uint64_t>(std::time(nullptr));
    if (!numericOption(args, "seed", 0, UINT_MAX, value))
        return false;
    seed = static_cast<unsigned>(value);
    return true;
}

} // namespace mavocli
