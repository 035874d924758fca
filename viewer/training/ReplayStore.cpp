// ReplayStore.cpp - snapshots of a training run within a byte bound.
#include "training/ReplayStore.h"

#include <cmath>
#include <utility>

// Holds copies of a network and its grid, oldest first, under a byte budget. Keep numbers the
// call, removes a provisional newest snapshot, thins the rest through DropEverySecond until the
// new one fits, and only then copies and appends. m_bytes has to change with each snapshot added
// or removed, by the same SnapshotBytes sum. The store owns each net and releases it with NNFree,
// since a snapshot does not free its own.
CReplayStore::CReplayStore(size_t maxBytes) : m_maxBytes(maxBytes)
{
}

CReplayStore::~CReplayStore()
{
    for (CReplaySnapshot &snapshot : m_snapshots)
        NNFree(snapshot.net);
}

size_t CReplayStore::SnapshotBytes(const NNet *net, size_t gridCells)
{
    const size_t weights = size_t(net->numHidden) * (size_t(net->numInput) + net->numOutput);
    const size_t nodes = size_t(net->numHidden) + net->numOutput;
    const size_t activations = size_t(net->numInput) + nodes;
    // weights, thresholds, sums, activations; the record; the grid.
    return sizeof(double) * (weights + 2 * nodes + activations + gridCells) + sizeof(NNet) +
           sizeof(CReplaySnapshot);
}

void CReplayStore::DropEverySecond()
{
    // The 2nd, 4th, ... snapshot stays: on the grid of kept calls those are
    // the calls whose number is a multiple of twice the old spacing.
    size_t kept = 0;
    // Calls 1, 2, 3, 4 at spacing 1 become 2, 4 at spacing 2. A lone snapshot sits at index 0 and
    // goes, so repeated thinning ends in an empty store.
    for (size_t i = 0; i < m_snapshots.size(); ++i) {
        if (i % 2 == 1) {
            // The slot written to was freed or moved out earlier in the loop, so no net is lost by
            // overwriting it.
            m_snapshots[kept++] = std::move(m_snapshots[i]);
        } else {
            // Must come before NNFree, because the count reads the sizes from the net.
            m_bytes -= SnapshotBytes(m_snapshots[i].net, m_snapshots[i].gridRatios.size() +
                                                             m_snapshots[i].gridRowInputs.size());
            NNFree(m_snapshots[i].net);
        }
    }
    m_snapshots.resize(kept);
    m_keepEvery *= 2;
}

bool CReplayStore::Keep(const NNet *net, int32_t epochs, uint32_t gridRows, uint32_t gridOutputs,
                        std::vector<double> gridRatios, uint32_t gridInputs, std::vector<double> gridRowInputs)
{
    if (!net)
        return false;
    ++m_calls;
    // Taken before the grid vectors are moved into the snapshot, while their sizes still count.
    const size_t bytes = SnapshotBytes(net, gridRatios.size() + gridRowInputs.size());
    if (bytes > m_maxBytes)
        return false;
    // The newest call off the grid of kept calls gives way to this one.
    if (m_provisional) {
        CReplaySnapshot &last = m_snapshots.back();
        m_bytes -= SnapshotBytes(last.net, last.gridRatios.size() + last.gridRowInputs.size());
        NNFree(last.net);
        m_snapshots.pop_back();
        m_provisional = false;
    }
    while (!m_snapshots.empty() && m_bytes + bytes > m_maxBytes)
        DropEverySecond();
    if (m_bytes + bytes > m_maxBytes)
        return false;

    CReplaySnapshot snapshot;
    snapshot.net = NNCopy(net);
    if (!snapshot.net)
        return false;
    snapshot.epochs = epochs;
    const size_t weights = size_t(net->numHidden) * (size_t(net->numInput) + net->numOutput);
    const size_t thresholds = size_t(net->numHidden) + net->numOutput;
    for (size_t i = 0; snapshot.finite && i < weights; ++i)
        snapshot.finite = std::isfinite(net->weights[i]);
    for (size_t i = 0; snapshot.finite && i < thresholds; ++i)
        snapshot.finite = std::isfinite(net->thresholds[i]);
    snapshot.gridRows = gridRows;
    snapshot.gridOutputs = gridOutputs;
    snapshot.gridInputs = gridInputs;
    snapshot.gridRatios = std::move(gridRatios);
    snapshot.gridRowInputs = std::move(gridRowInputs);
    m_snapshots.push_back(std::move(snapshot));
    m_bytes += bytes;
    // Uses the spacing as it stands after any thinning above.
    m_provisional = m_calls % m_keepEvery != 0;
    return true;
}

int64_t CReplayStore::LastFinite() const
{
    for (size_t i = m_snapshots.size(); i-- > 0;)
        if (m_snapshots[i].finite)
            return int64_t(i);
    return -1;
}
