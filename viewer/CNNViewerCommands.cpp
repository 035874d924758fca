// CNNViewerCommands.cpp - the New, file and evaluation commands of the main
// window (the training run is in training/CNNViewerTraining.cpp).
//
// Each command asks for its file in a dialog of the platform layer, calls one
// engine or file function with the chosen path and turns a failure into one
// fixed message; none speaks on success. A command that replaces the network
// builds the new record completely first and frees the old one only then, so
// m_net always points to a complete network or is null.
//
// No command starts while a training run lasts: the engine goes on using the
// record after every progress callback, so nothing may replace or reshape it
// or start a second run. The greyed menus keep the user from them; each
// handler refuses the command as well when it is dispatched all the same.
#include "CNNViewer.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <new>
#include <vector>

#include "CNNViewerCreateUI.h"
#include "Platform.h"
#include "i18n/ReadReason.h"
#include "nn_evalpool.h"
#include "paramfiles.h"
#include "resources/text_format.h"
#include "resources/texts.h"
#include "test_inputs.h"

namespace {

// The name under which the file system knows a file chosen in a dialog: the
// engine opens files with narrow names, so folders and files with Japanese
// names reach it in the file system's own encoding.
QByteArray fileSystemName(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// ---- New ----

void CNNViewer::OnFileNew()
{
    if (m_training)
        return;
    // The main window owns the dialog, as the system makes the main window
    // the owner of a dialog created without a parent.
    CNNViewerCreateUI dialog(this);
    const bool wasSelected = m_selectedNode != -1;
    m_selectedNode = -1;
    CommitEdit();
    if (m_net)
        NNGetSizes(m_net, &dialog.m_numInput, &dialog.m_numHidden, &dialog.m_numOutput);
    if (!MayDiscardChanges() || dialog.exec() != QDialog::Accepted) {
        // The cleared selection must not stay on screen.
        if (wasSelected)
            InvalidateClient();
        return;
    }

    // Sizes that would exhaust the memory are refused before anything is
    // obtained: the system would end the program while the network is filled,
    // and the network on screen would be lost with it. Where the machine
    // tells nothing of its memory, only the record's own limits hold.
    NNet *net = nullptr;
    uint64_t memory = CNNViewerCreateUI::AvailableMemory();
    if (memory == 0)
        memory = UINT64_MAX;
    if (CNNViewerCreateUI::SizesFit(dialog.m_numInput, dialog.m_numHidden, dialog.m_numOutput,
                                    memory))
        net = NNCreate(dialog.m_numInput, dialog.m_numHidden, dialog.m_numOutput);
    if (net) {
        // The old network stays for Undo.
        m_document.Replace(net, QString(), text(kTextChangeNew));
        if (!m_userResized)
            FitToNetwork();
    } else {
        Platform().MessageBox(this, text(kTextCreateFailed));
    }
    UpdateMenuState();
    const QSize client = ClientSize();
    UpdateLayout(client.width(), client.height());
    InvalidateClient();
}

// ---- Load and CSV import ----

namespace {

// What a reading command needs: its dialog and failure message and the
// reader it calls.
struct ReadCommand {
    const char *filter;
    const char *defaultExt;
    NNet *(*read)(const char *path, NNReadReport *report);
    const char *failure;
    const char *change; // what Undo takes back
};

constexpr ReadCommand kLoadCommand = {kFilterParameters, kExtParameters, NNLoadReport, kTextLoadFailed,
                                      kTextChangeLoad};
constexpr ReadCommand kImportCommand = {kFilterCsvParameters, kExtCsv, NNImportCsvReport,
                                        kTextImportFailed, kTextChangeImport};

// What a writing command needs.
struct WriteCommand {
    const char *filter;
    const char *defaultExt;
    const char *initialName;
    int (*write)(const NNet *net, const char *path);
    const char *failure;
};

constexpr WriteCommand kSaveCommand = {kFilterParameters, kExtParameters, kInitialNameParameters,
                                       NNSave, kTextSaveFailed};
constexpr WriteCommand kExportCommand = {kFilterCsvParameters, kExtCsv, kInitialNameCsv,
                                         NNExportCsv, kTextExportFailed};
constexpr WriteCommand kCTableCommand = {kFilterCTable, kExtCTable, kInitialNameCTable,
                                         NNSaveCTable, kTextCTableFailed};

void runReadCommand(CNNViewer &viewer, const ReadCommand &command)
{
    const bool wasSelected = viewer.m_selectedNode != -1;
    viewer.m_selectedNode = -1;
    viewer.CommitEdit();
    const QString path = viewer.MayDiscardChanges()
                             ? Platform().GetOpenFileName(&viewer, text(command.filter), text(command.defaultExt))
                             : QString();
    NNReadReport report = {};
    NNet *net = path.isEmpty() ? nullptr : command.read(fileSystemName(path).constData(), &report);
    if (!net) {
        // The fixed message, and on a second line why the file was refused.
        if (!path.isEmpty())
            Platform().MessageBox(&viewer, WithReason(text(command.failure), report, path));
        // The cleared selection must not stay on screen.
        if (wasSelected)
            viewer.InvalidateClient();
        return;
    }
    // The old network stays for Undo.
    viewer.m_document.Replace(net, path, text(command.change));
    if (!viewer.m_userResized)
        viewer.FitToNetwork();
    viewer.UpdateMenuState();
    const QSize client = viewer.ClientSize();
    viewer.UpdateLayout(client.width(), client.height());
    viewer.InvalidateClient();
}

// Returns: the path written, or an empty string (cancelled or failed).
QString runWriteCommand(CNNViewer &viewer, const WriteCommand &command)
{
    viewer.CommitEdit();
    const QString path = Platform().GetSaveFileName(&viewer, text(command.filter),
                                                    text(command.defaultExt),
                                                    text(command.initialName));
    if (path.isEmpty())
        return QString();
    if (!command.write(viewer.m_net, fileSystemName(path).constData())) {
        Platform().MessageBox(&viewer, text(command.failure));
        return QString();
    }
    return path;
}

} // namespace

void CNNViewer::OnFileLoad()
{
    if (!m_training)
        runReadCommand(*this, kLoadCommand);
}

void CNNViewer::OnFileImportCsv()
{
    if (!m_training)
        runReadCommand(*this, kImportCommand);
}

void CNNViewer::OnFileSave()
{
    if (m_training)
        return;
    const QString path = runWriteCommand(*this, kSaveCommand);
    // The binary file holds the whole network: it is the document's file now.
    if (!path.isEmpty())
        m_document.MarkSaved(path);
}

void CNNViewer::OnFileExportCsv()
{
    if (!m_training)
        runWriteCommand(*this, kExportCommand);
}

void CNNViewer::OnFileSaveCTable()
{
    if (!m_training)
        runWriteCommand(*this, kCTableCommand);
}

void CNNViewer::OnFileSaveCTableTests()
{
    if (m_training)
        return;
    CommitEdit();
    uint32_t numInput = 0;
    if (!NNGetSizes(m_net, &numInput, nullptr, nullptr))
        return;
    CTableTestsAnswer tests;
    if (!Platform().AskCTableTests(this, &tests) || tests.count == 0)
        return;
    const QString path =
        Platform().GetSaveFileName(this, text(kFilterCTable), text(kExtCTable), text(kInitialNameCTable));
    if (path.isEmpty())
        return;
    std::vector<double> inputs;
    try {
        inputs.resize(size_t(tests.count) * numInput);
    } catch (const std::bad_alloc &) {
        Platform().MessageBox(this, text(kTextCTableFailed));
        return;
    }
    if (tests.dataPath.isEmpty()) {
        NNSpreadTestInputs(numInput, tests.count, inputs.data());
    } else {
        NNReadReport report = {};
        if (!NNReadTestInputs(fileSystemName(tests.dataPath).constData(), numInput, tests.count, inputs.data(),
                              &report)) {
            Platform().MessageBox(this, WithReason(text(kTextCTableTestsReadFailed), report, tests.dataPath));
            return;
        }
    }
    if (!NNSaveCTableTests(m_net, fileSystemName(path).constData(), inputs.data(), tests.count))
        Platform().MessageBox(this, text(kTextCTableFailed));
}

// ---- Evaluate and Randomize ----

void CNNViewer::OnEvaluateFile()
{
    if (m_training)
        return;
    CommitEdit();
    const QString dataPath =
        Platform().GetOpenFileName(this, text(kFilterEvaluationData), text(kExtCsv));
    if (dataPath.isEmpty())
        return;
    const QString resultPath = Platform().GetSaveFileName(this, text(kFilterResultData),
                                                          text(kExtCsv), text(kInitialNameCsv));
    if (resultPath.isEmpty())
        return;
    // A result file that is the data file itself is refused before anything
    // is written; the reason names the file it is about.
    // The patterns are parsed and run on every CPU; the result file is the
    // one a single thread writes, byte for byte.
    NNReadReport report = {};
    if (!NNEvaluateFileThreadsReport(m_net, fileSystemName(dataPath).constData(),
                                     fileSystemName(resultPath).constData(), 0, &report)) {
        const bool aboutResult = report.reason == NN_READ_OUTPUT_IS_INPUT || report.reason == NN_READ_CANNOT_WRITE;
        Platform().MessageBox(this, WithReason(text(kTextEvaluateFailed), report, aboutResult ? resultPath : dataPath));
    }
    // The diagram shows what the last pattern left in the network.
    InvalidateClient();
}

void CNNViewer::OnTrainRandomize()
{
    if (m_training)
        return;
    CommitEdit();
    if (!m_net)
        return;
    // Trained or edited values are not replaced without a question.
    if (m_document.IsModified() && !Platform().AskOkCancel(this, text(kTextAskRandomize)))
        return;
    m_document.BeginChange();
    NNRandomize(m_net);
    m_document.EndChange(text(kTextChangeRandomize));
    InvalidateClient();
}
