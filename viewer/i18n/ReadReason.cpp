// ReadReason.cpp - the reasons of the readers in the viewer's language.
#include "i18n/ReadReason.h"

#include <QFileInfo>

#include <cstring>

#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// Turns a reader's report into one line for the user. reasonText picks a text by the report's
// reason code and fills it from the report's numbers, whose meaning depends on that code; the
// small helpers above it render numbers, system errors, count names and CSV sections.
// ReadReasonLine puts the file name and line in front, and WithReason sets the result under a
// command's failure text. No state is kept between calls.
QString number(int64_t value)
{
    return QString::number(value);
}

// Six significant digits, with an exponent where that is shorter: 0.123456789 gives "0.123457",
// 1234567 gives "1.23457e+06".
QString real(double value)
{
    return QString::number(value, 'g', 6);
}

// The system's text of an errno value.
QString systemError(int64_t code)
{
    // strerror answers in the encoding of the C locale, hence the local 8-bit conversion; it also
    // copies the text out of a buffer that a later strerror call may overwrite.
    return QString::fromLocal8Bit(std::strerror(int(code)));
}

// The counts a header announces, by NNReadCount.
QString countName(int64_t what)
{
    switch (what) {
    case NN_COUNT_INPUTS: return text(kTextCountInputs);
    case NN_COUNT_HIDDEN: return text(kTextCountHidden);
    case NN_COUNT_OUTPUTS: return text(kTextCountOutputs);
    // Patterns have no case of their own, so a value outside the three above is named as patterns
    // too.
    default: return text(kTextCountPatterns);
    }
}

// The lines of a CSV parameter file, by NNCsvSection; node for the rows of
// weights.
QString sectionName(int64_t section, int64_t node)
{
    switch (section) {
    case NN_CSV_SIZES: return text(kTextSectionSizes);
    // Only the two kinds of weight rows use node; the other sections ignore it.
    case NN_CSV_INPUT_WEIGHTS: return text(kFormatSectionInputWeights).arg(node);
    case NN_CSV_HIDDEN_THRESHOLDS: return text(kTextSectionHiddenThresholds);
    case NN_CSV_HIDDEN_WEIGHTS: return text(kFormatSectionHiddenWeights).arg(node);
    default: return text(kTextSectionOutputThresholds);
    }
}

QString reasonText(const NNReadReport &r)
{
    // The slots have no fixed meaning: v[0] is an errno value for the reasons that pass it to
    // systemError, a count's code for NN_READ_COUNT_ZERO and a CSV section for
    // NN_READ_LINE_MISSING. A new case must follow what the reader stores for that reason.
    const int64_t *v = r.values;
    switch (r.reason) {
    case NN_READ_NULL_ARGUMENT: return text(kTextReasonNoFile);
    case NN_READ_CANNOT_OPEN: return text(kFormatReasonCannotOpen).arg(systemError(v[0]));
    case NN_READ_CANNOT_READ: return text(kFormatReasonCannotRead).arg(systemError(v[0]));
    case NN_READ_CANNOT_WRITE: return text(kFormatReasonCannotWrite).arg(systemError(v[0]));
    case NN_READ_OUT_OF_MEMORY: return text(kTextReasonOutOfMemory);
    case NN_READ_EMPTY: return text(kTextReasonEmpty);
    case NN_READ_LINE_TOO_LONG: return text(kFormatReasonLineTooLong).arg(number(v[0]));
    case NN_READ_SHORT_HEADER: return text(kFormatReasonShortHeader).arg(number(v[0]), number(v[1]));
    case NN_READ_COUNT_ZERO: return text(kFormatReasonCountZero).arg(countName(v[0]));
    case NN_READ_COUNT_TOO_LARGE:
        // The text takes its parts in another order than the report holds them: the name of the
        // count comes from v[2] but fills the second place, before v[1].
        return text(kFormatReasonCountTooLarge).arg(number(v[0]), countName(v[2]), number(v[1]));
    case NN_READ_INPUTS_MISMATCH: return text(kFormatReasonInputs).arg(number(v[0]), number(v[1]));
    case NN_READ_OUTPUTS_MISMATCH: return text(kFormatReasonOutputs).arg(number(v[0]), number(v[1]));
    case NN_READ_TABLE_TOO_LARGE: return text(kFormatReasonTableTooLarge).arg(number(v[0]), number(v[1]));
    case NN_READ_TOLERANCES_MISSING: return text(kTextReasonTolerancesMissing);
    case NN_READ_SHORT_TOLERANCES: return text(kFormatReasonShortTolerances).arg(number(v[0]), number(v[1]));
    case NN_READ_PATTERN_MISSING:
        return text(kFormatReasonPatternMissing).arg(number(v[0]), number(v[1]), number(v[2]));
    case NN_READ_SHORT_PATTERN:
        // The last two values are shown as one sum: 4 and 3 appear as 7.
        return text(kFormatReasonShortPattern).arg(number(v[0]), number(v[1]), number(v[2] + v[3]));
    case NN_READ_BAD_MAGIC: return text(kTextReasonBadMagic);
    case NN_READ_CUT_OFF: return text(kFormatReasonCutOff).arg(number(v[0]), number(v[1]));
    case NN_READ_TOO_MANY_NODES: return text(kFormatReasonTooManyNodes).arg(number(v[0]));
    case NN_READ_TOO_MANY_WEIGHTS: return text(kFormatReasonTooManyWeights).arg(number(v[0]));
    case NN_READ_IMAGE_TOO_LARGE:
        return text(kFormatReasonImageTooLarge).arg(number(v[0]), number(v[1]), number(v[2]), number(v[3]));
    case NN_READ_LINE_MISSING: return text(kFormatReasonLineMissing).arg(sectionName(v[0], v[1]));
    case NN_READ_EMPTY_LINE: return text(kFormatReasonEmptyLine).arg(sectionName(v[0], v[1]));
    case NN_READ_SHORT_ROW:
        // The first two values together name the row, section and node; only the last two are
        // printed as numbers.
        return text(kFormatReasonShortRow).arg(sectionName(v[0], v[1]), number(v[2]), number(v[3]));
    case NN_READ_OUTPUT_IS_INPUT: return text(kTextReasonOutputIsInput);
    case NN_READ_DIVERGED:
        // The one reason that also reads the report's reals.
        return text(kFormatReasonDiverged).arg(number(v[0]), real(r.reals[0]), real(r.reals[1]));
    default: return QString::fromUtf8(r.message);
    }
}

} // namespace

QString ReadReasonLine(const NNReadReport &report, const QString &path)
{
    // The empty string is the sign for "no reason" that WithReason tests.
    if (report.reason == NN_READ_OK)
        return QString();
    const QString name = QFileInfo(path).fileName();
    const QString where = report.line ? QStringLiteral("%1:%2: ").arg(name).arg(report.line) : name + QStringLiteral(": ");
    return where + reasonText(report);
}

QString WithReason(const QString &failure, const NNReadReport &report, const QString &path)
{
    const QString reason = ReadReasonLine(report, path);
    // Empty only for NN_READ_OK: every other report yields at least the ": " after the name, even
    // if its message is empty.
    return reason.isEmpty() ? failure : failure + QLatin1Char('\n') + reason;
}
