// WeightChanges.h - how much each weight changed between the last two
// training progress calls, and the overlay that shows the links that changed
// most (View → highlight weight changes).
//
// Follow(net) is called at the start of a run and at every progress call with
// the network the window shows; it keeps the weights of that call and of the
// one before, read through NNGetWeight. A network of other sizes starts the
// record afresh (no change known until its next call).
#ifndef MAVO_VIEWER_PANELS_WEIGHTCHANGES_H
#define MAVO_VIEWER_PANELS_WEIGHTCHANGES_H

#include <QPoint>

#include <cstdint>
#include <functional>
#include <vector>

#include "nnet.h"

class QPainter;

class CWeightChanges {
public:
    struct Link {
        uint32_t source, target; // global node indices
        double delta;            // weight now - weight at the call before
    };

    void Follow(const NNet *net);
    // Forgets every weight kept (a new network, the end of a run).
    void Clear();

    // Whether two calls are known: the changes between them exist.
    bool Known() const { return m_known; }
    // Whether the changes are of a network of net's sizes.
    bool Fits(const NNet *net) const;
    // Every link's change, links by target then source (input-to-hidden
    // first), or empty while not known.
    std::vector<Link> Changes() const;
    // The links that changed most, largest |change| first: at most count of
    // them, none with a change of 0 or NaN.
    std::vector<Link> Largest(size_t count) const;

private:
    uint32_t m_numInput = 0, m_numHidden = 0, m_numOutput = 0;
    std::vector<double> m_previous, m_current;
    bool m_known = false;
};

// The most links the overlay draws.
inline constexpr size_t kWeightChangeLinks = 64;

// Draws the links of changes over the diagram: the one that changed most
// 4 pixels wide in full orange, the others thinner and paler by |change|
// against it. anchor(node, right) gives the diagram point where a link
// leaves (right) or reaches a node's box.
void DrawWeightChanges(QPainter &surface, const std::vector<CWeightChanges::Link> &changes,
                       const std::function<QPoint(uint32_t node, bool right)> &anchor);

// The colour of the link that changed most.
inline constexpr uint32_t kWeightChangeColour = 0xff8c00; // dark orange

#endif // MAVO_VIEWER_PANELS_WEIGHTCHANGES_H
