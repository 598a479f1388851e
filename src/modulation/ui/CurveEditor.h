#pragma once

#include "modulation/Curve.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Edits a breakpoint curve drawn over the whole component (x and y 0..1, y upwards). Dragging a
// node moves it (between its neighbours, within 0..1); a double-click on empty space adds a node,
// one on a node removes it unless it is the last; a vertical drag on a segment bends it. Each edit
// takes the curve's lock and ends with the curve's refresh. A vertical line shows the playhead
// while it is above 0. Message thread only; the audio side only tries the curve's lock.
class CurveEditor : public SyncRepaintComponent
{
public:
    static constexpr float handleRadius = 4.0f;
    static constexpr float hitRadius = 6.0f;

    explicit CurveEditor(Curve* curve);
    ~CurveEditor() override;

    void setCurve(Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // Index of the node under a point in component coordinates, or -1.
    int nodeAt(juce::Point<float> p) const;
    juce::Point<float> toScreen(float x, float y) const;
    juce::Point<float> toCurve(juce::Point<float> p) const;

private:
    Curve* curve = nullptr;
    int dragNode = -1;
    int bendNode = -1;
    float bendStart = 0.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveEditor)
};
