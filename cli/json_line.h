// json_line.h - one JSON object on one line, for summaries that programs
// read (a sweep over many runs collects them).
#ifndef MAVO_CLI_JSON_LINE_H
#define MAVO_CLI_JSON_LINE_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mavocli {

// Fields in the order they are added; names are plain ASCII.
class JsonLine {
public:
    JsonLine &text(const char *name, const std::string &value);
    // A finite number in the shortest form that reads back to the same
    // double; null for NaN and the infinities, which JSON cannot hold.
    JsonLine &number(const char *name, double value);
    JsonLine &integer(const char *name, int64_t value);
    JsonLine &null(const char *name);
    JsonLine &integers(const char *name, std::initializer_list<uint64_t> values);
    JsonLine &numbers(const char *name, std::initializer_list<double> values);

    // Returns: the object, "{...}", without a line end.
    std::string str() const { return "{" + m_fields + "}"; }

private:
    void name(const char *name);
    std::string m_fields;
};

// value as a JSON string with its quotes: quote, backslash and control
// characters escaped; well-formed UTF-8 kept as it is. A file name need not
// be UTF-8: each ill-formed sequence (its longest start of a valid one, or a
// single byte) becomes \ufffd, the replacement character, so that the line
// is always valid JSON (and the name then no longer the exact bytes).
std::string jsonString(const std::string &value);

} // namespace mavocli

#endif
