/*
 * Shows a chosen clip or pack and buys it from the account balance. A node added to the selection
 * tree becomes the current clip or pack, and a clip also sends a request for its record. Replies
 * arrive as change messages: a clip record may replace the selected node, which runs the same
 * selection path again, while a pack record goes straight into the card beside the clip. Painting
 * does the layout as well, passing one running height from section to section, so button places
 * and captions follow from the last paint.
 */
#include "library/ui/AudioInfoBox.h"

#include "library/ui/NewsList.h"
#include "online/ServiceMessages.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int maxStoredReplies = 10;
constexpr const char* notEnoughCash = "Not Enough Cash in your Account";

juce::String endpointOf(const API_Adaptor::Response& reply)
{
    // Leaves out the query parameters, so a reply can be matched by endpoint alone whatever id was
    // asked for.
    return reply.url.toString(false);
}

int idOrNone(const juce::ValueTree& node)
{
    // -1 stands for a node without an id; the purchase code tests for it.
    return node.hasProperty("id") ? (int) node.getProperty("id") : -1;
}

void styleButton(juce::TextButton& button, juce::Colour on, juce::Colour text)
{
    button.setColour(juce::TextButton::buttonOnColourId, on);
    button.setColour(juce::TextButton::textColourOffId, text);
    button.setColour(juce::TextButton::textColourOnId, text);
    button.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
}

juce::String twoDigits(int value)
{
    // 7 becomes "07"; a value of two or more digits is left as it is.
    return juce::String(value).paddedLeft('0', 2);
}
} // namespace

// A ValueTree is a handle to shared data, so this copy hears the children the owner adds through
// its own handle.
AudioInfoBox::AudioInfoBox(juce::ValueTree selectionTree) : selection(std::move(selectionTree))
{
    styleButton(buyClipButton, juce::Colours::darkblue.withMultipliedBrightness(0.7f), juce::Colours::lightblue);
    styleButton(buyPackButton, juce::Colours::indigo.withMultipliedBrightness(0.6f),
                juce::Colours::purple.withSaturation(0.3f).withBrightness(0.9f));
    styleButton(viewPackButton, juce::Colours::darkorange.withMultipliedBrightness(0.4f),
                juce::Colours::gold.withSaturation(0.3f).withBrightness(0.9f));

    // The thumbnail stays hidden: the clip section reserves its place and gives it the address.
    addChildComponent(thumbnail);
    addAndMakeVisible(artwork);
    addChildComponent(buyClipButton);
    addChildComponent(buyPackButton);
    // The owner decides what "View Pack" opens; the card only shows it.
    addAndMakeVisible(viewPackButton);
    buyClipButton.addListener(this);
    buyPackButton.addListener(this);

    // An opaque component must cover its whole area itself; paint() does so with its first
    // fillAll().
    setOpaque(true);
    selection.addListener(this);
    client.addChangeListener(this);
}

AudioInfoBox::~AudioInfoBox()
{
    // Both registrations end before the members are destroyed, so no change message can reach a
    // half-destroyed card.
    client.removeChangeListener(this);
    selection.removeListener(this);
}

void AudioInfoBox::displayMessageWindow(juce::String text)
{
    ovlin::online::showMessage(text);
}

//==================================================================================================
void AudioInfoBox::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    // The arguments are ignored and the first child is read, whichever node was added. A node with
    // neither "pack_name" nor "audio_file" leaves the current clip and pack in place.
    const auto chosen = selection.getChild(0);
    if (chosen.hasProperty("pack_name"))
    {
        pack = chosen;
        // Choosing one kind clears the other, so a pack from an earlier choice does not linger
        // beside a new clip until its own record arrives.
        clip = {};
    }
    else if (chosen.hasProperty("audio_file"))
    {
        clip = chosen;
        pack = {};
        client.getClipInfo(idOrNone(chosen), false, false);
    }
    repaint();
}

void AudioInfoBox::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    // Trimming comes before the list is taken, so the loop below walks what is left after it.
    if (client.getResponses().size() >= maxStoredReplies)
        client.removeOldResponses();
    const auto replies = client.getResponses();
    const auto base = API_Adaptor::getApiBase();

    // Walks from the last reply to the first; the break below therefore leaves the replies at
    // lower positions unread.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        const auto address = endpointOf(reply);
        if (address == base + "clip/get_audio_info/")
        {
            // A reply with no children and no id carries no record. Skipping it keeps an empty
            // node from replacing the chosen one.
            if (selection.getNumChildren() == 0 || (reply.tree.getNumChildren() == 0 && !reply.tree.hasProperty("id")))
                continue;
            const auto chosen = selection.getChild(0);
            if (chosen.hasProperty("id"))
            {
                const int packId = idOrNone(pack);
                if (!(packId != -1 && packId == (int) chosen.getProperty("id")))
                    client.getAudioPackInfo((int) chosen.getProperty("id"));
                // A reply for the node already chosen must not be put back into the selection: the
                // added child would request the clip again, and its reply would start the same
                // round once more.
                if (chosen.getProperty("id") == reply.tree.getProperty("id"))
                    break;
            }
            // The old node goes first because valueTreeChildAdded() reads child 0. That callback
            // runs inside appendChild(), so the clip or pack is already updated when the call
            // returns.
            selection.removeAllChildren(nullptr);
            // The copy has no parent, which a node needs before it can be added to another tree,
            // and later edits to it do not touch the stored reply.
            selection.appendChild(reply.tree.createCopy(), nullptr);
        }
        else if (address == base + "clip/get_pack_info/")
        {
            // Bypasses the selection, so the chosen clip stays and the card shows clip and pack
            // together.
            pack = reply.tree.createCopy();
            repaint();
        }
    }
}

//==================================================================================================
juce::String AudioInfoBox::factText(const juce::String& key, const juce::var& value)
{
    const auto text = value.toString();
    if (key == "price")
    {
        // Compared as text, so both a plain 0 and an already formatted "$0.00" read as free. Other
        // prices get two decimals: 4.5 gives "$4.50".
        if (text == "0" || text == "$0.00")
            return "Free";
        return "$" + juce::String((double) value, 2);
    }
    if (key == "length")
    {
        // Whole seconds; a fraction is cut off. 3725 gives 1 hour, 62 % 60 = 2 minutes and 5
        // seconds, shown as "1:02:05", while 125 has no hours and gives "02:05".
        const int t = (int) value;
        const int hours = t / 3600;
        const int minutes = (t / 60) % 60;
        const int seconds = t % 60;
        const auto minutesAndSeconds = twoDigits(minutes) + ":" + twoDigits(seconds);
        return hours != 0 ? juce::String(hours) + ":" + minutesAndSeconds : minutesAndSeconds;
    }
    return text;
}

// Draws a two-column row for each key the record has and moves y past it, so the caller continues
// below the last row. The order of the keys is the order on screen.
void AudioInfoBox::drawFacts(juce::Graphics& g, const juce::ValueTree& record, std::initializer_list<const char*> keys, float& y)
{
    const float w = (float) getWidth();
    const float half = w / 2.0f;
    for (const auto* key : keys)
    {
        if (!record.hasProperty(key))
            continue;
        g.setColour(findColour(StyleSheet::outlineColourId));
        // At width 200 the name bar spans 4 to 98 and the value bar 100 to 196.
        g.fillRect(4.0f, y, half - 6.0f, 16.0f);
        g.fillRect(half, y, half - 4.0f, 16.0f);

        g.setColour(findColour(StyleSheet::textColourId));
        const auto value = record.getProperty(key);
        // An empty value does not advance y, so whatever comes next starts at the same height.
        if (value.toString().isEmpty())
            continue;
        const int rowWidth = (int) (half - 12.0f);
        g.setFont(juce::Font(14.0f, juce::Font::italic));
        g.drawText(key, 8, (int) y, rowWidth, 16, juce::Justification::centredLeft, true);
        g.setFont(juce::Font(14.0f));
        g.drawText(factText(key, value), (int) (half + 8.0f), (int) y, rowWidth, 16, juce::Justification::centredLeft, true);
        // 16 pixels of bar and 2 of gap.
        y += 18.0f;
    }
}

void AudioInfoBox::paint(juce::Graphics& g)
{
    const float w = (float) getWidth();
    const int innerWidth = (int) (w - 8.0f);
    const auto outline = findColour(StyleSheet::outlineColourId);
    const auto background = findColour(StyleSheet::backgroundColourId);
    const auto text = findColour(StyleSheet::textColourId);

    g.fillAll(background);
    // The same panel as the news cards.
    NewsList::drawPanelBackdrop(g, *this);
    // Both pictures start each paint at no size; the sections below give them their place. The
    // bounds are applied once at the end, so an unchanged card does not schedule another paint.
    juce::Rectangle<int> thumbnailBounds, artworkBounds;
    // Running height of the card: each section draws at y and then moves it down. With artist and
    // description, the clip's thumbnail starts at 60 + 25 = 85 and the facts at 85 + 30 + 2 = 117.
    float y = 0.0f;

    if (clip.isValid())
    {
        g.setColour(outline);
        g.setFont(juce::Font(12.0f, juce::Font::italic));
        g.drawText("Clip", 2, 4, innerWidth, 16, juce::Justification::centredLeft);

        // A radial gradient centred on the corner where the two lines meet, so both fade into the
        // background as they run away from it.
        g.setGradientFill(juce::ColourGradient(outline, 0.0f, 4.0f, background, w, 4.0f, true));
        g.drawLine(2.0f, 18.0f, w - 4.0f, 18.0f);
        g.drawLine(2.0f, 18.0f, 2.0f, 18.0f + w);

        g.setColour(text);
        g.setFont(juce::Font(16.0f));
        g.drawText(clip.getProperty("title").toString(), 4, 22, innerWidth, 16, juce::Justification::centred, true);

        if (clip.hasProperty("artist"))
        {
            g.setFont(juce::Font(14.0f));
            g.drawText("by " + clip.getProperty("artist").toString(), 4, 40, innerWidth, 14, juce::Justification::centred, true);
            y = 60.0f;
        }
        else
        {
            y = 40.0f;
        }

        if (clip.hasProperty("description"))
        {
            g.setFont(juce::Font(14.0f));
            g.setColour(text.withMultipliedBrightness(0.8f));
            const auto description = clip.getProperty("description").toString();
            if (description.isNotEmpty())
                g.drawFittedText(description, 4, (int) y, innerWidth, 25, juce::Justification::centredLeft, 3);
            // The space is taken for an empty description too, so a record that has the property
            // keeps the same layout.
            y += 25.0f;
        }

        if (clip.hasProperty("thumb_link"))
        {
            thumbnail.setImageURL(clip.getProperty("thumb_link").toString());
            thumbnailBounds = {8, (int) y, (int) (w - 16.0f), 30};
            y = (float) thumbnailBounds.getBottom() + 2.0f;
        }

        drawFacts(g, clip, {"bpm", "length", "key", "price", "loops", "samples"}, y);

        buyClipButton.setBounds(4, (int) y, innerWidth, buttonHeight);
        if (clip.hasProperty("price"))
        {
            // A download link in the record is what marks the clip as bought.
            if (clip.hasProperty("download_link"))
            {
                buyClipButton.setButtonText("Owned");
                buyClipButton.setEnabled(false);
            }
            else
            {
                // A price of 0 still goes through the purchase path; just the caption changes.
                buyClipButton.setButtonText((double) clip.getProperty("price") > 0.0 ? "Buy Clip" : "Get Clip");
                buyClipButton.setEnabled(true);
            }
            buyClipButton.setVisible(true);
        }
        y += 15.0f;
    }
    else
    {
        buyClipButton.setVisible(false);
        y = 19.0f;
    }

    if (pack.isValid())
    {
        g.setColour(outline);
        g.setFont(juce::Font(12.0f, juce::Font::italic));
        g.drawText("Pack", 2, (int) y, innerWidth, 16, juce::Justification::centredLeft);

        g.setGradientFill(juce::ColourGradient(outline, 0.0f, y, background, w, y, true));
        y += 14.0f;
        g.drawLine(2.0f, y, w - 4.0f, y);
        g.drawLine(2.0f, y, 2.0f, y + w);

        g.setColour(text);
        g.setFont(juce::Font(16.0f));
        y += 4.0f;
        g.drawText(pack.getProperty("pack_name").toString(), 4, (int) y, innerWidth, 16, juce::Justification::centred, true);
        y += 18.0f;

        auto art = pack.getProperty("artwork_link").toString();
        // A missing property reads as empty text, so a missing and an empty artwork link both fall
        // back to the producer's picture.
        if (art.isEmpty())
            art = pack.getProperty("producer_image").toString();
        // Set even when empty, so the address of an earlier pack does not stay in the picture box.
        artwork.setImageURL(art);
        if (art.isNotEmpty())
        {
            // Two thirds of the width, centred: at 300 the square is 200 wide and starts at x =
            // 50.
            const int side = (2 * getWidth()) / 3;
            artworkBounds = {(getWidth() - side) / 2, (int) y, side, side};
            y = (float) artworkBounds.getBottom() + 2.0f;
        }

        drawFacts(g, pack, {"price", "loops", "samples"}, y);

        buyPackButton.setBounds(4, (int) y, innerWidth, buttonHeight);
        buyPackButton.setVisible(true);
        if (pack.hasProperty("price"))
            buyPackButton.setButtonText((double) pack.getProperty("price") > 0.0 ? "Buy Pack" : "Get Pack");
        viewPackButton.setBounds(4, buyPackButton.getBottom(), innerWidth, buttonHeight);
        viewPackButton.setVisible(true);
    }
    else
    {
        buyPackButton.setVisible(false);
        viewPackButton.setVisible(false);
    }

    thumbnail.setBounds(thumbnailBounds);
    artwork.setBounds(artworkBounds);
}

//==================================================================================================
void AudioInfoBox::buttonClicked(juce::Button* button)
{
    // "View Pack" is left to the owner, so it has no case here.
    if (button != &buyClipButton && button != &buyPackButton)
        return;

    const auto user = sharedData->getUserData();
    // A user record without a balance is treated like an empty account, and nothing is requested.
    if (!user.hasProperty("balance"))
    {
        displayMessageWindow(notEnoughCash);
        return;
    }
    const double balance = (double) user.getProperty("balance");
    const auto chosen = selection.getChild(0);
    // A node without a price takes unknownPrice, which a balance below 10,000,000 cannot cover, so
    // it is refused. A price equal to the balance passes.
    const double price = chosen.hasProperty("price") ? (double) chosen.getProperty("price") : unknownPrice;
    if (price > balance)
    {
        displayMessageWindow(notEnoughCash);
        return;
    }

    if (button == &buyClipButton)
    {
        const int id = idOrNone(chosen);
        client.purchaseAudioClip(id);
        client.getClipInfo(id, false, false);
        return;
    }

    // The pack on the card comes first, and the chosen node's id is used just when there is none.
    // A pack without an id stays at -1 and buys nothing.
    int packId = -1;
    if (pack.isValid())
        packId = idOrNone(pack);
    else if (chosen.hasProperty("id"))
        packId = idOrNone(chosen);
    if (packId == -1)
        return;
    client.purchaseAudioPack(packId);
    // The reply to this request replaces the pack in changeListenerCallback() and repaints, which
    // brings the new record onto the card.
    client.getAudioPackInfo(packId);
}
