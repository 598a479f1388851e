// The picture sheet of the news page, the advert box and the updates page, for a person to look
// at: news cards with and without picture and action, the advert with its picture and without,
// the updates page waiting and with rows in each state (one downloading), and small sizes.

#include "StoreTestSupport.h"
#include "common/PictureChecks.h"
#include "library/ui/AdBox.h"
#include "library/ui/NewsList.h"
#include "library/ui/UpdatePanel.h"
#include "online/LocalFileForDownload.h"

namespace
{
using namespace ovlin::test;

// Paints the news list, the advert box and the updates page into images, checks some areas and
// colours in them, and joins the images into one PNG sheet. The loopback service gets its replies
// and faults before the component that asks for them is built, and each component lives in its own
// block so that it is gone before the next reply is set. add() paints and keeps a shot; compose()
// lays out the kept shots at the end. A failed ASSERT leaves the test early without writing the
// sheet, while a failed EXPECT lets it go on.
class StorePictures : public AccountTest
{
protected:
    // Returned by value: juce::Image shares its pixels by reference count, so the result stays
    // valid when a later push_back moves the shots.
    juce::Image add(const juce::String& caption, juce::Component& c)
    {
        shots.push_back({caption, paintHeadless(c)});
        return shots.back().image;
    }

    juce::Image compose() const { return composeSheet(shots, 3, 16, 20, 14.0f); }

    std::vector<SheetShot> shots;
};

TEST_F(StorePictures, WritesTheSheet)
{
    using namespace ovlin::test::pictures;
    const auto base = toJuce(service.base());
    // The yellow and cyan ellipses in the middle of these two files (48 by 72 pixels in the 120 by
    // 120 one) are what the colour checks below look for.
    service.setFile("/news/one.png", pngBytes(120, 120, juce::Colours::yellow));
    service.setFile("/news/two.png", pngBytes(200, 120, juce::Colours::cyan));
    service.setReply("/marketing/get_news/",
                     jsonArray({{{"headline", "Version 2 is out"}, {"body", "Faster filters, a new spectrum view and a long list of small improvements that make every session smoother."}, {"action", "Read More"}, {"action_url", base + "news/page"}, {"news_image", base + "news/one.png"}},
                                {{"headline", "A new pack of presets, with a headline far too long to fit on its single line"}, {"body", "Forty sounds for mixing and mastering."}, {"action", "Get Pack"}, {"action_url", base + "packs/forty.zip"}, {"news_image", base + "news/two.png"}},
                                {{"headline", "No picture, no action"}, {"body", "Just text."}}}));
    {
        NewsList news;
        news.setSize(500, 300);
        TestWindow window(news);
        // The count is tested first because the indexing after it needs the cards to exist.
        ASSERT_TRUE(pumpUntil([&]
                              { return news.getCards().size() == 3 && news.getCards()[0]->getPicture().getSourceImage().isValid() && news.getCards()[1]->getPicture().getSourceImage().isValid(); }));
        pumpFor(50);
        {
            // Every card drawn, its headline written in its box, the two pictures where the cards
            // put them and the action buttons in their colour.
            const auto image = add("news, 500 wide", news);
            const juce::Colour middles[] = {juce::Colours::yellow, juce::Colours::cyan};
            for (int i = 0; i < 3; ++i)
            {
                auto* card = news.getCards()[i];
                // The image shows the list, so the card's bounds are turned into the list's
                // coordinates. The headline box below is relative to its card and is therefore
                // shifted by the card's position.
                const auto area = boundsIn(news, *card);
                EXPECT_TRUE(isDrawn(image, area)) << i;
                EXPECT_TRUE(isDrawn(image, NewsList::NewsItem::headlineBounds(card->getWidth(), card->getHeight()) + area.getPosition(), 30)) << "headline " << i;
                if (i < 2)
                {
                    EXPECT_TRUE(showsColour(image, boundsIn(news, card->getPicture()), middles[i], 30, 100)) << "picture " << i;
                    auto& button = card->getActionButton();
                    ASSERT_TRUE(button.isVisible()) << i;
                    EXPECT_TRUE(isDrawn(image, boundsIn(news, button), 10)) << "button " << i;
                    // The button's half transparent fill over the card.
                    const auto area = boundsIn(news, button);
                    // Reads the card's own colour 3 pixels above the button, then expects the
                    // button's colour blended over it 6 pixels in from the left, at mid height.
                    // Inside this block area is the button's rectangle and card is a colour,
                    // hiding the outer names.
                    const auto card = image.getPixelAt(area.getX() + 6, area.getY() - 3);
                    EXPECT_TRUE(colourAt(image, {area.getX() + 6, area.getCentreY()}, card.overlaidWith(button.findColour(juce::TextButton::buttonColourId)), 14)) << "button " << i;
                }
            }
            expectLabelsFit(news, image);
        }
        news.setSize(200, 90);
        EXPECT_TRUE(isDrawn(add("news, 200 wide", news), {0, 0, 200, 90}));
    }

    const auto imageUrl = base + "ads/banner.png";
    const auto cached = getLocalFileForDownload(juce::URL(imageUrl));
    // The service is given no file for this address. The picture is put where
    // getLocalFileForDownload() places it before the box is built, and the folder comes first
    // because replaceWithData() does not create it.
    cached.getParentDirectory().createDirectory();
    const auto banner = pngBytes(300, 200, juce::Colours::magenta);
    cached.replaceWithData(banner.data(), banner.size());
    service.setReply("/marketing/get_plugin_ad/", juce::JSON::toString(juce::JSON::parse("{\"image_url\": \"" + imageUrl + "\", \"headline\": \"Try the new compressor\", \"download_link\": \"https://127.0.0.1/dl\", \"view_link\": \"https://127.0.0.1/more\"}")).toStdString());
    {
        // Nothing is checked on these two shots; they are for the person who looks at the sheet.
        AdBox box;
        box.setSize(300, 200);
        add("advert 300 x 200", box);
        box.setSize(120, 60);
        add("advert 120 x 60", box);
    }
    service.setReply("/marketing/get_plugin_ad/", "{\"headline\": \"no picture\"}");
    {
        AdBox box;
        box.setSize(300, 200);
        const auto image = add("advert without picture", box);
        EXPECT_TRUE(isDrawn(image, image.getBounds()));
        // Magenta is the middle colour of the banner stored above, so finding none shows that the
        // earlier advert's picture is not drawn here.
        EXPECT_FALSE(showsColour(image, image.getBounds(), juce::Colours::magenta, 30));
    }

    // The failing reply leaves the panel without rows, which keeps the waiting text up.
    service.setFault("/updates/get_all_current_versions/", Fault::html500);
    {
        UpdatePanel waiting{juce::ValueTree("user")};
        // " Checking Online " in the text colour in the middle of the page.
        const auto image = add("updates, waiting", waiting);
        // The rectangle spans x 100 to 400 and y 250 to 300, centred on (250, 275), the middle of
        // the page at its default 500 by 550.
        EXPECT_TRUE(showsColour(image, {100, 250, 300, 50}, waiting.findColour(StyleSheet::textColourId), 40, 30));
    }
    // Without this the failing reply would also answer the panel that is meant to show rows.
    service.clearFaults();
    updateDir().createDirectory();
    updateDir().getChildFile("fresh.pkg").replaceWithText("x");
    // The drip keeps this download running while the rows are painted.
    service.setFault("/dl/slow.pkg", Fault::drip, 20);
    service.setReply("/updates/get_all_current_versions/",
                     jsonArray({{{"product", "Tape Echo 2"}, {"version", "1.10"}, {"download", base + "dl/echo.pkg"}},
                                {{"product", "Grit"}, {"version", "2.0"}, {"download", base + "dl/grit.pkg"}},
                                {{"product", "Old Box"}, {"version", "1.0"}, {"download", base + "dl/old.pkg"}},
                                {{"product", "Fresh"}, {"version", "3.0"}, {"download", base + "dl/fresh.pkg"}},
                                {{"product", "Slow"}, {"version", "1.0"}, {"download", base + "dl/slow.pkg"}},
                                {{"product", "Never"}, {"version", "abc"}, {"download", base + "dl/never.exe"}}}));
    juce::ValueTree user("user");
    // Keys are product names without spaces. Against the reply, 1.1 equals "1.10" (up to date),
    // Grit's 1.5 is below 2.0 (an update) and Old Box's 1.5 is above 1.0 (a plain download).
    for (const auto& [key, version] : std::vector<std::pair<const char*, const char*>>{{"TapeEcho2", "1.1"}, {"Grit", "1.5"}, {"OldBox", "1.5"}})
    {
        juce::ValueTree child{juce::Identifier(key)};
        child.setProperty("version", version, nullptr);
        user.appendChild(child, nullptr);
    }
    {
        UpdatePanel panel(user);
        ASSERT_TRUE(pumpUntil([&]
                              { return panel.getVersionsTree().getNumChildren() == 6; }));
        // Starts the download through the adaptor rather than by a click, so that the slow row is
        // drawn as running.
        panel.getApiAdaptor().addDownload(juce::URL(base + "dl/slow.pkg"), updateDir().getChildFile("slow.pkg"));
        pumpUntil([&]
                  { return panel.getApiAdaptor().isDownloading(updateDir().getChildFile("slow.pkg")); },
                  3000);
        // paintHeadless() sizes its image before it paints, and the panel can still build rows and
        // grow during a paint. This first picture is thrown away so that the next one shows the
        // finished page.
        paintHeadless(panel);
        const auto image = add("updates, rows", panel);
        // Each row's link written in its box and each state button's text drawn (a disabled one
        // faintly). The rows below a downloading row get their link and button only once it ends.
        ASSERT_GE(panel.getRowButtons().size(), 4);
        // Four rows stand above the slow one in the reply, hence the minimum of four. Links and
        // buttons must pair up, as the loop uses one index for both.
        ASSERT_EQ(panel.getProductLinks().size(), panel.getRowButtons().size());
        for (int i = 0; i < panel.getRowButtons().size(); ++i)
        {
            EXPECT_TRUE(isDrawn(image, boundsIn(panel, *panel.getProductLinks()[i]), 10)) << i;
            auto* button = panel.getRowButtons()[i];
            if (button->getButtonText() == "Cancel")
                continue;
            const auto area = boundsIn(panel, *button);
            EXPECT_GT(inkPixels(image, area, button->isEnabled() ? 40 : 8), 10) << button->getButtonText();
        }
        panel.setSize(260, 120);
        add("updates, 260 wide", panel);
        // Ends the slow download while the panel and its adaptor still exist.
        panel.getApiAdaptor().cancelDownload(updateDir().getChildFile("slow.pkg"));
    }
    service.stop();

    const auto file = picturesFolder().getChildFile("library-news-advert-updates.png");
    ASSERT_TRUE(writePng(compose(), file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
} // namespace
