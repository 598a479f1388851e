// The one text form of parameter values: plain value, prefix and units to the label's text.

#include "SliderTestSupport.h"

#include <limits>

namespace
{
using namespace ovlin::test;

class SliderFormatter : public SliderTest
{
};

struct FormatCase
{
    float start, end, value;
    const char* prefix;
    const char* units;
    int beatQuant;
    const char* expected;
};

TEST_F(SliderFormatter, FormatsTheTableOfValues)
{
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
        MidiParam p("Value", {c.start, c.end});
        p.setCustomPrefix(c.prefix);
        if (juce::String(c.units).isNotEmpty())
            ASSERT_TRUE(p.setUnits(c.units));
        if (c.beatQuant != 0)
            ASSERT_TRUE(p.setBeatQuant(c.beatQuant));
        p.setParamValue(c.value);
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
    const Case cases[] = {{2, 1.0f, 1}, {2, 0.9f, 0}, {1, 0.7f, 0}, {200, 0.5f, 99}, {200, 1.0f, 199}};
    for (const auto& c : cases)
    {
        MidiParam p("Choice", {0.0f, 1.0f});
        juce::StringArray names;
        for (int i = 0; i < c.names; ++i)
            names.add("n" + juce::String(i));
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
    const float values[] = {nan, inf, -inf, 1.0e30f, -1.0e30f};
    const char* prefixes[] = {"", "1/", "1:", ":1"};
    for (float v : values)
        for (const char* prefix : prefixes)
        {
            MidiParam p("Wild", {-1.0e30f, 1.0e30f});
            p.setCustomPrefix(prefix);
            p.getParam()->storeValue(0.5f, v, v);
            const auto text = NameAndValueLabel::formatValue(p, 0.5);
            EXPECT_TRUE(text.isNotEmpty()) << v << " " << prefix;
        }

    MidiParam big("Big", {-1.0e30f, 1.0e30f});
    big.getParam()->storeValue(1.0f, 1.0e30f, 1.0e30f);
    // The kilo step takes a thousand off; the number stays whole.
    EXPECT_TRUE(NameAndValueLabel::formatValue(big, 1.0).endsWith(" k")) << NameAndValueLabel::formatValue(big, 1.0);
    EXPECT_FALSE(NameAndValueLabel::formatValue(big, 1.0).containsAnyOf(".e")) << NameAndValueLabel::formatValue(big, 1.0);
    big.getParam()->storeValue(0.0f, -1.0e30f, -1.0e30f);
    EXPECT_TRUE(NameAndValueLabel::formatValue(big, 0.0).startsWith("-1")) << NameAndValueLabel::formatValue(big, 0.0);
}

TEST_F(SliderFormatter, SliderLabelShowsTheValueThenTheName)
{
    SliderProcessor processor;
    processor.skewed->setUnits("Hz");
    processor.skewed->setParamValue(2500.0f);
    QM_Slider slider(processor.skewed);
    EXPECT_EQ(slider.getLabel().getCurrentValueString(), "2.5 kHz");
    EXPECT_EQ(slider.getLabel().getText(), "Cutoff");

    slider.getLabel().showValue();
    EXPECT_EQ(slider.getLabel().getText(), "2.5 kHz");
    slider.getLabel().timerCallback();
    EXPECT_EQ(slider.getLabel().getText(), "Cutoff");

    // A change of value shows the value for a while.
    processor.skewed->setParamValue(1500.0f);
    EXPECT_TRUE(pumpUntil([&]
                          { return slider.getLabel().getText() == "1.5 kHz"; }));

    QM_Slider empty(nullptr);
    EXPECT_EQ(empty.getLabel().getCurrentValueString(), "");
    EXPECT_EQ(empty.getName(), "-");
}
} // namespace
