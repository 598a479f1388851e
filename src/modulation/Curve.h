#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <vector>

// A breakpoint curve over 0..1 on both axes, used by the curve and MIDI modulators and by the
// transfer-curve effect. Control nodes are joined by segments that are straight or bent toward a
// handle; before the first node the curve holds the first node's y, after the last the last's.
//
// Bend of a segment (curveType 1): with t the position 0..1 across the segment and c the left
// node's curve_y, the segment rises by t^p of its height, p = ln c / ln 0.5. The curve therefore
// passes through the fraction c of the segment's height at its horizontal middle, which is where
// the editor draws the bend handle; c = 0.5 is a straight segment. c is kept in 0.001..0.999 so
// the power stays finite. curve_x is carried (the handle's horizontal place, always the middle)
// but does not enter the formula.
//
// Threads: the node list is guarded by the curve's own re-entrant lock. Editors and the effect's
// message-thread code take it around every read and write (the node operations below take it
// themselves, so callers that already hold it may call them). getValueAt runs on audio threads
// too: it only tries the lock and, when an edit holds it, answers with the value it gave last.
class Curve : public juce::ChangeBroadcaster
{
public:
    struct ControlNode
    {
        bool active = false;
        float x = 0.0f, y = 0.0f;
        // The bend of the segment from this node to its right neighbour.
        float curve_x = 0.5f, curve_y = 0.5f;
        // 0 straight, 1 bent.
        int curveType = 0;
    };

    static constexpr float minBend = 0.001f, maxBend = 0.999f;
    // Points of the display path that refreshCurve rebuilds.
    static constexpr int displayPathPoints = 256;

    Curve();
    ~Curve() override;

    //==============================================================================================
    // Nodes (message thread, each under the lock).
    // Appends a node (values limited to their ranges) and returns its index.
    int addNode(const ControlNode& node);
    int addNode(float x, float y, int curveType = 0, float curve_y = 0.5f);
    // Removes and deletes the node at index; false when there is none.
    bool removeNode(int index);
    void clearNodes();
    // Sorts the nodes by x (nodes with equal x keep their order).
    void sortNodes();
    int getNumNodes() const;
    // The node at index or null. The pointer stays valid until the node is removed; hold the
    // lock while using it when another thread may edit the curve.
    ControlNode* getNode(int index) const;
    // A copy of the node list.
    std::vector<ControlNode> getNodes() const;

    juce::CriticalSection& getLock() const noexcept { return lock; }

    //==============================================================================================
    // The curve's y at x (any thread; see the top). With record, x is also stored as the last
    // query position. Needs at least one node: an empty curve gives 0.
    float getValueAt(float x, bool record = false) const;

    // The y of a bent segment's normalised shape at t (0..1) for the bend c (curve_y).
    static float bendShape(float t, float bend) noexcept;

    // Last x given to getValueAt with record set; -1 before any.
    float getLastQueryPosition() const noexcept { return lastQueryPosition.load(std::memory_order_relaxed); }

    //==============================================================================================
    // Sorts the nodes, rebuilds the display path over from..to and broadcasts a change (message
    // thread).
    void refreshCurve(float from, float to);

    struct PathPoint
    {
        float x = 0.0f, y = 0.0f;
    };
    // The display path of the last refreshCurve: displayPathPoints points, evenly spaced in x over
    // its range (empty before the first refresh).
    std::vector<PathPoint> getDisplayPath() const;

    // Playhead of the editors: 0..1 of the view range, written by a modulator editor's timer and
    // drawn by the curve editor while it is above 0. Kept apart from the last query position so
    // that the audio thread and the editor never write the same field.
    std::atomic<float> playheadPosition{0.0f};

    //==============================================================================================
    // State. The tree "curve" holds one child "node" per node, in order, with the properties
    // "active", "x", "y", "curve_x", "curve_y" and "curveType".
    static constexpr const char* stateType = "curve";
    static constexpr const char* nodeType = "node";
    juce::ValueTree createState() const;
    // Replaces the nodes by those of a "curve" tree (values limited to their ranges, missing
    // properties at their defaults, nodes sorted) and broadcasts a change. A tree of another type
    // or without nodes is refused (false) and the curve stays as it was.
    bool loadState(const juce::ValueTree& state);

private:
    static ControlNode limited(const ControlNode& node) noexcept;
    float evaluate(float x) const noexcept;

    mutable juce::CriticalSection lock;
    juce::OwnedArray<ControlNode> nodes;

    mutable std::atomic<float> lastValue{0.0f};
    mutable std::atomic<float> lastQueryPosition{-1.0f};

    mutable juce::CriticalSection pathLock;
    std::vector<PathPoint> displayPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Curve)
};
