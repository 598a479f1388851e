/*
 * Shows a processor's recent output as a polyline scaled to fit, over dimming copies of earlier
 * traces. Each paint drains the queue into a ring, builds a path from the oldest sample to the
 * newest, and composes the faded current picture and the new trace in the other picture, which is
 * shown and becomes current. The trails therefore fade per repaint, not per unit of time.
 */
#include "ui/graphs/OscScope.h"

#include "ui/graphs/GraphSupport.h"

OscScope::OscScope(InternalPlugin* p) : processor(p)
{
    for (auto& picture : pictures)
        picture = juce::Image(juce::Image::ARGB, 500, 100, true, juce::SoftwareImageType());
    // Filled to its full size at once, because paint reads all ringSize slots unchecked, even
    // before samples arrive.
    ring.insertMultiple(0, 0.0f, ringSize);
    setEdgeFadeEnabled(true);
}

OscScope::~OscScope() = default;

void OscScope::resized()
{
    if (getWidth() < 50 || getHeight() < 50)
        return;
    for (auto& picture : pictures)
        picture = picture.rescaled(getWidth(), getHeight(), juce::Graphics::lowResamplingQuality);
}

void OscScope::paint(juce::Graphics& g)
{
    refreshColors();
    ++paintCount;
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));

    if (processor != nullptr && queue == nullptr)
        queue = processor->outputTap.getLockFreeQueue(0);
    if (queue != nullptr && queue->getNumReady() > 0)
    {
        const int copied = queue->readToArray(&ring, writeIndex);
        // Moves past the samples just read, so it points at the oldest one: 990 with 30 copied
        // becomes 20.
        writeIndex = (writeIndex + copied) % ringSize;
    }

    const auto& cur = pictures[currentPicture];
    const float W = (float) cur.getWidth(), H = (float) cur.getHeight();

    // The scope's values run upward: the path is built with y = -sample, and a non-finite sample
    // leaves a gap instead of spoiling the trace's bounds.
    juce::Path trace;
    // These lone points stretch the bounds to at least -1.4..1.4, so a quiet signal is not blown
    // up to full height; samples of ±1 span about 64% of the picture. They hold no line, so
    // isEmpty still detects a trace without segments.
    trace.startNewSubPath(0.0f, 1.4f);
    trace.startNewSubPath(0.0f, -1.4f);
    ovlin::graphs::GappedPathBuilder builder{trace};
    float peak = 0.0f;
    for (int i = 0; i < ringSize; ++i)
    {
        const float v = ring.getUnchecked((writeIndex + i) % ringSize);
        builder.add((float) i, std::isfinite(v) ? -juce::jlimit(-1.0e6f, 1.0e6f, v) : v);
        if (std::isfinite(v))
            peak = juce::jmax(peak, v);
    }

    lastTraceBounds = {};
    const auto bounds = trace.getBounds();
    const bool finite = std::isfinite(bounds.getX()) && std::isfinite(bounds.getY()) && std::isfinite(bounds.getWidth()) && std::isfinite(bounds.getHeight());
    if (trace.isEmpty() || bounds.getWidth() < 0.01f || !finite)
        return;
    trace.applyTransform(trace.getTransformToScaleToFit(0.0f, 0.05f * H, W, 0.9f * H, false));
    lastTraceBounds = trace.getBounds();

    auto& current = pictures[currentPicture];
    auto& other = pictures[1 - currentPicture];
    // Fading must precede the copy below; after ten paints a trace keeps about 35% of its alpha.
    current.multiplyAllAlphas(0.9f);
    other.clear(other.getBounds());

    const float p = juce::jlimit(0.0f, 1.0f, peak);
    const auto inner = findColour(StyleSheet::textColourId).withRotatedHue(0.2f * p).withBrightness(0.5f * p + 0.5f).withSaturation(0.9f * p + 0.1f);
    const auto bg = findColour(StyleSheet::backgroundColourId);
    const auto outer = bg.withBrightness(bg.getBrightness() * (0.5f * p + 0.5f)).withSaturation(0.9f * p + 0.1f);
    {
        juce::Graphics pg(other);
        pg.drawImageAt(current, 0, 0);
        pg.setGradientFill(juce::ColourGradient(inner, W / 2.0f, H / 2.0f, outer, 0.0f, H / 2.0f, true));
        pg.strokePath(trace, juce::PathStrokeType(1.1f));
    }

    g.drawImageAt(other, 0, 0);
    currentPicture = 1 - currentPicture;
    ovlin::graphs::paintScreenSheen(g, *this);
}
