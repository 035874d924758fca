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

// "[a,b,...]" of the values, each as text gives it.
template <typename T, typename Text>
std::string listText(std::initializer_list<T> values, Text text)
{
    std::string list = "[";
    for (const T &value : values) {
        if (list.size() > 1)
            list += ',';
        list += text(value);
    }
    return list + "]";
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, a cut-off sequence). Sets maximal to the
// number of bytes that began a valid sequence before it broke (at least 1),
// which one U+FFFD stands for.
size_t utf8Length(const std::string &text, size_t at, size_t &maximal)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    maximal = 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // below: an overlong form
        else if (lead == 0xED)
            high = 0x9F; // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // below: an overlong form
        else if (lead == 0xF4)
            high = 0x8F; // above: beyond U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return 0;
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
        maximal = i + 1;
    }
    return length;
}

} // namespace

std::string jsonString(const std::string &value)
{
    std::string out = "\"";
    for (size_t at = 0; at < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
            ++at;
        } else if (c < 0x80) {
            out += char(c);
            ++at;
        } else {
            size_t maximal = 1;
            const size_t length = utf8Length(value, at, maximal);
            if (length) {
                out.append(value, at, length);
                at += length;
            } else {
                out += "\\ufffd";
                at += maximal;
            }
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
    m_fields += listText(values, [](uint64_t value) { return std::to_string(value); });
    return *this;
}

JsonLine &JsonLine::numbers(const char *field, std::initializer_list<double> values)
{
    name(field);
    m_fields += listText(values, numberText);
    return *this;
}

} // namespace mavocli
