// NetworkDocument.cpp - the network shown, its file, its modified flag and
// its undo stack.
#include "document/NetworkDocument.h"

#include <QFileInfo>
#include <QUndoCommand>

#include "resources/text_format.h"
#include "resources/texts.h"

// One change on the undo stack: the state before it.
class NetworkStateCommand final : public QUndoCommand {
public:
    NetworkStateCommand(NetworkDocument *document, NNet *before, const QString &path, bool modified,
                        const QString &what)
        : QUndoCommand(what), m_document(document), m_before(before), m_path(path), m_modified(modified)
    {
    }
    ~NetworkStateCommand() override { NNFree(m_before); }

    // The change has been made when the command is pushed; Redo is not
    // offered, so there is nothing to make again.
    void redo() override {}

    void undo() override
    {
        // Without Redo a state is restored once, so the kept record itself
        // goes back in place; the command is dropped by the next push.
        NNet *before = m_before;
        m_before = nullptr;
        m_document->Restore(before, m_path, m_modified);
    }

private:
    NetworkDocument *m_document;
    NNet *m_before; // owned, or null for "no network"
    QString m_path;
    bool m_modified;
};

NetworkDocument::NetworkDocument(QObject *parent) : QObject(parent)
{
    m_undo.setUndoLimit(kUndoLimit);
}

NetworkDocument::~NetworkDocument()
{
    m_undo.clear();
    NNFree(m_pending);
    NNFree(m_net);
    m_net = nullptr;
}

QString NetworkDocument::Title() const
{
    if (m_path.isEmpty() && !(m_net && m_modified))
        return QString::fromUtf8(kTextCaption);
    const QString name = m_path.isEmpty() ? text(kTextUntitled) : QFileInfo(m_path).fileName();
    return text(m_modified ? kFormatTitleModified : kFormatTitleFile).arg(name);
}

void NetworkDocument::Replace(NNet *net, const QString &path, const QString &what)
{
    // The old record itself goes on the stack: nothing is copied.
    m_undo.push(new NetworkStateCommand(this, m_net, m_path, m_modified, what));
    m_net = net;
    m_path = path;
    m_modified = false;
    emit Changed();
}

void NetworkDocument::Put(NNet *net, const QString &what)
{
    m_undo.push(new NetworkStateCommand(this, m_net, m_path, m_modified, what));
    m_net = net;
    m_modified = true;
    emit Changed();
}

bool NetworkDocument::BeginChange()
{
    NNFree(m_pending);
    m_pending = m_net ? NNCopy(m_net) : nullptr;
    m_pendingValid = m_pending || !m_net;
    m_pendingPath = m_path;
    m_pendingModified = m_modified;
    return m_pendingValid;
}

void NetworkDocument::EndChange(const QString &what)
{
    if (m_pendingValid) {
        m_undo.push(new NetworkStateCommand(this, m_pending, m_pendingPath, m_pendingModified, what));
        m_pending = nullptr;
    }
    m_pendingValid = false;
    m_modified = true;
    emit Changed();
}

bool NetworkDocument::EndChangeIfDifferent(const QString &what)
{
    bool same = m_pending && m_net && m_pending->numInput == m_net->numInput &&
                m_pending->numHidden == m_net->numHidden && m_pending->numOutput == m_net->numOutput;
    if (same) {
        const size_t weights = size_t(m_net->numHidden) * (size_t(m_net->numInput) + m_net->numOutput);
        const size_t thresholds = size_t(m_net->numHidden) + m_net->numOutput;
        // Compared by value: -0.0 and 0.0 are alike, a NaN differs.
        for (size_t i = 0; same && i < weights; ++i)
            same = m_pending->weights[i] == m_net->weights[i];
        for (size_t i = 0; same && i < thresholds; ++i)
            same = m_pending->thresholds[i] == m_net->thresholds[i];
    }
    if (!same) {
        EndChange(what);
        return true;
    }
    NNFree(m_pending);
    m_pending = nullptr;
    m_pendingValid = false;
    return false;
}

void NetworkDocument::MarkSaved(const QString &path)
{
    m_path = path;
    m_modified = false;
    emit Changed();
}

bool NetworkDocument::Undo()
{
    if (!m_undo.canUndo())
        return false;
    m_undo.undo();
    return true;
}

void NetworkDocument::Restore(NNet *net, const QString &path, bool modified)
{
    NNFree(m_net);
    m_net = net;
    m_path = path;
    m_modified = modified;
    emit Changed();
}
