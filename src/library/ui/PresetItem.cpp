/*
 * Draws one row of a result list and lets it be dragged out as text with a small picture. The
 * row's tree supplies the label, the tags and the drag text. paint and timerCallback share
 * fadeCount: painting under the mouse sets it to zero and starts the timer, and each tick raises
 * it and repaints until fadeSteps is reached, when the timer stops itself.
 */
#include "library/ui/SearchCols.h"

#include "ui/look/StyleSheet.h"

namespace
{
constexpr int panelColour = 10001, textColour = 10006, outlineColour = 10020;
constexpr float kerning = 0.075f;
// Tag pills stop short of this x, so the name keeps some room.
constexpr int tagsLeftLimit = 120;

StyleSheet* defaultLook()
{
    // Gives null when the default look is of another class, so callers must test the result before
    // using its icons.
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

juce::String labelOf(const juce::ValueTree& item)
{
    // The presence of title decides, not its content: name is read only when the title property is
    // absent.
    return item.hasProperty("title") ? item.getProperty("title").toString() : item.getProperty("name").toString();
}
} // namespace

SearchCols::PresetColumn::PresetItem::PresetItem(juce::ValueTree item) : tree(item)
{
    // The glow follows the mouse in and out.
    setRepaintsOnMouseActivity(true);
}

SearchCols::PresetColumn::PresetItem::~PresetItem()
{
    stopTimer();
}

juce::String SearchCols::PresetColumn::PresetItem::getDragDescription() const
{
    // The order is the preference: an item with both a path and a preview_link is dragged as its
    // path. A missing property reads as empty text and falls through to the next key, and an item
    // with none of the three gives an empty description.
    for (const char* key : {"path", "download_link", "preview_link"})
        if (const auto text = tree.getProperty(key).toString(); text.isNotEmpty())
            return text;
    return {};
}

juce::Image SearchCols::PresetColumn::PresetItem::createDragImage()
{
    // An RGB image has no alpha, so the cleared corners outside the rounded box stay black instead
    // of see-through.
    juce::Image image(juce::Image::RGB, dragImageWidth, dragImageHeight, true);
    juce::Graphics g(image);
    const auto col = findColour(panelColour);
    g.setColour(col);
    g.fillRoundedRectangle(1.0f, 1.0f, 198.0f, 18.0f, 4.0f);
    const auto col1 = col.withMultipliedBrightness(1.35f);
    const auto col2 = col.withMultipliedBrightness(0.75f).withRotatedHue(200.0f / 15000.0f);
    const juce::Point<float> from(dragImageWidth * 0.2f, dragImageHeight * 0.2f), to(dragImageWidth * 0.9f, dragImageHeight * 0.9f);
    // The two outlines use the same pair of colours in opposite order, which makes the edge look
    // bevelled.
    g.setGradientFill(juce::ColourGradient(col1, from, col2, to, true));
    g.drawRoundedRectangle(1.5f, 1.5f, 197.0f, 17.0f, 4.0f, 1.5f);
    g.setGradientFill(juce::ColourGradient(col2, from, col1, to, true));
    g.drawRoundedRectangle(0.75f, 0.75f, 198.5f, 18.5f, 4.0f, 1.5f);
    g.setColour(findColour(textColour));
    g.setFont(StyleSheet::getFont(juce::Font(12.0f), kerning));
    g.drawText(labelOf(tree), 4, 4, 192, 12, juce::Justification::centredLeft, true);
    g.setColour(findColour(outlineColour));
    g.drawRect(image.getBounds(), 1);
    return image;
}

void SearchCols::PresetColumn::PresetItem::mouseDown(const juce::MouseEvent&)
{
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag(const juce::MouseEvent& e)
{
    // Drag events keep arriving while the mouse moves, so without the second test one gesture
    // would try to start a new drag again and again.
    if (e.getDistanceFromDragStart() < dragThresholdPx || isDragAndDropActive())
        return;
    // The last argument lets the drag leave this window for other JUCE windows.
    startDragging(getDragDescription(), this, juce::ScaledImage(createDragImage(), 1.0), true);
}

void SearchCols::PresetColumn::PresetItem::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 10)
        return;
    refreshColors();

    auto colour = findColour(panelColour).withMultipliedLightness(0.75f);
    if (selected)
    {
        colour = colour.withMultipliedBrightness(2.0f);
    }
    else if (isMouseOver())
    {
        // While the mouse stays on an unselected row, each tick repaints and each paint rewinds
        // the count, so the timer keeps running. Once the mouse leaves, nothing rewinds it and the
        // fade plays out.
        fadeCount = 0;
        startTimer(fadeTimerMs);
        colour = colour.withMultipliedBrightness(1.5f);
    }
    else if (fadeCount < fadeSteps)
    {
        // The factor falls from 1.5 at count 0 through 1.25 half way towards 1.0. At fadeSteps
        // this branch is skipped and the plain colour shows, so the fade ends without a jump.
        colour = colour.withMultipliedBrightness(1.5f - 0.5f * (float) fadeCount / (float) fadeSteps);
    }
    // Alternate rows darker (the first of a list included).
    if (const int index = tree.getParent().indexOf(tree); index >= 0 && index % 2 == 0)
        colour = colour.withMultipliedBrightness(0.75f);
    g.fillAll(colour);

    const auto text = findColour(textColour);
    g.setColour(text);
    g.setFont(StyleSheet::getFont(juce::Font(12.0f), kerning));
    // The icon marks a row that has neither path nor preview_link itself but whose asset child
    // offers a preview.
    const auto asset = tree.getChildWithName("asset");
    if (!tree.hasProperty("path") && !tree.hasProperty("preview_link") && asset.hasProperty("preview_link"))
    {
        if (auto* look = defaultLook())
            look->playIcon.drawWithin(g, juce::Rectangle<float>(4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                      juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.5f);
        // Set again so that the label does not depend on the colour the icon drawing leaves
        // behind.
        g.setColour(text);
        // The label starts at h, just past the square icon area. In both branches it ends at w -
        // 130.
        g.drawText(labelOf(tree), h, 0, w - 130 - h, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText(labelOf(tree), 4, 0, w - 134, h, juce::Justification::centredLeft, true);
    }

    const auto tags = tree.getProperty("tags").toString();
    if (tags.isEmpty())
        return;
    juce::StringArray list;
    list.addTokens(tags, ",", "\"");
    const auto font = StyleSheet::getFont(juce::Font(10.0f), kerning);
    g.setFont(font);
    int x = w - 4;
    // Pills are laid from the right edge, last tag first. In a row 400 wide, a tag whose text is
    // 30 wide gets a pill of 38 at x 358, and the next pill must end at 354. The first pill that
    // would pass the left limit ends the loop, so the tags before it in the list are not drawn
    // either.
    for (int i = list.size(); --i >= 0;)
    {
        const auto tag = list[i].trim();
        if (tag.isEmpty())
            continue;
        const int tw = (int) font.getStringWidthFloat(tag) + 8;
        x -= tw;
        if (x < tagsLeftLimit)
            break;
        const juce::Rectangle<float> pill((float) x, (float) (h - 16) / 2.0f, (float) tw, 16.0f);
        g.setColour(findColour(outlineColour).withAlpha(0.6f));
        g.fillRoundedRectangle(pill, 3.0f);
        g.setColour(text.withAlpha(0.2f));
        g.drawRoundedRectangle(pill, 3.0f, 1.0f);
        g.setColour(text.withAlpha(0.8f));
        g.drawText(tag, pill, juce::Justification::centred, false);
        x -= 4;
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (fadeCount < fadeSteps)
    {
        ++fadeCount;
        repaint();
    }
    else
    {
        stopTimer();
    }
}
