/*
 * Draws two meters from levels that a processor keeps, one for audio and one for MIDI, and lays a
 * gain slider over the audio one. A parameter supplies that slider and, on request, the decibel
 * range; resized builds the gradient for the current height; paint turns both channels' levels
 * into fractions of the range and moves the peak markers kept between frames. The MIDI meter keeps
 * nothing between frames and shares one activity value among its dots.
 */
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/Showing.h"

#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "ui/look/kit/QM_Slider.h"

#include <cmath>

AudioLevelIndicator::AudioLevelIndicator(AudioNode* audioNode, juce::String name)
    : node(audioNode)
{
    // The name comes first because addSliderParam passes it on to the slider, and takes the
    // parameter's name only when this one is empty.
    setName(name);
    if (node != nullptr)
        addSliderParam(&node->volumeParam, true);
    setWantsKeyboardFocus(false);
}

AudioLevelIndicator::~AudioLevelIndicator() = default;

void AudioLevelIndicator::setAudioNode(AudioNode* audioNode)
{
    node = audioNode;
    if (node != nullptr)
        addSliderParam(&node->volumeParam, true);
}

void AudioLevelIndicator::addSliderParam(MidiParam* param, bool followRange)
{
    // The assignment deletes the earlier slider, so a pointer from getSlider does not survive this
    // call.
    slider = std::make_unique<QM_Slider>(param);
    addAndMakeVisible(*slider);
    if (param == nullptr)
    {
        resized();
        return;
    }
    if (getName().isEmpty())
        setName(param->getName(10));
    if (slider->getName() != getName())
    {
        slider->setName(getName());
        slider->refreshLabel();
    }
    slider->style = 1;

    const auto range = param->getMaxRange();
    // The default is stored as a fraction of the range, so plain 0 is converted: for -80..20 it is
    // 80 / 100 = 0.8. An empty range is skipped, as it would divide by zero.
    if (range.end > range.start)
        param->setDefaultValue((0.0f - range.start) / (range.end - range.start), true);
    if (followRange)
    {
        // After the last step the minimum is not above the maximum, even for a reversed range.
        // Equal ends give a span of zero, for which paint draws nothing.
        rangeMin = range.start;
        rangeMax = juce::jmax(rangeMax, rangeMin);
        rangeMax = range.end;
        rangeMin = juce::jmin(rangeMin, rangeMax);
    }
    sliderShown = true;
    resized();
}

void AudioLevelIndicator::setSliderVisible(bool visible)
{
    sliderShown = visible;
    resized();
}

void AudioLevelIndicator::resized()
{
    if (slider != nullptr)
    {
        slider->setBounds(getLocalBounds());
        // A small meter hides the slider without touching sliderShown, so the slider comes back
        // once there is room.
        slider->setVisible(getWidth() > 10 && getHeight() > 30 && sliderShown);
        // The slider names itself across the top of the meter, at its label's font (12 px at most,
        // as the label draws it on an upright bar). A meter narrower than its name does not squeeze
        // the name in: it goes without the label (the name and the value it shows for a moment).
        auto& label = slider->getLabel();
        const auto font = label.getFont().withHeight(juce::jmin(12.0f, (float) label.getHeight()));
        const bool nameFits = font.getStringWidthFloat(label.getNameText()) <= (float) label.getWidth();
        slider->showLabels = nameFits;
        label.setVisible(slider->isVisible() && nameFits);
    }
    const auto h = (float) getHeight();
    const auto tint = [](juce::Colour c)
    { return c.withBrightness(0.9f).withSaturation(0.9f); };
    // The gradient is fixed in pixels from the bottom edge (position 0) to the top (position 1),
    // so it must be rebuilt when the height changes. A colour therefore marks a level, not a share
    // of the bar drawn.
    meterGradient = juce::ColourGradient(juce::Colours::darkgreen.withAlpha(0.0f).withSaturation(0.9f), 0.0f, h,
                                         juce::Colours::red, 0.0f, 0.0f, false);
    meterGradient.addColour(0.45, tint(juce::Colours::green));
    meterGradient.addColour(0.6, tint(juce::Colours::yellow));
    meterGradient.addColour(0.8, tint(juce::Colours::orange));
}

float AudioLevelIndicator::levelToDb(float level)
{
    // Zero and negative levels have no finite logarithm and must be caught before log10.
    if (!std::isfinite(level) || level <= 0.0f)
        return silenceDb;
    return juce::jmax(silenceDb, 20.0f * std::log10(level));
}

void AudioLevelIndicator::paint(juce::Graphics& g)
{
    if (!ovlin::look::isShowingNow(*this) || node == nullptr)
        return;

    const float h = (float) getHeight();
    const float w = (float) getWidth();
    const float span = rangeMax - rangeMin;
    if (h <= 0.0f || w <= 0.0f || span <= 0.0f)
        return;

    for (int channel = 0; channel < 2; ++channel)
    {
        // The bars are centred at a quarter and three quarters of the width: at 40 px they lie
        // around x = 10 and 30, each 19 px thick, with a 1 px gap between them.
        const float x = channel == 0 ? w / 4.0f : 3.0f * w / 4.0f;

        g.setGradientFill(meterGradient);
        const float r = (levelToDb(node->getOutputLevel(channel)) - rangeMin) / span;
        // With a range of -80..0 a level of 0.1 is -20 dB, so r is 0.75 and the bar ends a quarter
        // of the height below the top. Levels under the range give a bar of no length.
        const float top = r < 0.0f ? h : (1.0f - juce::jmin(1.0f, r)) * h;
        g.drawLine(x, h, x, top, w / 2.0f - 1.0f);

        const float p = juce::jlimit(0.0f, 1.0f, (levelToDb(node->getPeakLevel(channel)) - rangeMin) / span);
        g.setColour(meterGradient.getColourAtPosition(p).withMultipliedBrightness(1.25f));

        auto& hold = channel == 0 ? peakHoldLeft : peakHoldRight;
        // A higher peak lifts the marker at once; otherwise it closes a twentieth of the gap per
        // paint, so from 1.0 with no signal it goes to 0.95, then 0.9025. The speed of the fall
        // thus depends on the repaint rate.
        hold = p > hold ? (double) p : 0.05 * p + 0.95 * hold;
        const float markerY = (float) (1.0 - hold) * h;
        g.drawLine(x, markerY, x, markerY + 2.0f, w / 2.0f);

        // Close to the top the bar reddens.
        if (p > 0.85f)
        {
            // The red fades in from opacity 0 at p = 0.85 to 0.33 at p = 1, so there is no visible
            // jump at the threshold.
            g.setColour(juce::Colours::red.withAlpha(juce::jlimit(0.0f, 1.0f, (p - 0.85f) * 0.33f / 0.15f)));
            g.drawLine(x, h, x, top, w / 2.0f - 1.0f);
        }
    }
}

//==================================================================================================
MidiLevelIndicator::MidiLevelIndicator(InternalPlugin* p, juce::uint8 c)
    : processor(p), channel(c)
{
}

int MidiLevelIndicator::dotCountFor(int width, int height)
{
    // The division is whole: 10 by 75 px gives 7 dots. The result is at least 4, so paint can
    // divide by it.
    const int n = width > 0 ? height / width : 0;
    return n < 4 ? 4 : juce::jmin(12, n);
}

void MidiLevelIndicator::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (processor == nullptr || w <= 0 || h <= 0)
        return;

    const int count = dotCountFor(w, h);
    // The processor keeps one activity level for all its MIDI, whatever the channel index.
    juce::ignoreUnused(channel);
    const float level = processor->getMidiActivity();
    const float d = (float) h / (float) count;

    for (int k = 0; k < count; ++k)
    {
        // Dot k stands for the slice of the level from k / count to (k + 1) / count. With 4 dots
        // and a level of 0.6 the shares are 1, 1, 0.4 and 0, so the third dot is dim and the
        // fourth black.
        const float share = juce::jlimit(0.0f, 1.0f, (level - (float) k / (float) count) * (float) count);
        g.setColour(juce::Colours::yellow.withMultipliedBrightness(share));
        g.fillEllipse((float) (w / 2) - d / 2.0f + 0.5f, (float) h - (float) (k + 1) * d + 0.5f, d - 1.0f, d - 1.0f);
    }
}
