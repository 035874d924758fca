// CNNViewerEdit.cpp - selecting a node with a click and typing a new value
// into an input node in place.
#include "CNNViewer.h"

#include <QLineEdit>

#include <memory>
#include <new>
#include <vector>

#include "nn_text.h"
#include "resources/texts.h"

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
    // Every click makes a new selection; empty space clears it.
    m_selectedNode = HitTest(0, numInput + numHidden + numOutput, point);
    InvalidateClient();
}

void CNNViewer::OnLButtonDblClk(uint32_t flags, QPoint point)
{
    (void)flags;
    CommitEdit();
    if (!m_net)
        return;
    uint32_t numInput = 0;
    NNGetSizes(m_net, &numInput, nullptr, nullptr);
    // Only input nodes are edited; the first click has already selected.
    m_editNode = HitTest(0, numInput, point);
    BeginEdit();
}

void CNNViewer::BeginEdit()
{
    if (!m_net || m_editNode < 0)
        return;
    double value = 0.0;
    NNGetNode(m_net, uint32_t(m_editNode), nullptr, nullptr, &value);
    // "%f" has no exponent, so a large value makes a long text.
    const int length = nnSnprintf(nullptr, 0, kFormatEditValue, value);
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1, '\0');
    nnSnprintf(text.data(), text.size(), kFormatEditValue, value);
    const QString shown = QString::fromUtf8(text.data());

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

    NNRun(m_net, inputs.get(), outputs.get());
    InvalidateClient();
}
