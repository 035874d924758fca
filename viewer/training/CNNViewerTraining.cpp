// CNNViewerTraining.cpp - the Train command: the run of the network on a
// training data file, its progress callback and the report.
//
// While a run lasts nothing can be started that would replace or reshape the
// network: the engine goes on using the record after every progress callback.
#include "CNNViewer.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMenu>

#include "Platform.h"
#include "i18n/ReadReason.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "training/CNNTrainProgress.h"
#include "training/TrainingRun.h"

#include <cstring>
#include <vector>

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
    EndReplayPreview();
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
    uint32_t numInput = 0, numOutput = 0;
    NNGetSizes(m_net, &numInput, nullptr, &numOutput);
    delete m_keptProgress.data();
    m_progress = new CNNTrainProgress(this, numOutput, numInput);

    // The network as it was before the run stays for Undo.
    m_document.BeginChange();
    m_training = 1;
    m_stopRequested = 0;
    m_progress->Start();
    NNReadReport readReport = {};
    const int32_t epochs = RunTraining(fileSystemName(path), numOutput, &readReport);
    m_training = 0;
    // A run that changed the network, a failed one included, can be undone.
    m_document.EndChangeIfDifferent(text(kTextChangeTraining));
    m_progress->OnFinished(epochs);
    InvalidateClient();

    QString report;
    if (epochs < 0) {
        // Why, on a second line: the file refused, or the run diverged.
        report = WithReason(text(kTextTrainFailed), readReport, path);
    } else {
        report = formatText(kFormatTrainReport, static_cast<int>(epochs),
                            m_stopRequested ? kTextTrainStopped : kTextTrainCompleted);
    }
    // The menus stay greyed while the report is open.
    Platform().MessageBox(this, report);
    // A window that showed stays with its grid; one that never did goes.
    if (m_progress->isVisible() && !m_closeAfterRun) {
        m_progress->KeepAfterReport();
        m_keptProgress = m_progress;
    } else {
        delete m_progress;
    }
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
    if (!viewer) {
        WorkOffEvents();
        return 1;
    }
    viewer->m_answering = true;
    viewer->ProgressCallEvents(epochs);
    viewer->m_answering = false;
    // One repaint per callback, carried out by the next callback's events or
    // after the run, with the values the network has then.
    viewer->InvalidateClient();
    return viewer->m_stopRequested ? 0 : 1;
}

void CNNViewer::WorkOffEvents()
{
    // Every waiting event, those posted while doing so included: paints,
    // scrolling, resizing, clicks, a right-button press or a close request
    // (which only set m_stopRequested while m_training is 1).
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < kMaxEventPasses; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    QCoreApplication::sendPostedEvents();
}

void CNNViewer::ProgressCallEvents(int32_t epochs)
{
    // The figures of this callback go into the progress window first, so
    // that the events worked off below show (and at the first callback open)
    // it with them.
    if (m_progress) {
        m_progress->OnProgress(epochs);
        // The record as this call finds it, for going back after the run.
        m_progress->KeepSnapshot(m_net, epochs);
    }
    WorkOffEvents();
}

// ---- the run on its worker thread ----

int32_t CNNViewer::RunTraining(const QByteArray &path, uint32_t numOutput, NNReadReport *report)
{
    NNet *const record = m_net;
    // The window shows a copy of the record, made anew at every progress
    // call while the worker waits: painting, hit tests and edits never touch
    // the record the worker trains.
    NNet *shown = NNCopy(record);
    if (!shown) {
        // No memory for the copy: the run on this thread, the window
        // answering at the callbacks only.
        return NNTrainFileReport(record, path.constData(), kTrainingInterval, TrainingProgress, this,
                                 m_progress->Stats(), report);
    }
    m_net = shown;
    m_trainedNet = record;
    m_weightChanges.Clear();
    m_weightChanges.Follow(shown);
    TakeShownInputs();
    m_repaintOwed = false;

    CTrainingRun run(record, path, kTrainingInterval, m_progress->Stats(), numOutput, report);
    m_run = &run;
    connect(&run, &CTrainingRun::ProgressCall, this, &CNNViewer::OnProgressCall);
    run.Start();
    // Between two progress calls the window answers at once: this loop works
    // off every event until the worker has ended.
    while (!run.Finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_run = nullptr;
    m_callHeld = false;
    m_holdTimer.stop();

    // Edits made since the last progress call, then the trained record back
    // in its place.
    ApplyShownEdits();
    NNet *const last = m_net; // the copy of the last call
    m_net = record;
    m_trainedNet = nullptr;
    NNFree(last);
    return run.Result();
}

void CNNViewer::OnProgressCall(const CTrainingProgressCall &call)
{
    m_callEpochs = call.epochs;
    m_callHeld = true;
    // An open About box (or any modal box) holds the run until it closes.
    if (RunHeld()) {
        // The progress window says so, and the wait is not counted in its
        // epochs per second.
        if (m_progress)
            m_progress->SetPaused(true);
        m_holdTimer.start();
        return;
    }
    AnswerProgressCall();
}

bool CNNViewer::RunHeld() const
{
    return m_runHolds > 0 || QApplication::activeModalWidget() != nullptr;
}

void CNNViewer::AnswerProgressCall()
{
    if (!m_callHeld || !m_run)
        return;
    m_callHeld = false;
    m_holdTimer.stop();
    if (m_progress)
        m_progress->SetPaused(false);
    // The worker waits: the record stands at this call's epoch.
    ApplyShownEdits();
    if (NNet *fresh = NNCopy(m_trainedNet)) {
        NNet *old = m_net;
        m_net = fresh;
        NNFree(old);
        TakeShownInputs();
        m_weightChanges.Follow(fresh);
    }
    // The repaint that the last call asked for is carried out by the events
    // of this one, with this call's values, as on a single thread.
    if (m_repaintOwed)
        InvalidateClient();
    // The worker waits for the answer while these events are worked off: a
    // box opened among them holds the run (see OnAbout).
    m_answering = true;
    ProgressCallEvents(m_callEpochs);
    m_answering = false;
    m_repaintOwed = true;
    if (m_run)
        m_run->Answer(m_stopRequested ? 0 : 1);
}

void CNNViewer::TakeShownInputs()
{
    uint32_t numInput = 0;
    NNGetSizes(m_net, &numInput, nullptr, nullptr);
    m_shownInputs.assign(numInput, 0.0);
    for (uint32_t i = 0; i < numInput; ++i)
        NNGetNode(m_net, i, nullptr, nullptr, &m_shownInputs[i]);
}

void CNNViewer::ApplyShownEdits()
{
    // An input typed into the copy runs the record forward with it, over the
    // record's own inputs of the moment: what the edit does on a single
    // thread at the callback that handles it.
    if (!m_trainedNet || m_trainedNet == m_net)
        return;
    uint32_t numInput = 0, numOutput = 0;
    NNGetSizes(m_trainedNet, &numInput, nullptr, &numOutput);
    if (m_shownInputs.size() != numInput)
        return;
    std::vector<double> inputs(numInput), outputs(numOutput);
    bool edited = false;
    for (uint32_t i = 0; i < numInput; ++i) {
        double shown = 0.0;
        NNGetNode(m_net, i, nullptr, nullptr, &shown);
        NNGetNode(m_trainedNet, i, nullptr, nullptr, &inputs[i]);
        if (std::memcmp(&shown, &m_shownInputs[i], sizeof shown) != 0) {
            inputs[i] = shown;
            edited = true;
        }
    }
    if (edited)
        NNRun(m_trainedNet, inputs.data(), outputs.data());
}

void CNNViewer::ShowPatternInputs(const std::vector<double> &inputs)
{
    uint32_t numInput = 0, numOutput = 0;
    if (!m_net || !NNGetSizes(m_net, &numInput, nullptr, &numOutput) || inputs.size() != numInput)
        return;
    // An open input box would write its text over the pattern.
    CommitEdit();
    std::vector<double> outputs(numOutput);
    NNRun(m_net, inputs.data(), outputs.data());
    InvalidateClient();
}
