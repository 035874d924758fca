// Tests of mavo-cli's forms for many machines: eval --stream against the
// file form on the same lines, --threads, and the JSON summaries of train
// and create, each compared with what the engine gives in this process.
#include "cli_run.h"
#include "json_line.h"
#include "nnet.h"
#include "paramfiles.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using mavotest::CliRun;
using mavotest::NetPtr;
using mavotest::TempDir;
using mavotest::imageOf;
using mavotest::lastLine;
using mavotest::readFile;
using mavotest::runCli;
using mavotest::seededNet;
using mavotest::writeFile;

namespace {

// The macro is turned into a std::string first because two plain string literals cannot be joined
// with +. The value ends in a slash, so file names are appended to it directly.
const std::string kFixtures = std::string(MAVO_FIXTURES) + "/cli/";

// "path:12: rest" -> {12, "rest"}; {0, text} when text has no line number.
std::pair<long, std::string> splitLocation(const std::string &text, const std::string &path)
{
    // rfind with start 0 can only match at the very beginning, so this is a prefix test that does
    // not search the rest of the text.
    if (text.rfind(path + ":", 0) != 0)
        return {0, text};
    // For path "in.csv" and text "in.csv:12: rest", number is 7 and the next colon is at 9, so
    // "12" is read as 12. The returned text keeps the space after the colon. That does no harm,
    // because it is compared only with text split the same way.
    const size_t number = path.size() + 1;
    const size_t colon = text.find(':', number);
    if (colon == std::string::npos)
        return {0, text};
    return {std::atol(text.substr(number, colon - number).c_str()), text.substr(colon + 1)};
}

// The value of field in a one-line JSON object, as its text ("" when absent).
std::string jsonField(const std::string &object, const std::string &field)
{
    // The order of the alternatives matters: a quoted string, then an array, then bare text up to
    // a comma or brace. Tried first, the last one would cut [2,3,1] down to "[2". A string ends at
    // its first quote character, even an escaped one, so values holding quotes have to be checked
    // another way.
    const std::regex pattern("\"" + field + "\":(\"[^\"]*\"|\\[[^\\]]*\\]|[^,}]*)");
    std::smatch match;
    // A string value comes back with its quotes, so callers compare with "\"completed\"" rather
    // than with the bare word.
    return std::regex_search(object, match, pattern) ? match[1].str() : "";
}

// Lines of a network of two inputs: numbers in several notations, words atof
// reads as 0 or as their numeric prefix, extra columns, CR LF.
std::string manyLines(size_t count)
{
    // The indexes below use 14, the number of words here; change both together.
    static const char *kWords[] = {"0.5", "1", "-0.25", "abc", "1.5abc", "0x1p-2", "inf", "-nan", "1e999",
                                   ".5", "5.", "1e", "0.1000000000000000055511151231257827", "+3"};
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kWords[i % 14];
        text += i % 3 ? "," : " \t";
        text += kWords[(i * 7 + 3) % 14];
        if (i % 5 == 0)
            text += ",9,9";
        text += i % 4 ? "\n" : "\r\n";
    }
    return text;
}

} // namespace

// Each case is evaluated three ways: as a file behind a header, as a bare stream, and as a stream
// with that header. Output bytes, exit status and refusal text must agree for one thread and for
// four; only the bare stream's line numbers differ, by the header line it lacks.
TEST(CliStream, StreamGivesTheFileFormsResultsRefusalsAndLineNumbersLessTheHeader)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(9, 2, 3, 1).get(), net.c_str()));
    const std::string bulk = manyLines(30000); // several blocks of input
    // The lines are kept without a header, which is added when the input file is written. Status 0
    // means every line is evaluated, 1 that a line is refused.
    struct Case {
        const char *name;
        std::string lines;
        int status;
    };
    const Case cases[] = {
        {"plain lines", "0,0\n0,1\n1,0\n1,1\n", 0},
        {"words read as atof reads them", manyLines(14), 0},
        {"last line without a line feed", "0,0\n1 1", 0},
        {"short line", "0,0\n0.5\n1,1\n", 1},
        {"blank line", "0,0\n\n1,1\n", 1},
        {"separators only", "0,0\n , \t\n", 1},
        {"line over the longest a pattern can need", "0,0\n1," + std::string(6000, '0') + "\n1,1\n", 1},
        {"endless line", "0,0\n" + std::string(3000000, '5'), 1},
        {"many lines", bulk, 0},
        {"short line after many", bulk + "7\n" + bulk, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts an unterminated last line too: "0,0\n1 1" has one line feed but two lines. The
        // header must announce this exact number, or the file form would refuse the input for
        // another reason than the one tested.
        const size_t lines = size_t(std::count(c.lines.begin(), c.lines.end(), '\n')) +
                             (c.lines.empty() || c.lines.back() == '\n' ? 0 : 1);
        const std::string input = dir.file("in.csv"), stream = dir.file("stream.csv");
        ASSERT_TRUE(writeFile(input, "2,1," + std::to_string(lines) + "\n" + c.lines));
        ASSERT_TRUE(writeFile(stream, c.lines));
        for (const char *threads : {"1", "4"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const std::string result = dir.file("result.csv");
            // The name is reused for each case and thread count; without this, a run that wrote
            // nothing would be judged by the bytes of the run before it.
            std::remove(result.c_str());
            const CliRun file = runCli(dir, {"eval", net, input, "-o", result, "--threads", threads});
            // The last argument names the file that becomes the command's standard input.
            const CliRun streamed = runCli(dir, {"eval", net, "--stream", "--threads", threads}, stream);
            // The whole file, header and all, through the piece form.
            const CliRun piece = runCli(dir, {"eval", net, "--stream", "--header", "--threads", threads}, input);
            EXPECT_EQ(file.status, c.status) << file.err;
            EXPECT_EQ(streamed.status, c.status) << streamed.err;
            EXPECT_EQ(piece.status, c.status) << piece.err;
            const std::string results = readFile(result);
            // Compared also when the input is refused: the results of the patterns before the
            // fault must be the same in all forms. Comparing inside EXPECT_TRUE makes a mismatch
            // print two sizes instead of two very long texts.
            EXPECT_TRUE(streamed.out == results) << streamed.out.size() << " and " << results.size() << " bytes";
            EXPECT_TRUE(piece.out == results) << piece.out.size() << " and " << results.size() << " bytes";
            if (c.status == 0) {
                // One result line per pattern, extra columns or not. The cast matches the signed
                // type that std::count returns.
                EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), long(lines));
                EXPECT_EQ(streamed.err, "");
                EXPECT_EQ(piece.err, "");
                continue;
            }
            // The location prefix is the input's path in one case and "standard input" in the
            // others, so it is split off before the messages are compared.
            const auto [fileLine, fileText] = splitLocation(file.err, input);
            const auto [streamLine, streamText] = splitLocation(streamed.err, "standard input");
            const auto [pieceLine, pieceText] = splitLocation(piece.err, "standard input");
            EXPECT_GT(fileLine, 1) << file.err;
            EXPECT_EQ(streamLine, fileLine - 1) << streamed.err;
            EXPECT_EQ(streamText, fileText);
            EXPECT_EQ(pieceLine, fileLine) << piece.err;
            EXPECT_EQ(pieceText, fileText);
        }
    }

    // An empty stream has no patterns to refuse: nothing written, success.
    const CliRun empty = runCli(dir, {"eval", net, "--stream"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "");
}

// A piece of a file behind a copy of its header (GNU parallel --header 1):
// the header is checked and numbered as the file's, and the piece may hold
// fewer patterns than announced. Each case names the file whose evaluation
// gives the same bytes, status and refusal.
TEST(CliStream, PieceBehindTheHeaderIsEvaluatedAsTheFileItIsCutFrom)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(9, 2, 3, 1).get(), net.c_str()));
    const std::string bulk = manyLines(30000);
    struct Case {
        const char *name;
        std::string piece;
        std::string file; // the input file that gives the same result
        int status;
    };
    // The file form needs as many patterns as its header announces, so a piece that announces 9
    // but holds 2 is compared with a file that announces 2. Where the file text is empty, the
    // piece's own bytes serve as the file.
    const Case cases[] = {
        {"fewer patterns than announced", "2,1,9\n0,0\n1,1\n", "2,1,2\n0,0\n1,1\n", 0},
        {"a later piece of many blocks", "2,1,90000\n" + bulk, "2,1,30000\n" + bulk, 0},
        {"lines after the announced count are not read", "2,1,2\n0,0\n1,1\nnot read\n\n", "", 0},
        {"short line before the count", "2,1,9\n0,0\n0.5\n1,1\n", "", 1},
        {"fault deep in a piece", "2,1,90000\n" + bulk + "7\n" + bulk, "", 1},
        {"the network's inputs differ", "3,1,2\n0,0,0\n1,1,1\n", "", 1},
        {"the network's outputs differ", "2,2,2\n0,0\n1,1\n", "", 1},
        {"short header", "2,1\n0,0\n", "", 1},
        {"no patterns announced", "2,1,0\n", "", 1},
        {"empty stream", "", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string piece = dir.file("piece.csv"), input = dir.file("in.csv"), result = dir.file("r.csv");
        ASSERT_TRUE(writeFile(piece, c.piece));
        // For the empty stream both texts are empty, so an empty file is compared with an empty
        // stream.
        ASSERT_TRUE(writeFile(input, c.file.empty() ? c.piece : c.file));
        std::remove(result.c_str());
        // Three threads here against one in the file form below, so the comparison also covers the
        // order in which results are put together.
        const CliRun run = runCli(dir, {"eval", net, "--stream", "--header", "--threads", "3"}, piece);
        EXPECT_EQ(run.status, c.status) << run.err;
        const CliRun file = runCli(dir, {"eval", net, input, "-o", result, "--threads", "1"});
        EXPECT_EQ(file.status, c.status) << file.err;
        // A refused header may leave no result file. That counts as no output, and the stream must
        // then have printed nothing either.
        const std::string results = mavotest::fileExists(result) ? readFile(result) : "";
        EXPECT_TRUE(run.out == results) << run.out.size() << " and " << results.size() << " bytes";
        const auto [fileLine, fileText] = splitLocation(file.err, input);
        const auto [pieceLine, pieceText] = splitLocation(run.err, "standard input");
        EXPECT_EQ(pieceLine, fileLine) << run.err;
        EXPECT_EQ(pieceText, fileText);
    }

    // The header alone (a file holds no such thing): nothing to evaluate.
    ASSERT_TRUE(writeFile(dir.file("header.csv"), "2,1,5\n"));
    const CliRun alone = runCli(dir, {"eval", net, "--stream", "--header"}, dir.file("header.csv"));
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "");
}

// eval --parts N, then --part for each part printed: evaluated into one
// shared result (in reverse order, as jobs may finish) and each to a file of
// its own (or standard output) in turn, the parts give the file form's
// bytes, and the first part that refuses gives the file form's refusal
// (message, pattern and line) after the results of the patterns before it.
TEST(CliStream, PartsGiveTheFileFormsResultAndRefusal)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(9, 2, 3, 1).get(), net.c_str()));
    const std::string bulk = manyLines(30000);
    // Which parts refuse a file the file form refuses.
    enum Refusing { kNone, kSome, kLastOnly, kPlan };
    // kPlan marks input that --parts itself refuses, so no part is ever run. kLastOnly is for
    // files that end before the announced count, which only the part reaching the end can notice.
    // kSome leaves open which parts refuse, since that depends on where the cuts fall.
    struct Case {
        const char *name;
        std::string file;
        Refusing refusing;
    };
    // The deep fault announces 60001 patterns: 30000 good lines, the short one and 30000 more.
    // Lines behind the announced count may hold anything, so that case refuses nothing.
    const Case cases[] = {
        {"plain lines", "2,1,4\n0,0\n0,1\n1,0\n1,1\n", kNone},
        {"words, extra columns and CR LF", "2,1,14\r\n" + manyLines(14), kNone},
        {"last line without a line feed", "2,1,3\n0,0\n0.5,1\n1 1", kNone},
        {"many blocks", "2,1,30000\n" + bulk, kNone},
        {"short line", "2,1,4\n0,0\n0.5\n1,1\n1,0\n", kSome},
        {"blank line", "2,1,4\n0,0\n\n1,1\n1,0\n", kSome},
        {"line over the longest a pattern can need", "2,1,3\n0,0\n1," + std::string(6000, '0') + "\n1,1\n", kSome},
        {"short line deep in many blocks", "2,1,60001\n" + bulk + "7\n" + bulk, kSome},
        {"the file ends early", "2,1,9\n0,0\n0,1\n1,0\n1,1\n", kLastOnly},
        {"the file ends early without a line feed", "2,1,9\n0,0\n0,1\n1,0\n1,1", kLastOnly},
        {"header only", "2,1,2\n", kLastOnly},
        {"lines after the announced count are not read",
         "2,1,2\n0,0\n1,1\nnot a pattern\n\n1," + std::string(6000, '0') + "\n0,1\n", kNone},
        {"the network's inputs differ", "3,1,2\n0,0,0\n1,1,1\n", kPlan},
        {"no patterns announced", "2,1,0\n0,0\n", kPlan},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file("in.csv"), result = dir.file("r.csv");
        ASSERT_TRUE(writeFile(input, c.file));
        std::remove(result.c_str());
        const CliRun file = runCli(dir, {"eval", net, input, "-o", result});
        EXPECT_EQ(file.status != 0, c.refusing != kNone) << file.err;
        const std::string results = mavotest::fileExists(result) ? readFile(result) : "";
        // Counts line feeds, the header's included. The four plain lines give 5, and so a run with
        // 9 parts for 4 patterns.
        const size_t lines = size_t(std::count(c.file.begin(), c.file.end(), '\n'));
        // More parts than lines (most of them left out) for the short files.
        std::vector<size_t> partCounts = {1, 2, 3, 7};
        if (lines < 100)
            partCounts.push_back(lines + 4);
        for (size_t count : partCounts) {
            SCOPED_TRACE("parts " + std::to_string(count));
            const CliRun plan = runCli(dir, {"eval", net, input, "--parts", std::to_string(count)});
            if (c.refusing == kPlan) {
                EXPECT_EQ(plan.status, 1);
                // The whole message is compared, without splitting off the location, because both
                // forms name the same input path.
                EXPECT_EQ(plan.err, file.err);
                EXPECT_EQ(plan.out, "");
                continue;
            }
            ASSERT_EQ(plan.status, 0) << plan.err;
            std::vector<std::string> parts;
            // Takes one part from each finished line of the plan; at moves to just behind the line
            // feed found.
            for (size_t at = 0, end; (end = plan.out.find('\n', at)) != std::string::npos; at = end + 1)
                parts.push_back(plan.out.substr(at, end - at));
            ASSERT_GE(parts.size(), 1u);
            // Parts that would hold no line are left out, so fewer than asked for may be printed,
            // but at least one.
            EXPECT_LE(parts.size(), count);
            // Odd counts write each part to a file and use one thread for --into; even counts use
            // standard output and three threads. Both ways are covered without running each count
            // twice.
            const bool own = count % 2 == 1;
            const std::string shared = dir.file("shared.csv");
            // The filler is 100 bytes longer than the right result, so a part that fails to cut
            // the file, or leaves a gap unwritten, leaves x bytes that the comparison finds.
            ASSERT_TRUE(writeFile(shared, std::string(results.size() + 100, 'x'))); // cut to the result
            std::string joined;
            std::vector<size_t> refusedBy;
            // The decrement happens in the test, so k runs from the last index down to 0 and the
            // unsigned value is never used after wrapping.
            for (size_t k = parts.size(); k-- > 0;) {
                const std::string out = dir.file("part.csv");
                // A refused part may write no file; the previous part's file must not be read in
                // its place.
                std::remove(out.c_str());
                const CliRun into = runCli(dir, {"eval", net, input, "--part", parts[k], "--into", shared,
                                                 "--threads", own ? "1" : "3"});
                const CliRun alone = runCli(dir, {"eval", net, input, "--part", parts[k], "-o", own ? out : "-"});
                // Where the result goes must not change whether a part is refused, nor the
                // message.
                EXPECT_EQ(into.status, alone.status);
                EXPECT_EQ(into.err, alone.err);
                if (alone.status != 0) {
                    EXPECT_EQ(alone.status, 1) << parts[k];
                    // The loop goes backwards, so inserting at the front keeps the indexes
                    // ascending and front() is the earliest refusing part.
                    refusedBy.insert(refusedBy.begin(), k);
                } else {
                    EXPECT_EQ(alone.err, "") << parts[k];
                }
                const std::string partResult = own ? (mavotest::fileExists(out) ? readFile(out) : "") : alone.out;
                // Later parts are already in joined, so each part goes in front of them. A
                // refusing part drops what follows it, as the file form writes nothing behind its
                // fault.
                joined = partResult + (alone.status != 0 ? "" : joined);
            }
            if (c.refusing == kNone) {
                EXPECT_TRUE(refusedBy.empty());
                EXPECT_TRUE(readFile(shared) == results) << readFile(shared).size() << " and " << results.size();
                EXPECT_TRUE(joined == results) << joined.size() << " and " << results.size() << " bytes";
                continue;
            }
            ASSERT_FALSE(refusedBy.empty());
            if (c.refusing == kLastOnly) {
                EXPECT_EQ(refusedBy, std::vector<size_t>{parts.size() - 1});
            }
            // The first refusing part's lines before its fault, after the
            // parts before it: the lines a new result keeps in the file form.
            const CliRun first = runCli(dir, {"eval", net, input, "--part", parts[refusedBy.front()], "-o", "-"});
            // Holds although the part may start deep in the file: the pattern and line numbers
            // reported must count from the start of the file, not of the part.
            EXPECT_EQ(first.err, file.err);
            std::string before;
            // Parts before the first refusing one succeeded above, so their output is complete and
            // can be joined in file order.
            for (size_t k = 0; k < refusedBy.front(); ++k)
                before += runCli(dir, {"eval", net, input, "--part", parts[k], "-o", "-"}).out;
            EXPECT_TRUE(before + first.out == results) << (before + first.out).size() << " and " << results.size();
        }
    }

    // A part of another file, or of this file before it changed, is refused
    // before anything is written: its ends must be line ends of the file.
    const std::string input = dir.file("in.csv"), shared = dir.file("shared.csv");
    // The header takes bytes 0 to 5 and each pattern 4 bytes, so lines start at 6, 10 and 14 and
    // the file ends at 18.
    ASSERT_TRUE(writeFile(input, "2,1,3\n0,0\n0,1\n1,1\n"));
    ASSERT_TRUE(writeFile(shared, "kept"));
    // In turn: an end inside a line, a start inside a line, a start on the header's line feed, an
    // end beyond byte 18, and a BEFORE of 2 for a part that starts right behind the header.
    for (const char *part : {"6-11:0", "7-18:0", "5-10:0", "6-22:0", "6-10:2"}) {
        SCOPED_TRACE(part);
        const CliRun run = runCli(dir, {"eval", net, input, "--part", part, "--into", shared});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("are no part of this file"), std::string::npos) << run.err;
        // The old content must survive, so the check has to come before the shared file is cut or
        // written.
        EXPECT_EQ(readFile(shared), "kept");
    }
    // Forms that cannot go together, parts that cannot be read.
    struct Usage {
        // The arguments are appended to "eval", the network and the input; the message must
        // contain the second field.
        std::vector<std::string> args;
        const char *says;
    };
    // 6-10:0 is a proper part of the file written above, so where it appears only the combination
    // of options is wrong. The range 10-6 is refused for running backwards.
    const Usage usages[] = {
        {{"--parts", "0"}, "--parts"},
        {{"--parts", "2", "-o", "-"}, "no --part, --into or -o"},
        {{"--part", "6-10"}, "FROM-TO:BEFORE"},
        {{"--part", "10-6:0", "-o", "-"}, "FROM-TO:BEFORE"},
        {{"--part", "6-10:x", "-o", "-"}, "FROM-TO:BEFORE"},
        {{"--part", "6-10:0"}, "the result file is missing"},
        {{"--part", "6-10:0", "--into", shared, "-o", "-"}, "either --into"},
        {{"--into", shared}, "--into goes with --part"},
        {{"--part", "6-10:0", "--into", "-"}, "is none"},
        {{"--part", "6-10:0", "--into", "/dev/null"}, "is none"},
    };
    for (const Usage &u : usages) {
        std::vector<std::string> args = {"eval", net, input};
        args.insert(args.end(), u.args.begin(), u.args.end());
        const CliRun run = runCli(dir, args);
        // Wrong usage exits with 2; input that is refused exits with 1.
        EXPECT_EQ(run.status, 2) << u.says;
        EXPECT_NE(run.err.find(u.says), std::string::npos) << run.err;
    }
    // Parts are byte ranges of a regular file, so neither standard input nor a device will do,
    // even though standard input is fed from a regular file here.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"eval", net, "-", "--parts", "2"},
          std::vector<std::string>{"eval", net, "/dev/null", "--part", "0-0:0", "-o", "-"}}) {
        const CliRun run = runCli(dir, args, input);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
    const CliRun withStream = runCli(dir, {"eval", net, "--stream", "--parts", "2"}, input);
    EXPECT_EQ(withStream.status, 2);
}

TEST(CliStream, StreamAndThreadsRefuseWhatTheyCannotDo)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(9, 2, 3, 1).get(), net.c_str()));
    // --stream takes neither an input file nor -o, --header needs --stream, --threads needs a
    // number above 0, and without --stream an input file is required.
    const std::vector<std::vector<std::string>> usage = {
        {"eval", net, "--stream", kFixtures + "xor_eval.csv"},
        {"eval", net, "--stream", "-o", dir.file("r.csv")},
        {"eval", net, kFixtures + "xor_eval.csv", "-o", dir.file("r.csv"), "--threads", "0"},
        {"eval", net, kFixtures + "xor_eval.csv", "-o", dir.file("r.csv"), "--threads", "x"},
        {"eval", net, "-o", dir.file("r.csv")},
        {"eval", net, kFixtures + "xor_eval.csv", "-o", dir.file("r.csv"), "--header"},
    };
    for (const auto &args : usage) {
        SCOPED_TRACE(args.back());
        const CliRun run = runCli(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Checked once after the loop: none of the refused commands may have created the result file.
    EXPECT_FALSE(mavotest::fileExists(dir.file("r.csv")));
    // Standard output that cannot take the lines is a failure, said once.
    if (mavotest::fileExists("/dev/full")) {
        ASSERT_TRUE(writeFile(dir.file("lines"), "0,0\n1,1\n"));
        std::vector<std::string> words = {MAVO_CLI, "eval", net, "--stream"};
        // The command is started by hand here because its standard output has to be a device on
        // which each write fails for lack of space, rather than something the test reads back.
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(dir.file("lines").c_str(), O_RDONLY), out = open("/dev/full", O_WRONLY),
                      err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // execv wants an array of writable character pointers ended by a null pointer. The
            // pointers refer into words, which must therefore outlive the call.
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            // execv returns only when it fails. _exit then ends the child at once, so it does not
            // go on running the tests as a second copy; the status 127 fails the check for 1
            // below.
            execv(argv[0], argv.data());
            _exit(127);
        }
        int raw = 0;
        // The child must have ended before its error file is read, or the message might not be
        // complete yet.
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        // The comparison is with the whole file, so a second message, from another write or from
        // closing, would fail it.
        EXPECT_EQ(readFile(dir.file("err")), "standard output: cannot write: No space left on device\n");
    }
}

// Trains once through the command and once through the engine in this process, from the same seed
// and data, then compares the summary's figures and the saved network's bytes.
TEST(CliJson, TrainSummaryCarriesTheEnginesFiguresForEachResult)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo");
    ASSERT_TRUE(NNSave(seededNet(1, 2, 3, 1).get(), net.c_str()));
    struct Case {
        const char *name;
        std::string data;
        std::vector<std::string> options;
        int32_t maxEpochs; // for the engine run here; 0: until the tolerances are met
        const char *result;
    };
    const Case cases[] = {
        {"completed", kFixtures + "xor.csv", {}, 0, "completed"},
        {"stopped", kFixtures + "never.csv", {"--max-epochs", "300"}, 300, "stopped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string(c.name) + ".mvo");
        std::vector<std::string> args = {"train", net, c.data, "-o", out, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = runCli(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string json = lastLine(run.out);
        EXPECT_EQ(run.out, json + "\n") << "the summary replaces the plain line";
        ASSERT_TRUE(std::regex_match(json, std::regex("\\{.*\\}"))) << json;

        // The same run in this process.
        NetPtr reference = seededNet(1, 2, 3, 1);
        NNTrainStats stats = {};
        // A lambda passed as a plain function pointer cannot capture, so the limit travels through
        // the context pointer.
        struct Limit {
            int32_t maxEpochs;
        } limit = {c.maxEpochs};
        const int32_t epochs = NNTrainFileEx(
            reference.get(), c.data.c_str(), 100,
            [](NNet *, int32_t e, void *context) {
                const int32_t max = static_cast<Limit *>(context)->maxEpochs;
                // Nonzero lets training go on. With a limit of 300, epoch 299 returns 1 and epoch
                // 300 returns 0, which stops the run; a limit of 0 never stops it.
                return int(max == 0 || e < max);
            },
            &limit, &stats);
        ASSERT_GE(epochs, 0);
        EXPECT_EQ(jsonField(json, "epochs"), std::to_string(epochs));
        EXPECT_EQ(jsonField(json, "result"), std::string("\"") + c.result + "\"");
        // Compared exactly, so the summary must print enough digits for the number to read back as
        // the same value.
        EXPECT_EQ(std::strtod(jsonField(json, "max_error").c_str(), nullptr), stats.largestError) << json;
        EXPECT_EQ(jsonField(json, "failing"), std::to_string(stats.failedPatterns));
        EXPECT_EQ(jsonField(json, "patterns"), "4");
        EXPECT_EQ(jsonField(json, "sizes"), "[2,3,1]");
        EXPECT_EQ(jsonField(json, "rates"), "[0.5,0.5]");
        // Elapsed time differs from run to run, so only its sign can be checked.
        EXPECT_GE(std::strtod(jsonField(json, "seconds").c_str(), nullptr), 0.0);
        EXPECT_EQ(jsonField(json, "output"), std::string("\"") + out + "\"");
        // The strictest check: the two trainings must agree in each byte of the saved network, not
        // just in the figures reported.
        EXPECT_EQ(readFile(out), imageOf(reference.get()));
    }
}

TEST(CliJson, ADivergedRunSaysSoAndNamesNoOutput)
{
    TempDir dir;
    const std::string net = dir.file("n.mvo"), data = dir.file("wild.csv");
    ASSERT_TRUE(NNSave(seededNet(1, 2, 3, 1).get(), net.c_str()));
    // 1e400 is beyond the range of a double and is read as infinity. It is the first of the two
    // learning rates, which is why the summary shows null in that place and 0.5 in the other.
    ASSERT_TRUE(writeFile(data, "2,1,4,1e400,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    const CliRun run = runCli(dir, {"train", net, data, "-o", dir.file("out.mvo"), "--json"});
    EXPECT_EQ(run.status, 1);
    const std::string json = lastLine(run.out);
    // The summary is printed for a failed run as well, so a script can read the outcome whatever
    // the exit status.
    EXPECT_EQ(run.out, json + "\n");
    EXPECT_EQ(jsonField(json, "result"), "\"diverged\"") << json;
    EXPECT_EQ(jsonField(json, "output"), "null");
    EXPECT_EQ(jsonField(json, "rates"), "[null,0.5]") << "infinity is no JSON number";
    std::smatch epoch;
    // The epoch in the message for people must be the same as the one in the JSON line.
    ASSERT_TRUE(std::regex_search(run.err, epoch, std::regex("diverged at epoch ([0-9]+)"))) << run.err;
    EXPECT_EQ(jsonField(json, "epochs"), epoch[1].str());
    EXPECT_FALSE(mavotest::fileExists(dir.file("out.mvo")));
}

TEST(CliJson, CreateSummaryNamesTheFileSizesAndSeedThatRemakeIt)
{
    TempDir dir;
    // The quotes in the name check that the summary escapes them.
    const std::string net = dir.file("n \"quoted\".mvo");
    const CliRun run = runCli(dir, {"create", "3", "4", "2", "-o", net, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string json = lastLine(run.out);
    EXPECT_EQ(run.out, json + "\n");
    // Searched for as text because jsonField would stop at the first escaped quote inside the
    // name.
    EXPECT_NE(json.find("\"file\":\"" + dir.path() + "/n \\\"quoted\\\".mvo\""), std::string::npos) << json;
    EXPECT_EQ(jsonField(json, "sizes"), "[3,4,2]");
    // Without --seed the seed is the time; the one reported remakes the file.
    const std::string seed = jsonField(json, "seed");
    // Checked before the conversion below, since std::stoul throws on text without a number.
    ASSERT_TRUE(std::regex_match(seed, std::regex("[0-9]+"))) << json;
    EXPECT_EQ(readFile(net), imageOf(seededNet(unsigned(std::stoul(seed)), 3, 4, 2).get()));
}

// A file name is bytes and need not be UTF-8; the JSON line stays valid
// JSON: each ill-formed sequence (the longest start of a valid one, else a
// byte) becomes one \ufffd.
TEST(CliJson, FileNamesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The json field holds the complete expected string, its surrounding quotes included.
    struct Case {
        const char *name;
        std::string bytes;
        std::string json;
    };
    // A valid start cut short, such as e3 83, becomes one replacement. After e0 only a0 to bf may
    // follow, so e0 80 af has no valid start longer than a byte and gives three; ed a0 80 and f4
    // 90 80 80 break up the same way. A hex escape swallows all hex digits behind it, so in a new
    // case split the literal if a digit or a letter from a to f follows.
    const Case cases[] = {
        {"ASCII", "a.mvo", "\"a.mvo\""},
        {"quote, backslash, controls", "a\"b\\c\n\t\x7f", "\"a\\\"b\\\\c\\u000a\\u0009\\u007f\""},
        {"UTF-8 of 2, 3 and 4 bytes", "\xc3\xa9\xe3\x83\x8d\xf0\x9f\x98\x80", "\"\xc3\xa9\xe3\x83\x8d\xf0\x9f\x98\x80\""},
        {"the largest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"Latin-1", "caf\xe9.mvo", "\"caf\\ufffd.mvo\""},
        {"code page 932", "\x83\x6c\x83\x62\x83\x67.mvo", "\"\\ufffdl\\ufffdb\\ufffdg.mvo\""},
        {"a lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"a sequence cut off by the end", "a\xe3\x83", "\"a\\ufffd\""},
        {"a sequence cut off by ASCII", "\xf0\x9f\x98z", "\"\\ufffdz\""},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mavocli::jsonString(c.bytes), c.json);
    }

    TempDir dir;
    // Repeats the Latin-1 case through the command itself, with a real file whose name holds the
    // byte e9.
    const CliRun run = runCli(dir, {"create", "2", "2", "1", "-o", dir.file("caf\xe9.mvo"), "--json", "--seed", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The folder goes through jsonString as well, so characters in its path that need escaping
    // match. Its closing quote is removed so that the rest of the name can be added.
    std::string folder = mavocli::jsonString(dir.path() + "/caf");
    folder.pop_back(); // its closing quote
    EXPECT_EQ(jsonField(lastLine(run.out), "file"), folder + "\\ufffd.mvo\"") << run.out;
}
