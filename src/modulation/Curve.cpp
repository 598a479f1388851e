/*
 * Keeps a list of breakpoints and turns a position into a height by finding the segment around it
 * and interpolating, straight or along a power curve. Edits, audio reads and saving share the node
 * list under one lock, while the sampled path for drawing has a lock of its own. Evaluation relies
 * on the nodes being in ascending x, and adding a node only appends it, so a sort or refreshCurve
 * has to follow edits that disturb the order.
 */
#include "modulation/Curve.h"

#include "parameters/TreeNumbers.h"

#include <algorithm>
#include <cmath>

namespace
{
// juce::jlimit alone would not remove a NaN, so non-finite values are replaced by 0 first.
float limit01(float v) noexcept
{
    return std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : 0.0f;
}
} // namespace

Curve::Curve() = default;

Curve::~Curve() = default;

// Nodes enter the list through here, from addNode and loadState alike. Non-finite bends fall back
// to 0.5, the straight shape, and a curveType other than 1 becomes 0. Writes through a pointer
// from getNode bypass these limits.
Curve::ControlNode Curve::limited(const ControlNode& node) noexcept
{
    ControlNode n = node;
    n.x = limit01(n.x);
    n.y = limit01(n.y);
    n.curve_x = std::isfinite(n.curve_x) ? juce::jlimit(0.0f, 1.0f, n.curve_x) : 0.5f;
    n.curve_y = std::isfinite(n.curve_y) ? juce::jlimit(0.0f, 1.0f, n.curve_y) : 0.5f;
    n.curveType = n.curveType == 1 ? 1 : 0;
    return n;
}

//==================================================================================================
int Curve::addNode(const ControlNode& node)
{
    const juce::ScopedLock sl(lock);
    nodes.add(new ControlNode(limited(node)));
    return nodes.size() - 1;
}

int Curve::addNode(float x, float y, int curveType, float curve_y)
{
    ControlNode node;
    node.x = x;
    node.y = y;
    node.curveType = curveType;
    node.curve_y = curve_y;
    return addNode(node);
}

bool Curve::removeNode(int index)
{
    const juce::ScopedLock sl(lock);
    if (!juce::isPositiveAndBelow(index, nodes.size()))
        return false;
    // Deletes the node as well, so pointers to it from getNode dangle afterwards and later nodes
    // move down by one index.
    nodes.remove(index, true);
    return true;
}

void Curve::clearNodes()
{
    const juce::ScopedLock sl(lock);
    nodes.clear(true);
}

void Curve::sortNodes()
{
    const juce::ScopedLock sl(lock);
    // Stability matters for nodes sharing an x: their order decides which y is reached from the
    // left and which one the curve continues from. Indices returned by addNode may no longer match
    // after this.
    std::stable_sort(nodes.begin(), nodes.end(), [](const ControlNode* a, const ControlNode* b)
                     { return a->x < b->x; });
}

int Curve::getNumNodes() const
{
    const juce::ScopedLock sl(lock);
    return nodes.size();
}

Curve::ControlNode* Curve::getNode(int index) const
{
    const juce::ScopedLock sl(lock);
    return nodes[index];
}

std::vector<Curve::ControlNode> Curve::getNodes() const
{
    const juce::ScopedLock sl(lock);
    std::vector<ControlNode> copy;
    copy.reserve((size_t) nodes.size());
    for (const auto* n : nodes)
        copy.push_back(*n);
    return copy;
}

//==================================================================================================
float Curve::bendShape(float t, float bend) noexcept
{
    t = juce::jlimit(0.0f, 1.0f, t);
    // A bend of 0 would make the logarithm infinite, and a bend of 1 would give the exponent 0, a
    // flat line at full height.
    const float c = juce::jlimit(minBend, maxBend, bend);
    if (c == 0.5f)
        return t;
    // 0.5^p = c puts the fraction c of the height at the segment's middle.
    const float p = std::log(c) / std::log(0.5f);
    // For c = 0.25 the exponent is 2, so t = 0.5 gives 0.25; for c = 0.75 it is about 0.415 and t
    // = 0.5 gives 0.75.
    return std::pow(t, p);
}

// Takes no lock itself: the caller must hold the node lock, as getValueAt and refreshCurve do.
float Curve::evaluate(float x) const noexcept
{
    const int count = nodes.size();
    if (count == 0)
        return 0.0f;

    const auto* first = nodes.getUnchecked(0);
    if (!(x > first->x)) // also catches NaN
        return first->y;
    const auto* last = nodes.getUnchecked(count - 1);
    if (x >= last->x)
        return last->y;

    // Segment i with x_i <= x < x_(i+1); nodes are few, so a linear scan is cheaper than a search.
    for (int i = 0; i < count - 1; ++i)
    {
        const auto* left = nodes.getUnchecked(i);
        const auto* right = nodes.getUnchecked(i + 1);
        // Two nodes at the same x form a segment that can't match, which makes a vertical step.
        // With (0, 0), (0.5, 0.2), (0.5, 1), (1, 0), x = 0.5 lands in the last segment and gives
        // 1. A match also means right->x is above left->x, so the division below is never by zero.
        if (x >= left->x && x < right->x)
        {
            const float t = (x - left->x) / (right->x - left->x);
            const float shape = left->curveType == 1 ? bendShape(t, left->curve_y) : t;
            return left->y + (right->y - left->y) * shape;
        }
    }
    // Unsorted nodes: x lies outside every ascending segment.
    return last->y;
}

float Curve::getValueAt(float x, bool record) const
{
    if (record)
        lastQueryPosition.store(x, std::memory_order_relaxed);

    // Waiting here could stall an audio thread behind an edit, so a failed try returns the stored
    // value, which is 0 until a first evaluation succeeds.
    const juce::ScopedTryLock sl(lock);
    if (!sl.isLocked())
        return lastValue.load(std::memory_order_relaxed);

    const float value = evaluate(x);
    lastValue.store(value, std::memory_order_relaxed);
    return value;
}

//==================================================================================================
void Curve::refreshCurve(float from, float to)
{
    if (!std::isfinite(from) || !std::isfinite(to))
        from = 0.0f, to = 1.0f;

    std::vector<PathPoint> path((size_t) displayPathPoints);
    {
        // Sorting and sampling share one hold of the lock, so no edit can slip between them;
        // sortNodes locks again, which the re-entrant lock allows.
        const juce::ScopedLock sl(lock);
        sortNodes();
        for (int i = 0; i < displayPathPoints; ++i)
        {
            // Dividing by 255 rather than 256 makes the last point land on `to`: over 0..1 the
            // points are 1/255 apart.
            const float x = from + (to - from) * (float) i / (float) (displayPathPoints - 1);
            path[(size_t) i] = {x, nodes.isEmpty() ? 0.0f : evaluate(x)};
        }
    }
    {
        // Only the swap happens under this lock, so a reader copying the path sees either the old
        // or the new one whole, and never holds up getValueAt.
        const juce::ScopedLock sl(pathLock);
        displayPath.swap(path);
    }
    sendChangeMessage();
}

std::vector<Curve::PathPoint> Curve::getDisplayPath() const
{
    const juce::ScopedLock sl(pathLock);
    return displayPath;
}

//==================================================================================================
juce::ValueTree Curve::createState() const
{
    juce::ValueTree state(stateType);
    const juce::ScopedLock sl(lock);
    for (const auto* n : nodes)
    {
        juce::ValueTree child(nodeType);
        child.setProperty("active", n->active, nullptr);
        child.setProperty("x", n->x, nullptr);
        child.setProperty("y", n->y, nullptr);
        child.setProperty("curve_x", n->curve_x, nullptr);
        child.setProperty("curve_y", n->curve_y, nullptr);
        child.setProperty("curveType", n->curveType, nullptr);
        state.appendChild(child, nullptr);
    }
    return state;
}

bool Curve::loadState(const juce::ValueTree& state)
{
    if (!state.hasType(stateType))
        return false;

    // The new nodes are gathered in a local list first, so a refused tree leaves the current curve
    // untouched.
    juce::OwnedArray<ControlNode> loaded;
    for (const auto& child : state)
    {
        if (!child.hasType(nodeType))
            continue;
        ControlNode n;
        n.active = (bool) child.getProperty("active", false);
        n.x = (float) child.getProperty("x", 0.0f);
        n.y = (float) child.getProperty("y", 0.0f);
        n.curve_x = (float) child.getProperty("curve_x", 0.5f);
        n.curve_y = (float) child.getProperty("curve_y", 0.5f);
        n.curveType = TreeNumbers::readInt(child, "curveType", 0, 1, 0);
        loaded.add(new ControlNode(limited(n)));
    }
    if (loaded.isEmpty())
        return false;

    {
        const juce::ScopedLock sl(lock);
        // The former nodes move into `loaded` and are deleted when the function returns, after the
        // lock is released. Pointers taken earlier from getNode are invalid from then on.
        nodes.swapWith(loaded);
        sortNodes();
    }
    // The display path still shows the former nodes at this point; a refreshCurve is needed to
    // rebuild it.
    sendChangeMessage();
    return true;
}
