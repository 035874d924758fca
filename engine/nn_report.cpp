// nn_report.cpp - the read report: formatting and the shared wording.
#include "nn_report.h"
#include "nn_report_fill.h"
#include "nn_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns what a reader found into a numeric record plus an English message, and turns that record
// into one printable line. Readers hand a fault and a text to nnFail or nnWarn, and both go
// through one fill routine, the first into the caller's report, the second into a temporary one
// passed to the callback. The count and number checks build their wording from the small text
// helpers and end in those two calls. A null report changes no return value; only the text is
// lost.
extern "C" int NNReadFormat(const NNReadReport *report, const char *path, char *buffer, size_t size)
{
    if (!report)
        return 0;
    const char *name = path ? path : "";
    if (report->line > 0)
        return std::snprintf(buffer, size, "%s:%llu: %s", name,
                             static_cast<unsigned long long>(report->line), report->message);
    return std::snprintf(buffer, size, "%s: %s", name, report->message);
}

namespace {

// Writes the result members only: onWarning and warningContext stay untouched, so a report can be
// filled or cleared again without losing the caller's callback.
void fill(NNReadReport &report, const NNFault &fault, const std::string &message)
{
    report.reason = fault.reason;
    report.line = fault.line;
    report.field = fault.field;
    int i = 0;
    for (int64_t &value : report.values)
        value = 0;
    // Numbers past the fourth are dropped, and slots the fault leaves out keep the 0 set above, so
    // nothing from an earlier fault remains.
    for (int64_t value : fault.values)
        if (i < 4)
            report.values[i++] = value;
    i = 0;
    for (double &real : report.reals)
        real = 0.0;
    for (double real : fault.reals)
        if (i < 2)
            report.reals[i++] = real;
    // Passing the message through "%s" matters because it can quote file text, where a percent
    // sign would otherwise act as a format. Text beyond 255 bytes is cut.
    std::snprintf(report.message, sizeof report.message, "%s", message.c_str());
}

} // namespace

bool nnFail(NNReadReport *report, const NNFault &fault, const std::string &message)
{
    if (report)
        fill(*report, fault, message);
    return false;
}

void nnWarn(const NNReadReport *report, const NNFault &fault, const std::string &message)
{
    if (!nnWantsWarnings(report))
        return;
    // A separate record keeps the caller's own report unchanged by warnings. Zeroed, it carries no
    // callback itself, and it ends with this call.
    NNReadReport warning = {};
    fill(warning, fault, message);
    report->onWarning(&warning, report->warningContext);
}

void nnReportClear(NNReadReport *report)
{
    if (report)
        fill(*report, NNFault{}, "");
}

std::string nnCounted(uint64_t count, const char *noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string nnNeeded(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " is needed" : " are needed");
}

// Compares spelling, not value: "7" gives 7 alone, while "007" gives 7 (read from "007").
std::string nnCountText(uint32_t value, const char *token)
{
    std::string text = std::to_string(value);
    if (text != token)
        text += " (read from \"" + std::string(token) + "\")";
    return text;
}

const char *nnCountName(int what)
{
    switch (what) {
    case NN_COUNT_INPUTS: return "inputs";
    case NN_COUNT_HIDDEN: return "hidden nodes";
    case NN_COUNT_OUTPUTS: return "outputs";
    default: return "patterns";
    }
}

bool nnTakeCount(NNReadReport *report, const char *token, uint64_t line, uint32_t field, int what,
                 uint32_t *count)
{
    int64_t read = 0;
    const int shape = nnReadCount(token, count, &read);
    if (shape != NN_COUNT_OK) {
        // strtoll saturates: name the token itself when the number is beyond 64 bits.
        const bool saturated = read == INT64_MAX || read == INT64_MIN;
        const std::string number = saturated ? std::string(token) : std::to_string(read);
        return nnFail(report,
                      {NN_READ_COUNT_TOO_LARGE, line, field,
                       {read, shape == NN_COUNT_TOO_LARGE ? int64_t(UINT32_MAX) : int64_t(INT32_MIN), what}},
                      number + " " + nnCountName(what) +
                          (shape == NN_COUNT_TOO_LARGE ? ": more than 4294967295"
                                                       : ": less than -2147483648"));
    }
    // Tested before the warning below, so a refused count yields one failure and no warning. A
    // count of 0 from "abc" reads: 0 (read from "abc").
    if (*count == 0)
        return nnFail(report, {NN_READ_COUNT_ZERO, line, field, {what}},
                      std::string("the number of ") + nnCountName(what) + " is " +
                          nnCountText(0, token));
    nnWarnNumber(report, token, line, field, true);
    return true;
}

void nnWarnNumber(const NNReadReport *report, const char *token, uint64_t line, uint32_t field,
                  bool integer)
{
    // Leaves before the token is parsed again or any text is built, so readers without a callback
    // skip that work.
    if (!nnWantsWarnings(report))
        return;
    const int shape = nnNumberShape(token, integer);
    if (shape == 0)
        return;
    const std::string where = "field " + std::to_string(field) + ": \"" + token + "\" is read as ";
    if (shape == 2) {
        nnWarn(report, {NN_READ_WARN_WORD_AS_ZERO, line, field}, where + "0");
        return;
    }
    char text[64];
    double value = 0.0;
    if (integer) {
        uint32_t count = 0;
        int64_t read = 0;
        nnReadCount(token, &count, &read);
        value = double(read);
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(read));
    } else {
        value = nnAtof(token);
        nnSnprintf(text, sizeof text, "%.17g", value);
        // The shortest text that reads back as the value.
        for (int digits = 1; digits < 17; ++digits) {
            char shorter[64];
            nnSnprintf(shorter, sizeof shorter, "%.*g", digits, value);
            if (nnAtof(shorter) == value) {
                std::memcpy(text, shorter, sizeof shorter);
                break;
            }
        }
    }
    nnWarn(report, {NN_READ_WARN_TRAILING_TEXT, line, field, {}, {value}}, where + text);
}

bool nnFailLine(NNReadReport *report, int status, uint64_t line, size_t limit, int error)
{
    if (status == NN_LINE_TOO_LONG)
        return nnFail(report, {NN_READ_LINE_TOO_LONG, line, 0, {int64_t(limit)}},
                      "the line is longer than " + std::to_string(limit) +
                          " bytes, more than a line here can need");
    if (status == NN_LINE_NO_MEMORY)
        return nnFail(report, {NN_READ_OUT_OF_MEMORY, line}, "cannot read: out of memory");
    // An error of 0 becomes EIO, so the message never reports a failure with the text for success.
    const int cause = error ? error : EIO;
    return nnFail(report, {NN_READ_CANNOT_READ, line, 0, {cause}},
                  std::string("cannot read: ") + std::strerror(cause));
}
