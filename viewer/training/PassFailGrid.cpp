// PassFailGrid.cpp - the pass/fail grid of the progress window.
#include "training/PassFailGrid.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Paints a fixed-size grid of coloured cells and turns a left click on a row into a call of the
// row handler. SetCells replaces the data and asks for a repaint; paintEvent then finds the worst
// ratio and colours cells relative to it through CellColour. A click goes the other way, from
// RowAt's pixel arithmetic to RowInputs and on to the handler. SetCells stores sizes and vectors
// unchecked, so paintEvent and RowInputs test the vector lengths before they index.
constexpr int kWidth = 320;
constexpr int kHeight = 128;

// a is worse than b: a NaN is worst.
bool worse(double a, double b)
{
    // When b is NaN, a > b is false, so a running worst that has become NaN stays NaN.
    return std::isnan(a) ? !std::isnan(b) : a > b;
}

} // namespace

PassFailGrid::PassFailGrid(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PassFailGrid::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

void PassFailGrid::SetCells(uint32_t rows, uint32_t outputs, std::vector<double> ratios, uint32_t numInput,
                            std::vector<double> inputs)
{
    m_rows = rows;
    m_outputs = outputs;
    m_ratios = std::move(ratios);
    m_numInput = numInput;
    m_inputs = std::move(inputs);
    update();
}

std::vector<double> PassFailGrid::RowInputs(uint32_t row) const
{
    if (row >= m_rows || m_inputs.size() < size_t(m_rows) * m_numInput)
        return {};
    const auto first = m_inputs.begin() + ptrdiff_t(size_t(row) * m_numInput);
    return std::vector<double>(first, first + m_numInput);
}

QColor PassFailGrid::CellColour(double q, double worst)
{
    if (std::isnan(q))
        return Qt::black;
    if (q <= 1.0) {
        // Green: pale for a small error, full towards the tolerance.
        const double t = std::clamp(q, 0.0, 1.0);
        return QColor::fromHsvF(1.0 / 3.0, 0.15 + 0.6 * t, 0.95 - 0.25 * t);
    }
    // Red: light just over the tolerance, darkest at the worst (log scale).
    const double top = std::isfinite(worst) && worst > 1.0 ? std::log(worst) : 1.0;
    // With worst 100, a ratio of 10 gives log 10 / log 100 = 0.5, so saturation 0.725 and value
    // 0.7. A NaN or infinite worst leaves top at 1.
    const double t = std::isfinite(q) ? std::clamp(std::log(q) / (top > 0.0 ? top : 1.0), 0.0, 1.0) : 1.0;
    return QColor::fromHsvF(0.0, 0.45 + 0.55 * t, 1.0 - 0.6 * t);
}

int PassFailGrid::RowAt(QPoint point) const
{
    if (m_rows == 0 || point.y() < 0 || point.y() >= height() || point.x() < 0 || point.x() >= width())
        return -1;
    return std::min(int(int64_t(point.y()) * m_rows / height()), int(m_rows) - 1);
}

QPoint PassFailGrid::RowCentre(uint32_t row) const
{
    // Row 1 of 4 at height 128 gives 3 * 128 / 8 = 48, midway between its edges 32 and 64; max
    // keeps an empty grid from dividing by zero.
    return QPoint(width() / 2, int((2 * int64_t(row) + 1) * height() / (2 * int64_t(std::max(m_rows, 1u)))));
}

void PassFailGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (m_rows == 0 || m_outputs == 0 || m_ratios.size() < size_t(m_rows) * m_outputs)
        return;
    double worst = 0.0;
    for (double q : m_ratios)
        if (worse(q, worst))
            worst = q;
    const uint32_t columns = std::min(m_outputs, kMaxColumns);
    for (uint32_t r = 0; r < m_rows; ++r) {
        const int top = int(int64_t(r) * height() / m_rows);
        // The same formula as the next row's top, so rows meet without gaps when the height is no
        // multiple of m_rows: 3 rows in 128 pixels break at 42 and 85.
        const int bottom = int(int64_t(r + 1) * height() / m_rows);
        for (uint32_t c = 0; c < columns; ++c) {
            // The outputs of column c: the worst of its band.
            const uint32_t first = uint32_t(uint64_t(c) * m_outputs / columns);
            // With 100 outputs in 64 columns, column 1 covers outputs 1 and 2. columns never
            // exceeds m_outputs, so each band holds at least one output.
            const uint32_t last = uint32_t(uint64_t(c + 1) * m_outputs / columns);
            double q = Ratio(r, first);
            for (uint32_t o = first + 1; o < last; ++o)
                if (worse(Ratio(r, o), q))
                    q = Ratio(r, o);
            const int left = int(int64_t(c) * width() / columns);
            const int right = int(int64_t(c + 1) * width() / columns);
            painter.fillRect(QRect(left, top, right - left, bottom - top), CellColour(q, worst));
        }
    }
    // Thin lines between cells while they are large enough to show them.
    painter.setPen(palette().base().color());
    if (height() / int(m_rows) >= 6)
        for (uint32_t r = 1; r < m_rows; ++r) {
            const int y = int(int64_t(r) * height() / m_rows);
            painter.drawLine(0, y, width(), y);
        }
    if (width() / int(columns) >= 6)
        for (uint32_t c = 1; c < columns; ++c) {
            const int x = int(int64_t(c) * width() / columns);
            painter.drawLine(x, 0, x, height());
        }
}

void PassFailGrid::mousePressEvent(QMouseEvent *event)
{
    const int row = RowAt(event->position().toPoint());
    if (!m_clicksAccepted || row < 0 || !m_onRow || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A copy, so it stays valid if the handler calls SetCells.
    const std::vector<double> inputs = RowInputs(uint32_t(row));
    if (!inputs.empty())
        m_onRow(inputs);
}
