/*
 * Examines the vector icons that the look holds as DrawablePath members. A table of names and
 * member pointers lets two tests walk through the whole set, while the others pick single icons to
 * check colours, stroke widths, gradients and boxes. Colours are compared with the look's current
 * palette, so a test that reseeds does so before it reads the expected values. Reseeding rebuilds
 * the icons in place: colours follow the new palette, and the shapes stay the same except for the
 * two random ones.
 */
#include "LookTestSupport.h"
#include "StyleSheetIconTable.h"

using ovlin::test::LookTest;
using ovlin::test::styleSheetIcons;

namespace
{
// These two helpers suit plain colour fills. With a gradient the colours sit in the gradient
// object and this value says nothing about them.
juce::Colour strokeColour(const juce::DrawablePath& icon) { return icon.getStrokeFill().colour; }
juce::Colour fillColour(const juce::DrawablePath& icon) { return icon.getFill().colour; }
} // namespace

TEST_F(LookTest, HasTheHundredAndFiveIconsInOrderAndNoneIsEmpty)
{
    const auto& icons = styleSheetIcons();
    // Asserted, since a walk through a table of the wrong size would prove little.
    ASSERT_EQ(icons.size(), 105u);

    const void* previous = nullptr;
    for (const auto& entry : icons)
    {
        // A unique_ptr offers no member pointer operator, hence the get().
        const auto& icon = look.get()->*entry.member;
        // Members declared later lie at higher addresses, so rising addresses mean that the table
        // follows the order of declaration. Starting from null lets the first entry pass.
        EXPECT_GT((const void*) &icon, previous) << entry.name << " is out of the table's order";
        previous = &icon;

        const auto bounds = icon.getPath().getBounds();
        EXPECT_FALSE(icon.getPath().isEmpty()) << entry.name;
        // Adds width and height so that a flat icon, such as a single horizontal line, still
        // counts as having a size.
        EXPECT_GT(bounds.getWidth() + bounds.getHeight(), 5.0f) << entry.name;
    }
}

TEST_F(LookTest, IconsCarryTheirStrokesFillsAndWidths)
{
    // Seeds first and reads the palette afterwards, so the rows below are filled with the colours
    // of this seed.
    look->buildColors(juce::Colour(0xff2266aa));
    const auto& p = look->getPalette();
    // Transparent and untouched are different states: an icon given no fill has this colour set
    // explicitly, while one that was never given a fill keeps opaque black.
    const auto none = juce::Colours::transparentBlack;
    const auto unset = juce::Colours::black; // a new drawable's stroke and fill

    // Expected stroke, fill and width for a selection of icons. A width of 0 is what a new
    // drawable starts with, so it stands for icons whose width is left alone.
    const struct
    {
        const juce::DrawablePath& icon;
        juce::Colour stroke;
        juce::Colour fill;
        float width;
        const char* label;
    } rows[] = {
        {look->powerIcon, juce::Colours::grey, none, 1.0f, "powerIcon"},
        {look->boltIcon, juce::Colours::lightblue, juce::Colours::lightblue.withAlpha(0.3f), 2.0f, "boltIcon"},
        {look->recordOnIcon, juce::Colours::darkred, juce::Colours::red, 4.0f, "recordOnIcon"},
        {look->bigCircleIcon, juce::Colours::lightblue.withAlpha(0.75f), juce::Colours::blue.withAlpha(0.5f), 8.0f, "bigCircleIcon"},
        {look->pauseIcon, p.text, none, 5.0f, "pauseIcon"},
        {look->shareIcon, p.text, p.background, 1.0f, "shareIcon"},
        {look->trayArrowRightIcon, juce::Colours::green, none, 0.0f, "trayArrowRightIcon (width not set)"},
        {look->closeIcon, p.text, unset, 6.0f, "closeIcon (fill not set)"},
        {look->cycleIcon, p.text, none, 3.0f, "cycleIcon"},
        {look->slashedCircleRedIcon, juce::Colours::red, none, 3.0f, "slashedCircleRedIcon"},
        {look->rampIcon, look->findColour(StyleSheet::outlineColourId), unset, 4.0f, "rampIcon"},
        {look->listGoldIcon, juce::Colours::gold, none, 4.0f, "listGoldIcon"},
        {look->layoutIcon, unset, unset, 0.0f, "layoutIcon (nothing set)"},
        {look->copyLightIcon, juce::Colours::lemonchiffon, juce::Colours::lemonchiffon.withAlpha(0.5f), 2.0f, "copyLightIcon"},
        {look->speakerIcon, juce::Colours::salmon, juce::Colours::salmon.withBrightness(0.5f), 1.5f, "speakerIcon"},
        {look->plusIcon, p.text, p.text, 0.0f, "plusIcon"},
        {look->knobIcon, juce::Colours::gold, juce::Colours::gold.withAlpha(0.5f), 1.33f, "knobIcon"},
        {look->randomFadersIcon, juce::Colours::silver, none, 1.2f, "randomFadersIcon"},
        {look->dotIcon, juce::Colours::white, juce::Colours::white, 0.0f, "dotIcon"},
        {look->dollarIcon, juce::Colours::green, juce::Colours::green, 0.0f, "dollarIcon"},
        {look->cameraIcon, unset, juce::Colours::deepskyblue.withSaturation(0.6f), 0.0f, "cameraIcon"},
        {look->userIcon, juce::Colours::lightgrey, juce::Colours::grey.withAlpha(0.5f), 1.0f, "userIcon"},
        {look->gearIcon, juce::Colours::grey, juce::Colours::grey.withAlpha(0.6f), 1.2f, "gearIcon"},
        {look->linkIcon, juce::Colours::lightblue.withMultipliedBrightness(1.2f), none, 2.0f, "linkIcon"},
        {look->stepsIcon, juce::Colours::lightgreen, juce::Colours::green, 1.0f, "stepsIcon"},
        {look->levelTraceIcon, juce::Colours::lightgrey.withAlpha(0.8f), none, 1.0f, "levelTraceIcon"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        // Comes before the colour checks because strokeColour is meaningful for a plain fill
        // alone.
        EXPECT_TRUE(row.icon.getStrokeFill().isColour());
        EXPECT_EQ(strokeColour(row.icon), row.stroke);
        EXPECT_EQ(fillColour(row.icon), row.fill);
        EXPECT_FLOAT_EQ(row.icon.getStrokeType().getStrokeThickness(), row.width);
    }

    // Joint and end style are checked for this icon by themselves, as the table has no column for
    // them.
    EXPECT_EQ(look->linkIcon.getStrokeType().getJointStyle(), juce::PathStrokeType::curved);
    EXPECT_EQ(look->linkIcon.getStrokeType().getEndStyle(), juce::PathStrokeType::rounded);
}

TEST_F(LookTest, GradientIconsFadeAsDescribed)
{
    const auto& p = look->getPalette();

    // Filter type icons: text colour fading out at both ends, the fill a fainter copy.
    for (const auto* icon : {&look->lowPassIcon, &look->notchIcon, &look->lsPeakHsIcon})
    {
        // The gradient pointer is null for a plain colour, so this has to stop the test before the
        // next line dereferences it.
        ASSERT_TRUE(icon->getStrokeFill().isGradient());
        const auto& stroke = *icon->getStrokeFill().gradient;
        EXPECT_FALSE(stroke.isRadial);
        // The gradient runs from x 1 to x 29, one unit short of each end of the 30-wide box. Both
        // points have y 0, so the colour changes from left to right.
        EXPECT_EQ(stroke.point1, juce::Point<float>(1, 0));
        EXPECT_EQ(stroke.point2, juce::Point<float>(29, 0));
        ASSERT_EQ(stroke.getNumColours(), 4);
        EXPECT_EQ(stroke.getColour(0), p.text.withAlpha(0.0f));
        EXPECT_EQ(stroke.getColour(3), p.text.withAlpha(0.0f));
        // The two middle stops carry the full text colour, and the fill has the same stops at
        // alpha 0.33. withAlpha replaces the text's own alpha and does not multiply it.
        for (int i : {1, 2})
        {
            EXPECT_EQ(stroke.getColour(i), p.text);
            EXPECT_EQ(icon->getFill().gradient->getColour(i), p.text.withAlpha(0.33f));
        }
        // Over the 28 units between the end points, 0.05 lies at x 2.4 and 0.95 at x 27.6, so the
        // fade takes up 1.4 units at each end.
        EXPECT_NEAR(stroke.getColourPosition(1), 0.05, 1.0e-3);
        EXPECT_NEAR(stroke.getColourPosition(2), 0.95, 1.0e-3);
        EXPECT_FLOAT_EQ(icon->getStrokeType().getStrokeThickness(), 1.0f);
    }

    ASSERT_TRUE(look->swapIcon.getStrokeFill().isGradient());
    const auto& swap = *look->swapIcon.getStrokeFill().gradient;
    // Runs from light to dark grey, with the two end points 20 apart in y.
    EXPECT_EQ(swap.getColour(0), juce::Colours::grey.withBrightness(0.8f));
    EXPECT_EQ(swap.getColour(1), juce::Colours::grey.withBrightness(0.2f));
    EXPECT_EQ(swap.point2.y - swap.point1.y, 20.0f);

    ASSERT_TRUE(look->colorsIcon.getFill().isGradient());
    EXPECT_EQ(look->colorsIcon.getFill().gradient->getColour(0), juce::Colours::red);
    EXPECT_EQ(look->colorsIcon.getStrokeFill().gradient->getColour(1), juce::Colours::blue);
}

TEST_F(LookTest, IconBoxesAreFixedWhereStated)
{
    // The boxes are those of the bare paths, so a thick stroke does not enlarge them. The sine
    // swings around y 0, which is why its box starts at -12 and ends at 12.
    const struct
    {
        const juce::DrawablePath& icon;
        juce::Rectangle<float> bounds;
        const char* label;
    } rows[] = {
        {look->sineIcon, {0, -12, 20, 24}, "sineIcon: one period, held at 24 high"},
        {look->plusIcon, {0, 0, 20, 20}, "plusIcon: the full box"},
        {look->randomWaveIcon, {0, 0, 200, 100}, "randomWaveIcon: scaled into its box"},
        {look->playIcon, {0, 0, 35, 40}, "playIcon"},
        {look->cameraIcon, {0, 2, 50, 36}, "cameraIcon: body with its raised top"},
    };

    for (const auto& row : rows)
    {
        const auto b = row.icon.getPath().getBounds();
        // The small tolerance absorbs float error from scaling a path into its box.
        EXPECT_NEAR(b.getX(), row.bounds.getX(), 1.0e-3f) << row.label;
        EXPECT_NEAR(b.getY(), row.bounds.getY(), 1.0e-3f) << row.label;
        EXPECT_NEAR(b.getWidth(), row.bounds.getWidth(), 1.0e-3f) << row.label;
        EXPECT_NEAR(b.getHeight(), row.bounds.getHeight(), 1.0e-3f) << row.label;
    }

    // The filter icons stand on the same 30-wide box.
    for (const auto* icon : {&look->lowPassIcon, &look->highPassIcon, &look->bandPassIcon, &look->highShelfIcon})
        EXPECT_NEAR(icon->getPath().getBounds().getWidth(), 30.0f, 1.0e-3f);
}

TEST_F(LookTest, ReseedingRebuildsTheIcons)
{
    // Writes each path out as text, keyed by icon name. The strings are copies, so a snapshot
    // outlives the rebuild that replaces the paths.
    const auto outlines = [&]
    {
        std::map<std::string, juce::String> shapes;
        for (const auto& entry : styleSheetIcons())
            shapes[entry.name] = (look.get()->*entry.member).getPath().toString();
        return shapes;
    };

    look->buildColors(juce::Colours::maroon);
    const auto first = outlines();
    // Kept as a value, because the icon itself is changed by the next buildColors.
    const auto firstText = strokeColour(look->pauseIcon);

    look->buildColors(juce::Colours::lightyellow);
    const auto second = outlines();
    const auto& p = look->getPalette();

    // Makes sure that the two seeds differ in text colour. If they did not, the loop below would
    // pass even with icons left over from the first seed.
    EXPECT_NE(firstText, p.text);
    for (const auto* icon : {&look->pauseIcon, &look->cycleIcon, &look->closeIcon, &look->targetTextIcon, &look->chevronsLeftIcon})
        EXPECT_EQ(strokeColour(*icon), p.text);
    EXPECT_EQ(fillColour(look->shareIcon), p.background);
    EXPECT_EQ(strokeColour(look->rampIcon), look->findColour(StyleSheet::outlineColourId));

    // The exact text comparison catches the smallest change of shape. The two random icons have to
    // differ, which shows that the rebuild draws new random values instead of reusing the old
    // path.
    for (const auto& [name, shape] : first)
    {
        if (name == "randomFadersIcon" || name == "randomWaveIcon")
            EXPECT_NE(second.at(name), shape) << name << " takes a new random shape";
        else
            EXPECT_EQ(second.at(name), shape) << name;
    }
}
