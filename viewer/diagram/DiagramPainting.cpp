// DiagramPainting.cpp - the painting of the diagram: the link lines, the
// weight labels of a selected node and the node boxes.
#include "CNNViewer.h"

#include <QImage>
#include <QPainter>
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
