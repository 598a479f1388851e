// Renders the icon library and a set of standard controls into PNG sheets next to the test
// binary (look-pictures/ in the build folder), for a person to look at. The pictures are checked
// as they are drawn: every icon and control painted and not one flat colour, every caption and
// label inked inside its box and fitting it, and the colours the look gives "on" controls.

#include "LookTestSupport.h"
#include "StyleSheetIconTable.h"
#include "common/PictureChecks.h"

namespace pictures = ovlin::test::pictures;

using ovlin::test::LookTest;
using ovlin::test::picturesFolder;
using ovlin::test::writePng;

namespace
{
// The icon sheet's cells: the icon's number in the top corner, the icon, its name below.
struct IconCell
{
    static constexpr int columns = 10, size = 96, iconArea = 44;

    explicit IconCell(size_t index) : x((int) (index % columns) * size), y((int) (index / columns) * size) {}

    juce::Rectangle<int> number() const { return {x + 4, y + 4, 24, 12}; }
    juce::Rectangle<int> icon() const { return {x + (size - iconArea) / 2, y + 14, iconArea, iconArea}; }
    juce::Rectangle<int> caption() const { return {x + 2, y + size - 22, size - 4, 14}; }

    const int x, y;
};

juce::Font iconCaptionFont()
{
    return StyleSheet::getFont(juce::Font(9.0f), 0.075f);
}

juce::String iconName(size_t i)
{
    return juce::String(ovlin::test::styleSheetIcons()[i].name).dropLastCharacters(4);
}

juce::Image renderIconSheet(StyleSheet& look)
{
    const auto& icons = ovlin::test::styleSheetIcons();
    const int rows = ((int) icons.size() + IconCell::columns - 1) / IconCell::columns;

    juce::Image image(juce::Image::ARGB, IconCell::columns * IconCell::size, rows * IconCell::size, true);
    juce::Graphics g(image);
    g.fillAll(look.findColour(StyleSheet::backgroundColourId));
    g.setFont(iconCaptionFont());

    for (size_t i = 0; i < icons.size(); ++i)
    {
        const IconCell cell(i);
        g.setColour(look.findColour(StyleSheet::panelColourId));
        g.fillRect(cell.x + 2, cell.y + 2, IconCell::size - 4, IconCell::size - 4);
        (look.*icons[i].member).drawWithin(g, cell.icon().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        g.setColour(look.findColour(StyleSheet::textColourId));
        g.drawText(juce::String((int) i), cell.number(), juce::Justification::centredLeft, false);
        g.drawText(iconName(i), cell.caption(), juce::Justification::centred, false);
    }
    return image;
}

// Pixels of the area that differ from its dominant colour by more than `tolerance`; the light look
// draws some icons and texts only faintly over its panels, so the sheets count faint ink too.
int faintInk(const juce::Image& image, juce::Rectangle<int> area)
{
    return pictures::inkPixels(image, area, 12);
}

// Every icon drawn in its area (the ones with neither a fill nor a stroke width draw nothing), its
// number and name inked in their boxes and fitting them.
void checkIconSheet(StyleSheet& look, const juce::Image& image)
{
    const auto font = iconCaptionFont();
    const auto& icons = ovlin::test::styleSheetIcons();
    for (size_t i = 0; i < icons.size(); ++i)
    {
        const IconCell cell(i);
        const auto& icon = look.*icons[i].member;
        const bool invisible = icon.getFill().isInvisible() && icon.getStrokeType().getStrokeThickness() <= 0.0f;
        if (invisible)
            EXPECT_EQ(faintInk(image, cell.icon()), 0) << "icon " << iconName(i) << " has neither fill nor stroke";
        else
            EXPECT_GE(faintInk(image, cell.icon()), 20) << "icon " << iconName(i);
        for (const auto& [text, box] : {std::pair(juce::String((int) i), cell.number()), std::pair(iconName(i), cell.caption())})
        {
            EXPECT_GE(faintInk(image, box), 6) << "caption " << text;
            EXPECT_LE(font.getStringWidthFloat(text), (float) box.getWidth()) << "caption " << text;
        }
    }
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
    auto& sync = dynamic_cast<juce::ToggleButton&>(place(new juce::ToggleButton("Sync"), {230, 10, 80, 28}));
    sync.setToggleState(true, juce::dontSendNotification);
    auto& live = place(new juce::ToggleButton("Live"), {320, 10, 80, 28});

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

    // Every control is drawn, and every label (the combo box's text among them) is inked and fits.
    for (auto* c : parts)
        EXPECT_GE(faintInk(framed, c->getBounds()), 20) << c->getName() << " at " << c->getBounds().toString();
    pictures::expectLabelsFit<pictures::plainTextRoomsOf>(sheet, framed);

    // An "on" text button is filled at its top with the button-on colour (at the look's 45 %
    // cover, a hue turn by position and the first rows of its downward fade).
    const auto background = look.findColour(StyleSheet::backgroundColourId);
    const auto onFill = on.findColour(juce::TextButton::buttonOnColourId);
    const auto topMiddle = juce::Point<int>(50, 1);
    EXPECT_TRUE(pictures::colourAt(framed, on.getPosition() + topMiddle, ovlin::test::buttonFaceTopColour(background, onFill, on), 6)) << "the on button";
    // An "off" one with the button colour, kept to at most a third of full saturation.
    const auto offFill = off.findColour(juce::TextButton::buttonColourId);
    const auto offFace = offFill.withSaturation(juce::jlimit(0.0f, 0.33f, offFill.getSaturation()));
    EXPECT_TRUE(pictures::colourAt(framed, off.getPosition() + topMiddle, ovlin::test::buttonFaceTopColour(background, offFace, off), 6)) << "the off button";

    // A ticked toggle's frame and text are gold; an unticked one shows no gold.
    EXPECT_TRUE(pictures::showsColour(framed, sync.getBounds(), juce::Colours::gold, 16, 10));
    EXPECT_FALSE(pictures::showsColour(framed, live.getBounds(), juce::Colours::gold, 60, 1));

    // Each header column has its title inked in it.
    for (int i = 0; i < header.getNumColumns(false); ++i)
        EXPECT_TRUE(pictures::isDrawn(framed, header.getColumnPosition(i) + header.getPosition(), 10)) << header.getColumnName(i + 1);

    // The pieces drawn straight onto the sheet: the menu background with its header text, the tooltip.
    EXPECT_TRUE(pictures::isDrawn(framed, {10, 340, 160, 70}));
    EXPECT_TRUE(pictures::isDrawn(framed, {10, 344, 160, 20}, 10)) << "menu section header";
    EXPECT_TRUE(pictures::isDrawn(framed, {190, 340, 180, 52}));
    EXPECT_TRUE(pictures::isDrawn(framed, {200, 344, 160, 20}, 10)) << "the tooltip's first line";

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
        SCOPED_TRACE(seed.name);
        const auto iconSheet = renderIconSheet(*look);
        checkIconSheet(*look, iconSheet);
        ASSERT_TRUE(writePng(iconSheet, icons));
        ASSERT_TRUE(writePng(renderControlSheet(*look), controls));
        EXPECT_GT(icons.getSize(), 1000);
        EXPECT_GT(controls.getSize(), 1000);
    }
}
