/*
 * Lets the user recolour the whole interface with three sliders, live while dragging. A drag turns
 * the slider values into one colour, the default style sheet rebuilds its palette from it, and the
 * window holding the shifter is told to refresh. A timer polls the keyboard focus and dismisses
 * the shifter once the focus has gone elsewhere, so whoever creates it must show it and give it
 * the focus before the first tick.
 */
#include "ui/editor/ColorShifter.h"

ColorShifter::ColorShifter(juce::Colour seed)
{
    auto setUp = [this](juce::Slider& s, double low, double high, double value)
    {
        s.setSliderStyle(juce::Slider::LinearBar);
        s.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        s.setRange(low, high);
        // A seed outside the range starts at the nearest end. No notification is sent, so opening
        // the shifter leaves the present colours alone until something is dragged.
        s.setValue(juce::jlimit(low, high, value), juce::dontSendNotification);
        s.addListener(this);
        addAndMakeVisible(s);
    };
    setUp(hue, 0.0, 1.0, seed.getHue());
    setUp(saturation, minSaturation, maxSaturation, seed.getSaturation());
    setUp(brightness, minBrightness, maxBrightness, seed.getBrightness());
    // True includes nested children, so drags that begin on a slider also reach mouseDrag.
    addMouseListener(this, true);
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    startTimer(timerIntervalMs);
}

ColorShifter::~ColorShifter()
{
    removeMouseListener(this);
    for (auto* s : {&hue, &saturation, &brightness})
        s->removeListener(this);
}

void ColorShifter::mouseDrag(const juce::MouseEvent&)
{
    applyColour();
}

void ColorShifter::applyColour()
{
    current = juce::Colour::fromHSV((float) hue.getValue(), (float) saturation.getValue(), (float) brightness.getValue(), 1.0f);
    repaint();
    // The palette is rebuilt before the window is notified, otherwise its components would refresh
    // with the old colours. With a default look of another class the notification still goes out,
    // but no palette changes.
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(current);
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::timerCallback()
{
    // True counts focus on a child, so working a slider doesn't close the shifter.
    if (closing || hasKeyboardFocus(true))
        return;
    closing = true;
    stopTimer();
    setVisible(false);
    // Deletion waits for a later message because this is still the object's own timer callback. If
    // the shifter has been deleted by then, the safe pointer is null and nothing happens.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<ColorShifter>(this)]
                                    {
                                        if (auto* shifter = safe.getComponent())
                                        {
                                            if (auto* parent = shifter->getParentComponent())
                                                parent->removeChildComponent(shifter);
                                            delete shifter;
                                        } });
}

void ColorShifter::resized()
{
    const int w = getWidth();
    // Splits the height less 8 pixels into three equal rows. At 150 a row is 47.3 high and the
    // sliders start at 27, 75 and 122, which leaves room above each for its label.
    const float r = (float) (getHeight() - 8) / 3.0f;
    hue.setBounds(10, (int) (0.5f * r + 4.0f), w - 20, 15);
    saturation.setBounds(10, (int) (1.5f * r + 4.0f), w - 20, 15);
    brightness.setBounds(10, (int) (2.5f * r + 4.0f), w - 20, 15);
    repaint();
}

void ColorShifter::paint(juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll(findColour(StyleSheet::panelColourId));

    // Both ends are red because the hue wraps round; without the nine stops between them the strip
    // would be plain red.
    juce::ColourGradient rainbow(juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, w, 0.0f, false);
    for (int i = 1; i <= 9; ++i)
        rainbow.addColour(i / 10.0, juce::Colours::red.withRotatedHue((float) i / 10.0f));
    g.setGradientFill(rainbow);
    g.fillRect(juce::Rectangle<int>(hue.getX(), hue.getBottom(), hue.getWidth(), 4));

    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    auto label = [&g](const juce::Slider& s, const char* text)
    { g.drawText(text, juce::Rectangle<int>(s.getX(), s.getY() - 14, s.getWidth(), 12), juce::Justification::centred); };
    label(saturation, "Saturation");
    label(brightness, "Brightness");
    label(hue, "Color");

    if (w > 7.0f && h > 7.0f)
    {
        auto t = findColour(StyleSheet::outlineColourId).withMultipliedBrightness(0.5f);
        auto u = findColour(StyleSheet::panelColourId).withRotatedHue(w / 15000.0f);
        // Hover and focus multiply: with both, the top colour's brightness factor is 0.5 * 1.2 *
        // 1.4 = 0.84, against 0.5 at rest.
        if (isMouseOverOrDragging(true))
        {
            t = t.withMultipliedBrightness(1.2f);
            u = u.withMultipliedBrightness(1.25f);
        }
        if (hasKeyboardFocus(true))
        {
            t = t.withMultipliedBrightness(1.4f);
            u = u.withMultipliedBrightness(1.5f);
        }
        g.setGradientFill(juce::ColourGradient(t, 0.0f, 0.0f, u, 0.0f, h, false));
        g.drawRect(getLocalBounds().toFloat(), 2.0f);
    }
}
