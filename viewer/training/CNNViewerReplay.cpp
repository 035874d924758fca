// CNNViewerReplay.cpp - the network of an earlier progress call of the last
// training run, shown in the diagram or put in place of the current one.
#include "CNNViewer.h"

#include "resources/text_format.h"
#include "resources/texts.h"
#include "training/CNNTrainProgress.h"

namespace {

bool sameSizes(const NNet *a, const NNet *b)
{
    uint32_t sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
    NNGetSizes(a, &sa[0], &sa[1], &sa[2]);
    NNGetSizes(b, &sb[0], &sb[1], &sb[2]);
    return sa[0] == sb[0] && sa[1] == sb[1] && sa[2] == sb[2];
}

} // namespace

bool CNNViewer::ShowReplayNetwork(const NNet *snapshot)
{
    if (m_training || !snapshot)
        return false;
    NNet *copy = NNCopy(snapshot);
    if (!copy)
        return false;
    // An open edit belongs to the network it was opened on.
    CommitEdit();
    NNet *const before = m_net;
    const bool reshaped = !before || !sameSizes(before, copy);
    if (m_replayShown)
        NNFree(m_net);
    else
        m_replayHeld = m_net;
    m_replayShown = true;
    m_net = copy;
    if (reshaped) {
        // The current network has other sizes than the run's (a new one was
        // made or loaded since): the nodes are other ones.
        m_selectedNode = -1;
        const QSize client = ClientSize();
        UpdateLayout(client.width(), client.height());
    }
    InvalidateClient();
    return true;
}

void CNNViewer::EndReplayPreview()
{
    if (!m_replayShown)
        return;
    // An input typed into the copy goes with it.
    CommitEdit();
    NNet *const shown = m_net;
    m_net = m_replayHeld;
    m_replayHeld = nullptr;
    m_replayShown = false;
    const bool reshaped = !m_net || !sameSizes(shown, m_net);
    NNFree(shown);
    if (reshaped) {
        m_selectedNode = -1;
        const QSize client = ClientSize();
        UpdateLayout(client.width(), client.height());
    }
    InvalidateClient();
    if (m_keptProgress)
        m_keptProgress->ShowCurrentNetwork();
}

bool CNNViewer::UseReplayNetwork(const NNet *snapshot)
{
    if (m_training || !snapshot)
        return false;
    EndReplayPreview();
    NNet *net = NNCopy(snapshot);
    if (!net)
        return false;
    CommitEdit();
    const bool reshaped = !m_net || !sameSizes(net, m_net);
    m_document.Put(net, text(kTextChangeReplay));
    if (reshaped)
        m_selectedNode = -1;
    UpdateMenuState();
    const QSize client = ClientSize();
    UpdateLayout(client.width(), client.height());
    InvalidateClient();
    return true;
}
