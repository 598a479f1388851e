/*
 * Draws the look's sliders: two-value ones, single-value linear ones with their thumb, and rotary
 * ones. The drawing relies mostly on the slider's own size and value rather than on the rectangle
 * and position passed in. drawLinearSlider finishes two-value styles by itself; for other styles
 * it paints the track and then calls drawLinearSliderThumb with the full component size, so the
 * thumb lies on top. Values become positions through valueToProportionOfLength, which follows a
 * skewed range. drawRotarySlider stands alone and also writes the name and value.
 */
#include "ui/look/StyleSheet.h"

namespace
{
bool isTwoValue(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}
} // namespace

void StyleSheet::drawLinearSlider(juce::Graphics& g, int x, int y, int, int, float sliderPos, float minSliderPos,
                                  float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    slider.setAlpha(slider.isEnabled() ? 1.0f : 0.5f);

    const int W = slider.getWidth();
    const int H = slider.getHeight();
    const bool vertical = slider.isVertical();

    if (isTwoValue(style))
    {
        // The groove starts at the passed x but spans the whole width; keep it to the slider.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, 0, W, H);

        auto range = findColour(deepBackgroundColourId).withAlpha(0.5f);
        auto value = findColour(textColourId).withAlpha(0.5f);
        auto thumb = findColour(textColourId);
        // This comes on top of the component's own alpha of 0.5, so a disabled groove ends at 0.5
        // * 0.5 * 0.5 = 0.125 opacity. The thumb lines are darkened instead.
        if (!slider.isEnabled())
        {
            range = range.withMultipliedAlpha(0.5f);
            value = value.withMultipliedAlpha(0.5f);
            thumb = thumb.withMultipliedBrightness(0.5f);
        }

        g.setColour(range);
        g.fillRoundedRectangle((float) x, (float) (y + H / 4), (float) W, (float) (H / 2), 4.0f);

        // A vertical slider's minimum sits below its maximum, so the band starts at the upper of the two.
        const float d = std::abs(maxSliderPos - minSliderPos);
        const float start = juce::jmin(minSliderPos, maxSliderPos);
        g.setColour(value);
        if (vertical)
            g.fillRoundedRectangle((float) (x + W / 4), start, (float) (W / 2), d, 4.0f);
        else
            g.fillRoundedRectangle(start, (float) (y + H / 4), d, (float) (H / 2), 4.0f);

        g.setColour(thumb);
        for (float pos : {minSliderPos, maxSliderPos})
        {
            if (vertical)
                g.drawLine((float) x, pos, (float) (x + W), pos, 3.0f);
            else
                g.drawLine(pos, (float) y, pos, (float) (y + H), 3.0f);
        }
        return;
    }

    const auto p = (float) slider.valueToProportionOfLength(slider.getValue());
    // With zero strictly inside the range, the track fills from zero to the value; otherwise it
    // fills from the minimum. For an unskewed range of -1 to 1, a value of 0.5 gives z = 0.5 and p
    // = 0.75, so a slider 200 wide is filled from 100 to 150.
    const bool spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto z = spansZero ? (float) slider.valueToProportionOfLength(0.0) : 0.0f;
    // The value can lie on either side of zero; sorting the two ends keeps the filled length from
    // going negative.
    const float lo = juce::jmin(z, p);
    const float hi = juce::jmax(z, p);

    const auto backgroundColour = slider.findColour(juce::Slider::backgroundColourId);
    const auto trackColour = slider.findColour(juce::Slider::trackColourId);
    const auto w = (float) W;
    const auto h = (float) H;

    if (vertical)
    {
        g.setColour(backgroundColour);
        g.fillRect((float) (W / 4), 0.0f, (float) (W / 2), h);
        g.setColour(trackColour);
        // Proportions grow upwards but y grows downwards, so the top edge comes from hi: with h =
        // 100, lo = 0.5 and hi = 0.75 the fill starts at 25 and is 25 high.
        g.fillRect((float) (W / 4), h - hi * h, (float) (W / 2), (h - lo * h) - (h - hi * h));
        drawLinearSliderThumb(g, x, y, W, H, h * p, minSliderPos, maxSliderPos, style, slider);
    }
    else
    {
        g.setColour(backgroundColour);
        g.fillRect(0.0f, (float) (H / 4), w, (float) (H / 2));
        g.setColour(trackColour);
        g.fillRect(lo * w, (float) (H / 4), (hi - lo) * w, (float) (H / 2));
        drawLinearSliderThumb(g, x, y, W, H, w * p, minSliderPos, maxSliderPos, style, slider);
    }

    juce::ignoreUnused(sliderPos);
}

void StyleSheet::drawLinearSliderBackground(juce::Graphics& g, int, int, int, int, float, float, float,
                                            juce::Slider::SliderStyle, juce::Slider&)
{
    g.fillAll(juce::Colours::green);
}

void StyleSheet::drawLinearSliderThumb(juce::Graphics& g, int, int y, int width, int height, float sliderPos, float,
                                       float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        g.setColour(juce::Colours::white.withAlpha(0.66f));
        const auto lineX = (float) (int) sliderPos;
        g.drawLine(lineX, (float) (y + 2), lineX, (float) (height - 2));
    }

    // Neighbouring sliders differ slightly in hue.
    const float hueTurn = (float) slider.getX() * 1.1f / 15000.0f;
    // A hue turn of 1 is the full colour circle, so a slider at x = 300 is turned by 0.022, about
    // 8 degrees. Passing false keeps the lookup from searching parent components.
    const auto cb = slider.findColour(backgroundColourId, false).withRotatedHue(hueTurn);
    const auto co = slider.findColour(outlineColourId, false).withRotatedHue(hueTurn);
    const auto cp = slider.findColour(panelColourId, false).withRotatedHue(hueTurn);
    const auto ct = slider.findColour(textColourId, false).withRotatedHue(hueTurn);

    if (style == juce::Slider::LinearHorizontal)
    {
        // The thumb is half as wide as the slider is high, and q is half of that. Holding the
        // centre between q and width - q keeps the thumb inside: a slider 200 by 40 has q = 10 and
        // centres from 10 to 190.
        const int q = height / 4;
        int u = (int) sliderPos;
        u = u < q ? q : juce::jmin(u, width - q);
        const auto uf = (float) u;
        const auto hf = (float) height;

        juce::ColourGradient face(co, uf, 0.0f, cp, uf, hf, false);
        face.addColour(0.3, cb);
        face.addColour(0.6, cb);
        g.setGradientFill(face);
        g.fillRoundedRectangle((float) (u - q), 0.0f, (float) (height / 2), hf, 6.0f);

        g.setGradientFill(juce::ColourGradient(cb, 0.0f, 0.0f, co, 0.0f, hf, false));
        const int k = height / 6;
        for (int groove : {u + k, u + 2 * k, u, u - k, u - 2 * k})
            g.drawLine((float) groove, 4.0f, (float) groove, hf - 4.0f, 0.7f);

        g.setGradientFill(juce::ColourGradient(ct, uf + (float) q, 0.0f, cb, uf + (float) q + hf, 0.0f, true));
        g.drawRoundedRectangle((float) (u - q), 1.0f, (float) (height / 2), hf - 2.0f, 6.0f, 0.5f);
        return;
    }

    // The cap is at most 35 wide and consists of two halves, each q high, above and below its
    // centre line.
    const int m = juce::jmin(width, 35);
    const int q = m / 4;
    // A slider too low for the cap gets none, and jlimit below never sees crossed limits. From a
    // width of 35 up, q is 8, so a height of 16 or less stops here.
    if (q >= height - q)
        return;

    const auto p = slider.valueToProportionOfLength(slider.getValue());
    // The position comes from the value, not from sliderPos, and is turned over because y grows
    // downwards. With height 200 and q = 8, a proportion of 0.25 gives 150, and 1 gives 8 rather
    // than 0, so the cap stays whole.
    const int c = juce::jlimit(q, height - q, (int) ((1.0 - p) * height));
    const auto left = (float) (width / 2 - m / 2);
    const auto cf = (float) c;
    const auto qf = (float) q;

    g.setGradientFill(juce::ColourGradient(ct, 0.0f, cf - qf, cb, 0.0f, cf, false));
    g.fillRoundedRectangle(left, cf - qf, (float) m, qf, 4.0f);

    // Starts with the colour the upper half ends in, so the two halves meet without a visible
    // step.
    g.setGradientFill(juce::ColourGradient(cb, 0.0f, cf, cp, 0.0f, cf + qf, false));
    g.fillRoundedRectangle(left, cf, (float) m, qf, 4.0f);

    g.setGradientFill(juce::ColourGradient(cb, 9.0f, cf - (float) (width / 6), cb, 10.0f, cf, false));
    g.drawRoundedRectangle(left + 3.0f, cf - (float) (m / 8), (float) (m - 6), qf, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider(juce::Graphics& g, int, int, int, int, float, float rotaryStartAngle,
                                  float rotaryEndAngle, juce::Slider& slider)
{
    // The drawing writes the value itself.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);

    const int W = slider.getWidth();
    const int H = slider.getHeight();
    const juce::PathStrokeType stroke(6.0f);

    juce::Path track;
    // The inset of 3 is half the stroke width, so the ring's outer edge just reaches the
    // component's bounds instead of being cut off.
    track.addArc(3.0f, 3.0f, (float) (W - 6), (float) (H - 6), rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(slider.findColour(deepBackgroundColourId));
    g.strokePath(track, stroke);

    const double p = slider.valueToProportionOfLength(slider.getValue());
    // Goes the same share of the way from start to end angle as the value does along its range:
    // half way between 1.2 pi and 2.8 pi is 2 pi, the top.
    const auto valueEnd = (float) (rotaryStartAngle + p * (rotaryEndAngle - rotaryStartAngle));
    // At the minimum the arc has no length, so just the track is drawn.
    if (valueEnd != rotaryStartAngle)
    {
        juce::Path value;
        value.addArc(3.0f, 3.0f, (float) (W - 6), (float) (H - 6), rotaryStartAngle, valueEnd, true);
        g.setColour(slider.findColour(outlineColourId));
        g.strokePath(value, stroke);
    }

    g.setFont(inEmbeddedFace(g.getCurrentFont()));
    const auto text = slider.findColour(textColourId);
    g.setColour(text.withAlpha(0.6f));
    g.drawText(slider.getName(), 0, 0, W, H / 2, juce::Justification::centred, true);
    g.setColour(text);
    // Centred in the full height, while the name is centred in the upper half: at H = 80 the name
    // sits around y = 20 and the value around y = 40.
    g.drawText(slider.getTextFromValue(slider.getValue()), 0, 0, W, H, juce::Justification::centred, true);
}
