// cli_run.h - running the built mavo-cli from a test as a user runs it, and
// the small comparisons the command-line suites share. The including target
// defines MAVO_CLI, the path of the program (in a cross build a script that
// runs it through the emulator).
#ifndef MAVO_TESTS_CLI_RUN_H
#define MAVO_TESTS_CLI_RUN_H

#ifndef MAVO_CLI
#error "cli_run.h needs MAVO_CLI, the path of mavo-cli"
#endif

#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mavotest {

// What a finished run of the binary left behind.
struct CliRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Where a started mavo-cli reads and writes.
struct CliIo {
    std::string in = "/dev/null";
    std::string out;     // standard output: this file, created or emptied ...
    std::string err;     // ... and standard error likewise,
    int outFd = -1;      // unless a descriptor is given here (a terminal, a pipe)
    int errFd = -1;
    std::string workDir; // "": the test's own folder
};

// Starts mavo-cli with args, SIGINT at its default action whatever the test
// has set. Returns: the child's process id.
inline pid_t spawnCli(const std::vector<std::string> &args, const CliIo &io)
{
    std::vector<std::string> words = {MAVO_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(io.in.c_str(), O_RDONLY);
        const int out = io.outFd >= 0 ? io.outFd : open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = io.errFd >= 0 ? io.errFd : open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || (!io.workDir.empty() && chdir(io.workDir.c_str()) != 0))
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGINT, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// spawnCli with standard output and error into the files outPath and errPath.
inline pid_t spawnCli(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath)
{
    CliIo io;
    io.out = outPath;
    io.err = errPath;
    return spawnCli(args, io);
}

// Returns: the exit status of pid, 128 + the signal that ended it, or -1.
inline int waitFor(pid_t pid)
{
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid)
        return -1;
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

// Runs mavo-cli with args to its end, standard input read from inPath, in
// the folder workDir when it is not empty. Standard output and error pass
// through two files in dir, removed after.
inline CliRun runCli(const TempDir &dir, const std::vector<std::string> &args,
                     const std::string &inPath = "/dev/null", const std::string &workDir = "")
{
    CliIo io;
    io.in = inPath;
    io.out = dir.file(".stdout");
    io.err = dir.file(".stderr");
    io.workDir = workDir;
    CliRun run;
    run.status = waitFor(spawnCli(args, io));
    run.out = readFile(io.out);
    run.err = readFile(io.err);
    std::remove(io.out.c_str());
    std::remove(io.err.c_str());
    return run;
}

// The last line of text without its line end ("" unless text ends with one).
inline std::string lastLine(const std::string &text)
{
    if (text.empty() || text.back() != '\n')
        return {};
    const std::string body = text.substr(0, text.size() - 1);
    const size_t feed = body.rfind('\n');
    return feed == std::string::npos ? body : body.substr(feed + 1);
}

// The parameter image of a network, as NNSave writes it.
inline std::string imageOf(const NNet *net)
{
    std::string image(NNImageSize(net), '\0');
    NNSerialize(net, reinterpret_cast<unsigned char *>(image.data()));
    return image;
}

} // namespace mavotest

#endif
