// main.cpp - the mavo viewer executable.
//
// `mavo [FILE]` opens FILE, a binary or CSV parameter file. Its language follows the locale (see
// i18n/Language.h). Hidden modes exist for the build scripts and the tests:
// `mavo --list-menus` prints the texts of the menu bar and of every entry of
// its pop-ups, one per line, as the window would show them, and ends; `mavo --screenshot OUT.png` renders the main window with a small
// example network into a PNG file and ends; `mavo --screenshot-training
// OUT.png [DATA.csv]` starts a training run (on generated data unless a
// training file is given), renders the main window and the progress window
// as they stand on the screen after some callbacks, stops the run and ends.
// `mavo --screenshot-why OUT.png NET` renders the main window with NET, one
// pattern run forward and an output node selected, its contribution panel open.
// `mavo --screenshot-replay OUT.png NET DATA.csv` trains NET on DATA.csv in the
// window, stops the run after 2000 epochs and renders both windows after the
// report: the weight changes highlighted, the replay slider at a fifth of the
// run, the worst pattern of the pass/fail grid at that point run forward, and
// an output node selected with its contribution panel open.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "training/CNNTrainProgress.h"
#include "training/PassFailGrid.h"
#include "training/ReplayStore.h"
#include "CNNViewer.h"
#include "CVelnorApp.h"
#include "panels/ContributionPanel.h"
#include "Platform.h"
#include "i18n/Language.h"
#include "nn_kernel.h"
#include "nn_text.h"

namespace {

bool haveEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Every screenshot mode ends here: the picture as PNG, or why not and status 1.
int savePicture(const QImage &image, const char *path)
{
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "mavo: cannot write %s\n", path);
        return 1;
    }
    return 0;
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
    return savePicture(image, path);
}

// The main window with NET loaded, the inputs of one pattern run forward and
// the first output node selected, with the contribution panel open.
int renderWhyScreenshot(const char *path, const char *netPath)
{
    CNNViewer viewer;
    viewer.show();
    if (!viewer.OpenFile(QString::fromLocal8Bit(netPath)) || !viewer.m_net) {
        std::fprintf(stderr, "mavo: cannot open %s\n", netPath);
        return 1;
    }
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(viewer.m_net, &numInput, &numHidden, &numOutput);
    // An iris versicolor of the iris data (scaled to [0, 1]); 0.5 for other sizes.
    const double versicolor[4] = {0.6388888888888887, 0.3749999999999999, 0.6101694915254237, 0.5};
    std::vector<double> inputs(numInput, 0.5), outputs(numOutput);
    for (uint32_t i = 0; i < numInput && numInput == 4; ++i)
        inputs[i] = versicolor[i];
    NNRun(viewer.m_net, inputs.data(), outputs.data());
    viewer.m_selectedNode = int32_t(numInput + numHidden + (numOutput > 1 ? 1 : 0));
    viewer.m_contributions->show();
    viewer.resize(viewer.size() + QSize(600, 420) - viewer.ClientSize() + QSize(360, 0));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    viewer.InvalidateClient();
    QApplication::processEvents();
    const QImage image = viewer.grab().toImage();
    return savePicture(image, path);
}

// Answers the training run's file dialog with one path and keeps the report
// from opening a box.
class CScreenshotPlatform final : public CPlatform {
public:
    explicit CScreenshotPlatform(const QString &path) : m_path(path) {}
    void MessageBox(QWidget *, const QString &text) override { report = text; }
    QString GetOpenFileName(QWidget *, const QString &, const QString &) override { return m_path; }
    CSaveAnswer AskSaveChanges(QWidget *, const QString &) override { return CSaveAnswer::Discard; }
    bool AskOkCancel(QWidget *, const QString &) override { return true; }
    QString GetSaveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }

    QString report; // the text of the last box

private:
    QString m_path;
};

// A training file of 4 classes of very noisy 4 x 4 bar images, 240 patterns,
// with a tolerance so tight that the run goes on for a long time.
bool writeTrainingData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / 9007199254740992.0;
    };
    QByteArray data = "16,4,240,0.5,0.5\n0.001,0.001,0.001,0.001\n";
    char number[32];
    for (int pattern = 0; pattern < 240; ++pattern) {
        const int kind = pattern % 4;
        for (int i = 0; i < 16; ++i) {
            // Row bars, column bars and the two diagonals.
            const int row = i / 4, column = i % 4;
            const bool on = kind == 0 ? row == 1 : kind == 1 ? column == 2
                          : kind == 2 ? row == column : row + column == 3;
            const double value = (on ? 0.8 : 0.1) + 0.9 * (next() - 0.5);
            nnSnprintf(number, sizeof number, "%.3f,", value);
            data += number;
        }
        const int label = kind;
        for (int o = 0; o < 4; ++o)
            data += o == label ? (o == 3 ? "1\n" : "1,") : (o == 3 ? "0\n" : "0,");
    }
    return file.write(data) == data.size() && file.flush();
}

// Both windows where they stand, on a plain background: the part of the
// screen that holds them.
QImage grabWindows(const std::initializer_list<QWidget *> &windows)
{
    QRect area;
    for (QWidget *window : windows)
        area |= window->frameGeometry();
    area.adjust(-12, -12, 12, 12);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(QColor(96, 110, 128));
    QPainter painter(&image);
    for (QWidget *window : windows)
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    return image;
}

int renderTrainingScreenshot(const char *path, const char *dataPath)
{
    QTemporaryDir temp;
    QString data = dataPath ? QString::fromLocal8Bit(dataPath) : temp.filePath(QStringLiteral("bars.csv"));
    if (!dataPath && (!temp.isValid() || !writeTrainingData(data))) {
        std::fprintf(stderr, "mavo: cannot write the training data\n");
        return 1;
    }
    QFile header(data);
    uint32_t sizes[2] = {0, 0};
    if (header.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = header.readLine().split(',');
        for (int i = 0; i < 2 && i < fields.size(); ++i)
            sizes[i] = uint32_t(fields[i].trimmed().toUInt());
    }
    if (sizes[0] == 0 || sizes[1] == 0) {
        std::fprintf(stderr, "mavo: cannot read %s\n", data.toLocal8Bit().constData());
        return 1;
    }

    std::srand(7);
    CScreenshotPlatform platform(data);
    SetPlatform(&platform);
    CNNViewer viewer;
    viewer.m_net = NNCreate(sizes[0], sizes[0] / 2 + 2, sizes[1]);
    if (!viewer.m_net) {
        SetPlatform(nullptr);
        std::fprintf(stderr, "mavo: cannot create the network\n");
        return 1;
    }
    viewer.UpdateMenuState();
    viewer.show();
    // The main window at the left of the screen, as a user would move it,
    // so that the progress window finds room beside it.
    const QRect screen = viewer.screen()->availableGeometry();
    viewer.resize(viewer.size() + QSize(640, 520) - viewer.ClientSize());
    viewer.move(screen.left() + 20, screen.top() + 20);
    QApplication::processEvents();

    // Timers fire only in the callbacks' event processing: the picture is
    // taken in the first callback after three seconds that finds 40 points
    // plotted, then the run stops.
    QImage image;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!viewer.m_progress || viewer.m_progress->Points().size() < 40 || clock.elapsed() < 3000 ||
            !image.isNull())
            return;
        QApplication::processEvents();
        image = grabWindows({&viewer, viewer.m_progress});
        viewer.OnRButtonDown(0, QPoint());
    });
    poll.start(20);
    viewer.OnTrainFromFile();
    poll.stop();
    SetPlatform(nullptr);
    if (image.isNull()) {
        std::fprintf(stderr, "mavo: the run ended before the picture was taken: %s\n",
                     platform.report.toLocal8Bit().constData());
        return 1;
    }
    return savePicture(image, path);
}

int renderReplayScreenshot(const char *path, const char *netPath, const char *dataPath)
{
    constexpr int32_t kStopAt = 2000;
    CScreenshotPlatform platform(QString::fromLocal8Bit(dataPath));
    SetPlatform(&platform);
    CNNViewer viewer;
    viewer.show();
    if (!viewer.OpenFile(QString::fromLocal8Bit(netPath)) || !viewer.m_net) {
        SetPlatform(nullptr);
        std::fprintf(stderr, "mavo: cannot open %s\n", netPath);
        return 1;
    }
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    NNGetSizes(viewer.m_net, &numInput, &numHidden, &numOutput);
    const QRect screen = viewer.screen()->availableGeometry();
    viewer.m_userResized = true;
    viewer.resize(viewer.size() + QSize(560, 400) - viewer.ClientSize());
    viewer.move(screen.left() + 20, screen.top() + 20);
    viewer.m_weightChangesEntry->setChecked(true);
    QApplication::processEvents();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (viewer.m_progress && viewer.m_training && viewer.m_progress->Shown().epochs >= kStopAt)
            viewer.OnRButtonDown(0, QPoint());
    });
    poll.start(5);
    viewer.OnTrainFromFile();
    poll.stop();
    SetPlatform(nullptr);
    CNNTrainProgress *progress = viewer.m_keptProgress;
    if (!progress || progress->Replay().Count() < 2) {
        std::fprintf(stderr, "mavo: the run kept nothing to go back to: %s\n",
                     platform.report.toLocal8Bit().constData());
        return 1;
    }
    // The panel and an output node.
    if (viewer.m_contributions->isHidden()) {
        viewer.m_contributions->show();
        viewer.WidenForPanel(true);
    }
    viewer.m_selectedNode = int32_t(numInput + numHidden + (numOutput > 1 ? 1 : 0));
    // The slider at a fifth of the run: the diagram and the grid show that
    // epoch, and the grid's worst row at that epoch runs forward in the diagram.
    progress->ReplaySlider()->setValue(int(progress->Replay().Count() / 5));
    PassFailGrid *grid = progress->Grid();
    uint32_t worst = 0;
    double worstRatio = -1.0;
    for (uint32_t row = 0; row < grid->Rows(); ++row)
        for (uint32_t o = 0; o < grid->Outputs(); ++o)
            if (grid->Ratio(row, o) > worstRatio) {
                worstRatio = grid->Ratio(row, o);
                worst = row;
            }
    viewer.ShowPatternInputs(grid->RowInputs(worst));
    // The progress window beside the main window, now that it is wider.
    progress->move(viewer.frameGeometry().right() + 1 + CNNTrainProgress::kGap, viewer.frameGeometry().top());
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    viewer.InvalidateClient();
    QApplication::processEvents();
    const QImage image = grabWindows({&viewer, progress});
    return savePicture(image, path);
}

// The menu bar's texts and, indented by two blanks, those of each pop-up's
// entries, separators left out.
int listMenus()
{
    CNNViewer viewer;
    viewer.show();
    QApplication::processEvents();
    for (QAction *item : viewer.m_menuBar->actions()) {
        std::printf("%s\n", item->text().toUtf8().constData());
        if (QMenu *menu = item->menu())
            for (QAction *entry : menu->actions())
                if (!entry->isSeparator())
                    std::printf("  %s\n", entry->text().toUtf8().constData());
    }
    std::printf("%s\n", viewer.MenuBarItem(kMenuPositionAbout)->text().toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool trainingScreenshot =
        (argc == 3 || argc == 4) && std::strcmp(argv[1], "--screenshot-training") == 0;
    const bool whyScreenshot = argc == 4 && std::strcmp(argv[1], "--screenshot-why") == 0;
    const bool replayScreenshot = argc == 5 && std::strcmp(argv[1], "--screenshot-replay") == 0;
    const bool menus = argc == 2 && std::strcmp(argv[1], "--list-menus") == 0;
    const bool screenshot =
        (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) || trainingScreenshot || whyScreenshot || replayScreenshot ||
        menus;
    // A mistyped MAVO_KERNEL stops the program, as it stops mavo-cli.
    NNKernel kernel = NN_KERNEL_PLAIN;
    char kernelProblem[200];
    if (!nnKernelParse(std::getenv("MAVO_KERNEL"), &kernel, kernelProblem, sizeof kernelProblem)) {
        std::fprintf(stderr, "mavo: %s\n", kernelProblem);
        return 2;
    }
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
    InstallLanguage(SystemLanguage());
    if (menus)
        return listMenus();
    if (whyScreenshot)
        return renderWhyScreenshot(argv[2], argv[3]);
    if (replayScreenshot)
        return renderReplayScreenshot(argv[2], argv[3], argv[4]);
    if (trainingScreenshot)
        return renderTrainingScreenshot(argv[2], argc == 4 ? argv[3] : nullptr);
    if (screenshot)
        return renderScreenshot(argv[2]);
    CVelnorApp theApp;
    // `mavo FILE` opens a binary or CSV parameter file.
    if (argc == 2 && std::strncmp(argv[1], "--", 2) != 0)
        theApp.m_openPath = QString::fromLocal8Bit(argv[1]);
    theApp.InitInstance();
    return 0;
}
