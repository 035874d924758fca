// Tests of the evaluation pool: result bytes, faults and line numbers on one
// thread and on many, against a plain evaluation written here (strtod,
// NNRun, printf) that reads the input line by line.
#include "nn_evalpool.h"
#include "nnet.h"
#include "test_net.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using mavotest::NetPtr;
using mavotest::TempDir;
using mavotest::readFile;
using mavotest::writeFile;
using namespace std::string_literals;

namespace {

NetPtr seededNet(unsigned seed, uint32_t i, uint32_t h, uint32_t o)
{
    std::srand(seed);
    return NetPtr(NNCreate(i, h, o));
}

// What a run left: the result bytes and the job's report.
struct Outcome {
    std::string out;
    int result = -1;
    NNEvalEnd end = NN_EVAL_COMPLETE;
    uint64_t evaluated = 0;
    uint64_t faultLine = 0;
    uint32_t faultValues = 0;
};

// The plain evaluation: one line after another, its first numInput tokens
// through strtod (atof), NNRun, "%7.5f".
Outcome plainEvaluate(NNet *net, const std::string &input, uint64_t count, uint64_t firstLine,
                      size_t maxLine)
{
    Outcome o;
    o.result = 1;
    size_t pos = 0;
    uint64_t line = firstLine;
    std::vector<double> in(net->numInput), out(net->numOutput);
    for (uint64_t p = 0; count == NN_EVAL_ALL || p < count; ++p, ++line) {
        if (pos >= input.size()) {
            if (count != NN_EVAL_ALL) {
                o.end = NN_EVAL_MISSING;
                o.faultLine = line;
                o.result = 0;
            }
            return o;
        }
        size_t feed = input.find('\n', pos);
        std::string text = input.substr(pos, feed == std::string::npos ? std::string::npos : feed - pos);
        pos = feed == std::string::npos ? input.size() : feed + 1;
        if (maxLine && text.size() > maxLine) {
            o.end = NN_EVAL_LONG_LINE;
            o.faultLine = line;
            o.result = 0;
            return o;
        }
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        text = text.c_str(); // a NUL ends the line's text
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        char *state = nullptr;
        uint32_t got = 0;
        for (char *t = strtok_r(buffer.data(), ", \t", &state); t && got < net->numInput;
             t = strtok_r(nullptr, ", \t", &state))
            in[got++] = std::strtod(t, nullptr);
        if (got < net->numInput) {
            o.end = NN_EVAL_SHORT_LINE;
            o.faultLine = line;
            o.faultValues = got;
            o.result = 0;
            return o;
        }
        NNRun(net, in.data(), out.data());
        for (uint32_t k = 0; k < net->numOutput; ++k) {
            char value[400];
            std::snprintf(value, sizeof value, "%7.5f", out[k]);
            o.out += value;
            o.out += k + 1 < net->numOutput ? ',' : '\n';
        }
        ++o.evaluated;
    }
    return o;
}

// The input as a stream: whole reads, or short reads of random length as a
// pipe gives them; optionally a read error after failAt bytes.
struct Source {
    const std::string *data = nullptr;
    size_t pos = 0;
    bool shortReads = false;
    size_t failAt = SIZE_MAX;
    std::mt19937 random{7};
};

long readSource(void *context, char *buffer, size_t capacity)
{
    Source &s = *static_cast<Source *>(context);
    if (s.pos >= s.failAt) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(capacity, s.data->size() - s.pos);
    if (s.shortReads && n > 0)
        n = std::min<size_t>(n, 1 + s.random() % 6000);
    n = std::min(n, s.failAt - s.pos);
    std::memcpy(buffer, s.data->data() + s.pos, n);
    s.pos += n;
    return long(n);
}

// The results, gathered; optionally a write that fails once writesLeft is 0.
struct Sink {
    std::string out;
    int writesLeft = -1;
};

int writeSink(void *context, const char *text, size_t length)
{
    Sink &s = *static_cast<Sink *>(context);
    if (s.writesLeft == 0) {
        errno = ENOSPC;
        return 0;
    }
    if (s.writesLeft > 0)
        --s.writesLeft;
    s.out.append(text, length);
    return 1;
}

Outcome poolEvaluate(NNet *net, const std::string &input, uint64_t count, uint64_t firstLine, size_t maxLine,
                     uint32_t threads, bool shortReads, Sink sink = {}, size_t failAt = SIZE_MAX)
{
    Source source;
    source.data = &input;
    source.shortReads = shortReads;
    source.failAt = failAt;
    NNEvalLines job = {};
    job.read = readSource;
    job.readContext = &source;
    job.write = writeSink;
    job.writeContext = &sink;
    job.patternCount = count;
    job.firstLine = firstLine;
    job.maxLineBytes = maxLine;
    job.threads = threads;
    Outcome o;
    o.result = NNEvaluateLines(net, &job);
    o.out = sink.out;
    o.end = job.end;
    o.evaluated = job.evaluated;
    o.faultLine = job.faultLine;
    o.faultValues = job.faultValues;
    return o;
}

// Where NaNs of both signs meet in a sum, IEEE 754 leaves the sign of the
// result open: processors differ, and the compiler may write the two
// operands of an addition either way round. "   -nan" and "    nan" are one
// result.
std::string withoutNanSigns(std::string text)
{
    for (size_t at = text.find("-nan"); at != std::string::npos; at = text.find("-nan", at))
        text[at] = ' ';
    return text;
}

void expectSame(const Outcome &got, const Outcome &want)
{
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.evaluated, want.evaluated);
    EXPECT_EQ(got.faultLine, want.faultLine);
    EXPECT_EQ(got.faultValues, want.faultValues);
    EXPECT_TRUE(withoutNanSigns(got.out) == withoutNanSigns(want.out)) << "results differ (" << got.out.size() << " and " << want.out.size()
                                     << " bytes)";
}

// Lines of five inputs in the shapes data files hold: numbers of every
// notation, words atof reads as 0 or as a prefix, separators in runs, CR LF
// line ends, extra columns.
std::string manyLines(size_t count, unsigned seed)
{
    static const char *kWords[] = {"0",        "1",      "-0.5",    "0.3125", "1e-3",  "-2.5E+1", ".5",
                                   "5.",       "abc",    "1.5abc",  "0x1p-2", "inf",   "-nan",    "1e999",
                                   "4.9e-324", "1e-400", "+.25e1",  "000.7",  "1e",    "12,",     "-",
                                   "0.1000000000000000055511151231257827", "123456789012345678901234567890"};
    std::mt19937 random(seed);
    std::string text;
    char number[64];
    for (size_t line = 0; line < count; ++line) {
        const int values = 5 + int(random() % 3);
        for (int v = 0; v < values; ++v) {
            if (v)
                text += ", \t"[random() % 3] + std::string(random() % 4 == 0 ? "," : "");
            if (random() % 3 == 0) {
                text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
            } else {
                std::snprintf(number, sizeof number, random() % 2 ? "%.6f" : "%.17g",
                              std::uniform_real_distribution<double>(-3, 3)(random));
                text += number;
            }
        }
        text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

TEST(EvalPool, ResultBytesOnOneAndManyThreadsAreThoseOfThePlainEvaluation)
{
    NetPtr net = seededNet(3, 5, 7, 3);
    ASSERT_TRUE(net);
    // About 3 MB: many blocks, and lines cut at every place by short reads.
    const std::string input = manyLines(40000, 11);
    const Outcome want = plainEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0);
    ASSERT_EQ(want.evaluated, 40000u);
    for (uint32_t threads : {1u, 2u, 3u, 8u})
        for (bool shortReads : {false, true}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + (shortReads ? ", short reads" : ""));
            expectSame(poolEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0, threads, shortReads), want);
            // A count cuts the input exactly: what follows is never parsed.
            Outcome cut = plainEvaluate(net.get(), input, 29999, 2, 0);
            expectSame(poolEvaluate(net.get(), input + "", 29999, 2, 0, threads, shortReads), cut);
        }
    // The record is left as NNRun leaves it after the last pattern.
    NetPtr again = seededNet(3, 5, 7, 3);
    poolEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0, 4, false);
    const Outcome last = plainEvaluate(again.get(), input, NN_EVAL_ALL, 1, 0);
    const size_t nodes = 5 + 7 + 3;
    EXPECT_EQ(std::memcmp(net->activations, again->activations, nodes * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(net->sums, again->sums, (7 + 3) * sizeof(double)), 0);
}

TEST(EvalPool, FaultsEndTheRunInInputOrderWithTheirLineNumbers)
{
    NetPtr net = seededNet(5, 2, 3, 2);
    ASSERT_TRUE(net);
    const std::string good = "0.5,1\n";
    const std::string bulk = manyLines(30000, 5); // lines of five or more values
    struct Case {
        const char *name;
        std::string input;
        uint64_t count;
        size_t maxLine;
        NNEvalEnd end;
        uint64_t evaluated;
        uint64_t faultLine; // counted from firstLine 2
        uint32_t faultValues;
    };
    const std::string longLine = std::string(96, '1') + ",2,\r\n"; // 100 bytes before the line feed
    const Case cases[] = {
        {"all there", good + good + "1 1\n", 3, 0, NN_EVAL_COMPLETE, 3, 0, 0},
        {"last line without a line feed", good + "1\t1", 2, 0, NN_EVAL_COMPLETE, 2, 0, 0},
        {"lines after the count are never read", good + "x\n", 1, 0, NN_EVAL_COMPLETE, 1, 0, 0},
        {"short line", good + "7\n" + good, 3, 0, NN_EVAL_SHORT_LINE, 1, 3, 1},
        {"blank line", good + good + "\n" + good, 4, 0, NN_EVAL_SHORT_LINE, 2, 4, 0},
        {"separators only", ", ,\t\r\n", 1, 0, NN_EVAL_SHORT_LINE, 0, 2, 0},
        {"a NUL ends the line's text", "1\0,2\n"s, 1, 0, NN_EVAL_SHORT_LINE, 0, 2, 1},
        {"missing lines", good + good, 5, 0, NN_EVAL_MISSING, 2, 4, 0},
        {"empty input", "", 1, 0, NN_EVAL_MISSING, 0, 2, 0},
        {"empty stream", "", NN_EVAL_ALL, 0, NN_EVAL_COMPLETE, 0, 0, 0},
        {"stream of lines", good + good + good, NN_EVAL_ALL, 0, NN_EVAL_COMPLETE, 3, 0, 0},
        {"line at the limit", good + longLine, 2, 100, NN_EVAL_COMPLETE, 2, 0, 0},
        {"line over the limit", good + "1" + longLine + good, 3, 100, NN_EVAL_LONG_LINE, 1, 3, 0},
        {"last line over the limit", good + std::string(101, '1'), 2, 100, NN_EVAL_LONG_LINE, 1, 3, 0},
        {"endless line", good + std::string(3000000, '5'), 2, 1000, NN_EVAL_LONG_LINE, 1, 3, 0},
        {"short line deep inside", bulk + "1\n" + bulk, NN_EVAL_ALL, 0, NN_EVAL_SHORT_LINE, 30000, 30002, 1},
        {"long line deep inside", bulk + std::string(300, '1') + "\n" + bulk, NN_EVAL_ALL, 250,
         NN_EVAL_LONG_LINE, 30000, 30002, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome want = plainEvaluate(net.get(), c.input, c.count, 2, c.maxLine);
        EXPECT_EQ(want.end, c.end);
        EXPECT_EQ(want.evaluated, c.evaluated);
        EXPECT_EQ(want.faultLine, c.faultLine);
        EXPECT_EQ(want.faultValues, c.faultValues);
        for (uint32_t threads : {1u, 4u})
            for (bool shortReads : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + (shortReads ? ", short reads" : ""));
                expectSame(poolEvaluate(net.get(), c.input, c.count, 2, c.maxLine, threads, shortReads), want);
            }
    }
}

TEST(EvalPool, ReadAndWriteErrorsStopAfterWholeLines)
{
    NetPtr net = seededNet(8, 5, 4, 2);
    ASSERT_TRUE(net);
    const std::string input = manyLines(20000, 9);
    const Outcome all = plainEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0);
    for (uint32_t threads : {1u, 6u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // A read error in the middle of a line: the lines before it are
        // evaluated and the error names the line being read.
        const size_t failAt = input.size() / 2;
        const uint64_t before = uint64_t(std::count(input.begin(), input.begin() + long(failAt), '\n'));
        Outcome o = poolEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0, threads, true, {}, failAt);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.end, NN_EVAL_READ_ERROR);
        EXPECT_EQ(o.faultLine, before + 1);
        EXPECT_EQ(o.evaluated, before);
        EXPECT_EQ(o.out, all.out.substr(0, o.out.size()));
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), long(before));

        // A failed write ends the run; what was written before stays whole.
        Sink failing;
        failing.writesLeft = 3;
        o = poolEvaluate(net.get(), input, NN_EVAL_ALL, 1, 0, threads, true, failing);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.end, NN_EVAL_WRITE_ERROR);
        EXPECT_LT(o.out.size(), all.out.size());
        EXPECT_EQ(o.out, all.out.substr(0, o.out.size()));
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), long(o.evaluated));
    }
}

TEST(EvalPool, ResultFileOnManyThreadsIsTheOneOfOneThread)
{
    TempDir dir;
    NetPtr net = seededNet(4, 5, 6, 3);
    ASSERT_TRUE(net);
    const std::string body = manyLines(30000, 2);
    ASSERT_TRUE(writeFile(dir.file("in.csv"), "5,3,30000\n" + body));
    ASSERT_TRUE(writeFile(dir.file("short.csv"), "5,3,30001\n" + body));
    ASSERT_EQ(NNEvaluateFile(net.get(), dir.file("in.csv").c_str(), dir.file("one.csv").c_str()), 30000);
    const std::string one = readFile(dir.file("one.csv"));
    EXPECT_EQ(withoutNanSigns(one), withoutNanSigns(plainEvaluate(net.get(), body, NN_EVAL_ALL, 2, 0).out));
    for (uint32_t threads : {0u, 2u, 5u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(NNEvaluateFileThreads(net.get(), dir.file("in.csv").c_str(), dir.file("many.csv").c_str(), threads),
                  30000);
        EXPECT_TRUE(readFile(dir.file("many.csv")) == one);
        EXPECT_EQ(NNEvaluateFileThreads(net.get(), dir.file("short.csv").c_str(), dir.file("cut.csv").c_str(), threads),
                  0);
        EXPECT_TRUE(readFile(dir.file("cut.csv")) == one);
    }
    EXPECT_GE(NNEvalThreads(0), 1u);
    EXPECT_EQ(NNEvalThreads(3), 3u);
}
