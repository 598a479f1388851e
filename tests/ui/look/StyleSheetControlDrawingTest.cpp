/*
 * Paints single controls through the fixture's look onto small off-screen canvases and judges the
 * result by reading pixels back. A drawing is checked by how much it paints, by the colour at a
 * chosen point, or by comparing two canvases pixel for pixel. The expected colours come from the
 * look's current palette, so the checks hold for whatever seed the fixture starts with. Sizes and
 * probe points belong together: changing a canvas or control size usually means choosing a new
 * point.
 */
#include "LookTestSupport.h"

#include "ui/look/PaintAsButton.h"

using ovlin::test::Canvas;
using ovlin::test::coloursNear;
using ovlin::test::LookTest;

namespace
{
// One table row: the canvas size and the call that fills it. The size has to match the one passed
// to the drawing call, or the count outside the bounds loses its meaning.
struct Drawing
{
    const char* label;
    int width, height;
    // The look comes in as a parameter, so a row names just the control it captures.
    std::function<void(juce::Graphics&, StyleSheet&)> paint;
};
} // namespace

// Runs a table of drawing calls through one loop. The rows capture the controls by reference, so
// the controls are declared first and stay alive until the loop is done.
TEST_F(LookTest, EveryDrawingPaintsSomethingInsideItsBounds)
{
    juce::TextButton textButton("Save");
    // The position away from the origin is deliberate. A drawing that used the button's place in
    // its parent would start at y 40, below the 24 high canvas, and paint nothing.
    textButton.setBounds(30, 40, 80, 24);
    juce::ToggleButton toggle("Sync");
    toggle.setBounds(0, 0, 70, 20);
    juce::DrawableButton drawableButton("icon", juce::DrawableButton::ImageFitted);
    drawableButton.setBounds(0, 0, 30, 30);
    juce::Label label("label", "Frequency");
    label.setBounds(0, 0, 90, 20);
    label.setColour(juce::Label::outlineColourId, juce::Colours::white);
    juce::ComboBox box;
    box.setBounds(0, 0, 120, 24);
    // The direction is an argument of drawScrollbar, so this one vertical bar serves both the
    // vertical and the horizontal row.
    juce::ScrollBar scrollbar(true);
    juce::TextEditor editor;
    editor.setBounds(0, 0, 100, 24);
    juce::TableHeaderComponent header;
    header.setBounds(0, 0, 200, 22);
    // The name, id and width are repeated in the "table column" row, which draws this column.
    header.addColumn("level", 1, 100);

    const Drawing drawings[] = {
        {"text button background", 80, 24, [&](auto& g, auto& l)
         { l.drawButtonBackground(g, textButton, {}, false, false); }},
        {"text button text", 80, 24, [&](auto& g, auto& l)
         { l.drawButtonText(g, textButton, false, false); }},
        {"toggle button", 70, 20, [&](auto& g, auto& l)
         { l.drawToggleButton(g, toggle, false, false); }},
        {"drawable button", 30, 30, [&](auto& g, auto& l)
         { l.drawDrawableButton(g, drawableButton, true, false); }},
        {"label", 90, 20, [&](auto& g, auto& l)
         { l.drawLabel(g, label); }},
        {"combo box", 120, 24, [&](auto& g, auto& l)
         { l.drawComboBox(g, 120, 24, false, 0, 0, 120, 24, box); }},
        {"popup menu background", 150, 120, [&](auto& g, auto& l)
         { l.drawPopupMenuBackground(g, 150, 120); }},
        {"popup menu section header", 150, 20, [&](auto& g, auto& l)
         { l.drawPopupMenuSectionHeader(g, {0, 0, 150, 20}, "Presets"); }},
        {"vertical scrollbar", 10, 150, [&](auto& g, auto& l)
         { l.drawScrollbar(g, scrollbar, 0, 0, 10, 150, true, 30, 50, false, false); }},
        {"horizontal scrollbar", 150, 10, [&](auto& g, auto& l)
         { l.drawScrollbar(g, scrollbar, 0, 0, 150, 10, false, 30, 50, false, false); }},
        {"tooltip", 140, 40, [&](auto& g, auto& l)
         { l.drawTooltip(g, "Gain\nThe output level", 140, 40); }},
        {"table header", 200, 22, [&](auto& g, auto& l)
         { l.drawTableHeaderBackground(g, header); }},
        {"table column", 100, 22, [&](auto& g, auto& l)
         { l.drawTableHeaderColumn(g, header, "level", 1, 100, 22, false, false, juce::TableHeaderComponent::sortedForwards); }},
        {"text editor", 100, 24, [&](auto& g, auto& l)
         { l.fillTextEditorBackground(g, 100, 24, editor); l.drawTextEditorOutline(g, 100, 24, editor); }},
        {"tree opener", 16, 16, [&](auto& g, auto& l)
         { l.drawTreeviewPlusMinusBox(g, {0, 0, 16, 16}, juce::Colours::black, false, true); }},
        {"corner resizer", 16, 16, [&](auto& g, auto& l)
         { l.drawCornerResizer(g, 16, 16, false, false); }},
        {"resizable frame", 100, 80, [&](auto& g, auto& l)
         { l.drawResizableFrame(g, 100, 80, juce::BorderSize<int>(4)); }},
    };

    for (const auto& drawing : drawings)
    {
        // Names the failing row, since the two checks below are the same source lines for each
        // drawing.
        SCOPED_TRACE(drawing.label);
        Canvas canvas(drawing.width, drawing.height);
        canvas.paint([&](juce::Graphics& g)
                     { drawing.paint(g, *look); });
        // A low bar on purpose: it proves that something was painted without fixing how the
        // control looks.
        EXPECT_GT(canvas.countInside(), 10);
        EXPECT_EQ(canvas.countOutside(), 0);
    }
}

// Probes one or two points per control. Each point is chosen to lie in a plain area, clear of text
// and edges, and the tolerance allows for rounding when a translucent colour is stored and read
// back.
TEST_F(LookTest, DrawingsUseThePalette)
{
    // Combo box body: the deep background at a quarter opacity.
    juce::ComboBox box;
    box.setBounds(0, 0, 120, 24);
    Canvas combo(120, 24);
    combo.paint([&](juce::Graphics& g)
                { look->drawComboBox(g, 120, 24, false, 0, 0, 120, 24, box); });
    EXPECT_TRUE(coloursNear(combo.at(20, 12), look->getPalette().deepBackground.withAlpha(0.25f), 6));
    // Checks an effect on the control instead of a pixel: once the box has been drawn, its text is
    // centred.
    EXPECT_EQ(box.getJustificationType(), juce::Justification(juce::Justification::centred));

    // Scrollbar thumb in the outline colour.
    juce::ScrollBar scrollbar(true);
    Canvas bar(10, 150);
    bar.paint([&](juce::Graphics& g)
              { look->drawScrollbar(g, scrollbar, 0, 0, 10, 150, true, 30, 50, false, false); });
    // The thumb starts at 30 and is 50 long, so it covers y 30 to 79 and y 55 is its middle.
    EXPECT_TRUE(coloursNear(bar.at(3, 55), look->getPalette().outline, 4));

    // Section header filled with the panel colour, turned by its position (none at the origin).
    Canvas header(150, 20);
    // The one-letter title keeps the text short, so the probe at x 140 sees the bare fill.
    header.paint([&](juce::Graphics& g)
                 { look->drawPopupMenuSectionHeader(g, {0, 0, 150, 20}, "x"); });
    EXPECT_TRUE(coloursNear(header.at(140, 2), look->getPalette().panel, 1));

    // Resizer triangle in the text colour at alpha 0.15.
    Canvas resizer(20, 20);
    resizer.paint([&](juce::Graphics& g)
                  { look->drawCornerResizer(g, 20, 20, false, false); });
    // In a 20 by 20 box the triangle takes the lower right half: (16, 14) lies inside it, while
    // (2, 2) is in the opposite corner and has to stay transparent.
    EXPECT_TRUE(coloursNear(resizer.at(16, 14), look->getPalette().text.withAlpha(0.15f), 8));
    EXPECT_EQ(resizer.at(2, 2).getAlpha(), 0);
}

// Follows one button through a series of changes. Properties set along the way stay set, so the
// order of the blocks matters.
TEST_F(LookTest, ButtonFaceFollowsItsProperties)
{
    juce::TextButton button;
    button.setBounds(0, 0, 60, 30);
    // Red for off and blue for on lie far apart in hue, 0 against about 0.67, so the hue of a
    // pixel tells which of the two was used.
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::red);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::blue);

    // Paints the button onto a new canvas and hands the canvas back. The button is captured by
    // reference, so each call shows the properties it has at that moment.
    const auto face = [&](bool on)
    {
        Canvas canvas(60, 30);
        canvas.paint([&](juce::Graphics& g)
                     { paintAsButton(g, button, false, false, on); });
        return canvas;
    };

    {
        const auto canvas = face(true);
        EXPECT_EQ(canvas.countOutside(0), 0);
        EXPECT_EQ(canvas.at(1, 1).getAlpha(), 0) << "rounded corners";
        // 45 % of 255 is 114.75, which may be stored as 115 and read back as 0.451; the limit of
        // 0.46 leaves room for that.
        EXPECT_LE(canvas.at(30, 2).getFloatAlpha(), 0.46f) << "the face is never more than 45 % opaque";
        // Compares hue alone, because shading and opacity change the other parts of the colour.
        EXPECT_LT(std::abs(canvas.at(30, 5).getHue() - juce::Colours::blue.getHue()), 0.02f);
    }
    {
        // Off: the off colour with its saturation held to a third.
        const auto canvas = face(false);
        // Pure red has a saturation of 1, so a reading near 0.33 shows that the limit was applied.
        EXPECT_NEAR(canvas.at(30, 3).getSaturation(), 0.33f, 0.05f);
    }

    // Looks at the same corner pixel that was transparent with rounded corners.
    button.getProperties().set("square", true);
    EXPECT_GT(face(true).at(1, 1).getAlpha(), 0) << "square corners";

    // The value is false on purpose. The property counts by being present, so the button shows its
    // on colour although it is painted as off.
    button.getProperties().set("alwaysOn", false);
    EXPECT_LT(std::abs(face(false).at(30, 5).getHue() - juce::Colours::blue.getHue()), 0.02f) << "alwaysOn: any value";

    // Only the width shrinks, to 9, while the height stays at 30. The empty canvas therefore comes
    // from the narrowness, and neither the on state nor the properties set above override it.
    button.setBounds(0, 0, 9, 30);
    Canvas small(9, 30);
    small.paint([&](juce::Graphics& g)
                { paintAsButton(g, button, false, false, true); });
    EXPECT_EQ(small.countInside(), 0);
}

TEST_F(LookTest, SmallControlsDrawNoText)
{
    juce::TextButton button("Press");
    // Wide enough for the word but just 11 high, so it is the height that suppresses the text.
    button.setBounds(0, 0, 60, 11);
    Canvas buttonText(60, 11);
    buttonText.paint([&](juce::Graphics& g)
                     { look->drawButtonText(g, button, false, false); });
    EXPECT_EQ(buttonText.countInside(), 0);

    juce::Label label("label", "Text");
    // With an opaque background, a single text pixel would show up as a colour other than navy.
    label.setColour(juce::Label::backgroundColourId, juce::Colours::navy);
    label.setBounds(0, 0, 9, 20);
    Canvas narrow(9, 20);
    narrow.paint([&](juce::Graphics& g)
                 { look->drawLabel(g, label); });
    // Asserting stops at the first wrong pixel instead of reporting up to 180 of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(narrow.at(x, y), juce::Colours::navy);
}

TEST_F(LookTest, PasswordLabelsShowAsterisks)
{
    // Name and text are separate arguments because the name alone decides whether the text is
    // hidden.
    const auto paintLabel = [&](const juce::String& name, const juce::String& text)
    {
        juce::Label label(name, text);
        label.setBounds(0, 0, 140, 24);
        Canvas canvas(140, 24);
        canvas.paint([&](juce::Graphics& g)
                     { look->drawLabel(g, label); });
        return canvas;
    };

    // The word sits inside a longer name and in capitals, so neither an exact nor a case-sensitive
    // match would pass. The six letters of "secret" become six asterisks.
    const auto hidden = paintLabel("userPASSWORD", "secret");
    EXPECT_TRUE(hidden.samePixels(paintLabel("plain", "******")));
    // Guards the check above, which would also pass if neither label drew any text.
    EXPECT_FALSE(hidden.samePixels(paintLabel("plain", "secret")));

    // A text that itself contains the word is drawn as it is.
    EXPECT_TRUE(paintLabel("Password", "my password").samePixels(paintLabel("plain", "my password")));
}

TEST_F(LookTest, TableColumnNamesAreCapitalised)
{
    juce::TableHeaderComponent header;
    // Passes no sort flags, so the canvas holds the name without a triangle.
    const auto paintColumn = [&](const juce::String& name)
    {
        Canvas canvas(100, 22);
        canvas.paint([&](juce::Graphics& g)
                     { look->drawTableHeaderColumn(g, header, name, 1, 100, 22, false, false, 0); });
        return canvas;
    };

    // The name is cut at the underscore and the rest gets a capital first letter: "user_name"
    // becomes "User".
    EXPECT_TRUE(paintColumn("user_name").samePixels(paintColumn("User")));
    EXPECT_TRUE(paintColumn("USER_NAME").samePixels(paintColumn("User")));
    EXPECT_TRUE(paintColumn("level").samePixels(paintColumn("Level")));
    EXPECT_TRUE(paintColumn("x").samePixels(paintColumn("X")));
    // Without an underscore the remaining letters keep their case, so "LEVEL" stays in capitals
    // while "level" becomes "Level".
    EXPECT_FALSE(paintColumn("level").samePixels(paintColumn("LEVEL")));

    // Sorted columns get an accent triangle at their right end; unsorted ones none.
    Canvas sorted(100, 22);
    sorted.paint([&](juce::Graphics& g)
                 { look->drawTableHeaderColumn(g, header, "a", 1, 100, 22, false, false, juce::TableHeaderComponent::sortedBackwards); });
    EXPECT_TRUE(coloursNear(sorted.at(83, 11), look->getPalette().accent, 8));
    // The same pixel is empty for an unsorted column, so the accent found above belongs to the
    // triangle and not to the name.
    EXPECT_EQ(paintColumn("a").at(83, 11).getAlpha(), 0);
}

TEST_F(LookTest, TabWidthIsLimitedByTheTabDepth)
{
    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    // An index of -1 appends, so the short tab is number 0 and the long one number 1.
    bar.addTab("ab", juce::Colours::grey, -1);
    bar.addTab(juce::String::repeatedString("wide text ", 20), juce::Colours::grey, -1);

    // With a depth of 20, the two-letter tab gets three times the depth, 60, and the 200-character
    // tab stops at nine times the depth, 180.
    EXPECT_EQ(look->getTabButtonBestWidth(*bar.getTabButton(0), 20), 60);
    EXPECT_EQ(look->getTabButtonBestWidth(*bar.getTabButton(1), 20), 180);
}

TEST_F(LookTest, TooltipBoundsFollowThePointerAndStayInside)
{
    const juce::Rectangle<int> screen(0, 0, 1000, 800);

    const auto free = look->getTooltipBounds("Gain", {100, 100}, screen);
    // The tip sits 12 to the right of the pointer and 20 below it.
    EXPECT_EQ(free.getPosition(), juce::Point<int>(112, 120));
    EXPECT_GT(free.getWidth(), 16);
    EXPECT_GT(free.getHeight(), 12);

    // Near the right edge the tip is moved left just enough, not flipped to the pointer's other side.
    const auto edge = look->getTooltipBounds("Gain", {990, 100}, screen);
    EXPECT_EQ(edge.getRight(), 1000);
    EXPECT_EQ(edge.getWidth(), free.getWidth());
    EXPECT_EQ(edge.getY(), 120);

    // A long text wraps at 400 and the area limits the size.
    const auto tiny = look->getTooltipBounds(juce::String::repeatedString("long words ", 100), {5, 5}, {0, 0, 200, 100});
    EXPECT_TRUE(juce::Rectangle<int>(0, 0, 200, 100).contains(tiny));
}

TEST_F(LookTest, ZeroBorderFrameDrawsNothing)
{
    Canvas canvas(100, 80);
    canvas.paint([&](juce::Graphics& g)
                 { look->drawResizableFrame(g, 100, 80, juce::BorderSize<int>()); });
    EXPECT_EQ(canvas.countInside(), 0);

    Canvas framed(100, 80);
    framed.paint([&](juce::Graphics& g)
                 { look->drawResizableFrame(g, 100, 80, juce::BorderSize<int>(5)); });
    // A border of 5 covers rows 0 to 4. Row 4 is painted and row 1 is not, so the frame is a line
    // along the inner edge of the border and not a filled band.
    EXPECT_TRUE(coloursNear(framed.at(40, 4), look->getPalette().background, 1));
    EXPECT_EQ(framed.at(40, 40).getAlpha(), 0) << "the inner area is left alone";
    EXPECT_EQ(framed.at(40, 1).getAlpha(), 0);
}

TEST_F(LookTest, TextEditorOutlineShowsItsState)
{
    juce::TextEditor editor;
    editor.setBounds(0, 0, 80, 20);
    // Uses a new canvas for each call, so the half transparent outline of the disabled editor is
    // not blended over the earlier one. The probe is the middle of the top row.
    const auto outlineAt = [&]
    {
        Canvas canvas(80, 20);
        canvas.paint([&](juce::Graphics& g)
                     { look->drawTextEditorOutline(g, 80, 20, editor); });
        return canvas.at(40, 0);
    };

    EXPECT_TRUE(coloursNear(outlineAt(), look->getPalette().outline, 1));
    editor.setEnabled(false);
    EXPECT_TRUE(coloursNear(outlineAt(), look->getPalette().outline.withAlpha(0.5f), 3));

    // The editor is still disabled from the step above, which this check relies on.
    Canvas background(80, 20);
    background.paint([&](juce::Graphics& g)
                     { look->fillTextEditorBackground(g, 80, 20, editor); });
    EXPECT_TRUE(coloursNear(background.at(40, 10), look->getPalette().panel, 1)) << "disabled editors take the panel colour";
}
