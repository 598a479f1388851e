#pragma once

#include "ui/look/kit/SyncRepaintComponent.h"

class AudioNode;
class InternalPlugin;
class MidiParam;
class QM_Slider;

// The two-channel level meter of a processor's tap: the running RMS as a gradient bar per
// channel and a falling peak marker, redrawn from the display's vertical blank. It reads the
// node's levels, which the audio thread writes, without a lock; values of different blocks may
// mix, which a meter tolerates. Message thread.
//
// Its gain slider covers the meter: the same control shows the level and sets it.
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    static constexpr float silenceDb = -100.0f;

    AudioLevelIndicator(AudioNode* node, juce::String name);
    ~AudioLevelIndicator() override;

    void setAudioNode(AudioNode* node);
    AudioNode* getAudioNode() const noexcept { return node; }
    // Puts a new slider on `param` over the meter (replacing any earlier one); its default becomes
    // the plain value 0 (0 dB for a gain). With followRange the meter's range follows the
    // parameter's maximum range.
    void addSliderParam(MidiParam* param, bool followRange);
    QM_Slider* getSlider() const noexcept { return slider.get(); }
    void setSliderVisible(bool visible);
    bool isSliderShown() const noexcept { return sliderShown; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    // 20 log10(level), not below -100; -100 for silence and for non-finite levels.
    static float levelToDb(float level);

    float getRangeMinimum() const noexcept { return rangeMin; }
    float getRangeMaximum() const noexcept { return rangeMax; }
    // The smoothed peak marker of channel 0 or 1, 0..1 of the range.
    double getPeakHold(int channel) const noexcept { return channel == 0 ? peakHoldLeft : peakHoldRight; }
    const juce::ColourGradient& getMeterGradient() const noexcept { return meterGradient; }

private:
    float rangeMin = -80.0f;
    float rangeMax = 0.0f;
    AudioNode* node = nullptr;
    std::unique_ptr<QM_Slider> slider;
    juce::SharedResourcePointer<MySharedData> meterSharedData;
    juce::ColourGradient meterGradient;
    bool sliderShown = true;
    double peakHoldLeft = 0.0, peakHoldRight = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioLevelIndicator)
};

// A column of dots lit by a processor's MIDI activity, from the bottom up: each dot takes its own
// share of the level. Message thread.
class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    MidiLevelIndicator(InternalPlugin* processor, juce::uint8 channel);

    void paint(juce::Graphics& g) override;

    // 4 dots when the height is under four widths, else one per width up to 12.
    static int dotCountFor(int width, int height);

private:
    InternalPlugin* processor;
    juce::uint8 channel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiLevelIndicator)
};
