/*
 * Paints the slider: paint picks one face from the parameter's range, the style and the
 * component's shape, then lays the link-mode tint over it. computeDrawnColours has to run before
 * the face is drawn, because the bars and the knob read the colours it stores, and a new base
 * colour makes it refresh the knob layers. Both bars share one routine, the upright one being the
 * level one turned by a transform. Faces that show modulation history call drawTrail, which walks
 * the stored samples and leaves the drawing to the callback it is given.
 */
#include "ui/look/kit/QM_Slider.h"

#include "modulation/AutoMod.h"

namespace
{
// The colour of the parameter at the end of the master chain (modulation draws in it).
juce::Colour masterMostColour(MidiParam& p)
{
    MidiParam* current = &p;
    // A parameter that is its own master ends the walk, and the limit of 32 steps stops a chain
    // that loops.
    for (int guard = 0; guard < 32; ++guard)
    {
        auto* next = current->getMasterParameter();
        if (next == nullptr || next == current)
            break;
        current = next;
    }
    return current->getColour();
}
} // namespace

bool QM_Slider::isHot() const
{
    // Passing true counts child components too, so the slider stays hot while the mouse is over
    // one of them.
    return (isMouseOverOrDragging(true)) && isEnabled();
}

void QM_Slider::computeDrawnColours(MidiParam& p, bool hot)
{
    auto* value = p.getParam();
    auto base = value->hasColor() ? value->getColor() : findColour(StyleSheet::outlineColourId);
    // The fixed brightness sets the scale for the rest: about 0.75 for the knob, 0.375 for dark
    // and 0.1875 for darker. The hover factor of 1.3 lifts the brightest to 0.975, so nothing is
    // clipped at 1.
    base = base.withBrightness(0.75f);
    if (!isEnabled())
        base = base.withSaturation(base.getSaturation() * 0.5f);
    // Compared as ARGB so that the layers are copied and marked dirty only when the base colour
    // really differs, not on each repaint.
    if (base.getARGB() != knobColour.getARGB())
    {
        knobColour = base;
        refreshSVGs(false);
    }
    knobColourDark = knobColour.withMultipliedBrightness(0.5f);
    knobColourDarker = knobColour.withMultipliedBrightness(0.25f);

    // Hover brightens only what is drawn; the stored colour stays, so a steady hover does not
    // recolour the layers on every repaint.
    const float lift = hot ? 1.3f : 1.0f;
    drawnColour = knobColour.withMultipliedBrightness(lift);
    drawnColourDark = knobColourDark.withMultipliedBrightness(lift);
    drawnColourDarker = knobColourDarker.withMultipliedBrightness(lift);

    // Learn mode mixes in 30 percent of orange for a mapped parameter or green for an unmapped
    // one. Only the drawn colours change, so leaving the mode needs no reset of the stored ones.
    if (p.isMidiLearnEnabled())
    {
        const auto target = p.isMappedToMidi() ? juce::Colours::orange : juce::Colours::green;
        drawnColour = drawnColour.interpolatedWith(target, 0.3f);
        drawnColourDark = drawnColourDark.interpolatedWith(target, 0.3f);
        drawnColourDarker = drawnColourDarker.interpolatedWith(target, 0.3f);
    }
}

void QM_Slider::paint(juce::Graphics& g)
{
    lastFace = 0;
    auto* p = param.get();
    if (p == nullptr)
    {
        g.fillAll(findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.75f));
        return;
    }

    // The enabled state comes first because computeDrawnColours reads it, and the label takes its
    // copy after refreshColors. All this precedes the size test so that a label-only slider is
    // kept up to date as well.
    setEnabled(p->isEnabled());
    refreshColors();
    copyAllExplicitColoursTo(label);

    if (getWidth() < 5 || getHeight() < 5 || labelOnly)
        return;

    const bool hot = isHot();
    auto* value = p->getParam();
    if (value == nullptr)
    {
        g.setColour(findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.5f));
        g.fillRect(2, 2, getWidth() - 4, getHeight() - 4);
        return;
    }

    computeDrawnColours(*p, hot);

    // Style 7 chooses by shape: 100 by 50 is a level bar, 50 by 101 an upright one and 50 by 100
    // still a knob, because the second comparison is strict. forceKnob rules out both bars.
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto range = p->getCurrentRange();
    if (range.start == 0.0f && range.end == 1.0f && value->isBoolean())
    {
        lastFace = 1;
        paint_button(g);
    }
    else if (style != 7)
    {
        lastFace = 4;
        paint_linear(g);
    }
    else if (w >= 2.0f * h && !forceKnob)
    {
        lastFace = 2;
        paint_bar_horizontal(g);
    }
    else if (h > 2.0f * w && !forceKnob)
    {
        lastFace = 3;
        paint_bar_vertical(g);
    }
    else
    {
        lastFace = 6;
        paint_rotary_SVG(g);
    }

    if (sliderSharedData->linkMode.load())
    {
        // While an audio modulator has the focus, a parameter that does not accept one is darkened
        // and gets neither tint nor hover frame.
        auto* focused = sliderSharedData->focusedMod.get();
        if (focused != nullptr && focused->getType() == AutoMod::AUDIO && !value->acceptsAudioMod.load())
        {
            g.fillAll(juce::Colours::black.withAlpha(0.5f));
            return;
        }
        const bool linked = value->hasAnyModLinks();
        juce::Colour c = juce::Colours::white;
        if (hot)
            c = sliderSharedData->linkColour;
        else if (linked)
        {
            c = masterMostColour(*p);
            if (value->getModColour() != juce::Colours::yellow)
                c = c.interpolatedWith(value->getModColour(), 0.3f);
        }
        g.setColour(c.withAlpha(hot || linked ? 0.3f : 0.125f));
        g.fillAll();
        if (hot)
        {
            g.setColour(c);
            g.drawRect(getLocalBounds(), 1);
        }
    }
}

void QM_Slider::paint_button(juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    label.setVisible(false);
    auto area = getLocalBounds().toFloat();
    if (getHeight() >= 25)
    {
        g.setFont(10.0f);
        g.setColour(findColour(StyleSheet::textColourId).withMultipliedAlpha(0.7f));
        g.drawText(getName(), 0, 0, getWidth(), 10, juce::Justification::centred, true);
        area.removeFromTop(12.0f);
    }
    // Limiting the margin to half of each side keeps a tiny area from ending up with a negative
    // size.
    const auto iconArea = area.reduced(juce::jmin(2.0f, area.getWidth() / 2.0f), juce::jmin(2.0f, area.getHeight() / 2.0f));
    const auto icon = p->getValue() == 1.0f ? p->getParam()->getOnIcon() : p->getParam()->getIcon();
    if (icon != nullptr && !iconArea.isEmpty())
        icon->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

// Calls segment for the samples from oldest to newest, with share rising from 0 to just below 1 so
// that newer ones can be drawn stronger. Frozen samples are read from index 0 and fade by
// frozenAlpha; live ones get a fade of 1.
void QM_Slider::drawTrail(juce::Graphics&, const std::function<void(float mn, float mx, float share, float fade)>& segment)
{
    const bool frozen = frozenCount > 0;
    const int n = frozen ? frozenCount : juce::jmin(trailCount, trailLength);
    for (int i = 0; i < n; ++i)
    {
        float mx, mn;
        if (frozen)
        {
            mx = frozenMax[(size_t) i];
            mn = frozenMin[(size_t) i];
        }
        else
        {
            // trailCount may exceed the length, so the slot wraps. With a length of 8 and a count
            // of 10, n is 8 and the slots run from 2 to 7, then 0 and 1.
            const auto slot = (size_t) ((trailCount - n + i) % trailLength);
            mx = trailMax[slot];
            mn = trailMin[slot];
        }
        if (mx == 0.0f && mn == 0.0f)
            continue;
        segment(mn, mx, (float) i / (float) n, frozen ? frozenAlpha : 1.0f);
    }
}

void QM_Slider::paint_bar_horizontal(juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    auto* value = p->getParam();
    // Long and short side are used instead of width and height, since paint_bar_vertical calls
    // this with a turned context.
    const float L = (float) juce::jmax(getWidth(), getHeight());
    const float S = (float) juce::jmin(getWidth(), getHeight());
    const float pos = p->getValue();
    const float m = p->getVisualModValue();
    if (!std::isfinite(pos))
        return;

    juce::Graphics::ScopedSaveState state(g);
    if (invertedDisplay)
        g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi, L / 2.0f, S / 2.0f));

    g.setColour(findColour(StyleSheet::deepBackgroundColourId));
    g.fillRect(0.0f, 0.0f, L, S);

    const auto bar = drawnColourDark.withMultipliedBrightness(0.5f + 0.4f * pos);
    g.setColour(bar);
    g.fillRect(1.5f, 1.5f, juce::jmax(pos * L, 0.0f), juce::jmax(S - 3.0f, 0.0f));

    const float base = juce::jlimit(0.0f, 1.0f, pos + m);
    const auto trailColour = value->getModColour();
    drawTrail(g, [&](float mn, float mx, float share, float fade)
              {
                  const float lo = juce::jmax((mn + base) * L, 0.0f);
                  const float hi = juce::jmin((mx + base) * L, L);
                  if (lo < hi)
                  {
                      g.setColour(trailColour.withAlpha(juce::jlimit(0.0f, 1.0f, (share * 0.025f + 0.005f) * fade)));
                      g.fillRect(lo, 0.0f, hi - lo, S);
                  } });

    if (value->isRecording())
    {
        g.setColour(juce::Colours::red.withAlpha(0.5f));
        g.fillRect(1.5f, 1.5f, juce::jmax((L - 8.0f) * pos, 0.0f), juce::jmax(S - 3.0f, 0.0f));
    }
    else if (m != 0.0f)
    {
        // e stays unclamped so that the gradient keeps its slope past the end. With L = 200, pos =
        // 0.8 and m = 0.4 it runs from 160 to 240, while the rectangle stops at 200, where alpha
        // has reached 0.165.
        const float e = (pos + m) * L;
        const float to = juce::jlimit(0.0f, 1.0f, pos + m) * L;
        const float a = juce::jmin(to, pos * L);
        const float span = juce::jmax(to, pos * L) - a;
        const auto c = masterMostColour(*p);
        g.setGradientFill(juce::ColourGradient(c.withAlpha(0.0f), pos * L, 0.0f, c.withAlpha(0.33f), e, 0.0f, false));
        const juce::Rectangle<float> r(a, 1.5f, span, juce::jmax(S - 3.0f, 0.0f));
        g.fillRect(r);
        g.drawRect(r, 2.0f);
    }

    g.setGradientFill(juce::ColourGradient(bar.withBrightness(0.0f).withAlpha(0.2f), 0.0f, 0.0f, bar.withBrightness(0.8f).withAlpha(0.2f), 0.0f,
                                           (float) getHeight(), false));
    g.drawRect(juce::Rectangle<float>(-0.5f, -0.5f, L + 1.0f, S + 1.0f), 1.0f);
}

void QM_Slider::paint_bar_vertical(juce::Graphics& g)
{
    // Maps (x, y) to (y, height - x), so the start of the level bar lands at the bottom and its
    // far end at the top.
    const auto t = juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi).translated(0.0f, (float) getHeight());
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(t);
    paint_bar_horizontal(g);
}

void QM_Slider::paint_linear(juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    const auto c = findColour(StyleSheet::deepBackgroundColourId);
    float pos = p->getValue();
    if (!std::isfinite(pos))
        return;
    if (p->isInverted())
        pos = 1.0f - pos;
    const float m = p->getVisualModValue();
    const int width = getWidth(), height = getHeight();

    if (width > height)
    {
        const juce::Rectangle<float> track(2.0f, (float) height / 2.0f - 5.0f, (float) width - 4.0f, 10.0f);
        g.setColour(c.withAlpha(0.75f));
        g.fillRoundedRectangle(track, 5.0f);
        g.setGradientFill(juce::ColourGradient(findColour(StyleSheet::backgroundColourId), 0.0f, track.getY(), findColour(StyleSheet::panelColourId), 0.0f,
                                               track.getY() + 10.0f, false));
        g.drawRoundedRectangle(track, 5.0f, 1.0f);

        // This is the left edge of the 12 pixel thumb, centred on the value but kept inside the
        // slider. At width 100, pos 0.5 gives 44, pos 1 gives 88 and a pos below 0.06 gives 0.
        const float x = pos * (float) width < 6.0f ? 0.0f : juce::jmin((float) width - 6.0f, pos * (float) width) - 6.0f;
        const juce::Rectangle<float> thumb(x, 1.0f, 12.0f, (float) height - 2.0f);
        g.setColour(findColour(StyleSheet::backgroundColourId));
        g.fillRoundedRectangle(thumb, 5.0f);
        g.setGradientFill(juce::ColourGradient(findColour(StyleSheet::outlineColourId), 0.0f, track.getY(), c, 0.0f, track.getY() + 10.0f, false));
        g.drawRoundedRectangle(thumb, 5.0f, 1.0f);
        g.setGradientFill(juce::ColourGradient(c, 0.0f, track.getY(), findColour(StyleSheet::outlineColourId), 0.0f, track.getY() + 10.0f, false));
        g.drawRoundedRectangle(juce::Rectangle<float>(x + 1.0f, 2.0f, 10.0f, (float) height - 4.0f), 4.0f, 1.0f);
        return;
    }

    if (height < 28)
        return;
    const int labelH = label.getHeight();
    const float T = (float) (height - 4 - labelH);
    if (T < 20.0f)
        return;
    const float x = (float) (width / 2 - 3);
    const float y0 = 2.0f + (float) labelH;

    const float b = c.getBrightness();
    g.setColour(c.withAlpha(0.66f));
    g.fillRoundedRectangle(x, y0, 6.0f, T, 3.0f);
    // fmod wraps the brightness, so the outline differs from a bright fill as well as a dark one:
    // 0.1 leads to 0.4 and 0.6, while 0.8 leads to 0.1 and 0.3.
    g.setGradientFill(juce::ColourGradient(c.withBrightness(std::fmod(b + 0.3f, 1.0f)), 0.0f, y0, c.withBrightness(std::fmod(b + 0.5f, 1.0f)), 0.0f, y0 + T,
                                           false));
    g.drawRoundedRectangle(x, y0, 6.0f, T, 3.0f, 1.3f);

    const int C = juce::jmax(height / 20, 10);
    const int D = C / 2;
    // The limits keep the thumb below the label and above the bottom edge. At height 200 with a 16
    // pixel label, T = 180, y0 = 18 and D = 5; pos 1 gives 18, raised to 22, and pos 0 gives 198,
    // lowered to 194.
    const float E = juce::jlimit((float) (labelH + D + 1), (float) (height - D - 1), (1.0f - pos) * T + y0);

    if (m != 0.0f)
    {
        const float q = juce::jlimit(0.0f, 1.0f, 1.0f - (m + pos)) * T + y0;
        const auto mc = masterMostColour(*p);
        g.setGradientFill(juce::ColourGradient(mc.withAlpha(0.0f), 0.0f, E, mc.withAlpha(0.5f), 0.0f, q, false));
        // The smaller y and the absolute difference let the strip run up or down from the thumb.
        // It is drawn before the thumb, which then covers the end where they meet.
        const juce::Rectangle<float> r(x + 1.0f, juce::jmin(q, E), 4.0f, std::abs(q - E));
        g.fillRect(r);
        g.drawRect(r, 2.0f);
    }

    const juce::Rectangle<float> thumb(0.0f, E - (float) D, (float) width - 2.0f, (float) C);
    const float cx = ((float) width - 2.0f) / 2.0f + 1.0f;
    g.setGradientFill(juce::ColourGradient(drawnColourDarker.withAlpha(0.9f), cx, E + 0.1f * (float) C, c.withAlpha(0.6f), cx, E + 0.8f * (float) C, false));
    g.fillRoundedRectangle(thumb, (float) height / 3.0f > thumb.getHeight() / 2.0f ? thumb.getHeight() / 2.0f : (float) height / 3.0f);
    g.setGradientFill(juce::ColourGradient(findColour(StyleSheet::outlineColourId).withMultipliedBrightness(1.25f), cx, E + 0.1f * (float) C, c.withAlpha(0.6f),
                                           cx, E + 0.8f * (float) C, false));
    g.drawRoundedRectangle(thumb, juce::jmin((float) height / 3.0f, thumb.getHeight() / 2.0f), 1.25f);
}
