// The NEWS page: cards at 500 pixels, the action button, replies without sense, the one request
// and the page's registration in the account window.

#include "StoreTestSupport.h"
#include "library/ui/LibraryUI.h"
#include "library/ui/NewsList.h"
#include "library/ui/UpdatePanel.h"
#include "online/LocalFileForDownload.h"
#include "online/ui/AccountUI.h"

namespace
{
using namespace ovlin::test;
constexpr const char* newsPath = "/marketing/get_news/";

class NewsListTest : public AccountTest
{
protected:
    // A list whose first reply has arrived.
    std::unique_ptr<NewsList> listWithReply(const std::string& reply, int width = 500, int height = 300)
    {
        // The reply is set before the list exists, because the list sends its request without
        // being told to.
        service.setReply(newsPath, reply);
        auto list = std::make_unique<NewsList>();
        list->setSize(width, height);
        // Waits for the stored response and not for cards, since some replies make none. EXPECT is
        // used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(pumpUntil([&]
                              { return list->getClient().getResponses().size() > 0; }));
        // Gives the list time to turn the stored response into cards.
        pumpFor(20);
        return list;
    }

    static std::string entries(int n)
    {
        std::vector<std::vector<std::pair<juce::String, juce::var>>> records;
        for (int i = 0; i < n; ++i)
            records.push_back({{"headline", "Headline " + juce::String(i)}, {"body", "Body text of entry " + juce::String(i)}});
        return jsonArray(records);
    }
};

TEST_F(NewsListTest, CardsAreLaidOutAt500PixelsAndTheListGrowsToHoldThem)
{
    // At width 500 each row takes 500 / 2.5 = 200 pixels. Three rows and a margin of 4 need 604,
    // so a start height of 300 or 603 grows to 604, while 800 is already enough and stays.
    const struct
    {
        int startHeight, height;
    } cases[] = {{300, 604}, {603, 604}, {800, 800}};
    for (const auto& c : cases)
    {
        auto list = listWithReply(entries(3), 500, c.startHeight);
        ASSERT_EQ(list->getCards().size(), 3);
        EXPECT_EQ(list->getHeight(), c.height) << c.startHeight;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list->getCards()[i]->getBounds(), juce::Rectangle<int>(2, 2 + 200 * i, 486, 198)) << i;
    }
    auto list = listWithReply(entries(1));
    auto* card = list->getCards()[0];
    // The picture is a square inset by 8 in a card 198 high: 198 - 16 = 182. The button ends 10
    // pixels from the right edge (376 + 100 = 476 of 486) and 5 from the bottom (168 + 25 = 193 of
    // 198).
    EXPECT_EQ(card->getPicture().getBounds(), juce::Rectangle<int>(8, 8, 182, 182));
    EXPECT_EQ(card->getActionButton().getBounds(), juce::Rectangle<int>(376, 168, 100, 25));
    EXPECT_EQ(NewsList::NewsItem::headlineBounds(486, 198), juce::Rectangle<int>(206, 4, 264, 62));
    EXPECT_EQ(NewsList::NewsItem::bodyBounds(486, 198), juce::Rectangle<int>(206, 70, 264, 124));
    // Rows of W / 2.5 at another width, with the fraction dropped per card.
    list->setSize(333, 10);
    // 333 / 2.5 = 133.2 becomes 133, less the gap of 2 is 131 high; the width is 333 - 14 = 319.
    EXPECT_EQ(list->getCards()[0]->getBounds(), juce::Rectangle<int>(2, 2, 319, 131));
}

TEST_F(NewsListTest, TheActionButtonOpensAPageOrDownloadsAPackage)
{
    const auto base = toJuce(service.base());
    service.setFile("/packs/new.zip", "not really a zip");
    // The label alone decides whether the button shows: an empty one hides it despite a good
    // address, and "Nothing" shows it without any address. The address decides what a click does.
    // The service's own pages open in the browser, a lower-case .zip is downloaded instead,
    // NEW.ZIP counts as a page, and the remaining addresses do neither.
    const struct
    {
        juce::String action, address;
        bool shown;
        juce::String opened;
        std::size_t packageRequests;
    } cases[] = {
        {"Read", base + "page?x=1", true, base + "page?x=1", 0},
        {"Get It", base + "packs/new.zip", true, {}, 1},
        {"Caps", base + "packs/NEW.ZIP", true, base + "packs/NEW.ZIP", 0},
        {"", base + "page", false, {}, 0},
        {"Script", "javascript:alert(1)", true, {}, 0},
        {"Local", "file:///etc/passwd", true, {}, 0},
        {"Other", "ftp://127.0.0.1/x", true, {}, 0},
        {"Bare", "127.0.0.1/page", true, {}, 0},
        {"Nothing", "", true, {}, 0},
    };
    for (const auto& c : cases)
    {
        clearOpenedBrowserAddresses();
        // The service counts over all cases, so each case compares with its own starting count:
        // after "Get It" has fetched the package, "Caps" must leave the number where it was.
        const auto before = service.countTo("/packs/new.zip");
        auto list = listWithReply(jsonArray({{{"headline", "h"}, {"action", c.action}, {"action_url", c.address}}}));
        TestWindow window(*list);
        pumpFor(30);
        auto& button = list->getCards()[0]->getActionButton();
        EXPECT_EQ(button.isVisible(), c.shown) << c.action;
        if (c.shown)
        {
            EXPECT_EQ(button.getButtonText(), c.action);
            Events::clickCentre(button);
        }
        if (c.packageRequests > 0)
            EXPECT_TRUE(pumpUntil([&]
                                  { return service.countTo("/packs/new.zip") >= before + c.packageRequests; }))
                << c.action;
        // Leaves time for an unwanted page or second download to turn up before the exact
        // comparisons below.
        pumpFor(50);
        const auto opened = openedBrowserAddresses();
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened.empty()) << c.action;
        else
            EXPECT_EQ(opened, std::vector<juce::String>{c.opened}) << c.action;
        EXPECT_EQ(service.countTo("/packs/new.zip"), before + c.packageRequests) << c.action;
    }
}

TEST_F(NewsListTest, TheListAsksOnceAndAReplyWithoutEntriesEmptiesIt)
{
    auto list = listWithReply(entries(2));
    EXPECT_EQ(list->getCards().size(), 2);
    const auto asked = service.requestsTo(newsPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].field("OS"), "OSX");
    // A quiet spell in which a list that polled would ask again.
    pumpFor(300);
    EXPECT_EQ(service.countTo(newsPath), 1u);

    // Another endpoint's reply changes nothing; a news reply without entries removes the cards.
    auto& client = list->getClient();
    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "marketing/get_plugin_ad/"), "[{\"headline\": \"x\"}]");
    // The synchronous message reaches the list before the call returns, so the cards can be
    // checked without pumping.
    client.sendSynchronousChangeMessage();
    EXPECT_EQ(list->getCards().size(), 2);
    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "marketing/get_news/").withParameter("OS", "OSX"), "[]");
    client.sendSynchronousChangeMessage();
    EXPECT_EQ(list->getCards().size(), 0);
    // The cards must be gone as child components too, not just from the list's own array.
    EXPECT_EQ(list->getNumChildComponents(), 0);
}

TEST_F(NewsListTest, BadRepliesAreDrawnOrIgnoredAndNeverCrash)
{
    // The number of objects in the array decides the number of cards, whatever their fields hold;
    // a reply that is no array gives none. The hostile case needs the R"J( delimiter because its
    // text contains )" after alert(1, which would end a plain raw string early.
    const struct
    {
        std::string reply;
        int cards;
        const char* label;
    } cases[] = {
        {"not json", 0, "no JSON"},
        {R"({"headline": "x"})", 0, "an object without entries"},
        {R"([{}])", 1, "an entry without keys"},
        {R"([{"headline": 5, "body": [1, 2], "action": {"a": 1}, "news_image": 7}])", 1, "wrong types"},
        {R"J([{"headline": "h", "news_image": "javascript:alert(1)", "action": "Go", "action_url": "../../x.zip"}])J", 1, "hostile addresses"},
        {jsonArray({{{"headline", juce::String::repeatedString("H", 50000)}, {"body", juce::String::repeatedString("b ", 100000)}}}), 1, "enormous texts"},
    };
    for (const auto& c : cases)
    {
        auto list = listWithReply(c.reply);
        EXPECT_EQ(list->getCards().size(), c.cards) << c.label;
        EXPECT_GT(paintedPixels(paintHeadless(*list)), 0) << c.label;
        for (auto* card : list->getCards())
            if (card->getActionButton().isVisible())
                card->getActionButton().triggerClick();
        // triggerClick() posts the click instead of acting at once, so messages must run before
        // the browser record is read.
        pumpFor(30);
        EXPECT_TRUE(openedBrowserAddresses().empty()) << c.label;
    }
    service.setFault(newsPath, Fault::html500);
    const auto before = service.countTo(newsPath);
    // Made directly, because here the wait is for the request to reach the service, not for a
    // stored response as in listWithReply().
    NewsList list;
    list.setSize(500, 300);
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo(newsPath) == before + 1; }));
    pumpFor(100);
    EXPECT_EQ(list.getCards().size(), 0);
}

TEST_F(NewsListTest, PaintsHeadlessAtTheAccountPageSizeAndASmallSize)
{
    // At 3 pixels wide the card arithmetic drops below zero (3 - 14 = -11), and the list must
    // still paint something.
    const juce::Point<int> sizes[] = {{380, 372}, {60, 40}, {3, 3}};
    for (const auto size : sizes)
    {
        auto list = listWithReply(jsonArray({{{"headline", "New"}, {"body", "Text"}, {"action", "Read"}, {"action_url", "http://127.0.0.1/x"}}}), size.x, size.y);
        ASSERT_EQ(list->getCards().size(), 1);
        EXPECT_GT(paintedPixels(paintHeadless(*list)), 0) << size.x;
    }
}

TEST_F(NewsListTest, TheAccountWindowShowsTheNewsAndUpdatesPages)
{
    // Registration comes before the window is made, since the pages asked for below come from the
    // registered makers.
    registerLibraryUI();
    ASSERT_TRUE(AccountUI::hasSectionPageMaker(AccountUI::news));
    ASSERT_TRUE(AccountUI::hasSectionPageMaker(AccountUI::getUpdates));
    service.setReply(newsPath, entries(2));
    AccountUI account(nullptr);
    auto* news = dynamic_cast<NewsList*>(account.getPage(AccountUI::news));
    auto* updates = dynamic_cast<UpdatePanel*>(account.getPage(AccountUI::getUpdates));
    ASSERT_NE(news, nullptr);
    ASSERT_NE(updates, nullptr);
    EXPECT_TRUE(pumpUntil([&]
                          { return news->getCards().size() == 2; }));

    // Shown in the window, the list keeps the view's width and the view scrolls over all its cards.
    TestWindow window(account);
    Events::click(account.getSectionSelector(), {100.0f, 150.0f});
    pumpFor(30);
    auto& view = account.getViewport();
    EXPECT_EQ(news->getWidth(), view.getWidth());
    EXPECT_GE(news->getHeight(), news->getCards().getLast()->getBottom() + 4);
    EXPECT_GE(view.getViewedComponent()->getHeight(), news->getHeight());
    // The viewport limits the position to its furthest scroll, so this lands at the very end. If
    // the viewed component were shorter than the list, the last card would stay out of reach.
    view.setViewPosition(0, 100000);
    EXPECT_GE(view.getViewPositionY() + view.getViewHeight(), news->getBottom());
}

TEST_F(NewsListTest, NewsArrivingWhileThePageIsShownCanBeScrolledTo)
{
    service.setReply(newsPath, entries(4));
    // The 300 ms delay keeps the list empty while its page is opened, so it has to grow when
    // already on screen.
    service.setFault(newsPath, Fault::waitBeforeHeaders, 300);
    AccountUI account(nullptr);
    auto* news = dynamic_cast<NewsList*>(account.getPage(AccountUI::news));
    ASSERT_NE(news, nullptr);
    TestWindow window(account);
    Events::click(account.getSectionSelector(), {100.0f, 150.0f});
    // Confirms that the click chose the news page before the cards are awaited.
    ASSERT_TRUE(news->isVisible());
    EXPECT_TRUE(pumpUntil([&]
                          { return news->getCards().size() == 4; }));
    pumpFor(30);
    auto& view = account.getViewport();
    EXPECT_GE(view.getViewedComponent()->getHeight(), news->getHeight());
    view.setViewPosition(0, 100000);
    EXPECT_GE(view.getViewPositionY() + view.getViewHeight(), news->getBottom());
}
} // namespace

namespace
{
using namespace ovlin::test;

TEST_F(NewsListTest, ListsDeletedWhileTheirRequestOrPicturesAreInFlightReachNothingAfterwards)
{
    constexpr const char* picturePath = "/news/slow.png";
    const auto base = toJuce(service.base());
    const auto picture = base + "news/slow.png";
    // What a late reply could change: the picture's file in the download cache, and a live list.
    const auto cached = getLocalFileForDownload(juce::URL(picture));
    // An empty File never exists, so without this check the cache tests at the end would pass
    // without proving anything.
    ASSERT_NE(cached, juce::File());
    // The two pictures differ in width, 40 against 30, so the live card's picture can be told from
    // a late one.
    service.setFile(picturePath, pngBytes(40, 40));
    service.setFile("/news/live.png", pngBytes(30, 30));
    auto live = listWithReply(jsonArray({{{"headline", "Live"}, {"news_image", base + "news/live.png"}}}));
    ASSERT_EQ(live->getCards().size(), 1);
    // The live list must finish loading before the counts are taken and the reply is changed, so
    // that it adds no requests later.
    ASSERT_TRUE(pumpUntil([&]
                          { return live->getCards()[0]->getPicture().getSourceImage().getWidth() == 30; }));
    const auto newsAsked = service.countTo(newsPath);
    const auto newsServed = service.servedCountTo(newsPath);
    service.setReply(newsPath, jsonArray({{{"headline", "Late"}, {"news_image", picture}}}));

    constexpr int lists = 2;
    const auto makeLists = [&]
    {
        std::vector<std::unique_ptr<NewsList>> made;
        for (int i = 0; i < lists; ++i)
        {
            made.push_back(std::make_unique<NewsList>());
            made.back()->setSize(500, 300);
        }
        return made;
    };
    // Waits until both replies have been served and checks that each left after the deletion;
    // otherwise the test could pass without any late reply. Indexing from servedBefore skips
    // earlier replies. A failed ASSERT leaves only this lambda, not the test.
    const auto expectServedAfter = [&](const char* path, std::size_t servedBefore, LoopbackService::Clock::time_point deletedAt)
    {
        ASSERT_TRUE(pumpUntil([&]
                              { return service.servedCountTo(path) == servedBefore + lists; }))
            << path;
        const auto times = service.servedTimesTo(path);
        for (std::size_t i = servedBefore; i < times.size(); ++i)
            EXPECT_GT(times[i], deletedAt) << path << " " << i;
    };

    // Lists deleted while their news request waits for its reply.
    service.holdReplies(newsPath);
    auto doomed = makeLists();
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt(newsPath) == lists; }));
    EXPECT_EQ(service.countTo(newsPath), newsAsked + lists);
    doomed.clear();
    // The time is taken between deleting the lists and releasing the replies, which is what makes
    // the comparison of times valid.
    auto deletedAt = LoopbackService::Clock::now();
    service.releaseReplies(newsPath);
    expectServedAfter(newsPath, newsServed, deletedAt);

    // Lists deleted with their cards shown and the cards' pictures on their way.
    service.holdReplies(picturePath);
    // News replies flow again, so these lists get their cards and stop at the held pictures.
    doomed = makeLists();
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt(picturePath) == lists; }));
    for (auto& list : doomed)
    {
        ASSERT_EQ(list->getCards().size(), 1);
        EXPECT_EQ(list->getCards()[0]->getEntry()["headline"].toString(), "Late");
    }
    EXPECT_EQ(service.countTo(newsPath), newsAsked + 2 * lists);
    // Only the second pair asks for the picture: the first pair was deleted before it had cards.
    // So two requests are expected, and none was served before the release.
    EXPECT_EQ(service.countTo(picturePath), (std::size_t) lists);
    doomed.clear();
    deletedAt = LoopbackService::Clock::now();
    service.releaseReplies(picturePath);
    expectServedAfter(picturePath, 0, deletedAt);
    // Time for a late download to write its file, before the cache is checked.
    pumpFor(300);

    // No picture reached the cache (not even a part of it), and the live list still shows its one
    // card with its own picture.
    EXPECT_FALSE(cached.exists());
    EXPECT_FALSE(cached.getSiblingFile(cached.getFileName() + ".tmp").exists());
    ASSERT_EQ(live->getCards().size(), 1);
    EXPECT_EQ(live->getCards()[0]->getEntry()["headline"].toString(), "Live");
    EXPECT_EQ(live->getCards()[0]->getPicture().getSourceImage().getWidth(), 30);
    // Two pairs of lists make four news requests on top of the earlier count; the live list has
    // added none.
    EXPECT_EQ(service.countTo(newsPath), newsAsked + 2 * lists);
    EXPECT_EQ(service.countTo(picturePath), (std::size_t) lists);
    // Nor did a dropped reply put a message in front of the user.
    EXPECT_TRUE(takeShown().isEmpty());
}
} // namespace
