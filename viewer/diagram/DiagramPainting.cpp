// DiagramPainting.cpp - the painting of the diagram: the link lines, the
// weight labels of a selected node and the node boxes.
#include "CNNViewer.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "diagram/LinkLayer.h"
#include "diagram/LinkTiles.h"
#include "panels/ContributionPanel.h"
#include "nn_text.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

const QColor kBackground = kDiagramBackground;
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

QString formatNumber(const char *format, double value)
{
    char text[64];
    nnSnprintf(text, sizeof text, format, value);
    return QString::fromUtf8(text);
}

// Every weight of net, by target node and within it by source node (the
// order of the record, read straight through), compared bit for bit with
// shown: shown itself when nothing changed, else a new list.
std::shared_ptr<const std::vector<double>> currentWeights(const NNet *net, const CLinkLayer &layer,
                                                          const std::shared_ptr<const std::vector<double>> &shown)
{
    const uint32_t numInput = layer.numInput, firstOutput = layer.numInput + layer.numHidden;
    const uint32_t nodeCount = firstOutput + layer.numOutput;
    const size_t count = size_t(layer.LinkCount());
    const std::vector<double> *before = shown && shown->size() == count ? shown.get() : nullptr;
    std::shared_ptr<std::vector<double>> changed;
    size_t k = 0;
    auto take = [&](uint32_t source, uint32_t target) {
        double w = 0.0;
        NNGetWeight(net, source, target, &w);
        if (!changed) {
            if (before && std::memcmp(&(*before)[k], &w, sizeof w) == 0) {
                ++k;
                return;
            }
            changed = std::make_shared<std::vector<double>>(count);
            if (before)
                std::memcpy(changed->data(), before->data(), k * sizeof(double));
        }
        (*changed)[k++] = w;
    };
    for (uint32_t h = numInput; h < firstOutput; ++h)
        for (uint32_t i = 0; i < numInput; ++i)
            take(i, h);
    for (uint32_t o = firstOutput; o < nodeCount; ++o)
        for (uint32_t h = numInput; h < firstOutput; ++h)
            take(h, o);
    if (!changed)
        return shown;
    return changed;
}

} // namespace

// ---- painting ----

void CNNViewer::OnPaint()
{
    m_contributions->Follow(m_net, m_selectedNode);
    QPainter surface(m_client);
    if (!m_net) {
        // The window's plain background, as the window beneath would show.
        surface.fillRect(m_client->rect(), m_client->palette().brush(QPalette::Window));
        return;
    }

    // The backing store is the off-screen image: the diagram is drawn in its
    // own coordinates, shifted up by the scroll position, and only the band
    // of the client area reaches the screen.
    const int32_t width = m_client->width();
    const int32_t height = m_client->height();
    surface.setRenderHint(QPainter::Antialiasing, false);
    surface.translate(0, -m_scrollPos);
    surface.setClipRect(QRect(0, m_scrollPos, width, height));

    // The background and the links come from the tiles of the link layer,
    // drawn once; the boxes go over them.
    RefreshLinkLayer(m_paintAskedBy != kPaintQuiet);
    m_paintAskedBy = 0;
    const QPaintDevice *device = surface.paintEngine() ? surface.paintEngine()->paintDevice() : nullptr;
    const bool tiled = device && device->devType() == QInternal::Image && m_client->devicePixelRatioF() == 1.0;
    const QImage::Format format = tiled ? static_cast<const QImage *>(device)->format() : QImage::Format_Invalid;
    if (tiled) {
        m_linkTiles->Paint(surface, m_scrollPos, height, format);
    } else {
        // A scaled surface is drawn on directly: tiles would need the same
        // scaling to give the same pixels.
        QImage band(width, height, QImage::Format_ARGB32_Premultiplied);
        band.fill(kBackground);
        CLinkRows rows;
        rows.bits = band.bits();
        rows.stride = band.bytesPerLine();
        rows.width = width;
        rows.top = m_scrollPos;
        rows.bottom = m_scrollPos + height;
        {
            QPainter painter(&band);
            painter.translate(0, -m_scrollPos);
            painter.setClipRect(QRect(0, m_scrollPos, width, height));
            DrawLinkLayer(painter, *m_linkTiles->Layer(), m_scrollPos, m_scrollPos + height, &rows);
        }
        surface.drawImage(QPoint(0, m_scrollPos), band);
    }
    if (m_weightChangesEntry->isChecked() && m_weightChanges.Fits(m_net))
        DrawWeightChanges(surface, m_weightChanges.Largest(kWeightChangeLinks), [this](uint32_t node, bool right) {
            CDiagramPoint left{}, rightPoint{};
            GetNodeGeometry(node, nullptr, &left, &rightPoint);
            return right ? QPoint(rightPoint.x, rightPoint.y) : QPoint(left.x, left.y);
        });

    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const uint32_t nodeCount = numInput + numHidden + numOutput;
    // The boxes from images of them: a box with the same texts and colours
    // looks the same wherever it stands.
    for (uint32_t node = 0; node < nodeCount; ++node) {
        if (tiled)
            DrawNodeImage(surface, node, format);
        else
            DrawNode(surface, node);
    }
}

void CNNViewer::RefreshLinkLayer(bool compareWeights)
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, &numHidden, &numOutput);
    const uint32_t firstOutput = numInput + numHidden;
    const uint32_t nodeCount = firstOutput + numOutput;

    auto layer = std::make_shared<CLinkLayer>();
    layer->numInput = numInput;
    layer->numHidden = numHidden;
    layer->numOutput = numOutput;
    for (int32_t column = 0; column < 3; ++column)
        layer->columnLeft[column] = column * (m_layerGap + kNodeWidth) + kDiagramMargin;
    layer->anchorY.resize(nodeCount);
    for (uint32_t node = 0; node < nodeCount; ++node) {
        CDiagramPoint anchor{};
        GetNodeGeometry(node, nullptr, &anchor, nullptr);
        layer->anchorY[node] = anchor.y;
    }
    layer->selectedNode = m_selectedNode;
    layer->drawing = m_linkDrawing;

    // The diagram's whole off-screen image: the client width, the client
    // height and the rows beyond it.
    const int32_t width = m_client->width();
    const int32_t height = m_client->height() + m_scrollExtra;
    const CLinkLayer *old = m_linkTiles->Layer().get();
    const bool sameGeometry =
        old && old->SameGeometry(*layer) && width == m_linkTilesWidth && height == m_linkTilesHeight;

    if (sameGeometry && !compareWeights && old->weights)
        layer->weights = old->weights;
    else
        layer->weights = currentWeights(m_net, *layer, sameGeometry ? old->weights : nullptr);
    if (sameGeometry && layer->weights == old->weights && layer->selectedNode == old->selectedNode &&
        layer->drawing == old->drawing)
        return; // the tiles show this already
    layer->thickBlack = m_penThickBlack;
    layer->thinBlack = m_penThinBlack;
    layer->thickRed = m_penThickRed;
    layer->thinRed = m_penThinRed;
    layer->font = m_font;
    m_linkTilesWidth = width;
    m_linkTilesHeight = height;
    m_linkTiles->SetLayer(std::move(layer), width, height);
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
        DrawLinkLine(surface, from.x, from.y, to.x, to.y, linePen(*this, weight));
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

namespace {

// What a node's box shows: everything its pixels depend on but its place.
struct NodeLook {
    QColor fill;
    bool redBorder = false;
    bool selected = false;
    bool input = false;
    QString first, second; // the texts: one line for an input node, two otherwise
};

NodeLook nodeLook(const CNNViewer &viewer, uint32_t node)
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(viewer.m_net, &numInput, &numHidden, &numOutput);
    double threshold = 0.0, sum = 0.0, activation = 0.0;
    NNGetNode(viewer.m_net, node, &threshold, &sum, &activation);
    NodeLook look;
    if (node < numInput)
        look.fill = kInputFill;
    else if (node < numInput + numHidden)
        look.fill = kHiddenFill;
    else
        look.fill = activation >= 0.5 ? kOutputOnFill : kOutputOffFill; // NaN is grey
    look.redBorder = threshold < 0.0;
    look.selected = int64_t(node) == int64_t(viewer.m_selectedNode);
    look.input = node < numInput;
    if (look.input) {
        look.first = formatNumber(kFormatValue, activation);
    } else {
        look.first = formatText(kFormatThreshold, threshold);
        look.second = formatText(kFormatSumActivation, sum, activation);
    }
    return look;
}

void paintBox(QPainter &surface, const CNNViewer &viewer, const CDiagramRect &box, const NodeLook &look)
{
    surface.save();
    surface.setPen(look.redBorder ? viewer.m_penThinRed : viewer.m_penThinBlack);
    surface.setBackgroundMode(Qt::TransparentMode);
    surface.setFont(viewer.m_font);

    surface.fillRect(toQRect(box.left, box.top, box.right, box.bottom), look.fill);
    traceOutline(surface, box.left, box.top, box.right, box.bottom);
    if (look.selected)
        traceOutline(surface, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);

    // The text area is the box narrowed by 2 at the left and 1 at the right;
    // all text is black, whatever the border.
    surface.setPen(viewer.m_penThinBlack);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    if (look.input) {
        surface.drawText(toQRect(box.left + 2, box.top, box.right - 1, box.bottom), flags, look.first);
    } else {
        const int32_t pitch = (box.bottom - box.top) / 2;
        surface.drawText(toQRect(box.left + 2, box.top + 2, box.right - 1, box.top + 13), flags, look.first);
        surface.drawText(toQRect(box.left + 2, box.top + 2 + pitch, box.right - 1, box.top + 1 + 2 * pitch), flags,
                         look.second);
    }
    surface.restore();
}

// Boxes kept as images, at most this many.
constexpr int kMaxBoxImages = 512;

} // namespace

void CNNViewer::DrawNode(QPainter &surface, uint32_t node)
{
    CDiagramRect box{};
    GetNodeGeometry(node, &box, nullptr, nullptr);
    // Both ends of the visible band count as inside.
    if (box.bottom < m_scrollPos || box.top > m_scrollPos + m_clientHeight)
        return;
    paintBox(surface, *this, box, nodeLook(*this, node));
}

void CNNViewer::DrawNodeImage(QPainter &surface, uint32_t node, QImage::Format format)
{
    CDiagramRect box{};
    GetNodeGeometry(node, &box, nullptr, nullptr);
    if (box.bottom < m_scrollPos || box.top > m_scrollPos + m_clientHeight)
        return;
    const NodeLook look = nodeLook(*this, node);
    // The pixels DrawNode sets: the box and its border one further right and
    // down, and the second outline one further out all round.
    const QString key = QString::number(look.fill.rgb(), 16) + QLatin1Char(look.redBorder ? 'r' : 'b') +
                        QLatin1Char(look.selected ? 's' : '-') + QLatin1Char(look.input ? 'i' : '-') + look.first +
                        QChar(0x1f) + look.second;
    if (format != m_boxImageFormat || m_boxImages.size() >= kMaxBoxImages) {
        m_boxImages.clear();
        m_boxImageFormat = format;
    }
    auto it = m_boxImages.find(key);
    if (it == m_boxImages.end()) {
        QImage image(kNodeWidth + 3, kNodeHeight + 3, format);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const CDiagramRect at = {1, 1, 1 + kNodeWidth, 1 + kNodeHeight};
        paintBox(painter, *this, at, look);
        painter.end();
        it = m_boxImages.insert(key, image);
    }
    if (look.selected)
        surface.drawImage(QPoint(box.left - 1, box.top - 1), *it);
    else
        surface.drawImage(QPoint(box.left, box.top), *it, QRect(1, 1, kNodeWidth + 1, kNodeHeight + 1));
}
