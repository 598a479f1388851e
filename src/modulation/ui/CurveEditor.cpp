/*
 * Draws a breakpoint curve and turns mouse gestures into edits of its nodes. A press decides what
 * the gesture works on, either a node or the segment between two nodes, and stores that index; the
 * drag then edits the node or the bend, and the release forgets it. Edits are made under the
 * curve's lock and are followed by refreshCurve and a repaint. Drawing works on its own copy of
 * the nodes and evaluates the shape here.
 */
#include "modulation/ui/CurveEditor.h"

#include "ui/look/StyleSheet.h"

namespace
{
// Evaluates the curve at x, holding the first node's y before it and the last node's y after it.
// Between nodes (0, 0) and (0.5, 1) on a straight segment, x = 0.25 gives t = 0.5 and so y = 0.5.
float valueAt(const std::vector<Curve::ControlNode>& nodes, float x)
{
    if (nodes.empty())
        return 0.0f;
    // Written as a negated comparison so that a NaN x also ends here.
    if (!(x > nodes.front().x))
        return nodes.front().y;
    if (x >= nodes.back().x)
        return nodes.back().y;
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
    {
        const auto& l = nodes[i];
        const auto& r = nodes[i + 1];
        // Two nodes at the same x can't satisfy this, so the division below never has a zero
        // width.
        if (x >= l.x && x < r.x)
        {
            const float t = (x - l.x) / (r.x - l.x);
            const float shape = l.curveType == 1 ? Curve::bendShape(t, l.curve_y) : t;
            return l.y + (r.y - l.y) * shape;
        }
    }
    return nodes.back().y;
}
} // namespace

CurveEditor::CurveEditor(Curve* c) : curve(c)
{
    setRepaintsOnMouseActivity(false);
}

CurveEditor::~CurveEditor() = default;

void CurveEditor::setCurve(Curve* newCurve)
{
    curve = newCurve;
    // The stored indices belong to the previous curve and could point at other nodes in the new
    // one.
    dragNode = bendNode = -1;
    repaint();
}

juce::Point<float> CurveEditor::toScreen(float x, float y) const
{
    return {x * (float) getWidth(), (1.0f - y) * (float) getHeight()};
}

juce::Point<float> CurveEditor::toCurve(juce::Point<float> p) const
{
    // A component without size counts as 1 px, which avoids dividing by zero. Points outside it
    // are clamped to the curve's 0..1 square.
    const float w = (float) juce::jmax(1, getWidth()), h = (float) juce::jmax(1, getHeight());
    return {juce::jlimit(0.0f, 1.0f, p.x / w), juce::jlimit(0.0f, 1.0f, 1.0f - p.y / h)};
}

int CurveEditor::nodeAt(juce::Point<float> p) const
{
    if (curve == nullptr)
        return -1;
    const auto nodes = curve->getNodes();
    int best = -1;
    float bestDistance = hitRadius;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // The strict comparison lets a later node win only when it is closer. The second condition
        // accepts a first candidate lying exactly hitRadius away.
        const float d = toScreen(nodes[i].x, nodes[i].y).getDistanceFrom(p);
        // Nodes on top of each other: the first one wins.
        if (d < bestDistance || (best < 0 && d <= bestDistance))
            bestDistance = d, best = (int) i;
    }
    return best;
}

void CurveEditor::paint(juce::Graphics& g)
{
    if (curve == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto accent = findColour(StyleSheet::accentColourId);
    const auto nodes = curve->getNodes();

    if (!nodes.empty())
    {
        juce::Path p;
        // About one sample per pixel, and at least two, so that bent segments look smooth.
        const int steps = juce::jmax(2, getWidth());
        for (int i = 0; i <= steps; ++i)
        {
            const float x = (float) i / (float) steps;
            const auto pt = toScreen(x, valueAt(nodes, x));
            if (i == 0)
                p.startNewSubPath(pt);
            else
                p.lineTo(pt);
        }
        g.setColour(accent);
        g.strokePath(p, juce::PathStrokeType(1.5f));
        for (const auto& n : nodes)
        {
            const auto c = toScreen(n.x, n.y);
            g.setColour(accent.withAlpha(0.35f));
            g.fillEllipse(c.x - handleRadius, c.y - handleRadius, 2 * handleRadius, 2 * handleRadius);
            g.setColour(accent);
            g.drawEllipse(c.x - handleRadius, c.y - handleRadius, 2 * handleRadius, 2 * handleRadius, 1.0f);
        }
    }

    const float play = curve->playheadPosition.load(std::memory_order_relaxed);
    if (play > 0.0f)
    {
        const float x = juce::jlimit(0.0f, 1.0f, play) * (float) getWidth();
        g.setColour(accent.withAlpha(0.8f));
        g.drawVerticalLine(juce::roundToInt(x), 0.0f, (float) getHeight());
    }
}

void CurveEditor::mouseDown(const juce::MouseEvent& e)
{
    dragNode = bendNode = -1;
    if (curve == nullptr)
        return;
    dragNode = nodeAt(e.position);
    if (dragNode >= 0)
        return;

    // A press between two nodes picks the segment's left node for bending.
    const float x = toCurve(e.position).x;
    // The lock is held across the whole search so that the node pointers and the count belong to
    // the same state of the curve.
    const juce::ScopedLock sl(curve->getLock());
    for (int i = 0; i + 1 < curve->getNumNodes(); ++i)
    {
        auto* l = curve->getNode(i);
        auto* r = curve->getNode(i + 1);
        if (l != nullptr && r != nullptr && x > l->x && x < r->x)
        {
            bendNode = i;
            // The drag adds its distance to this starting value. A segment that is not bent yet
            // starts from 0.5.
            bendStart = l->curveType == 1 ? l->curve_y : 0.5f;
            break;
        }
    }
}

void CurveEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (curve == nullptr || getHeight() <= 0)
        return;
    if (dragNode >= 0)
    {
        const auto pos = toCurve(e.position);
        {
            const juce::ScopedLock sl(curve->getLock());
            auto* n = curve->getNode(dragNode);
            if (n == nullptr)
                return;
            auto* left = curve->getNode(dragNode - 1);
            auto* right = curve->getNode(dragNode + 1);
            const float lo = left != nullptr ? left->x : 0.0f;
            const float hi = right != nullptr ? right->x : 1.0f;
            // The neighbours limit x, which keeps the nodes in order and the indices valid during
            // the drag; an end node is limited by 0 or 1 instead. jlimit needs its lower bound
            // first, hence the jmin and jmax.
            n->x = juce::jlimit(juce::jmin(lo, hi), juce::jmax(lo, hi), pos.x);
            n->y = pos.y;
        }
        curve->refreshCurve(0.0f, 1.0f);
        repaint();
        return;
    }
    if (bendNode >= 0)
    {
        // Upward movement counts as positive, as a fraction of the height and measured from the
        // press, so the steps of a drag don't add up. Dragging 50 px up in a 200 px component
        // gives 0.25: from 0.5, a rising segment goes to 0.75 and a falling one to 0.25, before
        // the limits apply.
        const float up = -(float) e.getDistanceFromDragStartY() / (float) getHeight();
        {
            const juce::ScopedLock sl(curve->getLock());
            auto* l = curve->getNode(bendNode);
            auto* r = curve->getNode(bendNode + 1);
            if (l == nullptr || r == nullptr)
                return;
            const float sign = r->y < l->y ? -1.0f : 1.0f;
            l->curveType = 1;
            l->curve_y = juce::jlimit(Curve::minBend, Curve::maxBend, bendStart + sign * up);
        }
        curve->refreshCurve(0.0f, 1.0f);
        repaint();
    }
}

void CurveEditor::mouseUp(const juce::MouseEvent&)
{
    dragNode = bendNode = -1;
}

void CurveEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    const int hit = nodeAt(e.position);
    {
        const juce::ScopedLock sl(curve->getLock());
        if (hit >= 0)
        {
            if (curve->getNumNodes() <= 1)
                return;
            curve->removeNode(hit);
        }
        else
        {
            const auto pos = toCurve(e.position);
            curve->addNode(pos.x, pos.y);
        }
    }
    // Adding or removing a node can shift the indices, so none is kept.
    dragNode = bendNode = -1;
    curve->refreshCurve(0.0f, 1.0f);
    repaint();
}
