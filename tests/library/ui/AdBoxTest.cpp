// The advert box: the 1-in-20 draw with a seeded generator, its layout at 300 x 200, the links and
// Close, pictures that are huge or broken, and replies that make no sense.

#include "StoreTestSupport.h"
#include "library/ui/AdBox.h"
#include "online/LocalFileForDownload.h"

namespace
{
using namespace ovlin::test;
constexpr const char* advertPath = "/marketing/get_plugin_ad/";

// A seed whose first draw shows a box with its picture cached.
juce::int64 seedThatShows()
{
    for (juce::int64 i = 1;; ++i)
        if (juce::Random(i * 2654435761LL).nextDouble() > 0.95)
            return i * 2654435761LL;
}

class AdBoxTest : public AccountTest
{
protected:
    // The advert's reply with its picture already in the cache.
    std::string cachedAdvert(const std::string& picture, std::vector<std::pair<juce::String, juce::var>> extra)
    {
        const auto imageUrl = loopbackAddress(service, "ads/banner.png");
        const auto file = getLocalFileForDownload(juce::URL(imageUrl));
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        // (replaceWithData deletes the file when given no bytes.)
        if (picture.empty())
            file.create();
        else
            file.replaceWithData(picture.data(), picture.size());
        extra.push_back({"image_url", imageUrl});
        return jsonArrayRecord(extra);
    }

    static std::string jsonArrayRecord(const std::vector<std::pair<juce::String, juce::var>>& record)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [name, value] : record)
            object->setProperty(name, value);
        return juce::JSON::toString(juce::var(object), true).toStdString();
    }

    // A box in a 300 x 200 host, as a host panel would hold it (the box deletes itself on Close).
    struct Host : juce::Component
    {
        Host() { setSize(10, 10); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
    };
};

TEST_F(AdBoxTest, OneConstructionInTwentyShowsTheBoxAndEveryCachedOneHoldsTheAdvert)
{
    service.setReply(advertPath, cachedAdvert(pngBytes(60, 40), {{"headline", "Try it"}, {"download_link", "http://127.0.0.1/dl"}, {"view_link", "https://127.0.0.1/more"}}));
    // Seeds whose first draw shows the box and seeds whose first draw hides it, found with a
    // generator of the same kind; about one seed in twenty shows it.
    std::vector<juce::int64> showing, hiding;
    constexpr int seedsTried = 400;
    for (juce::int64 i = 1; i <= seedsTried; ++i)
    {
        // Small seeds give small first draws; spread them over the generator's range.
        const juce::int64 seed = i * 2654435761LL;
        (juce::Random(seed).nextDouble() > 0.95 ? showing : hiding).push_back(seed);
    }
    ASSERT_GT((int) showing.size(), seedsTried / 40);
    ASSERT_LT((int) showing.size(), seedsTried / 10);

    const struct
    {
        std::vector<juce::int64> seeds;
        bool visible;
    } cases[] = {{{showing.begin(), showing.begin() + 4}, true}, {{hiding.begin(), hiding.begin() + 4}, false}};
    for (const auto& c : cases)
        for (const auto seed : c.seeds)
        {
            juce::Random seeded(seed);
            AdBox::setRandomForTests(&seeded);
            auto box = std::make_unique<AdBox>();
            AdBox::setRandomForTests(nullptr);
            EXPECT_EQ(box->isVisible(), c.visible) << seed;
            // Shown or not, the box holds the whole advert.
            EXPECT_TRUE(box->getAdImage().isValid()) << seed;
            EXPECT_EQ(box->getHeadline(), "Try it") << seed;
            EXPECT_NE(box->getDownloadLink(), nullptr) << seed;
            EXPECT_NE(box->getReadMoreLink(), nullptr) << seed;
            EXPECT_TRUE(box->isAlwaysOnTop()) << seed;
        }
}

TEST_F(AdBoxTest, AnAdvertWhosePictureIsNotCachedStaysHiddenAndEmptyButFetchesIt)
{
    service.setFile("/ads/fresh.png", pngBytes(30, 20));
    service.setReply(advertPath, jsonArrayRecord({{"image_url", loopbackAddress(service, "ads/fresh.png")}, {"headline", "x"}, {"download_link", "http://127.0.0.1/dl"}}));
    for (int i = 0; i < 40; ++i)
    {
        auto box = std::make_unique<AdBox>();
        if (API_Adaptor::check_image_downloaded(juce::URL(loopbackAddress(service, "ads/fresh.png"))))
            break;
        EXPECT_FALSE(box->isVisible());
        EXPECT_FALSE(box->getAdImage().isValid());
        EXPECT_TRUE(box->getHeadline().isEmpty());
        EXPECT_EQ(box->getDownloadLink(), nullptr);
        // The box's own client fetches the picture while it lives.
        pumpUntil([&]
                  { return service.countTo("/ads/fresh.png") > 0 && API_Adaptor::check_image_downloaded(juce::URL(loopbackAddress(service, "ads/fresh.png"))); },
                  3000);
    }
    EXPECT_TRUE(API_Adaptor::check_image_downloaded(juce::URL(loopbackAddress(service, "ads/fresh.png"))));
    AdBox later;
    EXPECT_TRUE(later.getAdImage().isValid());
}

TEST_F(AdBoxTest, ItFollowsItsParentAndLaysItsButtonsOutFromTheRight)
{
    const struct
    {
        const char* download;
        const char* view;
        bool hasDownload, hasReadMore;
        int readMoreX;
        const char* label;
    } cases[] = {
        {"http://127.0.0.1/dl", "https://127.0.0.1/more", true, true, 0, "both links"},
        {nullptr, "https://127.0.0.1/more", false, true, 100, "read more only"},
        {"http://127.0.0.1/dl", nullptr, true, false, 0, "download only"},
        {"javascript:alert(1)", "file:///etc/passwd", false, false, 0, "no web pages"},
        {"ftp://127.0.0.1/x", "www.example.org", false, false, 0, "another scheme, no scheme"},
        {"", "http://", false, false, 0, "empty, no host"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::pair<juce::String, juce::var>> extra;
        if (c.download != nullptr)
            extra.push_back({"download_link", c.download});
        if (c.view != nullptr)
            extra.push_back({"view_link", c.view});
        service.setReply(advertPath, cachedAdvert(pngBytes(60, 40), extra));
        Host host;
        auto* box = new AdBox();
        host.addChildComponent(box);
        // It covers the parent it is added to, and follows the parent's size.
        EXPECT_EQ(box->getBounds(), host.getLocalBounds()) << c.label;
        host.setSize(300, 200);
        EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(0, 0, 300, 200)) << c.label;
        EXPECT_EQ(box->getCloseButton().getBounds(), juce::Rectangle<int>(200, 170, 60, 25)) << c.label;
        EXPECT_EQ(box->getDownloadLink() != nullptr, c.hasDownload) << c.label;
        EXPECT_EQ(box->getReadMoreLink() != nullptr, c.hasReadMore) << c.label;
        if (c.hasDownload)
            EXPECT_EQ(box->getDownloadLink()->getBounds(), juce::Rectangle<int>(100, 170, 100, 25)) << c.label;
        if (c.hasReadMore)
            EXPECT_EQ(box->getReadMoreLink()->getBounds(), juce::Rectangle<int>(c.readMoreX, 170, 100, 25)) << c.label;
        EXPECT_EQ(box->getCloseButton().getButtonText(), "Close");
        delete box;
    }
}

TEST_F(AdBoxTest, LinksOpenThroughTheBrowserOpenerAndCloseDeletesTheBox)
{
    service.setReply(advertPath, cachedAdvert(pngBytes(60, 40), {{"download_link", "http://127.0.0.1/dl?x=1"}, {"view_link", "https://127.0.0.1/more"}}));
    Host host;
    juce::Component::SafePointer<AdBox> box(new AdBox());
    host.addChildComponent(box.getComponent());
    host.setSize(300, 200);
    box->setVisible(true);
    TestWindow window(host);
    pumpFor(30);
    Events::clickCentre(*box->getDownloadLink());
    Events::clickCentre(*box->getReadMoreLink());
    EXPECT_EQ(openedBrowserAddresses(), (std::vector<juce::String>{"http://127.0.0.1/dl?x=1", "https://127.0.0.1/more"}));
    ASSERT_NE(box.getComponent(), nullptr);
    Events::clickCentre(box->getCloseButton());
    EXPECT_EQ(box.getComponent(), nullptr);
    EXPECT_EQ(host.getNumChildComponents(), 0);
    pumpFor(50);
}

TEST_F(AdBoxTest, PicturesThatAreHugeOrBrokenAreNotShownAndBadRepliesLeaveTheBoxEmpty)
{
    auto cut = pngBytes(60, 40);
    cut.resize(cut.size() / 2);
    const struct
    {
        std::string picture;
        const char* label;
    } pictures[] = {
        {pngDeclaring(5000, 5000), "declares 25 million pixels"},
        {pngDeclaring(30000, 30000), "declares 900 million pixels"},
        {cut, "cut short"},
        {"GIF89a not a picture at all", "not a picture"},
        {"", "empty file"},
    };
    for (const auto& p : pictures)
    {
        service.setReply(advertPath, cachedAdvert(p.picture, {{"headline", "h"}, {"view_link", "https://127.0.0.1/more"}}));
        AdBox box;
        EXPECT_FALSE(box.getAdImage().isValid()) << p.label;
        // The rest of the advert stands; only the picture is missing.
        EXPECT_NE(box.getReadMoreLink(), nullptr) << p.label;
        box.setSize(300, 200);
        EXPECT_GT(paintedPixels(paintHeadless(box)), 0) << p.label;
    }

    const struct
    {
        std::string reply;
        const char* label;
    } replies[] = {
        {"not json", "no JSON"},
        {"[1, 2, 3]", "an array"},
        {R"({"image_url": 5, "headline": ["a"]})", "wrong types"},
        {R"({"image_url": "file:///etc/passwd", "headline": "x"})", "a local file"},
        {R"({"image_url": "http://127.0.0.1/../../../etc/passwd"})", "a path out of the cache"},
        {R"({"headline": "no picture"})", "no image_url"},
    };
    for (const auto& r : replies)
    {
        service.setReply(advertPath, r.reply);
        // A draw that would show a box with an advert.
        for (int i = 0; i < 3; ++i)
        {
            juce::Random showing(seedThatShows());
            AdBox::setRandomForTests(&showing);
            AdBox box;
            EXPECT_FALSE(box.isVisible()) << r.label;
            EXPECT_FALSE(box.getAdImage().isValid()) << r.label;
            EXPECT_EQ(box.getDownloadLink(), nullptr) << r.label;
            EXPECT_TRUE(box.getHeadline().isEmpty()) << r.label;
        }
        AdBox::setRandomForTests(nullptr);
    }
    // A service that never answers holds the box only for the request's time-out.
    service.setFault(advertPath, Fault::stall);
    {
        AdBox stalled;
        EXPECT_FALSE(stalled.isVisible());
        EXPECT_FALSE(stalled.getAdImage().isValid());
    }
    service.setFault(advertPath, Fault::html500);
    AdBox failed;
    EXPECT_FALSE(failed.isVisible());
    service.stop();
    AdBox offline;
    EXPECT_FALSE(offline.getAdImage().isValid());
}

TEST_F(AdBoxTest, PaintsHeadlessAtItsDefaultAndASmallSize)
{
    service.setReply(advertPath, cachedAdvert(pngBytes(60, 40), {{"headline", ""}, {"download_link", "http://127.0.0.1/dl"}}));
    const juce::Point<int> sizes[] = {{300, 200}, {40, 30}, {6, 6}};
    for (const auto size : sizes)
    {
        AdBox box;
        box.setSize(size.x, size.y);
        const auto image = paintHeadless(box);
        EXPECT_GT(paintedPixels(image), 0) << size.x;
        // The picture fills the box; an empty headline leaves the strip without text.
        if (size.x == 300)
            EXPECT_NE(image.getPixelAt(150, 60), image.getPixelAt(150, 185));
    }
}
} // namespace
