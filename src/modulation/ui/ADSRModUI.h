#pragma once

#include "modulation/ADSRMod.h"
#include "modulation/ui/AutoModUI.h"
#include "modulation/ui/ModHolder.h"
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

// The drawing of an ADSR envelope: three bent segments and the sustain plateau, each bent (or the
// sustain level moved) by dragging vertically over it, with a dot riding the running envelope.
// The paths are cached and rebuilt only after the envelope or one of its shape parameters
// changed. The envelope is held weakly: when it goes first, the graph draws nothing and removes
// itself from nothing that is gone. Message thread.
class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph(ADSRMod* envelope);
    ~ADSR_GenGraph() override;

    void setADSR(ADSRMod* envelope);
    ADSRMod* getADSR() const noexcept { return adsr.get(); }

    void rebuildPath();
    static juce::Point<float> evalBezier(juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, float t);

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    // Read-outs for tests and the bench.
    float getAttackFraction() const noexcept { return attackFraction; }
    float getDecayFraction() const noexcept { return decayFraction; }
    float getSustainFraction() const noexcept { return sustainFraction; }
    float getReleaseFraction() const noexcept { return releaseFraction; }
    float getTotalTime() const noexcept { return totalTime; }
    int getHoveredSegment() const noexcept { return hovered; }
    int getRebuildCount() const noexcept { return rebuilds; }
    bool needsRebuild() const noexcept { return rebuildNeeded; }
    const juce::Path& getPath() const noexcept { return path; }
    const juce::Path& getScaledPath() const noexcept { return scaledPath; }
    // Whether the last paint drew the envelope (false for a total time of 0).
    bool drewLast() const noexcept { return drew; }
    juce::Point<float> getLastDot() const noexcept { return lastDot; }

private:
    void startListening();
    void stopListening();

    ModHolder<ADSRMod> adsr;
    // What the graph listens to, each held weakly: the envelope's parameters may go with it.
    std::array<juce::WeakReference<MidiParam>, 7> heardParams;
    juce::Path path, scaledPath;
    juce::AffineTransform transform;
    bool rebuildNeeded = true;
    float attackFraction = 0.0f, decayFraction = 0.0f, sustainFraction = 0.0f, releaseFraction = 0.0f;
    float dragStart[4] = {};
    float totalTime = 0.0f, sustainY = 0.0f;
    float attack = 0.0f, decay = 0.0f, release = 0.0f;
    float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;
    int hovered = 0, lastHovered = 0;
    int rebuilds = 0;
    bool drew = false;
    juce::Point<float> lastDot{-1.0f, -1.0f};
    MidiParam* gestureParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ADSR_GenGraph)
};

// The editor a slot shows for an ADSR modulator: the envelope graph, the four time and level
// knobs under it and, at the left, the input trigger threshold ("Hit").
class ADSRModUI : public AutoModUI
{
public:
    // A vertical threshold slider over the envelope's input level, -60 dB at the bottom to 0 dB
    // at the top; only its proportion counts, its thumb is not drawn. Repaints every 50 ms.
    class TriggerLevel : public juce::Slider, public juce::Timer
    {
    public:
        static constexpr int timerMs = 50;
        explicit TriggerLevel(ADSRMod* envelope);
        ~TriggerLevel() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        void applyValue();

        // level(x) of the meter: dB above -60, -40 for silence.
        static float levelAboveFloor(float linear);
        float getLastBarHeight() const noexcept { return lastBarHeight; }

    private:
        ModHolder<ADSRMod> adsr;
        float lastBarHeight = 0.0f;
        juce::SharedResourcePointer<MySharedData> sharedData;
    };

    explicit ADSRModUI(ADSRMod* envelope);
    ~ADSRModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool refreshUI() const { return refreshGate(); }

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    QM_Slider& getKnob(int index) noexcept { return *knobs[(size_t) index]; }
    QM_Slider& getSyncKnob() noexcept { return sync; }
    TriggerLevel& getTrigger() noexcept { return trigger; }

private:
    ModHolder<ADSRMod> adsr;
    ADSR_GenGraph graph;
    QM_Slider attackKnob, decayKnob, sustainKnob, releaseKnob, sync;
    std::array<QM_Slider*, 4> knobs{&attackKnob, &decayKnob, &sustainKnob, &releaseKnob};
    TriggerLevel trigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ADSRModUI)
};

// A compact panel of an envelope graph above four knobs ("A", "D", "S", "R") for effects that
// keep an ADSR envelope of their own. It listens to its envelope (held weakly, so an envelope that
// goes before the panel is simply forgotten) and moves over when given another one.
class ADSR_ControlUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI(ADSRMod* envelope);
    ~ADSR_ControlUI() override;

    void setADSR(ADSRMod* envelope);
    void paint(juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    QM_Slider& getKnob(int index) { return *knobs[index]; }

private:
    juce::OwnedArray<QM_Slider> knobs;
    ADSR_GenGraph graph;
    ModHolder<ADSRMod> adsr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ADSR_ControlUI)
};

// Gives a knob a label: set as its component name, then its label refreshed (only on change).
inline void labelKnob(QM_Slider& knob, const juce::String& label)
{
    if (knob.getName() != label)
    {
        knob.setName(label);
        knob.refreshLabel();
    }
}
