/*
 * Paints the glitch machine's capture ring and refreshes it on a timer. Each paint reads the
 * published ring anew, reduces it to one RMS level per pixel column and turns that level into both
 * the height and the colour of a filled shape. The segment markers, the shade over the rest and
 * the read head are then laid on top in that order. No drawing data is kept between paints, so a
 * resize or a new ring needs no extra handling.
 */
#include "effects/time/StutterViewerUI.h"

#include "effects/time/GlitchProcessor.h"
#include "modulation/ui/ModDrawing.h"

#include <cmath>

StutterViewer::StutterViewer(GlitchProcessor* effect)
    : processor(effect)
{
    setOpaque(true);
    setWantsKeyboardFocus(false);
    startTimer(timerIntervalMs);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

std::pair<float, float> StutterViewer::segmentMarkers(float width) const
{
    // The segment bounds are ring indexes; the ring holds two measures of the effect's own samples.
    const int measure = processor->getRingLength() / 2;
    if (measure <= 0)
        return {0.0f, 0.0f};
    // The double remainder also folds negative indexes into the measure: with 1000 samples, -100
    // becomes 900 (0.9 of the width) and 1250 becomes 250.
    const auto place = [&](int index)
    { return width * ((float) (((index % measure) + measure) % measure) / (float) measure); };
    return {place(processor->getSegmentStart()), place(processor->getSegmentEnd())};
}

void StutterViewer::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    // Comes before the size check, because an opaque component must cover its whole area even when
    // it is too small for the rest.
    g.fillAll(deep);
    if (w < 50 || h < 10)
        return;

    const float fw = (float) w, fh = (float) h;
    const float middle = (float) (h / 2);
    const auto base = deep.withRotatedHue(0.1f).withBrightness(0.7f).withSaturation(0.7f);

    juce::Path profile;
    profile.startNewSubPath(fw, middle);
    // Path and gradient both run from right to left, so gradient position 0 is the right edge;
    // that is why the colours below are added at 1 - t.
    juce::ColourGradient fill(base, fw, middle, base, 0.0f, middle, false);

    const auto* ring = processor->getPublishedRing();
    // The smaller length keeps reads inside the buffer should the reported length and the
    // published ring differ.
    const int length = ring != nullptr ? juce::jmin(processor->getRingLength(), ring->getNumSamples()) : 0;
    if (w >= 3)
    {
        // A ring with fewer samples than the view has columns gives 0 here, and the profile stays
        // a flat line.
        const int perColumn = (int) (length / w);
        const bool readable = perColumn >= 1 && ring != nullptr && !ring->hasBeenCleared() && ring->getNumChannels() > 0;
        for (float x = fw - 2.0f; x >= 1.0f; x -= 1.0f)
        {
            const float t = x / fw;
            float level = 0.0f;
            if (readable)
            {
                const int start = juce::jlimit(0, length - perColumn, (int) ((double) t * length));
                const float* samples = ring->getReadPointer(0, start);
                double sum = 0.0;
                for (int i = 0; i < perColumn; ++i)
                    sum += (double) samples[i] * (double) samples[i];
                const double rms = std::sqrt(sum / perColumn);
                // A NaN ends the scan; the outline then runs straight from the last good column to
                // the left end.
                if (std::isnan(rms))
                    break;
                // Silence skips the logarithm and keeps level 0. An RMS of 1 gives 9 / 15 = 0.6,
                // and 2^-9 gives 0; quieter columns go negative and are raised to 0 below.
                if (rms != 0.0)
                    level = (float) ((std::log2(rms) + 9.0) / 15.0);
            }
            level = juce::jmax(0.0f, level);
            // Columns darken towards both ends.
            const float edge = 1.0f - 2.0f * (float) std::abs((int) (x - fw / 2.0f)) / fw;
            const auto colour = base.withBrightness(0.2f + 0.8f * level).withRotatedHue(0.3f * (1.0f - level)).withMultipliedBrightness(edge);
            fill.addColour(juce::jlimit(0.0, 1.0, 1.0 - (double) t), colour);
            profile.lineTo(x, middle - level * middle);
        }
    }
    profile.lineTo(0.0f, middle);
    juce::Path mirrored(profile);
    mirrored.applyTransform(juce::AffineTransform::verticalFlip(fh));
    profile.addPath(mirrored);
    g.setGradientFill(fill);
    g.fillPath(profile);
    g.drawLine(0.0f, middle, fw, middle);

    const auto bright = base.withBrightness(1.0f).withSaturation(0.5f);
    g.setGradientFill(juce::ColourGradient(bright, fw / 2.0f, fh / 2.0f, bright.withRotatedHue(0.15f).withMultipliedBrightness(0.4f), fw / 4.0f, fh, true));
    g.strokePath(profile, juce::PathStrokeType(1.5f));

    // Without a measure both markers would be 0 and the shade would cover the whole view.
    if (processor->getRingLength() / 2 > 0)
    {
        const auto [xs, xe] = segmentMarkers(fw);
        g.setColour(findColour(StyleSheet::outlineColourId));
        g.drawVerticalLine((int) xs, 2.0f, fh - 2.0f);
        g.drawVerticalLine((int) xe, 2.0f, fh - 2.0f);
        g.setColour(deep.withAlpha(0.75f));
        // Markers at 100 and 300 in a 600 wide view shade 0 to 100 and 300 to 600; a start at 500
        // with an end at 100 shades 100 to 500.
        if (xs <= xe)
        {
            g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, xs, fh));
            g.fillRect(juce::Rectangle<float>(xe, 0.0f, fw - xe, fh));
        }
        else
        {
            // The segment wraps past the end of the measure.
            g.fillRect(juce::Rectangle<float>(xe, 0.0f, xs - xe, fh));
        }
    }

    g.setColour(findColour(StyleSheet::accentColourId));
    g.drawVerticalLine((int) (fw * processor->getPlayPosPercent()), 2.0f, fh - 2.0f);

    paintShine(g, this);

    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.6f));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    g.drawText("Input", juce::Rectangle<int>(4, 2, 50, 12), juce::Justification::centredLeft, true);
}
