// CNNViewerTraining.cpp - the Train command: the run of the network on a
// training data file, its progress callback and the report.
//
// While a run lasts nothing can be started that would replace or reshape the
// network: the engine goes on using the record after every progress callback.
#include "CNNViewer.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMenu>

#include "Platform.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "training/CNNTrainProgress.h"

namespace {

// Epochs between two progress callbacks of a training run.
constexpr int32_t kTrainingInterval = 100;

// Passes of the event dispatcher one progress callback may make. Only a
// source that refills the queue as fast as it is worked off (a zero-time
// timer that re-arms itself) could use them all; the run then goes on rather
// than hanging in the callback.
constexpr int kMaxEventPasses = 100000;

// The name under which the file system knows the chosen training file: the
// engine opens files with narrow names, so folders and files with Japanese
// names reach it in the file system's own encoding.
QByteArray fileSystemName(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

void CNNViewer::OnTrainFromFile()
{
    if (m_training)
        return;
    CommitEdit();
    const QString path = Platform().GetOpenFileName(this, text(kFilterTrainingData), text(kExtCsv));
    if (path.isEmpty())
        return;

    // While the run lasts nothing can be started that would replace or
    // reshape the network: the File, Evaluate and Training pop-ups and the
    // Save entry are greyed. About stays enabled.
    MenuBarItem(kMenuPositionFile)->setEnabled(false);
    MenuBarItem(kMenuPositionEvaluate)->setEnabled(false);
    MenuBarItem(kMenuPositionTraining)->setEnabled(false);
    const QList<QAction *> fileItems = SubMenu(kMenuPositionFile)->actions();
    if (fileItems.size() > kFileMenuPositionSave)
        fileItems.at(kFileMenuPositionSave)->setEnabled(false);
    DrawMenuBar();

    // The progress window shows itself at the first callback, with the
    // figures the engine gathers for it.
    uint32_t numOutput = 0;
    NNGetSizes(m_net, nullptr, nullptr, &numOutput);
    m_progress = new CNNTrainProgress(this, numOutput);

    // The network as it was before the run stays for Undo.
    m_document.BeginChange();
    m_training = 1;
    m_stopRequested = 0;
    m_progress->Start();
    const int32_t epochs = NNTrainFileEx(m_net, fileSystemName(path).constData(), kTrainingInterval,
                                         TrainingProgress, this, m_progress->Stats());
    m_training = 0;
    // A run that changed the network, a failed one included, can be undone.
    m_document.EndChangeIfDifferent(text(kTextChangeTraining));
    m_progress->OnFinished(epochs);
    InvalidateClient();

    QString report;
    if (epochs < 0) {
        report = text(kTextTrainFailed);
    } else {
        report = formatText(kFormatTrainReport, static_cast<int>(epochs),
                            m_stopRequested ? kTextTrainStopped : kTextTrainCompleted);
    }
    // The menus stay greyed while the report is open.
    Platform().MessageBox(this, report);
    delete m_progress;
    m_progress = nullptr;
    m_stopRequested = 0;
    UpdateMenuState();
    // A close request during the run closes the window now, after the
    // question about the trained network.
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        OnClose();
    }
}

int CNNViewer::TrainingProgress(NNet *net, int32_t epochs, void *context)
{
    (void)net;
    auto *viewer = static_cast<CNNViewer *>(context);

    // The figures of this callback go into the progress window first, so
    // that the events worked off below show (and at the first callback open)
    // it with them.
    if (viewer && viewer->m_progress)
        viewer->m_progress->OnProgress(epochs);

    // Work off every waiting event, those posted while doing so included:
    // paints, scrolling, resizing, clicks, a right-button press or a close
    // request (which only set m_stopRequested while m_training is 1).
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < kMaxEventPasses; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    QCoreApplication::sendPostedEvents();

    // One repaint per callback, carried out by the next callback's events or
    // after the run, with the values the network has then.
    if (!viewer)
        return 1;
    viewer->InvalidateClient();
    return viewer->m_stopRequested ? 0 : 1;
}
