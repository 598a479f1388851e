/*
 * Turns two kinds of events into text on screen: a focus change stores the focused component's
 * help text, and a slider's value change fills, places and fades a box below that slider. The
 * handlers store the text and request a repaint, and paint draws what was stored. Each destructor
 * takes its object off the desktop's listener list or out of its animator.
 */
#include "ui/look/kit/HelpWindow.h"

HelpWindow::HelpWindow()
{
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

HelpWindow::~HelpWindow()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void HelpWindow::globalFocusChanged(juce::Component* focused)
{
    // A null focus, another application in front, a component without tooltips and an empty
    // tooltip all leave the earlier text standing.
    if (focused != nullptr && juce::Process::isForegroundProcess())
        if (auto* client = dynamic_cast<juce::TooltipClient*>(focused))
            if (const auto tip = client->getTooltip(); tip.isNotEmpty())
                text = tip;
    repaint();
}

void HelpWindow::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::backgroundColourId));
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawMultiLineText(text, 10, 20, getWidth() - 20, juce::Justification::left, 0.0f);
}

//==================================================================================================
Tooltip::Tooltip() = default;

Tooltip::~Tooltip()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation(this, false);
}

void Tooltip::sliderValueChanged(juce::Slider* slider)
{
    if (!enabled || slider == nullptr)
        return;

    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    // A finished fade leaves the component hidden and fully transparent, so both are undone before
    // the next one starts.
    setVisible(true);
    setAlpha(1.0f);
    const auto screen = slider->getScreenPosition();
    setTopLeftPosition(screen.x, screen.y + slider->getHeight() + 4);

    text = slider->getName() + ": " + juce::String(slider->getValue(), 2);
    // The width allows 15 px per character plus the 10 px that paint leaves on both sides: "Gain:
    // 0.50" has 10 characters and gets 170 px.
    setSize(15 * text.length() + 20, 50);
    repaint();

    // The desktop's animator outlives this call and keeps only a weak reference to the tooltip.
    const auto b = getBounds();
    // The target is half the size around the same centre: 170 by 50 at (0, 0) ends as 85 by 25 at
    // (42, 12).
    juce::Desktop::getInstance().getAnimator().animateComponent(
        this, {b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2}, 0.0f, fadeMs, true, 1.0, 1.0);
}

void Tooltip::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::darkblue);
    g.setColour(juce::Colours::gold);
    g.drawRect(2, 2, getWidth() - 4, getHeight() - 4, 2);
    // The text in the frame's gold.
    g.setFont(juce::Font(30.0f, juce::Font::bold));
    g.drawText(text, 10, 2, getWidth() - 20, getHeight() - 4, juce::Justification::centred, false);
}
