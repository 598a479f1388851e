/*
 * Shows a sequencer's step chances as bars and lets the mouse write them. Pointer positions and
 * bar numbers both go through entryFor, so a click changes the entry whose bar is under it. A
 * timer repaints the display, because the last step fired and the transport position are polled in
 * paint rather than announced. The sequencer is borrowed and may be null, in which case the bars
 * are drawn at zero and clicks do nothing.
 */
#include "effects/dynamics/ChanceSequenceUI.h"

#include "modulation/ui/ModDrawing.h"

#include <cmath>

namespace
{
constexpr float stepShare = 0.0625f;
constexpr float lastIndexCap = 0.99f;

// The table entry a share of the width (0..1) falls on.
int entryFor(int count, float share)
{
    // The cap keeps a share of 1 inside the table: with 16 entries it gives 15.84, so entry 15,
    // where an uncapped share would give 16.
    return (int) ((float) count * juce::jmin(lastIndexCap, share));
}
} // namespace

ChanceSequenceUI::ChanceSequenceUI(ProbabilitySequencer* s) : sequencer(s)
{
    setOpaque(true);
    setRepaintsOnMouseActivity(true);
    startTimer(refreshIntervalMs);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::setSequencer(ProbabilitySequencer* newSequencer)
{
    sequencer = newSequencer;
    repaint();
}

// In a 160 x 120 display a press at (85, 30) gives share 0.53, so step 8 of 16, and chance 0.75. A
// drag above or below the display is held at 1 or 0.
void ChanceSequenceUI::setProbability(const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    const int x = e.getPosition().x, y = e.getPosition().y;
    if (sequencer == nullptr || w <= 0 || h <= 0 || x < 0 || x > w)
        return;
    auto& table = sequencer->probabilities;
    const int k = entryFor(table.size(), (float) x / (float) w);
    if (k < 0)
        return;
    table.set(k, juce::jlimit(0.0f, 1.0f, 1.0f - (float) y / (float) h));
}

void ChanceSequenceUI::mouseDown(const juce::MouseEvent& e)
{
    setProbability(e);
}

void ChanceSequenceUI::mouseDrag(const juce::MouseEvent& e)
{
    setProbability(e);
    // Automatic repaints on mouse activity cover presses and releases but not drags, so the drag
    // asks for its own.
    repaint();
}

void ChanceSequenceUI::timerCallback()
{
    repaint();
}

int ChanceSequenceUI::playheadX(int width, double ppqPosition, int beatsPerMeasure)
{
    // Position 6 with 4 beats is 1.5 bars, which puts the line at half the width. A bar length of
    // zero counts as 1 to avoid dividing by zero.
    const double bars = ppqPosition / (double) juce::jmax(1, beatsPerMeasure);
    const double fraction = bars - std::trunc(bars);
    return (int) ((double) width * fraction);
}

juce::Rectangle<float> ChanceSequenceUI::barBounds(int step, float q, int w, int h)
{
    const float s = (float) (w - 8) * stepShare;
    const float x = (float) step * s + 4.0f;
    // At 168 x 100 a step is 10 wide, so step 3 with q 0.5 gives x 35, y 51, width 8, height 48.
    // With q 0 the two limits leave a line one pixel high at y 98, so an empty step can still be
    // seen.
    const float top = juce::jmin((float) h * (1.0f - q), (float) (h - 3));
    const float b = juce::jmax((float) (h - 2) - top, 1.0f);
    return {x + 1.0f, top + 1.0f, s - 2.0f, b};
}

void ChanceSequenceUI::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    if (w < minDrawWidth)
        return;

    // Four bands, one per beat, each fading from light to dark; a light look gets lighter shades.
    const auto outline = findColour(StyleSheet::outlineColourId);
    const bool lightLook = juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).getBrightness() >= 0.5f;
    const auto dark = outline.withBrightness(lightLook ? 0.3f : 0.1f);
    const auto light = outline.withBrightness(lightLook ? 0.45f : 0.25f);
    juce::ColourGradient bands(light, 0.0f, 0.0f, dark, (float) w, 0.0f, false);
    // Pairs of stops almost on top of each other make the hard edges between the bands.
    for (auto [at, colour] : {std::pair{0.25, dark}, {0.2501, light}, {0.5, dark}, {0.501, light}, {0.75, dark}, {0.7501, light}})
        bands.addColour(at, colour);
    g.setGradientFill(bands);
    g.fillAll();

    const auto accent = findColour(StyleSheet::accentColourId);
    // Without a sequencer -1 matches no step, so no bar is lit.
    const int last = sequencer != nullptr ? sequencer->lastStep.load(std::memory_order_relaxed) : -1;
    const auto barColour = light.withBrightness(lightLook ? 0.3f : 0.6f);
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
    {
        float q = 0.0f;
        if (sequencer != nullptr)
        {
            auto& table = sequencer->probabilities;
            q = table[entryFor(table.size(), (float) i * stepShare)];
        }
        const auto bar = barBounds(i, q, w, h);
        const auto c = i == last ? accent : barColour;
        g.setGradientFill(juce::ColourGradient(c.withMultipliedBrightness(0.85f), 0.0f, 0.0f, c.withMultipliedBrightness(0.33f), 0.0f, (float) h, false));
        g.fillRect(bar);
        g.setGradientFill(juce::ColourGradient(c.withMultipliedBrightness(1.05f), 0.0f, 0.0f, c.withMultipliedBrightness(0.75f), 0.0f, (float) h, false));
        g.drawRect(bar, 1.0f);
    }

    // The playhead crosses the display once per bar of the shared transport.
    auto& transport = sharedData->getPlayHead();
    const auto position = transport.getLastPosition();
    const double ppq = position.getPpqPosition().hasValue() ? *position.getPpqPosition() : 0.0;
    const int x = playheadX(w, ppq, transport.getBeatsPerMeasure());
    g.setColour(accent);
    g.drawVerticalLine(x, 2.0f, (float) (h - 2));

    paintShine(g, this);

    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.6f));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    g.drawText("Measure", juce::Rectangle<int>(14, 5, 50, 12), juce::Justification::centredLeft, true);
    const float quarterTurn = 1.57f;
    g.addTransform(juce::AffineTransform::rotation(-quarterTurn, 10.0f, (float) h));
    g.drawText("Chance", juce::Rectangle<int>(5, h - 10, h - 12, 12), juce::Justification::centredRight, true);
    // Undoes the quarter turn about the same pivot, so that anything drawn later with this context
    // is upright.
    g.addTransform(juce::AffineTransform::rotation(quarterTurn, 10.0f, (float) h));
}
