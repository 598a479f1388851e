#pragma once

#include "modulation/SeqMod.h"
#include "modulation/ui/AutoModUI.h"
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor a slot shows for a step sequence: the sequence drawn as a curve with its play
// position, drawn into with the mouse, and the knobs for length, division, slopes and shape.
class SeqModUI : public AutoModUI
{
public:
    // The sequence graph. Presses and drags set the step under the mouse (top 1, bottom -1); the
    // steps show as bars while the mouse is over it. Repaints every 50 ms and on the blank.
    class ModGraph : public SyncRepaintComponent, public juce::Timer
    {
    public:
        static constexpr int timerMs = 50;
        explicit ModGraph(SeqMod* seq);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void timerCallback() override { repaint(); }
        void updateAutoFromMouse(const juce::MouseEvent& e);

        // What the last paint drew, for tests: the bars' width (0 when none) and whether the
        // play position was drawn.
        float getLastBarWidth() const noexcept { return lastBarWidth; }
        int getLastHoveredBar() const noexcept { return lastHoveredBar; }
        bool drewPlayPosition() const noexcept { return drewDot; }

    private:
        ModHolder<SeqMod> seq;
        float lastBarWidth = 0.0f;
        int lastHoveredBar = -1;
        bool drewDot = false;
    };

    explicit SeqModUI(SeqMod* seq);
    ~SeqModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool refreshUI() const { return refreshGate(); }

    ModGraph& getGraph() noexcept { return graph; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    QM_Slider& getLength() noexcept { return length; }
    QM_Slider& getSteps() noexcept { return steps; }
    QM_Slider& getAnchor() noexcept { return anchor; }
    QM_Slider& getAmount() noexcept { return amount; }
    QM_Slider& getShape() noexcept { return shape; }
    QM_Slider& getSkew() noexcept { return skew; }
    QM_Slider& getSync() noexcept { return sync; }
    QM_Slider& getRange() noexcept { return range; }

private:
    SeqMod* seq;
    QM_Slider length, steps, anchor, amount, shape, skew, sync, range;
    juce::TextButton clearButton{"X"};
    ModGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SeqModUI)
};
