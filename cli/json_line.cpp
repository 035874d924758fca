// json_line.cpp - one JSON object on one line.
#include "json_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "nn_text.h"

namespace mavocli {

namespace {

// The shortest of %.15g, %.16g, %.17g that reads back to value, in the C
// locale whatever the process has set.
std::string numberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        nnSnprintf(text, sizeof text, "%.*g", digits, value);
        if (nnAtof(text) == value)
            break;
    }
    return text;
}

} // namespace

std::string jsonString(const std::string &value)
{
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void JsonLine::name(const char *name)
{
    if (!m_fields.empty())
        m_fields += ',';
    m_fields += jsonString(name) + ":";
}

JsonLine &JsonLine::text(const char *field, const std::string &value)
{
    name(field);
    m_fields += jsonString(value);
    return *this;
}

JsonLine &JsonLine::number(const char *field, double value)
{
    name(field);
    m_fields += numberText(value);
    return *this;
}

JsonLine &JsonLine::integer(const char *field, int64_t value)
{
    name(field);
    m_fields += std::to_string(value);
    return *this;
}

JsonLine &JsonLine::null(const char *field)
{
    name(field);
    m_fields += "null";
    return *this;
}

JsonLine &JsonLine::integers(const char *field, std::initializer_list<uint64_t> values)
{
    name(field);
    m_fields += '[';
    bool first = true;
    for (uint64_t value : values) {
        if (!first)
            m_fields += ',';
        m_fields += std::to_string(value);
        first = false;
    }
    m_fields += ']';
    return *this;
}

JsonLine &JsonLine::numbers(const char *field, std::initializer_list<double> values)
{
    name(field);
    m_fields += '[';
    bool first = true;
    for (double value : values) {
        if (!first)
            m_fields += ',';
        m_fields += numberText(value);
        first = false;
    }
    m_fields += ']';
    return *this;
}

} // namespace mavocli
