/*
 * Draws the ring modulator's editor and its animated scope. The scope takes samples from the
 * output tap's queue, bends them round a centre and lays them over a turned and zoomed copy of the
 * last frame, using two images in turn. The editor builds one knob per parameter, so knob and
 * parameter numbers agree, and the table from stages() ties a switch to its stage's parameter and
 * knobs. Clicks write to the stage, while change messages bring its state back to the switches and
 * knobs.
 */
#include "effects/time/RingModUI.h"

#include "effects/time/RingModProcessor.h"
#include "ui/graphs/GraphSupport.h"

#include <cmath>

//==================================================================================================
CircleScope::CircleScope(RingModProcessor* effect)
    : processor(effect),
      queue(effect->outputTap.getLockFreeQueue(0))
{
    // An opaque component must cover its whole area, so both ways through paint fill the
    // background.
    setOpaque(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

CircleScope::~CircleScope() = default;

void CircleScope::resized()
{
    // Smaller sizes keep the images there are. Before the first sufficient size there are none,
    // and paint then just fills the background.
    if (getWidth() < 41 || getHeight() < 11)
        return;
    // A larger view gets a capped image that paint stretches: 1920 x 1080 draws into 1280 x 720.
    // New images start empty, so a resize also drops the trail.
    const int w = juce::jmin(getWidth(), maxImageWidth), h = juce::jmin(getHeight(), maxImageHeight);
    for (auto& image : images)
        image = juce::Image(juce::Image::ARGB, w, h, true);
}

void CircleScope::paint(juce::Graphics& g)
{
    refreshColors();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    if (!images[0].isValid() || !images[1].isValid())
    {
        g.fillAll(deep);
        return;
    }
    auto& random = juce::Random::getSystemRandom();
    const auto draw = [&random]
    { return random.nextFloat(); };
    const float iw = (float) images[0].getWidth(), ih = (float) images[0].getHeight();

    // The centre moves by at most 0.01 a frame on each axis and stays within 0.45 to 0.55 of the
    // image height.
    centre.x = juce::jlimit(0.45f, 0.55f, centre.x + (draw() - 0.5f) * 0.02f);
    centre.y = juce::jlimit(0.45f, 0.55f, centre.y + (draw() - 0.5f) * 0.02f);

    // The slow values drift only on the first beat of a bar, or while the transport stands.
    auto& transport = processor->getSharedData().getPlayHead();
    if (transport.getCurrentBeat() == 1 || !transport.isPlaying())
    {
        // These are small random steps within limits. Saturation is the uneven one: its step runs
        // from -0.0375 to +0.0625, so it tends upwards, while the others have no preferred
        // direction.
        fade = juce::jlimit(0.6f, 0.9f, fade + (0.5f - draw()) * 0.01f);
        hueStep = juce::jlimit(-0.025f, 0.025f, hueStep + (0.5f - draw()) * 0.015f);
        saturation = juce::jlimit(0.0f, 1.0f, saturation + (0.625f - draw()) * 0.1f);
        zoom = juce::jlimit(-0.02f, 0.1f, zoom + 0.005f - 0.01f * draw());
        rotation = juce::jlimit(-0.04f, 0.04f, rotation + 0.005f - 0.01f * draw());
    }

    // Builds on the last frame's colour, so the hue keeps turning. The step is at most 0.0125 of
    // the colour circle, so a full turn takes 80 frames or more.
    colour = colour.withRotatedHue(hueStep * 0.5f).withSaturation(saturation).withAlpha(1.0f);

    // spin is the angle added per sample, in radians, and is held within 0.05 either way; the
    // initial 0.2 is cut to 0.05 in the first frame. A value close to zero is reversed and made
    // ten times larger, 0.00005 becoming -0.0005, so the figure does not settle into a straight
    // line.
    const float v = spin + 0.005f - 0.01f * draw();
    if (v < -0.05f)
        spin = -0.05f;
    else if (v > 0.05f)
        spin = 0.05f;
    else if (std::abs(v) <= 0.0001f)
        spin = -10.0f * v;
    else
        spin = v;

    // The newest values when more are ready than the frame holds.
    int n = queue != nullptr ? queue->getNumReady() : 0;
    // Dropping the oldest values keeps the scope at the present: with 700 ready, 188 are discarded
    // and 512 read. This moves the queue's read position, so it must stay with the queue's single
    // reader.
    if (n > sampleCount)
    {
        queue->fifo.finishedRead(n - sampleCount);
        n = sampleCount;
    }
    if (n > 0)
        queue->readFrom(samples.data(), n);
    lastCount = n;

    // Kept from before the loop, which overwrites lastPoint; the stroke's gradient runs from this
    // point to the new one.
    const auto previousLast = lastPoint;
    juce::Path path;
    // With fewer than four samples no line is drawn and lastPoint stays, but the trail still fades
    // and moves.
    if (n >= 4)
    {
        // transform still holds the previous frame's value here. The new line therefore starts
        // where that movement carries the old end point, which joins it to the trail.
        path.startNewSubPath(lastPoint.transformedBy(transform));
        for (int i = 0; i < n; ++i)
        {
            phase += spin;
            // A full-scale sample reaches a fifth of the image height: at height 400, a sample of
            // 0.5 lies 40 pixels from the middle. A negative sample lands on the opposite side.
            const float radius = samples[(size_t) i] * ih / 5.0f;
            // Both coordinates use the height, so the figure turns about the middle of the square
            // at the image's left, not the middle of a wide image.
            const juce::Point<float> q(ih / 2.0f + radius * std::cos(phase), ih / 2.0f + radius * std::sin(phase));
            // Older points of the frame are carried further along with the trail.
            const auto p = q + (q.transformedBy(transform) - q) * (1.0f - (float) i / (float) n);
            // The share of the movement falls from 1 at the first sample to 1/n at the last; with
            // 512 samples, number 256 is carried half the way.
            path.lineTo(p);
            lastPoint = p;
        }
    }

    const auto fadeColour = colour.withMultipliedAlpha(fade);
    auto& front = images[frontIndex];
    auto& back = images[1 - frontIndex];
    // The back image holds the frame before last. It is faded instead of cleared, and the front
    // image is then drawn over it, so old lines die away gradually.
    ovlin::graphs::multiplyAlpha(back, fade);

    // Scaled by the height on both axes like the line's points, so a centre of 0.5 falls on the
    // middle of the figure.
    const juce::Point<float> pivot(centre.x * ih, centre.y * ih);
    // The largest rotation, 0.04, is 3.6 degrees a frame. The zoom factor lies between 0.98 and
    // 1.1, about the same pivot.
    transform = juce::AffineTransform::rotation(rotation * juce::MathConstants<float>::pi * 0.5f, pivot.x, pivot.y)
                    .scaled(1.0f + zoom, 1.0f + zoom, pivot.x, pivot.y);

    {
        // The enclosing block ends this context before the image is shown below.
        juce::Graphics into(back);
        into.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        into.drawImageTransformed(front, transform);
        const auto bounds = path.getBounds();
        // Skips the empty path of a frame with too few samples, and a path without width or
        // height.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            // The radial gradient takes its radius from the distance between the two points, so
            // equal points get a plain colour.
            if (previousLast != lastPoint)
                into.setGradientFill(juce::ColourGradient(fadeColour, previousLast, colour, lastPoint, true));
            else
                into.setColour(colour);
            into.strokePath(path, juce::PathStrokeType(1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            // A second, thinner stroke in a shifted hue lies on top. It is clear at the image's
            // middle and reaches full colour a quarter of the image's diagonal away.
            into.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, iw / 2.0f, ih / 2.0f, colour.withRotatedHue(0.2f), iw / 4.0f, ih / 4.0f, true));
            into.strokePath(path, juce::PathStrokeType(1.2f));
        }
    }

    // The image just drawn becomes the front one, which is shown now and drawn turned into the
    // other one at the next frame.
    frontIndex = 1 - frontIndex;
    // The view is opaque and its trail image is not: the deep background shows through.
    g.fillAll(deep);
    g.drawImage(images[frontIndex], getLocalBounds().toFloat());

    const float w = (float) getWidth(), h = (float) getHeight();
    // Darkens the view outwards from the figure's middle to a third of the background colour at
    // the right edge; at 620 x 420 the radius is 410.
    g.setGradientFill(juce::ColourGradient(deep.withAlpha(0.0f), h / 2.0f, h / 2.0f, deep.withAlpha(0.33f), w, h / 2.0f, true));
    g.fillAll();
}

//==================================================================================================
ModGraph::ModGraph(RingModProcessor* effect)
    : XY_Graph(effect, RingModProcessor::freqIndex, RingModProcessor::mixIndex)
{
    // Lets the scope behind the pad show through.
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

void ModGraph::refreshGraph()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *padSharedData))
        return;
    auto& back = backImage();
    if (!back.isValid())
        return;
    // The frame is half transparent, so drawing it over an old one would make it denser at each
    // refresh.
    back.clear(back.getBounds());
    {
        juce::Graphics g(back);
        const auto frame = getLocalBounds().toFloat().reduced(3.0f);
        g.setColour(juce::Colours::white.withAlpha(0.5f));
        g.drawRect(frame.withWidth(juce::jmax(0.0f, frame.getWidth())).withHeight(juce::jmax(0.0f, frame.getHeight())), 1.5f);
    }
    // Switched after the drawing is done, so a half-drawn picture does not become the current one.
    setCurrentImage(1 - getCurrentImageIndex());
}

//==================================================================================================
RingModUI::RingModUI(RingModProcessor* effect)
    : carrierGraph(effect->carrier.getGraph()),
      scope(effect),
      pad(effect),
      processor(effect)
{
    getProperties().set("miniview", true);

    addAndMakeVisible(*carrierGraph);
    // Links to this processor's rate and mix, the same two parameters as the pad, not to the
    // carrier's own.
    carrierGraph->linkXY(processor, RingModProcessor::freqIndex, RingModProcessor::mixIndex);
    addAndMakeVisible(scope);
    addAndMakeVisible(pad);

    const auto setUp = [this](juce::TextButton& b, juce::Colour base, juce::Colour lit)
    {
        addAndMakeVisible(b);
        b.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b.setClickingTogglesState(true);
        b.addListener(this);
        b.setColour(juce::TextButton::buttonColourId, base);
        // The on and off backgrounds are the same, so the lit text colour is what tells the states
        // apart.
        b.setColour(juce::TextButton::buttonOnColourId, base);
        b.setColour(juce::TextButton::textColourOnId, lit.withLightness(0.75f));
    };
    setUp(flangerButton, juce::Colours::darkred, juce::Colours::red);
    setUp(chorusButton, juce::Colours::darkgreen, juce::Colours::green);
    setUp(stereoButton, juce::Colours::darkblue, juce::Colours::blue);

    // Makes a knob for the switches' parameters too, though resized gives those no place, so that
    // sliders[i] stays parameter i.
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* knob = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        addAndMakeVisible(knob);
        if (i >= RingModProcessor::flangerMixIndex)
            knob->labelBelow = true;
    }
    // The stage knobs stand under their switch, so the short names are enough.
    const std::pair<int, const char*> names[] = {{8, "Mix"}, {9, "Freq"}, {10, "Feedback"}, {12, "Mix"}, {13, "Freq"}, {14, "Depth"}, {16, "Mix"}, {17, "Width"}, {18, "Min"}, {19, "Max"}};
    for (const auto& [index, name] : names)
        if (index < sliders.size() && sliders[index]->getName() != name)
        {
            sliders[index]->setName(name);
            sliders[index]->refreshLabel();
        }
    for (int hidden : {(int) RingModProcessor::stereoMinIndex, (int) RingModProcessor::stereoMaxIndex})
        sliders[hidden]->setVisible(false);

    processor->carrier.addChangeListener(this);
    processor->addChangeListener(this);
    // The refresh waits for a window; a reopened editor shows its stages as they are from the start.
    showStages();
    refreshUI();
    // Comes last, as it calls resized, which uses the knobs and the wave graph without null tests.
    setSize(defaultWidth, defaultHeight);
}

RingModUI::~RingModUI()
{
    processor->removeChangeListener(this);
    processor->carrier.removeChangeListener(this);
}

// Each row holds the button, the stage's own enable parameter, the first knob, the last knob a
// click switches and the last one a refresh switches. They differ for the widener: a click reaches
// 16 and 17, a refresh also the hidden 18 and 19.
std::array<RingModUI::Stage, 3> RingModUI::stages() noexcept
{
    return {Stage{&flangerButton, &processor->flanger.enabledParam, 8, 10, 10},
            Stage{&chorusButton, &processor->chorus.enabledParam, 12, 14, 14},
            Stage{&stereoButton, &processor->stereoWidener.enabledParam, 16, 17, 19}};
}

void RingModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The opaque scope is put in front and covers the other parts, which keep their old bounds;
    // the full layout sends it back again.
    if (w < defaultWidth || h < defaultHeight)
    {
        scope.setBounds(getLocalBounds());
        scope.toFront(false);
        return;
    }
    const auto place = [](juce::Component& c, float x, float y, float width, float height)
    { c.setBounds((int) x, (int) y, (int) width, (int) height); };

    // At 620 x 420 the pad is 413 wide, so m is 426 and the right column starts at 430 with a
    // width of 190.
    const int padWidth = (int) (2.0f * (float) w / 3.0f);
    const int m = edge + padWidth;
    place(*sliders[RingModProcessor::mixIndex], 0, 0, edge, (float) (h - edge));
    place(pad, edge, 0, (float) padWidth, (float) (h - edge));
    place(*sliders[RingModProcessor::freqIndex], edge, (float) (h - edge), (float) pad.getWidth(), edge);

    const float x0 = (float) (m + 4);
    place(*carrierGraph, x0, 0, (float) (w - m - 4), (float) (h / 4));
    // Two knobs share a row: (620 - 426 - 8) / 2 = 93 pixels each at the default size.
    const float h2 = (float) (w - m - 8) * 0.5f;
    const float knobTop = (float) carrierGraph->getBottom();
    place(*sliders[3], x0, knobTop, h2, 20);
    place(*sliders[4], x0 + h2, knobTop, h2, 20);
    place(*sliders[5], x0, knobTop + 22, h2, 20);
    place(*sliders[6], x0 + h2, knobTop + 22, h2, 20);

    const float t = (float) (w - (m + 4)) / 3.0f;
    const float buttonTop = (float) (sliders[6]->getBottom() + 8);
    place(flangerButton, x0, buttonTop, t, 20);
    place(chorusButton, x0 + t, buttonTop, t, 20);
    place(stereoButton, x0 + 2 * t, buttonTop, t, 20);

    const float y0 = buttonTop + 20;
    // Splits the height left under the switches into three knob rows: (420 - 175) / 3, about 81
    // pixels, at the default size.
    const float r = ((float) h - y0) / 3.0f;
    for (int k = 0; k < 3; ++k)
    {
        place(*sliders[8 + k], x0, y0 + (float) k * r, t, r);
        place(*sliders[12 + k], x0 + t, y0 + (float) k * r, t, r);
    }
    place(*sliders[16], x0 + 2 * t, y0, t, r);
    place(*sliders[17], x0 + 2 * t, y0 + r, t, r);

    // Fills the whole editor behind the other parts; the wave graph is made partly transparent so
    // the scope shows through it.
    place(scope, 0, 0, (float) w, (float) h);
    scope.toBack();
    carrierGraph->setAlpha(0.66f);
}

void RingModUI::buttonClicked(juce::Button* button)
{
    for (const auto& stage : stages())
        if (stage.button == button)
        {
            // The button has already toggled when this is called, so its state is the new one.
            const bool on = button->getToggleState();
            stage.enabled->setParamValue(on ? 1.0f : 0.0f);
            for (int i = stage.firstKnob; i <= stage.lastClickedKnob; ++i)
                sliders[i]->setEnabled(on);
        }
}

void RingModUI::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The wave graph hands a picked wave to the carrier's generator itself.
    refreshUI();
}

void RingModUI::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *editorSharedData))
        return;
    carrierGraph->refreshUI();
    showStages();
}

void RingModUI::showStages()
{
    for (const auto& stage : stages())
    {
        const bool on = stage.enabled->getParamValue() != 0.0f;
        // Sent without a notification, so that showing the parameter's state does not come back
        // through buttonClicked and write the parameter again.
        stage.button->setToggleState(on, juce::dontSendNotification);
        for (int i = stage.firstKnob; i <= stage.lastFollowingKnob; ++i)
            sliders[i]->setEnabled(on);
    }
}
