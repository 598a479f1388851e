/*
 * Draws an impulse response's level envelope as one bar per pixel column inside a two-pixel
 * gradient border. Data is pulled, not pushed: the repaint timer leads to paint, which takes its
 * border colours from borderColours and then lets refreshEnvelope fetch the envelope when its
 * version number has moved. The processor pointer is kept raw, so the component has to be deleted
 * before its processor.
 */
#include "effects/spectral/IR_HistogramUI.h"

#include "effects/spectral/ConvolutionProcessor.h"
#include "ui/look/StyleSheet.h"

#include <algorithm>
#include <cmath>

IR_Histogram::IR_Histogram(ConvolutionProcessor* p)
    : processor(p)
{
    setOpaque(true);
    startTimer(repaintIntervalMs);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

// Hover and focus factors multiply, so with both the top gets 1.2 * 1.4 = 1.68 times its base
// brightness, limited to full brightness. The bottom hue turns with the width: 600 pixels give
// 0.04 of a full turn.
void IR_Histogram::borderColours(juce::Colour& top, juce::Colour& bottom) const
{
    top = findColour(StyleSheet::outlineColourId);
    top = top.withBrightness(top.getBrightness() * 0.5f);
    bottom = findColour(StyleSheet::panelColourId).withRotatedHue((float) getWidth() / 15000.0f);
    if (isMouseOverOrDragging())
    {
        top = top.withBrightness(top.getBrightness() * 1.2f);
        bottom = bottom.withBrightness(bottom.getBrightness() * 1.25f);
    }
    if (hasKeyboardFocus(false))
    {
        bottom = bottom.withBrightness(bottom.getBrightness() * 1.5f);
        top = top.withBrightness(top.getBrightness() * 1.4f);
    }
}

juce::Colour IR_Histogram::getTopColour() const
{
    juce::Colour top, bottom;
    borderColours(top, bottom);
    return top;
}

juce::Colour IR_Histogram::getBottomColour() const
{
    juce::Colour top, bottom;
    borderColours(top, bottom);
    return bottom;
}

// The stored version starts at -1, so a first version of 0 or more triggers a copy. The number is
// read before the data: a change landing in between leaves the older number stored, and the next
// paint copies again.
void IR_Histogram::refreshEnvelope()
{
    if (processor == nullptr)
        return;
    const int version = processor->getImpulseEnvelopeVersion();
    if (version != envelopeVersion)
    {
        envelopeVersion = version;
        envelope = processor->getImpulseEnvelope();
    }
}

void IR_Histogram::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 7 || h <= 7)
        return;

    juce::Colour top, bottom;
    borderColours(top, bottom);

    // Opaque: the inside is always covered, by the panel colour and the envelope over it.
    const auto inside = findColour(StyleSheet::panelColourId);
    g.setColour(inside);
    g.fillRect(getLocalBounds());

    refreshEnvelope();
    if (!envelope.empty())
    {
        const int left = 2, right = w - 2, floorY = h - 2, ceilingY = 2;
        const int columns = right - left;
        const auto bins = (int) envelope.size();
        g.setColour(findColour(StyleSheet::outlineColourId).interpolatedWith(inside, 0.3f).withAlpha(0.9f));
        for (int c = 0; c < columns; ++c)
        {
            // With fewer bins than columns, neighbours share a bin: for 50 bins over 100 columns,
            // columns 0 and 1 both read bin 0. The first + 1 keeps the range from being empty.
            const int first = c * bins / columns;
            const int last = std::max(first + 1, (c + 1) * bins / columns);
            float peak = 0.0f;
            for (int b = first; b < std::min(last, bins); ++b)
                peak = std::max(peak, envelope[(size_t) b]);
            const float db = juce::Decibels::gainToDecibels(peak, floorDb);
            // Maps floorDb..0 dB to 0..1. A peak of 0.1 is -20 dB, so the share is 40 / 60 = 0.67
            // and the bar fills two thirds of the height; silence gives 0 and draws no bar.
            const float share = juce::jlimit(0.0f, 1.0f, (db - floorDb) / -floorDb);
            const float y = (float) floorY - share * (float) (floorY - ceilingY);
            if (share > 0.0f)
                g.fillRect(juce::Rectangle<float>((float) (left + c), y, 1.0f, (float) floorY - y));
        }
    }

    g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect(0, 0, w, h, 2);
}

// Declared with the processor; made here because it is a component.
juce::Component* ConvolutionProcessor::createIRGraph()
{
    return new IR_Histogram(this);
}
