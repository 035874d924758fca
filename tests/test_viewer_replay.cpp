// test_viewer_replay.cpp - going back in a training run: the snapshots the
// run keeps at its progress calls, within their byte bound, checked against
// engine runs of a copy stopped at those calls; the progress window's slider
// that shows them; "use this network" and Undo.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CNNViewer.h"
#include "nnet.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "test_net.h"
#include "test_support.h"
#include "training/CNNTrainProgress.h"
#include "training/PassFailGrid.h"
#include "training/ReplayStore.h"
#include "viewer_fake_platform.h"

using mavotest::NetPtr;

namespace {

size_t weightCount(const NNet *net)
{
    return size_t(net->numHidden) * (net->numInput + net->numOutput);
}

size_t nodeCount(const NNet *net)
{
    return size_t(net->numInput) + net->numHidden + net->numOutput;
}

// The whole record, byte for byte: sizes, weights, thresholds, sums and
// activations.
::testing::AssertionResult sameRecord(const NNet *a, const NNet *b)
{
    if (a->numInput != b->numInput || a->numHidden != b->numHidden || a->numOutput != b->numOutput)
        return ::testing::AssertionFailure() << "the sizes differ";
    const size_t thresholds = size_t(a->numHidden) + a->numOutput;
    if (std::memcmp(a->weights, b->weights, sizeof(double) * weightCount(a)) != 0)
        return ::testing::AssertionFailure() << "the weights differ";
    if (std::memcmp(a->thresholds, b->thresholds, sizeof(double) * thresholds) != 0)
        return ::testing::AssertionFailure() << "the thresholds differ";
    if (std::memcmp(a->sums, b->sums, sizeof(double) * thresholds) != 0)
        return ::testing::AssertionFailure() << "the sums differ";
    if (std::memcmp(a->activations, b->activations, sizeof(double) * nodeCount(a)) != 0)
        return ::testing::AssertionFailure() << "the activations differ";
    return ::testing::AssertionSuccess();
}

// The bytes of the four arrays of every kept record: memory the store holds
// whatever it counts besides.
size_t arrayBytes(const CReplayStore &store)
{
    size_t bytes = 0;
    for (size_t i = 0; i < store.Count(); ++i) {
        const NNet *net = store.At(i).net;
        bytes += sizeof(double) * (weightCount(net) + 2 * (size_t(net->numHidden) + net->numOutput) + nodeCount(net));
        bytes += sizeof(double) * (store.At(i).gridRatios.size() + store.At(i).gridRowInputs.size());
    }
    return bytes;
}

// The kept epochs: evenly spaced multiples of one spacing, each call's own
// snapshot, and the newest call last.
void expectEvenlySpacedEndingAt(const CReplayStore &store, int32_t newest)
{
    ASSERT_GT(store.Count(), 0u);
    EXPECT_EQ(store.At(store.Count() - 1).epochs, newest);
    if (store.Count() < 2)
        return;
    const int32_t spacing = store.At(0).epochs;
    for (size_t i = 0; i + 1 < store.Count(); ++i)
        EXPECT_EQ(store.At(i).epochs, spacing * int32_t(i + 1)) << "snapshot " << i;
}

TEST(ReplayStore, KeepsEvenlySpacedCallsWithinItsBoundNewestLast)
{
    srand(19);
    NetPtr net(NNCreate(4, 5, 3));
    // With and without a grid of 6 rows.
    for (const size_t gridRows : {size_t(0), size_t(6)}) {
        SCOPED_TRACE(testing::Message() << "grid rows " << gridRows);
        const size_t cells = gridRows * (3 + 4);
        const size_t one = CReplayStore::SnapshotBytes(net.get(), cells);
        // Room for seven snapshots and a bit.
        CReplayStore store(7 * one + one / 2);
        for (int32_t call = 1; call <= 75; ++call) {
            // Each call's record differs: its first weight is its number.
            net->weights[0] = call;
            net->activations[0] = -call;
            if (gridRows > 0)
                ASSERT_TRUE(store.Keep(net.get(), call, uint32_t(gridRows), 3,
                                       std::vector<double>(gridRows * 3, call), 4,
                                       std::vector<double>(gridRows * 4, -call)));
            else
                ASSERT_TRUE(store.Keep(net.get(), call));
            ASSERT_LE(store.Bytes(), store.MaxBytes());
            ASSERT_LE(arrayBytes(store), store.Bytes());
            EXPECT_EQ(store.Bytes(), store.Count() * one);
            expectEvenlySpacedEndingAt(store, call);
        }
        // Thinned, never below half of what fits.
        EXPECT_GE(store.Count(), 4u);
        EXPECT_LE(store.Count(), 7u);
        for (size_t i = 0; i < store.Count(); ++i) {
            const CReplaySnapshot &snapshot = store.At(i);
            SCOPED_TRACE(snapshot.epochs);
            // The copy made at that call, untouched by later calls.
            EXPECT_EQ(snapshot.net->weights[0], double(snapshot.epochs));
            EXPECT_EQ(snapshot.net->activations[0], -double(snapshot.epochs));
            EXPECT_TRUE(snapshot.finite);
            if (gridRows > 0) {
                EXPECT_EQ(snapshot.gridRatios, std::vector<double>(gridRows * 3, snapshot.epochs));
                EXPECT_EQ(snapshot.gridRowInputs, std::vector<double>(gridRows * 4, -snapshot.epochs));
            }
        }
    }
}

TEST(ReplayStore, RefusesASnapshotBeyondTheBoundAndFindsTheLastFiniteOne)
{
    srand(19);
    NetPtr small(NNCreate(2, 2, 1));
    NetPtr large(NNCreate(20, 20, 20));
    CReplayStore store(3 * CReplayStore::SnapshotBytes(small.get(), 0));
    EXPECT_FALSE(store.Keep(large.get(), 100));
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.Bytes(), 0u);
    EXPECT_EQ(store.LastFinite(), -1);

    ASSERT_TRUE(store.Keep(small.get(), 100));
    ASSERT_TRUE(store.Keep(small.get(), 200));
    // A weight or a threshold that is no longer a number.
    small->thresholds[1] = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(store.Keep(small.get(), 300));
    EXPECT_FALSE(store.At(2).finite);
    EXPECT_EQ(store.LastFinite(), 1);
    small->thresholds[1] = 0.5;
    small->weights[3] = std::nan("");
    ASSERT_TRUE(store.Keep(small.get(), 400));
    EXPECT_FALSE(store.At(store.Count() - 1).finite);
    EXPECT_EQ(store.At(size_t(store.LastFinite())).epochs, 200);
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CNNTrainProgress::SetRefreshInterval(0);
        srand(20261222);
        viewer = std::make_unique<CNNViewer>();
        viewer->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        qApp->installEventFilter(&stopper);
    }

    void TearDown() override
    {
        qApp->removeEventFilter(&stopper);
        viewer.reset();
        CNNTrainProgress::SetReplayBytes(CReplayStore::kMaxBytes);
    }

    // Three inputs, parity and majority over all 8 patterns: parity takes
    // long, so no run below ends on its own.
    std::string parityFile(const char *rates = "0.5,0.5")
    {
        std::string content = std::string("3,2,8,") + rates + "\n0.2,0.2\n";
        for (int p = 0; p < 8; ++p) {
            const int a = p & 1, b = p >> 1 & 1, c = p >> 2 & 1;
            content += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                       std::to_string((a + b + c) % 2) + "," + std::to_string(a + b + c >= 2) + "\n";
        }
        const std::string path = dir.file("parity.csv");
        EXPECT_TRUE(mavotest::writeFile(path, content));
        return path;
    }

    // Asks the run to stop at the progress call of stopAt epochs, from the
    // paint of the progress window that shows that call.
    class Stopper : public QObject {
    public:
        CNNViewer *viewer = nullptr;
        int32_t stopAt = 0;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && viewer && viewer->m_training && viewer->m_progress &&
                watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == viewer->m_progress &&
                viewer->m_progress->Shown().epochs >= stopAt)
                viewer->OnRButtonDown(0, QPoint());
            return false;
        }
    };

    // The Train command on path, stopped at stopAt epochs.
    void train(const std::string &path, int32_t stopAt)
    {
        stopper.viewer = viewer.get();
        stopper.stopAt = stopAt;
        platform.QueueAnswer(QString::fromStdString(path));
        viewer->OnTrainFromFile();
    }

    // What the engine leaves in a copy of start stopped at the progress
    // call of stopAt epochs.
    static NetPtr stoppedAt(const NNet *start, const std::string &path, int32_t stopAt)
    {
        NetPtr copy(NNCopy(start));
        auto stop = [](NNet *, int32_t epochs, void *context) {
            return epochs < *static_cast<int32_t *>(context) ? 1 : 0;
        };
        EXPECT_EQ(NNTrainFile(copy.get(), path.c_str(), 100, stop, &stopAt), stopAt);
        return copy;
    }

    CFakePlatform platform;
    std::unique_ptr<CNNViewer> viewer;
    mavotest::TempDir dir;
    Stopper stopper;
};

TEST_F(ReplayTest, SnapshotsAreTheRunStoppedThereAndTheSliderShowsThemInDiagramAndGrid)
{
    viewer->m_net = NNCreate(3, 3, 2);
    viewer->UpdateMenuState();
    NetPtr start(NNCopy(viewer->m_net));
    // Slow rates: the run does not meet its tolerances within 1300 epochs.
    const std::string path = parityFile("0.1,0.1");
    // Room for four snapshots with their grid of 8 rows: 13 calls thin it.
    const size_t one = CReplayStore::SnapshotBytes(start.get(), 8 * (2 + 3));
    CNNTrainProgress::SetReplayBytes(4 * one);
    train(path, 1300);
    ASSERT_EQ(platform.messages, QStringList{formatText(kFormatTrainReport, 1300, kTextTrainStopped)});

    CNNTrainProgress *window = viewer->m_keptProgress;
    ASSERT_NE(window, nullptr);
    const CReplayStore &replay = window->Replay();
    EXPECT_LE(replay.Bytes(), 4 * one);
    EXPECT_LE(arrayBytes(replay), replay.Bytes());
    ASSERT_GE(replay.Count(), 2u);
    expectEvenlySpacedEndingAt(replay, 1300);
    EXPECT_GT(replay.At(0).epochs, 100) << "13 calls do not fit: the store thinned itself";
    for (size_t i = 0; i < replay.Count(); ++i) {
        SCOPED_TRACE(replay.At(i).epochs);
        NetPtr expected = stoppedAt(start.get(), path, replay.At(i).epochs);
        EXPECT_TRUE(sameRecord(replay.At(i).net, expected.get()));
        EXPECT_EQ(replay.At(i).gridRows, 8u);
    }
    NNet *const trained = viewer->m_net;
    EXPECT_TRUE(sameRecord(trained, replay.At(replay.Count() - 1).net));
    const bool modified = viewer->m_document.IsModified();

    // The slider: one position per snapshot, then the current network.
    QSlider *slider = window->ReplaySlider();
    ASSERT_TRUE(slider->isVisibleTo(window));
    EXPECT_EQ(slider->maximum(), int(replay.Count()));
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_FALSE(window->UseNetworkButton()->isEnabled());
    const std::vector<double> lastGrid = window->Grid()->Ratios();
    for (size_t i = 0; i < replay.Count(); ++i) {
        SCOPED_TRACE(i);
        slider->setValue(int(i));
        EXPECT_TRUE(sameRecord(viewer->m_net, replay.At(i).net));
        EXPECT_NE(viewer->m_net, replay.At(i).net) << "the diagram shows a copy";
        EXPECT_EQ(viewer->m_replayHeld, trained);
        EXPECT_EQ(window->Grid()->Ratios(), replay.At(i).gridRatios);
        EXPECT_EQ(window->ReplayLabel()->text(), formatText(kFormatReplayEpochs, int(replay.At(i).epochs)));
        EXPECT_TRUE(window->UseNetworkButton()->isEnabled());
        // A paint draws it; the network shown is unchanged by it.
        viewer->m_client->repaint();
        EXPECT_TRUE(sameRecord(viewer->m_net, replay.At(i).net));
        EXPECT_EQ(viewer->m_document.IsModified(), modified);
    }
    slider->setValue(slider->maximum());
    EXPECT_EQ(viewer->m_net, trained);
    EXPECT_EQ(viewer->m_replayHeld, nullptr);
    EXPECT_EQ(window->Grid()->Ratios(), lastGrid);
    EXPECT_EQ(window->ReplayLabel()->text(), text(kTextReplayCurrent));

    // A command works on the current network: it ends the showing first.
    slider->setValue(0);
    ASSERT_NE(viewer->m_replayHeld, nullptr);
    viewer->OnCommand(kCommandFileSave, 0); // its dialog cancelled
    EXPECT_EQ(viewer->m_net, trained);
    EXPECT_EQ(viewer->m_replayHeld, nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(window->Grid()->Ratios(), lastGrid);
    // So does closing the window of the run.
    slider->setValue(0);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewer->m_keptProgress, nullptr);
    EXPECT_EQ(viewer->m_net, trained);
    EXPECT_EQ(viewer->m_replayHeld, nullptr);
}

TEST_F(ReplayTest, UseThisNetworkMakesASnapshotCurrentAndUndoBringsTheTrainedOneBack)
{
    viewer->m_net = NNCreate(3, 3, 2);
    viewer->UpdateMenuState();
    const std::string path = parityFile();
    train(path, 500);
    CNNTrainProgress *window = viewer->m_keptProgress;
    ASSERT_NE(window, nullptr);
    const CReplayStore &replay = window->Replay();
    ASSERT_EQ(replay.Count(), 5u);
    // A stopped run is over: its Stop button no longer says it is stopping.
    EXPECT_EQ(window->StopButton()->text(), text(kTextProgressStop));
    EXPECT_FALSE(window->StopButton()->isEnabled());
    NetPtr trained(NNCopy(viewer->m_net));
    // The run itself is on the undo stack; the file is saved, so that the
    // change is seen.
    viewer->m_document.MarkSaved(QString::fromStdString(dir.file("saved.mvo")));
    ASSERT_FALSE(viewer->m_document.IsModified());

    window->ReplaySlider()->setValue(1);
    QTest::mouseClick(window->UseNetworkButton(), Qt::LeftButton);
    EXPECT_TRUE(sameRecord(viewer->m_net, replay.At(1).net));
    EXPECT_EQ(viewer->m_replayHeld, nullptr);
    EXPECT_TRUE(viewer->m_document.IsModified());
    EXPECT_EQ(viewer->m_document.Path(), QString::fromStdString(dir.file("saved.mvo")));
    EXPECT_TRUE(viewer->windowTitle().contains(QLatin1Char('*'))) << viewer->windowTitle().toStdString();
    EXPECT_EQ(window->ReplaySlider()->value(), window->ReplaySlider()->maximum());
    EXPECT_EQ(window->Grid()->Ratios(), replay.At(1).gridRatios);
    EXPECT_FALSE(window->UseNetworkButton()->isEnabled());

    viewer->OnEditUndo();
    EXPECT_TRUE(sameRecord(viewer->m_net, trained.get()));
    EXPECT_FALSE(viewer->m_document.IsModified());

    // Without a current network a snapshot still shows, and the diagram
    // then goes back to none.
    NNFree(viewer->m_net);
    viewer->m_net = nullptr;
    viewer->UpdateMenuState();
    window->ReplaySlider()->setValue(0);
    ASSERT_NE(viewer->m_net, nullptr);
    EXPECT_TRUE(sameRecord(viewer->m_net, replay.At(0).net));
    EXPECT_TRUE(viewer->m_replayShown);
    window->ReplaySlider()->setValue(window->ReplaySlider()->maximum());
    EXPECT_EQ(viewer->m_net, nullptr);
    EXPECT_FALSE(viewer->m_replayShown);
}

} // namespace
