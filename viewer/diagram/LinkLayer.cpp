// LinkLayer.cpp - drawing the link layer of the diagram.
#include "diagram/LinkLayer.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>

#include "nn_text.h"
#include "resources/texts.h"

namespace {

constexpr int32_t kBoxWidth = 114;
// A thick line reaches one row beyond its ends, a label six: a link whose
// ends both lie further than this beyond the same edge of the rows drawn
// cannot reach them.
constexpr int32_t kReach = 8;

const QColor kLabelFill(255, 255, 255);

// The pale pens of the faint drawing: the colour a quarter of the way from
// the background to the pen's own.
QPen faintPen(const QPen &pen)
{
    QPen faint = pen;
    const QColor c = pen.color();
    faint.setColor(QColor((c.red() + 3 * kDiagramBackground.red()) / 4, (c.green() + 3 * kDiagramBackground.green()) / 4,
                          (c.blue() + 3 * kDiagramBackground.blue()) / 4));
    return faint;
}

// The one-pixel pen of a pen's colour, with its caps.
QPen thinPen(const QPen &pen)
{
    if (pen.widthF() <= 1.0)
        return pen;
    QPen thin = pen;
    thin.setWidth(1);
    return thin;
}

struct Pens {
    const QPen *thickBlack, *thinBlack, *thickRed, *thinRed;

    // Red for a negative weight, thick from a magnitude of 1; a NaN weight
    // counts as not negative.
    const QPen &For(double weight) const
    {
        const bool thin = std::fabs(weight) < 1.0;
        if (weight < 0.0)
            return thin ? *thinRed : *thickRed;
        return thin ? *thinBlack : *thickBlack;
    }
};

// A line two pixels wide: Qt's one-pixel line and a second one beside it, a
// row above for a line flatter than 45 degrees, a column to the left for a
// steeper one (the pixels a flat-ended stroke of width 2 covers, which lies
// half a pixel to either side of the line).
void doubleLine(QPainter &surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    surface.drawLine(x0, y0, x1, y1);
    if (std::abs(x1 - x0) >= std::abs(y1 - y0))
        surface.drawLine(x0, y0 - 1, x1, y1 - 1);
    else
        surface.drawLine(x0 - 1, y0, x1 - 1, y1);
}

bool outside(int32_t y0, int32_t y1, int32_t top, int32_t bottom)
{
    return std::max(y0, y1) < top - kReach || std::min(y0, y1) >= bottom + kReach;
}

class LayerPainter {
public:
    LayerPainter(QPainter &surface, const CLinkLayer &layer, int32_t top, int32_t bottom)
        : m_surface(surface), m_layer(layer), m_top(top), m_bottom(bottom)
    {
    }

    void Line(uint32_t source, uint32_t target, const Pens &pens)
    {
        const int32_t y0 = m_layer.anchorY[source], y1 = m_layer.anchorY[target];
        if (outside(y0, y1, m_top, m_bottom))
            return;
        const QPen &pen = pens.For(m_layer.Weight(source, target));
        if (&pen != m_pen) {
            m_surface.setPen(thinPen(pen));
            m_pen = &pen;
        }
        if (pen.widthF() > 1.0)
            doubleLine(m_surface, RightX(source), y0, LeftX(target), y1);
        else
            m_surface.drawLine(RightX(source), y0, LeftX(target), y1);
    }

    // A label box of 50 x 12 at the middle of the link, its outline and the
    // weight in "%5.2g" centred in the box narrowed by 2 at each side.
    void Label(uint32_t source, uint32_t target)
    {
        const int32_t y0 = m_layer.anchorY[source], y1 = m_layer.anchorY[target];
        if (outside(y0, y1, m_top, m_bottom))
            return;
        const double weight = m_layer.Weight(source, target);
        const int32_t cx = (RightX(source) + LeftX(target)) / 2;
        const int32_t cy = (y0 + y1) / 2;
        m_surface.fillRect(QRect(cx - 25, cy - 6, 50, 12), kLabelFill);
        m_surface.setPen(m_layer.thinBlack);
        m_pen = nullptr;
        const QPoint corners[5] = {{cx - 25, cy - 6}, {cx + 25, cy - 6}, {cx + 25, cy + 6}, {cx - 25, cy + 6},
                                   {cx - 25, cy - 6}};
        m_surface.drawPolyline(corners, 5);
        char text[64];
        nnSnprintf(text, sizeof text, kFormatValue, weight);
        m_surface.drawText(QRect(cx - 23, cy - 6, 46, 12), Qt::AlignCenter | Qt::TextSingleLine,
                           QString::fromUtf8(text));
    }

private:
    int32_t Column(uint32_t node) const
    {
        return node < m_layer.numInput ? 0 : node < m_layer.numInput + m_layer.numHidden ? 1 : 2;
    }
    int32_t LeftX(uint32_t node) const { return m_layer.columnLeft[Column(node)]; }
    int32_t RightX(uint32_t node) const { return m_layer.columnLeft[Column(node)] + kBoxWidth; }

    QPainter &m_surface;
    const CLinkLayer &m_layer;
    int32_t m_top, m_bottom;
    const QPen *m_pen = nullptr;
};

} // namespace

void DrawLinkLine(QPainter &surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const QPen &pen)
{
    surface.setPen(thinPen(pen));
    if (pen.widthF() > 1.0)
        doubleLine(surface, x0, y0, x1, y1);
    else
        surface.drawLine(x0, y0, x1, y1);
}

bool CLinkLayer::SameGeometry(const CLinkLayer &other) const
{
    return numInput == other.numInput && numHidden == other.numHidden && numOutput == other.numOutput &&
           std::equal(columnLeft, columnLeft + 3, other.columnLeft) && anchorY == other.anchorY;
}

uint64_t CLinkLayer::LinkCount() const
{
    return uint64_t(numHidden) * (uint64_t(numInput) + uint64_t(numOutput));
}

double CLinkLayer::Weight(uint32_t source, uint32_t target) const
{
    const uint32_t firstOutput = numInput + numHidden;
    if (source < numInput)
        return (*weights)[size_t(target - numInput) * numInput + source];
    return (*weights)[size_t(numInput) * numHidden + size_t(target - firstOutput) * numHidden + (source - numInput)];
}

void DrawLinkLayer(QPainter &surface, const CLinkLayer &layer, int32_t top, int32_t bottom)
{
    if (!layer.weights)
        return;
    surface.save();
    // A font of its own: copies of one QFont share caches that are not made
    // for drawing in several threads at once.
    surface.setFont(QFont(layer.font, surface.device()));
    LayerPainter painter(surface, layer, top, bottom);
    const uint32_t firstHidden = layer.numInput;
    const uint32_t firstOutput = layer.numInput + layer.numHidden;
    const uint32_t nodeCount = firstOutput + layer.numOutput;
    const Pens pens = {&layer.thickBlack, &layer.thinBlack, &layer.thickRed, &layer.thinRed};

    const bool selected = layer.selectedNode >= 0;
    const bool every = layer.drawing == kLinksFaint || (layer.drawing == kLinksAll && !selected);
    if (every) {
        const QPen faint[4] = {faintPen(layer.thickBlack), faintPen(layer.thinBlack), faintPen(layer.thickRed),
                               faintPen(layer.thinRed)};
        const Pens everyPens = layer.drawing == kLinksFaint ? Pens{&faint[0], &faint[1], &faint[2], &faint[3]} : pens;
        for (uint32_t i = 0; i < layer.numInput; ++i)
            for (uint32_t h = firstHidden; h < firstOutput; ++h)
                painter.Line(i, h, everyPens);
        for (uint32_t h = firstHidden; h < firstOutput; ++h)
            for (uint32_t o = firstOutput; o < nodeCount; ++o)
                painter.Line(h, o, everyPens);
    }
    if (selected) {
        const uint32_t s = uint32_t(layer.selectedNode);
        // Incoming links: their lines, then their labels, sources in order.
        if (s >= firstHidden) {
            const uint32_t from = s < firstOutput ? 0 : firstHidden;
            const uint32_t to = s < firstOutput ? firstHidden : firstOutput;
            for (uint32_t source = from; source < to; ++source)
                painter.Line(source, s, pens);
            for (uint32_t source = from; source < to; ++source)
                painter.Label(source, s);
        }
        // Outgoing links, targets in order.
        if (s < firstOutput) {
            const uint32_t from = s < firstHidden ? firstHidden : firstOutput;
            const uint32_t to = s < firstHidden ? firstOutput : nodeCount;
            for (uint32_t target = from; target < to; ++target)
                painter.Line(s, target, pens);
            for (uint32_t target = from; target < to; ++target)
                painter.Label(s, target);
        }
    }
    surface.restore();
}
