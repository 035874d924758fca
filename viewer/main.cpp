// main.cpp - the mavo viewer executable.
//
// The program takes no arguments. One hidden test mode exists for the
// build scripts: `mavo --screenshot OUT.png` renders the main window with a
// small example network into a PNG file and ends.
#include <QApplication>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CNNViewer.h"
#include "CVelnorApp.h"

namespace {

bool haveEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// A 2-3-1 network with chosen values, run on the inputs 0.25 and 0.75, with
// hidden node 1 selected, in a client area of 600 x 400.
int renderScreenshot(const char *path)
{
    CNNViewer viewer;
    NNet *net = NNCreate(2, 3, 1);
    if (!net) {
        std::fprintf(stderr, "mavo: cannot create the example network\n");
        return 1;
    }
    const double weights[9] = {0.5, -1.25, 2.0, 0.125, -0.75, 0.3, 1.5, -0.4, -2.5};
    const double thresholds[4] = {-0.25, 0.1, 0.6, -0.05};
    for (int i = 0; i < 9; ++i)
        net->weights[i] = weights[i];
    for (int i = 0; i < 4; ++i)
        net->thresholds[i] = thresholds[i];
    const double inputs[2] = {0.25, 0.75};
    double outputs[1];
    NNRun(net, inputs, outputs);
    viewer.m_net = net;
    viewer.UpdateMenuState();
    viewer.m_selectedNode = 3;
    viewer.show();
    viewer.resize(viewer.size() + QSize(600, 400) - viewer.ClientSize());
    QApplication::processEvents();
    const QImage image = viewer.grab().toImage();
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "mavo: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool screenshot = argc == 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (!haveEnv("DISPLAY") && !haveEnv("WAYLAND_DISPLAY") && !haveEnv("QT_QPA_PLATFORM")) {
        if (screenshot) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else {
            std::fprintf(stderr, "mavo: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                                 "try: xvfb-run ./run.sh\n");
            return 1;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavo"));
    if (screenshot)
        return renderScreenshot(argv[2]);
    CVelnorApp theApp;
    theApp.InitInstance();
    return 0;
}
