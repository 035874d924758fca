// bench_paint - the time to paint the diagram of a 200-400-200 network in a
// client area of 1200 x 900 on the offscreen platform.
//
//   bench_paint [--paints N]
//
// The window is the viewer's own CNNViewer, shown and sized as the user
// would; each paint is a synchronous repaint() of the client area, which runs
// the paint handler into the window's backing store. An event filter counts
// the paint events, so a paint that Qt skipped cannot pass for a fast one.
// The weights are NNCreate's after srand(1), doubled so that about half the
// links take the thick pens, and the network has run once on random inputs,
// so that every box shows values. One more row halves the weights again,
// so that every line takes a thin pen.
#include "CNNViewer.h"

#include "bench_common.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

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

// Processes events until done holds or two seconds have passed.
bool waitFor(const std::function<bool()> &done)
{
    const auto start = bench::Clock::now();
    while (!done()) {
        if (bench::secondsSince(start) > 2.0)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Median milliseconds of paints calls of paint; the paint events are counted.
double medianMs(int paints, PaintCounter &counter, const std::function<void()> &paint, bool &allPainted)
{
    for (int i = 0; i < 3; ++i)
        paint(); // warm-up: fonts, glyph caches, the backing store
    std::vector<double> ms;
    const int before = counter.paints;
    for (int i = 0; i < paints; ++i) {
        const auto start = bench::Clock::now();
        paint();
        ms.push_back(bench::secondsSince(start) * 1e3);
    }
    allPainted = allPainted && counter.paints - before == paints;
    return bench::median(ms);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int paints = 30;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--paints") && i + 1 < argc)
            paints = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_paint [--paints N]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);

    CNNViewer viewer;
    viewer.show();
    if (!waitFor([&] { return viewer.windowHandle() && viewer.windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "bench_paint: the window was not shown\n");
        return 1;
    }
    const QSize target(kWidth, kHeight);
    viewer.resize(viewer.size() + target - viewer.ClientSize());
    if (!waitFor([&] { return viewer.ClientSize() == target; })) {
        std::fprintf(stderr, "bench_paint: the client area did not reach %d x %d\n", kWidth, kHeight);
        return 1;
    }

    std::srand(1);
    NNet *net = NNCreate(200, 400, 200);
    if (!net)
        return 1;
    for (uint32_t i = 0; i < 400u * (200 + 200); ++i)
        net->weights[i] *= 2.0;
    std::vector<double> inputs(200), outputs(200);
    for (double &v : inputs)
        v = std::rand() % 1000 / 1000.0;
    NNRun(net, inputs.data(), outputs.data());
    if (viewer.m_net)
        NNFree(viewer.m_net);
    viewer.m_net = net;
    viewer.m_selectedNode = -1;
    viewer.UpdateMenuState();
    viewer.UpdateLayout(kWidth, kHeight);
    waitFor([] { return false; }); // let the queued repaint and layout settle

    PaintCounter counter;
    viewer.m_client->installEventFilter(&counter);
    bool allPainted = true;
    auto repaint = [&] { viewer.m_client->repaint(); };
    auto grab = [&] { (void)viewer.m_client->grab(); };

    // The same band drawn the plain way, every link through DrawLink and
    // every node through DrawNode, into an image of the client's size: the
    // paint handler's own pass over the lines is measured against it, the
    // two interleaved (the diagram must be the same; test_viewer_paint
    // checks that pixel for pixel).
    const QImage::Format format = viewer.m_client->grab().toImage().format();
    auto linkByLink = [&] {
        QImage image(viewer.ClientSize(), format);
        QPainter surface(&image);
        surface.translate(0, -viewer.m_scrollPos);
        surface.fillRect(QRect(0, viewer.m_scrollPos, image.width(), image.height()), QColor(250, 255, 250));
        for (uint32_t i = 0; i < 200; ++i)
            for (uint32_t h = 200; h < 600; ++h)
                viewer.DrawLink(surface, i, h, 0);
        for (uint32_t h = 200; h < 600; ++h)
            for (uint32_t o = 600; o < 800; ++o)
                viewer.DrawLink(surface, h, o, 0);
        for (uint32_t node = 0; node < 800; ++node)
            viewer.DrawNode(surface, node);
    };
    std::vector<double> plainMs, ownMs;
    for (int i = 0; i < paints + 3; ++i) {
        auto start = bench::Clock::now();
        linkByLink();
        const double plain = bench::secondsSince(start) * 1e3;
        start = bench::Clock::now();
        grab();
        const double own = bench::secondsSince(start) * 1e3;
        if (i >= 3) {
            plainMs.push_back(plain);
            ownMs.push_back(own);
        }
    }

    bench::printMachine("bench_paint");
    std::printf("paint: 200-400-200 network, client %d x %d, offscreen platform, median of %d paints\n", kWidth,
                kHeight, paints);
    const double top = medianMs(paints, counter, repaint, allPainted);
    const double grabbed = medianMs(paints, counter, grab, allPainted);
    viewer.m_scrollPos = viewer.m_scrollExtra / 2;
    viewer.m_scrollBar->setValue(viewer.m_scrollPos);
    const double middle = medianMs(paints, counter, repaint, allPainted);
    viewer.m_scrollPos = 0;
    viewer.m_scrollBar->setValue(0);
    viewer.m_selectedNode = 200; // the first hidden node: 400 links with labels
    const double selected = medianMs(paints, counter, repaint, allPainted);
    viewer.m_selectedNode = -1;
    for (uint32_t i = 0; i < 400u * (200 + 200); ++i)
        net->weights[i] /= 2.0; // NNCreate's own weights: below 1 in magnitude, all thin
    const double thin = medianMs(paints, counter, repaint, allPainted);

    std::printf("%-52s %8.2f ms\n", "nothing selected, top (repaint)", top);
    std::printf("%-52s %8.2f ms\n", "nothing selected, top (grab into a pixmap)", grabbed);
    std::printf("%-52s %8.2f ms\n", "  interleaved: grab", bench::median(ownMs));
    std::printf("%-52s %8.2f ms\n", "  interleaved: every link through DrawLink", bench::median(plainMs));
    std::printf("%-52s %8.2f ms\n", "nothing selected, scrolled to the middle (repaint)", middle);
    std::printf("%-52s %8.2f ms\n", "first hidden node selected, top (repaint)", selected);
    std::printf("%-52s %8.2f ms\n", "nothing selected, top, every line thin (repaint)", thin);
    if (!allPainted) {
        std::fprintf(stderr, "bench_paint: some paints did not reach the paint handler\n");
        return 1;
    }
    std::printf("\nRESULT paint ms=%.2f\n", top);
    return 0;
}
