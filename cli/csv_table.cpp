// csv_table.cpp - the RFC 4180 reader of import-data, with the line of every
// row kept for the messages.
#include "csv_table.h"

namespace mavocli {

// The separator that occurs most often outside quotes in the first line;
// a comma when none does (a header of one column).
static char detectSeparator(const std::string &text, size_t start)
{
    size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        // A doubled quote inside a quoted field flips the state twice, so separators and line ends
        // after it still count as quoted.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
        else if (!quoted && c == '\t')
            ++tabs;
    }
    // Ties go to the comma first, then to the semicolon: 2 commas and 2 semicolons give a comma,
    // while 1 semicolon and 1 tab without commas give a semicolon.
    if (semicolons > commas && semicolons >= tabs)
        return ';';
    if (tabs > commas && tabs > semicolons)
        return '\t';
    return ',';
}

bool parseCsv(const std::string &text, char separator, CsvTable &table, std::string &problem)
{
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Rows left from an earlier call are dropped here. On failure the table keeps the rows parsed
    // before the fault.
    table = CsvTable();
    table.separator = separator ? separator : detectSeparator(text, i);
    const char sep = table.separator;
    uint64_t line = 1;
    bool haveHeader = false;
    while (i < text.size()) {
        // An empty line (LF or CR LF alone) holds no row.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        CsvRow row;
        // Taken before the fields are read, because a quoted field may hold line ends that move
        // the counter on.
        row.line = line;
        std::string field;
        bool rowEnded = false;
        while (!rowEnded) {
            // After a trailing separator at the end of the text, this is reached with nothing left
            // to read. The else branch then adds an empty field, so "a," gives two fields.
            if (i < text.size() && text[i] == '"') {
                // An unclosed quote swallows the rest of the text, so the message needs the line
                // where it opened, not the last one.
                uint64_t openedAt = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        problem = std::to_string(openedAt) + ": a quoted field (field " +
                                  std::to_string(row.fields.size() + 1) + ") is never closed";
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // Only LF counts, so a CR LF inside quotes is one line; both characters stay
                    // in the field.
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                if (i < text.size() && text[i] != sep && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') &&
                    !(text[i] == '\r' && i + 1 == text.size())) {
                    problem = std::to_string(line) + ": field " +
                              std::to_string(row.fields.size() + 1) +
                              " has text after its closing quote";
                    return false;
                }
            } else {
                // A CR ends the field only before LF or at the end of the text; elsewhere it is
                // data, as is a quote that is not the field's first character.
                while (i < text.size() && text[i] != sep && text[i] != '\n' &&
                       !(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')))
                    field += text[i++];
            }
            row.fields.push_back(std::move(field));
            // A moved-from string has unspecified contents, so it must be emptied before the next
            // field is appended to it.
            field.clear();
            if (i < text.size() && text[i] == sep) {
                ++i;
                continue;
            }
            // A line end or the end of the text ends the row.
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n') {
                ++i;
                ++line;
            }
            rowEnded = true;
        }
        if (!haveHeader) {
            table.header = std::move(row);
            haveHeader = true;
            continue;
        }
        if (row.fields.size() != table.header.fields.size()) {
            problem = std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
                      (row.fields.size() == 1 ? " field" : " fields") + ", the header has " +
                      std::to_string(table.header.fields.size());
            return false;
        }
        table.rows.push_back(std::move(row));
    }
    // Also reached when the text holds only a byte-order mark or empty lines.
    if (!haveHeader) {
        problem = "1: no header row (the file is empty)";
        return false;
    }
    return true;
}

std::string csvField(const std::string &text, char separator)
{
    // Blanks at the ends are quoted so that readers that trim fields keep them.
    bool quote = text.find_first_of(std::string("\"\r\n") + separator) != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    std::string out = "\"";
    // For example, a"b has its quote doubled and comes out as "a""b".
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace mavocli
