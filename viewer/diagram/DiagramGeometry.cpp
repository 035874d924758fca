// DiagramGeometry.cpp - where the node boxes lie, how the layout follows the
// window size and how the scroll bar moves the diagram.
#include "CNNViewer.h"

#include <QScrollBar>

#include <algorithm>
#include <cstdint>

namespace {

// The node count of the tallest column.
uint32_t tallestColumn(const NNet *net)
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(net, &numInput, &numHidden, &numOutput);
    return std::max(numInput, std::max(numHidden, numOutput));
}

// The natural height of the diagram, 29 * M + 36: two margins of 20, M boxes
// of 25 and M - 1 spaces of 4. Held below 2^31 so that it stays a valid
// scroll range however tall the column.
int32_t naturalHeight(uint32_t tallest)
{
    const int64_t height = 29 * int64_t(tallest) + 36;
    return int32_t(std::min<int64_t>(height, INT32_MAX));
}

} // namespace

// ---- geometry ----

void CNNViewer::GetNodeGeometry(uint32_t node, CDiagramRect *rect, CDiagramPoint *leftAnchor,
                                CDiagramPoint *rightAnchor) const
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const uint32_t tallest = std::max(numInput, std::max(numHidden, numOutput));

    uint32_t column, local, count;
    if (node < numInput) {
        column = 0;
        local = node;
        count = numInput;
    } else if (node < numInput + numHidden) {
        column = 1;
        local = node - numInput;
        count = numHidden;
    } else {
        column = 2;
        local = node - numInput - numHidden;
        count = numOutput;
    }

    // What the column's own boxes leave free of the common band is cut into
    // count + 1 equal spaces (unsigned arithmetic, remainder dropped).
    const uint32_t spacing =
        (uint32_t(m_nodeGap) * (tallest - 1) + (tallest - count) * uint32_t(kNodeHeight)) / (count + 1);
    const int32_t left = int32_t(column) * (m_layerGap + kNodeWidth) + kDiagramMargin;
    const int32_t top = int32_t(uint32_t(kDiagramMargin) + spacing + local * (spacing + uint32_t(kNodeHeight)));

    if (rect)
        *rect = CDiagramRect{left, top, left + kNodeWidth, top + kNodeHeight};
    const int32_t middle = (top + (top + kNodeHeight)) / 2;
    if (leftAnchor)
        *leftAnchor = CDiagramPoint{left, middle};
    if (rightAnchor)
        *rightAnchor = CDiagramPoint{left + kNodeWidth, middle};
}

void CNNViewer::UpdateLayout(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return; // a minimised window keeps its layout

    int32_t fullHeight = 0;
    if (!m_net) {
        m_layerGap = kMinLayerGap;
        m_nodeGap = kScrollNodeGap;
        m_scrollExtra = 0;
        m_scrollPos = 0;
        m_scrollStep = 25;
    } else {
        // Three boxes and two margins take 382; the two gaps share the rest.
        m_layerGap = width > 494 ? (width - 382) / 2 : kMinLayerGap;
        const uint32_t tallest = tallestColumn(m_net);
        fullHeight = naturalHeight(tallest);
        if (height > fullHeight) {
            // The diagram fits: the tallest column spreads over the client
            // height but for the two margins.
            m_nodeGap = tallest >= 2
                            ? int32_t((uint32_t(height) - (25u * tallest + 40u)) / (tallest - 1))
                            : 0;
            m_scrollExtra = 0;
            m_scrollPos = 0;
        } else {
            m_nodeGap = kScrollNodeGap;
            m_scrollExtra = fullHeight - height;
            if (m_scrollPos > m_scrollExtra)
                m_scrollPos = m_scrollExtra;
        }
        m_scrollStep = m_nodeGap + kNodeHeight;
    }

    // The bar stays visible and is disabled when there is nothing to scroll.
    // Qt's range ends at the last position (the system's maximum less the page).
    const QSignalBlocker blocker(m_scrollBar);
    if (m_scrollExtra != 0) {
        m_scrollBar->setRange(0, m_scrollExtra);
        // The handle shows the visible share of the diagram: the client
        // height of the whole natural height.
        m_scrollBar->setPageStep(fullHeight - m_scrollExtra);
        m_scrollBar->setSingleStep(std::max(1, m_scrollStep / 4));
        m_scrollBar->setEnabled(true);
    } else {
        m_scrollBar->setRange(0, 0);
        m_scrollBar->setPageStep(0);
        m_scrollBar->setEnabled(false);
    }
    m_scrollBar->setValue(m_scrollExtra != 0 ? m_scrollPos : 0);
    m_scrollBar->update();
}

void CNNViewer::OnSize(uint32_t kind, int32_t width, int32_t height)
{
    (void)kind;
    CommitEdit();
    m_clientHeight = height;
    UpdateLayout(width, height);
    InvalidateClient();
}

void CNNViewer::OnScrollBarAction(int action)
{
    uint32_t code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
    case QAbstractSlider::SliderMove: code = kScrollThumbTrack; break;
    case QAbstractSlider::SliderToMinimum: code = kScrollTop; break;
    case QAbstractSlider::SliderToMaximum: code = kScrollBottom; break;
    default: code = kScrollEnd; break;
    }
    OnVScroll(code, uint32_t(m_scrollBar->sliderPosition()) & 0xffffu, nullptr);
    // The bar moves only where the handler moved the diagram: whatever step
    // the bar had taken itself is replaced by m_scrollPos.
    m_scrollBar->setSliderPosition(m_scrollBar->value());
}

void CNNViewer::OnVScroll(uint32_t code, uint32_t position, QScrollBar *scrollBar)
{
    (void)position; // the 16-bit position is not used; the track position is read whole
    CommitEdit();
    if (scrollBar && scrollBar != m_scrollBar)
        return;

    const int32_t current = m_scrollBar->value();
    const int32_t track = m_scrollBar->sliderPosition();
    const int32_t line = m_scrollStep / 4;
    int32_t next;
    switch (code) {
    case kScrollLineUp:
        if (current <= 0)
            return;
        next = std::max(current - line, 0);
        break;
    case kScrollLineDown:
        if (current >= m_scrollExtra)
            return;
        next = std::min(current + line, m_scrollExtra);
        break;
    case kScrollPageUp:
        if (current <= 0)
            return;
        next = std::max(current - m_scrollStep, 0);
        break;
    case kScrollPageDown:
        if (current >= m_scrollExtra)
            return;
        next = std::min(current + m_scrollStep, m_scrollExtra);
        break;
    case kScrollThumbPosition:
    case kScrollThumbTrack:
        next = std::min(track, m_scrollExtra);
        break;
    // The bar's context menu and the Home and End keys: to either end.
    case kScrollTop:
        if (current <= 0)
            return;
        next = 0;
        break;
    case kScrollBottom:
        if (current >= m_scrollExtra)
            return;
        next = m_scrollExtra;
        break;
    default:
        return;
    }
    m_scrollPos = next;
    m_scrollBar->setValue(next);
    m_scrollBar->update();
    // Nothing the links show has changed: the paint need not compare the
    // weights (anything that changes them asks for a repaint of its own).
    UpdateQuietly();
}
