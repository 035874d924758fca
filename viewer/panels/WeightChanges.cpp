// WeightChanges.cpp - the weights of the last two progress calls and the
// overlay of the links that changed most.
#include "panels/WeightChanges.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "diagram/LinkLayer.h"

namespace {

// Every link of net in record order: by target, then by source.
template <typename Visit>
void forEachLink(uint32_t numInput, uint32_t numHidden, uint32_t numOutput, Visit visit)
{
    // Follow stores the weights in this order and Changes reads them back by position, so both
    // must walk the links through this function. With 2 inputs, 1 hidden and 1 output node the
    // links are 0-2, 1-2 and 2-3.
    for (uint32_t h = 0; h < numHidden; ++h)
        for (uint32_t i = 0; i < numInput; ++i)
            visit(i, numInput + h);
    for (uint32_t o = 0; o < numOutput; ++o)
        for (uint32_t h = 0; h < numHidden; ++h)
            visit(numInput + h, numInput + numHidden + o);
}

} // namespace

void CWeightChanges::Clear()
{
    m_previous.clear();
    m_current.clear();
    m_known = false;
    m_numInput = m_numHidden = m_numOutput = 0;
}

void CWeightChanges::Follow(const NNet *net)
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    if (!NNGetSizes(net, &numInput, &numHidden, &numOutput)) {
        Clear();
        return;
    }
    // Has to be worked out before the stored sizes are overwritten below. An empty m_current means
    // there is nothing to compare with, as on the first call or after Clear.
    const bool sameSizes = numInput == m_numInput && numHidden == m_numHidden && numOutput == m_numOutput &&
                           !m_current.empty();
    std::vector<double> weights;
    weights.reserve(size_t(numHidden) * (numInput + numOutput));
    forEachLink(numInput, numHidden, numOutput, [&](uint32_t source, uint32_t target) {
        double weight = 0.0;
        NNGetWeight(net, source, target, &weight);
        weights.push_back(weight);
    });
    m_numInput = numInput;
    m_numHidden = numHidden;
    m_numOutput = numOutput;
    // The old weights must move out before the new ones take their place. If the sizes differ, the
    // old positions no longer name the same links, so they are dropped and no changes are known
    // until the next call with the same sizes.
    m_previous = sameSizes ? std::move(m_current) : std::vector<double>();
    m_current = std::move(weights);
    m_known = sameSizes;
}

bool CWeightChanges::Fits(const NNet *net) const
{
    uint32_t numInput = 0, numHidden = 0, numOutput = 0;
    // Compares sizes only; a network of the same shape with other weights also fits.
    return NNGetSizes(net, &numInput, &numHidden, &numOutput) && numInput == m_numInput &&
           numHidden == m_numHidden && numOutput == m_numOutput;
}

std::vector<CWeightChanges::Link> CWeightChanges::Changes() const
{
    std::vector<Link> links;
    if (!m_known)
        return links;
    links.reserve(m_current.size());
    size_t k = 0;
    forEachLink(m_numInput, m_numHidden, m_numOutput, [&](uint32_t source, uint32_t target) {
        // New minus old, with its sign: a weight going from 0.5 to 0.25 gives -0.25. m_known
        // guarantees that both lists have the same length, so k is valid in each.
        links.push_back({source, target, m_current[k] - m_previous[k]});
        ++k;
    });
    return links;
}

std::vector<CWeightChanges::Link> CWeightChanges::Largest(size_t count) const
{
    std::vector<Link> links = Changes();
    // The negated test drops NaNs as well as zeros, which also keeps the comparison in the sort
    // below consistent.
    links.erase(std::remove_if(links.begin(), links.end(),
                               [](const Link &link) { return !(std::fabs(link.delta) > 0.0); }),
                links.end());
    std::stable_sort(links.begin(), links.end(),
                     [](const Link &a, const Link &b) { return std::fabs(a.delta) > std::fabs(b.delta); });
    // Deltas 0.1, 0, -0.3 and NaN with a count of 1 leave only -0.3; fewer links than count are
    // returned as they are.
    if (links.size() > count)
        links.resize(count);
    return links;
}

void DrawWeightChanges(QPainter &surface, const std::vector<CWeightChanges::Link> &changes,
                       const std::function<QPoint(uint32_t node, bool right)> &anchor)
{
    if (changes.empty())
        return;
    // Takes the scale from the first element, so changes must come ordered as Largest returns
    // them: largest first and without zeros, which would lead to a division by zero.
    const double largest = std::fabs(changes.front().delta);
    const QColor full = QColor::fromRgb(kWeightChangeColour);
    surface.save();
    // The smallest first, so the largest lies on top.
    for (auto link = changes.rbegin(); link != changes.rend(); ++link) {
        // With an infinite largest change the division would give 0 or NaN, so every link is then
        // drawn at full strength.
        const double share = std::isfinite(largest) ? std::fabs(link->delta) / largest : 1.0;
        // From 4 pixels down to 1: a share of 0.5 gives 2, and 0.1 rounds to 0 and is raised to 1.
        const int width = std::max(1, int(std::lround(4.0 * share)));
        // Paler towards the diagram's background as the change gets smaller.
        const double keep = 0.25 + 0.75 * share;
        const QColor colour(int(std::lround(kDiagramBackground.red() + (full.red() - kDiagramBackground.red()) * keep)),
                            int(std::lround(kDiagramBackground.green() + (full.green() - kDiagramBackground.green()) * keep)),
                            int(std::lround(kDiagramBackground.blue() + (full.blue() - kDiagramBackground.blue()) * keep)));
        // Links run from the right side of the source to the other side of the target.
        const QPoint from = anchor(link->source, true), to = anchor(link->target, false);
        DrawLinkLine(surface, from.x(), from.y(), to.x(), to.y(),
                     QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    surface.restore();
}
