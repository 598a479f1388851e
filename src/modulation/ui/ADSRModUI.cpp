/*
 * Draws an envelope as a curve with a moving position dot, lets the mouse bend its segments, and
 * wraps that graph in two panels with four knobs. Change messages merely mark the graph as stale;
 * its next paint rebuilds the path and the segment fractions, which the dot, the hover highlight
 * and mouse hit-testing all share. A drag writes to one parameter inside a gesture that mouseUp,
 * setADSR or the destructor closes. One of the panels also has a vertical trigger control that
 * shows the input level behind its threshold line.
 */
#include "modulation/ui/ADSRModUI.h"

#include "modulation/ui/ModDrawing.h"

#include <cmath>
#include <optional>

namespace
{
// Normalised 0..1 value of a parameter, a finite one.
float norm(const MidiParam* p)
{
    // A missing parameter reads as the midpoint, which for a slope means a straight segment.
    return p != nullptr ? juce::jlimit(0.0f, 1.0f, finiteOr(p->getValue(), 0.5f)) : 0.5f;
}

float plain(const MidiParam* p)
{
    // A missing or non-finite time must not spoil the sums in rebuildPath, so a missing one counts
    // as 0.
    return p != nullptr ? finiteOr(p->getParamValue()) : 0.0f;
}
} // namespace

//==================================================================================================
ADSR_GenGraph::ADSR_GenGraph(ADSRMod* envelope)
{
    setName("Envelope");
    setRepaintsOnMouseActivity(true);
    setEdgeFadeEnabled(true);
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setADSR(envelope);
    setSize(150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    // The graph can go away in the middle of a drag, so an open gesture is ended here instead of
    // in mouseUp.
    if (gestureParam != nullptr && adsr != nullptr)
        gestureParam->endGesture();
    stopListening();
}

void ADSR_GenGraph::startListening()
{
    auto* envelope = adsr.get();
    if (envelope == nullptr)
        return;
    // The envelope broadcasts its own changes; its shape parameters broadcast theirs, which change
    // the drawing just the same.
    MidiParam* params[] = {envelope->attackParam, envelope->decayParam, envelope->sustainParam, envelope->releaseParam,
                           envelope->attackSlopeParam, envelope->decaySlopeParam, envelope->releaseSlopeParam};
    // The loop below indexes both arrays by the size of heardParams, so a parameter added to one
    // list has to be added to the other.
    static_assert(std::size(params) == std::tuple_size_v<decltype(heardParams)>);
    envelope->addChangeListener(this);
    for (size_t i = 0; i < heardParams.size(); ++i)
    {
        // Remembered so that stopListening leaves exactly the parameters joined here, even if the
        // envelope itself has gone by then.
        heardParams[i] = params[i];
        if (params[i] != nullptr)
            params[i]->addChangeListener(this);
    }
}

void ADSR_GenGraph::stopListening()
{
    // Whatever went already took its listener list with it.
    if (auto* envelope = adsr.get())
        envelope->removeChangeListener(this);
    for (auto& p : heardParams)
    {
        if (auto* param = p.get())
            param->removeChangeListener(this);
        // Cleared so that a repeated stopListening finds nothing to remove.
        p = nullptr;
    }
}

void ADSR_GenGraph::setADSR(ADSRMod* envelope)
{
    // The same envelope again needs no work. Null goes on even when `adsr` already reads null,
    // because a vanished envelope can leave a gesture and parameter listeners to clear.
    if (envelope == adsr.get() && envelope != nullptr)
        return;
    if (gestureParam != nullptr)
    {
        if (adsr != nullptr)
            gestureParam->endGesture();
        gestureParam = nullptr;
    }
    // Has to come before `adsr` changes, since it uses the old pointer to unregister from the old
    // envelope.
    stopListening();
    adsr = envelope;
    startListening();
    rebuildNeeded = true;
    repaint();
}

// Evaluates the same quadratic that Path::quadraticTo draws, so the dot lies on the curve. At t =
// 0.5 the weights are 0.25, 0.5 and 0.25; t = 0 gives p0 and t = 1 gives p2.
juce::Point<float> ADSR_GenGraph::evalBezier(juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, float t)
{
    const float u = 1.0f - t;
    return p0 * (u * u) + p1 * (2.0f * u * t) + p2 * (t * t);
}

void ADSR_GenGraph::changeListenerCallback(juce::ChangeBroadcaster*)
{
    rebuildNeeded = true;
    repaint();
}

void ADSR_GenGraph::rebuildPath()
{
    if (adsr == nullptr)
        return;
    ++rebuilds;
    const float w = (float) getWidth(), h = (float) getHeight();

    attack = juce::jmax(0.0f, plain(adsr->attackParam));
    decay = juce::jmax(0.0f, plain(adsr->decayParam));
    release = juce::jmax(0.0f, plain(adsr->releaseParam));
    attackSlope = norm(adsr->attackSlopeParam);
    decaySlope = norm(adsr->decaySlopeParam);
    releaseSlope = norm(adsr->releaseSlopeParam);

    totalTime = attack + release;
    sustainY = (1.0f - norm(adsr->sustainParam)) * h;
    // With a decay stage the times share 80% of the width and sustain, which has no length of its
    // own, gets a fixed 20%. Attack 100, decay 100 and release 200 give 0.2, 0.2 and 0.4, plus 0.2
    // for sustain.
    if (adsr->decayStageOn.load())
    {
        totalTime += decay;
        const float t = totalTime > 0.0f ? totalTime : 1.0f;
        attackFraction = attack * 0.8f / t;
        decayFraction = decay * 0.8f / t;
        releaseFraction = release * 0.8f / t;
        sustainFraction = 0.2f;
    }
    else
    {
        // Here attack and release fill the whole width: 100 and 200 give one third and two thirds.
        // A zero total is replaced by 1 so that the fractions become 0 instead of NaN.
        const float t = totalTime > 0.0f ? totalTime : 1.0f;
        // Full height, so the release starts right at the attack's peak; the decay and sustain
        // segments shrink to that point.
        sustainY = 0.0f;
        attackFraction = attack / t;
        releaseFraction = release / t;
        decayFraction = sustainFraction = 0.0f;
    }
    // Finite times can still add up to infinity; a total of 0 makes paint draw nothing.
    if (!std::isfinite(totalTime))
        totalTime = 0.0f;

    path.clear();
    scaledPath.clear();
    const float a = attackFraction * w;
    const float d = (attackFraction + decayFraction) * w;
    const float s = (attackFraction + decayFraction + sustainFraction) * w;
    path.startNewSubPath(0.0f, h);
    // The control point sits halfway along the segment and the slope sets its height. 0.5 puts it
    // on the straight line from (0, h) to (a, 0); smaller values bulge the curve upwards and
    // larger ones make it sag. The decay and release segments work the same way.
    path.quadraticTo(a * 0.5f, attackSlope * h, a, 0.0f);
    path.quadraticTo((a + d) * 0.5f, decaySlope * sustainY, d, sustainY);
    path.lineTo(s, sustainY);
    path.quadraticTo((s + w) * 0.5f, (h - sustainY) * releaseSlope + sustainY, w, h);

    scaledPath = path;
    // Fits the curve into a margin of 4 at the sides and 8 at top and bottom. The transform is
    // kept because paint needs it to place points given in unscaled coordinates.
    transform = path.getTransformToScaleToFit(4.0f, 8.0f, w - 8.0f, h - 16.0f, false, juce::Justification::centred);
    scaledPath.applyTransform(transform);
    rebuildNeeded = false;
}

void ADSR_GenGraph::paint(juce::Graphics& g)
{
    refreshColors();
    if (rebuildNeeded)
        rebuildPath();
    drew = false;
    // Must follow rebuildPath, which sets totalTime. `drew` stays false when there is nothing to
    // show.
    if (adsr == nullptr || !(totalTime > 0.0f))
        return;
    drew = true;

    const float w = (float) getWidth(), h = (float) getHeight();
    auto state = adsr->getLatestState();
    const int phase = state != nullptr ? state->envelopePhase.load() : 0;
    const float timeInPhase = state != nullptr ? finiteOr(state->timeInPhaseMs.load()) : 0.0f;
    const auto dotColour = findColour(StyleSheet::accentColourId);

    fillAndStrokeCurve(g, this, scaledPath, 0.9f * h);

    const float a = attackFraction * w;
    const float d = (attackFraction + decayFraction) * w;
    const float s = (attackFraction + decayFraction + sustainFraction) * w;
    auto at = [this](float x, float y)
    { return juce::Point<float>(x, y).transformedBy(transform); };
    // A time of 30 in a segment of length 120 gives 0.25. A segment of no length counts as
    // finished, which also avoids dividing by zero.
    auto fractionOf = [timeInPhase](float length)
    { return length > 0.0f ? juce::jlimit(0.0f, 1.0f, timeInPhase / length) : 1.0f; };

    std::optional<juce::Point<float>> dot;
    switch (phase)
    {
        case ADSRMod::attack:
            // The three points are those used in rebuildPath, each put through the same transform;
            // a change to the curve there has to be repeated in these cases.
            dot = evalBezier(at(0.0f, h), at(a * 0.5f, attackSlope * h), at(a, 0.0f), fractionOf(attack));
            break;
        case ADSRMod::decay:
            dot = evalBezier(at(a, 0.0f), at((a + d) * 0.5f, decaySlope * sustainY), at(d, sustainY), fractionOf(decay));
            break;
        case ADSRMod::sustain:
            // Sustain has no end to measure progress against, so its whole line is highlighted
            // instead of a dot being placed.
            g.setColour(dotColour);
            g.drawLine(juce::Line<float>(at(d, sustainY), at(s, sustainY)), 1.0f);
            break;
        case ADSRMod::release:
            dot = evalBezier(at(s, sustainY), at((s + w) * 0.5f, (h - sustainY) * releaseSlope + sustainY), at(w, h), fractionOf(release));
            break;
        default:
            break;
    }
    if (dot)
    {
        lastDot = *dot;
        // The radius grows with the envelope's value, from 4 at 0 to 11 at 1, and the gradient
        // fades to nothing at that radius.
        const float r = finiteOr(adsr->getCurrentEnvelopValue()) * 7.0f + 4.0f;
        g.setGradientFill(juce::ColourGradient(dotColour, dot->x, dot->y, dotColour.withAlpha(0.0f), dot->x, dot->y + r, true));
        g.fillEllipse(dot->x - r, dot->y - r, 2.0f * r, 2.0f * r);
    }

    if ((isMouseOver(true) || isMouseButtonDown(true)) && hovered > 0)
    {
        const bool decayOn = adsr->decayStageOn.load();
        // Without a decay stage, segments 2 and 3 have no width, so only attack (1) and release
        // (4) can be highlighted.
        if (decayOn || hovered == 1 || hovered == 4)
        {
            const float fractions[] = {attackFraction, decayFraction, sustainFraction, releaseFraction};
            // Adds up the segments to the left. With fractions 0.2, 0.2, 0.2 and 0.4, segment 3
            // runs from 0.4 to 0.6, which at width 150 is x = 60.8 to 89.2 inside the 4-pixel
            // margins.
            float before = 0.0f;
            for (int i = 0; i < hovered - 1; ++i)
                before += fractions[i];
            auto x = [w](float f)
            { return f * (w - 8.0f) + 4.0f; };
            const float x0 = x(before), x1 = x(before + fractions[hovered - 1]);
            g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.13f));
            g.fillRect(juce::Rectangle<float>(x0, 4.0f, x1 - x0, h - 8.0f));
        }
    }

    paintShine(g, this);
}

void ADSR_GenGraph::mouseMove(const juce::MouseEvent& e)
{
    const float x = e.position.x, w = (float) getWidth();
    // Starting from the current segment means that an x beyond the last bound, through rounding
    // for instance, keeps it. With decay off the first three bounds coincide, so the tests pass
    // from 1 straight to 4.
    int segment = hovered;
    if (x <= attackFraction * w)
        segment = 1;
    else if (x <= (attackFraction + decayFraction) * w)
        segment = 2;
    else if (x <= (attackFraction + decayFraction + sustainFraction) * w)
        segment = 3;
    else if (x <= (attackFraction + decayFraction + sustainFraction + releaseFraction) * w)
        segment = 4;
    hovered = segment;
    if (hovered != lastHovered)
    {
        lastHovered = hovered;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown(const juce::MouseEvent& e)
{
    if (adsr == nullptr)
        return;
    // Updates the segment for the click position first, since a press may come without a move
    // before it; the drag then sticks to that segment.
    mouseMove(e);
    // mouseDrag works from these starting values plus the total distance, so clamping at an end
    // does not build up an offset.
    dragStart[0] = norm(adsr->attackSlopeParam);
    dragStart[1] = norm(adsr->decaySlopeParam);
    dragStart[2] = norm(adsr->sustainParam);
    dragStart[3] = norm(adsr->releaseSlopeParam);
    // The host sees one gesture per drag.
    MidiParam* targets[] = {nullptr, adsr->attackSlopeParam, adsr->decaySlopeParam, adsr->sustainParam, adsr->releaseSlopeParam};
    // Entry 0 is null, so a press before any segment was chosen starts no gesture.
    gestureParam = targets[juce::jlimit(0, 4, hovered)];
    if (gestureParam != nullptr)
        gestureParam->startGesture();
}

void ADSR_GenGraph::mouseDrag(const juce::MouseEvent& e)
{
    if (adsr != nullptr)
    {
        // A drag of 100 pixels covers the full range. Downwards is positive, which suits the
        // slopes because a larger slope lowers the control point; sustain subtracts it, so 20
        // pixels up takes 0.5 to 0.7.
        const float dy = (float) e.getDistanceFromDragStartY() / 100.0f;
        auto set = [](MidiParam* p, float v)
        {
            if (p != nullptr)
                p->updateValue(juce::jlimit(0.0f, 1.0f, v), true, 0.0);
        };
        switch (hovered)
        {
            case 1:
                set(adsr->attackSlopeParam, dragStart[0] + dy);
                break;
            case 2:
                set(adsr->decaySlopeParam, dragStart[1] + dy);
                break;
            case 3:
                set(adsr->sustainParam, dragStart[2] - dy);
                break;
            case 4:
                set(adsr->releaseSlopeParam, dragStart[3] + dy);
                break;
            default:
                break;
        }
    }
    repaint();
}

void ADSR_GenGraph::mouseUp(const juce::MouseEvent&)
{
    if (gestureParam != nullptr && adsr != nullptr)
        gestureParam->endGesture();
    // Forgotten even if the envelope has gone, so that neither setADSR nor the destructor ends the
    // gesture a second time.
    gestureParam = nullptr;
}

//==================================================================================================
ADSRModUI::TriggerLevel::TriggerLevel(ADSRMod* envelope) : adsr(envelope)
{
    setSliderStyle(juce::Slider::LinearVertical);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0);
    setTooltip("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    onValueChange = [this]
    { applyValue(); };
    startTimer(timerMs);
}

ADSRModUI::TriggerLevel::~TriggerLevel() = default;

void ADSRModUI::TriggerLevel::applyValue()
{
    // Only changes made with a mouse button held on the slider are written; any other change of
    // value leaves the envelope's threshold alone.
    if (!isMouseButtonDown(true) || adsr == nullptr)
        return;
    const float p = (float) valueToProportionOfLength(getValue());
    // Maps the slider's travel to -60..0 dB: halfway is -30 dB, stored as a gain of about 0.032,
    // and the bottom stores 0.001.
    const float dB = p * 60.0f - 60.0f;
    adsr->triggerLevel.store(dB > -100.0f ? std::pow(10.0f, dB / 20.0f) : 0.0f);
    repaint();
}

// Returns decibels above a floor of -60 dB: 1.0 gives 60, 0.1 gives 40 and 0.001 gives 0. Zero and
// negative levels have no logarithm and get -40, the same value the -100 dB limit leads to.
float ADSRModUI::TriggerLevel::levelAboveFloor(float x)
{
    x = finiteOr(x);
    if (x <= 0.0f)
        return -40.0f;
    return juce::jmax(-100.0f, 20.0f * std::log10(x)) + 60.0f;
}

void ADSRModUI::TriggerLevel::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    if (adsr == nullptr)
        return;

    // Divided by 60 this is a share of the height: an input level of 0.1 fills two thirds of the
    // bar.
    const float f = juce::jlimit(0.0f, 1.0f, levelAboveFloor(adsr->lastInputLevel.load()) / 60.0f);
    lastBarHeight = f * h;
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.66f));
    g.fillRect(juce::Rectangle<float>(0.0f, (1.0f - f) * h, w, f * h));

    const float level = levelAboveFloor(adsr->triggerLevel.load()) / 60.0f;
    // Undoes the mapping in applyValue, so the line sits at the slider's position; a threshold
    // under -60 dB rests on the bottom edge and one above 0 dB on the top.
    const float y = level < 0.0f ? h : h * (1.0f - juce::jmin(level, 1.0f));
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawLine(2.0f, y, w - 2.0f, y, 4.5f);

    paintShine(g, this);
}

//==================================================================================================
ADSRModUI::ADSRModUI(ADSRMod* envelope)
    : AutoModUI(envelope), adsr(envelope), graph(envelope), attackKnob(envelope->attackParam), decayKnob(envelope->decayParam),
      sustainKnob(envelope->sustainParam), releaseKnob(envelope->releaseParam), sync(envelope->syncParam), trigger(envelope)
{
    // The initialisers read the parameters straight from `envelope`, so it must not be null here;
    // ADSR_ControlUI does accept null.
    addAndMakeVisible(graph);
    const char* labels[] = {"A", "D", "S", "R"};
    const char* tips[] = {"Attack Time\nhow quickly the sound builds", "Decay Time\nhow quickly the sound falls back",
                          "Sustain Level\nhow loud this is when held", "Release Time\nhow quickly the sound fades away"};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        addAndMakeVisible(*knobs[i]);
        labelKnob(*knobs[i], labels[i]);
        knobs[i]->setTooltip(tips[i]);
    }
    // "Sync" is made and shown but the layout gives it no room, so it stays out of sight; the
    // envelope's sync still follows its parameter from the host, presets and MIDI learn.
    addAndMakeVisible(sync);
    sync.setTooltip("Sync: Lock the envelope to the host tempo.");
    addAndMakeVisible(trigger);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::resized()
{
    const float w = (float) getWidth();
    const int h = getHeight();
    // The top 22 pixels are left for the "Hit" caption that paint draws. A 300 by 200 panel gives
    // a trigger 12 wide, a graph of 278 by 120 starting at x = 22, and four knobs 69 wide from y =
    // 124.
    trigger.setBounds(2, 22, (int) (juce::jmin(0.1f * w, 20.0f) - 8.0f), h - 26);
    const int gx = trigger.getX() + trigger.getWidth() + 8;
    graph.setBounds(gx, 0, getWidth() - gx, (int) (0.6f * (float) h));
    const int top = graph.getBottom() + 4;
    const int k = graph.getWidth() / 4;
    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i]->setBounds(gx + i * k, top, k, h - top);
}

void ADSRModUI::paint(juce::Graphics& g)
{
    refreshColors();
    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(11.0f, juce::Font::italic));
    g.drawText("Hit", trigger.getX(), 0, trigger.getWidth(), 20, juce::Justification::centred, true);
}

//==================================================================================================
ADSR_ControlUI::ADSR_ControlUI(ADSRMod* envelope) : graph(envelope), adsr(envelope)
{
    setName("Envelope");
    addAndMakeVisible(graph);
    setRepaintsOnMouseActivity(true);
    MidiParam* params[] = {nullptr, nullptr, nullptr, nullptr};
    if (envelope != nullptr)
    {
        params[0] = envelope->attackParam;
        params[1] = envelope->decayParam;
        params[2] = envelope->sustainParam;
        params[3] = envelope->releaseParam;
        envelope->addChangeListener(this);
    }
    const char* labels[] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i)
    {
        auto* knob = knobs.add(new QM_Slider(params[i]));
        knob->forceKnob = true;
        addAndMakeVisible(knob);
        labelKnob(*knob, labels[i]);
    }
    // Comes last because setSize calls resized, which can place only the knobs that already exist.
    setSize(150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (adsr != nullptr)
        adsr->removeChangeListener(this);
}

void ADSR_ControlUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    for (auto* knob : knobs)
        knob->forceKnob = h > 110.0f;
    graph.setBounds(0, 0, getWidth(), (int) (h <= 110.0f ? h * 0.8f : h * 0.6f));
    const int top = graph.getBottom() + 4;
    // The 12 is three gaps of 4 between four knobs. At width 150 each gets 34.5, and they start at
    // x = 0, 38, 77 and 115 after truncation.
    const float k = (w - 12.0f) * 0.25f;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds((int) ((float) i * (k + 4.0f)), top, (int) k, getHeight() - top - 4);
}

void ADSR_ControlUI::setADSR(ADSRMod* envelope)
{
    // The old envelope is left before `adsr` is overwritten, as it could not be reached
    // afterwards.
    if (auto* previous = adsr.get(); previous != nullptr && previous != envelope)
        previous->removeChangeListener(this);
    adsr = envelope;
    graph.setADSR(envelope);
    if (envelope != nullptr)
        envelope->addChangeListener(this);
    if (envelope == nullptr)
        return;
    // The synchronous message runs changeListenerCallback at once, so the knobs are enabled or
    // disabled before this method returns.
    envelope->sendSynchronousChangeMessage();
    envelope->sendChangeMessage();
    MidiParam* params[] = {envelope->attackParam, envelope->decayParam, envelope->sustainParam, envelope->releaseParam};
    // Existing knobs are pointed at the new parameters rather than rebuilt; a knob with no
    // MidiParam, or a missing new parameter, is passed over. The order must match that of the
    // constructor.
    for (int i = 0; i < knobs.size(); ++i)
        if (auto* bound = knobs[i]->getMidiParam(); bound != nullptr && params[i] != nullptr)
            bound->setParam(params[i]->getParam(), true);
}

void ADSR_ControlUI::changeListenerCallback(juce::ChangeBroadcaster*)
{
    const bool decayOn = adsr != nullptr && adsr->decayStageOn.load();
    // Knobs 1 and 2 are decay and sustain, which the drawn curve ignores while the decay stage is
    // off; they are also disabled when there is no envelope.
    knobs[1]->setEnabled(decayOn);
    knobs[2]->setEnabled(decayOn);
    repaint();
}
