// CNNViewerDocument.cpp - the window and its document: the title, the
// question before unsaved changes are lost, Undo, opening a file named on
// the command line or dropped on the window, and the View menu's choice of
// link drawing.
#include "CNNViewer.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include "Platform.h"
#include "i18n/ReadReason.h"
#include "paramfiles.h"
#include "resources/text_format.h"
#include "resources/texts.h"

void CNNViewer::OnDocumentChanged()
{
    setWindowTitle(m_document.Title());
    if (QAction *undo = m_commands[kCommandEditUndo - kFirstCommand])
        undo->setEnabled(!m_training && m_document.UndoStack().canUndo());
}

bool CNNViewer::MayDiscardChanges()
{
    if (!m_net || !m_document.IsModified())
        return true;
    const QString name =
        m_document.Path().isEmpty() ? text(kTextUntitled) : QFileInfo(m_document.Path()).fileName();
    switch (Platform().AskSaveChanges(this, text(kFormatAskSave).arg(name))) {
    case CSaveAnswer::Save:
        // Saved only when the Save command wrote the file; a cancelled
        // dialog or a failed save keeps everything as it is.
        OnFileSave();
        return !m_document.IsModified();
    case CSaveAnswer::Discard:
        return true;
    case CSaveAnswer::Cancel:
        break;
    }
    return false;
}

void CNNViewer::OnEditUndo()
{
    if (m_training || !m_document.UndoStack().canUndo())
        return;
    CommitEdit();
    uint32_t before[3] = {0, 0, 0}, after[3] = {0, 0, 0};
    NNGetSizes(m_net, &before[0], &before[1], &before[2]);
    m_document.Undo();
    NNGetSizes(m_net, &after[0], &after[1], &after[2]);
    // The selection stays while the nodes are the same ones.
    if (!m_net || before[0] != after[0] || before[1] != after[1] || before[2] != after[2])
        m_selectedNode = -1;
    UpdateMenuState();
    const QSize client = ClientSize();
    UpdateLayout(client.width(), client.height());
    InvalidateClient();
}

bool CNNViewer::OpenFile(const QString &path)
{
    if (m_training)
        return false;
    EndReplayPreview();
    CommitEdit();
    if (!MayDiscardChanges())
        return false;
    // A binary parameter file, else a CSV parameter file; the failure
    // message is Load's.
    const QByteArray name = QFile::encodeName(path);
    NNReadReport loadReport = {}, importReport = {};
    NNet *net = NNLoadReport(name.constData(), &loadReport);
    const char *what = kTextChangeLoad;
    if (!net && loadReport.reason == NN_READ_BAD_MAGIC) {
        net = NNImportCsvReport(name.constData(), &importReport);
        what = kTextChangeImport;
    }
    if (!net) {
        // The reason of the reader the file was meant for: CSV's when it is
        // no binary file.
        const NNReadReport &report = loadReport.reason == NN_READ_BAD_MAGIC ? importReport : loadReport;
        Platform().MessageBox(this, WithReason(text(kTextLoadFailed), report, path));
        return false;
    }
    m_selectedNode = -1;
    m_document.Replace(net, QFileInfo(path).absoluteFilePath(), text(what));
    if (!m_userResized)
        FitToNetwork();
    UpdateMenuState();
    const QSize client = ClientSize();
    UpdateLayout(client.width(), client.height());
    InvalidateClient();
    return true;
}

void CNNViewer::SetLinkDrawing(CLinkDrawing drawing)
{
    m_linkDrawing = drawing;
    const uint32_t command = drawing == kLinksFaint          ? kCommandViewLinksFaint
                             : drawing == kLinksSelectedOnly ? kCommandViewLinksSelected
                                                             : kCommandViewLinksAll;
    if (QAction *entry = m_commands[command - kFirstCommand])
        entry->setChecked(true);
    InvalidateClient();
}
