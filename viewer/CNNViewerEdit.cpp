// CNNViewerEdit.cpp - selecting a node with a click and typing a new value
// in place: into an input node, and, beyond that, a hidden or output node's
// threshold or the weight of a link of the selected node. A text that is not
// wholly a number is still read as atof reads it, and a notice beside the box
// says what was read.
#include "CNNViewer.h"

#include "panels/ContributionPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <new>
#include <vector>

#include "nn_text.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// How long the notice stays once its edit is committed, milliseconds.
constexpr int kNoticeAfterCommit = 5000;

// The smallest edit box over a weight label, which is smaller than a box.
constexpr int32_t kWeightEditWidth = 80;
constexpr int32_t kWeightEditHeight = 18;

// Whether the whole text, but for blanks around it, is one number as the C
// library reads numbers in the C locale.
bool wholeNumber(const QByteArray &typed)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char *begin = typed.constData();
    char *end = nullptr;
    (void)strtod_l(begin, &end, cLocale);
    if (end == begin)
        return false;
    for (const char *rest = end; *rest; ++rest)
        if (*rest != ' ' && *rest != '\t')
            return false;
    // strtod skips leading blanks itself; an empty or blank text is no number.
    return true;
}

// The value shown in the edit box: six digits after the point, no exponent.
QString editText(double value)
{
    const int length = nnSnprintf(nullptr, 0, kFormatEditValue, value);
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1, '\0');
    nnSnprintf(text.data(), text.size(), kFormatEditValue, value);
    return QString::fromUtf8(text.data());
}

} // namespace

QString CNNViewer::InputNotice(const QString &typed)
{
    const QByteArray bytes = typed.toUtf8();
    if (wholeNumber(bytes))
        return QString();
    return text(kFormatInputNotice).arg(typed, QString::number(nnAtof(bytes.constData()), 'g', 15));
}

void CNNViewer::ShowInputNotice()
{
    const QString notice = InputNotice(m_edit->text());
    m_edit->setToolTip(notice);
    if (notice.isEmpty()) {
        m_inputNotice->hide();
        return;
    }
    m_inputNotice->setText(notice);
    m_inputNotice->adjustSize();
    // Beside the box, or below it where the client area ends first.
    QRect place(m_edit->geometry().topRight() + QPoint(4, 0), m_inputNotice->size());
    if (place.right() >= m_client->width())
        place.moveTopLeft(m_edit->geometry().bottomLeft() + QPoint(0, 2));
    m_inputNotice->move(place.topLeft());
    m_inputNotice->raise();
    m_inputNotice->show();
}

bool CNNViewer::WeightLabelAt(QPoint point, uint32_t *source, uint32_t *target) const
{
    if (!m_net || m_selectedNode < 0)
        return false;
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const uint32_t s = uint32_t(m_selectedNode);
    const uint32_t firstHidden = numInput, firstOutput = numInput + numHidden;
    const uint32_t nodeCount = firstOutput + numOutput;
    bool found = false;
    // Labels in the order they are drawn: the last that holds the point lies
    // on top.
    auto test = [&](uint32_t from, uint32_t to) {
        CDiagramPoint a{}, b{};
        GetNodeGeometry(from, nullptr, nullptr, &a);
        GetNodeGeometry(to, nullptr, &b, nullptr);
        const int32_t cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2 - m_scrollPos;
        if (cx - 25 <= point.x() && point.x() < cx + 25 && cy - 6 <= point.y() && point.y() < cy + 6) {
            *source = from;
            *target = to;
            found = true;
        }
    };
    if (s >= firstHidden)
        for (uint32_t from = s < firstOutput ? 0 : firstHidden; from < (s < firstOutput ? firstHidden : firstOutput);
             ++from)
            test(from, s);
    if (s < firstOutput)
        for (uint32_t to = s < firstHidden ? firstHidden : firstOutput; to < (s < firstHidden ? firstOutput : nodeCount);
             ++to)
            test(s, to);
    return found;
}

int32_t CNNViewer::HitTest(uint32_t first, uint32_t last, QPoint point) const
{
    // Boxes are half-open: a point on the right or bottom edge is outside.
    for (uint32_t node = first; node < last; ++node) {
        CDiagramRect box{};
        GetNodeGeometry(node, &box, nullptr, nullptr);
        const int32_t top = box.top - m_scrollPos;
        const int32_t bottom = box.bottom - m_scrollPos;
        if (box.left <= point.x() && point.x() < box.right && top <= point.y() && point.y() < bottom)
            return int32_t(node);
    }
    return -1;
}

void CNNViewer::OnLButtonDown(uint32_t flags, QPoint point)
{
    (void)flags;
    CommitEdit();
    if (!m_net)
        return;
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    // Every click makes a new selection; empty space clears it. A weight
    // label of the selected node is not empty space: it keeps the selection,
    // so that a double click on it edits the weight.
    uint32_t source = 0, target = 0;
    const int32_t hit = HitTest(0, numInput + numHidden + numOutput, point);
    if (hit >= 0 || !WeightLabelAt(point, &source, &target))
        m_selectedNode = hit;
    // A hidden or output node: the panel that says why it has its value
    // opens once the click is over, so that a double click still finds the
    // diagram where its first click left it; not over a value being typed,
    // which the window's growing would commit.
    if (hit >= int32_t(numInput) && m_contributions->isHidden())
        QTimer::singleShot(0, this, [this] {
            uint32_t inputs = 0;
            NNGetSizes(m_net, &inputs, nullptr, nullptr);
            if (m_net && m_selectedNode >= int32_t(inputs) && !m_edit->isVisible() &&
                m_contributions->OpenForSelection())
                WidenForPanel(true);
        });
    InvalidateClient();
}

void CNNViewer::OnLButtonDblClk(uint32_t flags, QPoint point)
{
    (void)flags;
    CommitEdit();
    if (!m_net)
        return;
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    // An input node's value; the first click has already selected.
    m_editNode = HitTest(0, numInput, point);
    if (m_editNode >= 0) {
        BeginEdit();
        return;
    }
    // Beyond that: a weight label of the selected node, or a hidden or
    // output node's threshold; not while a run trains the record, nor on a
    // snapshot of the last run that the diagram shows for a while.
    if (m_training || m_replayShown)
        return;
    uint32_t source = 0, target = 0;
    if (WeightLabelAt(point, &source, &target)) {
        m_editSource = int32_t(source);
        m_editTarget = int32_t(target);
    } else {
        m_editThreshold = HitTest(numInput, numInput + numHidden + numOutput, point);
        if (m_editThreshold < 0)
            return;
    }
    BeginValueEdit();
}

void CNNViewer::BeginValueEdit()
{
    double value = 0.0;
    QRect place;
    if (m_editThreshold >= 0) {
        NNGetNode(m_net, uint32_t(m_editThreshold), &value, nullptr, nullptr);
        CDiagramRect box{};
        GetNodeGeometry(uint32_t(m_editThreshold), &box, nullptr, nullptr);
        place = QRect(box.left, box.top - m_scrollPos, box.right - box.left, box.bottom - box.top);
    } else {
        NNGetWeight(m_net, uint32_t(m_editSource), uint32_t(m_editTarget), &value);
        CDiagramPoint a{}, b{};
        GetNodeGeometry(uint32_t(m_editSource), nullptr, nullptr, &a);
        GetNodeGeometry(uint32_t(m_editTarget), nullptr, &b, nullptr);
        place = QRect(0, 0, kWeightEditWidth, kWeightEditHeight);
        place.moveCenter(QPoint((a.x + b.x) / 2, (a.y + b.y) / 2 - m_scrollPos));
    }
    const QString shown = editText(value);
    m_edit->setGeometry(place);
    m_edit->raise();
    m_edit->setText(shown);
    m_edit->setSelection(0, int(shown.size()));
    m_inputNotice->hide();
    m_edit->show();
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CNNViewer::BeginEdit()
{
    if (!m_net || m_editNode < 0)
        return;
    double value = 0.0;
    NNGetNode(m_net, uint32_t(m_editNode), nullptr, nullptr, &value);
    // "%f" has no exponent, so a large value makes a long text.
    const QString shown = editText(value);
    m_inputNotice->hide();

    CDiagramRect box{};
    GetNodeGeometry(uint32_t(m_editNode), &box, nullptr, nullptr);
    m_edit->setGeometry(box.left, box.top - m_scrollPos, box.right - box.left, box.bottom - box.top);
    m_edit->raise();
    // The whole text is selected, so the first keystroke replaces it.
    m_edit->setText(shown);
    m_edit->setSelection(0, int(shown.size()));
    m_edit->show();
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CNNViewer::CommitEdit()
{
    if (m_net && m_edit && m_editNode == -1 && (m_editThreshold >= 0 || m_editSource >= 0)) {
        CommitValueEdit();
        return;
    }
    if (!m_net || !m_edit || m_editNode == -1)
        return;
    uint32_t numInput = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, nullptr, &numOutput);
    if (uint32_t(m_editNode) >= numInput) {
        // Cannot happen while every change of the network commits first; the
        // edit is closed rather than written beyond the inputs.
        m_editNode = -1;
        m_edit->hide();
        return;
    }
    std::unique_ptr<double[]> inputs(new (std::nothrow) double[numInput]);
    std::unique_ptr<double[]> outputs(new (std::nothrow) double[numOutput]);
    if (!inputs || !outputs)
        return; // the edit stays open with its text

    for (uint32_t i = 0; i < numInput; ++i)
        NNGetNode(m_net, i, nullptr, nullptr, &inputs[i]);
    // atof in the C locale: a text that does not begin with a number is 0.
    const QByteArray typed = m_edit->text().toUtf8();
    inputs[uint32_t(m_editNode)] = nnAtof(typed.constData());
    m_editNode = -1;
    m_edit->hide();
    KeepNoticeAfterCommit();

    NNRun(m_net, inputs.get(), outputs.get());
    InvalidateClient();
}

void CNNViewer::KeepNoticeAfterCommit()
{
    // What was read stays on screen a while after the box has gone.
    if (m_inputNotice->isVisible())
        QTimer::singleShot(kNoticeAfterCommit, m_inputNotice, &QWidget::hide);
}

void CNNViewer::CommitValueEdit()
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    std::unique_ptr<double[]> inputs(new (std::nothrow) double[numInput]);
    std::unique_ptr<double[]> outputs(new (std::nothrow) double[numOutput]);
    if (!inputs || !outputs)
        return; // the edit stays open with its text
    const QByteArray typed = m_edit->text().toUtf8();
    const double value = nnAtof(typed.constData());
    // The value goes where the record's layout keeps it (NNWeightIndex for a
    // weight); Undo can take it back.
    m_document.BeginChange();
    if (m_editThreshold >= 0) {
        m_net->thresholds[uint32_t(m_editThreshold) - numInput] = value;
    } else {
        const uint32_t target = uint32_t(m_editTarget);
        const uint32_t source = uint32_t(m_editSource);
        const uint32_t local = target < numInput + numHidden ? source : source - numInput;
        m_net->weights[NNWeightIndex(m_net, target, local)] = value;
    }
    m_document.EndChangeIfDifferent(text(kTextChangeValue));
    m_editThreshold = m_editSource = m_editTarget = -1;
    m_edit->hide();
    KeepNoticeAfterCommit();
    // The network runs forward on the inputs it holds.
    for (uint32_t i = 0; i < numInput; ++i)
        NNGetNode(m_net, i, nullptr, nullptr, &inputs[i]);
    NNRun(m_net, inputs.get(), outputs.get());
    InvalidateClient();
}
