#pragma once

#include "KitTestSupport.h"
#include "parameters/AudioThread.h"
#include "ui/look/kit/QM_Slider.h"

namespace ovlin::test
{
// The message thread of a host never runs audio; tests that ran a road on it marked it as an
// audio thread, where parameters hold their change messages back.
inline void messageThreadRunsNoAudio()
{
    AudioThread::currentIsAudio = false;
}

class SliderTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        messageThreadRunsNoAudio();
    }
};

// A real processor whose published parameters the slider tests bind to.
class SliderProcessor : public InternalPlugin
{
public:
    SliderProcessor()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 97;
        knob = addMidiParam(std::make_unique<MidiParam>("Knob", juce::NormalisableRange<float>(0.0f, 1.0f)));
        skewed = addMidiParam(std::make_unique<MidiParam>("Cutoff", juce::NormalisableRange<float>(20.0f, 20000.0f, 0.0f, 0.3f)));
        choice = addMidiParam(std::make_unique<MidiParam>("Shape", juce::NormalisableRange<float>(0.0f, 2.0f)));
        choice->setChoiceNames({"Sine", "Saw", "Square"}, false);
        ratio = addMidiParam(std::make_unique<MidiParam>("Ratio", juce::NormalisableRange<float>(0.0f, 0.99f)));
        ratio->setCustomPrefix(":1");
        other = addMidiParam(std::make_unique<MidiParam>("Other", juce::NormalisableRange<float>(0.0f, 1.0f)));
        initParams();
        MidiParam::setAsynchronousHostGestures(false);
    }

    void prepareToPlay_internal(double, int) override {}
    void processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    MidiParam* knob = nullptr;
    MidiParam* skewed = nullptr;
    MidiParam* choice = nullptr;
    MidiParam* ratio = nullptr;
    MidiParam* other = nullptr;
};

// Paints the slider alone (no label) into an image of its size.
inline juce::Image paintSlider(QM_Slider& slider)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, slider.getWidth()), juce::jmax(1, slider.getHeight()), true);
    juce::Graphics g(image);
    slider.paint(g);
    return image;
}

inline bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

inline int countDifferentPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < juce::jmin(a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin(a.getWidth(), b.getWidth()); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                ++n;
    return n;
}
} // namespace ovlin::test
