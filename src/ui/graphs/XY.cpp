/*
 * Turns a press or drag on a pad into values for two parameters and paints the pad from the values
 * read back, so changes made elsewhere show as well once it repaints. The parameters are the pad's
 * own pair, a pair given to linkXY, or the first two of the effect behind the referencer, which
 * linkToEffect looks up again on each change message or refresh that passes the gate. The drag
 * state is a juce::Value whose listener triggers a repaint.
 */
#include "ui/graphs/XY.h"

#include "ui/graphs/GraphSupport.h"
#include "ui/look/StyleSheet.h"

namespace
{
// A value that is not finite becomes 0, so it reaches neither a parameter nor a drawing
// coordinate.
float clamp01(float v) { return juce::jlimit(0.0f, 1.0f, std::isfinite(v) ? v : 0.0f); }
} // namespace

XY::XY()
{
    ownX = std::make_unique<MidiParam>("X", juce::NormalisableRange<float>(0.0f, 1.0f));
    ownY = std::make_unique<MidiParam>("Y", juce::NormalisableRange<float>(0.0f, 1.0f));
    xParam = ownX.get();
    yParam = ownY.get();
    // The sliders are built on the pad's own parameters, which therefore have to exist first.
    xSlider = std::make_unique<QM_Slider>(ownX.get());
    ySlider = std::make_unique<QM_Slider>(ownY.get());
    for (auto* slider : {xSlider.get(), ySlider.get()})
    {
        addAndMakeVisible(*slider);
        // Presses on a bar reach the pad too, which fades the bars.
        slider->addMouseListener(this, true);
    }
    setRepaintsOnMouseActivity(true);
    dragging.addListener(this);
    refreshUI();
}

XY::~XY()
{
    animator.cancelAllAnimations(false);
    dragging.removeListener(this);
    if (fxRef != nullptr)
        fxRef->removeChangeListener(this);
    for (auto* slider : {xSlider.get(), ySlider.get()})
        slider->removeMouseListener(this);
    // The sliders go before the parameters they were given, so they do not outlive what they show.
    xSlider.reset();
    ySlider.reset();
    ownX.reset();
    ownY.reset();
}

void XY::linkXY(MidiParam* x, MidiParam* y)
{
    xSlider->setMidiParam(x, true);
    ySlider->setMidiParam(y, true);
    xParam = x;
    yParam = y;
    // The pad's own pair goes only once nothing shows it any more.
    if (ownX != nullptr && ownX.get() != x && ownX.get() != y)
        ownX.reset();
    if (ownY != nullptr && ownY.get() != x && ownY.get() != y)
        ownY.reset();
    repaint();
}

void XY::setFXRef(EffectsReferencer* ref)
{
    // Setting the same referencer again changes nothing; past this point the old one is left
    // before the new one is joined.
    if (ref == fxRef.get())
        return;
    if (fxRef != nullptr)
        fxRef->removeChangeListener(this);
    fxRef = ref;
    if (fxRef != nullptr)
        fxRef->addChangeListener(this);
    refreshUI();
}

void XY::linkToEffect()
{
    auto* fx = fxRef != nullptr ? fxRef->getEffect() : nullptr;
    if (fx == nullptr)
        return;
    auto at = [fx](int i)
    { return i < fx->getNumParams() ? fx->getMidiParam(i) : nullptr; };
    // Relinking touches both sliders, so it is done when a parameter differs. That also lets
    // changeListenerCallback and refreshUI both call this.
    if (at(0) != xParam.get() || at(1) != yParam.get())
        linkXY(at(0), at(1));
}

void XY::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *padSharedData))
        return;
    if (fxRef != nullptr && fxRef->getEffect() != nullptr)
    {
        setName(fxRef->displayName.toString());
        linkToEffect();
    }
}

void XY::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (fxRef != nullptr && source == fxRef.get())
        linkToEffect();
    refreshUI();
}

void XY::setXY(float x, float y)
{
    // On a pad 220 by 100, w is 200, so the point (120, 25) gives X = 0.5 and Y = 0.75. A point
    // over the Y bar, x < 20, clamps to X = 0.
    const float w = (float) (getWidth() - padLeft), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    if (auto* p = xParam.get())
        p->updateValue(clamp01((x - (float) padLeft) / w), true, 0.0);
    if (auto* p = yParam.get())
        p->updateValue(clamp01(1.0f - y / h), true, 0.0);
}

void XY::mouseDown(const juce::MouseEvent& e)
{
    // Presses on the bars arrive here with positions relative to the bar, so they fade the bars
    // but must not set the pad's values.
    if (e.eventComponent == this)
    {
        setXY(e.position.x, e.position.y);
        dragging = true;
    }
    animator.fadeOut(xSlider.get(), fadeOutMs);
    animator.fadeOut(ySlider.get(), fadeOutMs);
    repaint();
}

void XY::mouseDrag(const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setXY(e.position.x, e.position.y);
    repaint();
}

void XY::mouseUp(const juce::MouseEvent&)
{
    dragging = false;
    animator.fadeIn(xSlider.get(), fadeInMs);
    animator.fadeIn(ySlider.get(), fadeInMs);
}

void XY::resized()
{
    ySlider->setBounds(5, 5, 10, getHeight() - 15);
    xSlider->setBounds(15, getHeight() - 15, getWidth() - 20, 10);
}

juce::Point<float> XY::getHandlePosition() const
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    const float vx = x != nullptr ? clamp01(x->getValue()) : 0.0f;
    const float vy = y != nullptr ? clamp01(y->getValue()) : 0.0f;
    // The inverse of setXY: X = 0.5 and Y = 0.75 on 220 by 100 give (120, 25) again.
    return {(float) padLeft + vx * (float) (getWidth() - padLeft), (1.0f - vy) * (float) getHeight()};
}

void XY::paint(juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x == nullptr || y == nullptr || x->getParam() == nullptr || y->getParam() == nullptr)
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W <= 0.0f || H <= 0.0f)
        return;

    const float vx = clamp01(x->getValue()), vy = clamp01(y->getValue());
    const auto text = findColour(StyleSheet::textColourId);
    const auto c1 = text.withRotatedHue(-0.05f), c2 = text.withRotatedHue(0.1f);
    // The distance from the horizontal centre, 0 in the middle and 1 at either edge, which shifts
    // the hue from c1 to c2.
    const float m = 2.0f * std::abs(vx - 0.5f);
    const auto c = c1.interpolatedWith(c2, m);
    const auto handle = getHandlePosition();

    juce::ColourGradient glow(c.withAlpha(0.2f), handle.x, handle.y, c.withAlpha(0.0f), 2.0f * W / 3.0f, H / 3.0f, true);
    glow.addColour(0.1, c.withAlpha(0.5f));
    g.setGradientFill(glow);
    g.fillAll();

    // The frame's light is centred opposite the handle: at X = 0.25, Y = 0.75 the handle is in the
    // upper left and this centre is at 0.75 W, 0.75 H.
    juce::ColourGradient frame(c.withAlpha(0.3f), (1.0f - vx) * W, vy * H, c.withAlpha(0.1f), W / 2.0f, H / 2.0f, true);
    frame.addColour(0.1, c.withAlpha(0.6f));
    g.setGradientFill(frame);
    g.drawRect(juce::Rectangle<float>(2.0f, 2.0f, W - 4.0f, H - 4.0f), 3.0f);

    const auto counter = c2.interpolatedWith(c, m);
    juce::ColourGradient counterGlow(counter.withAlpha(0.1f), (1.0f - vx) * W, vy * H, counter.withAlpha(0.0f), W / 3.0f, 2.0f * H / 3.0f, true);
    counterGlow.addColour(0.2, counter.withAlpha(0.0f));
    g.setGradientFill(counterGlow);
    g.fillAll();

    g.setColour(findColour(StyleSheet::accentColourId));
    g.drawEllipse(juce::Rectangle<float>(10.0f, 10.0f).withCentre(handle), 1.0f);

    g.setColour(findColour(StyleSheet::outlineColourId));
    g.drawRect(getLocalBounds(), 1);
}
