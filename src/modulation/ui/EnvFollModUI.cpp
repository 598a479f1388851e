/*
 * Edits an envelope follower and shows what it is doing. Both live displays poll the follower's
 * latest state when they paint: the graph scrolls an off-screen image and appends the newest
 * values, and the range slider draws the input level behind its thumbs. Data flows the other way
 * only through the knobs' parameters and through the slider, which stores its decibel window in
 * the follower while the user is dragging.
 */
#include "modulation/ui/EnvFollModUI.h"

#include "modulation/ui/ModDrawing.h"

#include <cmath>

//==================================================================================================
EnvFollModUI::HistGraph::HistGraph(EnvFollMod* f)
    : follower(f), image(juce::Image::RGB, minWidth, minHeight, true, juce::NativeImageType())
{
    // JUCE 7.0.5 images have no switch for their backup storage: the image is an ordinary one.
    setEdgeFadeEnabled(true);
}

void EnvFollModUI::HistGraph::resized()
{
    // Too small a size keeps the present image, so it never drops below 100 x 50 and the scrolling
    // in paint has room to work.
    if (getWidth() < minWidth || getHeight() < minHeight)
        return;
    image = image.rescaled(juce::jmin(getWidth(), maxImageWidth), juce::jmin(getHeight(), maxImageHeight), juce::Graphics::lowResamplingQuality);
    // The history starts afresh after a resize.
    image.clear(image.getBounds(), findColour(StyleSheet::deepBackgroundColourId));
}

void EnvFollModUI::HistGraph::paint(juce::Graphics& g)
{
    refreshColors();
    auto state = follower != nullptr ? follower->getLatestState() : nullptr;
    const float out = state != nullptr ? juce::jlimit(0.0f, 1.0f, finiteOr(state->followerOutput.load())) : 0.0f;
    const float in = state != nullptr ? juce::jlimit(0.0f, 1.0f, finiteOr(state->followerInput.load())) : 0.0f;

    const int w = image.getWidth(), h = image.getHeight();
    // Each paint moves the history by one step, so its speed follows the repaints and not the
    // clock.
    image.moveImageSection(0, 0, 2, 0, w - 2, h);
    const auto background = findColour(StyleSheet::deepBackgroundColourId);
    // Three columns are cleared though the image moved by two, because the new line pieces start
    // at w - 3. The previous pieces ended at w - 1, which the shift has brought to w - 3, so the
    // new ones join on there.
    const int cleared = juce::jmin(3, w);
    image.clear({w - cleared, 0, cleared, h}, background);

    {
        juce::Graphics ig(image);
        // Leaves 4 px free above and below. With h = 108 the span is 100, and a value of 0.25 lies
        // at y = 79.
        const float span = (float) h - 8.0f;
        ig.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.6f));
        ig.drawLine((float) w - 3.0f, span * (1.0f - previousInput) + 4.0f, (float) w - 1.0f, span * (1.0f - in) + 4.0f, 1.0f);
        ig.setColour(findColour(StyleSheet::accentColourId));
        ig.drawLine((float) w - 3.0f, span * (1.0f - previousOutput) + 4.0f, (float) w - 1.0f, span * (1.0f - out) + 4.0f, 1.6f);
    }
    previousInput = in;

    g.drawImage(image, getLocalBounds().toFloat());
    previousOutput = out;

    paintShine(g, this);
}

//==================================================================================================
EnvFollModUI::RangeTrigger::RangeTrigger(EnvFollMod* f) : follower(f)
{
    setSliderStyle(juce::Slider::TwoValueVertical);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(-60.0, 0.0);
    if (follower != nullptr)
    {
        // This notification arrives later, on the message loop. applyValues ignores it unless a
        // mouse button is held on the slider, so loading the stored window does not count as an
        // edit.
        setMinAndMaxValues(juce::jlimit(-60.0, 0.0, (double) finiteOr(follower->envRange_min.load(), -60.0f)),
                           juce::jlimit(-60.0, 0.0, (double) finiteOr(follower->envRange_max.load(), 0.0f)), juce::sendNotificationAsync);
    }
    onValueChange = [this]
    { applyValues(); };
    startTimer(timerMs);
}

EnvFollModUI::RangeTrigger::~RangeTrigger() = default;

// Copies the thumbs into the follower, but only during a mouse gesture. Just the stored window is
// adjusted; the thumbs themselves are not moved.
void EnvFollModUI::RangeTrigger::applyValues()
{
    if (!isMouseButtonDown(true) || follower == nullptr)
        return;
    float lo = (float) getMinValue();
    // Keeps the upper limit from falling below the lower one.
    float hi = juce::jmax((float) getMaxValue(), lo);
    // Thumbs pulled together (equal but for the pixel mapping's rounding) would give the follower
    // a window of zero width: widen it to 1 dB.
    if (hi - lo < sameValueDb)
    {
        // At either end of the scale the window grows inwards: both thumbs at 0 store -1..0, both
        // at -60 store -60..-59. Elsewhere the upper limit moves, so -30 and -30 become -30..-29.
        if (hi >= 0.0f)
            lo = -1.0f, hi = 0.0f;
        else if (hi <= -60.0f)
            lo = -60.0f, hi = -59.0f;
        else
            hi = lo + 1.0f;
    }
    follower->envRange_min.store(lo);
    follower->envRange_max.store(hi);
    repaint();
}

void EnvFollModUI::RangeTrigger::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));

    auto state = follower != nullptr ? follower->getLatestState() : nullptr;
    const float x = state != nullptr ? std::abs(finiteOr(state->inputLevel.load())) : 0.0f;
    // Converts the level to decibels and shifts it so that -60 dB is 0 and 0 dB is 60. An input of
    // 0.1 is -20 dB, giving 40 and a bar two thirds high. Zero has no logarithm, so it gets the
    // same -40 as the -100 dB floor, which the clamp turns into an empty bar.
    const float level = x > 0.0f ? juce::jmax(-100.0f, 20.0f * std::log10(x)) + 60.0f : -40.0f;
    const float f = juce::jlimit(0.0f, 1.0f, level / 60.0f);
    lastBarHeight = f * h;
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.66f));
    g.fillRect(juce::Rectangle<float>(0.0f, (1.0f - f) * h, w, f * h));

    g.setColour(findColour(StyleSheet::textColourId));
    for (double value : {getMinValue(), getMaxValue()})
    {
        const float y = (1.0f - (float) valueToProportionOfLength(value)) * (h - 4.0f) + 2.0f;
        g.drawLine(2.0f, y, w - 2.0f, y, 2.5f);
    }

    paintShine(g, this);
}

//==================================================================================================
EnvFollModUI::EnvFollModUI(EnvFollMod* f)
    : AutoModUI(f), follower(f), attack(f->attackParam), release(f->releaseParam), hold(f->holdParam), attackSlope(f->attackSlopeParam),
      releaseSlope(f->releaseSlopeParam), sync(f->syncParam), graph(f), range(f)
{
    addAndMakeVisible(graph);
    for (auto* knob : {&attack, &release, &hold, &attackSlope, &releaseSlope})
        addAndMakeVisible(knob);
    addAndMakeVisible(range);
    addAndMakeVisible(sync);
    // addAndMakeVisible has just shown the knob, so it is hidden afterwards, and its label
    // separately. It still gets a tooltip and bounds.
    sync.setVisible(false);
    sync.getLabel().setVisible(false);

    attack.setTooltip("Attack Time\nHow quickly the envelope follower responds to increasing volume");
    release.setTooltip("Release Time\nHow quickly the envelope follower responds to decreasing volume");
    hold.setTooltip("Smooth\nAdditional smoothing for the envelope follower output");
    sync.setTooltip("Sync\nLock timing to host tempo");
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    range.setBounds(5, 22, 20, h - 40);
    const int x = range.getRight() + 10;
    graph.setBounds(x + 10, 0, w - x - 10, h / 2);
    const int y = h / 2 + 4;
    attack.setBounds(x, y, 50, 50);
    release.setBounds(attack.getRight() + 4, y, 50, 50);
    hold.setBounds(release.getRight() + 4, y, 50, 50);
    // Each slope knob sits centred under its time knob, wide enough for its name.
    attackSlope.setBounds(attack.getX() + 5, attack.getBottom() + 4, 40, 24);
    releaseSlope.setBounds(release.getX() + 5, release.getBottom() + 4, 40, 24);
    sync.setBounds(3 * w / 4, 3 * h / 4 - 20, 40, 40);
}

void EnvFollModUI::paint(juce::Graphics& g)
{
    refreshColors();
    // The slider's findColour looks at its own colours and its look, not at its parent's, so
    // colours set on this editor have to be copied to it.
    copyAllExplicitColoursTo(range);
    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(10.0f, juce::Font::italic));
    g.drawText("Range", range.getX() - 5, 0, range.getWidth() + 10, 20, juce::Justification::centred, true);
}
