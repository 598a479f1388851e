// The store's information card: its layout at 300 px, the fact texts and captions, how it follows a
// selection and the service's replies, purchases from the balance against the loopback service,
// and its headless paints and picture sheet.
#include "LibraryViewTestSupport.h"
#include "common/PictureChecks.h"
#include "library/ui/AudioInfoBox.h"
#include "online/LocalFileForDownload.h"

using namespace ovlin::test;

namespace
{
// Drives an AudioInfoBox through a selection tree and through web replies, then reads back its
// clip and pack, its button states, bounds and pixels. A node reaches the box in two ways: as the
// selection's first child, or as a reply saved in the box's client and followed by a call to its
// listener callback. Painting is what brings buttons and child bounds up to date, so a test that
// reads them paints after each change. Where the loopback service answers instead, the test must
// run the message loop until the effect shows.
class AudioInfoBoxTest : public LibraryViewTest
{
protected:
    static juce::ValueTree clipNode(std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree clip("clip");
        // Set before the loop, so a caller that passes its own "audio_file" replaces this default.
        clip.setProperty("audio_file", "kick.wav", nullptr);
        for (const auto& [key, value] : properties)
            clip.setProperty(key, value, nullptr);
        return clip;
    }
    static juce::ValueTree packNode(std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree pack("pack");
        for (const auto& [key, value] : properties)
            pack.setProperty(key, value, nullptr);
        return pack;
    }
    // Shows a node the way an owner does: as the selection's first child.
    static void choose(juce::ValueTree selection, juce::ValueTree node)
    {
        // The old node has to go first: appended behind it, the new one would be the second child.
        // A ValueTree is a handle, so the caller's node itself joins the selection, not a copy,
        // and it should not still belong to another parent.
        selection.removeAllChildren(nullptr);
        selection.appendChild(node, nullptr);
    }
    // The image is thrown away; the call is made for what painting does to the box, which sets
    // button captions and visibility and places the child components.
    static void paintOnce(AudioInfoBox& box) { box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f); }

    // The path is given without a leading slash, as in "art/drums.png".
    juce::String link(const char* path) const { return toJuce(service.base()) + path; }

    // The pack record arriving as the service's reply.
    static void arrivePack(AudioInfoBox& box, const juce::ValueTree& pack)
    {
        // The var built from this pointer below takes shared ownership of the object, so it is not
        // deleted here. Copying the properties also leaves the caller's pack without a parent,
        // free to be chosen later.
        auto* object = new juce::DynamicObject();
        for (int i = 0; i < pack.getNumProperties(); ++i)
            object->setProperty(pack.getPropertyName(i), pack.getProperty(pack.getPropertyName(i)));
        // The reply is filed under id 44 whatever id the pack carries, or if it has none. It must
        // be saved before the callback runs, because the callback reads the client's saved
        // responses.
        box.getClient().saveResponse(juce::URL(API_Adaptor::getApiBase() + "clip/get_pack_info/").withParameter("id", "44"),
                                     juce::JSON::toString(juce::var(object)));
        // Called directly rather than through a broadcast, so the pack is in place when this
        // returns and no message loop has to run.
        box.changeListenerCallback(&box.getClient());
    }
};
} // namespace

// Lengths below an hour read as two padded pairs, while 3725 = 1 * 3600 + 2 * 60 + 5 gives
// "1:02:05" with the hour unpadded. A length sent as text counts like a number. "Free" depends on
// how the price is written: the texts "0" and "$0.00" give it, but the number 0.0 gives "$0.00",
// as does text that is no number.
TEST_F(AudioInfoBoxTest, FactTexts)
{
    const struct
    {
        const char* key;
        juce::var value;
        const char* text;
    } table[] = {
        {"length", 59, "00:59"},
        {"length", 61, "01:01"},
        {"length", 3725, "1:02:05"},
        {"length", "61", "01:01"},
        {"price", "0", "Free"},
        {"price", "$0.00", "Free"},
        {"price", 1.5, "$1.50"},
        {"price", "abc", "$0.00"},
        {"price", 0.0, "$0.00"},
        {"bpm", 120, "120"},
        {"key", "C#m", "C#m"},
        {"samples", "", ""},
    };
    for (const auto& t : table)
        EXPECT_EQ(AudioInfoBox::factText(t.key, t.value), t.text) << t.key << " " << t.value.toString();
}

TEST_F(AudioInfoBoxTest, LayoutAt300Pixels)
{
    // The price of 4 keeps the caption at "Buy Pack"; a free pack would read "Get Pack".
    const auto pack = packNode({{"pack_name", "Drums"}, {"artwork_link", link("art/drums.png")}, {"price", 4}, {"loops", 12}, {"id", 44}});
    // The rectangles follow from the 300 px width: buttons keep 4 px each side (300 - 8 = 292),
    // the thumbnail 8 px (284), and the 200 px artwork is centred at (300 - 200) / 2 = 50. Within
    // the pack the steps are the same with or without a clip: the buy button lies 238 px below the
    // artwork's top (240 to 478, 55 to 293) and the view button 25 px below that. An empty
    // rectangle means the part was given no place.
    const struct
    {
        const char* label;
        juce::ValueTree clip;
        bool withPack;
        juce::Rectangle<int> thumbnail, artwork, buyClip, buyPack, viewPack;
    } table[] = {
        // Title, artist, description, thumbnail and four facts, then the pack with its artwork.
        {"full clip and pack",
         clipNode({{"title", "Kick"}, {"artist", "Ann"}, {"description", "A kick"}, {"thumb_link", link("art/kick.png")}, {"bpm", 120}, {"length", 61}, {"key", "C"}, {"price", 1.5}}),
         true,
         {8, 85, 284, 30},
         {50, 240, 200, 200},
         {4, 189, 292, 25},
         {4, 478, 292, 25},
         {4, 503, 292, 25}},
        // Without artist the text starts higher; an empty fact draws its bars and keeps its place.
        {"bare clip", clipNode({{"title", "Kick"}, {"bpm", ""}, {"price", 0}}), false, {}, {}, {4, 58, 292, 25}, {}, {}},
        // A pack alone starts below the clip heading's place.
        {"pack alone", {}, true, {}, {50, 55, 200, 200}, {}, {4, 293, 292, 25}, {4, 318, 292, 25}},
    };
    for (const auto& t : table)
    {
        // A new selection and box for each row, since captions, visibility and bounds outlast a
        // change of node.
        juce::ValueTree selection("selection");
        AudioInfoBox box(selection);
        box.setSize(300, 560);
        if (t.clip.isValid())
            choose(selection, t.clip);
        if (t.withPack)
        {
            // With a clip showing, the pack has to come as a reply: choosing it would clear the
            // clip and lose the upper half of the layout.
            if (t.clip.isValid())
                arrivePack(box, pack);
            else
                choose(selection, pack);
        }
        paintOnce(box);
        // The thumbnail is given its place in the layout even while it is not visible, so hidden
        // and without bounds are separate checks.
        EXPECT_FALSE(box.getThumbnail().isVisible()) << t.label;
        EXPECT_EQ(box.getThumbnail().getBounds(), t.thumbnail) << t.label;
        EXPECT_EQ(box.getArtwork().getBounds(), t.artwork) << t.label;
        EXPECT_EQ(box.getBuyClipButton().isVisible(), t.clip.isValid()) << t.label;
        // Bounds are compared only for a button that should be showing; a hidden one is held to
        // its visibility alone.
        if (t.clip.isValid())
            EXPECT_EQ(box.getBuyClipButton().getBounds(), t.buyClip) << t.label;
        EXPECT_EQ(box.getBuyPackButton().isVisible(), t.withPack) << t.label;
        EXPECT_EQ(box.getViewPackButton().isVisible(), t.withPack) << t.label;
        if (t.withPack)
        {
            EXPECT_EQ(box.getBuyPackButton().getBounds(), t.buyPack) << t.label;
            EXPECT_EQ(box.getViewPackButton().getBounds(), t.viewPack) << t.label;
            EXPECT_EQ(box.getBuyPackButton().getButtonText(), "Buy Pack") << t.label;
        }
    }
}

TEST_F(AudioInfoBoxTest, CaptionsFollowPriceAndOwnership)
{
    const struct
    {
        juce::var price;
        bool downloaded;
        const char* caption;
        bool enabled;
    } table[] = {{"0", false, "Get Clip", true}, {"$0.00", false, "Get Clip", true}, {1.5, false, "Buy Clip", true}, {1.5, true, "Owned", false}};
    // Each row starts from an unpainted box, whose buy button is hidden and whose view button is
    // visible. The paint after the choice must turn both round.
    for (const auto& t : table)
    {
        juce::ValueTree selection("selection");
        AudioInfoBox box(selection);
        box.setSize(300, 400);
        EXPECT_FALSE(box.getBuyClipButton().isVisible());
        EXPECT_TRUE(box.getViewPackButton().isVisible()) << "shown until a paint without pack";
        auto clip = clipNode({{"title", "Kick"}, {"price", t.price}});
        // A download link on the clip is what marks it as owned. At the same price of 1.5 the
        // caption goes from "Buy Clip" to "Owned" and the button is disabled.
        if (t.downloaded)
            clip.setProperty("download_link", link("clips/kick.wav"), nullptr);
        choose(selection, clip);
        paintOnce(box);
        EXPECT_EQ(box.getBuyClipButton().getButtonText(), t.caption) << t.price.toString();
        EXPECT_EQ(box.getBuyClipButton().isEnabled(), t.enabled) << t.price.toString();
        EXPECT_TRUE(box.getBuyClipButton().isVisible());
        EXPECT_FALSE(box.getViewPackButton().isVisible());
    }

    // Without a price the caption and visibility stay as they were; a free pack reads "Get Pack".
    juce::ValueTree selection("selection");
    AudioInfoBox box(selection);
    box.setSize(300, 400);
    // The clip has a title but no price property at all, which differs from a price of zero: the
    // zero price texts above show the button with "Get Clip".
    choose(selection, clipNode({{"title", "No price"}}));
    paintOnce(box);
    EXPECT_FALSE(box.getBuyClipButton().isVisible());
    EXPECT_EQ(box.getBuyClipButton().getButtonText(), "Buy Clip");
    choose(selection, packNode({{"pack_name", "Free Pack"}, {"price", "0"}}));
    paintOnce(box);
    EXPECT_EQ(box.getBuyPackButton().getButtonText(), "Get Pack");
    EXPECT_FALSE(box.getClip().isValid());
    // Neither artwork nor producer picture: the artwork box has no address and no size.
    EXPECT_EQ(box.getArtwork().getImageURL(), "");
    EXPECT_TRUE(box.getArtwork().getBounds().isEmpty());
}

TEST_F(AudioInfoBoxTest, FollowsTheSelectionAndTheServicesReplies)
{
    // The title differs from the chosen node's on purpose, so the check at the end can tell
    // whether the reply replaced what was shown.
    service.setReply("/clip/get_audio_info/", R"({"id": 3, "title": "Kick Full", "audio_file": "kick.wav"})");
    service.setReply("/clip/get_pack_info/", R"({"id": 3, "pack_name": "Drums"})");
    juce::ValueTree selection("selection");
    AudioInfoBox box(selection);
    box.setSize(300, 400);

    // A clip is shown at once and asked for; the reply with its own id stops there, and the pack
    // is asked for with the chosen node's id.
    auto chosen = clipNode({{"id", 3}, {"title", "Kick"}});
    choose(selection, chosen);
    // ValueTree equality means the same underlying node, so this proves that the box holds the
    // chosen node itself and not a copy with equal properties.
    EXPECT_EQ(box.getClip(), chosen);
    ASSERT_TRUE(pumpUntil([&]
                          { return box.getPack().isValid(); }));
    EXPECT_EQ(service.requestsTo("/clip/get_audio_info/").front().field("id"), "3");
    EXPECT_EQ(service.requestsTo("/clip/get_pack_info/").front().field("id"), "3");
    EXPECT_EQ(box.getPack()["pack_name"].toString(), "Drums");
    // Still "Kick" and not "Kick Full": a reply whose id equals the shown clip's id does not
    // replace it.
    EXPECT_EQ(box.getClip()["title"].toString(), "Kick");

    // Choosing a pack clears the clip.
    choose(selection, packNode({{"pack_name", "Other"}}));
    EXPECT_FALSE(box.getClip().isValid());
    EXPECT_EQ(box.getPack()["pack_name"].toString(), "Other");
}

// The box walks its saved responses from newest to oldest. A clip reply with the shown id 3 ends
// the walk, so an older pack reply is never reached, while a newer one has already been applied. A
// reply with id 8 takes the selection over and the walk goes on to the pack. A reply without id or
// children changes nothing and does not stop the walk.
TEST_F(AudioInfoBoxTest, AReplyWithTheShownIdStopsTheWalk)
{
    const auto clipInfo = juce::URL(API_Adaptor::getApiBase() + "clip/get_audio_info/").withParameter("id", "3");
    const auto packInfo = juce::URL(API_Adaptor::getApiBase() + "clip/get_pack_info/").withParameter("id", "3");
    const struct
    {
        const char* label;
        const char* clipReply;
        bool packFirst; // the pack reply older than the clip reply
        bool packApplied;
        const char* shownTitle;
    } table[] = {
        {"same id, newest", R"({"id": 3, "title": "Full"})", true, false, "Kick"},
        {"same id, older", R"({"id": 3, "title": "Full"})", false, true, "Kick"},
        {"other id replaces the selection", R"({"id": 8, "title": "Other", "audio_file": "o.wav"})", true, true, "Other"},
        {"no id and no children", R"({"title": "Nothing"})", true, true, "Kick"},
    };
    for (const auto& t : table)
    {
        juce::ValueTree selection("selection");
        AudioInfoBox box(selection);
        box.setSize(300, 400);
        choose(selection, clipNode({{"id", 3}, {"title", "Kick"}}));
        auto& client = box.getClient();
        // Leaves only the two responses saved below for the callback to walk.
        client.clearAllResponses();
        // The order of saving is what makes one reply older than the other, so exactly one of the
        // two pack branches runs, either before or after the clip reply is saved.
        if (t.packFirst)
            client.saveResponse(packInfo, R"({"id": 3, "pack_name": "Drums"})");
        client.saveResponse(clipInfo, t.clipReply);
        if (!t.packFirst)
            client.saveResponse(packInfo, R"({"id": 3, "pack_name": "Drums"})");
        box.changeListenerCallback(&client);
        EXPECT_EQ(box.getPack().isValid(), t.packApplied) << t.label;
        EXPECT_EQ(box.getClip()["title"].toString(), t.shownTitle) << t.label;
        // The reply with another id must take the old node's place; added beside it, there would
        // be two children.
        EXPECT_EQ(selection.getNumChildren(), 1) << t.label;
    }
}

TEST_F(AudioInfoBoxTest, PurchasesNeedTheBalanceAndALogin)
{
    // A processor hands the web clients the account tree, as in the program.
    LibraryViewEffect fx;
    // The balances agree with the rows that buy: 10.0 - 4.0 = 6.0 for the pack and 10.0 - 1.5 =
    // 8.5 for the clip.
    service.setReply("/clip/purchase_pack/", R"({"balance": 6.0})");
    service.setReply("/clip/purchase/", R"({"balance": 8.5})");
    enum Button
    {
        clipButton,
        packButton
    };
    // Each refusal is set up to have one cause. In the rows without a login the balance of 10.0
    // covers the price of 1.5, so only the missing login can stop the purchase; in the balance
    // rows the user is logged in. A missing price is refused like a lack of money, even with 50.0
    // in the account.
    const struct
    {
        const char* label;
        bool loggedIn;
        juce::var balance; // void: no balance in the user data
        juce::var price;   // void: the chosen node has none
        Button button;
        const char* message;
        const char* endpoint; // the purchase that reaches the service, or none
    } table[] = {
        {"no balance", true, {}, 1.5, clipButton, "Not Enough Cash in your Account", nullptr},
        {"too little", true, 5.0, 7.5, clipButton, "Not Enough Cash in your Account", nullptr},
        {"no price", true, 50.0, {}, clipButton, "Not Enough Cash in your Account", nullptr},
        {"not logged in", false, 10.0, 1.5, clipButton, "Not Logged In!", nullptr},
        {"not logged in, pack", false, 10.0, 1.5, packButton, "Not Logged In!", nullptr},
        {"clip bought", true, 10.0, 1.5, clipButton, nullptr, "/clip/purchase/"},
        {"pack bought", true, 10.0, 4.0, packButton, "Purchase Complete!", "/clip/purchase_pack/"},
    };
    for (const auto& t : table)
    {
        // The account is shared by all rows, so a login from the row before must not carry over.
        shared->logout();
        if (t.loggedIn)
            logIn(5, "buyer@example.invalid");
        if (!t.balance.isVoid())
            shared->getUserData().setProperty("balance", t.balance, nullptr);
        // Discards messages left from earlier rows, so that those collected below belong to this
        // purchase.
        takeShown();
        // The service counts requests over the whole test, so a refusal is proved by an unchanged
        // sum, not by zero.
        const auto purchasesBefore = service.countTo("/clip/purchase/") + service.countTo("/clip/purchase_pack/");

        juce::ValueTree selection("selection");
        AudioInfoBox box(selection);
        box.setSize(300, 560);
        auto clip = clipNode({{"id", 3}, {"title", "Kick"}});
        if (!t.price.isVoid())
            clip.setProperty("price", t.price, nullptr);
        if (t.button == packButton)
        {
            auto pack = packNode({{"id", 44}, {"pack_name", "Drums"}});
            if (!t.price.isVoid())
                pack.setProperty("price", t.price, nullptr);
            choose(selection, pack);
        }
        else
        {
            choose(selection, clip);
        }
        paintOnce(box);
        auto& button = t.button == clipButton ? box.getBuyClipButton() : box.getBuyPackButton();
        // Without a price the clip button stays hidden, so visibility is required only of priced
        // nodes. The click is still triggered in the hidden case, to reach the refusal.
        if (!t.price.isVoid())
            ASSERT_TRUE(button.isVisible()) << t.label;
        // triggerClick only posts a message; the handler runs once the loop is pumped, in either
        // branch below.
        button.triggerClick();

        if (t.endpoint != nullptr)
        {
            ASSERT_TRUE(pumpUntil([&]
                                  { return service.countTo(t.endpoint) > 0; }))
                << t.label;
            // The newest request to the endpoint, which must carry the id given to logIn and the
            // id of the chosen node: 3 for the clip, 44 for the pack.
            const auto request = service.requestsTo(t.endpoint).back();
            EXPECT_EQ(request.field("user_id"), "5") << t.label;
            EXPECT_EQ(request.field(t.button == clipButton ? "clip_id" : "pack_id"), t.button == clipButton ? "3" : "44") << t.label;
            // The record is asked for again after the purchase.
            const char* info = t.button == clipButton ? "/clip/get_audio_info/" : "/clip/get_pack_info/";
            EXPECT_TRUE(pumpUntil([&]
                                  { return service.countTo(info) > 0; }))
                << t.label;
        }
        else
        {
            // Gives the click, and any purchase it might wrongly send, time to arrive before the
            // requests are counted again.
            pumpFor(150);
        }
        // Gathers messages across pumps, since the expected one may come after others or in a
        // later turn of the loop.
        juce::StringArray seen;
        if (t.message != nullptr)
            EXPECT_TRUE(pumpUntil([&]
                                  {
                                      seen.addArray(takeShown());
                                      return seen.contains(t.message); }))
                << t.label << ": " << seen.joinIntoString("|");
        if (t.endpoint == nullptr)
            EXPECT_EQ(service.countTo("/clip/purchase/") + service.countTo("/clip/purchase_pack/"), purchasesBefore) << t.label << ": nothing bought";
    }
    shared->logout();
}

TEST_F(AudioInfoBoxTest, HeadlessPaintsAndThePictureSheet)
{
    // A picture in the download cache, so the artwork shows without a download.
    const auto artLink = link("art/sheet.png");
    // The cache path is derived from the address, so the file must be written under the same link
    // that the pack carries as "artwork_link".
    const auto artFile = getLocalFileForDownload(juce::URL(artLink));
    juce::Image art(juce::Image::RGB, 90, 90, true);
    {
        juce::Graphics g(art);
        // Orange at the top left and purple at the bottom right: finding both in the card later
        // shows that the whole picture was drawn and not just one corner.
        g.setGradientFill(juce::ColourGradient(juce::Colours::orange, 0, 0, juce::Colours::purple, 90, 90, false));
        g.fillAll();
    }
    writeImageFile(art, artFile);

    juce::ValueTree selection("selection");
    AudioInfoBox box(selection);
    choose(selection, clipNode({{"id", 3},
                                {"title", "Deep Kick"},
                                {"artist", "Ann"},
                                {"description", "A round kick with a long tail, tuned to C."},
                                {"bpm", 124},
                                {"length", 3725},
                                {"key", "C"},
                                {"price", 1.5}}));
    // Arrives as a reply so that the clip stays and both halves of the card are painted.
    arrivePack(box, packNode({{"pack_name", "Drum Room"}, {"artwork_link", artLink}, {"price", "0"}, {"loops", 12}, {"samples", 40}}));
    ASSERT_EQ(box.getPack()["pack_name"].toString(), "Drum Room");

    // Room for both snapshots with 10 px margins: the large one spans 10 to 310 across and 10 to
    // 610 down, the small one 330 to 430 across.
    juce::Image sheet(juce::Image::ARGB, 440, 620, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        for (const auto size : {juce::Point<int>(300, 600), juce::Point<int>(100, 60)})
        {
            box.setSize(size.x, size.y);
            TestWindow window(box);
            pumpFor(30);
            paintOnce(box);
            const auto image = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
            EXPECT_EQ(image.getWidth(), size.x);
            // Opposite corners fully opaque: the card has to cover its whole area, also at 100 x
            // 60 where its contents cannot fit.
            EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 255) << size.x;
            EXPECT_EQ(image.getPixelAt(size.x - 1, size.y - 1).getAlpha(), 255) << size.x;
            EXPECT_TRUE(pictures::isDrawn(image, image.getBounds())) << size.x;
            // The fixed positions below hold only for the large card; the small one just has to
            // paint something.
            if (size.x == 300)
            {
                // The header, the clip's title and artist in the text colour where the card writes
                // them, the pack's artwork where its box is, and the buttons in their own colour.
                const auto text = box.findColour(StyleSheet::textColourId);
                // The header is faint by design: its ink is looked for with a small tolerance.
                EXPECT_GT(pictures::inkPixels(image, {2, 4, 292, 16}, 6), 20) << "the Clip header";
                EXPECT_TRUE(pictures::showsColour(image, {4, 22, 292, 16}, text, 40, 20)) << "the title";
                EXPECT_TRUE(pictures::showsColour(image, {4, 40, 292, 14}, text, 40, 20)) << "the artist";
                const auto artwork = pictures::boundsIn(box, box.getArtwork());
                // Stops here if the artwork got no room, as the colour searches below need an area
                // to look in.
                ASSERT_GT(artwork.getWidth(), 20);
                EXPECT_TRUE(pictures::showsColour(image, artwork, juce::Colours::orange, 40, 20)) << artwork.toString();
                EXPECT_TRUE(pictures::showsColour(image, artwork, juce::Colours::purple, 40, 20)) << artwork.toString();
                for (auto* button : {&box.getBuyClipButton(), &box.getBuyPackButton(), &box.getViewPackButton()})
                    if (button->isVisible())
                    {
                        const auto area = pictures::boundsIn(box, *button);
                        EXPECT_TRUE(pictures::isDrawn(image, area, 10)) << button->getButtonText();
                        // The button's half transparent fill over the card: its own shade, not the card's.
                        const auto card = image.getPixelAt(150, 595);
                        const auto fill = button->findColour(juce::TextButton::buttonColourId);
                        // Sampled 6 px in from the left edge at mid height, away from the centred
                        // caption. The expected colour is the button's fill laid over the card's
                        // shade, because the fill alone never appears on screen.
                        EXPECT_TRUE(pictures::colourAt(image, area.getCentre().withX(area.getX() + 6), card.overlaidWith(fill), 12)) << button->getButtonText();
                    }
            }
            g.drawImageAt(image, size.x == 300 ? 10 : 330, 10);
        }
    }
    // The picture was loaded from the file written above, as the artwork's own source and not
    // merely as pixels in the snapshot.
    EXPECT_TRUE(box.getArtwork().getSourceImage().isValid());
    const auto file = picturesFolder().getChildFile("library-audio-info.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
