// hostile_files.h - one table of files whose headers announce far more than
// they hold, or sizes and counts that do not fit, for every reader. Each must
// be refused with the message given, cheaply: without memory in proportion to
// what the header announces, without drawing random numbers, whether it is
// read from a file, a pipe or a FIFO. Training and evaluation files are read
// for a 2, 3, 1 network.
#ifndef MAVO_TESTS_HOSTILE_FILES_H
#define MAVO_TESTS_HOSTILE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bad_files.h"

namespace mavotest {

// Builds a table of file contents whose announced sizes do not fit the bytes behind them, each
// paired with a piece of the message a reader must give. hostileBinary makes the binary headers
// from three sizes; most text rows join a header line to a shared set of data rows, so that a
// reader which got past the header would find only a little data. Several rows sit just inside or
// just outside a limit, which shows up a check that wraps in 32 bits.
struct HostileFile {
    const char *name;
    FileKind kind;
    // A std::string and not a C string: the contents hold NUL bytes, in the binary headers and in
    // the row of 65536 NULs, so the length must be carried along.
    std::string bytes;
    // Some begin at the line number (":5: pattern 3 is missing"), others in the middle of the
    // sentence ("nodes, more than 4294967295"), so they are to be searched for, not compared
    // whole.
    const char *message; // a part of the reader's message
};

// The 16 bytes "MAVO" and the three sizes, then tail bytes of 0x3f.
inline std::string hostileBinary(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, size_t tail)
{
    std::string bytes = "MAVO";
    // Each size goes out lowest byte first: 0x8000 becomes 00 80 00 00. The shift works on an
    // unsigned value, so 0xFFFFFFFF gives four bytes of ff.
    for (uint32_t size : {numInput, numHidden, numOutput})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(size >> (8 * i)));
    // The tail is all the file holds after its 16 header bytes. With 64 the file has 80 bytes, the
    // figure the cut-off rows expect; with 103 it has 119, one short of the 120 that sizes 2, 3, 1
    // need (16 + 8 * 13).
    return bytes + std::string(tail, '\x3f');
}

// The statics are built at the first call in the order written, so the three row strings exist
// before the table that joins them. Later calls return the same vector.
inline const std::vector<HostileFile> &hostileFiles()
{
    static const std::string csvRows = "a,1\nb,1\nc,1\nd,1\n";
    static const std::string trainRows = "0.1\n0,0,0\n0,1,1\n";
    static const std::string evalRows = "0,0\n0,1\n";
    // The limits in numbers: a binary image takes 16 + 8 * (weights + thresholds) bytes. Sizes 1,
    // 178956969, 1 give 357913938 weights and 178956970 thresholds, so 4294967280 bytes, which
    // fits in 32 bits and is refused as cut off; one hidden node more gives 4294967304 and is
    // refused for its size. A training table holds 3 values per pattern: 1431655765 patterns make
    // exactly 4294967295, the largest allowed, and one more makes 4294967298.
    static const std::vector<HostileFile> files = {
        // binary parameter files
        {"binary: all sizes 2^32 - 1", FileKind::Params, hostileBinary(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 64), "nodes, more than 4294967295"},
        {"binary: node count wraps to 1", FileKind::Params, hostileBinary(1, 0xFFFFFFFFu, 1, 64), "nodes, more than 4294967295"},
        {"binary: weights wrap to 2^16 in 32 bits", FileKind::Params, hostileBinary(0x10000, 0x10000, 1, 64), "weights, more than 4294967295"},
        {"binary: weights 2^32 exactly", FileKind::Params, hostileBinary(0x8000, 0x10000, 0x8000, 64), "weights, more than 4294967295"},
        {"binary: inputs plus outputs wrap to 2", FileKind::Params, hostileBinary(0x80000001u, 2, 0x80000001u, 64), "nodes, more than 4294967295"},
        {"binary: image longer than 2^32 - 1 bytes", FileKind::Params, hostileBinary(0x8000, 0x8000, 0x8000, 64), "bytes, more than 4294967295"},
        {"binary: image 8 bytes past 2^32 - 1", FileKind::Params, hostileBinary(1, 178956970, 1, 64), "bytes, more than 4294967295"},
        {"binary: negative sizes", FileKind::Params, hostileBinary(0xFFFFFFFEu, 3, 0xFFFFFFFFu, 64), "nodes, more than 4294967295"},
        {"binary: input size 0", FileKind::Params, hostileBinary(0, 3, 1, 200), "the number of inputs is 0"},
        {"binary: hidden size 0", FileKind::Params, hostileBinary(2, 0, 1, 200), "the number of hidden nodes is 0"},
        {"binary: output size 0", FileKind::Params, hostileBinary(2, 3, 0, 200), "the number of outputs is 0"},
        {"binary: a 4 GB image announced, 80 bytes there", FileKind::Params, hostileBinary(1, 178956969, 1, 64), "cut off: 4294967280 bytes needed, 80 present"},
        {"binary: a 24 MB image announced, 80 bytes there", FileKind::Params, hostileBinary(1, 0x100000, 1, 64), "cut off: 25165848 bytes needed, 80 present"},
        {"binary: 2, 3, 1 one byte short", FileKind::Params, hostileBinary(2, 3, 1, 103), "cut off: 120 bytes needed, 119 present"},
        // CSV parameter files
        {"csv: sizes 2^32 - 1", FileKind::CsvParams, "x,4294967295,4294967295,4294967295\n" + csvRows, "more than 2147483647"},
        {"csv: negative sizes", FileKind::CsvParams, "x,-1,-2,-3\n" + csvRows, "more than 2147483647"},
        {"csv: 2^32 does not read as 0", FileKind::CsvParams, "x,4294967296,1,1\n" + csvRows, "the number of inputs is 4294967296, more than 2147483647"},
        {"csv: 2^31 - 1 hidden nodes", FileKind::CsvParams, "x,2,2147483647,1\n" + csvRows, "more than 4294967295"},
        {"csv: weights wrap in 32 bits", FileKind::CsvParams, "x,65536,65535,1\n" + csvRows, "its parameter image would be 34360262664 bytes"},
        {"csv: weights 2^32 exactly", FileKind::CsvParams, "x,32768,65536,32768\n" + csvRows, "weights, more than 4294967295"},
        {"csv: the image would not fit", FileKind::CsvParams, "x,1,60000,60000\n" + csvRows, "its parameter image would be"},
        {"csv: a 3.2 GB record for a short file", FileKind::CsvParams, "x,1,20000,20000\n" + csvRows, ":2: the line of weights of input 0 has 1 value after its label, 20000 are needed"},
        {"csv: sound sizes, short file", FileKind::CsvParams, "x,1000,1000,1000\n" + csvRows, "has 1 value after its label, 1000 are needed"},
        {"csv: zero", FileKind::CsvParams, "x,0,1,1\n" + csvRows, "the number of inputs is 0"},
        {"csv: missing size", FileKind::CsvParams, "x,1,1\n" + csvRows, "the size line has 2 values after its label"},
        {"csv: sizes beyond any number", FileKind::CsvParams, "x,99999999999999999999,1,1\n" + csvRows, "more than 2147483647"},
        // training data files
        {"train: 2^32 - 1 patterns", FileKind::Train, "2,1,4294967295,0.5,0.5\n" + trainRows, "make a pattern table larger than 4294967295 values"},
        {"train: -1 patterns", FileKind::Train, "2,1,-1,0.5,0.5\n" + trainRows, "4294967295 patterns (read from \"-1\")"},
        {"train: 2^31 patterns", FileKind::Train, "2,1,2147483648,0.5,0.5\n" + trainRows, "make a pattern table larger"},
        {"train: 2^31 - 1 patterns", FileKind::Train, "2,1,2147483647,0.5,0.5\n" + trainRows, "make a pattern table larger"},
        {"train: a table of 2^32 + 2 values", FileKind::Train, "2,1,1431655766,0.5,0.5\n" + trainRows, "make a pattern table larger"},
        {"train: 1431655765 patterns announced, 2 there", FileKind::Train, "2,1,1431655765,0.5,0.5\n" + trainRows, ":5: pattern 3 is missing: the file ends after 2 of 1431655765"},
        {"train: 2^32 + 3 patterns are not read as 3", FileKind::Train, "2,1,4294967299,0.5,0.5\n" + trainRows, ":1: 4294967299 patterns: more than 4294967295"},
        {"train: 2^32 + 4 patterns", FileKind::Train, "2,1,4294967300,0.5,0.5\n" + trainRows, ":1: 4294967300 patterns: more than 4294967295"},
        {"train: 0 patterns", FileKind::Train, "2,1,0,0.5,0.5\n" + trainRows, ":1: the number of patterns is 0"},
        {"train: negative sizes", FileKind::Train, "-2,-1,4,0.5,0.5\n" + trainRows, ":1: the network has 2 inputs, the file announces 4294967294"},
        {"train: sizes 2^32 + 2 and 2^32 + 1", FileKind::Train, "4294967298,4294967297,3,0.5,0.5\n" + trainRows, ":1: 4294967298 inputs: more than 4294967295"},
        // evaluation input files
        {"eval: 2^32 - 1 patterns", FileKind::Eval, "2,1,4294967295\n" + evalRows, ":4: pattern 3 is missing: the file ends after 2 of 4294967295"},
        {"eval: -1 patterns", FileKind::Eval, "2,1,-1\n" + evalRows, ":4: pattern 3 is missing"},
        {"eval: 2^32 + 4 patterns", FileKind::Eval, "2,1,4294967300\n" + evalRows, ":1: 4294967300 patterns: more than 4294967295"},
        {"eval: 0 patterns", FileKind::Eval, "2,1,0\n" + evalRows, ":1: the number of patterns is 0"},
        {"eval: negative sizes", FileKind::Eval, "-2,-1,2\n" + evalRows, ":1: the network has 2 inputs, the file announces 4294967294"},
        {"eval: sizes 2^32 - 1", FileKind::Eval, "4294967295,4294967295,2\n" + evalRows, ":1: the network has 2 inputs"},
        // no line ends at all: a binary file picked by mistake
        {"train: 64 KB without a line feed", FileKind::Train, std::string(65536, '7'), ":1: the line is longer than 4096 bytes"},
        {"eval: 64 KB without a line feed after the header", FileKind::Eval, "2,1,1\n" + std::string(65536, '0'), ":2: the line is longer than"},
        {"csv: 64 KB without a line feed", FileKind::CsvParams, std::string(65536, '\0'), ":1: the line is longer than 4096 bytes"},
    };
    return files;
}

} // namespace mavotest

#endif
