// diagnose.cpp - re-reading a refused file to say what is wrong with it.
//
// Each reader here follows its engine counterpart step by step and stops at
// the same place: a line the engine reads is read here with nnReadLine, a
// token it takes is taken with nnNextToken, a number it converts is
// converted with nnAtoU32 or nnAtof. The difference is that the engine only
// learns *that* a step failed, while this code keeps the line number and the
// counts to put in the message.
#include "diagnose.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "nn_text.h"

namespace mavocli {

namespace {

const uint64_t kLimit32 = UINT64_C(1) << 32;

// "1 value", "2 values".
std::string counted(uint64_t count, const char *noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "1 is needed", "3 are needed".
std::string needed(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " is needed" : " are needed");
}

// The count as the engine reads it, with the token when the two differ
// ("4294967295 (read from "-1")").
std::string countText(uint32_t value, const char *token)
{
    std::string text = std::to_string(value);
    if (text != token)
        text += " (read from \"" + std::string(token) + "\")";
    return text;
}

// One text file read line by line, counting lines, with the engine's rules.
class LineReader {
public:
    explicit LineReader(const std::string &path) : m_path(path)
    {
        m_stream = std::fopen(path.c_str(), "r");
        m_openErrno = errno;
    }
    ~LineReader()
    {
        if (m_stream)
            std::fclose(m_stream);
        nnLineFree(&m_line);
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Returns: "" when the file is open, else the message.
    std::string openProblem() const
    {
        return m_stream ? std::string() : m_path + ": cannot open: " + std::strerror(m_openErrno);
    }

    // Reads the next line. Returns: true, or false at the end of the file or
    // on a read error (readProblem then tells).
    bool next()
    {
        errno = 0;
        if (!nnReadLine(m_stream, &m_line)) {
            m_readErrno = errno;
            return false;
        }
        ++m_lineNumber;
        return true;
    }

    // Returns: a message when the stream saw a read error (or memory ran out
    // for a line), else "".
    std::string readProblem() const
    {
        if (std::ferror(m_stream))
            return at(m_lineNumber + 1) + "cannot read: " +
                   std::strerror(m_readErrno ? m_readErrno : EIO);
        if (!std::feof(m_stream))
            return at(m_lineNumber + 1) + "cannot read: the line does not fit in memory";
        return {};
    }

    // The next token of the current line, or null.
    const char *token() { return nnNextToken(&m_line); }

    // Takes up to limit tokens of the current line. Returns: how many there were.
    uint64_t skipTokens(uint64_t limit)
    {
        uint64_t n = 0;
        while (n < limit && nnNextToken(&m_line))
            ++n;
        return n;
    }

    // "path:line: "
    std::string at(uint64_t lineNumber) const
    {
        return m_path + ":" + std::to_string(lineNumber) + ": ";
    }
    std::string here() const { return at(m_lineNumber); }
    uint64_t lineNumber() const { return m_lineNumber; }
    FILE *stream() const { return m_stream; }

private:
    std::string m_path;
    FILE *m_stream = nullptr;
    int m_openErrno = 0;
    int m_readErrno = 0;
    NNLine m_line = {};
    uint64_t m_lineNumber = 0;
};

// The header of a training or evaluation file: the counts that the engine
// converts with nnAtoU32, in order, and their tokens.
struct HeaderCount {
    const char *what; // "inputs"
    uint32_t value;
    std::string token;
};

// Reads a header line of `need` tokens, of which the first three are counts.
// Returns: "" with counts filled in, or the message.
std::string readCountHeader(LineReader &reader, uint64_t need, const char *fields,
                            HeaderCount (&counts)[3])
{
    if (!reader.next()) {
        std::string problem = reader.readProblem();
        if (!problem.empty())
            return problem;
        return reader.at(1) + "the file is empty: the header line (" + fields + ") is missing";
    }
    std::string tokens[5];
    uint64_t have = 0;
    for (; have < need; ++have) {
        const char *token = reader.token();
        if (!token)
            break;
        tokens[have] = token;
    }
    if (have < need)
        return reader.here() + "the header has " + counted(have, "value") + ", " + needed(need) +
               " (" + fields + ")";
    for (int i = 0; i < 3; ++i) {
        counts[i].value = nnAtoU32(tokens[i].c_str());
        counts[i].token = tokens[i];
    }
    for (const HeaderCount &count : counts)
        if (count.value == 0)
            return reader.here() + "the number of " + count.what + " is " +
                   countText(0, count.token.c_str());
    return {};
}

// Compares the announced inputs and outputs with the network's.
std::string sizeMismatch(const LineReader &reader, const NNet *net, const HeaderCount (&counts)[3])
{
    if (!net)
        return {};
    if (counts[0].value != net->numInput)
        return reader.here() + "the network has " + counted(net->numInput, "input") +
               ", the file announces " + countText(counts[0].value, counts[0].token.c_str());
    if (counts[1].value != net->numOutput)
        return reader.here() + "the network has " + counted(net->numOutput, "output") +
               ", the file announces " + countText(counts[1].value, counts[1].token.c_str());
    return {};
}

// The message for a pattern line that is not there.
std::string missingPattern(const LineReader &reader, uint64_t pattern, uint64_t announced)
{
    std::string problem = reader.readProblem();
    if (!problem.empty())
        return problem;
    return reader.at(reader.lineNumber() + 1) + "pattern " + std::to_string(pattern) +
           " is missing: the file ends after " + std::to_string(pattern - 1) + " of " +
           counted(announced, "announced pattern");
}

// "(2 inputs + 1 output)" or "(2 inputs)".
std::string patternShape(uint64_t numInput, uint64_t numOutput)
{
    std::string shape = "(";
    shape += counted(numInput, "input");
    if (numOutput > 0)
        shape += " + " + counted(numOutput, "output");
    return shape + ")";
}

} // namespace

std::string sizesProblem(uint64_t numInput, uint64_t numHidden, uint64_t numOutput)
{
    if (numInput == 0)
        return "the number of inputs is 0";
    if (numHidden == 0)
        return "the number of hidden nodes is 0";
    if (numOutput == 0)
        return "the number of outputs is 0";
    const uint64_t perHidden = numInput + numOutput;
    const uint64_t nodes = perHidden + numHidden;
    if (nodes >= kLimit32)
        return "the network would have " + std::to_string(nodes) +
               " nodes, more than 4294967295";
    if (numHidden * perHidden >= kLimit32)
        return "the network would have " + std::to_string(numHidden * perHidden) +
               " weights, more than 4294967295";
    return {};
}

std::string diagnoseTrainFile(const std::string &path, const NNet *net)
{
    LineReader reader(path);
    std::string problem = reader.openProblem();
    if (!problem.empty())
        return problem;
    HeaderCount counts[3] = {{"inputs", 0, {}}, {"outputs", 0, {}}, {"patterns", 0, {}}};
    problem = readCountHeader(reader, 5,
                              "inputs, outputs, patterns, weight rate, threshold rate", counts);
    if (problem.empty())
        problem = sizeMismatch(reader, net, counts);
    if (!problem.empty())
        return problem;
    const uint64_t numInput = counts[0].value;
    const uint64_t numOutput = counts[1].value;
    const uint64_t patterns = counts[2].value;
    const uint64_t rowLength = numInput + numOutput;
    if (patterns * rowLength >= kLimit32)
        return reader.here() + counted(patterns, "pattern") + " (read from \"" + counts[2].token +
               "\") of " + counted(rowLength, "value") +
               " make a pattern table larger than 4294967295 values";

    if (!reader.next()) {
        problem = reader.readProblem();
        if (!problem.empty())
            return problem;
        return reader.at(2) + "the tolerance line is missing: the file ends after the header";
    }
    uint64_t have = reader.skipTokens(numOutput);
    if (have < numOutput)
        return reader.here() + "the tolerance line has " + counted(have, "value") + ", " +
               needed(numOutput) + " (one per output)";

    for (uint64_t p = 1; p <= patterns; ++p) {
        if (!reader.next())
            return missingPattern(reader, p, patterns);
        have = reader.skipTokens(rowLength);
        if (have < rowLength)
            return reader.here() + "pattern " + std::to_string(p) + " has " +
                   counted(have, "value") + ", " + needed(rowLength) + " " +
                   patternShape(numInput, numOutput);
    }
    if (std::ferror(reader.stream()))
        return reader.readProblem();
    return {};
}

std::string diagnoseEvalFile(const std::string &path, const NNet *net)
{
    LineReader reader(path);
    std::string problem = reader.openProblem();
    if (!problem.empty())
        return problem;
    HeaderCount counts[3] = {{"inputs", 0, {}}, {"outputs", 0, {}}, {"patterns", 0, {}}};
    problem = readCountHeader(reader, 3, "inputs, outputs, patterns", counts);
    if (problem.empty())
        problem = sizeMismatch(reader, net, counts);
    if (!problem.empty())
        return problem;
    const uint64_t numInput = counts[0].value;
    const uint64_t patterns = counts[2].value;
    for (uint64_t p = 1; p <= patterns; ++p) {
        if (!reader.next())
            return missingPattern(reader, p, patterns);
        uint64_t have = reader.skipTokens(numInput);
        if (have < numInput)
            return reader.here() + "pattern " + std::to_string(p) + " has " +
                   counted(have, "value") + ", " + needed(numInput) + " " +
                   patternShape(numInput, 0);
    }
    return {};
}

// A binary parameter file, read once (a pipe cannot be read twice).
static std::string diagnoseParamStream(const std::string &path, FILE *stream)
{
    struct stat info = {};
    if (fstat(fileno(stream), &info) != 0)
        return path + ": cannot read: " + std::strerror(errno);
    unsigned char header[16];
    errno = 0;
    size_t got = std::fread(header, 1, sizeof header, stream);
    if (std::ferror(stream))
        return path + ": cannot read: " + std::strerror(errno ? errno : EIO);

    static const unsigned char kMagic[4] = {'M', 'A', 'V', 'O'};
    size_t magicPart = got < 4 ? got : 4;
    if (got == 0)
        return path + ": not a parameter file (no MAVO magic): the file is empty";
    if (std::memcmp(header, kMagic, magicPart) != 0)
        return path + ": not a parameter file (no MAVO magic)";
    if (got < sizeof header)
        return path + ": cut off: " + std::to_string(sizeof header) + " bytes needed, " +
               std::to_string(got) + " present";

    auto u32 = [&](int offset) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | header[offset + i];
        return value;
    };
    const uint64_t numInput = u32(4), numHidden = u32(8), numOutput = u32(12);
    std::string problem = sizesProblem(numInput, numHidden, numOutput);
    if (!problem.empty())
        return path + ": " + problem;
    const uint64_t values = numHidden * (numInput + numOutput) + numHidden + numOutput;
    const uint64_t length = 16 + 8 * values;
    if (length >= kLimit32)
        return path + ": the parameter image of sizes " + std::to_string(numInput) + ", " +
               std::to_string(numHidden) + ", " + std::to_string(numOutput) + " would be " +
               std::to_string(length) + " bytes, more than 4294967295";

    uint64_t present = got;
    if (S_ISREG(info.st_mode)) {
        present = static_cast<uint64_t>(info.st_size);
    } else {
        // A pipe has no size: count what it holds, as far as the image goes.
        unsigned char chunk[65536];
        size_t n;
        while (present < length && (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
            present += n;
        if (std::ferror(stream))
            return path + ": cannot read: " + std::strerror(errno ? errno : EIO);
    }
    if (present < length)
        return path + ": cut off: " + std::to_string(length) + " bytes needed, " +
               std::to_string(present) + " present";
    return {};
}

std::string diagnoseParamFile(const std::string &path)
{
    FILE *stream = std::fopen(path.c_str(), "rb");
    if (!stream)
        return path + ": cannot open: " + std::strerror(errno);
    std::string problem = diagnoseParamStream(path, stream);
    std::fclose(stream);
    return problem;
}

// One row of a CSV parameter file as the importer expects it.
static std::string csvRow(LineReader &reader, const std::string &what, uint64_t values,
                          const char *per)
{
    if (!reader.next()) {
        std::string problem = reader.readProblem();
        if (!problem.empty())
            return problem;
        return reader.at(reader.lineNumber() + 1) + "the file ends before the line of " + what;
    }
    if (!reader.token())
        return reader.here() + "the line of " + what + " is empty";
    uint64_t have = reader.skipTokens(values);
    if (have < values)
        return reader.here() + "the line of " + what + " has " + counted(have, "value") +
               " after its label, " + needed(values) + " (" + per + ")";
    return {};
}

std::string diagnoseCsvParamFile(const std::string &path)
{
    LineReader reader(path);
    std::string problem = reader.openProblem();
    if (!problem.empty())
        return problem;
    const char *kFields = "label, inputs, hidden nodes, outputs";
    if (!reader.next()) {
        problem = reader.readProblem();
        if (!problem.empty())
            return problem;
        return reader.at(1) + "the file is empty: the size line (" + kFields + ") is missing";
    }
    if (!reader.token())
        return reader.here() + "the size line is empty (" + kFields + ")";
    static const char *const kNames[3] = {"inputs", "hidden nodes", "outputs"};
    uint64_t sizes[3];
    for (int i = 0; i < 3; ++i) {
        const char *token = reader.token();
        if (!token)
            return reader.here() + "the size line has " + counted(i, "value") +
                   " after its label, 3 are needed (inputs, hidden nodes, outputs)";
        uint32_t size = nnAtoU32(token);
        if (size == 0)
            return reader.here() + "the number of " + kNames[i] + " is " + countText(0, token);
        // The importer takes a size above INT32_MAX for a negative number
        // that atoi gave, and refuses it.
        if (size > INT32_MAX)
            return reader.here() + "the number of " + kNames[i] + " is " + countText(size, token) +
                   ", more than 2147483647";
        sizes[i] = size;
    }
    problem = sizesProblem(sizes[0], sizes[1], sizes[2]);
    const uint64_t length = 16 + 8 * (sizes[1] * (sizes[0] + sizes[2]) + sizes[1] + sizes[2]);
    if (problem.empty() && length >= kLimit32)
        problem = "its parameter image would be " + std::to_string(length) +
                  " bytes, more than 4294967295";
    if (!problem.empty())
        return reader.here() + "sizes " + std::to_string(sizes[0]) + ", " +
               std::to_string(sizes[1]) + ", " + std::to_string(sizes[2]) + ": " + problem;

    // A file too short for its sizes is refused by the importer before it
    // reads further; reading on line by line finds the first short line,
    // which says more.
    for (uint64_t i = 0; i < sizes[0]; ++i)
        if (!(problem = csvRow(reader, "weights of input " + std::to_string(i), sizes[1],
                               "one per hidden node"))
                 .empty())
            return problem;
    problem = csvRow(reader, "hidden thresholds", sizes[1], "one per hidden node");
    if (!problem.empty())
        return problem;
    for (uint64_t k = 0; k < sizes[1]; ++k)
        if (!(problem = csvRow(reader, "weights of hidden node " + std::to_string(k), sizes[2],
                               "one per output"))
                 .empty())
            return problem;
    return csvRow(reader, "output thresholds", sizes[2], "one per output");
}

} // namespace mavocli
