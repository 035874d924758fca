// ReplayStore.h - the network of a training run at its progress calls, kept
// so that the user can go back to any of them after the run.
//
// Each snapshot is a whole copy of the record as the call found it (sizes,
// weights, thresholds, sums and activations: what a run stopped at that call
// leaves in the record), with the pass/fail grid shown at that call. The
// store holds at most its byte bound (kMaxBytes unless told otherwise),
// counted as the record's four arrays, the record itself and the grid's
// cells of every snapshot. When the next snapshot would not fit, every
// second kept one goes, as the plot history of the progress window thins
// itself: the kept calls are then every 2nd, 4th, 8th ... call, evenly
// spaced, and the newest call always stands last until the next one takes
// its place.
//
// No Qt here: the store is plain data over engine records.
#ifndef MAVO_VIEWER_TRAINING_REPLAYSTORE_H
#define MAVO_VIEWER_TRAINING_REPLAYSTORE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nnet.h"

// One kept progress call.
struct CReplaySnapshot {
    int32_t epochs = 0;
    NNet *net = nullptr; // owned copy of the record at that call
    bool finite = true;  // every weight and threshold is a finite number
    // The pass/fail grid of that call: rows x outputs ratios and rows x
    // inputs row inputs (empty without a grid).
    uint32_t gridRows = 0, gridOutputs = 0, gridInputs = 0;
    std::vector<double> gridRatios, gridRowInputs;
};

class CReplayStore {
public:
    static constexpr size_t kMaxBytes = size_t(256) << 20;

    explicit CReplayStore(size_t maxBytes = kMaxBytes);
    ~CReplayStore();
    CReplayStore(const CReplayStore &) = delete;
    CReplayStore &operator=(const CReplayStore &) = delete;

    // At a progress call: keeps a copy of net (and of the grid given) under
    // epochs. A call whose snapshot alone exceeds the bound, or for which no
    // memory can be had, is not kept. Returns: whether it was kept.
    bool Keep(const NNet *net, int32_t epochs, uint32_t gridRows = 0, uint32_t gridOutputs = 0,
              std::vector<double> gridRatios = {}, uint32_t gridInputs = 0, std::vector<double> gridRowInputs = {});

    size_t Count() const { return m_snapshots.size(); }
    // Oldest first.
    const CReplaySnapshot &At(size_t index) const { return m_snapshots[index]; }
    // The bytes the kept snapshots take, as the bound counts them.
    size_t Bytes() const { return m_bytes; }
    size_t MaxBytes() const { return m_maxBytes; }
    // The index of the newest snapshot whose weights and thresholds are all
    // finite, or -1.
    int64_t LastFinite() const;

    // What one snapshot of net with a grid of the given cells counts.
    static size_t SnapshotBytes(const NNet *net, size_t gridCells);

private:
    void DropEverySecond();

    size_t m_maxBytes;
    size_t m_bytes = 0;
    std::vector<CReplaySnapshot> m_snapshots;
    uint64_t m_calls = 0;      // progress calls seen
    uint64_t m_keepEvery = 1;  // a call stays when its number is a multiple of this
    bool m_provisional = false; // the newest snapshot is off that grid
};

#endif // MAVO_VIEWER_TRAINING_REPLAYSTORE_H
