// LinkLayer.cpp - drawing the link layer of the diagram.
#include "diagram/LinkLayer.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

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

// round(a / b) for b > 0, halves rounded up, in whole numbers.
int64_t roundedQuotient(int64_t a, int64_t b)
{
    const int64_t twice = 2 * a + b, divisor = 2 * b;
    return twice >= 0 ? twice / divisor : -((-twice + divisor - 1) / divisor);
}

// Where the pixels of a line go: straight into the rows of an image of 32
// bits a pixel, or through the painter.
class Plotter {
public:
    Plotter(QPainter &surface, const CLinkRows *rows) : m_surface(surface), m_rows(rows) {}

    void SetColour(const QColor &colour)
    {
        m_colour = colour;
        m_pixel = 0xff000000u | (colour.rgb() & 0xffffffu);
    }

    // count pixels of row y from column x on.
    void Run(int32_t x, int32_t y, int32_t count)
    {
        if (!m_rows) {
            m_surface.fillRect(QRect(x, y, count, 1), m_colour);
            return;
        }
        if (y < m_rows->top || y >= m_rows->bottom)
            return;
        const int32_t from = std::max(x, 0), to = std::min(x + count, m_rows->width);
        if (from >= to)
            return;
        auto *row = reinterpret_cast<uint32_t *>(m_rows->bits + qsizetype(y - m_rows->top) * m_rows->stride);
        for (int32_t k = from; k < to; ++k)
            row[k] = m_pixel;
    }

    // The one-pixel line from (x0, y0) to (x1, y1) without its end point:
    // one pixel in every column a line flatter than 45 degrees crosses, in
    // the row nearest to it (halves rounded down the screen), else one in
    // every row, in the nearest column (halves rounded right). The pixels
    // depend on the two ends alone, never on what part of the line is drawn.
    // Rows outside top..bottom - 1 are left out.
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t top, int32_t bottom)
    {
        const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
        const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        if (adx == 0 && ady == 0)
            return;
        if (adx >= ady)
            Flat(x0, y0, dx, dy, adx, top, bottom);
        else
            Steep(x0, y0, dx, dy, ady, top, bottom, false);
    }

    // A line of the pen's width: a second one-pixel line beside the first, a
    // row above for a line flatter than 45 degrees, a column to the left for
    // a steeper one (where a flat-ended stroke of width 2 lies, half a pixel
    // to either side of the line).
    void Link(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const QPen &pen, int32_t top, int32_t bottom)
    {
        SetColour(pen.color());
        const bool thick = pen.widthF() > 1.0;
        const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
        const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        if (adx >= ady) {
            Line(x0, y0, x1, y1, top, bottom);
            if (thick)
                Line(x0, y0 - 1, x1, y1 - 1, top, bottom);
            return;
        }
        // Both lines of a steep thick one in one pass: the same rows, the
        // second pixel of each row just left of the first.
        Steep(x0, y0, dx, dy, ady, top, bottom, thick);
    }

private:
    // Pixel k of a line of length steps (0 <= k < steps) lies at
    // round(k * delta / steps) along the other axis: the quotient and the
    // remainder of (2 k delta + steps) / (2 steps), carried from one k to the
    // next by additions (|delta| <= steps, so one correction at most).
    struct Stepper {
        int64_t quotient, remainder, twiceDelta, divisor;

        Stepper(int64_t k, int64_t delta, int64_t steps)
            : quotient(roundedQuotient(k * delta, steps)), twiceDelta(2 * delta), divisor(2 * steps)
        {
            remainder = 2 * k * delta + steps - quotient * divisor;
        }
        void Next()
        {
            remainder += twiceDelta;
            if (remainder >= divisor) {
                remainder -= divisor;
                ++quotient;
            } else if (remainder < 0) {
                remainder += divisor;
                --quotient;
            }
        }
    };

    // The first k of 0..steps - 1 at which below(k) no longer holds (steps
    // if it holds throughout), for a below that holds up to some k and not
    // beyond.
    template <class Below>
    static int64_t firstNotBelow(int64_t steps, Below below)
    {
        int64_t low = 0, high = steps;
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (below(middle))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // One pixel in every column; only those of rows top..bottom - 1, which
    // are those of a range of columns, as the row moves one way only.
    void Flat(int32_t x0, int32_t y0, int64_t dx, int64_t dy, int64_t adx, int32_t top, int32_t bottom)
    {
        auto row = [&](int64_t k) { return int64_t(y0) + roundedQuotient(k * dy, adx); };
        int64_t first = 0, end = adx;
        if (dy >= 0) {
            first = firstNotBelow(adx, [&](int64_t k) { return row(k) < top; });
            end = firstNotBelow(adx, [&](int64_t k) { return row(k) < bottom; });
        } else {
            first = firstNotBelow(adx, [&](int64_t k) { return row(k) >= bottom; });
            end = firstNotBelow(adx, [&](int64_t k) { return row(k) >= top; });
        }
        if (first >= end)
            return;
        const int32_t step = dx > 0 ? 1 : -1;
        Stepper y(first, dy, adx);
        // Runs of pixels in one row, left to right.
        int64_t runStart = first;
        int64_t runRow = y.quotient;
        auto flush = [&](int64_t from, int64_t to) { // k from..to - 1
            const int64_t xa = x0 + step * from, xb = x0 + step * (to - 1);
            Run(int32_t(std::min(xa, xb)), int32_t(y0 + runRow), int32_t(to - from));
        };
        for (int64_t k = first + 1; k < end; ++k) {
            y.Next();
            if (y.quotient != runRow) {
                flush(runStart, k);
                runStart = k;
                runRow = y.quotient;
            }
        }
        flush(runStart, end);
    }

    // One pixel in every row (two side by side for twin: the pixel and the
    // one left of it); only rows top..bottom - 1.
    void Steep(int32_t x0, int32_t y0, int64_t dx, int64_t dy, int64_t ady, int32_t top, int32_t bottom, bool twin)
    {
        const int32_t step = dy > 0 ? 1 : -1;
        int64_t first = 0, last = ady - 1;
        if (step > 0) {
            first = std::max<int64_t>(first, int64_t(top) - y0);
            last = std::min<int64_t>(last, int64_t(bottom) - 1 - y0);
        } else {
            first = std::max<int64_t>(first, int64_t(y0) - (int64_t(bottom) - 1));
            last = std::min<int64_t>(last, int64_t(y0) - top);
        }
        if (first > last)
            return;
        const int64_t firstRow = int64_t(y0) + step * first;
        const int64_t lastRow = int64_t(y0) + step * last;
        if (!m_rows || std::min(firstRow, lastRow) < m_rows->top || std::max(firstRow, lastRow) >= m_rows->bottom) {
            Stepper x(first, dx, ady);
            const int32_t left = twin ? 1 : 0;
            for (int64_t k = first;; ++k) {
                Run(int32_t(x0 + x.quotient - left), int32_t(y0 + step * k), 1 + left);
                if (k == last)
                    break;
                x.Next();
            }
            return;
        }
        // Straight into the rows, which hold every row drawn here.
        uchar *line = m_rows->bits + qsizetype(firstRow - m_rows->top) * m_rows->stride;
        const qsizetype lineStep = step * m_rows->stride;
        if (dx >= 0)
            StepRows<true>(line, lineStep, x0, Stepper(first, dx, ady), last - first + 1, twin);
        else
            StepRows<false>(line, lineStep, x0, Stepper(first, dx, ady), last - first + 1, twin);
    }

    // count rows from line on, one pixel each at x0 + the stepper's quotient
    // (and the one left of it for twin), the quotient growing (rightwards)
    // or shrinking; pixels beyond the rows' width left out.
    template <bool kRightwards>
    void StepRows(uchar *line, qsizetype lineStep, int32_t x0, Stepper x, int64_t count, bool twin)
    {
        const int64_t width = m_rows->width;
        const uint32_t pixel = m_pixel;
        int64_t px = x0 + x.quotient, remainder = x.remainder;
        const int64_t twiceDelta = x.twiceDelta, divisor = x.divisor;
        for (int64_t k = 0; k < count; ++k) {
            auto *row = reinterpret_cast<uint32_t *>(line);
            if (px >= 0 && px < width)
                row[px] = pixel;
            if (twin && px >= 1 && px <= width)
                row[px - 1] = pixel;
            line += lineStep;
            remainder += twiceDelta;
            if (kRightwards) {
                const bool carry = remainder >= divisor;
                px += carry;
                remainder -= carry ? divisor : 0;
            } else {
                const bool borrow = remainder < 0;
                px -= borrow;
                remainder += borrow ? divisor : 0;
            }
        }
    }

    QPainter &m_surface;
    const CLinkRows *m_rows;
    QColor m_colour;
    uint32_t m_pixel = 0;
};

bool outside(int32_t y0, int32_t y1, int32_t top, int32_t bottom)
{
    return std::max(y0, y1) < top - kReach || std::min(y0, y1) >= bottom + kReach;
}

class LayerPainter {
public:
    LayerPainter(QPainter &surface, const CLinkLayer &layer, int32_t top, int32_t bottom, const CLinkRows *rows)
        : m_surface(surface), m_layer(layer), m_top(top), m_bottom(bottom), m_plotter(surface, rows)
    {
    }

    void Line(uint32_t source, uint32_t target, const Pens &pens)
    {
        const int32_t y0 = m_layer.anchorY[source], y1 = m_layer.anchorY[target];
        if (outside(y0, y1, m_top, m_bottom))
            return;
        m_plotter.Link(RightX(source), y0, LeftX(target), y1, pens.For(m_layer.Weight(source, target)), m_top,
                       m_bottom);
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
    Plotter m_plotter;
};

} // namespace

void DrawLinkLine(QPainter &surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const QPen &pen)
{
    Plotter(surface, nullptr).Link(x0, y0, x1, y1, pen, INT32_MIN, INT32_MAX);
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

void DrawLinkLayer(QPainter &surface, const CLinkLayer &layer, int32_t top, int32_t bottom, const CLinkRows *rows)
{
    if (!layer.weights)
        return;
    surface.save();
    // A font of its own: copies of one QFont share caches that are not made
    // for drawing in several threads at once.
    surface.setFont(QFont(layer.font, surface.device()));
    LayerPainter painter(surface, layer, top, bottom, rows);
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
