/*
 * Draws the stock widgets: scroll bars, buttons, editors, menus, labels, tooltips, tabs and table
 * headers. The framework calls the overrides with a graphics context and the component, and a few
 * measure instead of painting, so measuring and drawing code have to stay in step. Colours asked
 * of a component let that component's own overrides win, while those asked of the look itself, or
 * read from its palette, do not. Plain and drawable button backgrounds both go through
 * paintAsButton. Painting is not entirely free of side effects: drawing a combo box or a numeric
 * label also sets a property on that component.
 */
#include "ui/look/StyleSheet.h"

#include "ui/look/PaintAsButton.h"

namespace
{
// Neighbouring controls differ slightly in hue, by their position in the parent.
float positionHueTurn(const juce::Component& c) { return (float) (c.getX() + c.getY()) / 15000.0f; }
} // namespace

//==============================================================================
// Scrollbars

void StyleSheet::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                               bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour(scrollbar.findColour(juce::ScrollBar::backgroundColourId));
    g.fillRect(x, y, width, height);

    const auto xf = (float) x;
    const auto yf = (float) y;
    const auto wf = (float) width;
    const auto hf = (float) height;

    juce::Path slot;
    // A corner radius of half the breadth gives the slot round ends. At the default breadth of 10
    // the slot is 8 wide with radius 4, and the thumb inside it is 6 wide with radius 3.
    const float slotBreadth = isScrollbarVertical ? wf - 2.0f : hf - 2.0f;
    slot.addRoundedRectangle(xf + 1.0f, yf + 1.0f, wf - 2.0f, hf - 2.0f, slotBreadth * 0.5f);

    juce::Path thumb;
    // With no thumb size the path stays empty, and the method returns once the slot is painted.
    // The thumb position is already in the component's coordinates, so neither x nor y is added to
    // it along the bar.
    if (thumbSize > 0)
    {
        if (isScrollbarVertical)
            thumb.addRoundedRectangle(xf + 2.0f, (float) thumbStartPosition + 2.0f, wf - 4.0f, (float) thumbSize - 4.0f, (wf - 4.0f) * 0.5f);
        else
            thumb.addRoundedRectangle((float) thumbStartPosition + 2.0f, yf + 2.0f, (float) thumbSize - 4.0f, hf - 4.0f, (hf - 4.0f) * 0.5f);
    }

    const auto thumbColour = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    juce::Colour slotA, slotB;
    // This asks the look, not the scroll bar, whether a track colour exists. Without one the slot
    // is shaded from the thumb colour, under about 27% black (0x44 of 255) at one side and about
    // 10% (0x19) at the other, so it follows a change of thumb colour.
    if (isColourSpecified(juce::ScrollBar::trackColourId))
    {
        slotA = slotB = scrollbar.findColour(juce::ScrollBar::trackColourId);
    }
    else
    {
        slotA = thumbColour.overlaidWith(juce::Colour(0x44000000));
        slotB = thumbColour.overlaidWith(juce::Colour(0x19000000));
    }

    // The shading runs across the bar: left to right on a vertical bar, top to bottom on a horizontal one.
    const auto across = [&](juce::Colour from, juce::Colour to, float start, float end)
    {
        // Start and end are fractions of the bar's breadth, and beyond them the gradient holds its
        // end colours. On a vertical bar 10 wide at x = 0, 0.0 to 0.7 runs from 0 to 7 and the
        // last 3 pixels stay flat.
        return isScrollbarVertical ? juce::ColourGradient(from, xf + start * wf, 0.0f, to, xf + end * wf, 0.0f, false)
                                   : juce::ColourGradient(from, 0.0f, yf + start * hf, to, 0.0f, yf + end * hf, false);
    };

    g.setGradientFill(across(slotA, slotB, 0.0f, 0.7f));
    g.fillPath(slot);
    // A second pass over the same slot darkens only its far edge, as the gradient is fully
    // transparent up to 60% of the breadth.
    g.setGradientFill(across(juce::Colours::transparentBlack, juce::Colour(0x19000000), 0.6f, 1.0f));
    g.fillPath(slot);

    if (thumb.isEmpty())
        return;

    g.setColour(thumbColour);
    g.fillPath(thumb);

    {
        // The shade covers only the far half of the thumb. The clip is intersected with the
        // current one, so passing the full width or height from the middle does no harm, and the
        // saved state must end before the outline is stroked or half of the outline would be lost.
        juce::Graphics::ScopedSaveState state(g);
        if (isScrollbarVertical)
            g.reduceClipRegion(x + width / 2, y, width, height);
        else
            g.reduceClipRegion(x, y + height / 2, width, height);
        g.setGradientFill(across(juce::Colour(0x10000000), juce::Colours::transparentBlack, 0.0f, 0.7f));
        g.fillPath(thumb);
    }

    g.setColour(juce::Colour(0x4c000000));
    g.strokePath(thumb, juce::PathStrokeType(0.4f));
}

int StyleSheet::getDefaultScrollbarWidth()
{
    return 10;
}

//==============================================================================
// Buttons

void StyleSheet::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The background colour passed in is ignored; the button, its hover and pressed flags and its
    // toggle state decide the picture.
    paintAsButton(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.getToggleState());
}

void StyleSheet::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int W = button.getWidth();
    const int H = button.getHeight();
    // The text box is inset by 4 pixels on each side, so a 12 pixel button leaves just 4 for text;
    // anything smaller shows no label.
    if (W < 12 || H < 12)
        return;

    g.setFont(getTextButtonFont(button, H));

    // Setting the lightness to 0.86 gives a pale text whatever the lightness of the "on" colour,
    // which contributes mainly its hue. The position then turns the hue slightly: x + y = 300
    // gives 0.02 of a turn, about 7 degrees.
    auto colour = button.findColour(juce::TextButton::buttonOnColourId)
                      .brighter(0.3f)
                      .withLightness(0.86f)
                      .withRotatedHue(positionHueTurn(button));
    // The two dimming steps are independent, so a disabled button that is also off gets both: a
    // third of the opacity and two thirds of the brightness.
    if (!button.isEnabled())
        colour = colour.withAlpha(0.33f);
    if (!button.getToggleState())
        colour = colour.withMultipliedBrightness(0.66f);

    g.setColour(colour);
    g.drawFittedText(button.getButtonText(), 4, 4, W - 8, H - 8, juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int W = button.getWidth();
    const int H = button.getHeight();

    auto colour = juce::Colours::gold;
    // Being on is shown by gold alone. When off, the outline and text share the text colour at a
    // third of its opacity and half its saturation.
    if (!button.getToggleState())
    {
        const auto text = button.findColour(textColourId).withAlpha(0.33f);
        colour = text.withSaturation(text.getSaturation() * 0.5f);
    }

    g.setColour(colour);
    g.drawRoundedRectangle(1.0f, 1.0f, (float) (W - 2), (float) (H - 2), 5.0f, 0.7f);

    // The height follows the button up to a limit: 12 pixels high gives a 9 point text, and from
    // 16 pixels upwards it stays at 12.
    g.setFont(inEmbeddedFace(g.getCurrentFont().withHeight(juce::jmin((float) H * 0.75f, 12.0f))));
    g.drawFittedText(button.getButtonText(), 0, 0, W, H, juce::Justification::centred, 10);
}

void StyleSheet::drawDrawableButton(juce::Graphics& g, juce::DrawableButton& button, bool shouldDrawButtonAsHighlighted,
                                    bool shouldDrawButtonAsDown)
{
    // The button draws its own images; there is no text label in any style.
    paintAsButton(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.getToggleState());
}

//==============================================================================
// Tree views and text editors

void StyleSheet::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                          bool isOpen, bool isMouseOver)
{
    juce::Path triangle;
    // The shape is built in a unit square and scaled afterwards. Closed gives (0,0), (1,0.5),
    // (0,1), pointing right; open gives (0,0), (1,0), (0.5,1), pointing down.
    triangle.addTriangle(0.0f, 0.0f, 1.0f, isOpen ? 0.0f : 0.5f, isOpen ? 0.5f : 0.0f, 1.0f);

    g.setColour(backgroundColour.contrasting().withAlpha(isMouseOver ? 0.8f : 0.5f).withBrightness(0.5f));
    // A quarter of the height is taken off above and below, so a row box 16 high leaves 8 for the
    // triangle, which keeps its proportions when fitted.
    const auto target = area.reduced(2.0f, area.getHeight() / 4.0f);
    g.fillPath(triangle, triangle.getTransformToScaleToFit(target, true));
}

void StyleSheet::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour(editor.isEnabled() ? editor.findColour(juce::TextEditor::backgroundColourId)
                                   : editor.findColour(panelColourId));
    g.fillRect(0, 0, width, height);
}

void StyleSheet::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour(juce::TextEditor::outlineColourId);
    if (editor.isEnabled())
    {
        // Passing true also counts focus held by a child of the editor. A read-only editor keeps
        // the plain outline even when focused, since typing has no effect there.
        if (editor.hasKeyboardFocus(true) && !editor.isReadOnly())
            colour = editor.findColour(juce::TextEditor::focusedOutlineColourId);
    }
    else
    {
        colour = colour.withAlpha(0.5f);
    }

    g.setColour(colour);
    g.drawRect(0, 0, width, height, 1);
}

//==============================================================================
// Popup menus

void StyleSheet::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // The tint depends on the menu's size: 200 by 300 gives 500 * 1.1 / 15000, about 0.037 of a
    // turn or 13 degrees.
    const auto hueTurn = (float) ((double) (width + height) * 1.1 / 15000.0);
    const auto w = (float) width;
    const auto h = (float) height;

    // The gradient is radial, centred on the top left corner and reaching its second colour at the
    // bottom right one.
    juce::ColourGradient gradient(findColour(panelColourId), 0.0f, 0.0f,
                                  findColour(backgroundColourId).darker(0.4f).withRotatedHue(hueTurn), w, h, true);
    g.setGradientFill(gradient);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 4.0f);

    // Only the two colour stops are replaced, so the outline keeps the geometry of the fill. Index
    // 0 is the corner stop and index 1 the far one.
    gradient.setColour(0, findColour(contrastColourId));
    gradient.setColour(1, findColour(contrastColourId).withRotatedHue(hueTurn));
    g.setGradientFill(gradient);
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    const float hueTurn = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;

    g.setColour(findColour(panelColourId).withRotatedHue(hueTurn));
    g.fillRect(area);

    // Made bold; the look sets bold text in the same semi-bold face, so the embedded face is kept.
    g.setFont(getPopupMenuFont());
    g.setColour(findColour(juce::PopupMenu::headerTextColourId).withRotatedHue(hueTurn));
    // The text sits at the bottom of a box only 80% as high as the area, which lifts it clear of
    // the lower edge: in a 30 pixel header it ends at 24.
    g.drawFittedText(sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                     juce::Justification::bottomLeft, 1);
}

//==============================================================================
// Combo boxes and labels

void StyleSheet::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour(box.findColour(deepBackgroundColourId).withAlpha(0.25f));
    g.fillRect(0, 0, width, height);

    const auto outline = box.findColour(outlineColourId);
    g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.0f), 0.0f, 0.0f, outline.withAlpha(0.9f), 0.0f, h, false));
    g.drawRect(0, 0, width, height, 1);

    // This changes the box itself, so a justification chosen by its owner lasts only until the
    // next paint.
    box.setJustificationType(juce::Justification::centred);

    // The arrow is laid out in a square of the shorter side, pushed to the right end by o. For a
    // 100 by 20 box m is 20 and o is 80, giving the points (90,13), (94,9) and (86,9): a triangle
    // pointing down. The button rectangle passed in is not used.
    const float m = juce::jmin(w, h);
    const float o = w - m;
    auto arrow = box.findColour(textColourId).withAlpha(0.15f);
    if (!box.isEnabled())
        arrow = arrow.withMultipliedAlpha(0.3f);

    juce::Path triangle;
    triangle.addTriangle(0.5f * m + o, 0.65f * m, 0.7f * m + o, 0.45f * m, 0.3f * m + o, 0.45f * m);
    g.setColour(arrow);
    g.fillPath(triangle);
}

void StyleSheet::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const int W = label.getWidth();
    const int H = label.getHeight();

    g.setColour(label.findColour(juce::Label::backgroundColourId));
    g.fillRect(0, 0, W, H);

    // The background is painted before this test, so a tiny label still shows its fill. During
    // editing the text is left to the editor on top, and the outline is skipped as well.
    if (W < 10 || H < 10 || label.isBeingEdited())
        return;

    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(label.isEnabled() ? 1.0f : 0.25f));
    g.setFont(label.getFont());

    // A local copy: any masking below changes what is drawn, one asterisk per character, and not
    // the label's own text.
    auto text = label.getText();
    if (label.getName().containsIgnoreCase("password") && !text.containsIgnoreCase("password"))
        text = juce::String::repeatedString("*", text.length());

    g.drawFittedText(text, 3, 3, W - 6, H - 6, label.getJustificationType(), H - 6,
                     label.getMinimumHorizontalScale());

    const auto outline = label.findColour(juce::Label::outlineColourId);
    // The test is needed because withAlpha replaces the alpha instead of scaling it: a fully
    // transparent outline would otherwise appear at half strength along the bottom.
    if (outline.getAlpha() != 0)
    {
        g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.0f), 0.0f, 0.0f, outline.withAlpha(0.5f), 0.0f, (float) H, false));
        g.drawRect(0, 0, W, H, 1);
    }
}

void StyleSheet::drawLabelRoundingNumeric(juce::Graphics& g, juce::Label& label)
{
    const int W = label.getWidth();
    const int H = label.getHeight();

    // A label copies its explicitly set colours to the editor it opens, so setting this one makes
    // typed text take the look's editor colour.
    label.setColour(juce::TextEditor::textColourId, findColour(juce::TextEditor::textColourId));

    g.setColour(label.findColour(juce::Label::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, (float) W, (float) H, 5.0f);

    const auto outline = label.findColour(juce::Label::outlineColourId);
    const auto bounds = juce::Rectangle<float>(0.0f, 0.0f, (float) W, (float) H).reduced(1.0f);

    // The open editor shows the text, so only the frame is drawn here, and only for an enabled
    // label.
    if (label.isBeingEdited())
    {
        if (label.isEnabled())
        {
            g.setColour(outline);
            g.drawRoundedRectangle(bounds, 5.0f, 2.0f);
        }
        return;
    }

    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = label.getFont();
    const auto border = label.getBorderSize();

    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
    g.setFont(font);
    // The text is cut to its first four characters, not rounded: "0.999" shows as "0.99". The line
    // count is how many font heights fit in the label, but at least one, so a very low label still
    // gets a line.
    g.drawFittedText(label.getText().substring(0, 4), border.getLeft(), border.getTop(), W - 2 * border.getRight(),
                     H - 2 * border.getBottom(), label.getJustificationType(),
                     juce::jmax(1, (int) ((float) H / font.getHeight())), label.getMinimumHorizontalScale());

    g.setColour(outline.withMultipliedAlpha(alpha));
    g.drawRoundedRectangle(bounds, 5.0f, 2.0f);
}

//==============================================================================
// Tooltips

juce::Rectangle<int> StyleSheet::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                  juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.append(tipText, getFont(juce::Font(13.0f), 0.075f));

    juce::TextLayout layout;
    // Text wider than 400 wraps. The padding added below matches drawTooltip, which starts the
    // text 8 pixels in and wraps at the width less 12; that is 4 more than measured here. Change
    // both methods together.
    layout.createLayout(text, 400.0f);

    const int w = juce::roundToInt(layout.getWidth()) + 16;
    const int h = juce::roundToInt(layout.getHeight()) + 12;

    // Kept inside the parent area by moving, never by flipping to the other side of the pointer.
    return juce::Rectangle<int>(screenPos.x + 12, screenPos.y + 20, w, h).constrainedWithin(parentArea);
}

void StyleSheet::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    const auto background = findColour(juce::TooltipWindow::backgroundColourId);
    g.setGradientFill(juce::ColourGradient(background, 0.0f, 0.0f, background.withMultipliedBrightness(0.66f), 0.0f, h, false));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 5.0f);

    const auto outline = findColour(juce::TooltipWindow::outlineColourId);
    g.setGradientFill(juce::ColourGradient(outline, 0.0f, 0.0f, outline.brighter(0.3f), 0.0f, h, false));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);

    // The first line break splits title from body. For "Gain\r\nSets the level" the title is
    // "Gain", with the carriage return trimmed, and the body starts after the break, which is why
    // a newline is appended between them. Text without a break is all drawn in the body size.
    const int lineBreak = text.indexOfChar('\n');
    if (lineBreak >= 0)
    {
        // The title line is bold; the look sets bold in the same semi-bold face.
        s.append(text.substring(0, lineBreak).trimCharactersAtEnd("\r"), getFont(juce::Font(14.0f), 0.075f), juce::Colours::white);
        s.append("\n", getFont(juce::Font(14.0f), 0.075f), juce::Colours::white);
        s.append(text.substring(lineBreak + 1), getFont(juce::Font(12.0f), 0.075f), juce::Colour(0xffd3d3d3));
    }
    else
    {
        s.append(text, getFont(juce::Font(12.0f), 0.075f), juce::Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout(s, w - 12.0f);
    layout.draw(g, {8.0f, 8.0f, (float) juce::jmax(0, width - 16), (float) juce::jmax(0, height - 16)});
}

//==============================================================================
// Windows and tabs

void StyleSheet::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path triangle;
    // A right triangle filling the lower right corner, 2 pixels short of the far edges: at 16 by
    // 16 the points are (0,14), (14,14) and (14,0).
    triangle.addTriangle(0.0f, (float) (h - 2), (float) (w - 2), (float) (h - 2), (float) (w - 2), 0.0f);
    g.setColour(findColour(textColourId).withAlpha(0.15f));
    g.fillPath(triangle);
}

void StyleSheet::drawResizableFrame(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const juce::Rectangle<int> inner(border.getLeft(), border.getTop(), w - border.getLeftAndRight(), h - border.getTopAndBottom());

    juce::Graphics::ScopedSaveState state(g);
    // With the content area excluded, the frame can only mark the border. The line lies one pixel
    // outside the content: with a border of 5 the content starts at 5 and the line is at 4.
    g.excludeClipRegion(inner);
    g.setColour(findColour(backgroundColourId));
    g.drawRect(inner.getX() - 1, inner.getY() - 1, juce::jmax(0, inner.getWidth() + 2), juce::jmax(0, inner.getHeight() + 2), 1);
}

int StyleSheet::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    const auto font = inEmbeddedFace(juce::Font((float) tabDepth * 0.6f));
    const auto width = (int) (font.getStringWidthFloat(button.getButtonText().trim()) + (float) (getTabButtonOverlap(tabDepth) * 2));
    // The 20 is added after the limits, so it widens even the longest tab. A depth of 30 limits
    // the text width to 60 to 240 and returns 80 to 260.
    return juce::jlimit(tabDepth * 2, tabDepth * 8, width) + 20;
}

//==============================================================================
// Tables

void StyleSheet::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const int W = header.getWidth();
    const int H = header.getHeight();

    g.setGradientFill(juce::ColourGradient(findColour(panelColourId), 0.0f, 0.0f, findColour(outlineColourId), 0.0f, (float) H, false));
    g.fillRect(0, 0, W, H);

    g.setColour(findColour(panelColourId));
    g.drawLine(0.0f, (float) H, (float) W, (float) H, 1.0f);
}

void StyleSheet::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                       int width, int height, bool, bool, int columnFlags)
{
    // Only the first letter is raised and the rest is kept, so "file size" becomes "File size". An
    // empty name stays empty. Only the drawn text changes, not the column's name.
    auto name = columnName.length() == 1 ? columnName.toUpperCase()
                                         : columnName.substring(0, 1).toUpperCase() + columnName.substring(1);
    if (columnName.equalsIgnoreCase("User_Name"))
        name = "User";

    g.setFont(getFont(juce::Font(13.0f, juce::Font::italic), 0.0f));
    g.setColour(palette.text.withMultipliedAlpha(0.5f));
    g.drawText(name, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // k flips the triangle. In a column 100 by 20, forwards puts the base at y = 13 and the
        // tip at 7, pointing up; backwards swaps them. It spans x = 80 to 90 with the tip at 85.
        const float k = forwards ? 0.35f : 0.65f;
        const auto h = (float) height;
        const auto o = (float) (width - height);
        juce::Path triangle;
        triangle.addTriangle(o, h - k * h, o + h / 4.0f, k * h, o + h / 2.0f, h - k * h);
        g.setColour(palette.accent);
        g.fillPath(triangle);
    }

    g.setColour(findColour(panelColourId));
    // The separator belongs to the right edge of each column and stops 3 pixels short at top and
    // bottom.
    g.drawLine((float) (width - 1), 3.0f, (float) (width - 1), (float) (height - 3));
}
