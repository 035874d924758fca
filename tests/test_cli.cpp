// Tests of mavo-cli: the built binary is run as a user runs it, and its files
// and outputs are compared with what the engine and the parameter files give
// in this process for the same inputs and seeds.
#include "bad_files.h"
#include "cli_run.h"
#include "nn_kernel.h"
#include "nn_trainthreads.h"
#include "nnet.h"
#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using mavotest::BadFile;
using mavotest::CliIo;
using mavotest::CliRun;
using mavotest::FileKind;
using mavotest::NetPtr;
using mavotest::TempDir;
using mavotest::fileExists;
using mavotest::imageOf;
using mavotest::kBadFiles;
using mavotest::lastLine;
using mavotest::listDir;
using mavotest::readFile;
using mavotest::runCli;
using mavotest::seededNet;
using mavotest::spawnCli;
using mavotest::waitFor;
using mavotest::writeFile;

namespace {

// Runs the built program in child processes and holds its exit status, output and files against
// the same work done in this process by the engine. The usual path of a test is a fresh TempDir, a
// network from seededNet saved into it, a run through runCli, and a byte comparison of the file
// written with imageOf a reference network. Runs that need signals, a terminal or a shell go
// through spawnCli, runOnTerminal and runScript instead. Exact comparison works because a seed
// fixes the weights and training draws nothing further that could differ. Exit status 2 stands for
// bad usage, 1 for a failure.
const std::string kFixtures = std::string(MAVO_FIXTURES) + "/cli/";

// Counts line feeds, not lines: a last line without its line end is not counted. A check for
// exactly 1 therefore also requires that a message ends its line.
size_t lineCount(const std::string &text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Waits until the process has a handler for SIGINT (its SigCgt mask in
// /proc), so that a Ctrl-C sent after this reaches the handler and not the
// default action. Returns: false after ten seconds without one.
bool waitForInterruptHandler(pid_t pid)
{
    // The file is read afresh on each turn, since its content is a snapshot of the moment it is
    // read.
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    // Ten thousand turns with a sleep of 1 ms each make at least ten seconds; reading the file
    // comes on top. The limit keeps a child that died early from blocking the test.
    for (int i = 0; i < 10000; ++i) {
        std::istringstream status(readFile(statusPath));
        std::string line;
        // The mask is hexadecimal with signal n at bit n - 1. SIGINT is 2, so bit 1 is tested: a
        // mask ending in 2 has the handler, one ending in 4 (SIGQUIT alone) has not.
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Lets training run on to its own end while progress calls are still made, which differs from
// passing no callback at all.
int alwaysGoOn(NNet *, int32_t, void *) { return 1; }
// Ends training at its first progress call. With an interval of 1 this makes a whole training file
// be read and accepted at the cost of about one epoch.
int stopAtOnce(NNet *, int32_t, void *) { return 0; }

// Stops at the first call whose count reaches *(int32_t *)context.
int stopAt(NNet *, int32_t epochs, void *context)
{
    // The count can overshoot the limit, because it is looked at only when a call comes: with
    // interval 100 and limit 150 the call at 100 goes on and the call at 200 stops.
    return epochs < *static_cast<int32_t *>(context);
}

// ---- the bad-file table: the engine and `check` agree on every row ----

const char *kindName(FileKind kind)
{
    // The words are those that check takes after --as, so a change here must follow the program.
    // Without a default label the compiler can point out a FileKind that was added and not
    // handled.
    switch (kind) {
    case FileKind::Train: return "train";
    case FileKind::Eval: return "eval";
    case FileKind::Params: return "params";
    case FileKind::CsvParams: return "csvparams";
    }
    return "";
}

// Returns: whether the engine's reader for the row's kind accepts the file.
bool engineAccepts(const BadFile &row, const std::string &path, const TempDir &dir)
{
    // The readers say yes in different ways: training returns a count of epochs where 0 is still
    // success, evaluation a count of result lines that must be positive, and the two network
    // readers a pointer.
    switch (row.kind) {
    case FileKind::Train: {
        // The network takes its sizes from the row, not from the file, because a reader compares
        // the two. In train_inputs_mismatch the row asks for 3 inputs and the file announces 2.
        NetPtr net = seededNet(1, row.numInput, row.numHidden, row.numOutput);
        return NNTrainFile(net.get(), path.c_str(), 1, stopAtOnce, nullptr) >= 0;
    }
    case FileKind::Eval: {
        NetPtr net = seededNet(1, row.numInput, row.numHidden, row.numOutput);
        // The result goes into the row's own folder under a name that no command run of the test
        // uses.
        return NNEvaluateFile(net.get(), path.c_str(), dir.file("engine-result.csv").c_str()) > 0;
    }
    case FileKind::Params:
        return NetPtr(NNLoad(path.c_str())) != nullptr;
    case FileKind::CsvParams:
        return NetPtr(NNImportCsv(path.c_str())) != nullptr;
    }
    return false;
}

// A refusal: one line on standard error that names the file and holds the
// row's message, and exit status 1.
void expectRefusal(const CliRun &run, const std::string &path, const char *message)
{
    // Status 1 is asked for, not just a nonzero one, so that a file refused as bad usage (2) or a
    // crash (128 and more) does not pass for a diagnosis.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    // A message that begins with a colon must follow the path directly, at the very start of the
    // output. Others, such as " bytes, more than 4294967295", are cut from the middle of a
    // sentence, so for them only the path and its colon are fixed here and the text is searched
    // for below.
    if (message[0] == ':')
        EXPECT_EQ(run.err.rfind(path + message, 0), 0u) << run.err;
    else
        EXPECT_EQ(run.err.rfind(path + ":", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

// Takes three verdicts on each row, the table's, the engine's and that of check, and compares them
// in pairs, so a failure tells which of the three stands apart.
TEST(CliBadFiles, EngineAndCheckAgreeOnEveryRow)
{
    for (const BadFile &row : kBadFiles) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so no network or result of an earlier row can be picked up.
        TempDir dir;
        const bool binary = row.kind == FileKind::Params;
        const std::string path = dir.file(binary ? "net.mvo" : "data.csv");
        ASSERT_TRUE(writeFile(path, std::string(row.content)));
        // An empty message is the table's mark for a file that must be accepted.
        const bool good = row.message[0] == '\0';

        // The engine goes first because its verdict, and not only the table's, is what check is
        // measured against.
        const bool accepted = engineAccepts(row, path, dir);
        EXPECT_EQ(accepted, good) << "the engine's verdict differs from the table";

        std::vector<std::string> args = {"check", path, "--as", kindName(row.kind)};
        if (row.kind == FileKind::Train || row.kind == FileKind::Eval) {
            // Text files of these two kinds are checked against a network. Without --net check
            // would take the sizes from the file itself, and the rows whose only fault is a
            // mismatch would pass.
            NetPtr net = seededNet(1, row.numInput, row.numHidden, row.numOutput);
            ASSERT_TRUE(NNSave(net.get(), dir.file("for.mvo").c_str()));
            args.insert(args.end(), {"--net", dir.file("for.mvo")});
        }
        CliRun check = runCli(dir, args);
        // Compared with the engine's verdict even when that differs from the table, so that one
        // wrong row does not hide whether the two readers agree.
        EXPECT_EQ(check.status == 0, accepted) << "check and the engine disagree: " << check.err;
        if (good) {
            EXPECT_EQ(check.status, 0);
            EXPECT_EQ(check.out, "ok\n");
            // Only warnings, each on a line of its own.
            std::istringstream lines(check.err);
            // Warnings are allowed here because some good rows are loose on purpose:
            // train_good_loose_format has an extra word in its header and extra fields further on.
            // Each line must still name the file.
            for (std::string line; std::getline(lines, line);)
                EXPECT_EQ(line.rfind(path + ":", 0) == 0 && line.find(": warning: ") != std::string::npos, true) << line;
        } else {
            expectRefusal(check, path, row.message);
            // A refused file must not leave an "ok" on standard output, which a script might read
            // without looking at the status.
            EXPECT_EQ(check.out, "");
        }
    }
}

// Runs the same rows through the command that does the real work for each kind. The refusal must
// be the one check gives, and an output file must not appear for a file that was refused.
TEST(CliBadFiles, EveryCommandThatReadsTheFileGivesTheSameMessage)
{
    for (const BadFile &row : kBadFiles) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.file(row.kind == FileKind::Params ? "net.mvo" : "data.csv");
        ASSERT_TRUE(writeFile(path, std::string(row.content)));
        const std::string net = dir.file("for.mvo");
        // Not created beforehand, so its mere existence after a run shows that the command wrote
        // to it.
        const std::string out = dir.file("out");
        if (row.kind == FileKind::Train || row.kind == FileKind::Eval) {
            NetPtr made = seededNet(1, row.numInput, row.numHidden, row.numOutput);
            ASSERT_TRUE(NNSave(made.get(), net.c_str()));
        }
        std::vector<std::string> args;
        // The limits on train matter for the good rows: with a call after each epoch and a maximum
        // of 1 the run ends at epoch 1 or earlier. show writes no file, so for the binary rows the
        // later look at out holds of itself.
        switch (row.kind) {
        case FileKind::Train:
            args = {"train", net, path, "-o", out, "--interval", "1", "--max-epochs", "1"};
            break;
        case FileKind::Eval: args = {"eval", net, path, "-o", out}; break;
        case FileKind::Params: args = {"show", path}; break;
        case FileKind::CsvParams: args = {"import-csv", path, out}; break;
        }
        CliRun run = runCli(dir, args);
        // Unlike check, the working commands must stay silent about a good file, so the loosely
        // written rows give no warning here.
        if (row.message[0] == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            continue;
        }
        expectRefusal(run, path, row.message);
        if (row.kind != FileKind::Eval) { // eval empties its result file first
            EXPECT_FALSE(fileExists(out));
        }
    }
}

// Covers faults that are not in the content of the checked file: a file that is not there, and a
// network given with --net that cannot be read. Each message must begin with the name of the file
// at fault.
TEST(CliBadFiles, MissingFilesAndBadNetworksAreNamed)
{
    TempDir dir;
    const std::string missing = dir.file("missing.csv");
    CliRun run = runCli(dir, {"check", missing, "--as", "train"});
    EXPECT_EQ(run.status, 1);
    // Compared whole: a file that was never opened has no line to name, so the path is followed
    // directly by the reason of the system.
    EXPECT_EQ(run.err, missing + ": cannot open: No such file or directory\n");

    // The network given to check is itself diagnosed.
    ASSERT_TRUE(writeFile(dir.file("bad.mvo"), "MAVX"));
    // The data file is good, so the refusal can only come from the network, whose four bytes lack
    // the magic.
    run = runCli(dir, {"check", kFixtures + "xor.csv", "--as", "train", "--net", dir.file("bad.mvo")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.mvo: not a parameter file (no MAVO magic)"), std::string::npos);

    // Without --net the file's own sizes are taken.
    run = runCli(dir, {"check", kFixtures + "xor.csv", "--as", "train"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ok\n");
}

// Every prefix of a good file, and the file with any one byte turned into a
// separator, a line end or a letter: each reader's report names a reason
// and a message exactly when the plain function refuses the file, and the
// two give the same record and draw the same random numbers.
TEST(CliBadFiles, EveryRefusalHasAReasonAndTheReportingReaderAgreesWithThePlainOne)
{
    TempDir dir;
    NetPtr net = seededNet(1, 2, 3, 1);
    ASSERT_TRUE(NNSave(net.get(), dir.file("good.mvo").c_str()));
    ASSERT_TRUE(NNExportCsv(net.get(), dir.file("good.csv").c_str()));
    // Two training sources are used because the line ends and separators are part of what is
    // tested: the second has CR LF line ends and mixes blanks with commas.
    struct Source {
        FileKind kind;
        std::string content;
    } sources[] = {
        {FileKind::Train, readFile(kFixtures + "xor.csv")},
        {FileKind::Train, "2 1 3 0.5 0.5\r\n0.1\r\n0 0 0\r\n1,1,0\r\n0,1,1\r\n"},
        {FileKind::Eval, readFile(kFixtures + "xor_eval.csv")},
        {FileKind::Params, readFile(dir.file("good.mvo"))},
        {FileKind::CsvParams, readFile(dir.file("good.csv"))},
    };
    // One path serves for each variant; verdicts overwrites it before reading.
    const std::string path = dir.file("probe");
    const std::string result = dir.file("result");
    // A reader of networks and its reporting twin, each after srand(7): the
    // same verdict, the same record and the same random numbers drawn.
    auto readBoth = [&](NNet *(*read)(const char *), NNet *(*readReport)(const char *, NNReadReport *),
                        NNReadReport &report, bool &plain, bool &reported) {
        NetPtr a(read(path.c_str()));
        // The next number from rand serves as a mark of how many were drawn. The caller has seeded
        // with 7; seeding with 7 again before the second read must lead to the same next number,
        // or the two readers drew different amounts.
        const int afterPlain = std::rand();
        std::srand(7);
        // The report is filled only by this second reader, and the caller inspects it afterwards.
        NetPtr b(readReport(path.c_str(), &report));
        EXPECT_EQ(std::rand(), afterPlain);
        plain = a != nullptr;
        reported = b != nullptr;
        // When one is null there is no image to compare; the difference in verdict is caught by
        // the caller.
        if (a && b) {
            EXPECT_EQ(imageOf(a.get()), imageOf(b.get()));
        }
    };
    // Writes one variant, reads it with the plain function and with its reporting twin, and checks
    // that they agree. It returns the plain verdict, so that the loops below can count refusals.
    auto verdicts = [&](const Source &source, const std::string &content) {
        EXPECT_TRUE(writeFile(path, content));
        bool plain = false, reported = false;
        NNReadReport report = {};
        // Needed by readBoth, which seeds only before its second read and relies on this call for
        // the first.
        std::srand(7);
        switch (source.kind) {
        case FileKind::Train: {
            // Two equal networks, one for each function, because training changes the weights in
            // place. Their images are compared even after a refusal, so a reader that altered the
            // network before refusing in only one of the two is noticed.
            NetPtr a = seededNet(1, 2, 3, 1), b = seededNet(1, 2, 3, 1);
            plain = NNTrainFile(a.get(), path.c_str(), 1, stopAtOnce, nullptr) >= 0;
            reported = NNTrainFileReport(b.get(), path.c_str(), 1, stopAtOnce, nullptr, nullptr, &report) >= 0;
            EXPECT_EQ(imageOf(a.get()), imageOf(b.get()));
            break;
        }
        case FileKind::Eval:
            // Both calls write the same result file, the second over the first; only the verdicts
            // are compared.
            plain = NNEvaluateFile(net.get(), path.c_str(), result.c_str()) > 0;
            reported = NNEvaluateFileReport(net.get(), path.c_str(), result.c_str(), &report) > 0;
            break;
        case FileKind::Params:
            readBoth(NNLoad, NNLoadReport, report, plain, reported);
            break;
        case FileKind::CsvParams:
            readBoth(NNImportCsv, NNImportCsvReport, report, plain, reported);
            break;
        }
        // The next three checks tie the answers together in both directions: an accepted file must
        // leave reason NN_READ_OK and an empty message, and a refused one must have both a reason
        // and a text.
        EXPECT_EQ(plain, reported);
        EXPECT_EQ(report.reason == NN_READ_OK, reported) << report.message;
        EXPECT_EQ(report.message[0] == '\0', reported) << report.message;
        // A text file's refusal names its line.
        if (!reported && source.kind != FileKind::Params) {
            EXPECT_GT(report.line, 0u) << report.message;
        }
        return plain;
    };
    for (const Source &source : sources) {
        SCOPED_TRACE(kindName(source.kind));
        // The unaltered source must be accepted first. Otherwise the agreement below could rest on
        // files that are refused for some fault of the source itself.
        ASSERT_TRUE(verdicts(source, source.content));
        size_t refused = 0;
        // Stops short of the full length, which was tried above. Not each prefix has to be
        // refused: a text file that lost only its last line feed is still good, so the test asks
        // for at least one refusal.
        for (size_t n = 0; n < source.content.size(); ++n) {
            SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
            refused += !verdicts(source, source.content.substr(0, n));
        }
        EXPECT_GT(refused, 0u);
        for (size_t i = 0; i < source.content.size(); ++i) {
            // The verdict is dropped, since an altered byte may leave a good file; the checks
            // inside verdicts are the test. For the binary network of 120 bytes this makes 480
            // variants, among them separators and NULs inside the sizes and the doubles.
            for (char c : {',', '\n', 'x', '\0'}) {
                SCOPED_TRACE("byte " + std::to_string(i) + " replaced by " + std::to_string(int(c)));
                std::string altered = source.content;
                altered[i] = c;
                verdicts(source, altered);
            }
        }
    }
}

// ---- usage and help ----

TEST(CliUsage, BadUsageExitsTwoAndTouchesNothing)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    NetPtr made = seededNet(1, 2, 3, 1);
    ASSERT_TRUE(NNSave(made.get(), net.c_str()));
    // Kept to show after each case that the network file was not touched, which matters for
    // randomize and train, since without -o they write back to it.
    const std::string image = readFile(net);
    const std::string xor_ = kFixtures + "xor.csv";
    // The target of the create cases. It must never come into being, so it needs no removal
    // between cases.
    const std::string fresh = dir.file("fresh.mvo");
    // The cases probe the edges of each argument: too few and too many sizes, trailing letters,
    // signs, 0, and 4294967296, one above the largest 32-bit number. An interval of 0 with
    // --max-epochs is refused because the maximum is looked at in progress calls, and with 0 none
    // are made.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"create", "2", "3", "-o", fresh},
        {"create", "2", "3", "1", "4", "-o", fresh},
        {"create", "2", "3x", "1", "-o", fresh},
        {"create", "-2", "3", "1", "-o", fresh},
        {"create", "0", "3", "1", "-o", fresh},
        {"create", "2", "3", "4294967296", "-o", fresh},
        {"create", "2", "3", "1"},
        {"create", "2", "3", "1", "-o"},
        {"create", "2", "3", "1", "-o", fresh, "--seed", "x"},
        {"create", "2", "3", "1", "-o", fresh, "--seed", "-1"},
        {"create", "2", "3", "1", "-o", fresh, "--seed", "4294967296"},
        {"create", "2", "3", "1", "-o", fresh, "--bogus"},
        {"randomize", net, "--seed", "12x"},
        {"train", net, xor_, "--interval", "12x"},
        {"train", net, xor_, "--interval", "-5"},
        {"train", net, xor_, "--max-epochs", ""},
        {"train", net, xor_, "--interval", "0", "--max-epochs", "100"},
        {"train", net, xor_, "--quiet=yes"},
        {"train", net},
        {"eval", net, kFixtures + "xor_eval.csv"},
        {"export-csv", net},
        {"check", xor_},
        {"check", xor_, "--as", "weights"},
        {"check", net, "--as", "params", "--net", net},
        // "-" is standard output only for eval: never a file called "-".
        {"create", "2", "3", "1", "-o", "-"},
        {"randomize", net, "-o", "-"},
        {"train", net, xor_, "-o", "-"},
        {"export-csv", net, "-"},
        {"ctable", net, "-"},
        {"import-csv", std::string(MAVO_FIXTURES) + "/paramfiles/net_231.csv", "-"},
    };
    for (const auto &args : cases) {
        std::string joined;
        for (const std::string &word : args)
            joined += word + " ";
        SCOPED_TRACE(joined);
        CliRun run = runCli(dir, args);
        // Bad usage has its own status, apart from the 1 of a file that fails, so a script can
        // tell a mistyped command from bad data.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fileExists(fresh));
        EXPECT_EQ(readFile(net), image);
        // The runs have no working folder of their own and so share that of the test; a relative
        // "-" would therefore show up here.
        EXPECT_FALSE(fileExists("-"));
    }
}

// Sets the variable in this process, from which the children inherit it, and tries both a command
// that only prints and one that writes. The expected kernel depends on the machine, so it is asked
// from the engine first.
TEST(CliUsage, VersionNamesTheKernelAndAMistypedMavoKernelStopsEveryCommand)
{
    TempDir dir;
    const char *outside = std::getenv("MAVO_KERNEL");
    // A copy is needed, because setenv may change or release the text that getenv pointed to.
    const std::string saved = outside ? outside : "";
    const bool avx2 = nnKernelRuns(NN_KERNEL_AVX2);
    const std::string allowed = avx2 ? "use plain, avx2 or auto" : "use plain or auto";
    // A null kernel marks a value that must be refused. The empty value counts as auto, and
    // "Plain" shows that upper and lower case are told apart; avx2 is refused on a machine that
    // cannot run it.
    const struct { const char *value; const char *kernel; } cases[] = {
        {"plain", "plain"}, {"auto", avx2 ? "avx2" : "plain"}, {"", avx2 ? "avx2" : "plain"},
        {"avx2", avx2 ? "avx2" : nullptr}, {"fast", nullptr}, {"Plain", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("MAVO_KERNEL=") + c.value);
        setenv("MAVO_KERNEL", c.value, 1);
        CliRun version = runCli(dir, {"--version"});
        CliRun create = runCli(dir, {"create", "2", "3", "1", "-o", dir.file("n.mvo")});
        if (c.kernel) {
            EXPECT_EQ(version.status, 0);
            // The line feeds on both sides make it a whole line, so "plain" cannot match inside a
            // longer word.
            EXPECT_NE(version.out.find(std::string("\nkernel: ") + c.kernel + "\n"), std::string::npos)
                << version.out;
            EXPECT_EQ(create.status, 0) << create.err;
        } else {
            for (const CliRun *run : {&version, &create}) {
                EXPECT_EQ(run->status, 2);
                EXPECT_EQ(run->out, "");
                EXPECT_EQ(run->err.rfind(std::string("mavo-cli: MAVO_KERNEL=") + c.value + ": ", 0), 0u) << run->err;
                EXPECT_NE(run->err.find(allowed), std::string::npos) << run->err;
            }
            // The variable must be looked at before the command starts its work, or a network
            // would already lie here.
            EXPECT_FALSE(fileExists(dir.file("n.mvo")));
        }
        // Removed after each value, so that the check for a refused one does not find the network
        // of an earlier accepted one.
        std::remove(dir.file("n.mvo").c_str());
    }
    // Unset and empty are kept apart when restoring; an outside value of "" is put back as "".
    if (outside)
        setenv("MAVO_KERNEL", saved.c_str(), 1);
    else
        unsetenv("MAVO_KERNEL");
}

// Checks the help texts by their shape rather than word for word: a summary line for each command,
// the fixed sections in each detailed text, and the lines that name version and sigmoid.
TEST(CliUsage, HelpListsEveryCommandOnOneLineAndDetailsEach)
{
    TempDir dir;
    // A command that is added to the program has to be added here too, since the loop looks only
    // for these names.
    const char *const kNames[] = {"create", "randomize", "train", "eval", "export-csv",
                                  "import-csv", "ctable", "show", "check"};
    CliRun overview = runCli(dir, {"--help"});
    ASSERT_EQ(overview.status, 0);
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        // One line: "  NAME   summary".
        std::regex line("\n  " + std::string(name) + " +[a-z][^\n]+\n");
        EXPECT_TRUE(std::regex_search(overview.out, line)) << overview.out;

        CliRun detail = runCli(dir, {name, "--help"});
        EXPECT_EQ(detail.status, 0);
        for (const char *section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n", "EXIT STATUS\n"})
            EXPECT_NE(detail.out.find(section), std::string::npos) << section;
        // The trailing blank ties the match to a use of the command with arguments, as a synopsis
        // shows it.
        EXPECT_NE(detail.out.find("mavo-cli " + std::string(name) + " "), std::string::npos);
    }
    CliRun train = runCli(dir, {"train", "--help"});
    // Spelled with their placeholders, so the text must show which options take a value and that
    // -q and -o are short forms.
    for (const char *option : {"--interval K", "--max-epochs N", "-q, --quiet", "-o, --output OUT.mvo"})
        EXPECT_NE(train.out.find(option), std::string::npos) << option;

    CliRun version = runCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^mavo-cli [0-9]+\\.[0-9]+.*\n")));
    // The sigmoid in use is named; --sigmoid before a command chooses it.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("\nsigmoid: (libc|libc-avx2|exact)\n")));
    // The option stands before the command because it holds for the whole program. libc may be
    // reported as libc-avx2, so both names are accepted.
    CliRun libc = runCli(dir, {"--sigmoid", "libc", "--version"});
    EXPECT_EQ(libc.status, 0);
    EXPECT_TRUE(std::regex_search(libc.out, std::regex("\nsigmoid: libc(-avx2)?\n")));
    // First the option without its value, then with an unknown one; both must be named in the
    // message and end as bad usage.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--sigmoid"}, {"--sigmoid", "fast", "--version"}}) {
        CliRun bad = runCli(dir, args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("--sigmoid"), std::string::npos);
    }

    // Text that cannot be written is a failure, help and version included.
    struct stat full;
    ASSERT_EQ(stat("/dev/full", &full), 0) << "/dev/full is part of every Linux system";
    // An ordinary file at that path would take the text and the runs below would succeed, so it
    // must be a character device.
    ASSERT_TRUE(S_ISCHR(full.st_mode));
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"show", "--help"}}) {
        SCOPED_TRACE(args.front());
        const std::string errPath = dir.file(".stderr");
        // Uses spawnCli directly because runCli would send standard output into a file of its own.
        // The status is 1, since the usage was right and only the writing failed.
        EXPECT_EQ(waitFor(spawnCli(args, "/dev/full", errPath)), 1);
        EXPECT_EQ(readFile(errPath), "standard output: cannot write: No space left on device\n");
    }
}

// ---- create and randomize ----

TEST(CliCreate, SameSeedGivesTheNetworkOfNNCreateAfterSrand)
{
    TempDir dir;
    // The two runs differ in the order of their arguments and in the spelling of the seed, "--seed
    // 1" and "--seed=1"; the files must be equal all the same.
    CliRun first = runCli(dir, {"create", "--seed", "1", "2", "3", "1", "-o", dir.file("a.mvo")});
    CliRun second = runCli(dir, {"create", "2", "3", "1", "-o", dir.file("b.mvo"), "--seed=1"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out + first.err + second.out + second.err, "");
    const std::string a = readFile(dir.file("a.mvo"));
    // Sizes 2, 3, 1 have 6 + 3 weights and 3 + 1 thresholds: 16 header bytes and 13 doubles make
    // 120.
    EXPECT_EQ(a.size(), 120u);
    EXPECT_EQ(a, readFile(dir.file("b.mvo")));
    // Ties the file to the engine and not only to the other run: both runs could agree on wrong
    // weights.
    EXPECT_EQ(a, imageOf(seededNet(1, 2, 3, 1).get()));

    CliRun other = runCli(dir, {"create", "2", "3", "1", "-o", dir.file("c.mvo"), "--seed", "2"});
    ASSERT_EQ(other.status, 0);
    // Shows that the seed is really used; a program that ignored it would pass the comparisons
    // above.
    EXPECT_NE(readFile(dir.file("c.mvo")), a);
}

// randomize with a seed must end at the same weights as a new network made with that seed,
// whatever the weights were before.
TEST(CliCreate, RandomizeWithASeedMatchesCreateAndKeepsTheSource)
{
    TempDir dir;
    const std::string source = dir.file("src.mvo");
    // Seed 7 differs from the seeds 1 and 3 used below, so a result that merely repeats the source
    // fails the comparison.
    ASSERT_TRUE(NNSave(seededNet(7, 2, 3, 1).get(), source.c_str()));
    const std::string before = readFile(source);

    CliRun run = runCli(dir, {"randomize", source, "-o", dir.file("r.mvo"), "--seed", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(source), before);
    EXPECT_EQ(readFile(dir.file("r.mvo")), imageOf(seededNet(1, 2, 3, 1).get()));

    // Without -o the network is written back.
    run = runCli(dir, {"randomize", source, "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(source), imageOf(seededNet(3, 2, 3, 1).get()));
}

// The usage is right in these runs and the work fails, hence status 1 and a message that begins
// with the target.
TEST(CliCreate, ImpossibleSizesAndUnwritableTargetsFailWithAReason)
{
    TempDir dir;
    // 70000 * 70000 is already 4900000000 weights between inputs and hidden nodes, more than the
    // 4294967295 a network may have.
    CliRun run = runCli(dir, {"create", "70000", "70000", "70000", "-o", dir.file("big.mvo")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("big.mvo: cannot make a network of sizes 70000, 70000, 70000"),
              std::string::npos) << run.err;
    // The network must be refused before the target is opened, so not even an empty file is left.
    EXPECT_FALSE(fileExists(dir.file("big.mvo")));

    const std::string nowhere = dir.file("no/such/folder/net.mvo");
    run = runCli(dir, {"create", "2", "3", "1", "-o", nowhere});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, nowhere + ": cannot write: No such file or directory\n");

    // The target is an existing folder, which no write can replace.
    run = runCli(dir, {"create", "2", "3", "1", "-o", dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.path() + ": cannot write: Is a directory\n");
}

// ---- train ----

// Trains a copy of the seeded network in this process as the viewer would.
int32_t trainInProcess(NNet *net, const std::string &data, int32_t interval, int32_t stopAtCount)
{
    // stopAt reads the limit through the pointer to this parameter, which lives until the call
    // returns. A limit of 0 or less means that none is set.
    if (stopAtCount > 0)
        return NNTrainFile(net, data.c_str(), interval, stopAt, &stopAtCount);
    // Interval 0 goes with a null callback, the pair that the program is compared with under
    // --interval 0.
    return NNTrainFile(net, data.c_str(), interval, interval > 0 ? alwaysGoOn : nullptr, nullptr);
}

// Trains XOR to its end three times from the same start: into another file, back into the
// network's own file, and without progress calls. The epoch count and the bytes must equal the
// engine's each time.
TEST(CliTrain, XorConvergesWithTheEpochCountAndWeightsOfTheEngine)
{
    TempDir dir;
    const std::string xor_ = kFixtures + "xor.csv";
    const std::string net = dir.file("xor.mvo");
    ASSERT_EQ(runCli(dir, {"create", "2", "3", "1", "--seed", "1", "-o", net}).status, 0);

    NetPtr reference = seededNet(1, 2, 3, 1);
    // A bound only so that a seed that never converges cannot hang the test.
    int32_t expected = trainInProcess(reference.get(), xor_, 100, 5000000);
    ASSERT_GT(expected, 0);
    // The bound is a multiple of the interval, so a run that did not converge would be stopped at
    // exactly 5000000; a smaller count means that the tolerances were met.
    ASSERT_LT(expected, 5000000) << "seed 1 does not solve XOR; pick another";

    CliRun run = runCli(dir, {"train", net, xor_, "-o", dir.file("out.mvo")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ""); // not a terminal: no status line
    // Only the last line is compared here, so the program may print more before it.
    EXPECT_EQ(lastLine(run.out), std::to_string(expected) + " epochs, completed");
    EXPECT_EQ(readFile(dir.file("out.mvo")), imageOf(reference.get()));
    EXPECT_EQ(readFile(net), imageOf(seededNet(1, 2, 3, 1).get())) << "-o must leave NET.mvo";

    // Without -o the trained network replaces NET.mvo; trained again it
    // already meets every tolerance.
    run = runCli(dir, {"train", net, xor_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(net), imageOf(reference.get()));
    // Starts from the network just trained. A count of 0 shows that the tolerances are tested
    // before the first weight is changed, and the next check that the file keeps its bytes.
    run = runCli(dir, {"train", net, xor_, "--quiet"});
    EXPECT_EQ(lastLine(run.out), "0 epochs, completed");
    EXPECT_EQ(readFile(net), imageOf(reference.get()));

    // With --interval 0 no callback runs and the count is the same.
    ASSERT_EQ(runCli(dir, {"create", "2", "3", "1", "--seed", "1", "-o", net}).status, 0);
    // The network file had to be created anew just before, since it held trained weights by then;
    // the reference starts from the same seed.
    NetPtr noCallback = seededNet(1, 2, 3, 1);
    // Runs without a limit, as no callback could apply one; the same seed and data were seen to
    // converge above.
    int32_t direct = trainInProcess(noCallback.get(), xor_, 0, 0);
    run = runCli(dir, {"train", net, xor_, "--interval", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lastLine(run.out), std::to_string(direct) + " epochs, completed");
    EXPECT_EQ(readFile(net), imageOf(noCallback.get()));
}

// The maximum is not met exactly but at the first progress call that reaches it, and each case
// fixes one such pair of interval and maximum.
TEST(CliTrain, MaxEpochsStopsAtTheFirstCallbackThatReachesIt)
{
    TempDir dir;
    const std::string never = kFixtures + "never.csv"; // tolerance -1: never met
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    struct Case {
        const char *interval;
        const char *maxEpochs;
        // The smallest multiple of the interval that reaches the maximum: 7 and 20 give 21, 100
        // and 150 give 200. A maximum of 0 still ends at 100, since nothing is looked at before
        // the first call.
        int32_t stopsAt;
    } cases[] = {{"100", "100", 100}, {"100", "150", 200}, {"7", "20", 21}, {"100", "0", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " / " + c.maxEpochs);
        // The -o is essential here: it leaves n.mvo untrained, so each case starts from the same
        // weights as its reference.
        CliRun run = runCli(dir, {"train", net, never, "-o", dir.file("out.mvo"), "--interval",
                               c.interval, "--max-epochs", c.maxEpochs});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lastLine(run.out), std::to_string(c.stopsAt) + " epochs, stopped");
        NetPtr reference = seededNet(5, 2, 3, 1);
        // Stopping the reference at the expected count must return that very count, which also
        // proves that it is a multiple of the interval.
        EXPECT_EQ(trainInProcess(reference.get(), never, std::atoi(c.interval), c.stopsAt), c.stopsAt);
        EXPECT_EQ(readFile(dir.file("out.mvo")), imageOf(reference.get()));
    }
}

// The hidden size is computed so that the weights just pass the threshold: the network has 17
// weights per hidden node (16 inputs and 1 output), and dividing by 17 and adding 1 always lands
// above it. With a threshold of 1000, for example, 58 + 1 = 59 nodes would give 1003 weights.
TEST(CliTrain, ThreadsGiveTheNetworkOfOneThread)
{
    // Just above the size from which threads are used.
    const uint32_t in = 16, hidden = NN_TRAIN_THREADS_MIN_WEIGHTS / (in + 1) + 1;
    TempDir dir;
    // The tolerance of -1 can never be met, so training is certain to last until the callback
    // stops it.
    std::string data = "16,1,3,0.5,0.5\n-1\n";
    for (int p = 0; p < 3; ++p) {
        // The inputs are tenths that vary with pattern and column: for p = 1 and i = 2, (7 + 6) %
        // 10 / 10.0 is 0.3, written as 0.300000. Each ends with a comma, because the target
        // follows on the same line.
        for (uint32_t i = 0; i < in; ++i)
            data += std::to_string((p * 7 + i * 3) % 10 / 10.0) + ",";
        data += p == 1 ? "1\n" : "0\n";
    }
    ASSERT_TRUE(writeFile(dir.file("d.csv"), data));
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(3, in, hidden, 1).get(), net.c_str()));
    NetPtr reference = seededNet(3, in, hidden, 1);
    // Two epochs, with a progress call after each. The return value is checked so that a refused
    // data file cannot make the reference an untrained network.
    ASSERT_EQ(trainInProcess(reference.get(), dir.file("d.csv"), 1, 2), 2);
    // Compared byte for byte, so splitting the work among threads must not change even the
    // rounding of a sum. The run with 1 takes the same path through the option and shows that the
    // option itself changes nothing.
    for (const char *threads : {"3", "1"}) {
        SCOPED_TRACE(threads);
        CliRun run = runCli(dir, {"train", net, dir.file("d.csv"), "-o", dir.file("out.mvo"), "--interval", "1",
                                  "--max-epochs", "2", "--threads", threads});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lastLine(run.out), "2 epochs, stopped");
        EXPECT_EQ(readFile(dir.file("out.mvo")), imageOf(reference.get()));
    }
    // No -o is given, but the value is refused as bad usage before the network could be trained
    // and written back.
    CliRun refused = runCli(dir, {"train", net, dir.file("d.csv"), "--threads", "0"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--threads needs a whole number from 1 to 1024"), std::string::npos) << refused.err;
}

// Presses Ctrl-C during an endless training and then repeats the run in this process: the count
// printed must lead the engine to the same weights as those saved.
TEST(CliTrain, CtrlCStopsAtTheNextCallbackAndSavesTheNetwork)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    const std::string before = readFile(net);
    // Under an emulator a Ctrl-C may still come before the program's own
    // handler (see SecondCtrlCEndsAtOnceWithoutSaving): then again, later.
    int status = -1;
    // Natively the loop ends after its first turn. Only an emulated run that was ended by the
    // signal itself (status 130) is tried again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Without -o the network file is input and output at once, so what the interrupted run
        // saves is found in it.
        pid_t pid = spawnCli({"train", net, kFixtures + "never.csv"}, dir.file("out"), dir.file("err"));
        ASSERT_TRUE(waitForInterruptHandler(pid));
        // The waits grow fourfold: 200, 800, 3200 and 12800 ms. They also give the training time
        // to pass some progress calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 << (2 * attempt)));
        kill(pid, SIGINT);
        status = waitFor(pid);
        if (!(MAVO_TEST_EMULATED && status == 128 + SIGINT))
            break;
    }
    EXPECT_EQ(status, 0);
    std::string out = readFile(dir.file("out"));
    std::smatch match;
    // The count must be a multiple of 100, as the run stops only at a progress call. The group
    // takes the digits before the two zeros: "12300 epochs, stopped" gives "123".
    ASSERT_TRUE(std::regex_match(out, match, std::regex("([0-9]+)00 epochs, stopped\n"))) << out;
    // An interrupted run that saved its network is a success, so nothing is reported.
    EXPECT_EQ(readFile(dir.file("err")), "");

    NetPtr trained(NNLoad(net.c_str()));
    ASSERT_TRUE(trained);
    EXPECT_EQ(trained->numInput, 2u);
    EXPECT_EQ(trained->numHidden, 3u);
    EXPECT_EQ(trained->numOutput, 1u);
    // Together with the sizes above this shows that a changed but complete network was written.
    EXPECT_NE(readFile(net), before);
    // The saved network is the one the engine trains in as many epochs.
    NetPtr reference = seededNet(5, 2, 3, 1);
    // The two zeros that the expression matched outside its group are put back to get the full
    // count.
    int32_t epochs = std::stoi(match[1].str() + "00");
    trainInProcess(reference.get(), kFixtures + "never.csv", 100, epochs);
    EXPECT_EQ(readFile(net), imageOf(reference.get()));
}

// The first Ctrl-C only asks the run to stop at its next progress call. The second must not wait
// for that: the program ends with a status of its own and leaves the network file as it was.
TEST(CliTrain, SecondCtrlCEndsAtOnceWithoutSaving)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    const std::string before = readFile(net);
    // No callback comes for a long time, so the first Ctrl-C waits for one.
    // Under an emulator the handler is seen as installed from the start (the
    // emulator catches every signal itself): a Ctrl-C that came before the
    // program's own handler ends it by the signal, and the run is started
    // again with a longer wait. Natively the first attempt is the only one.
    int raw = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // An interval of two thousand million epochs puts the first progress call far beyond the
        // length of the test.
        pid_t pid = spawnCli({"train", net, kFixtures + "never.csv", "--interval", "2000000000"},
                             dir.file("out"), dir.file("err"));
        ASSERT_TRUE(waitForInterruptHandler(pid));
        // Later attempts wait 400, 1600 and 6400 ms before the first signal.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 << (2 * attempt)));
        // Two signals sent before the first is taken would count as one, so
        // Ctrl-C is pressed again until the program has ended.
        pid_t ended = 0;
        // A hundred turns of 100 ms each give the program ten seconds. Sending again after it has
        // ended is harmless, as its process id stays taken until waitpid collects it.
        for (int i = 0; i < 100 && ended == 0; ++i) {
            kill(pid, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // WNOHANG makes this return 0 while the program still runs, which keeps the loop
            // going.
            ended = waitpid(pid, &raw, WNOHANG);
        }
        // A program that does not react is killed here, so the test fails at the check of
        // WIFEXITED instead of leaving a process behind.
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
        if (!(MAVO_TEST_EMULATED && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT))
            break;
    }
    ASSERT_TRUE(WIFEXITED(raw)) << "the second Ctrl-C did not end the program";
    // The raw status is used in this test because waitFor gives 130 for both an exit with 130 and
    // an end by SIGINT (128 + 2). Only the first is right here.
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    EXPECT_EQ(readFile(dir.file("out")), "");
    EXPECT_EQ(readFile(net), before);
    // The full listing also shows that no temporary file of a save that was begun is left.
    EXPECT_EQ(listDir(dir.path()), "err\nn.mvo\nout\n");
}

namespace {

// What mavo-cli wrote on its terminal (standard error on a pseudo-terminal,
// standard output into the file outPath, or onto the terminal too when
// outPath is empty) and its exit status.
struct TerminalRun {
    // Kept apart from status, so a test can tell a machine without pseudo-terminals from a program
    // that failed.
    bool available = false; // false: openpty failed
    std::string seen;
    int status = -1;
};

// Starts the program with the slave side as its terminal, collects on the master side what it
// writes until it closes the terminal, and only then waits for its end.
TerminalRun runOnTerminal(const std::vector<std::string> &args, const std::string &outPath)
{
    TerminalRun run;
    int master = -1, slave = -1;
    // Returns at once so that errno still holds the reason, which the callers put into their
    // message.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;
    run.available = true;
    CliIo io;
    io.out = outPath;
    io.errFd = slave;
    if (outPath.empty())
        io.outFd = slave;
    pid_t pid = spawnCli(args, io);
    // The child has its own copy. If this one stayed open, the terminal would still have a writer
    // after the child's end and the read below would never finish.
    close(slave);
    char buffer[4096];
    ssize_t n;
    // Read before waiting: a terminal holds only a limited amount, and a child blocked on a full
    // one would never end. When the last slave descriptor is closed, Linux makes the read fail,
    // which ends the loop like an end of file.
    while ((n = read(master, buffer, sizeof buffer)) > 0)
        run.seen.append(buffer, size_t(n));
    close(master);
    run.status = waitFor(pid);
    return run;
}

} // namespace

// Standard output goes into a file and only standard error to the terminal, so the status line is
// seen to depend on the latter, and the result line never mixes with it.
TEST(CliTrain, StatusLineOnlyOnATerminalAndNotWithQuiet)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "terminal");
        std::vector<std::string> args = {"train", net, kFixtures + "never.csv", "-o",
                                         dir.file("o.mvo"), "--max-epochs", "3000"};
        if (quiet)
            args.push_back("--quiet");
        TerminalRun run = runOnTerminal(args, dir.file("out"));
        ASSERT_TRUE(run.available) << "openpty failed: " << std::strerror(errno);
        const std::string &seen = run.seen;
        EXPECT_EQ(run.status, 0);
        // The same for both runs: --quiet drops the status line but not the result.
        EXPECT_EQ(readFile(dir.file("out")), "3000 epochs, stopped\n");
        if (quiet) {
            EXPECT_EQ(seen, "");
        } else {
            // The rate and the time differ from run to run, so only their form is checked. The
            // leading carriage return is what lets each status overwrite the one before.
            EXPECT_TRUE(std::regex_search(
                seen, std::regex("\r[0-9]+ epochs, [0-9]+ epochs/s, [0-9]+:[0-9]{2}:[0-9]{2} elapsed")))
                << seen;
            // The status line is cleared before the result line is printed.
            EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
        }
    }
}

// A parameter file is bytes, not text: it never goes onto a terminal (where
// it would only garble the screen), by - or by a name of standard output.
TEST(CliFiles, ANetworkIsNotWrittenOntoATerminal)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo"), csv = dir.file("n.csv");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    ASSERT_TRUE(NNExportCsv(seededNet(5, 2, 3, 1).get(), csv.c_str()));
    const std::string before = readFile(net);
    // The commands reach standard output in three spellings: "-" as the network, which without -o
    // also makes it the target, and the device names /dev/stdout and /dev/fd/1. A check of the
    // word alone would let the last two through.
    const std::vector<std::vector<std::string>> commands = {
        {"randomize", "-"},
        {"randomize", net, "-o", "/dev/stdout"},
        {"train", "-", kFixtures + "xor.csv"},
        {"train", net, kFixtures + "xor.csv", "-o", "/dev/fd/1"},
        {"create", "2", "3", "1", "-o", "/dev/stdout"},
        {"import-csv", csv, "/dev/stdout"},
    };
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1] + " ... " + args.back());
        // The empty path puts standard output on the terminal as well, so both the message and a
        // network written by mistake would end up in seen.
        TerminalRun run = runOnTerminal(args, "");
        ASSERT_TRUE(run.available) << "openpty failed: " << std::strerror(errno);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.seen.find("mavo-cli " + args[0] + ": standard output is a terminal"), std::string::npos)
            << run.seen;
        // The search tells upper and lower case apart, so it finds the magic of a parameter file
        // but not the name mavo-cli in the message.
        EXPECT_EQ(run.seen.find("MAVO"), std::string::npos) << "the network reached the terminal";
        EXPECT_EQ(readFile(net), before);
    }
    // Standard error on the terminal does not matter: into a file it goes.
    TerminalRun run = runOnTerminal({"randomize", net, "-o", "/dev/stdout", "--seed", "2"}, dir.file("out"));
    ASSERT_TRUE(run.available);
    EXPECT_EQ(run.status, 0) << run.seen;
    // The first four bytes are enough to show that a parameter file was written and no message.
    EXPECT_EQ(readFile(dir.file("out")).substr(0, 4), "MAVO");
}

// The figures in the status line must be those of the engine's own statistics. The maximum of 100
// makes the run end at a single progress call, so there is one status line to compare and it
// belongs to the final weights.
TEST(CliTrain, StatusLineCarriesTheFiguresOfTheEnginesToleranceTest)
{
    TempDir dir;
    // Three inputs, two outputs (parity and majority): some patterns fail at
    // the first progress call, some pass.
    std::string content = "3,2,8,0.5,0.5\n0.2,0.2\n";
    for (int p = 0; p < 8; ++p) {
        // The three inputs are the bits of p. For p = 3 they are 1, 1, 0; their sum is 2, so
        // parity is 0 and majority 1, and the line reads 1,1,0,0,1.
        const int a = p & 1, b = p >> 1 & 1, c = p >> 2 & 1;
        content += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                   std::to_string((a + b + c) % 2) + "," + std::to_string(a + b + c >= 2) + "\n";
    }
    const std::string data = dir.file("parity.csv");
    ASSERT_TRUE(writeFile(data, content));
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 3, 3, 2).get(), net.c_str()));

    // The engine's figures of the same run at its one progress call.
    NetPtr reference = seededNet(5, 3, 3, 2);
    NNTrainStats stats = {};
    int32_t stopAtCount = 100;
    ASSERT_EQ(NNTrainFileEx(reference.get(), data.c_str(), 100, stopAt, &stopAtCount, &stats), 100);
    // Makes sure that the statistics belong to the call at epoch 100 before they are used as the
    // expected text.
    ASSERT_EQ(stats.epochs, 100);
    // Built with the expected total of 8 patterns and the sequence that clears the rest of the
    // line, so that extra text after the figures would be noticed.
    char figures[128];
    std::snprintf(figures, sizeof figures, ", largest error %.6g, failing %u/8\033[K",
                  stats.largestError, unsigned(stats.failedPatterns));

    TerminalRun run = runOnTerminal({"train", net, data, "-o", dir.file("o.mvo"), "--max-epochs", "100"},
                                    dir.file("out"));
    ASSERT_TRUE(run.available) << "openpty failed: " << std::strerror(errno);
    const std::string &seen = run.seen;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.file("out")), "100 epochs, stopped\n");
    std::smatch match;
    // The text is taken in two steps: the expression passes over rate and time, which vary, and
    // what follows is then compared exactly with the figures.
    ASSERT_TRUE(std::regex_search(
        seen, match, std::regex("\r100 epochs, [0-9]+ epochs/s, [0-9]+:[0-9]{2}:[0-9]{2} elapsed")))
        << seen;
    EXPECT_EQ(match.suffix().str().substr(0, std::strlen(figures)), figures) << seen;
    EXPECT_EQ(readFile(dir.file("o.mvo")), imageOf(reference.get()));
}

// Training can take long, so a target that plainly cannot be written has to be refused before it
// starts. A fault that shows only in the writing must not cost the trained weights.
TEST(CliTrain, AnUnwritableTargetIsFoundBeforeTrainingAndAFailedSaveAfterIt)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(5, 2, 3, 1).get(), net.c_str()));
    const std::string before = readFile(net);
    struct Case { std::string output, message; };
    // Each target fails for its own reason: a folder that does not exist, a folder in place of a
    // file, and a path that goes through an ordinary file.
    const Case refused[] = {
        {dir.file("gone/out.mvo"), "No such file or directory"},
        {dir.path(), "Is a directory"},
        {net + "/out.mvo", "Not a directory"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.output);
        CliRun run = runCli(dir, {"train", net, kFixtures + "never.csv", "--max-epochs", "100", "-o", c.output});
        EXPECT_EQ(run.status, 1);
        // The result line is printed once training has ended, so empty output shows that it never
        // began.
        EXPECT_EQ(run.out, "") << "no training before the target is known to be writable";
        EXPECT_EQ(run.err, c.output + ": cannot write: " + c.message + "\n");
    }
    EXPECT_EQ(readFile(net), before);
    // A target that looks writable but fails when written: the run is
    // reported, then the failed save.
    // reported, then the failed save, and the network is kept in a new file
    // of $TMPDIR, since a device's folder is no place for it.
    ASSERT_EQ(access("/dev/full", W_OK), 0) << "/dev/full is part of every Linux system";
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // The child inherits this, which puts the rescued network into the test's own folder, where it
    // can be found.
    setenv("TMPDIR", dir.path().c_str(), 1);
    CliRun run = runCli(dir, {"train", net, kFixtures + "never.csv", "--max-epochs", "100", "-o", "/dev/full"});
    // Restored before the checks, because a failed ASSERT leaves the test at once and later tests
    // would inherit the changed variable.
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "100 epochs, stopped\n");
    // The name is made from the last part of the target, "full", so a user can recognise what the
    // file was meant to be.
    const std::string fallback = dir.file("full.unsaved-1.mvo");
    EXPECT_EQ(run.err, "/dev/full: cannot write: No space left on device; the trained network was saved to " +
                           fallback + "\n");
    NetPtr trained(NNLoad(fallback.c_str()));
    ASSERT_TRUE(trained);
    // The rescued network must be the trained one, not a copy of the one the run started from.
    EXPECT_NE(imageOf(trained.get()), before);
}

// ---- eval ----

TEST(CliEval, ResultLinesMatchTheEngineOnStandardOutputAndInAFile)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    const std::string input = kFixtures + "xor_eval.csv";
    NetPtr made = seededNet(9, 2, 3, 1);
    ASSERT_TRUE(NNSave(made.get(), net.c_str()));
    // The return value is the number of result lines: the four patterns of XOR.
    ASSERT_EQ(NNEvaluateFile(made.get(), input.c_str(), dir.file("reference.csv").c_str()), 4);
    const std::string reference = readFile(dir.file("reference.csv"));

    // With "-" the results go to standard output, so nothing but the result lines may appear
    // there.
    CliRun run = runCli(dir, {"eval", net, input, "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, reference);
    // Guards the format apart from the engine: four lines, each with one output of five decimals
    // that begins with 0 or 1.
    EXPECT_TRUE(std::regex_match(run.out, std::regex("([01]\\.[0-9]{5}\n){4}"))) << run.out;

    run = runCli(dir, {"eval", net, input, "-o", dir.file("result.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir.file("result.csv")), reference);

    // Standard output that cannot take the lines is a failure, said once.
    if (fileExists("/dev/full")) {
        // show is run as well because its report goes to standard output by another way than
        // eval's results, and both must notice a failed write and say so just once.
        for (const char *command : {"eval", "show"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = {"eval", net, input, "-o", "-"};
            if (std::strcmp(command, "show") == 0)
                args = {"show", net};
            EXPECT_EQ(waitFor(spawnCli(args, "/dev/full", dir.file("err"))), 1);
            EXPECT_EQ(readFile(dir.file("err")), "standard output: cannot write: No space left on device\n");
        }
    }
}

// An evaluation writes each line as it goes, so the results before the fault stay although the run
// fails.
TEST(CliEval, AShortFileKeepsTheLinesBeforeTheFault)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    const std::string input = dir.file("in.csv");
    NetPtr made = seededNet(9, 2, 3, 1);
    ASSERT_TRUE(NNSave(made.get(), net.c_str()));
    ASSERT_TRUE(writeFile(input, "2,1,3\n0,0\n1,1\n"));
    // The same two patterns with an honest header; its result is what the short file must have
    // given before the fault.
    ASSERT_TRUE(writeFile(dir.file("two.csv"), "2,1,2\n0,0\n1,1\n"));
    ASSERT_EQ(NNEvaluateFile(made.get(), dir.file("two.csv").c_str(), dir.file("ref.csv").c_str()), 2);

    CliRun run = runCli(dir, {"eval", net, input, "-o", "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, readFile(dir.file("ref.csv")));
    EXPECT_EQ(run.err, input + ":4: pattern 3 is missing: the file ends after 2 of 3 announced patterns\n");
}

// Opening the result file empties it, so a result that is the input would destroy the data before
// it is read.
TEST(CliEval, AResultFileThatIsTheInputIsRefused)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    const std::string input = dir.file("in.csv");
    ASSERT_TRUE(NNSave(seededNet(9, 2, 3, 1).get(), net.c_str()));
    const std::string content = readFile(kFixtures + "xor_eval.csv");
    ASSERT_TRUE(writeFile(input, content));
    // The extra "/./" gives the same file another spelling. Comparing the two paths as text would
    // not find this out.
    CliRun run = runCli(dir, {"eval", net, input, "-o", dir.path() + "/./in.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is the input file itself"), std::string::npos) << run.err;
    // The message alone is not enough: the input must still have its content.
    EXPECT_EQ(readFile(input), content);

    run = runCli(dir, {"eval", net, input, "-o", dir.file("no/dir/r.csv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.file("no/dir/r.csv") + ": cannot write: No such file or directory\n");

    // A device that is always full: the error shows when the result is flushed.
    if (fileExists("/dev/full")) {
        run = runCli(dir, {"eval", net, input, "-o", "/dev/full"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "/dev/full: cannot write: No space left on device\n");
    }
}

// ---- export-csv, import-csv, ctable, show ----

TEST(CliFiles, ConversionsWriteWhatTheParameterFunctionsWrite)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    NetPtr made = seededNet(4, 2, 3, 1);
    ASSERT_TRUE(NNSave(made.get(), net.c_str()));
    // The references are written by the library functions in this process; the commands add
    // nothing of their own to the files.
    ASSERT_TRUE(NNExportCsv(made.get(), dir.file("ref.csv").c_str()));
    ASSERT_TRUE(NNSaveCTable(made.get(), dir.file("ref.c").c_str()));

    CliRun run = runCli(dir, {"export-csv", net, dir.file("n.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("n.csv")), readFile(dir.file("ref.csv")));

    run = runCli(dir, {"import-csv", dir.file("n.csv"), dir.file("back.mvo")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared with the engine's import of the same CSV file and not with the original network.
    // That a network returns bit for bit is asked only of files written with NN_CSV_EXACT, in a
    // later test.
    NetPtr imported(NNImportCsv(dir.file("n.csv").c_str()));
    ASSERT_TRUE(imported);
    EXPECT_EQ(readFile(dir.file("back.mvo")), imageOf(imported.get()));

    run = runCli(dir, {"ctable", net, dir.file("n.c")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("n.c")), readFile(dir.file("ref.c")));
    EXPECT_EQ(run.out + run.err, "");

    // The two conversions are tried with targets that fail in different ways, and both must name
    // the target and not the network.
    run = runCli(dir, {"ctable", net, dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.path() + ": cannot write: Is a directory\n");
    run = runCli(dir, {"export-csv", net, dir.file("none/n.csv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.file("none/n.csv") + ": cannot write: No such file or directory\n");
}

TEST(CliFiles, CTableWithTestsTakesItsInputsFromTheSpreadOrAFile)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    NetPtr made = seededNet(6, 2, 3, 2);
    ASSERT_TRUE(NNSave(made.get(), net.c_str()));

    // Three vectors spread over [0, 1]: 0, 0.5, 1, input j of vector v the
    // value of (v + j) mod 3.
    const double spread[6] = {0.0, 0.5, 0.5, 1.0, 1.0, 0.0};
    // The reference table gets its inputs as plain numbers, so the spread that the program
    // computes is checked against values worked out by hand.
    ASSERT_TRUE(NNSaveCTableTests(made.get(), dir.file("ref.c").c_str(), spread, 3));
    CliRun run = runCli(dir, {"ctable", "--with-tests", "3", net, dir.file("n.c")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(readFile(dir.file("n.c")), readFile(dir.file("ref.c")));
    // The blank after the digit ends the value, so a longer number that begins with 0 would not
    // match.
    EXPECT_NE(readFile(dir.file("n.c")).find("#define MAVO_TABLE_TESTS_EXACT 0 "), std::string::npos);
    // The table says which sigmoid made its outputs.
    run = runCli(dir, {"--sigmoid", "exact", "ctable", "--with-tests", "3", net, dir.file("e.c")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir.file("e.c")).find("#define MAVO_TABLE_TESTS_EXACT 1 "), std::string::npos);

    // The first patterns of a training data file (its tolerance line skipped)
    // or of an evaluation input file, values read as atof reads them.
    const double fromFile[4] = {0.25, -1.0, 3e2, 0.0};
    ASSERT_TRUE(NNSaveCTableTests(made.get(), dir.file("ref2.c").c_str(), fromFile, 2));
    // Each pattern has two inputs and two targets. Only the inputs of the first two are wanted,
    // 0.25, -1 and 3e2, 0; the third pattern is there to show that the count limits the reading.
    ASSERT_TRUE(writeFile(dir.file("train.csv"), "2,2,3,0.5,0.5\n0.1 0.1\n0.25,-1,1,0\n3e2,0,0,1\n1,1,0,0\n"));
    // The same inputs in the other format, with blanks, one CR LF line end and an extra value, so
    // both files must lead to the same table.
    ASSERT_TRUE(writeFile(dir.file("eval.csv"), "2 2 2\n0.25 -1\r\n3e2 0 9\n"));
    for (const char *data : {"train.csv", "eval.csv"}) {
        SCOPED_TRACE(data);
        run = runCli(dir, {"ctable", net, dir.file("f.c"), "--with-tests=2", "--tests-from",
                           dir.file(data)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir.file("f.c")), readFile(dir.file("ref2.c")));
    }

    // Status 2 is for options that make no sense by themselves or together; status 1 is for a file
    // that cannot supply the tests asked for.
    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string err; // the start of standard error
    } refusals[] = {
        {{"ctable", "--with-tests", "0", net, dir.file("x.c")}, 2, "mavo-cli ctable: --with-tests needs"},
        {{"ctable", "--tests-from", dir.file("eval.csv"), net, dir.file("x.c")}, 2,
         "mavo-cli ctable: --tests-from needs --with-tests N"},
        {{"ctable", "--with-tests", "3", "--tests-from", dir.file("eval.csv"), net, dir.file("x.c")}, 1,
         dir.file("eval.csv") + ":1: the file announces 2 patterns, fewer than the 3 tests"},
        {{"ctable", "--with-tests", "4", "--tests-from", dir.file("train.csv"), net, dir.file("x.c")}, 1,
         dir.file("train.csv") + ":1: the file announces 3 patterns"},
        {{"ctable", "--with-tests", "1", "--tests-from", dir.file("none.csv"), net, dir.file("x.c")}, 1,
         dir.file("none.csv") + ": cannot read: No such file or directory"},
    };
    // Three inputs, where the network has two.
    ASSERT_TRUE(writeFile(dir.file("wide.csv"), "3 2 1\n1 2 3\n"));
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.args[2]);
        run = runCli(dir, r.args);
        EXPECT_EQ(run.status, r.status);
        // Only the beginning is compared, as the rows leave out the rest of the longer messages.
        EXPECT_EQ(run.err.substr(0, r.err.size()), r.err);
    }
    run = runCli(dir, {"ctable", "--with-tests", "1", "--tests-from", dir.file("wide.csv"), net,
                       dir.file("x.c")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, dir.file("wide.csv") + ":1: the file has 3 inputs, the network 2\n");
    // Looked at once, after the last refusal: none of the runs above may have created the table.
    EXPECT_FALSE(fileExists(dir.file("x.c")));
}

TEST(CliFiles, ShowPrintsSizesCountsAndRanges)
{
    TempDir dir;
    NetPtr net = seededNet(1, 2, 3, 1);
    // The first 2 * 3 = 6 values lie between inputs and hidden nodes and run from -2 to 1; the
    // last 3 lead to the output and run from -1.5 to 3. Each group has its extremes in the middle
    // or at an end, so a wrong split changes the ranges.
    const double weights[9] = {-0.5, 0.25, 1.0, 0.0, 0.125, -2.0, 3.0, -1.5, 0.75};
    // The first three belong to the hidden nodes. The NaN must be left out of their range and
    // counted separately, since any comparison with it is false.
    const double thresholds[4] = {0.5, -0.25, std::nan(""), 4.0};
    std::copy(weights, weights + 9, net->weights);
    std::copy(thresholds, thresholds + 4, net->thresholds);
    const std::string path = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(net.get(), path.c_str()));
    CliRun run = runCli(dir, {"show", path});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared whole, which also fixes the singular in "1 output" and the image size, 16 + 8 * 13
    // = 120.
    EXPECT_EQ(run.out, path + ": 2 inputs, 3 hidden nodes, 1 output\n"
                              "weights: 9 (6 input to hidden, 3 hidden to output)\n"
                              "  input to hidden: from -2 to 1\n"
                              "  hidden to output: from -1.5 to 3\n"
                              "thresholds: 4 (3 hidden, 1 output)\n"
                              "  hidden: from -0.25 to 0.5, 1 not a number\n"
                              "  output: from 4 to 4\n"
                              "parameter image: 120 bytes\n");
}

// Each combination of options must give the same file as the library function with the matching
// flags.
TEST(CliFiles, ExportCsvOptionsWriteTheVariantsOfTheParameterFiles)
{
    TempDir dir;
    NetPtr net = seededNet(3, 2, 3, 2);
    // A third has no finite binary or decimal form, so a shortened number in the file would not
    // bring the same double back.
    net->weights[0] = 1.0 / 3.0;
    const std::string path = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(net.get(), path.c_str()));
    struct Case {
        std::vector<std::string> options;
        int status;
        unsigned flags; // of the file expected, when status is 0
    };
    // cp932 sets no flag, so it must write the same as no encoding at all. The two orders of the
    // options must not matter, and an unknown encoding is bad usage.
    const Case cases[] = {
        {{}, 0, 0},
        {{"--exact"}, 0, NN_CSV_EXACT},
        {{"--encoding", "utf-8"}, 0, NN_CSV_UTF8},
        {{"--encoding=cp932", "--exact"}, 0, NN_CSV_EXACT},
        {{"--exact", "--encoding", "utf-8"}, 0, NN_CSV_EXACT | NN_CSV_UTF8},
        {{"--encoding", "latin1"}, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.size() << " options, status " << c.status);
        std::vector<std::string> args = {"export-csv", path, dir.file("out.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliRun run = runCli(dir, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(fileExists(dir.file("out.csv")));
            continue;
        }
        ASSERT_EQ(NNExportCsvFormat(net.get(), dir.file("expected.csv").c_str(), c.flags), 1);
        EXPECT_EQ(readFile(dir.file("out.csv")), readFile(dir.file("expected.csv")));
        // The exact file comes back bit for bit through import-csv.
        if (c.flags & NN_CSV_EXACT) {
            ASSERT_EQ(runCli(dir, {"import-csv", dir.file("out.csv"), dir.file("back.mvo")}).status, 0);
            EXPECT_EQ(readFile(dir.file("back.mvo")), readFile(path));
        }
        // Removed so that a later row which is refused does not find this row's file and fail its
        // check for none.
        std::remove(dir.file("out.csv").c_str());
    }
}

} // namespace

// ---- faults found by trying the tool as a user and as an adversary ----

namespace {

// Runs script with bash in dir, with $CLI the binary and $ASUSER a prefix
// that runs a command as an unprivileged user when the tests run as root.
CliRun runScript(const TempDir &dir, const std::string &script)
{
    // Kept under hidden names in the script's own folder, the one TempDir makes, and removed at
    // the end so that a later script does not see them.
    const std::string outPath = dir.file(".stdout"), errPath = dir.file(".stderr");
    CliRun run;
    fflush(nullptr);
    pid_t pid = fork();
    // The child leaves only through exec or _exit. A plain exit would run the exit handlers of the
    // test program a second time.
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(dir.path().c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Given in the environment and not pasted into the script, so a path with blanks or quotes
        // needs no escaping; the scripts write "$CLI" in quotes.
        setenv("CLI", MAVO_CLI, 1);
        // Keeps temporary files in the folder that the checks list, where leftovers can be seen.
        setenv("TMPDIR", dir.path().c_str(), 1);
        // Root may write to a read-only file, which would defeat the row about one. For other
        // users the value is empty, and as the script uses it without quotes it then vanishes from
        // the command.
        setenv("ASUSER", geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "", 1);
        // An ignored SIGPIPE would be passed on through exec. The rows that end in head need the
        // usual behaviour, whatever the test program was started with.
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    run.status = waitFor(pid);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

} // namespace

// Each row: the fault as a user met it, the exit status and a part of the
// message now given, and a check (in the same shell language) that nothing
// the user had was lost.
TEST(CliFaults, EachFaultFoundByAUserIsMended)
{
    struct Row {
        const char *name;
        const char *script;
        // The status of the whole script, which is that of its last command: in a pipeline that
        // ends in head or cat it is theirs, not the program's.
        int status;
        const char *err; // a part of standard error ("" : it is empty)
        // Runs in a second shell after the script has ended, in the same folder, so it can compare
        // the files with their .orig copies.
        const char *check; // exits 0 when all is well
    };
    // Put before each script, so hostile.mvo always exists. Its hidden size is written lowest byte
    // first, a9 aa aa 0a, which is 178956969; with 1 input and 1 output the image would need
    // 4294967280 bytes, while 16 + 64 = 80 are there.
    const std::string image = "printf 'MAVO\\x01\\0\\0\\0\\xa9\\xaa\\xaa\\x0a\\x01\\0\\0\\0' > hostile.mvo; "
                              "head -c 64 /dev/zero >> hostile.mvo; ";
    // Two rows rest on numbers. Sizes 30, 300, 30 make 18330 weights and thresholds and a file of
    // 146656 bytes, far above the 8 KB that ulimit -f 8 allows, so the save must break off.
    // SIGTERM is signal 15, bit 14 of the mask, hence 0x4000, and an end by it gives 128 + 15 =
    // 143.
    const Row rows[] = {
        {"a hostile header through a pipe", "cat hostile.mvo | \"$CLI\" show -", 1,
         "standard input: cut off: 4294967280 bytes needed, 80 present", "true"},
        {"a hostile header through a FIFO", "mkfifo f; cat hostile.mvo > f & \"$CLI\" show f", 1,
         "f: cut off: 4294967280 bytes needed, 80 present", "true"},
        {"eval's result is the network through a link", "ln -s n.mvo l.mvo; \"$CLI\" eval n.mvo in.csv -o l.mvo", 1,
         "l.mvo: is n.mvo itself, an input of this command", "cmp n.mvo n.orig"},
        {"eval's result is its input through a link", "ln -s in.csv l.csv; \"$CLI\" eval n.mvo in.csv -o l.csv", 1,
         "l.csv: is the input file itself; choose another result file", "cmp in.csv in.orig"},
        {"export-csv onto its input by ./", "\"$CLI\" export-csv n.mvo ./n.mvo", 1, "./n.mvo: is n.mvo itself",
         "cmp n.mvo n.orig"},
        {"ctable onto its input by ./", "\"$CLI\" ctable n.mvo ./n.mvo", 1, "./n.mvo: is n.mvo itself",
         "cmp n.mvo n.orig"},
        {"ctable --with-tests onto its input", "\"$CLI\" ctable n.mvo ./n.mvo --with-tests 2", 1,
         "./n.mvo: is n.mvo itself", "cmp n.mvo n.orig"},
        {"ctable --with-tests onto the file of its tests", "\"$CLI\" ctable n.mvo ./in.csv --with-tests 2 --tests-from in.csv", 1,
         "./in.csv: is in.csv itself", "cmp in.csv in.orig"},
        {"train onto its training data", "\"$CLI\" train n.mvo d.csv -o ./d.csv", 1, "./d.csv: is d.csv itself",
         "cmp d.csv d.orig && cmp n.mvo n.orig"},
        {"import-csv onto its input", "\"$CLI\" export-csv n.mvo n.csv && cp n.csv c.orig && \"$CLI\" import-csv n.csv ./n.csv", 1,
         "./n.csv: is n.csv itself", "cmp n.csv c.orig"},
        {"infinite learning rate", "printf '2,1,4,1e400,0.5\\n0.1\\n0,0,0\\n0,1,1\\n1,0,1\\n1,1,0\\n' > inf.csv; \"$CLI\" train n.mvo inf.csv", 1,
         "diverged at epoch 1: weights are no longer finite numbers (learning rates inf, 0.5)", "cmp n.mvo n.orig"},
        {"a failed evaluation", "echo precious > r.csv; printf '3,1,1\\n0,0,0\\n' > bad.csv; \"$CLI\" eval n.mvo bad.csv -o r.csv", 1,
         "bad.csv:1: the network has 2 inputs, the file announces 3", "[ \"$(cat r.csv)\" = precious ]"},
        {"a count beyond 32 bits", "printf '2,1,4294967300,0.5,0.5\\n0.1\\n0,0,0\\n0,1,1\\n1,0,1\\n1,1,0\\n' > big.csv; \"$CLI\" train n.mvo big.csv", 1,
         "big.csv:1: 4294967300 patterns: more than 4294967295", "cmp n.mvo n.orig"},
        {"a save cut short by ulimit -f", "\"$CLI\" create 30 300 30 -o big.mvo --seed 1 && cp big.mvo big.orig && (ulimit -f 8; \"$CLI\" randomize big.mvo --seed 2)", 1,
         "big.mvo: cannot write: File too large", "cmp big.mvo big.orig && ! ls -a | grep -q mavo-"},
        {"/dev/stdout onto a file opened for appending", "echo before > log.txt; { echo mid; \"$CLI\" ctable n.mvo /dev/stdout; } >> log.txt", 0, "",
         "[ \"$(head -3 log.txt | tr '\\n' '|')\" = 'before|mid|static unsigned char tbl[] = {|' ] && [ \"$(tail -1 log.txt)\" = '} ;' ]"},
        {"/dev/stdout onto a pipe", "\"$CLI\" ctable n.mvo /dev/stdout | head -1 > first.txt", 0, "",
         "[ \"$(cat first.txt)\" = 'static unsigned char tbl[] = {' ]"},
        {"train -o /dev/stdout onto a pipe", "\"$CLI\" train n.mvo d.csv -o /dev/stdout --quiet | cat > t.mvo", 0, "epochs, completed",
         "\"$CLI\" show t.mvo > /dev/null && ! cmp -s t.mvo n.orig"},
        {"eval into a FIFO whose reader comes later", "mkfifo r; \"$CLI\" eval n.mvo in.csv -o r & sleep 0.2; cat r > got.csv; wait $!", 0, "",
         "[ $(wc -l < got.csv) = 4 ] && ! ls -a | grep -q mavo-"},
        {"eval -o - read by head", "(echo 2,1,200000; yes 0.5,0.5 | head -200000) > many.csv; \"$CLI\" eval n.mvo many.csv -o - | head -1 > one.txt", 0, "",
         "[ $(wc -l < one.txt) = 1 ] && ! ls -a | grep -q mavo"},
        {"an input without line feeds", "\"$CLI\" eval n.mvo /dev/zero -o z.csv", 1,
         "/dev/zero:1: the line is longer than 4096 bytes", "true"},
        {"training data without line feeds", "\"$CLI\" train n.mvo /dev/zero", 1,
         "/dev/zero:1: the line is longer than 4096 bytes", "cmp n.mvo n.orig"},
        {"a read-only target", "cp n.mvo ro.mvo; chmod 444 ro.mvo; $ASUSER \"$CLI\" train ro.mvo never.csv --max-epochs 100", 1,
         "ro.mvo: cannot write: Permission denied", "cmp ro.mvo n.orig"},
        {"- as the network", "\"$CLI\" show - < n.mvo", 0, "", "true"},
        {"randomize - into a pipe", "\"$CLI\" randomize - --seed 2 < n.mvo | cat > r.mvo", 0, "",
         "\"$CLI\" show r.mvo > /dev/null && ! cmp -s r.mvo n.orig"},
        {"- as the evaluation input", "cat in.csv | \"$CLI\" eval n.mvo - -o r.csv", 0, "", "[ $(wc -l < r.csv) = 4 ]"},
        {"- as the training data", "\"$CLI\" train n.mvo - -o t.mvo < d.csv", 0, "", "\"$CLI\" show t.mvo > /dev/null"},
        {"- as the CSV file", "\"$CLI\" export-csv n.mvo n.csv && \"$CLI\" import-csv - i.mvo < n.csv", 0, "",
         "\"$CLI\" show i.mvo > /dev/null"},
        {"- to check", "\"$CLI\" check - --as train < d.csv", 0, "", "true"},
        {"./- is a file", "cp n.mvo ./-; \"$CLI\" show ./-", 0, "", "true"},
        // Under an emulator the handler cannot be seen in /proc (the emulator
        // catches every signal itself): a SIGTERM that came before it ended
        // the run by the signal (143), and the run is tried again, later.
        {"SIGTERM stops and saves", "for t in 0 1 2 3; do "
                                    "\"$CLI\" train n.mvo never.csv -o t.mvo --interval 1 --quiet & pid=$!; "
                                    "until c=$(grep SigCgt /proc/$pid/status | cut -f2) && (( 0x$c & 0x4000 )); do sleep 0.01; done; "
                                    "[ -z \"$MAVO_EMULATED\" ] || sleep $t; kill -TERM $pid; wait $pid; s=$?; "
                                    "[ -z \"$MAVO_EMULATED\" ] || [ $s != 143 ] && break; done; exit $s",
         0, "", "\"$CLI\" show t.mvo > /dev/null"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0); // for the unprivileged user
        NetPtr net = seededNet(1, 2, 3, 1);
        ASSERT_TRUE(NNSave(net.get(), dir.file("n.mvo").c_str()));
        // Saved beside n.mvo from the same network; the checks compare the two to show that a
        // refused command changed nothing.
        ASSERT_TRUE(NNSave(net.get(), dir.file("n.orig").c_str()));
        for (const char *name : {"d.csv", "d.orig"})
            ASSERT_TRUE(writeFile(dir.file(name), readFile(kFixtures + "xor.csv")));
        for (const char *name : {"in.csv", "in.orig"})
            ASSERT_TRUE(writeFile(dir.file(name), readFile(kFixtures + "xor_eval.csv")));
        ASSERT_TRUE(writeFile(dir.file("never.csv"), readFile(kFixtures + "never.csv")));
        CliRun run = runScript(dir, image + row.script);
        EXPECT_EQ(run.status, row.status) << run.err;
        // An empty text asks for empty standard error, which a search could not express, since an
        // empty string is found in any text.
        if (row.err[0]) {
            EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Run even when the status or the message was wrong, so a failure also tells whether the
        // user's files survived.
        CliRun check = runScript(dir, row.check);
        EXPECT_EQ(check.status, 0) << "lost: " << row.check << "\n" << check.err;
    }
}

// check warns about what a reader accepts but a user probably did not mean,
// one line each with the line and field, and still accepts the file.
TEST(CliCheck, WarnsAboutTrailingTextWordsAndExtraFields)
{
    struct Row {
        const char *kind;
        const char *content;
        // Given without the file name, which differs for each temporary folder and is put in front
        // of each line below.
        const char *warnings; // each line after "FILE:"
    };
    // The limit on fields follows from the header: for evaluation 2 inputs and 1 target allow 3,
    // so a line of 4 is warned about. In CSV files the label counts as field 1, so the value after
    // it is field 2. The last row shows what must stay silent: 1e-3 and inf are numbers to their
    // last letter.
    const Row rows[] = {
        {"train", "2,1,2,0.5,0.5\n0.1\n0,0.5abc,0\n1,1,0\n", ":3: warning: field 2: \"0.5abc\" is read as 0.5\n"},
        {"train", "2,1,1,0.5,0.5\n0.1\nyes,1,0\n", ":3: warning: field 1: \"yes\" is read as 0\n"},
        {"train", "2,1,1,0.5,0.5,7\n0.1,0.2\n0,1,0,9\n",
         ":1: warning: 6 fields, only the first 5 are read\n"
         ":2: warning: 2 fields, only the first 1 are read\n"
         ":3: warning: 4 fields, only the first 3 are read\n"},
        {"train", "2x,1,1,0.5,0.5\n0.1\n0,1,0\n", ":1: warning: field 1: \"2x\" is read as 2\n"},
        // An evaluation line may carry its targets: only more than that is warned about.
        {"eval", "2,1,2\n0,1,1\n0,1,1,5\n", ":3: warning: 4 fields, only the first 3 are read\n"},
        {"csvparams", "s,1,1,1,9\na,0.1\nb,2e\nc,0.3,4\nd,x\n",
         ":1: warning: 5 fields, only the first 4 are read\n"
         ":3: warning: field 2: \"2e\" is read as 2\n"
         ":4: warning: 3 fields, only the first 2 are read\n"
         ":5: warning: field 2: \"x\" is read as 0\n"},
        {"train", "2,1,1,0.5,0.5\n0.1\n0,1e-3,inf\n", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.content);
        TempDir dir;
        const std::string path = dir.file("f.csv");
        ASSERT_TRUE(writeFile(path, row.content));
        // No --net is given, so the sizes come from each file's own header.
        CliRun run = runCli(dir, {"check", path, "--as", row.kind});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "ok\n");
        std::string expected;
        // Each expected line gets the path in front and its line end back, since getline removes
        // it.
        std::istringstream lines(row.warnings);
        for (std::string line; std::getline(lines, line);)
            expected += path + line + "\n";
        // Compared whole, so a warning too many fails as much as one that is absent or out of
        // order.
        EXPECT_EQ(run.err, expected);
    }
}
