/*
 * Shows a slider's name and replaces it for a while with the slider's value. showValue and
 * valueUpdated put up the value and start a timer, whose callback brings the name back. The label
 * listens to the slider's parameter, held weakly, and refreshSliderLink moves that registration
 * when the slider has a different one. formatValue turns the number, prefix and unit into a short
 * text, and paint picks a layout from the slider's shape and flags.
 */
#include "ui/look/kit/QM_Slider.h"

#include <cmath>
#include <cstdio>

namespace
{
// Halves away from zero, as the value texts round.
double nearest(double x)
{
    return std::round(x);
}

bool isPowerOfTwoAtLeast2(double x)
{
    if (!std::isfinite(x) || x < 1.5)
        return false;
    // The exponent is rounded to a whole number and the resulting power compared within a percent:
    // 7.95 is near enough to 8, while 6 also rounds to 8 and is refused.
    const double power = std::exp2(std::round(std::log2(x)));
    return power >= 2.0 && std::abs(x - power) <= 0.01 * power;
}

juce::String integerText(double i)
{
    // Below this limit the number fits a 64-bit integer exactly. A larger double has at most 309
    // digits, so the buffer has room for the sign and the terminator too.
    if (std::abs(i) < 1.0e15)
        return juce::String((juce::int64) i);
    char text[400];
    std::snprintf(text, sizeof(text), "%.0f", i);
    return juce::String(text);
}
} // namespace

NameAndValueLabel::NameAndValueLabel(QM_Slider* owner, juce::String name)
    : juce::Label(name, name), slider(owner), nameText(name)
{
    setJustificationType(juce::Justification::centred);
    setInterceptsMouseClicks(false, false);
    setColour(juce::Label::outlineColourId, juce::Colour());
    setColour(juce::Label::backgroundColourId, juce::Colour());
    setFont(StyleSheet::getFont(juce::Font(12.0f), 0.075f));
    setColour(juce::TextEditor::textColourId, findColour(juce::TextEditor::textColourId));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour());
    setWantsKeyboardFocus(false);
    setName(name);
    setSize(50, 10);
    refreshSliderLink(slider);
}

NameAndValueLabel::~NameAndValueLabel()
{
    // The weak reference is null once the parameter is gone, so there is nothing to unregister
    // from then.
    if (auto* p = param.get())
        p->removeChangeListener(this);
}

void NameAndValueLabel::setName(const juce::String& name)
{
    // The name is kept apart from the label's text, which may be showing a value at the time; the
    // timer needs it to restore the name.
    nameText = name;
    juce::Label::setName(name);
    setText(nameText, juce::sendNotification);
}

void NameAndValueLabel::refreshSliderLink(QM_Slider* s)
{
    if (s == nullptr || slider == nullptr)
        return;
    auto* bound = slider->getMidiParam();
    // An unchanged parameter ends the call here, so calling again is harmless. Otherwise the label
    // leaves the old parameter before it joins the new one.
    if (bound == param.get())
        return;
    if (auto* old = param.get())
        old->removeChangeListener(this);
    param = bound;
    if (bound != nullptr)
        bound->addChangeListener(this);
}

void NameAndValueLabel::showValue()
{
    // The label's listeners are not told about a value that shows only for a moment. A further
    // call restarts the timer, so the time counts from the last one.
    setText(getCurrentValueString(), juce::dontSendNotification);
    startTimer(enterShowMs);
}

void NameAndValueLabel::valueUpdated()
{
    auto* p = param.get();
    if (p == nullptr)
        return;
    const float v = p->getValue();
    // getCurrentValueString stores lastValue, so a notice that brings no new value does not put
    // the text up again. NaN counts as a change.
    if (v == lastValue && !std::isnan(v))
        return;
    setText(getCurrentValueString(), juce::dontSendNotification);
    startTimer(changeShowMs);
}

void NameAndValueLabel::timerCallback()
{
    // The name must not overwrite what the user is typing; the timer keeps running and tries again
    // at its next tick.
    if (isBeingEdited())
        return;
    setText(nameText, juce::sendNotification);
    stopTimer();
}

juce::String NameAndValueLabel::getCurrentValueString()
{
    auto* p = slider != nullptr ? slider->getMidiParam() : nullptr;
    if (p == nullptr || p->getParam() == nullptr)
        return {};
    lastValue = p->getValue();
    // The position along the slider goes along with the parameter because choice names are picked
    // by position, not by value.
    return formatValue(*p, slider->valueToProportionOfLength(p->getParamValue()));
}

juce::String NameAndValueLabel::formatValue(const MidiParam& p, double proportion)
{
    double v = p.getParamValue();
    juce::String prefix = p.getCustomPrefix();
    juce::String units = p.getUnits();
    const int beatQuant = p.getBeatQuant();

    if (beatQuant == 6)
        v = nearest(v);

    const auto& names = p.getChoiceNames();
    if (names.size() > 0 && !p.choiceNamesAreValues())
    {
        // The index is cut to a whole number: with 4 names a proportion of 0.5 gives 1.5 and so
        // the second name, and the last name needs the full proportion of 1. A non-finite index
        // takes the first name, since converting it to int is undefined.
        const double index = (names.size() - 1) * proportion;
        const int i = std::isfinite(index) ? juce::jlimit(0, names.size() - 1, (int) index) : 0;
        return names[i];
    }

    // For this unit the parameter's own prefix is replaced: a non-zero beatQuant asks for the
    // fraction form below, and zero for a plain number.
    if (units == "meas")
        prefix = beatQuant != 0 ? "1/" : "";

    bool skipKilo = false;
    if (prefix == "1/" || prefix == "1:")
    {
        if (v < 0.0)
        {
            prefix = "-" + prefix;
            v = -v;
        }
        // Zero cannot be inverted, and 1 or more has no 1/n form, so such values drop the prefix
        // and keep their unit.
        if (v < 0.0001 || v + 0.0001 > 1.0 || !std::isfinite(v))
            prefix = {};
        else
        {
            units = {};
            const double denominator = 1.0 / v;
            // A triplet length is two thirds of a power-of-two fraction, a dotted one three halves:
            // classify by the whole quotient, within a percent, so that 3/16 reads as dotted.
            const double asTriplet = 2.0 * denominator / 3.0;
            // For 3/16 the denominator is 5.33: the triplet test gives 3.56, no power of two, and
            // the dotted one gives 8, so the text is "1/8 dot". For 1/12 the triplet test gives 8
            // and the text is "1/8 trip".
            const double asDotted = 1.5 * denominator;
            if (isPowerOfTwoAtLeast2(asTriplet))
            {
                units = "trip";
                v = nearest(asTriplet);
            }
            else if (isPowerOfTwoAtLeast2(asDotted))
            {
                units = "dot";
                v = nearest(asDotted);
            }
            else
                v = denominator;
        }
    }
    else if (prefix == ":1")
    {
        // The value becomes the left side of a ratio to one: 0.75 gives 1 / 0.25 and reads
        // "4.0:1". At 1 the division yields infinity, which gets its own sign. Only the 1 is left
        // to print as the number.
        const double x = 1.0 / (1.0 - (float) v);
        prefix = (std::isinf(x) && x > 0.0 ? juce::String(juce::CharPointer_UTF8("\xe2\x88\x9e")) : juce::String(x, 1)) + ":";
        v = 1.0;
        skipKilo = true;
    }

    if (!skipKilo && v >= 1000.0)
    {
        // So 1500 ms reads 1.5 s and 1500 Hz reads 1.5 kHz.
        units = units == "ms" ? juce::String("s") : "k" + units;
        v /= 1000.0;
    }

    if (units == "ms" && v <= 0.01)
    {
        units = juce::String(juce::CharPointer_UTF8("\xc2\xb5s"));
        v *= 1000.0;
    }

    // Going through float drops stray digits of the double arithmetic. A value less than 0.001
    // below the next whole number is lifted to it, so that 11.9999 prints as 12 and is not cut to
    // 11 further down.
    v = (float) v;
    if (std::abs(1.0 - (v - std::trunc(v))) < 0.001)
        v = nearest(v);

    if (units == "semis" && std::isfinite(v))
    {
        const auto range = p.getMaxRange();
        // A range that starts at 0 or higher and ends above 24 is taken as note numbers, so 60
        // reads C4; other ranges stay plain intervals. The limits keep the conversion to int
        // defined for huge values.
        if (range.start >= 0.0f && range.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName((int) juce::jlimit(-1.0e6, 1.0e6, std::trunc(v)), false, true, 4);
    }

    juce::String number;
    if (!std::isfinite(v))
        number = juce::String(v);
    else
    {
        // The larger the number, the fewer the decimals: 12.7 prints as 12, 3.14 as 3.1 and 0.256
        // as 0.26. A fraction too small for the decimals allowed is left out.
        const double i = std::trunc(v);
        const double f = std::abs(v - i);
        const double size = std::abs(v);
        if (v == i || size > 10.0)
            number = integerText(i);
        else if (size > 1.0)
            number = f < 0.1 ? integerText(i) : juce::String(v, 1);
        else
            number = f < 0.01 ? integerText(i) : juce::String(v, 2);
        if (number == "-0")
            number = "0";
    }

    // The space is there even without a unit; paint_as_label cuts at the first space to get the
    // number alone.
    return prefix + number + " " + units;
}

void NameAndValueLabel::paint(juce::Graphics& g)
{
    auto c = findColour(juce::Label::textColourId);
    if (slider != nullptr && !slider->isEnabled())
        c = c.withSaturation(c.getSaturation() * 0.5f).withAlpha(0.4f);
    else if (isBeingEdited())
    {
        // The text turns fully transparent during editing, so that it does not show through behind
        // the editor.
        c = c.withMultipliedAlpha(0.0f);
        g.setFont(getFont());
    }

    g.setColour(c);
    auto text = getText();

    if (slider != nullptr && slider->labelOnly)
    {
        paint_as_label(g, c);
        return;
    }

    g.setFont(getFont());
    // The slider's shape, not the label's, selects the layout: between 0.5 and 2 it counts as a
    // knob, from 2 as a wide bar, below that as an upright one. Without a slider or a height it
    // counts as square.
    const float r = slider != nullptr && slider->getHeight() > 0 ? (float) slider->getWidth() / (float) slider->getHeight() : 1.0f;
    // A slider drawn as a knob whatever its shape has its label in a band under the knob: its
    // text runs across that band, as on any knob.
    const bool knobLayout = slider != nullptr && (slider->forceKnob || slider->labelBelow);
    if (knobLayout || (r > 0.5f && r < 2.0f))
    {
        g.drawText(text, getLocalBounds(), juce::Justification::centredBottom, true);
    }
    else if (r >= 2.0f)
    {
        if (getWidth() < 20 || getHeight() < 10)
            return;
        // One asterisk per character replaces the text, unless the text itself contains the word,
        // as the slider's name does when it is shown.
        if (getName().containsIgnoreCase("password") && !text.containsIgnoreCase("password"))
            text = juce::String::repeatedString("*", text.length());
        g.drawFittedText(text, 3, 3, getWidth() - 6, getHeight() - 6, juce::Justification::centred, juce::jmax(1, getHeight() - 6),
                         getMinimumHorizontalScale());
    }
    else if (slider != nullptr && slider->style == 7)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        g.saveState();
        // The text is laid out in a box h long and w high along the bottom edge. A quarter turn
        // anticlockwise about the point w / 2 from the left and the bottom brings that box exactly
        // over the label, reading upwards.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, (float) (getWidth() / 2), h - (float) (getWidth() / 2)));
        g.drawFittedText(text, juce::Rectangle<float>(0.0f, h - w, h, w).toNearestInt(), juce::Justification::centred, 1);
        g.restoreState();
    }
    else
    {
        // Upright bars stand side by side (a pair of meters): a level wider than the bar less
        // 3 px a side gets a smaller font, so that neighbouring levels never run together.
        juce::Font font(juce::jmin(12.0f, (float) getHeight()));
        const float room = (float) getWidth() - 6.0f, width = font.getStringWidthFloat(text);
        // Text width grows with font height, so one scaling is enough: 40 px of text in 28 px of
        // room takes a 12 px font to 8.4.
        if (room > 0.0f && width > room)
            font.setHeight(font.getHeight() * room / width);
        g.setFont(font);
        g.drawText(text, getLocalBounds(), juce::Justification::centred, false);
    }
}

void NameAndValueLabel::fitBorderToSlider()
{
    // Only the wide bars' text is inset (by 3 px, see paint); knobs, upright bars and the
    // label-only pair draw across the whole label.
    const bool wideBar = slider != nullptr && !slider->labelOnly && slider->getHeight() > 0 && slider->getWidth() >= 2 * slider->getHeight();
    setBorderSize(wideBar ? juce::BorderSize<int>(3) : juce::BorderSize<int>(0));
}

void NameAndValueLabel::paint_as_label(juce::Graphics& g, juce::Colour c)
{
    if (getText().isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    g.setColour(c.withMultipliedAlpha(0.7f));
    g.setFont(StyleSheet::getFont(juce::Font(9.0f), 0.075f));
    const float nameWidth = getFont().getStringWidthFloat(getName());
    // A label of 60 by 50 puts the name above the value, as 60 is under 75; one of 90 by 50 puts
    // them side by side.
    const bool stacked = (float) w < 1.5f * (float) h;
    if (stacked)
        g.drawText(getName(), 0, 0, w, h / 2 - 2, juce::Justification::centredBottom, true);
    else
        g.drawText(getName(), 0, 0, (int) nameWidth, h, juce::Justification::centredLeft, true);

    g.setColour(c);
    g.setFont(StyleSheet::getFont(juce::Font(11.0f), 0.075f));
    // The value is read afresh at each paint, so this layout does not depend on the text the timer
    // swaps.
    auto value = getCurrentValueString();
    if (value.containsChar(' '))
        value = value.upToFirstOccurrenceOf(" ", false, false);

    const auto box = stacked ? juce::Rectangle<float>(0.0f, (float) h / 2.0f + 2.0f, (float) w, (float) h / 2.0f - 2.0f)
                             : juce::Rectangle<float>(2.0f + nameWidth, 0.0f, (float) w - nameWidth - 4.0f, (float) h);
    g.setColour(c.withAlpha(0.1f));
    g.fillRect(box);
    g.setColour(c);
    g.drawText(value, box.toType<int>(), juce::Justification::centred, true);
}
