// test_viewer_progress.cpp - the window that watches a training run, driven
// through the real Train command on the offscreen platform; its figures are
// checked against the engine's own figures for the same run of a copy of the
// network.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "resources/text_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "training/CNNTrainProgress.h"
#include "training/PassFailGrid.h"
#include "CNNViewer.h"
#include "nn_text.h"
#include "nnet.h"
#include "resources/texts.h"
#include "test_net.h"
#include "test_support.h"
#include "viewer_fake_platform.h"

using mavotest::NetPtr;

// Failure messages show texts as text.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString T(const char *utf8)
{
    return text(utf8);
}

template <typename... Args>
QString formatted(const char *format, Args... args)
{
    return formatText(format, args...);
}

// Builds a second network of the same shape and copies only its weights and thresholds; the node
// values of the last forward pass are not carried over. Take the copy before a run starts, since
// training changes the original in place.
NetPtr copyNet(const NNet *net)
{
    NetPtr copy(NNCreate(net->numInput, net->numHidden, net->numOutput));
    // Both weight layers lie in one array: a 3-3-2 network has 3 * (3 + 2) = 15 weights, and 3 + 2
    // = 5 thresholds, as input nodes have none.
    const uint32_t weights = net->numHidden * (net->numInput + net->numOutput);
    std::memcpy(copy->weights, net->weights, sizeof(double) * weights);
    std::memcpy(copy->thresholds, net->thresholds, sizeof(double) * (net->numHidden + net->numOutput));
    return copy;
}

// Compares bit for bit, with no tolerance, so a run that differs in the last bit of one weight
// counts as different.
bool sameParameters(const NNet *a, const NNet *b)
{
    const uint32_t weights = a->numHidden * (a->numInput + a->numOutput);
    // The sizes come first: && stops at a mismatch, so memcmp never reads past the arrays of the
    // smaller network.
    return a->numInput == b->numInput && a->numHidden == b->numHidden && a->numOutput == b->numOutput &&
           std::memcmp(a->weights, b->weights, sizeof(double) * weights) == 0 &&
           std::memcmp(a->thresholds, b->thresholds, sizeof(double) * (a->numHidden + a->numOutput)) == 0;
}

// The figures of one callback of a reference run, per-output counts included.
struct Figures {
    int32_t epochs;
    uint32_t patterns;
    uint32_t failedPatterns;
    double largestError;
    // A copy of the counts. The engine's stats hold only a pointer to them, and the next callback
    // would overwrite what it points to.
    std::vector<uint32_t> failedPerOutput;
};

// The context passed through the engine to recordFigures. While a run is on, stats points into
// perOutput, so the struct must stay where it is until the run returns.
struct ReferenceRun {
    NNTrainStats stats{};
    std::vector<uint32_t> perOutput;
    std::vector<Figures> callbacks;
    int32_t stopAt = 0; // 0: never stop
};

// Copies the live stats into a new entry and returns nonzero to go on or 0 to stop. With stopAt
// 300 the calls at 100 and 200 go on and the one at 300 ends the run, which leaves three entries.
int recordFigures(NNet *, int32_t epochs, void *context)
{
    auto &run = *static_cast<ReferenceRun *>(context);
    run.callbacks.push_back({run.stats.epochs, run.stats.patterns, run.stats.failedPatterns,
                             run.stats.largestError, run.perOutput});
    return run.stopAt == 0 || epochs < run.stopAt;
}

// NNTrainFileEx on net with interval 100, recording the figures of every
// callback; the run stops at stopAt (0: when the tolerances are met).
int32_t referenceRun(NNet *net, const std::string &path, int32_t stopAt, ReferenceRun *run)
{
    // Sized before its address is taken: assign may reallocate, and the pointer stored on the next
    // line would then dangle.
    run->perOutput.assign(net->numOutput, 0);
    run->stats.failedPerOutput = run->perOutput.data();
    run->stopAt = stopAt;
    return NNTrainFileEx(net, path.c_str(), 100, recordFigures, run, &run->stats);
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // Installs itself on the widget and takes itself off again when destroyed, so the widget must
    // outlive the counter.
    explicit PaintCounter(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { m_widget->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        count += watched == m_widget && event->type() == QEvent::Paint;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }

private:
    QWidget *m_widget;
};

// Calls onPaint at every paint of a progress window.
class ProgressPaints : public QObject {
public:
    // Filters at the application and not at a window, because the progress window does not exist
    // yet when a test sets up its watch. Paints of child widgets are traced to their window in
    // eventFilter.
    ProgressPaints() { qApp->installEventFilter(this); }
    ~ProgressPaints() override { qApp->removeEventFilter(this); }
    std::function<void(CNNTrainProgress *)> onPaint;

private:
    // Differs from the -1 epochs of a window that has no figures yet, so a paint before the first
    // callback would be reported too and would upset a test's count of paints.
    int32_t m_lastEpochs = -2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once per figures shown: a callback repaints the window or only
        // some of its parts.
        if (event->type() == QEvent::Paint && onPaint && watched->isWidgetType())
            if (auto *window = qobject_cast<CNNTrainProgress *>(static_cast<QWidget *>(watched)->window()))
                if (window->Shown().epochs != m_lastEpochs) {
                    // Stored before onPaint is called, so a further paint of the same figures
                    // during that call does not report them twice.
                    m_lastEpochs = window->Shown().epochs;
                    onPaint(window);
                }
        return false;
    }
};

// Searches the top-level windows of the whole application, so it also finds a window that the
// viewer no longer points to.
bool aProgressWindowIsVisible()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<CNNTrainProgress *>(window) && window->isVisible())
            return true;
    return false;
}

// After the report the window of the run stays for its pass/fail grid, the
// run over: it is the only one shown and has nothing left to stop.
bool onlyTheKeptWindowIsVisible(const CNNViewer &viewer)
{
    int visible = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *progress = qobject_cast<CNNTrainProgress *>(window); progress && window->isVisible()) {
            // One visible progress window that is not the kept one, or that still has its Stop
            // button enabled, is enough to fail. Hidden windows are passed over.
            if (progress != viewer.m_keptProgress || progress->StopButton()->isEnabled())
                return false;
            ++visible;
        }
    return visible == 1;
}

class TrainProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every callback refreshes, however quickly the next one comes.
        CNNTrainProgress::SetRefreshInterval(0);
        // A fixed seed, so that the starting weights drawn from rand() are the same each time the
        // tests run.
        srand(20261222);
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Destroys the viewer while the platform and the temporary folder still exist; left to the
    // members' own order, the folder would go first.
    void TearDown() override { viewer.reset(); }

    // Replaces the viewer's network and frees the one before, so a pointer returned by an earlier
    // call is dead afterwards. The new network belongs to the viewer.
    NNet *giveNetwork(uint32_t numInput, uint32_t numHidden, uint32_t numOutput)
    {
        if (viewer->m_net)
            NNFree(viewer->m_net);
        viewer->m_net = NNCreate(numInput, numHidden, numOutput);
        viewer->UpdateMenuState();
        return viewer->m_net;
    }

    // Three inputs, two outputs (parity and majority) over all 8 patterns:
    // parity takes long, so every callback sees failing patterns.
    std::string parityFile()
    {
        std::string content = "3,2,8,0.5,0.5\n0.2,0.2\n";
        for (int p = 0; p < 8; ++p) {
            // The bits of p are the three inputs. Pattern 6 gives 0, 1, 1 with sum 2, so parity is
            // 0 and majority is 1, and the line reads 0,1,1,0,1. The grid test decodes pattern
            // numbers the same way.
            const int a = p & 1, b = p >> 1 & 1, c = p >> 2 & 1;
            content += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                       std::to_string((a + b + c) % 2) + "," + std::to_string(a + b + c >= 2) + "\n";
        }
        const std::string path = dir.file("parity.csv");
        EXPECT_TRUE(mavotest::writeFile(path, content));
        return path;
    }

    QString report(int epochs, const char *word)
    {
        return formatted(kFormatTrainReport, epochs, word);
    }

    // Declared before the viewer, so it is in place when the viewer is created and outlives it.
    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
    mavotest::TempDir dir;
};

// A copy of the network is trained first, on the same file and up to the same epoch, with each
// callback recorded. The real command then runs on the original, and every paint of its window is
// held against that record.
TEST_F(TrainProgressTest, OpensAtTheFirstCallbackWithItsFiguresAndStopsTheRunLikeARightPress)
{
    // Stopped with the Stop button, and with a close request on the window.
    for (bool useButton : {true, false}) {
        SCOPED_TRACE(useButton ? "Stop button" : "close request");
        NNet *net = giveNetwork(3, 3, 2);
        const std::string path = parityFile();
        NetPtr reference = copyNet(net);
        ReferenceRun expected;
        ASSERT_EQ(referenceRun(reference.get(), path, 300, &expected), 300);
        ASSERT_EQ(expected.callbacks.size(), 3u);
        // If no pattern failed at 300, the run could end by itself there, and the test would not
        // show that the button or the close request stopped it.
        ASSERT_GT(expected.callbacks[2].failedPatterns, 0u) << "the run would end on its own";

        const QRect mainGeometry = viewer->geometry();
        struct Seen {
            int32_t training;
            NNTrainStats figures;
            // Kept apart from figures, whose own field for these counts is just a pointer into
            // memory the run goes on changing.
            std::vector<uint32_t> perOutput;
            QStringList texts;
            QRect mainGeometry;
        };
        std::vector<Seen> paints;
        ProgressPaints watch;
        bool stopped = false;
        watch.onPaint = [&](CNNTrainProgress *window) {
            paints.push_back({viewer->m_training, window->Shown(), window->FailedPerOutput(),
                              window->FigureTexts(), viewer->geometry()});
            // Handled among the events of that same callback.
            if (window->Shown().epochs == 300 && !stopped) {
                // Set before the stop is queued, so it is queued once even if the figures for 300
                // epochs are reported again.
                stopped = true;
                // Queued and not done here, since this code runs inside a paint event. With the
                // window as context object, Qt drops the call if the window is destroyed first.
                QTimer::singleShot(0, window, [window, useButton] {
                    if (useButton)
                        QTest::mouseClick(window->StopButton(), Qt::LeftButton);
                    else
                        window->close();
                });
            }
        };
        std::vector<bool> visibleDuringReport;
        platform.onMessage = [&](const QString &) {
            visibleDuringReport.push_back(viewer->m_progress && viewer->m_progress->isVisible());
        };
        platform.messages.clear();
        platform.QueueAnswer(QString::fromStdString(path));
        viewer->OnTrainFromFile();

        // The same report, with the same epoch count, is expected for both ways of stopping.
        EXPECT_EQ(platform.messages, QStringList{report(300, kTextTrainStopped)});
        // Bit-for-bit equality with the unwatched run shows that the window and the way of
        // stopping do not affect the training.
        EXPECT_TRUE(sameParameters(net, reference.get()));
        ASSERT_FALSE(paints.empty());
        // The first paint, inside the first callback, shows its figures.
        const Seen &first = paints.front();
        const Figures &at100 = expected.callbacks[0];
        EXPECT_EQ(first.training, 1);
        EXPECT_EQ(first.figures.epochs, 100);
        EXPECT_EQ(first.figures.patterns, 8u);
        EXPECT_EQ(first.figures.failedPatterns, at100.failedPatterns);
        EXPECT_EQ(first.figures.largestError, at100.largestError);
        EXPECT_EQ(first.perOutput, at100.failedPerOutput);
        // An ASSERT, because the lines below index into the list.
        ASSERT_EQ(first.texts.size(), 7);
        EXPECT_EQ(first.texts[0], formatted(kFormatProgressEpochs, 100));
        EXPECT_EQ(first.texts[3], formatted(kFormatProgressLargestError, at100.largestError));
        // The mean of the squared errors lies above 0 and below the square
        // of the largest (the engine's test checks its bits).
        EXPECT_GT(first.figures.meanSquaredError, 0.0);
        EXPECT_LE(first.figures.meanSquaredError, at100.largestError * at100.largestError);
        EXPECT_EQ(first.texts[4], formatted(kFormatProgressMeanSquared, first.figures.meanSquaredError));
        EXPECT_EQ(first.texts[5], formatted(kFormatProgressFailed, unsigned(at100.failedPatterns), 8u));
        EXPECT_EQ(first.texts[6], T(kTextProgressPerOutput) + QStringLiteral(" %1 %2")
                                                             .arg(at100.failedPerOutput[0])
                                                             .arg(at100.failedPerOutput[1]));
        // Repainted at every callback with that callback's figures.
        ASSERT_EQ(paints.size(), 3u);
        for (size_t i = 0; i < paints.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(paints[i].training, 1);
            EXPECT_EQ(paints[i].figures.epochs, expected.callbacks[i].epochs);
            EXPECT_EQ(paints[i].figures.failedPatterns, expected.callbacks[i].failedPatterns);
            EXPECT_EQ(paints[i].figures.largestError, expected.callbacks[i].largestError);
            EXPECT_TRUE(paints[i].mainGeometry == mainGeometry) << "the main window moved or changed size";
        }
        ASSERT_EQ(visibleDuringReport.size(), 1u);
        EXPECT_TRUE(visibleDuringReport[0]) << "the window stays open until the report is closed";
        EXPECT_EQ(viewer->m_progress, nullptr);
        EXPECT_TRUE(onlyTheKeptWindowIsVisible(*viewer));
        EXPECT_TRUE(viewer->geometry() == mainGeometry);
        // The request must be cleared after the run, or it would carry over into the next one.
        EXPECT_EQ(viewer->m_stopRequested, 0);
        EXPECT_TRUE(viewer->isVisible());
    }
}

TEST_F(TrainProgressTest, PlotsEveryCallbackAndShowsTheFiguresThatEndAConvergingRun)
{
    // A 2-3-1 start on the XOR patterns that converges after some callbacks.
    const std::string path = dir.file("xor.csv");
    ASSERT_TRUE(mavotest::writeFile(path, "2,1,4,0.5,0.5\n0.1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    NetPtr reference;
    ReferenceRun expected;
    // Not a wanted count, so the search loop below is entered at least once.
    int32_t epochs = -1;
    // (A count that is a multiple of 100 would end at a callback's count.)
    auto wanted = [](int32_t n) { return n > 300 && n < 100000 && n % 100 != 0; };
    // Tries up to 49 seeds. For each one a copy is trained and the viewer keeps the untrained
    // start, so when the loop ends the viewer holds the start that led to the count found. A start
    // that does not converge is stopped at 100000, which wanted() rejects.
    for (unsigned seed = 1; seed < 50 && !wanted(epochs); ++seed) {
        srand(seed);
        giveNetwork(2, 3, 1);
        reference = copyNet(viewer->m_net);
        // Starts from an empty record; otherwise the callbacks of rejected seeds would stay in the
        // list.
        expected = ReferenceRun();
        epochs = referenceRun(reference.get(), path, 100000, &expected);
    }
    ASSERT_TRUE(wanted(epochs)) << "no start converges after a few callbacks";

    std::vector<CTrainPoint> pointsAtReport;
    NNTrainStats shownAtReport{};
    // Starts as true so that the check for false below fails if the report never comes.
    bool stopEnabledAtReport = true;
    platform.onMessage = [&](const QString &) {
        // Inside a lambda an ASSERT leaves just the lambda; the checks after the run still take
        // place.
        ASSERT_NE(viewer->m_progress, nullptr);
        pointsAtReport = viewer->m_progress->Points();
        shownAtReport = viewer->m_progress->Shown();
        stopEnabledAtReport = viewer->m_progress->StopButton()->isEnabled();
    };
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(epochs, kTextTrainCompleted)});
    EXPECT_TRUE(sameParameters(viewer->m_net, reference.get()));

    // Every callback's point, then the test that ended the run.
    ASSERT_EQ(pointsAtReport.size(), expected.callbacks.size() + 1);
    for (size_t i = 0; i < expected.callbacks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pointsAtReport[i].epochs, expected.callbacks[i].epochs);
        EXPECT_EQ(pointsAtReport[i].largestError, expected.callbacks[i].largestError);
        EXPECT_EQ(pointsAtReport[i].failedPatterns, expected.callbacks[i].failedPatterns);
    }
    EXPECT_EQ(pointsAtReport.back().epochs, epochs);
    EXPECT_EQ(pointsAtReport.back().failedPatterns, 0u);
    EXPECT_EQ(shownAtReport.epochs, epochs);
    EXPECT_EQ(shownAtReport.failedPatterns, 0u);
    // After the run returns, the reference stats hold the figures of the test that ended it, not
    // those of the last callback.
    EXPECT_EQ(shownAtReport.largestError, expected.stats.largestError);
    EXPECT_FALSE(stopEnabledAtReport) << "nothing left to stop";
    EXPECT_TRUE(onlyTheKeptWindowIsVisible(*viewer));
}

TEST_F(TrainProgressTest, ARunWithoutACallbackNeverOpensTheWindow)
{
    const std::string met = dir.file("met.csv");
    // A tolerance of 1.0 is already met by the test before the first epoch, so the report counts 0
    // epochs.
    ASSERT_TRUE(mavotest::writeFile(met, "2,1,4,0.5,0.5\n1.0\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    const std::string wrongSizes = dir.file("wrong.csv");
    // Declares five inputs for a network that has two, so the run is refused.
    ASSERT_TRUE(mavotest::writeFile(wrongSizes, "5,1,1,0.5,0.5\n0.1\n0,0,0,0,0,0\n"));
    struct Case {
        const char *name;
        std::string path;
        QString report;
    } cases[] = {
        {"tolerances met", met, report(0, kTextTrainCompleted)},
        {"file does not match", wrongSizes, T(kTextTrainFailed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        giveNetwork(2, 3, 1);
        // Starts as true, so a report that never appears fails the check below.
        bool visibleDuringReport = true;
        platform.onMessage = [&](const QString &) { visibleDuringReport = aProgressWindowIsVisible(); };
        platform.messages.clear();
        platform.QueueAnswer(QString::fromStdString(c.path));
        viewer->OnTrainFromFile();
        ASSERT_EQ(platform.messages.size(), 1);
        // The fixed report; a refused file adds its reason on a second line.
        EXPECT_EQ(platform.messages[0].section(QLatin1Char('\n'), 0, 0), c.report);
        EXPECT_FALSE(visibleDuringReport);
        EXPECT_EQ(viewer->m_progress, nullptr);
    }
}

TEST_F(TrainProgressTest, ALongRunKeepsABoundedEvenlySpacedHistoryEndingAtTheNewest)
{
    // Driven by hand without an engine: the test fills the stats the window exposes and then calls
    // OnProgress, as a run would.
    CNNTrainProgress window(viewer.get(), 1);
    NNTrainStats *stats = window.Stats();
    const int32_t callbacks = 5000;
    for (int32_t i = 1; i <= callbacks; ++i) {
        stats->epochs = 100 * i;
        stats->patterns = 10;
        stats->failedPatterns = uint32_t(i % 11);
        // Both figures follow from i alone, so the checks below can work out a kept point's
        // expected values from its epoch count.
        stats->largestError = 1.0 / i;
        window.OnProgress(100 * i);
        const std::vector<CTrainPoint> &points = window.Points();
        ASSERT_LE(points.size(), CNNTrainProgress::kMaxPoints);
        ASSERT_EQ(points.back().epochs, 100 * i) << "the newest figures are plotted";
    }
    const std::vector<CTrainPoint> &points = window.Points();
    // A lower bound as well, since a history thinned down to a few points would also pass the
    // limit in the loop.
    ASSERT_GT(points.size(), CNNTrainProgress::kMaxPoints / 4);
    // Before the newest point, every kept point is a callback on one grid.
    const int32_t step = points[1].epochs - points[0].epochs;
    // The first point lies one step from zero, so the kept epochs are multiples of the step: with
    // a step of 400 they would be 400, 800, 1200 and so on.
    EXPECT_EQ(points[0].epochs, step);
    // Stops before the last point, which is the newest callback and may lie off the grid.
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].epochs - points[i - 1].epochs, step);
        // Exact equality holds: for i = 3, 100.0 / 300 and 1.0 / 3 are the same quotient, and IEEE
        // division rounds both to the same double.
        EXPECT_EQ(points[i].largestError, 100.0 / points[i].epochs);
        EXPECT_EQ(points[i].failedPatterns, uint32_t(points[i].epochs / 100 % 11));
    }
    EXPECT_TRUE(window.isVisible()) << "shown at the first callback";
}

TEST_F(TrainProgressTest, QuickCallbacksRefreshTheTextsAtMostOncePerInterval)
{
    // Far longer than the test takes, so no refresh can come from the interval running out.
    CNNTrainProgress::SetRefreshInterval(3600 * 1000);
    CNNTrainProgress window(viewer.get(), 1);
    NNTrainStats *stats = window.Stats();
    auto callback = [&](int32_t epochs) {
        stats->epochs = epochs;
        stats->patterns = 4;
        stats->failedPatterns = 3;
        stats->largestError = 0.5;
        window.OnProgress(epochs);
    };
    const QString at100 = formatted(kFormatProgressEpochs, 100);
    callback(100);
    EXPECT_EQ(window.FigureTexts().value(0), at100) << "the first callback always shows";
    callback(200);
    callback(300);
    EXPECT_EQ(window.FigureTexts().value(0), at100) << "refreshed before the interval passed";
    EXPECT_EQ(window.Points().size(), 3u) << "every callback is plotted";
    // The end of the run refreshes the texts whatever the interval says; otherwise the window
    // would be left showing the figures for 100 epochs.
    window.OnFinished(300);
    EXPECT_EQ(window.FigureTexts().value(0), formatted(kFormatProgressEpochs, 300)) << "the end always shows";
    // The setting belongs to the class, not to one window, so it is put back for the tests that
    // follow.
    CNNTrainProgress::SetRefreshInterval(0);
}

TEST(TrainProgressPlacement, BesideTheMainWindowWithinTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(300, 400);
    const int gap = CNNTrainProgress::kGap;
    // With a width of 300 on a 1280 screen: a main window from 500 to 1200 leaves 80 on the right,
    // so the left side is used. One from 200 to 1100 leaves 180 and 200, so the window goes to
    // 1280 - 300 = 980 and overlaps it.
    struct Case {
        const char *name;
        QRect main;
        // The height is fitted too: a top at 600 would end at 1000 on a screen 800 high, so it
        // moves up to 400, and a top at -30 becomes 0.
        QPoint expected;
    } cases[] = {
        {"room on the right", QRect(100, 50, 600, 500), QPoint(700 + gap, 50)},
        {"room only on the left", QRect(500, 50, 700, 500), QPoint(500 - gap - 300, 50)},
        {"no room: at the right edge", QRect(200, 50, 900, 500), QPoint(980, 50)},
        {"kept above the bottom", QRect(100, 600, 600, 150), QPoint(700 + gap, 400)},
        {"kept below the top", QRect(100, -30, 600, 500), QPoint(700 + gap, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = CNNTrainProgress::PlaceBeside(c.main, size, screen);
        EXPECT_EQ(placed.size(), size);
        EXPECT_EQ(placed.topLeft(), c.expected);
        EXPECT_TRUE(screen.contains(placed));
    }
}

TEST_F(TrainProgressTest, BetweenProgressCallsTheWindowPaintsAndShowsAStopRequestAtOnce)
{
    // The run works on its own thread: before its first progress call the
    // window already repaints, and a right click says "stopping" on the Stop
    // button at once; the run then ends at that first call, 100 epochs.
    NNet *net = giveNetwork(3, 3, 2);
    const std::string path = parityFile();
    NetPtr reference = copyNet(net);
    // Trains the copy for exactly 100 epochs without a callback, the state in which the stopped
    // run must end.
    ASSERT_EQ(NNTrainFile(reference.get(), path.c_str(), 100, nullptr, nullptr), 100);

    bool handled = false;
    int paintsBeforeFirstCall = 0;
    QString stopText;
    bool stopEnabled = true;
    // Queued before the command because OnTrainFromFile does not return until the run is over; the
    // event loop it keeps going during the run delivers this call.
    QTimer::singleShot(0, viewer.get(), [&] {
        ASSERT_EQ(viewer->m_training, 1);
        ASSERT_NE(viewer->m_progress, nullptr);
        // No plotted point yet means that no progress call has been handled.
        handled = viewer->m_progress->Points().empty();
        PaintCounter paints(viewer->m_client);
        // repaint() paints before it returns, so the count can be read on the next line.
        viewer->m_client->repaint();
        paintsBeforeFirstCall = paints.count;
        QTest::mouseClick(viewer->m_client, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        stopText = viewer->m_progress->StopButton()->text();
        stopEnabled = viewer->m_progress->StopButton()->isEnabled();
    });
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    EXPECT_TRUE(handled) << "handled before the first progress call";
    EXPECT_EQ(paintsBeforeFirstCall, 1);
    EXPECT_EQ(stopText, T(kTextProgressStopping));
    EXPECT_FALSE(stopEnabled);
    EXPECT_EQ(platform.messages, QStringList{report(100, kTextTrainStopped)});
    EXPECT_TRUE(sameParameters(net, reference.get()));
}

TEST_F(TrainProgressTest, TheGridShowsTheRunsToleranceTestAndAClickedRowBecomesTheInputs)
{
    // Stopped at its first call (100 epochs): the grid holds the test made
    // before the hundredth epoch, that of the network after 99.
    NNet *net = giveNetwork(3, 3, 2);
    const std::string path = parityFile();
    NetPtr tested = copyNet(net);
    // Stopped one epoch short, this copy has the weights that the last tolerance test of the real
    // run saw.
    ASSERT_EQ(NNTrainFile(tested.get(), path.c_str(), 99, nullptr, nullptr), 99);
    QTimer::singleShot(0, viewer.get(), [&] {
        QTest::mouseClick(viewer->m_client, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    });
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    ASSERT_EQ(platform.messages, QStringList{report(100, kTextTrainStopped)});

    // The window stays after the report, its grid one row per pattern.
    CNNTrainProgress *window = viewer->m_keptProgress;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(viewer->m_progress, nullptr);
    PassFailGrid *grid = window->Grid();
    ASSERT_EQ(grid->Rows(), 8u);
    ASSERT_EQ(grid->Outputs(), 2u);
    // Must match the tolerance line that parityFile writes.
    const double tolerance = 0.2;
    std::vector<double> errors(2);
    int failing = 0;
    for (uint32_t p = 0; p < 8; ++p) {
        const double inputs[3] = {double(p & 1), double(p >> 1 & 1), double(p >> 2 & 1)};
        const int sum = (p & 1) + (p >> 1 & 1) + (p >> 2 & 1);
        const double targets[2] = {double(sum % 2), double(sum >= 2)};
        NNError(tested.get(), inputs, targets, errors.data());
        for (uint32_t o = 0; o < 2; ++o) {
            SCOPED_TRACE(testing::Message() << "pattern " << p << " output " << o);
            const double q = grid->Ratio(p, o);
            // A ratio of up to 1 is a pass: an error of 0.3 against 0.2 gives 1.5 and fails. The
            // verdict must agree exactly, while the ratio itself may differ by rounding.
            EXPECT_EQ(q <= 1.0, errors[o] <= tolerance);
            EXPECT_NEAR(q, errors[o] / tolerance, 1e-15);
            // Written as a negated <= so that an error that is not a number counts as failing.
            failing += !(errors[o] <= tolerance);
        }
    }
    // Without a failing cell the comparison above would have tested passes only.
    EXPECT_GT(failing, 0);

    // A click on row 6 puts pattern 6 (inputs 0, 1, 1) in and runs forward.
    window->show();
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, grid->RowCentre(6));
    const double wanted[3] = {0.0, 1.0, 1.0};
    double outputs[2];
    // The expected outputs come from a copy of the trained network, so that computing them does
    // not write into the record under test.
    NetPtr forward = copyNet(viewer->m_net);
    NNRun(forward.get(), wanted, outputs);
    for (uint32_t i = 0; i < 3; ++i) {
        // A value no input of this pattern has, so a read that leaves it untouched fails the
        // check.
        double value = -1.0;
        NNGetNode(viewer->m_net, i, nullptr, nullptr, &value);
        EXPECT_EQ(value, wanted[i]) << "input " << i;
    }
    for (uint32_t o = 0; o < 2; ++o) {
        double value = -1.0;
        // Nodes are numbered inputs first, then hidden, then outputs, so the two outputs are nodes
        // 6 and 7.
        NNGetNode(viewer->m_net, 3 + 3 + o, nullptr, nullptr, &value);
        EXPECT_EQ(value, outputs[o]) << "output " << o;
    }
    // Closing the kept window deletes it; the next run starts without it.
    window->close();
    // Qt carries out a deferred deletion from an event loop, and none is running here, so the
    // pending event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewer->m_keptProgress, nullptr);
}

TEST_F(TrainProgressTest, AnInputTypedDuringARunRunsTheRecordForwardAtTheNextCall)
{
    // The window edits the copy it shows; the trained record gets the typed
    // input at the next progress call, run forward over its own inputs, as
    // the edit would on one thread. Training itself is not touched by it.
    NNet *net = giveNetwork(3, 3, 2);
    const std::string path = parityFile();
    NetPtr reference = copyNet(net);
    ASSERT_EQ(NNTrainFile(reference.get(), path.c_str(), 100, nullptr, nullptr), 100);
    QTimer::singleShot(0, viewer.get(), [&] {
        // Stands in for a user typing 0.75 into the second input. The stop request follows in the
        // same call, so both are waiting when the first progress call comes.
        viewer->m_editNode = 1;
        viewer->m_edit->setText(QStringLiteral("0.75"));
        viewer->CommitEdit();
        viewer->OnRButtonDown(0, QPoint());
    });
    platform.QueueAnswer(QString::fromStdString(path));
    viewer->OnTrainFromFile();
    EXPECT_EQ(platform.messages, QStringList{report(100, kTextTrainStopped)});
    // The reference: 100 epochs, then the edit over the record's inputs.
    std::vector<double> inputs(3), outputs(2);
    // Reads the inputs that training left in the record. This has to come before NNRun, which
    // replaces them; just input 1 is changed.
    for (uint32_t i = 0; i < 3; ++i)
        NNGetNode(reference.get(), i, nullptr, nullptr, &inputs[i]);
    inputs[1] = 0.75;
    NNRun(reference.get(), inputs.data(), outputs.data());
    // The typed input may change node values but not a single weight or threshold.
    EXPECT_TRUE(sameParameters(net, reference.get()));
    // All 3 + 3 + 2 nodes are compared, sums as well as activations, so a typed input that was
    // stored but not run forward would show up in the hidden and output nodes.
    for (uint32_t node = 0; node < 8; ++node) {
        double a = 0, b = 0, sa = 0, sb = 0;
        NNGetNode(net, node, nullptr, &sa, &a);
        NNGetNode(reference.get(), node, nullptr, &sb, &b);
        EXPECT_EQ(a, b) << node;
        EXPECT_EQ(sa, sb) << node;
    }
}

} // namespace
