// ReadReason.h - why a reader refused a file, as a line in the viewer's
// language, for the second line of a failure box.
#ifndef MAVO_VIEWER_I18N_READREASON_H
#define MAVO_VIEWER_I18N_READREASON_H

#include <QString>

#include "nn_report.h"

// "file.csv:7: what is wrong" (or "file.mvo: what is wrong" without a line),
// with the file's name without its folder and the reason in the current
// language, built from the report's reason and numbers. A reason the viewer
// has no text for gives the report's own (English) message.
// Returns: an empty string for a report that holds no reason.
QString ReadReasonLine(const NNReadReport &report, const QString &path);

// The failure text of a command with the reason on a second line (or alone
// when there is no reason).
QString WithReason(const QString &failure, const NNReadReport &report, const QString &path);

#endif
