// The one text form of parameter values: plain value, prefix and units to the label's text.

#include "SliderTestSupport.h"

#include <limits>

namespace
{
using namespace ovlin::test;

// Most cases here call the static NameAndValueLabel::formatValue on a bare MidiParam, so no window
// is needed. The last test builds real sliders and checks that their label uses the same text.
class SliderFormatter : public SliderTest
{
};

struct FormatCase
{
    // The value is plain and lies between start and end, not a 0..1 position.
    float start, end, value;
    const char* prefix;
    const char* units;
    // Zero leaves the parameter unquantised. With 6 the value 2.6 prints as "3 ".
    int beatQuant;
    // These are UTF-8 bytes. The number is followed by a space even when the units are empty,
    // which is why many texts end in one; note names such as "C4" have none.
    const char* expected;
};

TEST_F(SliderFormatter, FormatsTheTableOfValues)
{
    // Worked rows: 1/12 is 2/3 of 1/8, hence "1/8 trip", and 3/8 is 1.5 times 1/4, hence "1/4
    // dot". With ":1" the value 0.75 gives 1 / (1 - 0.75) = 4.0, and at 1.0 the divisor is zero,
    // so the infinity sign is expected. 999.9996 lies below the kilo step and still rounds to
    // "1000 Hz", while 12.7 % is cut to 12.
    const FormatCase cases[] = {
        {0.0f, 5000.0f, 2500.0f, "", "Hz", 0, "2.5 kHz"},
        {0.0f, 5000.0f, 1500.0f, "", "ms", 0, "1.5 s"},
        {0.0f, 1.0f, 0.25f, "1/", "", 0, "1/4 "},
        {0.0f, 1.0f, 1.0f / 12.0f, "1/", "", 0, "1/8 trip"},
        {0.0f, 1.0f, 3.0f / 8.0f, "1/", "", 0, "1/4 dot"},
        {0.0f, 1.0f, 3.0f / 16.0f, "1/", "", 0, "1/8 dot"},
        {0.0f, 1.0f, 1.0f, "1/", "", 0, "1 "},
        {0.0f, 1.0f, 0.0f, "1/", "", 0, "0 "},
        {-1.0f, 1.0f, -0.25f, "1/", "", 0, "-1/4 "},
        {0.0f, 1.0f, 0.75f, ":1", "", 0, "4.0:1 "},
        {0.0f, 1.0f, 0.999f, ":1", "", 0, "1000.0:1 "},
        {0.0f, 1.0f, 1.0f, ":1", "", 0, "\xe2\x88\x9e:1 "},
        {0.0f, 100.0f, 12.7f, "", "%", 0, "12 %"},
        {0.0f, 20000.0f, 999.9996f, "", "Hz", 0, "1000 Hz"},
        {0.0f, 10.0f, 0.0f, "", "ms", 0, "0 \xc2\xb5s"},
        {0.0f, 10.0f, 0.005f, "", "ms", 0, "5 \xc2\xb5s"},
        {-10.0f, 10.0f, -5.5f, "", "", 0, "-5.5 "},
        {-10.0f, 10.0f, -0.5f, "", "", 0, "-0.50 "},
        {-10.0f, 10.0f, 0.5f, "", "", 0, "0.50 "},
        {0.0f, 127.0f, 60.0f, "", "semis", 0, "C4"},
        {0.0f, 127.0f, 61.0f, "", "semis", 0, "Db4"},
        {-24.0f, 24.0f, 12.0f, "", "semis", 0, "12 semis"},
        {0.0f, 10.0f, 2.6f, "", "", 6, "3 "},
        {0.0f, 10.0f, 7.0f, "", "", 0, "7 "},
    };
    for (const auto& c : cases)
    {
        // A new parameter for each row keeps the prefix, units and quantisation of one row out of
        // the next.
        MidiParam p("Value", {c.start, c.end});
        p.setCustomPrefix(c.prefix);
        if (juce::String(c.units).isNotEmpty())
            ASSERT_TRUE(p.setUnits(c.units));
        if (c.beatQuant != 0)
            ASSERT_TRUE(p.setBeatQuant(c.beatQuant));
        // The value goes in as a plain number, but formatValue takes the 0..1 position: 2500 in
        // 0..5000 is passed on as 0.5.
        p.setParamValue(c.value);
        // fromUTF8 is required because the micro and infinity signs take several bytes, which the
        // plain char constructor of juce::String does not decode.
        EXPECT_EQ(NameAndValueLabel::formatValue(p, p.getValue()), juce::String::fromUTF8(c.expected))
            << c.value << " " << c.prefix << " " << c.units;
    }
}

TEST_F(SliderFormatter, ChoiceNamesPickedByPosition)
{
    struct Case
    {
        int names;
        float value;
        int expectedIndex;
    };
    // The expected index is value * (names - 1) rounded down: 0.9 * 1 gives 0, 0.5 * 199 = 99.5
    // gives 99, and only 1.0 reaches the last name. A single name is index 0 for every value.
    const Case cases[] = {{2, 1.0f, 1}, {2, 0.9f, 0}, {1, 0.7f, 0}, {200, 0.5f, 99}, {200, 1.0f, 199}};
    for (const auto& c : cases)
    {
        MidiParam p("Choice", {0.0f, 1.0f});
        juce::StringArray names;
        for (int i = 0; i < c.names; ++i)
            names.add("n" + juce::String(i));
        // With false the names are spread evenly over the range; with true their text is read as
        // the value.
        p.setChoiceNames(names, false);
        p.setParamValue(c.value);
        EXPECT_EQ(NameAndValueLabel::formatValue(p, p.getValue()), names[c.expectedIndex]) << c.names << " " << c.value;
    }

    // No names: the number.
    MidiParam none("None", {0.0f, 1.0f});
    none.setChoiceNames({}, false);
    none.setParamValue(0.5f);
    EXPECT_EQ(NameAndValueLabel::formatValue(none, 0.5), "0.50 ");
}

TEST_F(SliderFormatter, HostileValuesPrintWithoutCrashing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each prefix leads to different arithmetic, so every odd value is tried with all four.
    const char* prefixes[] = {"", "1/", "1:", ":1"};
    // Not a number and the infinities only have to give some text.
    for (float v : {nan, inf, -inf})
        for (const char* prefix : prefixes)
        {
            MidiParam p("Wild", {-1.0e30f, 1.0e30f});
            p.setCustomPrefix(prefix);
            // storeValue writes the position and the plain values directly, so NaN and the
            // infinities reach the formatter without passing through setParamValue.
            p.getParam()->storeValue(0.5f, v, v);
            EXPECT_TRUE(NameAndValueLabel::formatValue(p, 0.5).isNotEmpty()) << v << " " << prefix;
        }

    // The largest finite values give whole numbers written out in full (the float nearest 1e30 is
    // 1000000015047466219876688855040). Above 1000 the kilo step divides by a thousand in float.
    // A fraction or ratio prefix cannot show them: "1/" and "1:" fall back to the plain number of
    // the value without its sign, ":1" shows the ratio 1 / (1 - v) with one decimal.
    const struct
    {
        float value;
        const char* prefix;
        const char* expected;
    } cases[] = {
        {1.0e30f, "", "999999988484154753734934528 k"},
        {-1.0e30f, "", "-1000000015047466219876688855040 "},
        {1.0e30f, "1/", "999999988484154753734934528 k"},
        {-1.0e30f, "1/", "999999988484154753734934528 k"},
        {1.0e30f, "1:", "999999988484154753734934528 k"},
        {-1.0e30f, "1:", "999999988484154753734934528 k"},
        {1.0e30f, ":1", "-0.0:1 "},
        {-1.0e30f, ":1", "0.0:1 "},
    };
    for (const auto& c : cases)
    {
        MidiParam p("Wild", {-1.0e30f, 1.0e30f});
        p.setCustomPrefix(c.prefix);
        // The position must match the value: 1e30 is the upper end of the range, position 1, and
        // -1e30 the lower end, position 0. The same position is handed to formatValue below.
        p.getParam()->storeValue(c.value > 0.0f ? 1.0f : 0.0f, c.value, c.value);
        EXPECT_EQ(NameAndValueLabel::formatValue(p, c.value > 0.0f ? 1.0 : 0.0), c.expected) << c.value << " \"" << c.prefix << "\"";
    }
}

TEST_F(SliderFormatter, SliderLabelShowsTheValueThenTheName)
{
    SliderProcessor processor;
    processor.skewed->setUnits("Hz");
    processor.skewed->setParamValue(2500.0f);
    QM_Slider slider(processor.skewed);
    // The value string is available even while the label is showing the name.
    EXPECT_EQ(slider.getLabel().getCurrentValueString(), "2.5 kHz");
    EXPECT_EQ(slider.getLabel().getText(), "Cutoff");

    slider.getLabel().showValue();
    EXPECT_EQ(slider.getLabel().getText(), "2.5 kHz");
    // Calling the timer callback directly ends the value display without waiting for the real
    // timer.
    slider.getLabel().timerCallback();
    EXPECT_EQ(slider.getLabel().getText(), "Cutoff");

    // A change of value shows the value for a while.
    processor.skewed->setParamValue(1500.0f);
    // The label may pick up the change later, so the test polls until the value text appears
    // instead of checking once.
    EXPECT_TRUE(pumpUntil([&]
                          { return slider.getLabel().getText() == "1.5 kHz"; }));

    // A slider without a parameter must still construct, with an empty value text and "-" as its
    // name.
    QM_Slider empty(nullptr);
    EXPECT_EQ(empty.getLabel().getCurrentValueString(), "");
    EXPECT_EQ(empty.getName(), "-");
}
} // namespace
