// CNNTrainProgress.h - the small window "学習の経過" that watches a training
// run: the epochs so far, epochs per second, the elapsed time, the largest
// error, the failing patterns (also per output), a plot of the largest error
// and of the failing patterns at every progress callback, and a Stop button.
//
// The Train command makes one for each run, hands its Stats() to
// NNTrainFileEx and calls OnProgress from the progress callback and
// OnFinished after the run. After the report a window that showed stays, its
// pass/fail grid answering clicks, until it is closed or the next run starts;
// one that never showed is deleted. The
// window is a tool window owned by the main window; it shows itself, beside
// the main window, at the first callback, so a run that ends within its first
// interval never opens it. It never moves or resizes the main window.
//
// At every callback the window also keeps the network as it stands (see
// training/ReplayStore.h). After the report a slider goes back through those
// snapshots: the diagram and the grid show the network of that call, and
// "このネットワークを使う" makes it the current network, which Undo takes back.
//
// Everything here runs on the user-interface thread at a callback; nothing
// runs between two callbacks, so the window costs the run no time of its own.
#ifndef MAVO_VIEWER_CNNTRAINPROGRESS_H
#define MAVO_VIEWER_CNNTRAINPROGRESS_H

#include <QElapsedTimer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "nnet.h"
#include "training/ReplayStore.h"

class CNNViewer;
class PassFailGrid;
class QCloseEvent;
class QLabel;
class QPushButton;
class QSlider;

// One point of the plots: the figures of one progress callback.
struct CTrainPoint {
    int32_t epochs;
    double largestError;
    uint32_t failedPatterns;
    double meanSquaredError;
};

// The two plots, drawn with QPainter from the points they are given.
class CNNTrainPlot final : public QWidget {
public:
    explicit CNNTrainPlot(QWidget *parent = nullptr);

    // The points to draw, oldest first, and the pattern count (the top of
    // the failing-pattern scale).
    void SetPoints(const std::vector<CTrainPoint> *points, uint32_t patterns);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::vector<CTrainPoint> *m_points = nullptr;
    uint32_t m_patterns = 0;
};

class CNNTrainProgress final : public QWidget {
    Q_OBJECT

public:
    // The largest number of points kept for the plots, about two per pixel
    // of their width; a longer run keeps every second point of its history
    // each time the limit is reached, so memory and painting stay bounded
    // however long it runs.
    static constexpr size_t kMaxPoints = 640;
    // Pixels between the main window and this one.
    static constexpr int kGap = 8;

    // numOutput: the outputs of the network under training (0 when there is
    // none), for the per-output counts; numInput its inputs, for the
    // patterns a click on the pass/fail grid puts into the input boxes.
    CNNTrainProgress(CNNViewer *viewer, uint32_t numOutput, uint32_t numInput = 0);
    ~CNNTrainProgress() override;

    // The figures the engine fills during the run; pass to NNTrainFileEx.
    NNTrainStats *Stats() { return &m_stats; }

    // Starts the clock of the run.
    void Start();

    // While a modal box holds the run (About, for one): "一時停止中" shows,
    // and the time until SetPaused(false) is not counted in the epochs per
    // second. Idempotent.
    void SetPaused(bool paused);
    bool Paused() const { return m_pausedSince >= 0; }

    // At a progress callback of epochs: takes the figures from Stats() (when
    // they belong to this epoch count), adds a plot point, refreshes the
    // texts and plots when the refresh interval has passed since the last
    // refresh, and at the first callback shows the window beside the main
    // window. Asks for a repaint only; the callback's own event processing
    // carries it out.
    void OnProgress(int32_t epochs);

    // The shortest time between two refreshes, 40 ms unless set. A small
    // network reaches its callbacks far more often than anybody can read,
    // and each refresh costs the run a repaint; every callback's figures
    // still go into the plots, and the first callback and the end of a run
    // always show. Tests set 0 to see every callback.
    static void SetRefreshInterval(int milliseconds);

    // After the run, with its result: the figures of the test that ended it
    // (when there was one) are shown, the clock stops and the Stop button is
    // greyed. A window that never showed stays hidden.
    void OnFinished(int32_t result);

    // After the report: the window stays, its grid answering clicks, until
    // the user closes it (it then deletes itself) or the next run starts.
    void KeepAfterReport();

    // ---- going back in the run ----
    // At a progress callback, after OnProgress: keeps net as it stands, with
    // the grid as it shows now, in the replay store.
    void KeepSnapshot(const NNet *net, int32_t epochs);
    const CReplayStore &Replay() const { return *m_replay; }
    // Shown after the report when the store holds a snapshot: position i
    // below Replay().Count() shows snapshot i, the last position the current
    // network.
    QSlider *ReplaySlider() const { return m_replaySlider; }
    QPushButton *UseNetworkButton() const { return m_useNetwork; }
    QLabel *ReplayLabel() const { return m_replayLabel; }
    // The slider back at the current network, the grid as the run left it:
    // the viewer has stopped showing a snapshot.
    void ShowCurrentNetwork();
    // The byte bound of the replay stores made from now on
    // (CReplayStore::kMaxBytes unless set); for the tests.
    static void SetReplayBytes(size_t bytes);

    // A stop has been asked for: the Stop button says so at once and is
    // greyed; the run ends at its next progress call.
    void ShowStopRequested();

    // ---- what the window shows, for the tests ----
    // The figures of the latest callback, shown from its refresh on: epochs,
    // patterns, failedPatterns, largestError (failedPerOutput is null; see
    // FailedPerOutput).
    const NNTrainStats &Shown() const { return m_shown; }
    // The per-output counts last shown (empty without outputs).
    const std::vector<uint32_t> &FailedPerOutput() const { return m_shownPerOutput; }
    const std::vector<CTrainPoint> &Points() const { return m_points; }
    QPushButton *StopButton() const { return m_stop; }
    // Which patterns fail where, from the latest figures shown.
    PassFailGrid *Grid() const { return m_grid; }
    // The texts of the figure lines, top to bottom.
    QStringList FigureTexts() const;

    // Where a window of size goes beside the main window's frame, within the
    // available screen area: to its right when it fits there, else to its
    // left, else at the right edge of the area; top-aligned with the main
    // window and kept inside the area.
    static QRect PlaceBeside(const QRect &mainFrame, const QSize &size, const QRect &available);

protected:
    // A close request during the run asks the run to stop, as the main
    // window's does; the window itself closes after the report.
    void closeEvent(QCloseEvent *event) override;

private:
    // Takes the engine's figures when they belong to epochs.
    void TakeFigures(int32_t epochs);
    void ShowFigures(int32_t epochs);
    void UpdateClock();
    void ShowBesideMainWindow();
    void TakeGrid();
    void AcceptGridClicks();
    void ShowReplayPosition(int position);
    void UseShownSnapshot();
    // The grid of the current network: the run's last, or the snapshot last used.
    void SetCurrentGrid(uint32_t rows, uint32_t outputs, std::vector<double> ratios, uint32_t numInput,
                        std::vector<double> inputs);

    CNNViewer *m_viewer;
    NNTrainStats m_stats;
    std::unique_ptr<uint32_t[]> m_failedPerOutput;
    uint32_t m_numOutput;

    NNTrainStats m_shown;
    std::vector<uint32_t> m_shownPerOutput;
    std::vector<CTrainPoint> m_points;
    uint64_t m_callbacks = 0;  // progress callbacks so far
    uint64_t m_keepEvery = 1;  // a callback adds a point when its number is a multiple of this
    bool m_provisional = false; // the last point is off that grid
    int32_t m_lastEpochs = 0;   // the epoch count last shown
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceRefresh; // invalid until the first refresh
    double m_seconds = 0.0;       // since the start
    double m_pausedSeconds = 0.0; // of those, held by a modal box
    qint64 m_pausedSince = -1;    // the clock's nanoseconds when the pause began, or -1
    bool m_finished = false;
    bool m_kept = false;
    uint32_t m_numInput = 0;
    std::vector<double> m_gridRatios; // the engine fills these (see NNTrainStats)
    std::vector<double> m_gridInputs;

    QLabel *m_epochs;
    QLabel *m_rate;
    QLabel *m_elapsed;
    QLabel *m_largestError;
    QLabel *m_meanSquared;
    QLabel *m_paused;
    QLabel *m_failed;
    QLabel *m_perOutput;
    CNNTrainPlot *m_plot;
    QLabel *m_gridCaption;
    PassFailGrid *m_grid;
    QPushButton *m_stop;

    std::unique_ptr<CReplayStore> m_replay;
    uint32_t m_currentRows = 0, m_currentOutputs = 0, m_currentInputs = 0;
    std::vector<double> m_currentRatios, m_currentRowInputs;
    QLabel *m_replayCaption;
    QSlider *m_replaySlider;
    QLabel *m_replayLabel;
    QPushButton *m_useNetwork;
};

#endif // MAVO_VIEWER_CNNTRAINPROGRESS_H
