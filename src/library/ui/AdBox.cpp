/*
 * Builds an advert panel from one service reply, then draws a coin-toss on whether to show it. The
 * constructor stops at the first missing piece, so a box without a reply or a cached picture keeps
 * just its hidden self and the close button. Painting lays the picture over a gradient, with a
 * dark strip at the bottom for the headline and buttons, which resized() places from right to
 * left. Following the parent's size runs through parentSizeChanged(), and closing ends in
 * self-deletion.
 */
#include "library/ui/AdBox.h"

#include "online/LocalFileForDownload.h"
#include "online/PictureFiles.h"
#include "ui/look/PanelOutline.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Not owned: whoever sets it keeps the generator alive until it is set back to nullptr.
juce::Random* randomForTests = nullptr;
} // namespace

void AdBox::setRandomForTests(juce::Random* generator)
{
    randomForTests = generator;
}

AdBox::AdBox()
{
    addAndMakeVisible(closeButton);
    closeButton.setButtonText("Close");
    closeButton.addListener(this);
    closeButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    const auto reply = apiAdaptor.get_PluginAPI_Ad();
    if (!reply.isValid())
        return;
    const juce::URL imageUrl(reply["image_url"].toString());
    if (!API_Adaptor::check_image_downloaded(imageUrl))
        return;

    // A cached file that declares an enormous picture counts as one that does not decode.
    adImage = ovlin::online::decodePictureWithinLimit(getLocalFileForDownload(imageUrl));

    downloadLink = makeLink("Download", reply["download_link"].toString());
    readMoreLink = makeLink("Read More", reply["view_link"].toString());
    if (reply.hasProperty("headline"))
        headline = reply["headline"].toString();

    auto& random = randomForTests != nullptr ? *randomForTests : juce::Random::getSystemRandom();
    // nextDouble() lies in 0 to just under 1, so 0.97 shows the box and 0.95 does not.
    if (random.nextDouble() > showProbabilityThreshold)
        setVisible(true);

    setAlwaysOnTop(true);
    setRepaintsOnMouseActivity(true);
    toFront(true);
}

AdBox::~AdBox()
{
    closeButton.removeListener(this);
    downloadLink.reset();
    readMoreLink.reset();
}

std::unique_ptr<WebLinkButton> AdBox::makeLink(const juce::String& text, const juce::String& address)
{
    const juce::URL url(address.trim());
    // No link is made unless both checks accept the address; callers must expect nullptr, as
    // resized() does.
    if (!juce::URL::isProbablyAWebsiteURL(address.trim()) || !ovlin::library::isWebPageAddress(url))
        return nullptr;
    auto link = std::make_unique<WebLinkButton>(text, url);
    addAndMakeVisible(*link);
    link->setFont(juce::Font(15.0f, juce::Font::bold), true, juce::Justification::centred);
    link->addListener(this);
    return link;
}

void AdBox::paint(juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();
    const float w = (float) W, h = (float) H;
    const float hue = w / 15000.0f;

    const auto background = findColour(StyleSheet::backgroundColourId);
    g.setGradientFill(juce::ColourGradient(background, 0.0f, 0.0f, background.withMultipliedBrightness(0.75f).withRotatedHue(hue), 0.0f, h, false));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 4.0f);

    const auto contrast = findColour(StyleSheet::contrastColourId);
    g.setGradientFill(juce::ColourGradient(contrast, 0.0f, 0.0f, contrast.withMultipliedBrightness(1.2f).withRotatedHue(hue), 0.0f, h, false));
    // Half the 1.5 stroke falls on each side of its path, so the 0.75 inset keeps the border
    // inside the bounds.
    g.drawRoundedRectangle(0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);

    if (!adImage.isValid())
        return;
    g.drawImageWithin(adImage, 0, 0, W, H, juce::RectanglePlacement::centred);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRect(2, H - 32, W - 4, 30);
    if (headline.isNotEmpty())
    {
        g.setColour(findColour(StyleSheet::accentColourId));
        g.drawFittedText(headline, 8, H - 29, W / 2, 25, juce::Justification::centredLeft, 1, 1.0f);
    }

    if (W < 8 || H < 8)
        return;
    paintPanelOutline(g, *this, isMouseOverOrDragging(true), hasKeyboardFocus(true));
}

void AdBox::resized()
{
    const int W = getWidth(), H = getHeight();
    closeButton.setBounds(W - 100, H - 30, 60, 25);
    // At width 400 Close starts at 300, Download at 200 and Read More at 100; with no download
    // link, Read More moves up to 200.
    int left = closeButton.getX();
    if (downloadLink != nullptr)
    {
        downloadLink->setBounds(left - 100, H - 30, 100, 25);
        left = downloadLink->getX();
    }
    if (readMoreLink != nullptr)
        readMoreLink->setBounds(left - 100, H - 30, 100, 25);
    repaint();
}

void AdBox::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setSize(parent->getWidth(), parent->getHeight());
}

void AdBox::parentHierarchyChanged()
{
    parentSizeChanged();
}

void AdBox::buttonClicked(juce::Button* button)
{
    // The links report here too, because makeLink() registers this listener; their clicks must not
    // close the box.
    if (button != &closeButton)
        return;
    // Deleting the box deletes its animator too, which ends the proxy's fade at once: the advert
    // leaves its parent immediately.
    animator.animateComponent(this, getBounds(), 0.0f, closeFadeMs, true, 1.0, 1.0);
    // No member may be touched after this, and the box must have been created with new.
    delete this;
}
