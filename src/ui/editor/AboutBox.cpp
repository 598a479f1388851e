/*
 * Puts a small self-owned window on the desktop, paints it and takes it down again. The
 * constructor does all the setting up, so creating the object is enough to show it. Sizing it runs
 * the layout, and each paint rereads the colours and the year. Closing hides the box at once and
 * leaves the deletion to a later message.
 */
#include "ui/editor/AboutBox.h"

#include "OvlinBinaryData.h"

#ifndef OVLIN_VERSION_TEXT
#define OVLIN_VERSION_TEXT "1.0.0"
#endif
#ifndef OVLIN_MAKER_WEBSITE
#define OVLIN_MAKER_WEBSITE "https://quenmoor.example"
#endif

AboutBox::AboutBox() : link(makerName, makerWebsite())
{
    // Null when the data can't be decoded; paint then leaves the logo out.
    logo = juce::Drawable::createFromImageData(OvlinBinary::Quenmoor_Logo_png, (size_t) OvlinBinary::Quenmoor_Logo_pngSize);
    // With true the link derives its font height from its own bounds, so the 15 here doesn't fix
    // the size drawn.
    link.setFont(juce::Font(15.0f, juce::Font::bold), true, juce::Justification::centred);
    closeButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible(closeButton);
    addAndMakeVisible(link);
    closeButton.addListener(this);
    link.addListener(this);

    addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    setVisible(true);
    centreWithSize(boxWidth, boxHeight);
    setAlwaysOnTop(true);
    setRepaintsOnMouseActivity(true);
    // False raises the box without taking the keyboard focus.
    toFront(false);
}

AboutBox::~AboutBox()
{
    closeButton.removeListener(this);
    link.removeListener(this);
}

juce::String AboutBox::versionText()
{
    return OVLIN_VERSION_TEXT;
}

juce::URL AboutBox::makerWebsite()
{
    return juce::URL(OVLIN_MAKER_WEBSITE);
}

// The sign is given as UTF-8 bytes and has to go through CharPointer_UTF8, as a plain char pointer
// is expected to hold ASCII. For 2026 the range reads "2024-2026"; for the first year itself it
// reads "2024-2024".
juce::String AboutBox::rightsNotice(int year)
{
    return juce::String(juce::CharPointer_UTF8("\xc2\xa9 ")) + juce::String(firstYear) + "-" + juce::String(year) + " " + makerName;
}

juce::String AboutBox::creditsLine()
{
    return "Ovlin EQ by Quenmoor Software. Typeface Lato by Lukasz Dziedzic, under the SIL Open Font License.";
}

void AboutBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // 145 wide and ending 20 pixels inside the right edge, where the texts below end (placed 122
    // from the edge it would reach 23 pixels beyond the box and cut the maker's name).
    link.setBounds(w - 165, 110, 145, 20);
    closeButton.setBounds(w - 70, h - 30, 60, 25);
    repaint();
}

// The link reports its clicks here too and is ignored, as it opens its address itself. The closing
// flag keeps a second click from posting another deletion.
void AboutBox::buttonClicked(juce::Button* button)
{
    if (button != &closeButton || closing)
        return;
    closing = true;
    setVisible(false);
    // Posted because the button is still inside its own click callback and is a member of the box.
    // The safe pointer turns null if shut-down deletes the box first, and deleting null does
    // nothing.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<AboutBox>(this)]
                                    { delete safe.getComponent(); });
}

void AboutBox::paint(juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = w / 15000.0f;
    const auto bg = findColour(StyleSheet::backgroundColourId);
    g.setGradientFill(juce::ColourGradient(bg, 0.0f, 0.0f, bg.withMultipliedBrightness(0.75f).withRotatedHue(r), 0.0f, h, false));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);

    const auto contrast = findColour(StyleSheet::contrastColourId);
    g.setGradientFill(juce::ColourGradient(contrast, 0.0f, 0.0f, contrast.withMultipliedBrightness(1.2f).withRotatedHue(r), 0.0f, h, false));
    // Inset by half the 1.5 line width so that the whole stroke falls inside the box; the limits
    // keep the size from going negative.
    g.drawRoundedRectangle(juce::Rectangle<float>(0.75f, 0.75f, juce::jmax(0.0f, w - 1.5f), juce::jmax(0.0f, h - 1.5f)), 4.0f, 1.5f);

    // At a height of 250 this is a 300-pixel square starting at (-50, -25), so its edges are cut
    // off by the box. It is drawn at 0.3 opacity ahead of the texts, which stay on top.
    if (logo != nullptr)
        logo->drawWithin(g, juce::Rectangle<float>(-h / 5.0f, -h / 10.0f, 1.2f * h, 1.2f * h), juce::RectanglePlacement::stretchToFit, 0.3f);

    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(11.0f));
    g.drawText("v" + versionText(), juce::Rectangle<float>(20.0f, 40.0f, w - 40.0f, 12.0f), juce::Justification::centredRight);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.drawText(currentRightsNotice(), juce::Rectangle<float>(20.0f, 2.0f * h / 3.0f - 35.0f, w - 40.0f, 15.0f), juce::Justification::centredRight);
    g.setColour(juce::Colours::goldenrod);
    g.drawFittedText(creditsLine(), juce::Rectangle<int>(20, (int) (2.0f * h / 3.0f + 5.0f), (int) w - 40, 15), juce::Justification::right, 3);
}
