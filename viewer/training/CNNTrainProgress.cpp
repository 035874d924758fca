// CNNTrainProgress.cpp - the window that watches a training run and its plots.
#include "training/CNNTrainProgress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>
#include <tuple>

#include "CNNViewer.h"
#include "training/PassFailGrid.h"
#include "resources/text_format.h"
#include "resources/texts.h"

namespace {

// Outputs listed one by one on the per-output line; the rest are cut off.
constexpr uint32_t kPerOutputShown = 16;

// The plots: their size, and the room left for the axis labels.
constexpr int kPlotWidth = 320;
constexpr int kPaneHeight = 96;
constexpr int kPaneGap = 10;
constexpr int kAxisWidth = 40;

// The range of errors the log scale shows: an error of 0 sits at its
// bottom, an infinite one (from an infinite target) at its top.
constexpr double kSmallestPlottedError = 1e-12;
constexpr double kLargestPlottedError = 1e300;

// The colours of the largest error and of the mean squared error.
const QColor kLargestColour(200, 0, 0);
const QColor kSquaredColour(230, 140, 0);

// The byte bound of the replay stores made from now on.
size_t s_replayBytes = CReplayStore::kMaxBytes;

// Brings an error into the range whose logarithm can be drawn. An error of 0 becomes 1e-12, so
// log10 gives -12 and not minus infinity.
double plottedError(double error)
{
    // The negated comparison also catches NaN, which compares false with everything, so NaN is
    // drawn at the top like infinity.
    if (!(error < kLargestPlottedError))
        return kLargestPlottedError;
    return std::max(error, kSmallestPlottedError);
}

} // namespace

// ---- the plots ----

CNNTrainPlot::CNNTrainPlot(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Keeps the pointer, not a copy, so the vector has to outlive its use here. It does not repaint:
// the caller follows with update() when a refresh is due.
void CNNTrainPlot::SetPoints(const std::vector<CTrainPoint> *points, uint32_t patterns)
{
    m_points = points;
    m_patterns = patterns;
}

QSize CNNTrainPlot::sizeHint() const
{
    return QSize(kPlotWidth, 2 * kPaneHeight + kPaneGap);
}

// Draws both panes from the points as they stand. Frames, titles and scales appear even without a
// point; only the curves need one.
void CNNTrainPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics(font());
    const int line = metrics.height();

    // Each pane: its title on the first line, then the plot area with the
    // scale at its left and the epoch range below it.
    const QRect errorPane(0, 0, width(), kPaneHeight);
    const QRect failedPane(0, kPaneHeight + kPaneGap, width(), kPaneHeight);
    // With a line height of 16, a pane 320 by 96 leaves a plot area of 274 by 60: 40 pixels go to
    // the scale and 6 to the right margin, 18 to the title above and 18 to the epoch range below.
    auto plotArea = [&](const QRect &pane) {
        return QRect(pane.left() + kAxisWidth, pane.top() + line + 2, pane.width() - kAxisWidth - 6,
                     pane.height() - 2 * line - 4);
    };
    const QRect errorArea = plotArea(errorPane);
    const QRect failedArea = plotArea(failedPane);

    const size_t count = m_points ? m_points->size() : 0;
    const int32_t lastEpochs = count ? m_points->back().epochs : 0;

    // The log scale spans whole decades around every error shown.
    int lowDecade = 0, highDecade = 0;
    // Lets the first value set both ends, so that the starting 0 does not stretch the scale.
    // Errors of 0.03 and 0.0004 give the decades -2 to -1 and -4 to -3, thus a scale from -4 to
    // -1.
    bool haveError = false;
    for (size_t i = 0; i < count; ++i) {
        // The mean squared error shares the scale of the largest error.
        for (double value : {(*m_points)[i].largestError, (*m_points)[i].meanSquaredError}) {
            const double error = plottedError(value);
            const int low = int(std::floor(std::log10(error)));
            const int high = int(std::ceil(std::log10(error)));
            lowDecade = haveError ? std::min(lowDecade, low) : low;
            highDecade = haveError ? std::max(highDecade, high) : high;
            haveError = true;
        }
    }
    // Without points, or when all errors are the same exact power of ten, both ends coincide. The
    // shares below divide by their difference, so it must be at least 1.
    if (highDecade <= lowDecade)
        highDecade = lowDecade + 1;

    const QColor frame = palette().color(QPalette::Mid);
    const QColor label = palette().color(QPalette::Text);
    for (const auto &[pane, area, title] :
         {std::tuple{errorPane, errorArea, kTextProgressPlotError},
          std::tuple{failedPane, failedArea, kTextProgressPlotFailed}}) {
        painter.setPen(label);
        painter.drawText(QRect(area.left(), pane.top(), area.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, text(title));
        painter.setPen(frame);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        painter.setPen(label);
        const QRect below(area.left(), area.bottom() + 2, area.width(), line);
        painter.drawText(below, Qt::AlignLeft | Qt::AlignTop, formatText(kFormatPlotEpochs, 0));
        painter.drawText(below, Qt::AlignRight | Qt::AlignTop, formatText(kFormatPlotEpochs, lastEpochs));
    }
    // The ends of each scale, level with the top and the bottom of its area.
    auto drawScale = [&](const QRect &area, const QString &top, const QString &bottom) {
        painter.drawText(QRect(0, area.top(), kAxisWidth - 4, line), Qt::AlignRight | Qt::AlignTop, top);
        painter.drawText(QRect(0, area.bottom() + 1 - line, kAxisWidth - 4, line),
                         Qt::AlignRight | Qt::AlignBottom, bottom);
    };
    drawScale(errorArea, formatText(kFormatPlotDecade, highDecade), formatText(kFormatPlotDecade, lowDecade));
    // The key of the two curves of the error pane, centred below it between
    // the ends of the epoch range.
    {
        const QString largest = text(kTextProgressKeyLargest), squared = text(kTextProgressKeySquared);
        const int largestWidth = metrics.horizontalAdvance(largest);
        const int squaredWidth = metrics.horizontalAdvance(squared);
        // Each entry takes 15 pixels for its line sample (10 drawn, 5 free) plus its name, with 18
        // between the two. Names 24 and 48 wide give 120.
        const int keyWidth = 15 + largestWidth + 18 + 15 + squaredWidth;
        const int top = errorArea.bottom() + 2;
        int x = errorArea.center().x() - keyWidth / 2;
        for (const auto &[colour, name, width] : {std::tuple{kLargestColour, largest, largestWidth},
                                                  std::tuple{kSquaredColour, squared, squaredWidth}}) {
            const int y = top + line / 2;
            painter.setPen(QPen(colour, 2));
            painter.drawLine(x, y, x + 10, y);
            painter.setPen(label);
            painter.drawText(QRect(x + 15, top, width, line), Qt::AlignLeft | Qt::AlignTop, name);
            x += 15 + width + 18;
        }
    }
    drawScale(failedArea, formatText(kFormatPlotCount, m_patterns), formatText(kFormatPlotCount, 0u));
    // A faint line at every decade between the ends of the log scale.
    painter.setPen(palette().color(QPalette::Midlight));
    for (int decade = lowDecade + 1; decade < highDecade; ++decade) {
        // The same mapping as that of the curves: errorCurve ends 2 pixels above the area's bottom
        // and is 4 lower in height, hence the 2 and the 5. Change them together, or the lines no
        // longer match the values.
        const double share = double(decade - lowDecade) / double(highDecade - lowDecade);
        const int y = int(std::lround(errorArea.bottom() - 2 - share * (errorArea.height() - 5)));
        painter.drawLine(errorArea.left() + 1, y, errorArea.right() - 1, y);
    }
    if (count == 0)
        return;

    // The curves keep 2 pixels off the frame, so that a curve along an end of
    // its scale stays visible.
    const QRect errorCurve = errorArea.adjusted(2, 2, -2, -2);
    const QRect failedCurve = failedArea.adjusted(2, 2, -2, -2);
    // The newest point defines the right end of the axis. If its epoch count is 0 there is nothing
    // to divide by, and the point goes to the right end.
    auto xOf = [&](const QRect &area, int32_t epochs) {
        const double share = lastEpochs > 0 ? double(epochs) / double(lastEpochs) : 1.0;
        return area.left() + share * (area.width() - 1);
    };
    QPolygonF errorLine, squaredLine, failedLine;
    errorLine.reserve(qsizetype(count));
    squaredLine.reserve(qsizetype(count));
    failedLine.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const CTrainPoint &p = (*m_points)[i];
        const double error = plottedError(p.largestError);
        // The share is 0 at the lowest decade and 1 at the highest: on a scale from -4 to -1 an
        // error of 0.01 lies at 2/3 of the height. It stays within 0 to 1 because the decades came
        // from the same clamped values.
        const double errorShare = (std::log10(error) - lowDecade) / double(highDecade - lowDecade);
        errorLine << QPointF(xOf(errorCurve, p.epochs),
                             errorCurve.bottom() - errorShare * (errorCurve.height() - 1));
        const double squared = plottedError(p.meanSquaredError);
        const double squaredShare = (std::log10(squared) - lowDecade) / double(highDecade - lowDecade);
        squaredLine << QPointF(xOf(errorCurve, p.epochs),
                               errorCurve.bottom() - squaredShare * (errorCurve.height() - 1));
        const double failedShare = m_patterns ? double(p.failedPatterns) / double(m_patterns) : 0.0;
        failedLine << QPointF(xOf(failedCurve, p.epochs),
                              failedCurve.bottom() - failedShare * (failedCurve.height() - 1));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto &[area, curve, colour] : {std::tuple{errorArea, &errorLine, kLargestColour},
                                              std::tuple{errorArea, &squaredLine, kSquaredColour},
                                              std::tuple{failedArea, &failedLine, QColor(0, 70, 200)}}) {
        painter.setClipRect(area);
        painter.setPen(QPen(colour, 1.5));
        // A polyline through one point has no segment to draw, so a single point is shown as a
        // dot.
        if (count == 1)
            painter.drawEllipse(curve->front(), 2.0, 2.0);
        else
            painter.drawPolyline(*curve);
    }
}

// ---- the window ----

CNNTrainProgress::CNNTrainProgress(CNNViewer *viewer, uint32_t numOutput, uint32_t numInput)
    : QWidget(viewer, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_viewer(viewer),
      m_stats{},
      m_numOutput(numOutput),
      m_shown{},
      m_numInput(numInput)
{
    setWindowTitle(text(kTextProgressCaption));
    // The main window keeps the keyboard focus and stays the active window.
    setAttribute(Qt::WA_ShowWithoutActivating);

    // The per-output counts are a nicety: without memory for them the run
    // goes on without them.
    if (numOutput > 0)
        m_failedPerOutput.reset(new (std::nothrow) uint32_t[numOutput]());
    // No epoch count of a run matches -1, so TakeFigures takes nothing until a test has written
    // its own count here.
    m_stats.epochs = -1;
    // Lends the buffer this window owns; null if there are no outputs or the allocation failed.
    m_stats.failedPerOutput = m_failedPerOutput.get();
    m_shown.epochs = -1;
    // The grid is a nicety too: without memory for it the run goes on.
    try {
        // Both buffers get their full size before their addresses go into m_stats. They must not
        // be resized while the window lives, or those pointers dangle.
        m_gridRatios.assign(size_t(PassFailGrid::kMaxRows) * numOutput, 0.0);
        m_gridInputs.assign(size_t(PassFailGrid::kMaxRows) * numInput, 0.0);
        m_stats.errorRows = numOutput > 0 ? PassFailGrid::kMaxRows : 0;
        m_stats.errorRatio = m_gridRatios.data();
        m_stats.rowInputs = numInput > 0 ? m_gridInputs.data() : nullptr;
    } catch (const std::bad_alloc &) {
        // The first buffer may have been allocated when the second failed, so both are released.
        // With errorRows at 0, TakeGrid leaves the grid alone and the grid stays hidden.
        m_gridRatios.clear();
        m_gridInputs.clear();
        m_stats.errorRows = 0;
    }

    m_epochs = new QLabel(this);
    m_rate = new QLabel(this);
    m_elapsed = new QLabel(this);
    m_largestError = new QLabel(this);
    m_meanSquared = new QLabel(this);
    m_failed = new QLabel(this);
    m_paused = new QLabel(text(kTextProgressPaused), this);
    m_paused->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_paused->hide();
    m_perOutput = new QLabel(this);
    m_perOutput->setWordWrap(true);
    m_perOutput->setVisible(m_failedPerOutput != nullptr);
    m_plot = new CNNTrainPlot(this);
    m_plot->SetPoints(&m_points, 0);
    m_gridCaption = new QLabel(text(kTextProgressGrid), this);
    m_grid = new PassFailGrid(this);
    m_gridCaption->setVisible(m_stats.errorRows > 0);
    m_grid->setVisible(m_stats.errorRows > 0);
    m_grid->SetRowHandler([this](const std::vector<double> &inputs) { m_viewer->ShowPatternInputs(inputs); });
    // Going back in the run: shown after the report.
    m_replay = std::make_unique<CReplayStore>(s_replayBytes);
    m_replayCaption = new QLabel(text(kTextReplayCaption), this);
    m_replayCaption->setWordWrap(true);
    m_replaySlider = new QSlider(Qt::Horizontal, this);
    m_replaySlider->setPageStep(1);
    m_replaySlider->setTickPosition(QSlider::TicksBelow);
    m_replayLabel = new QLabel(this);
    m_useNetwork = new QPushButton(text(kTextReplayUse), this);
    m_useNetwork->setAutoDefault(false);
    m_useNetwork->setEnabled(false);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_replayCaption, m_replaySlider, m_replayLabel,
                                                            m_useNetwork})
        widget->hide();
    // Any change of the slider's value reaches ShowReplayPosition, including one made by code.
    // Hence the methods below block its signals while they move it themselves.
    connect(m_replaySlider, &QSlider::valueChanged, this, &CNNTrainProgress::ShowReplayPosition);
    connect(m_useNetwork, &QPushButton::clicked, this, &CNNTrainProgress::UseShownSnapshot);
    m_stop = new QPushButton(text(kTextProgressStop), this);
    m_stop->setAutoDefault(false);
    // Exactly what a right-button press on the diagram does.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_viewer->OnRButtonDown(0, QPoint()); });

    auto *column = new QVBoxLayout(this);
    for (QLabel *label : {m_epochs, m_rate, m_elapsed, m_largestError, m_meanSquared, m_failed, m_perOutput})
        column->addWidget(label);
    column->addSpacing(4);
    column->addWidget(m_plot);
    column->addSpacing(4);
    column->addWidget(m_gridCaption);
    column->addWidget(m_grid);
    column->addWidget(m_replayCaption);
    column->addWidget(m_replaySlider);
    auto *replayRow = new QHBoxLayout;
    replayRow->addWidget(m_replayLabel, 1);
    replayRow->addWidget(m_useNetwork);
    column->addLayout(replayRow);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_paused);
    buttons->addStretch(1);
    buttons->addWidget(m_stop);
    column->addLayout(buttons);
    // The window follows its layout's size hint and cannot be resized by hand, so it grows by
    // itself when the replay widgets are shown.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The per-output line wraps within the width of the plots.
    m_perOutput->setFixedWidth(m_plot->sizeHint().width());
    m_replayCaption->setFixedWidth(m_plot->sizeHint().width());

    ShowFigures(0);
}

CNNTrainProgress::~CNNTrainProgress() = default;

// Begins the time of the run. Until then the clock is invalid, and UpdateClock and SetPaused have
// no effect.
void CNNTrainProgress::Start()
{
    m_clock.start();
}

// Takes the time since Start, pauses included; ShowFigures subtracts those for the rate. Once the
// run is finished the value stays frozen, however long the window remains open.
void CNNTrainProgress::UpdateClock()
{
    if (!m_finished && m_clock.isValid())
        m_seconds = double(m_clock.nsecsElapsed()) / 1e9;
}

// Repeated calls with the same state are ignored, so a pause is counted once. A pause begun at 10
// s and ended at 25 s adds 15 to m_pausedSeconds; m_pausedSince is -1 outside a pause.
void CNNTrainProgress::SetPaused(bool paused)
{
    if (paused == Paused() || !m_clock.isValid())
        return;
    if (paused) {
        m_pausedSince = m_clock.nsecsElapsed();
    } else {
        m_pausedSeconds += double(m_clock.nsecsElapsed() - m_pausedSince) / 1e9;
        m_pausedSince = -1;
    }
    m_paused->setVisible(paused);
    AcceptGridClicks();
}

// Lets a click on a grid row put its pattern into the viewer while the run is held or over, not
// while it trains. To be called after each change of either state. The caption offers the click
// only if the network has inputs to show.
void CNNTrainProgress::AcceptGridClicks()
{
    const bool accepted = m_finished || Paused();
    m_grid->SetClicksAccepted(accepted);
    m_gridCaption->setText(text(accepted && m_numInput > 0 ? kTextProgressGridClick : kTextProgressGrid));
}

// Turns the window from a run's monitor into one the user may close, which then deletes it. If
// snapshots were kept, it also opens the slider for going back; without them the replay widgets
// stay hidden.
void CNNTrainProgress::KeepAfterReport()
{
    m_kept = true;
    setAttribute(Qt::WA_DeleteOnClose);
    if (m_replay->Count() == 0)
        return;
    // Saves the final cells first, because showing a snapshot overwrites those of the grid widget.
    SetCurrentGrid(m_grid->Rows(), m_grid->Outputs(), m_grid->Ratios(), m_grid->NumInput(), m_grid->Inputs());
    {
        const QSignalBlocker quiet(m_replaySlider);
        // One position more than there are snapshots: with 5 of them, 0 to 4 are the snapshots and
        // 5 is the current network.
        m_replaySlider->setRange(0, int(m_replay->Count()));
    }
    ShowCurrentNetwork();
    for (QWidget *widget : std::initializer_list<QWidget *>{m_replayCaption, m_replaySlider, m_replayLabel,
                                                            m_useNetwork})
        widget->show();
}

// Stores the network along with the cells the grid widget holds at this moment. For the two to
// belong together, OnProgress of the same call has to come first.
void CNNTrainProgress::KeepSnapshot(const NNet *net, int32_t epochs)
{
    if (m_grid->Rows() > 0)
        m_replay->Keep(net, epochs, m_grid->Rows(), m_grid->Outputs(), m_grid->Ratios(), m_grid->NumInput(),
                       m_grid->Inputs());
    else
        m_replay->Keep(net, epochs);
}

// Takes the vectors by value and moves them in. A caller that passes a snapshot's cells therefore
// hands over copies, and the snapshot remains whole for a later visit.
void CNNTrainProgress::SetCurrentGrid(uint32_t rows, uint32_t outputs, std::vector<double> ratios,
                                      uint32_t numInput, std::vector<double> inputs)
{
    m_currentRows = rows;
    m_currentOutputs = outputs;
    m_currentRatios = std::move(ratios);
    m_currentInputs = numInput;
    m_currentRowInputs = std::move(inputs);
}

// Resets this window's side only: slider to its last position, saved cells, label and button. The
// diagram itself goes back through the viewer's EndReplayPreview.
void CNNTrainProgress::ShowCurrentNetwork()
{
    {
        const QSignalBlocker quiet(m_replaySlider);
        m_replaySlider->setValue(m_replaySlider->maximum());
    }
    // Before KeepAfterReport no cells have been saved, so the grid must be left as it is.
    if (m_kept && m_replay->Count() > 0) {
        m_grid->SetCells(m_currentRows, m_currentOutputs, m_currentRatios, m_currentInputs, m_currentRowInputs);
        m_replayLabel->setText(text(kTextReplayCurrent));
    }
    m_useNetwork->setEnabled(false);
}

// Runs when the slider moves. A position below Count() previews that snapshot in the diagram and
// the grid; the one after the last stands for the current network and ends the preview.
void CNNTrainProgress::ShowReplayPosition(int position)
{
    if (position < 0 || size_t(position) >= m_replay->Count()) {
        // The viewer then calls ShowCurrentNetwork.
        m_viewer->EndReplayPreview();
        ShowCurrentNetwork();
        return;
    }
    const CReplaySnapshot &snapshot = m_replay->At(size_t(position));
    // If the viewer declines the snapshot, the slider jumps back to the current network, so that
    // position and display agree.
    if (!m_viewer->ShowReplayNetwork(snapshot.net)) {
        ShowCurrentNetwork();
        return;
    }
    if (snapshot.gridRows > 0)
        m_grid->SetCells(snapshot.gridRows, snapshot.gridOutputs, snapshot.gridRatios, snapshot.gridInputs,
                         snapshot.gridRowInputs);
    QString label = formatText(kFormatReplayEpochs, int(snapshot.epochs));
    if (!snapshot.finite)
        label += QLatin1Char(' ') + text(kTextReplayNotFinite);
    m_replayLabel->setText(label);
    m_useNetwork->setEnabled(true);
}

// Makes the previewed snapshot the current network. The last slider position has no snapshot
// behind it, and if the viewer declines, nothing here changes.
void CNNTrainProgress::UseShownSnapshot()
{
    const int position = m_replaySlider->value();
    if (position < 0 || size_t(position) >= m_replay->Count())
        return;
    // A reference into the store, read again after UseReplayNetwork returns: that call must not
    // add or drop snapshots.
    const CReplaySnapshot &snapshot = m_replay->At(size_t(position));
    if (!m_viewer->UseReplayNetwork(snapshot.net))
        return;
    // The grid of that call is now the current network's.
    if (snapshot.gridRows > 0)
        SetCurrentGrid(snapshot.gridRows, snapshot.gridOutputs, snapshot.gridRatios, snapshot.gridInputs,
                       snapshot.gridRowInputs);
    ShowCurrentNetwork();
}

namespace {
int s_refreshInterval = 40; // milliseconds
}

void CNNTrainProgress::SetReplayBytes(size_t bytes)
{
    s_replayBytes = bytes;
}

// Shared by all progress windows and read at each OnProgress, so it takes effect at the next call.
// With 0, each call refreshes the display.
void CNNTrainProgress::SetRefreshInterval(int milliseconds)
{
    s_refreshInterval = milliseconds;
}

// Records the figures at each call but redraws only when the refresh interval has passed. With
// calls every 10 ms and an interval of 40, about every fourth call redraws, yet the points in
// between are still taken.
void CNNTrainProgress::OnProgress(int32_t epochs)
{
    UpdateClock();
    // Counted before TakeFigures, which decides by this number whether the new point is kept.
    ++m_callbacks;
    m_lastEpochs = epochs;
    TakeFigures(epochs);
    const bool first = !isVisible();
    if (first || !m_sinceRefresh.isValid() || m_sinceRefresh.elapsed() >= s_refreshInterval) {
        m_sinceRefresh.start();
        ShowFigures(epochs);
        m_plot->update();
    }
    // Shown only now, with the labels already filled, because the window's size is computed from
    // their texts.
    if (first)
        ShowBesideMainWindow();
}

void CNNTrainProgress::OnFinished(int32_t result)
{
    // Has to precede m_finished, after which UpdateClock no longer takes the time.
    UpdateClock();
    m_finished = true;
    // The run is over, stopped or not: nothing is being stopped any more.
    m_stop->setText(text(kTextProgressStop));
    m_stop->setEnabled(false);
    AcceptGridClicks();
    // A run that ended before its first progress call never opened the window, and it stays
    // closed.
    if (!isVisible())
        return;
    // The test that ended a run that met its tolerances gives the last
    // figures; a stopped run keeps those of its last callback.
    if (result >= 0) {
        m_lastEpochs = result;
        TakeFigures(result);
    }
    ShowFigures(m_lastEpochs);
    m_plot->update();
}

// Changes only the button, as an answer to the request; the run itself goes on until OnFinished
// resets the text. A request that arrives after the end is ignored.
void CNNTrainProgress::ShowStopRequested()
{
    if (m_finished)
        return;
    m_stop->setText(text(kTextProgressStopping));
    m_stop->setEnabled(false);
}

void CNNTrainProgress::TakeFigures(int32_t epochs)
{
    // m_stats carries the epoch count of its last test. If that is not this call's count, no new
    // test was made, and the earlier figures stay on display.
    if (m_stats.epochs != epochs)
        return;
    // A copy for the labels, which are refreshed less often than m_stats changes. The pointer is
    // cleared because the per-output counts are copied separately.
    m_shown = m_stats;
    m_shown.failedPerOutput = nullptr;
    if (m_failedPerOutput)
        m_shownPerOutput.assign(m_failedPerOutput.get(), m_failedPerOutput.get() + m_numOutput);
    TakeGrid();

    // A point off the grid of kept points stands in for the newest figures
    // until the next one replaces it.
    const CTrainPoint point = {epochs, m_stats.largestError, m_stats.failedPatterns, m_stats.meanSquaredError};
    if (!m_points.empty() && m_points.back().epochs == epochs) {
        // The test that ends a run at a callback's count comes after it.
        m_points.back() = point;
        m_plot->SetPoints(&m_points, m_stats.patterns);
        return;
    }
    // The provisional last point gives way to the new one, so at most one point lies off the
    // regular step.
    if (m_provisional)
        m_points.pop_back();
    m_points.push_back(point);
    // With m_keepEvery at 2, the point of callback 1 is provisional, that of callback 2 replaces
    // it and is kept, and that of callback 3 is provisional again.
    m_provisional = m_callbacks % m_keepEvery != 0;
    // Thinning waits for a kept point, so that the survivors fit the doubled step. If the bound
    // were 8, the points of callbacks 1 to 8 would shrink to 2, 4, 6 and 8, and the next one kept
    // would be 10.
    if (!m_provisional && m_points.size() >= kMaxPoints) {
        // Every second point goes; the newest stays.
        size_t kept = 0;
        for (size_t i = 1; i < m_points.size(); i += 2)
            m_points[kept++] = m_points[i];
        m_points.resize(kept);
        m_keepEvery *= 2;
    }
    m_plot->SetPoints(&m_points, m_stats.patterns);
}

void CNNTrainProgress::TakeGrid()
{
    if (m_stats.errorRows == 0)
        return;
    // The buffers have room for errorRows rows, but a data set of 4 patterns fills just 4; the
    // rest must not be shown. Rows lie one after another, m_numOutput ratios and m_numInput inputs
    // each.
    const uint32_t rows = std::min(m_stats.errorRows, m_stats.patterns);
    m_grid->SetCells(rows, m_numOutput,
                     std::vector<double>(m_gridRatios.begin(), m_gridRatios.begin() + ptrdiff_t(rows) * m_numOutput),
                     m_numInput,
                     std::vector<double>(m_gridInputs.begin(), m_gridInputs.begin() + ptrdiff_t(rows) * m_numInput));
}

// Writes the labels from m_shown and m_seconds, so TakeFigures and UpdateClock come first. With 90
// s elapsed, 30 of them paused, 1200 epochs give 1200 / 60 = 20 per second.
void CNNTrainProgress::ShowFigures(int32_t epochs)
{
    // The rate counts the time the run trained, not the time a modal box
    // held it.
    double held = m_pausedSeconds;
    // A pause still going on is not yet in m_pausedSeconds; its part up to the last clock reading
    // is added here.
    if (m_pausedSince >= 0)
        held += m_seconds - double(m_pausedSince) / 1e9;
    const double trained = m_seconds - held;
    const double rate = trained > 0.0 ? double(std::max(epochs, 0)) / trained : 0.0;
    // Whole seconds, split for display: 3725 becomes 1:02:05.
    const long whole = long(m_seconds);
    m_epochs->setText(formatText(kFormatProgressEpochs, int(std::max(epochs, 0))));
    m_rate->setText(formatText(kFormatProgressRate, rate));
    m_elapsed->setText(formatText(kFormatProgressElapsed, int(whole / 3600), int(whole / 60 % 60),
                              int(whole % 60)));
    m_largestError->setText(formatText(kFormatProgressLargestError, m_shown.largestError));
    m_meanSquared->setText(formatText(kFormatProgressMeanSquared, m_shown.meanSquaredError));
    m_failed->setText(formatText(kFormatProgressFailed, unsigned(m_shown.failedPatterns),
                             unsigned(m_shown.patterns)));
    QString perOutput = text(kTextProgressPerOutput);
    const size_t shown = std::min<size_t>(m_shownPerOutput.size(), kPerOutputShown);
    for (size_t i = 0; i < shown; ++i)
        perOutput += QLatin1Char(' ') + QString::number(m_shownPerOutput[i]);
    if (m_shownPerOutput.size() > shown)
        perOutput += QLatin1Char(' ') + text(kTextProgressMore);
    m_perOutput->setText(perOutput);
}

// The texts of the labels in use, in display order. isVisibleTo ignores whether the window itself
// is shown, so just the labels hidden on their own, such as the pause note, are left out.
QStringList CNNTrainProgress::FigureTexts() const
{
    QStringList texts;
    for (const QLabel *label : {m_epochs, m_rate, m_elapsed, m_largestError, m_meanSquared, m_failed, m_perOutput,
                                m_paused})
        if (label->isVisibleTo(this))
            texts << label->text();
    return texts;
}

// Tries the right side of the main window, then the left, and otherwise settles against the right
// edge of the screen, overlapping it. On a screen 1920 wide with a main window from 0 to 1599, a
// width of 340 fits neither side and x becomes 1920 - 340 = 1580. QRect::right() is the last pixel
// inside, hence the + 1.
QRect CNNTrainProgress::PlaceBeside(const QRect &mainFrame, const QSize &size, const QRect &available)
{
    int x;
    if (mainFrame.right() + 1 + kGap + size.width() <= available.right() + 1)
        x = mainFrame.right() + 1 + kGap;
    else if (mainFrame.left() - kGap - size.width() >= available.left())
        x = mainFrame.left() - kGap - size.width();
    else
        x = available.right() + 1 - size.width();
    int y = mainFrame.top();
    // The lower bound is applied last, so a window larger than the screen keeps its left and top
    // edges in view.
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void CNNTrainProgress::ShowBesideMainWindow()
{
    // Gives size() its final value, which the placement below depends on.
    adjustSize();
    const QRect mainFrame = m_viewer->frameGeometry();
    QScreen *screen = m_viewer->screen() ? m_viewer->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : mainFrame;
    // The frame of this window is not known before it is shown; its
    // decorations are taken to be those of the main window.
    const QSize frameExtra = mainFrame.size() - m_viewer->geometry().size();
    const QRect frame = PlaceBeside(mainFrame, size() + frameExtra, available);
    move(frame.topLeft());
    show();
}

// Closing depends on the stage: once kept after the report, the window really closes. During a run
// the close is refused and taken as a request to stop; between the end of the run and
// KeepAfterReport it is refused without further effect.
void CNNTrainProgress::closeEvent(QCloseEvent *event)
{
    if (m_kept) {
        // The diagram goes back to the current network.
        m_viewer->EndReplayPreview();
        event->accept();
        return;
    }
    event->ignore();
    if (!m_finished)
        m_viewer->OnRButtonDown(0, QPoint());
}
