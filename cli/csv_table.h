// csv_table.h - reading a CSV file as spreadsheets and pandas write it: a
// header row of column names, then one record per row.
//
// Fields follow RFC 4180: a field in double quotes may hold separators, line
// ends and doubled quotes (""), and a field that starts with a quote ends at
// its closing quote. A UTF-8 byte-order mark at the start is dropped; lines
// end with LF or CR LF. The separator is a comma, a semicolon or a tab: the
// one that occurs most often outside quotes in the header row, unless the
// caller names it. Empty lines are skipped.
#ifndef MAVO_CLI_CSV_TABLE_H
#define MAVO_CLI_CSV_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace mavocli {

struct CsvRow {
    uint64_t line = 0; // where the row starts in the file, from 1
    std::vector<std::string> fields;
};

struct CsvTable {
    char separator = ',';
    CsvRow header;
    std::vector<CsvRow> rows;
};

// Parses text (a whole file). separator is ',', ';' or '\t', or 0 to detect
// it. Every row must have as many fields as the header.
// Returns: true with table filled, or false with problem set to
// "LINE: what is wrong" (an unclosed quote, text after a closing quote, a
// row with another number of fields, no header at all).
bool parseCsv(const std::string &text, char separator, CsvTable &table, std::string &problem);

// A field as RFC 4180 writes it: in double quotes (inner quotes doubled)
// when it holds the separator, a quote, a line end or blanks at its ends.
std::string csvField(const std::string &text, char separator);

} // namespace mavocli

#endif
