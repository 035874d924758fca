// test_viewer_pause.cpp - a modal box that holds a training run: the progress
// window says "一時停止中" while it does, and the epochs per second leave the
// wait out. The real window and run on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CNNViewer.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "test_support.h"
#include "training/CNNTrainProgress.h"
#include "viewer_fake_platform.h"

namespace {

// The epochs per second the window shows.
double ShownRate(const CNNTrainProgress &window)
{
    const QString line = window.FigureTexts().value(1);
    const QString digits = line.section(QLatin1Char(' '), -2, -2);
    return digits.toDouble();
}

TEST(PauseTest, TheWaitOfAPauseIsNotCountedInTheRate)
{
    CNNViewer viewer;
    CNNTrainProgress window(&viewer, 1);
    window.Start();
    window.SetPaused(true);
    EXPECT_TRUE(window.Paused());
    EXPECT_TRUE(window.FigureTexts().contains(text(kTextProgressPaused)));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    window.SetPaused(false);
    EXPECT_FALSE(window.FigureTexts().contains(text(kTextProgressPaused)));
    window.OnProgress(100);
    // 100 epochs in 0.6 s would be under 170 a second; without the pause the
    // time is far below 0.25 s.
    EXPECT_GT(ShownRate(window), 400.0) << window.FigureTexts().value(1).toStdString();
}

// About opened during a run: the next progress call waits, the window says
// so; closing About lets the run go on.
TEST(PauseTest, AboutHoldsTheRunAndTheWindowSaysPaused)
{
    CFakePlatform platform;
    mavotest::TempDir dir;
    // A tolerance of -1: no pattern ever passes, the run goes on until stopped.
    const std::string data = dir.file("never.csv");
    ASSERT_TRUE(mavotest::writeFile(data, "2,1,4,0.5,0.5\n-1\n0,0,0\n0,1,1\n1,0,1\n1,1,0\n"));
    CNNViewer viewer;
    viewer.m_net = NNCreate(2, 3, 1);
    viewer.UpdateMenuState();
    viewer.show();
    CNNTrainProgress::SetRefreshInterval(0);

    bool pausedInAbout = false, pausedTextShown = false, goesOnAfter = false;
    // The epochs shown while held: -1 when the run is held at its first call,
    // before any figures were shown (About opened before that call came).
    bool held = false;
    int32_t heldAt = -1;
    platform.onMessage = [&](const QString &message) {
        if (message != text(kTextAbout))
            return;
        // Inside the About box: wait for the run to reach a call and be held.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && !(viewer.m_progress && viewer.m_progress->Paused()))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        pausedInAbout = viewer.m_progress && viewer.m_progress->Paused();
        if (pausedInAbout) {
            pausedTextShown = viewer.m_progress->FigureTexts().contains(text(kTextProgressPaused));
            heldAt = viewer.m_progress->Shown().epochs;
            held = true;
            // Held: no further call while the box is open.
            QTest::qWait(100);
            pausedInAbout = heldAt == viewer.m_progress->Shown().epochs;
        }
    };
    QTimer::singleShot(50, &viewer, [&] { viewer.OnAbout(); });
    // After About: wait for a later call, then stop.
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer limit;
    limit.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A run that never gets held is stopped all the same.
        if (limit.elapsed() > 20000) {
            poll.stop();
            viewer.OnRButtonDown(0, QPoint());
            return;
        }
        if (!held || !viewer.m_progress || viewer.m_progress->Shown().epochs <= heldAt)
            return;
        goesOnAfter = !viewer.m_progress->Paused();
        poll.stop();
        viewer.OnRButtonDown(0, QPoint());
    });
    poll.start();
    platform.QueueAnswer(QString::fromStdString(data));
    viewer.OnTrainFromFile();
    CNNTrainProgress::SetRefreshInterval(40);
    EXPECT_TRUE(pausedInAbout);
    EXPECT_TRUE(pausedTextShown);
    EXPECT_TRUE(goesOnAfter);
}

} // namespace
