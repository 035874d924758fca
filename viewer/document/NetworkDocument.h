// NetworkDocument.h - the network the window shows, with the file it came
// from, whether it has changed since, and the changes Undo can take back.
//
// The window's m_net is this document's m_net (CNNViewer holds a reference
// to it), so every command that puts a network in place goes through here:
//   Replace(net, path)         New, Load, CSV import: a new record in place of
//                              the old, which Undo can bring back;
//   BeginChange / EndChange    a change made to the record in place (a
//                              training run, new random values, an edited
//                              threshold or weight): the record as it was
//                              before is kept for Undo;
//   Put(net)                   a network from elsewhere (a snapshot of a
//                              training run) in place of the one shown, as
//                              a change of it: Undo brings the old one back;
//   MarkSaved(path)            Save wrote the network to path.
// Undo brings back the network, the file and the modified flag as they were
// before the last change. Only Undo is offered: a command keeps the state
// before it, not the one after.
#ifndef MAVO_VIEWER_DOCUMENT_NETWORKDOCUMENT_H
#define MAVO_VIEWER_DOCUMENT_NETWORKDOCUMENT_H

#include <QObject>
#include <QString>
#include <QUndoStack>

#include "nnet.h"

class NetworkDocument : public QObject {
    Q_OBJECT

public:
    // The changes Undo can take back, the oldest forgotten first: each keeps
    // a copy of the network.
    static constexpr int kUndoLimit = 20;

    explicit NetworkDocument(QObject *parent = nullptr);
    ~NetworkDocument() override; // frees the network and every kept copy

    // The network shown (owned), or null.
    NNet *m_net = nullptr;

    // The file the network was last loaded from, imported from or saved to;
    // empty for none (no network, or a new one).
    const QString &Path() const { return m_path; }
    // Whether the network has changed since it was created, loaded or saved.
    bool IsModified() const { return m_modified; }

    // The window title: "mavo" with no file; "file.mvo — mavo", and
    // "file.mvo* — mavo" with unsaved changes; "名称未設定* — mavo" for a
    // changed network that has no file yet.
    QString Title() const;

    // Puts net (owned from now on; may be null) in place of the network
    // shown, which is kept for Undo; path is the file it came from. The
    // document is then unmodified.
    void Replace(NNet *net, const QString &path, const QString &what);

    // Puts net (owned from now on) in place of the network shown, which is
    // kept for Undo, as a change of the network: the file stays and the
    // document is modified (a network taken back from a training run).
    void Put(NNet *net, const QString &what);

    // Before a change of the record in place: keeps a copy of it for Undo.
    // Returns: false when no copy could be made (memory); the change then
    // cannot be undone, EndChange still marks it.
    bool BeginChange();
    // After it: the change goes on the undo stack as what (its menu text)
    // and the document is modified.
    void EndChange(const QString &what);
    // EndChange when the weights or thresholds differ from those kept by
    // BeginChange (a training run whose file could not be read changes
    // nothing); otherwise the kept copy is dropped and nothing is marked.
    // Returns: whether the change was marked.
    bool EndChangeIfDifferent(const QString &what);

    // The network was written to path as it is: unmodified from now on.
    void MarkSaved(const QString &path);

    QUndoStack &UndoStack() { return m_undo; }
    // Takes back the last change. Returns: false when there is none.
    bool Undo();

signals:
    // The network, its file or the modified flag has changed.
    void Changed();

private:
    friend class NetworkStateCommand;
    // Puts a state in place: net (owned), path and flag.
    void Restore(NNet *net, const QString &path, bool modified);

    QString m_path;
    bool m_modified = false;
    QUndoStack m_undo;
    // The state kept by BeginChange until EndChange.
    NNet *m_pending = nullptr;
    bool m_pendingValid = false;
    QString m_pendingPath;
    bool m_pendingModified = false;
};

#endif
