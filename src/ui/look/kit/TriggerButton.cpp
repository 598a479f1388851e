/*
 * Paints and drives a parameter button split in two and a tab button that shows its toggle state.
 * For the split button a timer keeps asking for repaints and paint polls the owner's predicates
 * afresh, so the owner need not announce a change. refreshColorsByState stores the face colours
 * under the component's own colour ids and paint reads them back, so a new parameter colour shows
 * after that call, not through the timer alone. Presses are routed by side: left to the base
 * class, right to the owner's callback.
 */
#include "ui/look/kit/TriggerButton.h"

#include "ui/look/PaintAsButton.h"

TriggerButton::TriggerButton(MidiParam* p)
    : QM_Button(p)
{
    // Both predicates start as real functions that answer false. Later code tests whether they are
    // set as well as what they say, so an owner that assigns an empty function gets a different
    // look from one whose function returns false.
    isArmed = []
    { return false; };
    isPlaying = []
    { return false; };
    startTimer(repaintIntervalMs);
}

TriggerButton::~TriggerButton()
{
    // Stopped while the whole object still exists, so no tick can arrive during the teardown of
    // its parts.
    stopTimer();
}

void TriggerButton::refreshColorsByState(bool state)
{
    auto c = getMidiParam()->getParam()->getColor();
    if (!state)
        c = c.withMultipliedBrightness(0.5f).withMultipliedSaturation(0.5f);

    if (isArmed && isArmed())
    {
        // The accent is read from the default look because findColour on this button would return
        // the override that an earlier call stored just below.
        const auto k = state ? juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::accentColourId)
                             : juce::Colours::lightgrey.darker(0.4f);
        setColour(StyleSheet::accentColourId, k);
        c = k.withLightness(k.getLightness() * 0.7f);
    }
    // Only whether a predicate is set counts here, not what it says.
    if (isPlaying)
        c = c.withMultipliedBrightness(1.3f);

    setColour(StyleSheet::outlineColourId, c);
    setColour(juce::TextButton::buttonColourId, c.withMultipliedBrightness(0.5f));
    setColour(juce::TextButton::buttonOnColourId, c);
}

void TriggerButton::mouseDown(const juce::MouseEvent& e)
{
    // The halves come from an integer division: at a width of 101, x = 49 goes to the base class,
    // while x = 50 calls onPress and the base does not see the press.
    if (e.getMouseDownX() < getWidth() / 2)
    {
        QM_Button::mouseDown(e);
        return;
    }
    if (onPress)
        onPress();
    repaint();
}

void TriggerButton::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool on = isArmed && isArmed();
    // Playing counts as down only while armed, whereas the brighter symbol colour further on
    // follows isPlaying alone.
    const bool down = on && isPlaying && isPlaying();

    auto c = findColour(StyleSheet::outlineColourId);
    paintAsButton(g, *this, isMouseOver(), down, on);

    if (on)
    {
        g.setColour(findColour(StyleSheet::accentColourId));
        g.drawRoundedRectangle(1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2), 1.5f);
        c = c.withLightness(c.getLightness() * 1.2f);
    }
    if (!isArmed)
        c = c.withMultipliedSaturation(0.5f);

    // Left part: the play symbol.
    const int m = (int) (0.4f * (float) w);
    // The symbol's zone is 40 % of the width, not the half that mouseDown uses: at a width of 100
    // the highlight ends at x = 40, while presses up to x = 49 still count as left.
    const bool hoverLeft = isMouseOver() && (float) getMouseXYRelative().x < 0.4f * (float) w;
    auto k = c;
    if (isPlaying && isPlaying())
        k = k.brighter(0.4f);

    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        // A copy, so fitting it to the area below leaves the look's own icon unchanged for the
        // next paint.
        auto play = look->playIcon.getPath();
        // At 100 x 30, m is 40 and the area is 32 x 18. On a tiny button the clamps give an empty
        // area, and the symbol is then skipped.
        const juce::Rectangle<float> area(6.0f, 6.0f, (float) juce::jmax(0, m - 8), (float) juce::jmax(0, h - 12));
        if (!play.isEmpty() && !area.isEmpty())
        {
            play.applyTransform(juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit).getTransformToFit(play.getBounds(), area));
            g.setColour(k.withAlpha(down ? 1.0f : 0.25f));
            g.fillPath(play);
            g.setColour(k.withAlpha(hoverLeft || down ? 0.7f : 0.33f));
            g.strokePath(play, juce::PathStrokeType(1.5f));
        }
    }

    // Right part: the parameter's icon, or the name when it has none.
    auto* p = liveParam();
    if (p == nullptr)
        return;
    auto icon = down ? p->getParam()->getOnIcon() : p->getParam()->getIcon();
    icon->setStrokeFill(k);
    const juce::Rectangle<float> iconArea((float) (w - w / 2), 2.0f, (float) juce::jmax(0, w / 2 - 8), (float) juce::jmax(0, h - 4));
    icon->drawWithin(g, iconArea, juce::RectanglePlacement::centred, hoverLeft && !down ? 0.5f : 1.0f);

    // An icon whose path has no length has drawn nothing visible, so the name takes its place.
    if (icon->getPath().getLength() <= 0.0f)
    {
        g.setColour(k);
        g.setFont(juce::Font(13.0f, juce::Font::italic));
        g.drawText(getName(), w / 2, 0, w / 2, h, juce::Justification::centred, true);
    }
}

//==================================================================================================
QM_TabButton::~QM_TabButton() = default;

void QM_TabButton::paint(juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    g.setFont(juce::Font(11.0f));

    auto fill = findColour(StyleSheet::panelColourId);
    auto line = findColour(StyleSheet::textColourId);
    auto text = line;
    auto iconColour = line;
    const bool selected = getToggleState();

    if (!selected)
    {
        fill = fill.withAlpha(0.15f);
        // With alpha 0 the side and top edges of an unselected tab do not show; its bottom line is
        // drawn in another colour at the end.
        line = line.withMultipliedBrightness(0.25f).withAlpha(0.0f);
        text = findColour(StyleSheet::textColourId).withMultipliedBrightness(0.45f);
    }

    g.setGradientFill(juce::ColourGradient(fill, 0.0f, 0.0f, selected ? fill.withAlpha(0.0f) : fill, 0.0f, H, false));
    if (selected)
        g.fillAll();
    else
        g.fillRect(1.0f, 1.0f, W - 2.0f, H - 1.0f);

    if (selected && tabColour.getAlpha() != 0)
        iconColour = tabColour;

    const auto name = getName();
    // Only the first line of the name is measured. An icon adds its own width and a 4 px gap: a 40
    // px name with fh = 7.7 gives tw = 51.7, and icon and name are centred together as one block.
    float tw = name.isEmpty() ? 0.0f : g.getCurrentFont().getStringWidthFloat(name.upToFirstOccurrenceOf("\n", false, false));
    const float fh = 0.7f * g.getCurrentFont().getHeight();
    const bool hasIcon = !icon.getPath().isEmpty();
    if (hasIcon)
        tw += 4.0f + fh;
    const float x0 = (W - tw) / 2.0f;
    const float y0 = (H - fh) / 2.0f;

    if (!hasIcon)
    {
        g.setColour(text);
        g.drawText(name, (int) x0, (int) y0, (int) tw, (int) fh, juce::Justification::centred, true);
    }
    else
    {
        juce::DrawablePath drawn;
        drawn.setPath(icon.getPath());
        drawn.setStrokeFill(selected ? iconColour : text);
        drawn.setStrokeType(juce::PathStrokeType(2.0f));
        drawn.setFill(iconColour.withAlpha(0.1f));
        // With an icon tw is at least fh + 4, so s equals fh and the icon's box is square. The
        // name gets the rest, right-aligned, which leaves the gap between the two.
        const float s = juce::jmin(tw, fh);
        drawn.drawWithin(g, {x0, y0, s, fh}, juce::RectanglePlacement::onlyReduceInSize | juce::RectanglePlacement::centred, 1.0f);
        g.setColour(text);
        g.drawText(name, (int) (x0 + s), (int) y0, (int) (tw - s), (int) fh, juce::Justification::centredRight, true);
    }

    g.setColour(line);
    g.drawLine(0.0f, 0.0f, 0.0f, H + 1.0f, 2.0f);
    g.drawLine(W, 0.0f, W, H + 1.0f, 2.0f);
    g.drawLine(0.0f, 0.0f, W, 0.0f, 2.0f);
    if (!selected)
    {
        g.setColour(findColour(StyleSheet::textColourId));
        g.drawLine(-1.0f, H, W + 2.0f, H, 2.0f);
    }
}
