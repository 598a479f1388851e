/*
 * Ties an on-screen button to a weakly held parameter and keeps the two in step. The mouse
 * handlers write to the parameter within a gesture that mouseDown starts and mouseUp ends. The
 * parameter's change broadcasts come back through refreshUI, which sets the glow and face colours
 * and asks for a repaint. Refreshing, painting and mouse handling go through liveParam, so a
 * vanished parameter stops them early.
 */
#include "ui/look/kit/QM_Button.h"

#include "ui/look/PaintAsButton.h"
#include "ui/look/kit/SettingsWindow.h"

QM_Button::QM_Button(MidiParam* p)
    : ParamLinkableComponent("noname")
{
    if (p != nullptr)
    {
        setTooltip(p->getName(10));
        param = p;
        if (p->getParam() != nullptr)
            setName(p->getDisplayName());
        p->addChangeListener(this);
    }
    setRepaintsOnMouseActivity(true);
    refreshUI();
}

// The parameter and the top-level component may outlive the button, so both must drop it as a
// listener; the weak pointers cover either going first. The effect is cleared because the
// component base holds a bare pointer to glow, a member destroyed before that base.
QM_Button::~QM_Button()
{
    if (auto* p = param.get())
        p->removeChangeListener(this);
    if (auto* target = keyListenerTarget.getComponent())
        target->removeKeyListener(this);
    setComponentEffect(nullptr);
}

// Callers that get a non-null result may use getParam() without testing it again.
MidiParam* QM_Button::liveParam() const
{
    auto* p = param.get();
    return p != nullptr && p->getParam() != nullptr ? p : nullptr;
}

void QM_Button::refreshUI()
{
    auto* peer = getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;
    if (juce::Time::getApproximateMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr)
        return;
    if (!buttonSharedData->uiAlive.load() || getWidth() <= 0 || getHeight() <= 0)
        return;
    auto* p = liveParam();
    if (p == nullptr)
        return;

    // Learn mode takes precedence, so a parameter that is also automating shows the learn glow:
    // orange when already mapped, green when not.
    if (p->isMidiLearnEnabled())
    {
        glow.setGlowProperties(3.0f, p->isMappedToMidi() ? juce::Colours::orange : juce::Colours::green);
        setComponentEffect(&glow);
    }
    else if (p->isAutomating())
    {
        glow.setGlowProperties(3.0f, findColour(StyleSheet::contrastColourId).interpolatedWith(juce::Colours::blue, 0.5f));
        setComponentEffect(&glow);
    }
    else
    {
        glow.setGlowProperties(0.0f, juce::Colours::blue);
        setComponentEffect(nullptr);
    }

    const auto colour = p->getParam()->getColor();
    // The on face is limited to 0.1..0.66 and the off face gets half of it: brightness 0.9 gives
    // 0.66 and 0.33, and black gives 0.1 and 0.05, so the two states stay distinct.
    const float b = juce::jlimit(0.1f, 0.66f, colour.getBrightness());
    setColour(juce::TextButton::buttonOnColourId, colour.withBrightness(b));
    setColour(juce::TextButton::buttonColourId, colour.withBrightness(b * 0.5f));

    if (paramOwner != nullptr)
        setName(p->getDisplayName());
    repaint();
}

void QM_Button::paint(juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    const auto* value = p->getParam();

    const bool on = p->getParamValue() > 0.0f;
    auto icon = value->getIcon();
    if (on)
        if (auto onIcon = value->getOnIcon(); !onIcon->getPath().isEmpty())
            icon = std::move(onIcon);
    const bool hasIcon = icon != nullptr && !icon->getPath().isEmpty();

    paintAsButton(g, *this, isMouseOverOrDragging(true), isMouseButtonDown(false), on);

    const float lookBrightness = juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).getBrightness();
    const auto k = iconColourFor(value->getColor(), lookBrightness, on, hasIcon, p->altOffColour);

    const int w = getWidth();
    const int h = getHeight();
    // The face is already drawn here, so a tiny button loses just its icon or name. The limit also
    // keeps the font height below positive: h of 10 gives 4.
    if (w < minimumDrawnSize || h < minimumDrawnSize)
        return;
    const int inset = juce::jmin(w / 5, h / 5);

    if (hasIcon)
    {
        auto stroke = k.interpolatedWith(icon->getStrokeFill().colour, 0.5f);
        stroke = stroke.withLightness(juce::jmin(0.66f, stroke.getLightness()));
        const auto iconFill = icon->getFill().colour;
        icon->setStrokeFill(stroke);
        // A fully transparent fill is kept, since blending it with k would make an outline-only
        // icon partly filled.
        icon->setFill(iconFill.getAlpha() == 0 ? iconFill : k.interpolatedWith(iconFill, 0.5f));
        icon->setStrokeType(juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        icon->drawWithin(g, juce::Rectangle<int>(inset, inset, w - 2 * inset, h - 2 * inset).toFloat(),
                         juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid, 1.0f);
    }
    else
    {
        g.setColour(k.withLightness(findColour(StyleSheet::textColourId).getBrightness()));
        g.setFont(juce::Font((float) (juce::jmin(h, 20) - 6)));
        g.drawText(p->getDisplayName(), inset / 2, inset / 2, w - inset, h - inset, juce::Justification::centred, true);
    }
}

juce::Colour QM_Button::iconColourFor(juce::Colour paramColour, float lookBrightness, bool on, bool hasIcon, bool altOffColour)
{
    // Icons stay bright on a dark look and dark on a light one.
    auto k = lookBrightness < 0.5f ? paramColour.withBrightness(juce::jlimit(0.75f, 1.0f, paramColour.getBrightness()))
                                   : paramColour.withBrightness(juce::jlimit(0.0f, 0.25f, paramColour.getBrightness()));
    // Names are greyer than icons: saturation 0.9 is cut to 0.33 for a name, and the off state
    // then takes it to about 0.1.
    if (!hasIcon && k.getSaturation() > 0.33f)
        k = k.withSaturation(0.33f);
    if (!on)
    {
        k = k.withMultipliedSaturation(0.3f);
        if (altOffColour)
            k = k.withRotatedHue(0.1f).withBrightness(0.8f);
    }
    return k;
}

void QM_Button::mouseDown(const juce::MouseEvent&)
{
    auto* p = liveParam();
    if (!isEnabled() || p == nullptr)
        return;
    if (p->displayMenuIfAppropriate(this))
        return;

    buttonSharedData->lastTouchedParam = p;

    // A momentary press from 0 goes to 1 and mouseUp brings it back. Other cases take the toggle
    // branch, where 0 becomes 1 and a nonzero value such as 0.4 becomes 0, so a momentary
    // parameter found nonzero is switched off by the press.
    if (p->getButtonMode() == momentaryMode && p->getParamValue() == 0.0f)
    {
        p->startGesture();
        p->updateValue(1.0f, true);
    }
    else
    {
        const float current = p->getValue();
        p->startGesture();
        p->updateValue(current == 0.0f ? 1.0f : 0.0f, true);
    }

    if (onPress)
        onPress();
    repaint();
}

void QM_Button::mouseUp(const juce::MouseEvent&)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    if (p->displayMenuIfAppropriate(this))
        return;

    // The return to 0 comes before endGesture so that it belongs to the same gesture as the press.
    if (p->getButtonMode() == momentaryMode && p->getParamValue() != 0.0f)
        p->updateValue(0.0f, true);
    p->endGesture();
    repaint();
}

void QM_Button::setAsButton(bool momentary)
{
    auto* p = getMidiParam();
    p->setButtonMode(momentary ? momentaryMode : toggleMode);
    p->setMaxRange(0.0f, 1.0f);
    p->setRange(0.0f, 1.0f);
    p->getParam()->setBoolean(true);
}

// The parameter is made on a call that finds nothing bound and is returned again while it stays
// bound. Its range has interval 0, which means continuous, and skew 1, which means linear.
MidiParam* QM_Button::getMidiParam()
{
    if (auto* p = param.get())
        return p;
    // The button owns what it makes, so the parameter lives exactly as long as the button.
    ownParam = std::make_unique<MidiParam>("button", juce::NormalisableRange<float>(0.0f, 1.0f, 0.0f, 1.0f));
    param = ownParam.get();
    return ownParam.get();
}

void QM_Button::setMidiParam(MidiParam* p)
{
    if (auto* old = param.get())
        old->removeChangeListener(this);
    param = p;

    if (p != nullptr)
    {
        setName(p->getDisplayName());
        p->addChangeListener(this);
        p->setButtonMode(p->getButtonMode() == momentaryMode ? momentaryMode : toggleMode);
        p->setMaxRange(0.0f, 1.0f);
        p->setRange(0.0f, 1.0f);
        if (auto* value = p->getParam())
        {
            value->setBoolean(true);
            setColour(StyleSheet::outlineColourId, value->getColor());
        }
    }
    repaint();
}

void QM_Button::setConnectedEdges(int edges)
{
    if (edges != connectedEdges)
    {
        connectedEdges = edges;
        repaint();
    }
    // Set on each call, outside the test: passing the initial 12 causes no repaint but still marks
    // the button square.
    getProperties().set("square", edges != 0);
}

void QM_Button::addShortcut(const juce::KeyPress& key)
{
    if (key.isValid())
    {
        bool known = false;
        for (const auto& k : shortcuts)
            known = known || k == key;
        if (!known)
            shortcuts.add(key);
    }

    // The listener sits on the top-level component, which is the button itself while it has no
    // parent. A call made after the button has moved to another window shifts the listener there,
    // even if the key is invalid or already known.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != keyListenerTarget.getComponent())
    {
        if (auto* old = keyListenerTarget.getComponent())
            old->removeKeyListener(this);
        top->addKeyListener(this);
        keyListenerTarget = top;
    }
}

void QM_Button::waitForKeyPress()
{
    displayMessageWindow("Please Press a Key");
}
