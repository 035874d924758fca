// nn_report_fill.h - filling an NNReadReport from inside a reader, and the
// wording the readers share. Internal to engine/ and paramfiles/.
#ifndef MAVO_NN_REPORT_FILL_H
#define MAVO_NN_REPORT_FILL_H

#include "nn_report.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// What a reader found, without the message.
struct NNFault {
    int reason = NN_READ_OK;
    uint64_t line = 0;
    uint32_t field = 0;
    std::initializer_list<int64_t> values = {};
    std::initializer_list<double> reals = {};
};

// Fills report (when not null) with fault and message; the caller's warning
// callback and context stay as they are. Returns: false, so that a reader
// can write "return nnFail(...)".
bool nnFail(NNReadReport *report, const NNFault &fault, const std::string &message);

// Calls the report's warning callback (when report and callback are set)
// with a report of fault and message.
void nnWarn(const NNReadReport *report, const NNFault &fault, const std::string &message);

// Returns: true when report asks for warnings.
inline bool nnWantsWarnings(const NNReadReport *report)
{
    return report && report->onWarning;
}

// Clears the result part of report (when not null) to NN_READ_OK.
void nnReportClear(NNReadReport *report);

// "1 value", "2 values".
std::string nnCounted(uint64_t count, const char *noun);

// "1 is needed", "3 are needed".
std::string nnNeeded(uint64_t count);

// The count as read, with its token when the two differ:
// "4294967295 (read from "-1")".
std::string nnCountText(uint32_t value, const char *token);

// The English name of an NNReadCount: "inputs", "hidden nodes", ...
const char *nnCountName(int what);

// A report of a count that is 0, too large or beyond 32 bits, for the
// token of field in line. what: an NNReadCount; limit: the largest count
// accepted. Returns: false when the count is refused (report filled), true
// with *count set otherwise.
bool nnTakeCount(NNReadReport *report, const char *token, uint64_t line, uint32_t field, int what,
                 uint32_t *count);

// Warnings about one number token (text after it, a word read as 0).
void nnWarnNumber(const NNReadReport *report, const char *token, uint64_t line, uint32_t field,
                  bool integer);

// The message of a line that could not be read (nnReaderNextLine's result
// status at line), for NN_LINE_ERROR, NN_LINE_TOO_LONG and NN_LINE_NO_MEMORY.
// Returns: false.
bool nnFailLine(NNReadReport *report, int status, uint64_t line, size_t limit, int error);

#endif
