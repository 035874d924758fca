// ContributionPanel.cpp - the dock, its figures and its two bar charts.
#include "panels/ContributionPanel.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#include "diagram/LinkLayer.h"
#include "panels/PanelTexts.h"
#include "resources/text_format.h"

// A bar chart of named values, one row each, in the order given; the bars'
// lengths are |value| over the largest |value|, black for a positive value,
// red for a negative one (as the diagram draws weights), grey for a NaN.
class CBreakdownChart final : public QWidget {
public:
    struct Row {
        QString name;
        double value;
    };

    explicit CBreakdownChart(QWidget *parent) : QWidget(parent)
    {
        // Ignored lets the layout set the width whatever the size hint says; the height is fixed
        // by SetRows from the number of rows.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void SetRows(std::vector<Row> rows)
    {
        m_rows = std::move(rows);
        // The fixed height is what makes the scroll area scroll: 3 rows take 3 * 16 + 2 = 50
        // pixels, and no rows leave 2.
        setFixedHeight(int(m_rows.size()) * kRowHeight + 2);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kDiagramBackground);
        // Only finite values set the scale; an infinity would shrink every other bar to nothing.
        double largest = 0.0;
        for (const Row &row : m_rows)
            if (std::isfinite(row.value))
                largest = std::max(largest, std::fabs(row.value));
        const QFontMetrics metrics(font());
        // The columns are sized from sample strings in the current font, and the bars get what is
        // left, at least 10 pixels in a narrow panel.
        const int nameWidth = metrics.horizontalAdvance(QStringLiteral("MMMMMMMMM"));
        const int valueWidth = metrics.horizontalAdvance(QStringLiteral("-0.000000e-00"));
        const int barLeft = nameWidth + 6;
        const int barRoom = std::max(10, width() - barLeft - valueWidth - 8);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const Row &row = m_rows[i];
            const int top = int(i) * kRowHeight + 1;
            painter.setPen(Qt::black);
            painter.drawText(QRect(2, top, nameWidth, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, row.name);
            QColor colour = std::isnan(row.value) ? QColor(128, 128, 128)
                                                  : (row.value < 0.0 ? QColor(255, 0, 0) : QColor(0, 0, 0));
            // An infinity fills the whole room and a NaN gets no bar, only its grey text. With a
            // largest value of 2 and 100 pixels of room, -1 gets 50; a zero beside nonzero values
            // still gets 1 pixel, but if all are zero there are no bars.
            int length = 0;
            if (std::isinf(row.value))
                length = barRoom;
            else if (largest > 0.0 && std::isfinite(row.value))
                length = std::max(1, int(std::lround(std::fabs(row.value) / largest * barRoom)));
            painter.fillRect(QRect(barLeft, top + 3, length, kRowHeight - 6), colour);
            painter.setPen(colour);
            painter.drawText(QRect(barLeft + barRoom + 4, top, valueWidth + 4, kRowHeight),
                             Qt::AlignVCenter | Qt::AlignLeft, QString::asprintf("%.6g", row.value));
        }
    }

private:
    static constexpr int kRowHeight = 16;
    std::vector<Row> m_rows;
};

ContributionPanel::ContributionPanel(QWidget *parent) : QDockWidget(text(kTextPanelWhyTitle), parent)
{
    setObjectName(QStringLiteral("ContributionPanel"));
    // Beside the window's diagram, not in a main window: it closes, it does
    // not float or move.
    setFeatures(QDockWidget::DockWidgetClosable);
    toggleViewAction()->setText(text(kTextPanelWhyMenu));
    // triggered comes from the user's use of the entry, not from show() or setVisible() in code,
    // so opening the panel from code is not stored as the user's choice. toggled would fire for
    // both.
    connect(toggleViewAction(), &QAction::triggered, this, [this](bool open) { Remember(open); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(6, 6, 6, 6);
    m_heading = new QLabel(text(kTextPanelWhyHint));
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);
    // A reference to the pointer, so that each new label is stored in m_figures and not just in
    // the loop variable.
    for (QLabel *&figure : m_figures) {
        figure = new QLabel;
        figure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figure->setWordWrap(true);
        column->addWidget(figure);
    }
    m_termsTitle = new QLabel(text(kTextPanelTerms));
    m_terms = new CBreakdownChart(body);
    m_sensitivityTitle = new QLabel(text(kTextPanelSensitivity));
    m_sensitivity = new CBreakdownChart(body);
    m_termsTitle->setWordWrap(true);
    m_sensitivityTitle->setWordWrap(true);
    column->addWidget(m_termsTitle);
    column->addWidget(m_terms);
    column->addWidget(m_sensitivityTitle);
    column->addWidget(m_sensitivity);
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // The charts fit the panel's width: only the rows scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of body, and the dock of the scroll area, so the labels and
    // charts live as long as the panel.
    scroll->setWidget(body);
    setWidget(scroll);
    setMinimumWidth(340);
    // m_shown is still invalid here, so this leaves just the hint visible.
    Refresh();

    // With nothing stored yet the panel starts closed. OpenForSelection reads the same key with
    // the default true, so the first selection can still open it; a stored false blocks both.
    setVisible(QSettings().value(QLatin1String(kSettingsKey), false).toBool());
}

void ContributionPanel::closeEvent(QCloseEvent *event)
{
    // The base class decides first, so a close that was refused is not remembered.
    QDockWidget::closeEvent(event);
    if (event->isAccepted())
        Remember(false);
}

bool ContributionPanel::OpenForSelection()
{
    // isHidden tells whether the panel itself was closed, not whether its window is on screen yet.
    // The key is not written here, since the user did not ask for this opening.
    if (!isHidden() || !QSettings().value(QLatin1String(kSettingsKey), true).toBool())
        return false;
    show();
    return true;
}

void ContributionPanel::Remember(bool open)
{
    // Stored before the signal, so a receiver that reads the setting finds the new value.
    QSettings().setValue(QLatin1String(kSettingsKey), open);
    emit UserToggled(open);
}

QString ContributionPanel::NodeName(uint32_t node, uint32_t numInput, uint32_t numHidden)
{
    if (node < numInput)
        return formatText(kFormatPanelInputNode, node + 1);
    // The subtraction cannot wrap, because smaller indices have already returned. With 2 inputs
    // and 3 hidden nodes, index 0 is input 1, index 4 is hidden 3 and index 5 is output 1.
    if (node - numInput < numHidden)
        return formatText(kFormatPanelHiddenNode, node - numInput + 1);
    return formatText(kFormatPanelOutputNode, node - numInput - numHidden + 1);
}

void ContributionPanel::Follow(const NNet *net, int64_t node)
{
    if (isHidden())
        return;
    CBreakdown now = ComputeBreakdown(net, node);
    // m_shown is kept while the panel is closed, so the first call after reopening compares with
    // what the widgets still hold.
    if (now.SameAs(m_shown))
        return;
    m_shown = std::move(now);
    // Refresh names the nodes from these sizes, so they must be stored before it runs.
    NNGetSizes(net, &m_numInput, &m_numHidden, nullptr);
    Refresh();
}

QString ContributionPanel::FigureText(int line) const
{
    return line >= 0 && line < 4 ? m_figures[line]->text() : QString();
}

void ContributionPanel::Refresh()
{
    const bool valid = m_shown.valid;
    m_heading->setText(valid ? NodeName(m_shown.node, m_numInput, m_numHidden) : text(kTextPanelWhyHint));
    for (QLabel *figure : m_figures)
        figure->setVisible(valid);
    m_termsTitle->setVisible(valid);
    m_terms->setVisible(valid);
    m_sensitivityTitle->setVisible(valid && m_shown.output);
    m_sensitivity->setVisible(valid && m_shown.output);
    // The hidden labels and charts keep their last contents until a valid node fills them again.
    if (!valid)
        return;

    m_figures[0]->setText(formatText(kFormatPanelThreshold, m_shown.threshold));
    m_figures[1]->setText(formatText(kFormatPanelSum, m_shown.sum));
    m_figures[2]->setText(formatText(kFormatPanelActivation, m_shown.activation));
    // Compared to the last bit, so a difference in the final digit already brings up the note. The
    // threshold is in neither number.
    const bool addsUp = std::memcmp(&m_shown.termsTotal, &m_shown.sum, sizeof(double)) == 0;
    m_figures[3]->setText(addsUp ? QString() : formatText(kFormatPanelStale, m_shown.termsTotal));
    // Must follow the loop above, which shows all four figures.
    m_figures[3]->setVisible(!addsUp);

    // The products and the threshold, the largest first.
    std::vector<double> values;
    for (const CContribution &term : m_shown.terms)
        values.push_back(term.value);
    // The threshold goes in last, so position terms.size() stands for it below. Products 0.5 and
    // -2 with threshold 1 come out as positions 1, 2, 0: the second source, the threshold, the
    // first source.
    values.push_back(m_shown.threshold);
    std::vector<CBreakdownChart::Row> rows;
    for (uint32_t k : OrderByMagnitude(values)) {
        const QString name = k < m_shown.terms.size() ? NodeName(m_shown.terms[k].source, m_numInput, m_numHidden)
                                                      : text(kTextPanelThresholdBar);
        rows.push_back({name, values[k]});
    }
    m_terms->SetRows(std::move(rows));

    // The vector was moved from; clear() brings it back to a known empty state before reuse.
    rows.clear();
    // Inputs come first in the global numbering, so a position in sensitivity is also the node's
    // index. For a hidden node the list is empty and the chart loses its old rows.
    for (uint32_t i : OrderByMagnitude(m_shown.sensitivity))
        rows.push_back({NodeName(i, m_numInput, m_numHidden), m_shown.sensitivity[i]});
    m_sensitivity->SetRows(std::move(rows));
}
