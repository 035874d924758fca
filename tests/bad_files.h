// bad_files.h - a table of refused (and a few accepted) input files, one row
// per way a file can go wrong, for every reader of the engine and of the
// parameter files. The CLI tests run each row through the engine's reader and
// through `mavo-cli check` and require the two to agree; any suite may use
// the rows to test its own reader.
//
// A row's message is the part of the expected diagnosis after the file name,
// beginning with the line number for text files (":7: pattern 5 has ...");
// an empty message marks a file that every reader must accept.
#ifndef MAVO_TESTS_BAD_FILES_H
#define MAVO_TESTS_BAD_FILES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mavotest {

enum class FileKind {
    Train,     // a training data file, for NNTrainFile
    Eval,      // an evaluation input file, for NNEvaluateFile
    Params,    // a binary parameter file, for NNLoad
    CsvParams, // a CSV parameter file, for NNImportCsv
};

struct BadFile {
    const char *name;
    FileKind kind;
    std::string_view content;
    const char *message;
    // The network a training or evaluation file is read for (0 otherwise).
    uint32_t numInput, numHidden, numOutput;
};

// The bytes of a string literal, NUL bytes included, without its final NUL.
template <size_t N>
constexpr std::string_view bytes(const char (&text)[N])
{
    return std::string_view(text, N - 1);
}

// Eight zero bytes: one double of value 0.0 in a parameter file.
#define MAVO_D0 "\0\0\0\0\0\0\0\0"
// The header of a binary parameter file of sizes 2, 3, 1.
#define MAVO_HEADER_231 "MAVO" "\x02\0\0\0" "\x03\0\0\0" "\x01\0\0\0"
// The 13 values (9 weights, 4 thresholds) of a 2, 3, 1 network.
#define MAVO_VALUES_231 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 \
    MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0

inline constexpr BadFile kBadFiles[] = {
    // ---- training data files, read for a 2, 3, 1 network unless said ----
    {"train_good_xor", FileKind::Train,
     bytes("2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"), "", 2, 3, 1},
    {"train_good_loose_format", FileKind::Train,
     bytes("2 1 2\t0.5 0.5 extra\r\n0.1 9\r\n,,0,,0 , 0 7\r\n1\t1\t0\r\nnot read\n"), "", 2, 3, 1},
    {"train_good_no_last_line_end", FileKind::Train, bytes("2,1,1,0.5,0.5\n0.1\n1,1,0"), "", 2, 3,
     1},
    {"train_empty", FileKind::Train, bytes(""), ":1: the file is empty", 2, 3, 1},
    {"train_blank_header", FileKind::Train, bytes("\n0.1\n0,0,0\n"),
     ":1: the header has 0 values, 5 are needed", 2, 3, 1},
    {"train_header_short", FileKind::Train, bytes("2,1,4,0.5\n0.1\n0,0,0\n"),
     ":1: the header has 4 values, 5 are needed", 2, 3, 1},
    {"train_zero_inputs", FileKind::Train, bytes("0,1,1,0.5,0.5\n0.1\n0,0,0\n"),
     ":1: the number of inputs is 0", 2, 3, 1},
    {"train_zero_patterns", FileKind::Train, bytes("2,1,0,0.5,0.5\n0.1\n"),
     ":1: the number of patterns is 0", 2, 3, 1},
    {"train_count_not_a_number", FileKind::Train, bytes("2,1,four,0.5,0.5\n0.1\n0,0,0\n"),
     ":1: the number of patterns is 0 (read from \"four\")", 2, 3, 1},
    {"train_inputs_mismatch", FileKind::Train, bytes("2,1,1,0.5,0.5\n0.1\n0,0,0\n"),
     ":1: the network has 3 inputs, the file announces 2", 3, 3, 1},
    {"train_outputs_mismatch", FileKind::Train, bytes("2,2,1,0.5,0.5\n0.1 0.1\n0,0,0,0\n"),
     ":1: the network has 1 output, the file announces 2", 2, 3, 1},
    {"train_negative_inputs", FileKind::Train, bytes("-2,1,1,0.5,0.5\n0.1\n0,0,0\n"),
     ":1: the network has 2 inputs, the file announces 4294967294 (read from \"-2\")", 2, 3, 1},
    {"train_negative_patterns", FileKind::Train, bytes("2,1,-1,0.5,0.5\n0.1\n0,0,0\n"),
     ":1: 4294967295 patterns (read from \"-1\") of 3 values", 2, 3, 1},
    {"train_tolerances_missing", FileKind::Train, bytes("2,1,4,0.5,0.5\n"),
     ":2: the tolerance line is missing", 2, 3, 1},
    {"train_tolerances_short", FileKind::Train, bytes("2,2,1,0.5,0.5\n0.1\n0,0,0,0\n"),
     ":2: the tolerance line has 1 value, 2 are needed (one per output)", 2, 3, 2},
    {"train_tolerances_blank", FileKind::Train, bytes("2,1,1,0.5,0.5\n , ,\n0,0,0\n"),
     ":2: the tolerance line has 0 values, 1 is needed", 2, 3, 1},
    {"train_pattern_short", FileKind::Train,
     bytes("2,1,5,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n1,0\n"),
     ":7: pattern 5 has 2 values, 3 are needed (2 inputs + 1 output)", 2, 3, 1},
    {"train_pattern_blank", FileKind::Train, bytes("2,1,2,0.5,0.5\n0.1\n\n0,0,0\n"),
     ":3: pattern 1 has 0 values, 3 are needed", 2, 3, 1},
    {"train_patterns_missing", FileKind::Train,
     bytes("2,1,8,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"),
     ":7: pattern 5 is missing: the file ends after 4 of 8 announced patterns", 2, 3, 1},

    // ---- evaluation input files, read for a 2, 3, 1 network ----
    {"eval_good", FileKind::Eval, bytes("2,1,4\n0,0\n0,1\n1,0\n1,1\n"), "", 2, 3, 1},
    {"eval_good_targets_and_extra_lines", FileKind::Eval,
     bytes("2\t1\t2 more\r\n0 0 0\r\n1,1,0,5\r\n\r\nrest\n"), "", 2, 3, 1},
    {"eval_empty", FileKind::Eval, bytes(""), ":1: the file is empty", 2, 3, 1},
    {"eval_header_short", FileKind::Eval, bytes("2,1\n0,0\n"),
     ":1: the header has 2 values, 3 are needed (inputs, outputs, patterns)", 2, 3, 1},
    {"eval_zero_outputs", FileKind::Eval, bytes("2,0,1\n0,0\n"),
     ":1: the number of outputs is 0", 2, 3, 1},
    {"eval_inputs_mismatch", FileKind::Eval, bytes("3,1,1\n0,0,0\n"),
     ":1: the network has 2 inputs, the file announces 3", 2, 3, 1},
    {"eval_pattern_short", FileKind::Eval, bytes("2,1,3\n0,0\n1\n1,1\n"),
     ":3: pattern 2 has 1 value, 2 are needed (2 inputs)", 2, 3, 1},
    {"eval_patterns_missing", FileKind::Eval, bytes("2,1,3\n0,0\n1,1\n"),
     ":4: pattern 3 is missing: the file ends after 2 of 3 announced patterns", 2, 3, 1},

    // ---- binary parameter files ----
    {"params_good", FileKind::Params, bytes(MAVO_HEADER_231 MAVO_VALUES_231), "", 0, 0, 0},
    {"params_good_trailing_bytes", FileKind::Params,
     bytes(MAVO_HEADER_231 MAVO_VALUES_231 "more"), "", 0, 0, 0},
    {"params_empty", FileKind::Params, bytes(""), ": not a parameter file (no MAVO magic)", 0, 0,
     0},
    {"params_bad_magic", FileKind::Params, bytes("MAVX" "\x02\0\0\0" "\x03\0\0\0" "\x01\0\0\0"
                                                 MAVO_VALUES_231),
     ": not a parameter file (no MAVO magic)", 0, 0, 0},
    {"params_text", FileKind::Params, bytes("2,1,4,0.5,0.5\n"),
     ": not a parameter file (no MAVO magic)", 0, 0, 0},
    {"params_header_cut", FileKind::Params, bytes("MAVO" "\x02\0"),
     ": cut off: 16 bytes needed, 6 present", 0, 0, 0},
    {"params_zero_hidden", FileKind::Params,
     bytes("MAVO" "\x02\0\0\0" "\0\0\0\0" "\x01\0\0\0" MAVO_VALUES_231),
     ": the number of hidden nodes is 0", 0, 0, 0},
    {"params_cut_off", FileKind::Params,
     bytes(MAVO_HEADER_231 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0
               MAVO_D0 MAVO_D0 "\0"),
     ": cut off: 120 bytes needed, 97 present", 0, 0, 0},
    {"params_one_byte_short", FileKind::Params,
     bytes(MAVO_HEADER_231 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0
               MAVO_D0 MAVO_D0 MAVO_D0 MAVO_D0 "\0\0\0\0\0\0\0"),
     ": cut off: 120 bytes needed, 119 present", 0, 0, 0},
    {"params_sizes_too_large", FileKind::Params,
     bytes("MAVO" "\xff\xff\xff\x7f" "\xff\xff\xff\x7f" "\xff\xff\xff\x7f"),
     " nodes, more than 4294967295", 0, 0, 0},
    {"params_image_too_large", FileKind::Params,
     bytes("MAVO" "\x01\0\0\0" "\0\0\0\x20" "\x01\0\0\0"),
     " bytes, more than 4294967295", 0, 0, 0},

    // ---- CSV parameter files (labels are skipped unread) ----
    {"csv_good", FileKind::CsvParams,
     bytes("sizes,1,1,1\nin00,0.1\nhth,0.2\nhid00,0.3\nout,0.4\n"), "", 0, 0, 0},
    {"csv_good_numeric_labels_and_tabs", FileKind::CsvParams,
     bytes("7\t2\t1\t1\r\n1 0.1\r\n2,,0.2\r\n3\t0.3\t9\r\n4 0.4 0.5\r\n5 0.6\r\nignored\n"), "",
     0, 0, 0},
    {"csv_empty", FileKind::CsvParams, bytes(""), ":1: the file is empty", 0, 0, 0},
    {"csv_sizes_short", FileKind::CsvParams, bytes("sizes,1,1\nin00,0.1\n"),
     ":1: the size line has 2 values after its label, 3 are needed", 0, 0, 0},
    {"csv_size_zero", FileKind::CsvParams, bytes("sizes,1,1,0\nin00,0.1\n"),
     ":1: the number of outputs is 0", 0, 0, 0},
    {"csv_size_negative", FileKind::CsvParams, bytes("sizes,-1,1,1\nin00,0.1\n"),
     ":1: the number of inputs is 4294967295 (read from \"-1\"), more than 2147483647", 0, 0, 0},
    {"csv_size_above_int32_max", FileKind::CsvParams, bytes("sizes,1,2147483648,1\nin00,0.1\n"),
     ":1: the number of hidden nodes is 2147483648, more than 2147483647", 0, 0, 0},
    {"csv_image_too_large", FileKind::CsvParams, bytes("sizes,1,2147483647,1\nin00,0.1\n"),
     ":1: sizes 1, 2147483647, 1: its parameter image would be", 0, 0, 0},
    {"csv_sizes_too_large", FileKind::CsvParams, bytes("sizes,100000,100000,1\n"),
     ":1: sizes 100000, 100000, 1: the network would have 10000100000 weights", 0, 0, 0},
    {"csv_file_too_short_for_sizes", FileKind::CsvParams,
     bytes("sizes,10000,10000,10000\nin00,1,2,3\n"),
     ":2: the line of weights of input 0 has 3 values after its label, 10000 are needed", 0, 0,
     0},
    {"csv_row_short", FileKind::CsvParams,
     bytes("sizes,2,3,1\nin00,1,2,3\nin01,1,2\nth,1,2,3\nh0,1\nh1,1\nh2,1\nout,1\n"),
     ":3: the line of weights of input 1 has 2 values after its label, 3 are needed", 0, 0, 0},
    {"csv_row_without_label", FileKind::CsvParams,
     bytes("sizes,1,2,1\nin00,1,2\nth,1,2\n5\nh1,1\nout,1\n"),
     ":4: the line of weights of hidden node 0 has 0 values after its label, 1 is needed", 0, 0,
     0},
    {"csv_blank_line", FileKind::CsvParams, bytes("sizes,1,1,1\n\nth,1\nh0,1\nout,1\n"),
     ":2: the line of weights of input 0 is empty", 0, 0, 0},
    {"csv_output_thresholds_missing", FileKind::CsvParams,
     bytes("sizes,1,1,1\nin00,1\nth,1\nh0,1\n"),
     ":5: the file ends before the line of output thresholds", 0, 0, 0},
};

#undef MAVO_VALUES_231
#undef MAVO_HEADER_231
#undef MAVO_D0

} // namespace mavotest

#endif
