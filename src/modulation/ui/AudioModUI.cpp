/*
 * Shows one audio modulator and writes edits back to its parameters. The knobs are bound straight
 * to parameters, the chooser sets the source index through its change handler, and the shape
 * control turns clicks and drags into values of the shape parameter. The two meters poll on
 * timers, reading levels from the modulator at each paint and turning them into bars through
 * static functions that need no component. The custom children hold the modulator through a holder
 * and test it for null before use. Level and range readings pass through finiteOr before any
 * arithmetic, so NaN or Inf cannot reach the drawing.
 */
#include "modulation/ui/AudioModUI.h"

#include "modulation/ui/ModDrawing.h"
#include "modulation/ui/ModUISupport.h"

#include <cmath>

//==================================================================================================
AudioModUI::ShapeControl::ShapeControl(AudioMod* m) : mod(m)
{
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

// The search starts at -100 and moves on only when strictly closer, which settles ties downwards:
// -50 stays at -100 and 50 stays at 0. A NaN is taken as 0 and so reads as "Smooth".
float AudioModUI::ShapeControl::nearestAnchor(float v)
{
    v = finiteOr(v);
    float best = -100.0f;
    for (float anchor : {0.0f, 100.0f})
        if (std::abs(v - anchor) < std::abs(v - best))
            best = anchor;
    return best;
}

juce::String AudioModUI::ShapeControl::labelFor(float v)
{
    const float anchor = nearestAnchor(v);
    return anchor < -50.0f ? "Punch" : (anchor > 50.0f ? "Bloom" : "Smooth");
}

void AudioModUI::ShapeControl::paint(juce::Graphics& g)
{
    const int wi = getWidth(), hi = getHeight();
    if (wi < 10 || hi < 10 || mod == nullptr)
        return;
    const float v = juce::jlimit(-100.0f, 100.0f, finiteOr(mod->shapeParam->getParamValue()));
    const auto text = findColour(StyleSheet::textColourId);
    g.setColour(text);
    g.setFont(StyleSheet::getFont(juce::Font(11.0f, juce::Font::italic), 0.075f));
    g.drawText(labelFor(v), 0, 0, wi, 20, juce::Justification::centred, true);

    const float pw = (float) wi - 8.0f, ph = (float) hi - 28.0f;
    if (pw < 4.0f || ph < 4.0f)
        return;
    // Splits the width between rise and fall. At v = 50, m is 0.5, rise 0.75 and fall 0.25, so the
    // peak sits at t = 0.75. The floor of 0.001 keeps t and f above zero at the extremes, as both
    // are divisors below.
    const float m = v / 100.0f;
    const float rise = juce::jmax((m + 1.0f) / 2.0f, 0.001f);
    const float fall = juce::jmax((1.0f - m) / 2.0f, 0.001f);
    const float t = rise / (rise + fall);
    const float f = fall / (rise + fall);

    juce::Path triangle;
    triangle.startNewSubPath(4.0f, 24.0f + ph);
    for (int i = 1; i <= 40; ++i)
    {
        const float u = (float) i / 40.0f;
        // Climbs from 0 to 1 over the first t of the width, then falls back to 0 over the
        // remaining f. The peak itself need not be sampled: at v = -100, t is about 0.001, so the
        // first point at u = 0.025 is already on the fall, at about 0.976.
        const float a = u < t ? u / t : 1.0f - (u - t) / f;
        triangle.lineTo(u * pw + 4.0f, 24.0f + ph - juce::jlimit(0.0f, 1.0f, a) * ph);
    }
    g.strokePath(triangle, juce::PathStrokeType(1.25f));

    // Marks the exact peak position with a line one pixel wide, centred on it by the 3.5 offset
    // against the triangle's margin of 4.
    g.setColour(text.withAlpha(0.25f));
    g.fillRect(juce::Rectangle<float>(t * pw + 3.5f, 24.0f, 1.0f, ph));

    paintShine(g, this);
}

void AudioModUI::ShapeControl::mouseDown(const juce::MouseEvent& e)
{
    if (mod == nullptr)
        return;
    auto* p = mod->shapeParam;
    // The top 20 pixels are the label strip drawn by paint. A click there steps on from the
    // nearest anchor, not from the raw value: 30 counts as 0 and goes to 100, and 100 wraps round
    // to -100. Clearing dragging makes the drag and release that follow this press do nothing.
    if (e.position.y <= 20.0f)
    {
        const float anchor = nearestAnchor(p->getParamValue());
        p->setParamValue(anchor < -50.0f ? 0.0f : (anchor < 50.0f ? 100.0f : -100.0f));
        repaint();
        dragging = false;
        return;
    }
    // From here the drag works on the normalised 0 to 1 value, unlike the label click above, which
    // works in parameter units. The gesture opened here is closed in mouseUp, and dragging records
    // that it is open.
    dragStartValue = juce::jlimit(0.0f, 1.0f, finiteOr(p->getValue()));
    dragging = true;
    p->startGesture();
    setMouseCursor(juce::MouseCursor::NoCursor);
    mouseDrag(e);
}

void AudioModUI::ShapeControl::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging || mod == nullptr || getWidth() <= 9 || getHeight() <= 9)
        return;
    // Measured from the press rather than the last event, so rounding does not build up. With a
    // start of 0.5 and a width of 100, 25 pixels to the right give 0.75.
    const float x = dragStartValue + (float) e.getDistanceFromDragStartX() / (float) getWidth();
    mod->shapeParam->updateValue(juce::jlimit(0.0f, 1.0f, x), true, 0.0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp(const juce::MouseEvent&)
{
    // Ends the gesture only if mouseDown began one, so a label click never sends an unmatched end.
    if (dragging && mod != nullptr)
        mod->shapeParam->endGesture();
    dragging = false;
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

//==================================================================================================
AudioModUI::InputLevelMeter::InputLevelMeter(AudioMod* m) : mod(m)
{
    startTimer(timerMs);
}

AudioModUI::InputLevelMeter::~InputLevelMeter() = default;

float AudioModUI::InputLevelMeter::fractionFor(float a, bool logMode)
{
    a = finiteOr(a);
    if (!logMode)
        a = a + 0.0001f > 0.0f ? (juce::jmax(20.0f * std::log10(a + 0.0001f), -100.0f) + 60.0f) / 60.0f : -40.0f / 60.0f;
    return juce::jlimit(0.0f, 1.0f, finiteOr(a));
}

float AudioModUI::InputLevelMeter::barFraction() const
{
    return mod != nullptr ? fractionFor(mod->getLatestSourceLevel(), mod->logModeParam->getParamValue() > 0.5f) : 0.0f;
}

void AudioModUI::InputLevelMeter::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    const float f = barFraction();
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.66f));
    g.fillRect(juce::Rectangle<float>(0.0f, (1.0f - f) * h, w, f * h));
}

//==================================================================================================
AudioModUI::OutputRangeIndicator::OutputRangeIndicator(AudioMod* m) : mod(m)
{
    startTimer(timerMs);
}

AudioModUI::OutputRangeIndicator::~OutputRangeIndicator() = default;

// Must use the same 0.5 threshold as barSpan, or the line and the bar would disagree about the
// mode.
float AudioModUI::OutputRangeIndicator::baseline() const
{
    const float h = (float) getHeight();
    return mod != nullptr && mod->rangeParam->getParamValue() < 0.5f ? h : h / 2.0f;
}

// Pixels grow downwards, so larger values give smaller y. With h = 100, lo = -0.3 and hi = 0.5,
// the bipolar case spans 50 to 100, since only the larger magnitude counts. In the other mode zero
// is at 50: 0.2 to 0.6 spans 20 to 50, -0.4 to -0.1 spans 50 to 70, and -0.4 to 0.6 crosses the
// middle and spans 20 to 70.
juce::Range<float> AudioModUI::OutputRangeIndicator::spanFor(float lo, float hi, bool bipolar, float h)
{
    lo = finiteOr(lo);
    hi = finiteOr(hi);
    auto clampY = [h](float y)
    { return juce::jlimit(0.0f, h, y); };
    if (bipolar)
        return juce::Range<float>(clampY(h - juce::jmax(std::abs(lo), std::abs(hi)) * h), h);
    const float m = h / 2.0f;
    if (lo >= 0.0f)
        return juce::Range<float>(clampY(m - hi * m), m);
    if (hi <= 0.0f)
        return juce::Range<float>(m, clampY(m - lo * m));
    return juce::Range<float>(clampY(m - hi * m), clampY(m - lo * m));
}

juce::Range<float> AudioModUI::OutputRangeIndicator::barSpan() const
{
    if (mod == nullptr)
        return {};
    return spanFor(mod->getRecentMin(), mod->getRecentMax(), mod->rangeParam->getParamValue() < 0.5f, (float) getHeight());
}

void AudioModUI::OutputRangeIndicator::paint(juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    const auto span = barSpan();
    if (span.getLength() > 0.0f)
    {
        g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.66f));
        g.fillRect(juce::Rectangle<float>(0.0f, span.getStart(), w, span.getLength()));
    }
    // Drawn after the bar so that the baseline stays visible where they meet, and also when there
    // is no bar.
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawLine(0.0f, baseline(), w, baseline(), 1.0f);
}

//==================================================================================================
AudioModUI::AudioModUI(AudioMod* m)
    : AutoModUI(m), audioMod(m), depth(m->depthParam), skew(m->skewParam), time(m->timeParam), range(m->rangeParam), hold(m->stepParam),
      transfer(m->logModeParam), shape(m), inputMeter(m), outputIndicator(m)
{
    for (auto* c : std::initializer_list<juce::Component*>{&depth, &skew, &time, &range, &hold, &transfer, &shape, &sourceBox, &inputMeter, &outputIndicator})
        addAndMakeVisible(c);
    hold.labelOnly = true;
    transfer.labelOnly = true;

    // Has to be in place before fillSources runs, because that calls it to pass on the initial
    // selection. The item id, not the row, is the source index, and an invalid selection falls
    // back to source 0.
    sourceBox.onChange = [this]
    {
        const int index = sourceBox.selectedIndex;
        audioMod->setSourceIndex(juce::isPositiveAndBelow(index, sourceBox.getNumItems()) ? sourceBox.getItemId(index) : 0);
    };
    fillSources(m->getSources());

    depth.setTooltip("Depth\nAmount of audio-rate modulation.");
    skew.setTooltip("Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes.");
    time.setTooltip("Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal.");
    range.setTooltip("Range\nFull-range (0, bipolar) or positive-only (1) modulation.");
    hold.setTooltip("Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.");
    transfer.setTooltip("Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation.");
    shape.setTooltip("Shape\nDrag left/right to adjust attack/release balance.");
    sourceBox.setTooltip("Source\nAudio source for modulation: main input or sidechain.");
    inputMeter.setTooltip("Input Level\nCurrent audio level from the selected source.");
    outputIndicator.setTooltip("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
}

AudioModUI::~AudioModUI() = default;

void AudioModUI::fillSources(const juce::Array<ModSource>& given)
{
    // A copy, so the default pair can be added without touching the caller's list.
    auto sources = given;
    if (sources.isEmpty())
    {
        sources.add({"input", "Input", 0, 0});
        sources.add({"sidechain", "Sidechain", 2, 0});
    }
    sourceBox.clear();
    auto* look = modui::defaultLook();
    for (int i = 0; i < sources.size(); ++i)
    {
        juce::DrawablePath icon;
        if (look != nullptr)
            icon.setPath((sources[i].flags != 0 ? look->sineIcon : look->speakerIcon).getPath());
        icon.setStrokeFill(juce::Colours::lightgreen);
        icon.setStrokeType(juce::PathStrokeType(1.0f));
        icon.setFill(juce::Colours::lightgreen.withAlpha(0.0f));
        sourceBox.addIconItem(icon, i, sources[i].displayName);
    }
    // A stored index past the end of the new list falls to the last source: 5 with two sources
    // becomes 1. It is then looked up by item id, which the loop above set to the position in the
    // list.
    const int s = juce::jlimit(0, juce::jmax(sources.size() - 1, 0), audioMod->getSourceIndex());
    int found = -1;
    for (int i = 0; i < sourceBox.getNumItems(); ++i)
        if (sourceBox.getItemId(i) == s)
            found = i;
    if (found != sourceBox.selectedIndex)
    {
        // The field is assigned directly, so the handler and the change message are triggered by
        // hand. The handler also writes the clamped index back to the modulator.
        sourceBox.selectedIndex = found;
        if (sourceBox.onChange)
            sourceBox.onChange();
        sourceBox.sendChangeMessage();
    }
}

void AudioModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 60 || h < 60)
        return;
    // Eight equal columns: one for the source and its meter, two each for the three knob columns,
    // one for the output. At w = 400, c is 50, e is 42 and k is 92, which puts the knob columns at
    // x = 54, 154 and 254 and the output at 350.
    const float c = (float) w / 8.0f;
    const int e = (int) (c - 8.0f), k = (int) (2.0f * c - 8.0f);
    auto at = [](float x)
    { return (int) x; };
    sourceBox.setBounds(4, 4, e, 24);
    inputMeter.setBounds(4, sourceBox.getBottom(), e, h - sourceBox.getBottom() - 4);
    skew.setBounds(at(c + 4.0f), 4, k, k);
    transfer.setBounds(at(c + 4.0f), h - k - 4, k, k);
    shape.setBounds(at(3.0f * c + 4.0f), 4, k, k);
    time.setBounds(at(3.0f * c + 4.0f), h - 30, k, 20);
    depth.setBounds(at(5.0f * c + 4.0f), 4, k, k);
    hold.setBounds(at(5.0f * c + 4.0f), h - k - 4, k, k);
    outputIndicator.setBounds(at(7.0f * c), 4, e, at((float) h - c));
    // The range knob takes the free room on both sides of the output column for its name.
    range.setBounds(at(5.0f * c + 4.0f) + k, at((float) h - c + 8.0f), w - 2 - (at(5.0f * c + 4.0f) + k), e);
    modui::fitNameLabel(range);
}

void AudioModUI::paint(juce::Graphics&)
{
    // The refresh comes first so that the children get the current colours. They need their own
    // copies because findColour does not search parent components by default.
    refreshColors();
    for (auto* c : std::initializer_list<juce::Component*>{&sourceBox, &inputMeter, &outputIndicator, &shape})
        copyAllExplicitColoursTo(*c);
}
