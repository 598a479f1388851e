#pragma once

#include "modulation/EnvFollMod.h"
#include "modulation/ui/AutoModUI.h"
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor a slot shows for an envelope follower: a scrolling history of the mapped input and
// the follower's output, a two-thumb "Range" slider for the decibel window, and the timing knobs.
class EnvFollModUI : public AutoModUI
{
public:
    // The history: an image scrolled 2 px per repaint, with only the two newest line pieces drawn
    // into it, then stretched over the graph. At most 1280 x 720 pixels whatever the graph's size.
    class HistGraph : public SyncRepaintComponent
    {
    public:
        static constexpr int maxImageWidth = 1280, maxImageHeight = 720;
        static constexpr int minWidth = 100, minHeight = 50;

        explicit HistGraph(EnvFollMod* follower);
        void paint(juce::Graphics& g) override;
        void resized() override;

        const juce::Image& getImage() const noexcept { return image; }

    private:
        ModHolder<EnvFollMod> follower;
        juce::Image image;
        float previousInput = 0.0f, previousOutput = 0.0f;
    };

    // The decibel window, -60..0 dB: two thumbs drawn as lines over the input level. The window
    // is never narrower than 1 dB; the thumbs stay where the user put them. Repaints every 50 ms.
    class RangeTrigger : public juce::Slider, public juce::Timer
    {
    public:
        static constexpr int timerMs = 50;
        static constexpr float sameValueDb = 0.001f;
        explicit RangeTrigger(EnvFollMod* follower);
        ~RangeTrigger() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        void applyValues();
        float getLastBarHeight() const noexcept { return lastBarHeight; }

    private:
        ModHolder<EnvFollMod> follower;
        float lastBarHeight = 0.0f;
    };

    explicit EnvFollModUI(EnvFollMod* follower);
    ~EnvFollModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool refreshUI() const { return refreshGate(); }

    HistGraph& getGraph() noexcept { return graph; }
    RangeTrigger& getRange() noexcept { return range; }
    QM_Slider& getAttack() noexcept { return attack; }
    QM_Slider& getRelease() noexcept { return release; }
    QM_Slider& getHold() noexcept { return hold; }
    QM_Slider& getAttackSlope() noexcept { return attackSlope; }
    QM_Slider& getReleaseSlope() noexcept { return releaseSlope; }
    QM_Slider& getSync() noexcept { return sync; }

private:
    EnvFollMod* follower;
    QM_Slider attack, release, hold, attackSlope, releaseSlope, sync;
    HistGraph graph;
    RangeTrigger range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvFollModUI)
};
