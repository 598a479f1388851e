// Renders the icon library and a set of standard controls into PNG sheets next to the test
// binary (look-pictures/ in the build folder), for a person to look at. The test itself only
// checks that the sheets were written.

#include "LookTestSupport.h"
#include "StyleSheetIconTable.h"

using ovlin::test::LookTest;
using ovlin::test::picturesFolder;
using ovlin::test::writePng;

namespace
{
juce::Image renderIconSheet(StyleSheet& look)
{
    constexpr int columns = 10, cell = 72, iconArea = 44;
    const auto& icons = ovlin::test::styleSheetIcons();
    const int rows = ((int) icons.size() + columns - 1) / columns;

    juce::Image image(juce::Image::ARGB, columns * cell, rows * cell, true);
    juce::Graphics g(image);
    g.fillAll(look.findColour(StyleSheet::backgroundColourId));
    g.setFont(StyleSheet::getFont(juce::Font(9.0f), 0.075f));

    for (size_t i = 0; i < icons.size(); ++i)
    {
        const int x = (int) (i % columns) * cell;
        const int y = (int) (i / columns) * cell;
        g.setColour(look.findColour(StyleSheet::panelColourId));
        g.fillRect(x + 2, y + 2, cell - 4, cell - 4);
        (look.*icons[i].member).drawWithin(g, juce::Rectangle<float>((float) x + 14, (float) y + 6, iconArea, iconArea), juce::RectanglePlacement::centred, 1.0f);
        g.setColour(look.findColour(StyleSheet::textColourId));
        g.drawFittedText(juce::String((int) i) + " " + juce::String(icons[i].name).dropLastCharacters(4), x + 2, y + cell - 18, cell - 4, 14,
                         juce::Justification::centred, 1, 0.5f);
    }
    return image;
}

juce::Image renderControlSheet(StyleSheet& look)
{
    juce::Component sheet;
    sheet.setLookAndFeel(&look);
    sheet.setSize(520, 420);

    juce::OwnedArray<juce::Component> parts;
    const auto place = [&](juce::Component* c, juce::Rectangle<int> bounds) -> juce::Component&
    {
        parts.add(c);
        sheet.addAndMakeVisible(c);
        c->setBounds(bounds);
        return *c;
    };

    auto& off = dynamic_cast<juce::TextButton&>(place(new juce::TextButton("Browse"), {10, 10, 100, 28}));
    auto& on = dynamic_cast<juce::TextButton&>(place(new juce::TextButton("Enabled"), {120, 10, 100, 28}));
    on.setToggleState(true, juce::dontSendNotification);
    off.getProperties().set("square", true);
    dynamic_cast<juce::ToggleButton&>(place(new juce::ToggleButton("Sync"), {230, 10, 80, 28})).setToggleState(true, juce::dontSendNotification);
    place(new juce::ToggleButton("Live"), {320, 10, 80, 28});

    auto& label = dynamic_cast<juce::Label&>(place(new juce::Label("label", "Frequency 1.2 kHz"), {10, 50, 200, 24}));
    label.setColour(juce::Label::outlineColourId, look.findColour(StyleSheet::outlineColourId));
    place(new juce::Label("password", "hidden"), {220, 50, 120, 24});

    auto& box = dynamic_cast<juce::ComboBox&>(place(new juce::ComboBox(), {10, 86, 200, 26}));
    box.addItemList({"Peak", "Low shelf", "High shelf"}, 1);
    box.setSelectedId(1, juce::dontSendNotification);

    const struct
    {
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> bounds;
    } sliders[] = {
        {juce::Slider::LinearHorizontal, {10, 124, 240, 24}},
        {juce::Slider::LinearBar, {10, 156, 240, 20}},
        {juce::Slider::TwoValueHorizontal, {10, 184, 240, 24}},
        {juce::Slider::LinearVertical, {270, 124, 40, 160}},
        {juce::Slider::TwoValueVertical, {320, 124, 40, 160}},
        {juce::Slider::RotaryHorizontalVerticalDrag, {380, 124, 100, 100}},
    };
    for (const auto& s : sliders)
    {
        auto& slider = dynamic_cast<juce::Slider&>(place(new juce::Slider(s.style, juce::Slider::NoTextBox), s.bounds));
        slider.setName("Gain");
        slider.setRange(-12.0, 12.0, 0.1);
        if (s.style == juce::Slider::TwoValueHorizontal || s.style == juce::Slider::TwoValueVertical)
            slider.setMinAndMaxValues(-6.0, 6.0);
        else
            slider.setValue(4.5);
    }

    auto& header = dynamic_cast<juce::TableHeaderComponent&>(place(new juce::TableHeaderComponent(), {10, 300, 360, 24}));
    header.addColumn("user_name", 1, 120);
    header.addColumn("level", 2, 120);
    header.addColumn("date", 3, 120);
    header.setSortColumnId(2, true);

    auto& bar = dynamic_cast<juce::ScrollBar&>(place(new juce::ScrollBar(true), {490, 10, 10, 200}));
    bar.setRangeLimits(0.0, 100.0);
    bar.setCurrentRange(20.0, 30.0);

    auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), false);
    {
        juce::Graphics g(image);
        // The pieces the framework draws inside its windows, drawn straight onto the sheet.
        g.saveState();
        g.setOrigin(10, 340);
        look.drawPopupMenuBackground(g, 160, 70);
        look.drawPopupMenuSectionHeader(g, {0, 4, 160, 20}, "Section");
        g.restoreState();
        g.saveState();
        g.setOrigin(190, 340);
        look.drawTooltip(g, "Gain\nOutput level of the band", 180, 52);
        g.restoreState();
    }

    // Background behind everything, as a window would have.
    juce::Image framed(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    juce::Graphics g(framed);
    g.fillAll(look.findColour(StyleSheet::backgroundColourId));
    g.drawImageAt(image, 0, 0);

    sheet.setLookAndFeel(nullptr);
    return framed;
}
} // namespace

TEST_F(LookTest, WritesPictureSheetsForAPersonToLookAt)
{
    const auto folder = picturesFolder();
    const struct
    {
        juce::Colour seed;
        const char* name;
    } seeds[] = {
        {juce::Colours::skyblue.withBrightness(0.1f).withSaturation(0.25f), "default"},
        {juce::Colour(0xff7fffd4).withBrightness(0.1f), "equaliser"},
        {juce::Colours::wheat, "light"},
    };

    for (const auto& seed : seeds)
    {
        look->buildColors(seed.seed);
        const auto icons = folder.getChildFile(juce::String("icons-") + seed.name + ".png");
        const auto controls = folder.getChildFile(juce::String("controls-") + seed.name + ".png");
        ASSERT_TRUE(writePng(renderIconSheet(*look), icons));
        ASSERT_TRUE(writePng(renderControlSheet(*look), controls));
        EXPECT_GT(icons.getSize(), 1000);
        EXPECT_GT(controls.getSize(), 1000);
    }
}
