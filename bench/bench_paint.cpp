// bench_paint - the time the viewer takes to paint the diagram of a large
// network: 200-400-200 and 500-1000-100 in a client area of 1200 x 900.
//
//   bench_paint [--paints N]      offscreen platform: the rows below
//   bench_paint --window [--steps N]
//                                 the real window on the display in use (run it
//                                 under xvfb-run): scrolled page by page with the
//                                 scroll bar, the process CPU of every thread per
//                                 step, from /proc/self/stat
//   bench_paint --training DIR    the real window during a run of 200-400-200
//                                 whose 100 epochs take seconds (a file in DIR):
//                                 the delay of a repaint and of the stop notice,
//                                 and the run's time against the same run
//                                 through the engine alone
//
// The window is the viewer's own CNNViewer, shown and sized as the user
// would; each paint is a synchronous repaint() of the client area, which runs
// the paint handler into the window's backing store. Per row: the median
// wall time of the paint on the GUI thread and the median CPU time of the GUI
// thread in it; the scroll rows also give the CPU time of the whole process
// per step (the rendering the step starts on other threads included), waited
// for before the next step. An event filter counts the paint events, so a
// paint that Qt skipped cannot pass for a fast one. The weights are
// NNCreate's after srand(1), doubled so that about half the links take the
// thick pens, and the network has run once on random inputs, so that every
// box shows values.
#include "CNNViewer.h"

#include "bench_common.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "Platform.h"
#include "training/CNNTrainProgress.h"
#include "training/PassFailGrid.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if __has_include("diagram/LinkTiles.h")
#include "diagram/LinkTiles.h"
#define MAVO_BENCH_TILES 1
#endif

namespace {

constexpr int kWidth = 1200, kHeight = 900;

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// utime + stime of every thread of this process, in milliseconds, as
// /proc/PID/stat gives them (in clock ticks).
double procStatCpuMs()
{
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return 0.0;
    char line[4096];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return 0.0;
    // The fields after the command name, which is in parentheses.
    const char *p = std::strrchr(line, ')');
    if (!p)
        return 0.0;
    unsigned long long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0.0;
    return double(utime + stime) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// Processes events until done holds or the time has passed.
bool waitFor(const std::function<bool()> &done, double seconds = 5.0)
{
    const auto start = bench::Clock::now();
    while (!done()) {
        if (bench::secondsSince(start) > seconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the rendering started by the last paint finish and its repaint run.
void settle(CNNViewer &viewer)
{
#ifdef MAVO_BENCH_TILES
    waitFor([&] { return viewer.m_linkTiles->Idle(); }, 30.0);
#endif
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    (void)viewer;
}

double peakCacheMb(CNNViewer &viewer)
{
#ifdef MAVO_BENCH_TILES
    return double(viewer.m_linkTiles->PeakBytes()) / (1024.0 * 1024.0);
#else
    (void)viewer;
    return 0.0;
#endif
}

void resetPeak(CNNViewer &viewer)
{
#ifdef MAVO_BENCH_TILES
    viewer.m_linkTiles->ResetPeak();
#else
    (void)viewer;
#endif
}

struct Timing {
    double wall = 0, guiCpu = 0, processCpu = 0; // medians, ms
};

// Runs prepare (not timed), then the timed step (a scroll or a change and
// the synchronous repaint), then waits for what the step started; count
// times, the medians of each.
Timing measure(CNNViewer &viewer, PaintCounter &counter, bool &allPainted, int count,
               const std::function<void(int)> &prepare, const std::function<void(int)> &step)
{
    std::vector<double> wall, gui, process;
    for (int i = 0; i < count; ++i) {
        if (prepare)
            prepare(i);
        settle(viewer);
        const int before = counter.paints;
        const double process0 = processCpuMs();
        const double gui0 = threadCpuMs();
        const auto start = bench::Clock::now();
        step(i);
        viewer.m_client->repaint();
        wall.push_back(bench::secondsSince(start) * 1e3);
        gui.push_back(threadCpuMs() - gui0);
        allPainted = allPainted && counter.paints > before;
        settle(viewer);
        process.push_back(processCpuMs() - process0);
    }
    return {bench::median(wall), bench::median(gui), bench::median(process)};
}

NNet *makeNetwork(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, unsigned seed)
{
    std::srand(seed);
    NNet *net = NNCreate(numInput, numHidden, numOutput);
    if (!net)
        return nullptr;
    for (uint32_t i = 0; i < numHidden * (numInput + numOutput); ++i)
        net->weights[i] *= 2.0;
    std::vector<double> inputs(numInput), outputs(numOutput);
    for (double &v : inputs)
        v = std::rand() % 1000 / 1000.0;
    NNRun(net, inputs.data(), outputs.data());
    return net;
}

// Puts net into the window as the Load command does.
void adopt(CNNViewer &viewer, NNet *net)
{
    if (viewer.m_net)
        NNFree(viewer.m_net);
    viewer.m_net = net;
    viewer.m_selectedNode = -1;
    viewer.UpdateMenuState();
    const QSize client = viewer.ClientSize();
    viewer.UpdateLayout(client.width(), client.height());
    viewer.InvalidateClient();
}

void scrollTo(CNNViewer &viewer, int32_t position)
{
    viewer.m_scrollBar->setSliderPosition(position); // as a thumb drag does
}

bool showWindow(CNNViewer &viewer)
{
    viewer.show();
    if (!waitFor([&] { return viewer.windowHandle() && viewer.windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "bench_paint: the window was not shown\n");
        return false;
    }
    const QSize target(kWidth, kHeight);
    viewer.resize(viewer.size() + target - viewer.ClientSize());
    if (!waitFor([&] { return viewer.ClientSize() == target; })) {
        std::fprintf(stderr, "bench_paint: the client area did not reach %d x %d\n", kWidth, kHeight);
        return false;
    }
    return true;
}

void printRow(const char *name, const Timing &t, bool withProcess)
{
    if (withProcess)
        std::printf("  %-44s %8.2f ms %8.2f ms %8.2f ms\n", name, t.wall, t.guiCpu, t.processCpu);
    else
        std::printf("  %-44s %8.2f ms %8.2f ms\n", name, t.wall, t.guiCpu);
}

// The rows for one network; returns the largest GUI-thread paint median.
double benchNetwork(CNNViewer &viewer, uint32_t numInput, uint32_t numHidden, uint32_t numOutput, int paints,
                    bool &allPainted)
{
    PaintCounter counter;
    viewer.m_client->installEventFilter(&counter);
    std::printf("\n%u-%u-%u network, client %d x %d, median of %d (wall on the GUI thread, CPU of the GUI "
                "thread, CPU of the process until what the step started is done)\n",
                numInput, numHidden, numOutput, kWidth, kHeight, paints);
    resetPeak(viewer);
    double worst = 0.0;
    auto row = [&](const char *name, const Timing &t, bool withProcess) {
        printRow(name, t, withProcess);
        worst = std::max(worst, t.wall);
    };

    // First paint after a load: a new network each time, at the top; making
    // the network (as reading the file would) is not timed.
    unsigned seed = 1;
    NNet *loaded = nullptr;
    const Timing first = measure(
        viewer, counter, allPainted, paints,
        [&](int) { loaded = makeNetwork(numInput, numHidden, numOutput, seed++); },
        [&](int) { adopt(viewer, loaded); });
    row("first paint after a load", first, true);

    const int32_t extra = viewer.m_scrollExtra;
    const int32_t places[3] = {0, extra / 2, extra};
    const char *names[3] = {"page scroll at the top", "page scroll in the middle", "page scroll at the bottom"};
    for (int p = 0; p < 3; ++p) {
        // Down and up in turn, so the position stays where it is measured.
        scrollTo(viewer, places[p]);
        settle(viewer);
        const Timing t = measure(viewer, counter, allPainted, paints, nullptr, [&](int i) {
            const bool down = p == 2 ? i % 2 == 1 : i % 2 == 0;
            viewer.OnVScroll(down ? kScrollPageDown : kScrollPageUp, 0, nullptr);
        });
        row(names[p], t, true);
    }

    // A progress call: the weights move a little, the callback asks for a
    // repaint, in the middle of the diagram.
    scrollTo(viewer, places[1]);
    settle(viewer);
    NNet *net = viewer.m_net;
    const uint32_t weightCount = numHidden * (numInput + numOutput);
    const Timing progress = measure(
        viewer, counter, allPainted, paints,
        [&](int i) {
            for (uint32_t k = uint32_t(i) % 7; k < weightCount; k += 7)
                net->weights[k] *= 1.001;
        },
        [&](int) { viewer.InvalidateClient(); });
    row("repaint at a progress call (middle)", progress, true);

    // A click on a node selects it; then plain repaints of that picture.
    scrollTo(viewer, 0);
    settle(viewer);
    const Timing select = measure(viewer, counter, allPainted, paints, nullptr, [&](int i) {
        viewer.m_selectedNode = int32_t(numInput + uint32_t(i) % numHidden);
        viewer.InvalidateClient();
    });
    row("repaint after selecting a hidden node", select, true);
    const Timing selected = measure(viewer, counter, allPainted, paints, nullptr, [](int) {});
    row("repaint with a node selected", selected, false);
    viewer.m_selectedNode = -1;
    viewer.InvalidateClient();
    settle(viewer);
    const Timing expose = measure(viewer, counter, allPainted, paints, nullptr, [](int) {});
    row("repaint of an unchanged picture (expose)", expose, false);
    std::printf("  %-44s %8.1f MB\n", "peak memory of the tile cache", peakCacheMb(viewer));
    viewer.m_client->removeEventFilter(&counter);
    return worst;
}

int runOffscreen(int paints)
{
    CNNViewer viewer;
    if (!showWindow(viewer))
        return 1;
    bench::printMachine("bench_paint");
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("offscreen platform; %d CPUs this process may use\n", usable);
    bool allPainted = true;
    const double small = benchNetwork(viewer, 200, 400, 200, paints, allPainted);
    const double large = benchNetwork(viewer, 500, 1000, 100, paints, allPainted);
    if (!allPainted) {
        std::fprintf(stderr, "bench_paint: some paints did not reach the paint handler\n");
        return 1;
    }
    std::printf("\nRESULT paint ms=%.2f large_ms=%.2f\n", small, large);
    return 0;
}

int runWindow(int steps)
{
    CNNViewer viewer;
    if (!showWindow(viewer))
        return 1;
    adopt(viewer, makeNetwork(200, 400, 200, 1));
    waitFor([] { return false; }, 0.5);
    settle(viewer);
    bench::printMachine("bench_paint --window");
    std::printf("platform %s, 200-400-200, client %d x %d, page by page with the scroll bar, 40 ms per step\n",
                qPrintable(QGuiApplication::platformName()), kWidth, kHeight);
    PaintCounter counter;
    viewer.m_client->installEventFilter(&counter);
    int done = 0;
    const double stat0 = procStatCpuMs(), cpu0 = processCpuMs();
    const auto start = bench::Clock::now();
    for (; done < steps && viewer.m_scrollPos < viewer.m_scrollExtra; ++done) {
        viewer.m_scrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // Waits without spinning: the process's CPU is the window's alone.
        QEventLoop wait;
        QTimer::singleShot(40, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const double seconds = bench::secondsSince(start);
    const double stat = procStatCpuMs() - stat0, cpu = processCpuMs() - cpu0;
    viewer.m_client->removeEventFilter(&counter);
    if (done == 0)
        return 1;
    std::printf("  %d steps in %.1f s, %d paints\n", done, seconds, counter.paints);
    std::printf("  %-44s %8.2f ms\n", "process CPU per step (/proc/self/stat)", stat / done);
    std::printf("  %-44s %8.2f ms\n", "process CPU per step (clock_gettime)", cpu / done);
    std::printf("\nRESULT window_cpu_ms=%.2f\n", stat / done);
    return 0;
}

// ---- a run whose 100 epochs take seconds ----

// Answers the training file dialog with one path and records the report.
class BenchPlatform : public CPlatform {
public:
    QString path;
    QString report;
    void MessageBox(QWidget *, const QString &text) override { report = text; }
    QString GetOpenFileName(QWidget *, const QString &, const QString &) override { return path; }
    QString GetSaveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    CSaveAnswer AskSaveChanges(QWidget *, const QString &) override { return CSaveAnswer::Discard; }
    bool AskOkCancel(QWidget *, const QString &) override { return true; }
};

// Time stamps of the paints of one widget.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintClock() override { m_widget->removeEventFilter(this); }
    std::vector<bench::Clock::time_point> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            paints.push_back(bench::Clock::now());
        return false;
    }

private:
    QWidget *m_widget;
};

// The run of runTraining through the engine alone, on this thread: the same
// network, file, interval and figures (per-output counts, the grid's rows),
// stopped at the progress call of epoch 100. Returns the seconds it took.
double engineAlone(const std::string &path, int32_t &epochs)
{
    NNet *alone = makeNetwork(200, 400, 200, 1);
    std::vector<uint32_t> failedPerOutput(200);
    std::vector<double> ratios(size_t(PassFailGrid::kMaxRows) * 200), rowInputs(size_t(PassFailGrid::kMaxRows) * 400);
    NNTrainStats stats{};
    stats.failedPerOutput = failedPerOutput.data();
    stats.errorRows = PassFailGrid::kMaxRows;
    stats.errorRatio = ratios.data();
    stats.rowInputs = rowInputs.data();
    const auto start = bench::Clock::now();
    epochs = NNTrainFileEx(
        alone, path.c_str(), 100, [](NNet *, int32_t done, void *) { return done < 100 ? 1 : 0; }, nullptr, &stats);
    const double seconds = bench::secondsSince(start);
    NNFree(alone);
    return seconds;
}

int runTraining(const char *work)
{
    // 200-400-200 on 500 patterns that never all pass: 100 epochs take
    // seconds. The window is asked to repaint (as an expose does) every
    // 300 ms during the run and the delay to its paint is taken; after 2 s a
    // right click, and the delay until the Stop button says so.
    const std::string path = std::string(work) + "/bench_paint_train.csv";
    {
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f)
            return 1;
        std::srand(3);
        std::fprintf(f, "200,200,500,0.5,0.5\n");
        for (int o = 0; o < 200; ++o)
            std::fprintf(f, "%s0.0001", o ? "," : "");
        std::fprintf(f, "\n");
        for (int p = 0; p < 500; ++p) {
            for (int v = 0; v < 400; ++v)
                std::fprintf(f, "%s%d", v ? "," : "", std::rand() % 2);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    // The engine alone before and after the viewer's run: the mean of both
    // is compared with it.
    int32_t engineEpochs = 0;
    double engineSeconds = engineAlone(path, engineEpochs);
    BenchPlatform platform;
    platform.path = QString::fromStdString(path);
    SetPlatform(&platform);
    CNNViewer viewer;
    if (!showWindow(viewer))
        return 1;
    adopt(viewer, makeNetwork(200, 400, 200, 1));
    settle(viewer);
    bench::printMachine("bench_paint --training");
    std::printf("platform %s, 200-400-200 trained on 500 patterns, client %d x %d\n",
                qPrintable(QGuiApplication::platformName()), kWidth, kHeight);

    PaintClock clock(viewer.m_client);
    std::vector<double> exposeMs;
    double stopMs = -1.0;
    bench::Clock::time_point runStart;
    QTimer expose;
    expose.setInterval(300);
    QObject::connect(&expose, &QTimer::timeout, [&] {
        if (!viewer.m_training)
            return;
        const size_t before = clock.paints.size();
        const auto asked = bench::Clock::now();
        viewer.m_client->update();
        // Measured when the paint has come.
        auto *wait = new QTimer;
        wait->setInterval(1);
        QObject::connect(wait, &QTimer::timeout, [&, wait, before, asked] {
            if (clock.paints.size() > before) {
                exposeMs.push_back(std::chrono::duration<double>(clock.paints[before] - asked).count() * 1e3);
                wait->deleteLater();
            } else if (!viewer.m_training) {
                wait->deleteLater();
            }
        });
        wait->start();
    });
    QTimer::singleShot(0, [&] {
        runStart = bench::Clock::now();
        expose.start();
    });
    QTimer::singleShot(2000, [&] {
        const auto pressed = bench::Clock::now();
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewer.m_client->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.m_client, &press);
        auto *wait = new QTimer;
        wait->setInterval(1);
        QObject::connect(wait, &QTimer::timeout, [&, wait, pressed] {
            if (viewer.m_progress && !viewer.m_progress->StopButton()->isEnabled()) {
                stopMs = std::chrono::duration<double>(bench::Clock::now() - pressed).count() * 1e3;
                wait->deleteLater();
            } else if (!viewer.m_training) {
                wait->deleteLater();
            }
        });
        wait->start();
    });
    const auto start = bench::Clock::now();
    viewer.OnTrainFromFile();
    const double seconds = bench::secondsSince(start);
    SetPlatform(nullptr);
    std::printf("  run of %.2f s: %s\n", seconds, qPrintable(platform.report));
    const double engineBefore = engineSeconds;
    engineSeconds = (engineBefore + engineAlone(path, engineEpochs)) / 2;
    std::remove(path.c_str());

    std::printf("  %-44s %8.2f s for %d epochs (%.2f s before, %.2f s after)\n",
                "the same run through the engine alone", engineSeconds, engineEpochs, engineBefore,
                2 * engineSeconds - engineBefore);
    std::printf("  %-44s %8.3f\n", "viewer run / engine alone", engineSeconds > 0 ? seconds / engineSeconds : 0.0);

    std::printf("  %-44s %8.1f ms (median of %zu), largest %.1f ms\n", "repaint after a repaint request",
                bench::median(exposeMs), exposeMs.size(),
                exposeMs.empty() ? 0.0 : *std::max_element(exposeMs.begin(), exposeMs.end()));
    std::printf("  %-44s %8.1f ms\n", "right click until the Stop button says so", stopMs);
    std::printf("\nRESULT training_expose_ms=%.1f training_stop_ms=%.1f training_s=%.2f engine_s=%.2f\n",
                bench::median(exposeMs), stopMs, seconds, engineSeconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int paints = 15, steps = 400;
    bool window = false;
    const char *training = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--paints") && i + 1 < argc)
            paints = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc)
            steps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--window"))
            window = true;
        else if (!std::strcmp(argv[i], "--training") && i + 1 < argc)
            training = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_paint [--paints N] | --window [--steps N] | --training DIR\n");
            return 2;
        }
    }
    if (!window && !training)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (training)
        return runTraining(training);
    return window ? runWindow(steps) : runOffscreen(paints);
}
