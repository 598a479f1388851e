#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/graphs/XY_Graph.h"
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <array>
#include <memory>

class RingModProcessor;

// The animated output scope behind the ring modulator's pad: each frame the newest output samples
// wind round the middle on a slowly spinning phase, and the older frames fade, rotate and zoom
// about a drifting centre, so a trail remains. Paced by the display's vertical blank (at most 40
// frames a second), drawn into two images of at most 1280 x 720 used in turn.
//
// Message thread; the single reader of the output tap's channel-0 scope queue.
class CircleScope : public SyncRepaintComponent
{
public:
    static constexpr int sampleCount = 512;
    static constexpr int maxImageWidth = 1280, maxImageHeight = 720;

    explicit CircleScope(RingModProcessor* effect);
    ~CircleScope() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // For tests.
    const juce::Image& getFrontImage() const noexcept { return images[frontIndex]; }
    float getPhase() const noexcept { return phase; }
    juce::Point<float> getLastPoint() const noexcept { return lastPoint; }
    const std::array<float, sampleCount>& getSamples() const noexcept { return samples; }
    // How many samples the last frame drew.
    int getLastSampleCount() const noexcept { return lastCount; }

private:
    RingModProcessor* processor;
    LockFreeQueue::Ptr queue;
    float phase = 0.0f;
    juce::Point<float> lastPoint;
    juce::Colour colour = juce::Colours::darkblue;
    std::array<float, sampleCount> samples{};
    juce::AffineTransform transform;
    float hueStep = 0.0f, saturation = 0.3f, rotation = 0.03f, fade = 0.75f, zoom = 0.03f, spin = 0.2f;
    juce::Point<float> centre{0.5f, 0.5f};
    std::array<juce::Image, 2> images;
    int frontIndex = 0;
    int lastCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CircleScope)
};

// The ring modulator's XY pad: dragging sets the carrier rate (X, parameter 2) and the mix (Y,
// parameter 1); its picture is only a frame. Message thread.
class ModGraph : public XY_Graph
{
public:
    explicit ModGraph(RingModProcessor* effect);
    void refreshGraph() override;

private:
    juce::SharedResourcePointer<MySharedData> padSharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModGraph)
};

// The ring modulator's editor: the pad over the scope on the left two thirds, the carrier's wave
// graph and knobs on the right, the three stage switches with each stage's knobs under its switch.
// Below 620 x 420 only the scope shows (the frame's mini view). Message thread; the switches and
// knobs write parameters the audio thread reads.
class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 620, defaultHeight = 420;
    static constexpr int edge = 13;

    explicit RingModUI(RingModProcessor* effect);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void refreshUI();

    juce::OwnedArray<QM_Slider> sliders;

    WaveGeneratorGraph& getCarrierGraph() noexcept { return *carrierGraph; }
    CircleScope& getScope() noexcept { return scope; }
    ModGraph& getPad() noexcept { return pad; }
    juce::TextButton& getFlangerButton() noexcept { return flangerButton; }
    juce::TextButton& getChorusButton() noexcept { return chorusButton; }
    juce::TextButton& getStereoButton() noexcept { return stereoButton; }

private:
    struct Stage
    {
        juce::TextButton* button;
        MidiParam* enabled;
        // The knobs a click switches, and those that follow the stage at a refresh.
        int firstKnob, lastClickedKnob, lastFollowingKnob;
    };
    std::array<Stage, 3> stages() noexcept;
    void showStages();

    std::unique_ptr<WaveGeneratorGraph> carrierGraph;
    CircleScope scope;
    ModGraph pad;
    juce::TextButton flangerButton{"Flanger"}, chorusButton{"Chorus"}, stereoButton{"Stereo"};
    RingModProcessor* processor;
    juce::SharedResourcePointer<MySharedData> editorSharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RingModUI)
};
