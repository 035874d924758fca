// CNNViewerDiagram.cpp - where the node boxes lie, how the layout follows the
// window size, how the scroll bar moves the diagram, and the painting.
#include "CNNViewer.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "nn_text.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

const QColor kBackground(250, 255, 250);
const QColor kInputFill(224, 255, 255);
const QColor kHiddenFill(255, 255, 224);
const QColor kOutputOnFill(255, 255, 255);
const QColor kOutputOffFill(224, 224, 224);
const QColor kLabelFill(255, 255, 255);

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

// A rectangle of the half-open diagram notation as Qt's rectangle.
QRect toQRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// Traces the outline from (left, top) to (right, top), (right, bottom),
// (left, bottom) and back: it covers the pixels of both edges, one further out
// on the right and at the bottom than the filled area.
void traceOutline(QPainter &surface, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const QPoint corners[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    surface.drawPolyline(corners, 5);
}

// The pen of a link line: red for a negative weight, thick from a magnitude
// of 1; a NaN weight counts as not negative.
const QPen &linePen(const CNNViewer &viewer, double weight)
{
    const bool thin = std::fabs(weight) < 1.0;
    if (weight < 0.0)
        return thin ? viewer.m_penThinRed : viewer.m_penThickRed;
    return thin ? viewer.m_penThinBlack : viewer.m_penThickBlack;
}

// A line between the rows of its ends lies wholly outside the visible band
// (with a margin for the thick pens) when both ends lie beyond the same edge.
bool lineOutsideBand(const CNNViewer &viewer, CDiagramPoint from, CDiagramPoint to)
{
    const int32_t bandTop = viewer.m_scrollPos - 8;
    const int32_t bandBottom = viewer.m_scrollPos + viewer.m_client->height() + 8;
    return std::max(from.y, to.y) < bandTop || std::min(from.y, to.y) > bandBottom;
}

// One link line to draw, in diagram coordinates.
struct LinkLine {
    CDiagramPoint from, to;
    const QPen *pen;
};

// Draws the lines in order, setting the pen only when it changes.
void drawLines(QPainter &surface, const LinkLine *lines, size_t count)
{
    const QPen *current = nullptr;
    for (size_t k = 0; k < count; ++k) {
        const LinkLine &line = lines[k];
        if (line.pen != current) {
            surface.setPen(*line.pen);
            current = line.pen;
        }
        surface.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
}

// Lines per drawing thread below which one thread draws them all.
constexpr size_t kLinesPerThread = 1024;

// The lines of every link with nothing selected: exactly what DrawLink draws
// for each link with label 0, in the same order, but with the anchors of
// every node worked out once per paint and the pen set only when it changes,
// since a large network has hundreds of thousands of links.
//
// Many lines are drawn by several threads, each a run of consecutive lines
// into a transparent layer of the band, set up as the surface is; the layers
// are then laid on the surface in order. Every line is opaque and aliased, so
// a pixel ends up with the colour of the last line that covers it, as when
// the lines are drawn one after another on the surface itself.
void drawAllLinkLines(const CNNViewer &viewer, QPainter &surface)
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(viewer.m_net, &numInput, &numHidden, &numOutput);
    const uint32_t firstHidden = numInput;
    const uint32_t firstOutput = numInput + numHidden;
    const uint32_t nodeCount = firstOutput + numOutput;
    std::vector<CDiagramPoint> leftAnchors(nodeCount), rightAnchors(nodeCount);
    for (uint32_t node = 0; node < nodeCount; ++node)
        viewer.GetNodeGeometry(node, nullptr, &leftAnchors[node], &rightAnchors[node]);

    std::vector<LinkLine> lines;
    auto addLine = [&](uint32_t source, uint32_t target) {
        const CDiagramPoint from = rightAnchors[source], to = leftAnchors[target];
        if (lineOutsideBand(viewer, from, to))
            return;
        double weight = 0.0;
        NNGetWeight(viewer.m_net, source, target, &weight);
        lines.push_back({from, to, &linePen(viewer, weight)});
    };
    for (uint32_t i = 0; i < numInput; ++i)
        for (uint32_t h = firstHidden; h < firstOutput; ++h)
            addLine(i, h);
    for (uint32_t h = firstHidden; h < firstOutput; ++h)
        for (uint32_t o = firstOutput; o < nodeCount; ++o)
            addLine(h, o);

    const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>({16, hardware, lines.size() / kLinesPerThread});
    const QWidget *client = viewer.m_client;
    // A scaled surface is drawn on directly: its layers would need the same
    // scaling to give the same pixels.
    if (threads < 2 || client->devicePixelRatioF() != 1.0) {
        surface.save();
        drawLines(surface, lines.data(), lines.size());
        surface.restore();
        return;
    }
    const int32_t width = client->width(), height = client->height(), top = viewer.m_scrollPos;
    // The runs are cut where the rows the lines cross inside the band add up
    // to equal shares (a thick line counts three times): what a line costs
    // to draw grows with them.
    std::vector<double> cost(lines.size() + 1, 0.0);
    for (size_t k = 0; k < lines.size(); ++k) {
        const LinkLine &line = lines[k];
        const int32_t low = std::max(std::min(line.from.y, line.to.y), top);
        const int32_t high = std::min(std::max(line.from.y, line.to.y), top + height);
        const double rows = double(std::max(high - low, 0) + 1);
        const bool thick = line.pen == &viewer.m_penThickBlack || line.pen == &viewer.m_penThickRed;
        cost[k + 1] = cost[k] + (thick ? 3.0 : 1.0) * rows;
    }
    std::vector<size_t> cut(threads + 1, lines.size());
    cut[0] = 0;
    for (size_t k = 1; k < threads; ++k)
        cut[k] = size_t(std::lower_bound(cost.begin(), cost.end(), cost.back() * double(k) / double(threads)) -
                        cost.begin());
    std::vector<QImage> layers(threads);
    std::vector<std::thread> workers;
    for (size_t k = 0; k < threads; ++k) {
        const size_t begin = std::min(cut[k], lines.size()), end = std::max(begin, std::min(cut[k + 1], lines.size()));
        workers.emplace_back([&layers, &lines, k, begin, end, width, height, top] {
            QImage &layer = layers[k];
            layer = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            QPainter painter(&layer);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.translate(0, -top);
            painter.setClipRect(QRect(0, top, width, height));
            drawLines(painter, lines.data() + begin, end - begin);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // The layers are laid on the first one, a band of rows per thread: a
    // pixel that a later layer covers takes its colour.
    // The first layer's pixels are taken here once: taking them (a writing
    // access) in several threads at a time would race.
    workers.clear();
    uchar *const bottomBits = layers[0].bits();
    const qsizetype bottomStride = layers[0].bytesPerLine();
    for (size_t k = 0; k < threads; ++k) {
        const int32_t firstRow = int32_t(int64_t(height) * int64_t(k) / int64_t(threads));
        const int32_t endRow = int32_t(int64_t(height) * int64_t(k + 1) / int64_t(threads));
        workers.emplace_back([&layers, bottomBits, bottomStride, firstRow, endRow, width] {
            for (int32_t y = firstRow; y < endRow; ++y) {
                QRgb *bottom = reinterpret_cast<QRgb *>(bottomBits + bottomStride * y);
                for (size_t l = 1; l < layers.size(); ++l) {
                    const QRgb *above = reinterpret_cast<const QRgb *>(layers[l].constScanLine(y));
                    for (int32_t x = 0; x < width; ++x)
                        if (qAlpha(above[x]) != 0)
                            bottom[x] = above[x];
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    surface.drawImage(QPoint(0, top), layers[0]);
}

QString formatNumber(const char *format, double value)
{
    char text[64];
    nnSnprintf(text, sizeof text, format, value);
    return QString::fromUtf8(text);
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
        m_scrollBar->setPageStep(fullHeight);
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
    default:
        return;
    }
    m_scrollPos = next;
    m_scrollBar->setValue(next);
    m_scrollBar->update();
    InvalidateClient();
}

// ---- painting ----

void CNNViewer::OnPaint()
{
    QPainter surface(m_client);
    if (!m_net)
        return; // the window keeps its plain background

    // The backing store is the off-screen image: the diagram is drawn in its
    // own coordinates, shifted up by the scroll position, and only the band
    // of the client area reaches the screen.
    const int32_t width = m_client->width();
    const int32_t height = m_client->height();
    surface.setRenderHint(QPainter::Antialiasing, false);
    surface.translate(0, -m_scrollPos);
    // A clip to the band changes no pixel, but with it the raster engine
    // draws the many long link lines of a large network about twice as fast.
    surface.setClipRect(QRect(0, m_scrollPos, width, height));
    surface.fillRect(QRect(0, m_scrollPos, width, height), kBackground);

    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const uint32_t firstHidden = numInput;
    const uint32_t firstOutput = numInput + numHidden;
    const uint32_t nodeCount = firstOutput + numOutput;

    if (m_selectedNode < 0) {
        drawAllLinkLines(*this, surface);
    } else {
        const uint32_t s = uint32_t(m_selectedNode);
        // Incoming links: lines first, then their labels, sources in order.
        if (s >= firstHidden) {
            const uint32_t from = s < firstOutput ? 0 : firstHidden;
            const uint32_t to = s < firstOutput ? firstHidden : firstOutput;
            for (int label = 0; label <= 1; ++label)
                for (uint32_t source = from; source < to; ++source)
                    DrawLink(surface, source, s, label);
        }
        // Outgoing links, targets in order.
        if (s < firstOutput) {
            const uint32_t from = s < firstHidden ? firstHidden : firstOutput;
            const uint32_t to = s < firstHidden ? firstOutput : nodeCount;
            for (int label = 0; label <= 1; ++label)
                for (uint32_t target = from; target < to; ++target)
                    DrawLink(surface, s, target, label);
        }
    }

    for (uint32_t node = 0; node < nodeCount; ++node)
        DrawNode(surface, node);
}

void CNNViewer::DrawLink(QPainter &surface, uint32_t source, uint32_t target, int label)
{
    CDiagramPoint from{}, to{};
    GetNodeGeometry(source, nullptr, nullptr, &from);
    GetNodeGeometry(target, nullptr, &to, nullptr);
    // A line lies between the rows of its ends and a label within 6 rows of
    // their middle: what lies wholly outside the visible band would not reach
    // the screen and is left out.
    if (lineOutsideBand(*this, from, to))
        return;
    double weight = 0.0;
    NNGetWeight(m_net, source, target, &weight);

    surface.save();
    if (label == 0) {
        surface.setPen(linePen(*this, weight));
        surface.drawLine(from.x, from.y, to.x, to.y);
    } else {
        const int32_t cx = (from.x + to.x) / 2;
        const int32_t cy = (from.y + to.y) / 2;
        surface.fillRect(toQRect(cx - 25, cy - 6, cx + 25, cy + 6), kLabelFill);
        surface.setPen(m_penThinBlack);
        traceOutline(surface, cx - 25, cy - 6, cx + 25, cy + 6);
        surface.setFont(m_font);
        surface.drawText(toQRect(cx - 23, cy - 6, cx + 23, cy + 6), Qt::AlignCenter | Qt::TextSingleLine,
                         formatNumber(kFormatValue, weight));
    }
    surface.restore();
}

void CNNViewer::DrawNode(QPainter &surface, uint32_t node)
{
    CDiagramRect box{};
    GetNodeGeometry(node, &box, nullptr, nullptr);
    // Both ends of the visible band count as inside.
    if (box.bottom < m_scrollPos || box.top > m_scrollPos + m_clientHeight)
        return;

    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    double threshold = 0.0, sum = 0.0, activation = 0.0;
    NNGetNode(m_net, node, &threshold, &sum, &activation);

    QColor fill;
    if (node < numInput)
        fill = kInputFill;
    else if (node < numInput + numHidden)
        fill = kHiddenFill;
    else
        fill = activation >= 0.5 ? kOutputOnFill : kOutputOffFill; // NaN is grey

    surface.save();
    surface.setPen(threshold < 0.0 ? m_penThinRed : m_penThinBlack);
    surface.setBackgroundMode(Qt::TransparentMode);
    surface.setFont(m_font);

    surface.fillRect(toQRect(box.left, box.top, box.right, box.bottom), fill);
    traceOutline(surface, box.left, box.top, box.right, box.bottom);
    if (int64_t(node) == int64_t(m_selectedNode))
        traceOutline(surface, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);

    // The text area is the box narrowed by 2 at the left and 1 at the right;
    // all text is black, whatever the border.
    surface.setPen(m_penThinBlack);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (node < numInput) {
        surface.drawText(toQRect(box.left + 2, box.top, box.right - 1, box.bottom), flags,
                         formatNumber(kFormatValue, activation));
    } else {
        const int32_t pitch = (box.bottom - box.top) / 2;
        surface.drawText(toQRect(box.left + 2, box.top + 2, box.right - 1, box.top + 13), flags,
                         formatText(kFormatThreshold, threshold));
        surface.drawText(toQRect(box.left + 2, box.top + 2 + pitch, box.right - 1, box.top + 1 + 2 * pitch), flags,
                         formatText(kFormatSumActivation, sum, activation));
    }
    surface.restore();
}
