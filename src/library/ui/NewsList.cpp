/*
 * Asks the service for its news once and shows the reply as a column of cards. The constructor
 * listens to its own client and sends the request; a change message from that client makes the
 * list look through the replies, rebuild its cards from the first news reply and lay them out. The
 * width fixes the height of a card, and the list grows to hold them all. A card reads its texts
 * from its entry when it paints and settles its action button there too.
 */
#include "library/ui/NewsList.h"

#include "library/LibraryManager.h"
#include "library/ui/WebLinks.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Replies the client keeps beyond this many are pruned by age before the news is looked for.
constexpr int prunedReplyCount = 10;
} // namespace

NewsList::NewsList()
{
    // Listening begins before the request goes out, so the change message of its reply finds a
    // listener.
    apiAdaptor.addChangeListener(this);
    apiAdaptor.makeAPICall(juce::URL(API_Adaptor::getApiBase() + "marketing/get_news/").withParameter("OS", "OSX"), false);
}

NewsList::~NewsList()
{
    // The client is a member and still exists here, so the list leaves it before the cards are
    // taken down.
    apiAdaptor.removeChangeListener(this);
    removeAllChildren();
    cards.clear();
}

void NewsList::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::backgroundColourId));
}

void NewsList::resized()
{
    if (cards.isEmpty())
        return;
    const int W = getWidth();
    // A list 500 wide gives rows of 200: the second card lies at y 202, 486 wide and 198 high, and
    // ends at 400.
    const float rowHeight = (float) ((double) W / 2.5);
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds(2, (int) ((float) i * rowHeight + 2.0f), juce::jmax(0, W - 14), juce::jmax(0, (int) (rowHeight - 2.0f)));
    const int needed = cards.getLast()->getBottom() + 4;
    // The list grows but does not shrink here. Setting the size calls this method again; the width
    // is unchanged, so the height then suffices and the recursion ends.
    if (getHeight() < needed)
        setSize(W, needed);
}

void NewsList::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &apiAdaptor)
        return;
    if (apiAdaptor.getResponses().size() >= prunedReplyCount)
        apiAdaptor.removeOldResponses();

    // A private copy, oldest first; only the first news reply counts.
    const auto replies = apiAdaptor.getResponses();
    for (const auto& reply : replies)
    {
        if (!reply.url.toString(false).contains("marketing/get_news"))
            continue;
        removeAllChildren();
        cards.clear();
        for (const auto& entry : reply.tree)
            addAndMakeVisible(cards.add(new NewsItem(entry)));
        // New cards do not change the list's own size, so no layout would follow unless it is
        // called here.
        resized();
        return;
    }
}

void NewsList::drawPanelBackdrop(juce::Graphics& g, const juce::Component& c)
{
    const auto bounds = c.getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    const auto colour = c.findColour(StyleSheet::panelColourId);

    auto inner = bounds.reduced(1.0f);
    inner.setSize(juce::jmax(0.0f, inner.getWidth()), juce::jmax(0.0f, inner.getHeight()));
    g.setColour(colour);
    g.fillRoundedRectangle(inner, 4.0f);

    const auto c1 = colour.withMultipliedBrightness(1.35f);
    // The hue turns slightly with the width: 300 pixels give 300 / 15000 = 0.02 of the colour
    // circle.
    const auto c2 = colour.withMultipliedBrightness(0.75f).withRotatedHue(w / 15000.0f);
    g.setGradientFill(juce::ColourGradient(c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(bounds.reduced(1.5f), 4.0f, 1.5f);
    g.setGradientFill(juce::ColourGradient(c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(bounds.reduced(0.75f), 4.0f, 1.5f);
}

//==================================================================================================
NewsList::NewsItem::NewsItem(juce::ValueTree e) : entry(e)
{
    addAndMakeVisible(picture);
    if (entry.hasProperty("news_image"))
        picture.setImageURL(entry["news_image"].toString());
    actionButton.addListener(this);
    // Added hidden; paint shows it once the entry has an action text.
    addChildComponent(actionButton);
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener(this);
}

juce::Rectangle<int> NewsList::NewsItem::headlineBounds(int w, int h)
{
    // The picture takes a square as wide as the card is high. On a card of 486 by 198 the headline
    // starts at x 206 and is 264 wide and 62 high.
    const int x = (int) (h + 8);
    return {x, 4, (int) (w - (h + 8) - 16), (int) (h / 3 - 4)};
}

juce::Rectangle<int> NewsList::NewsItem::bodyBounds(int w, int h)
{
    const auto headline = headlineBounds(w, h);
    return {headline.getX(), (int) (h / 3 + 4), headline.getWidth(), (int) (2 * h / 3 - 8)};
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    const int side = juce::jmax(0, h - 16);
    picture.setBounds(8, 8, side, side);
    actionButton.setBounds(w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint(juce::Graphics& g)
{
    refreshColors();
    drawPanelBackdrop(g, *this);
    const int w = getWidth(), h = getHeight();
    g.setColour(findColour(StyleSheet::textColourId));

    g.setFont(15.0f);
    g.drawText(entry["headline"].toString(), headlineBounds(w, h), juce::Justification::centredLeft, true);
    g.setFont(12.5f);
    g.drawFittedText(entry["body"].toString(), bodyBounds(w, h), juce::Justification::topLeft, 5);

    // Settled on every paint, so a changed entry shows at the next repaint.
    const auto action = entry["action"].toString();
    if (action.isNotEmpty())
        actionButton.setButtonText(action);
    actionButton.setVisible(action.isNotEmpty());
}

void NewsList::NewsItem::buttonClicked(juce::Button* button)
{
    if (button != &actionButton)
        return;
    // The ending is compared with regard to case, and a query after ".zip" also makes the address
    // a page.
    const auto address = entry["action_url"].toString();
    // Packages are taken into the content library; anything else is a page for the browser.
    if (address.endsWith(".zip"))
    {
        if (auto* library = sharedData->getLibrary())
            library->downloadFile(juce::URL(address));
    }
    else
        ovlin::library::openWebPage(juce::URL(address));
}
