// The GET UPDATES page: its layout at 500 pixels, the row states, the installer clean-up, the
// installer names a reply may send, the repaint timer and replies that make no sense.

#include "StoreTestSupport.h"
#include "library/ui/UpdatePanel.h"

namespace
{
using namespace ovlin::test;
// Runs an UpdatePanel against replies set for this path and checks its rows, its files and its
// timer. A panel sends its request by itself, keeps asking while it has no rows, and turns the
// reply into a versions tree; its links and buttons are read after a paint. A row's state comes
// from the offered version, the installed version in the user tree and the installer file in
// updateDir(). Replies are usually in place before the panel is built, and the message loop is
// pumped before results are read.
constexpr const char* versionsPath = "/updates/get_all_current_versions/";

// Adds to the account fixture an updates folder that exists, and builders for the panel's two
// inputs: the service's reply and the tree of installed products.
class UpdatePanelTest : public AccountTest
{
protected:
    void SetUp() override
    {
        // The base fixture provides the private application folder, so it is set up before a
        // folder is made.
        AccountTest::SetUp();
        updateDir().createDirectory();
    }

    // The panel after its first reply has arrived and it has painted once.
    std::unique_ptr<UpdatePanel> panelWithReply(const std::string& reply, juce::ValueTree installed = juce::ValueTree("user"))
    {
        // The panel asks on its own, so the reply has to be in place first. It needs at least one
        // row, or the wait below runs out and fails the test.
        service.setReply(versionsPath, reply);
        auto panel = std::make_unique<UpdatePanel>(installed);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(pumpUntil([&]
                              { return panel->getVersionsTree().getNumChildren() > 0; }));
        // Callers read links, buttons and the panel's height, which are settled by a paint.
        paintHeadless(*panel);
        return panel;
    }

    // Makes n products that no tree in these tests lists as installed, named "Product 0" upwards,
    // with installers p0.pkg upwards.
    static std::string rows(int n)
    {
        std::vector<std::vector<std::pair<juce::String, juce::var>>> records;
        for (int i = 0; i < n; ++i)
            records.push_back({{"product", "Product " + juce::String(i)}, {"version", "1.0"}, {"download", "http://127.0.0.1/u/p" + juce::String(i) + ".pkg"}});
        return jsonArray(records);
    }

    // Makes one child per product, whose type is the product's name without spaces and whose
    // version is a property. A void version leaves the property out, which gives a product that is
    // installed but has no version.
    static juce::ValueTree installedTree(const std::vector<std::pair<const char*, juce::var>>& products)
    {
        juce::ValueTree user("user");
        for (const auto& [key, version] : products)
        {
            juce::ValueTree child{juce::Identifier(key)};
            if (!version.isVoid())
                child.setProperty("version", version, nullptr);
            user.appendChild(child, nullptr);
        }
        return user;
    }
};

TEST_F(UpdatePanelTest, RowsAreLaidOutAt500PixelsAndThePanelGrowsOnlyWhenTheRowsNeedIt)
{
    // The page needs 34 pixels above the rows, 22 for each row and 45 below. 21 rows take 34 + 462
    // + 45 = 541 and fit the default 550; 22 rows take 563, so the panel grows to that.
    const struct
    {
        int rows, height;
    } cases[] = {{21, 550}, {22, 34 + 22 * 22 + 45}, {3, 550}};
    for (const auto& c : cases)
    {
        auto panel = panelWithReply(rows(c.rows));
        EXPECT_EQ(panel->getWidth(), 500) << c.rows;
        EXPECT_EQ(panel->getHeight(), c.height) << c.rows;
        ASSERT_EQ(panel->getProductLinks().size(), c.rows);
        ASSERT_EQ(panel->getRowButtons().size(), c.rows);
        for (int i = 0; i < c.rows; ++i)
        {
            // Rows are 22 apart and 20 high, which leaves 2 pixels between them: row 0 starts at
            // 34, row 21 at 496.
            const int y = 34 + 22 * i;
            EXPECT_EQ(panel->getProductLinks()[i]->getBounds(), juce::Rectangle<int>(20, y, 113, 20)) << c.rows << " row " << i;
            EXPECT_EQ(panel->getRowButtons()[i]->getBounds(), juce::Rectangle<int>(365, y, 113, 20)) << c.rows << " row " << i;
        }
        // A later paint never shrinks it.
        panel->setSize(500, 900);
        paintHeadless(*panel);
        EXPECT_EQ(panel->getHeight(), 900);
    }
}

TEST_F(UpdatePanelTest, EachRowShowsTheStateItsVersionsAndInstallerGive)
{
    const auto base = toJuce(service.base());
    const auto installerAt = [&](const char* name)
    { return base + "downloads/" + name; };
    // Installers already downloaded, and a folder where one would go.
    const auto stale = updateDir().getChildFile("echo.pkg");
    stale.replaceWithText("x");
    updateDir().getChildFile("fresh.pkg").replaceWithText("x");
    // create() also makes the missing parent, so folder.pkg becomes a folder with a file in it.
    const auto folder = updateDir().getChildFile("folder.pkg");
    folder.getChildFile("keep.txt").create();
    // Lies in the application folder itself, to catch a delete that follows ".." out of the
    // updates folder.
    const auto sentinel = appDir().getChildFile("keep.txt");
    sentinel.replaceWithText("mine");

    // Versions compare as numbers, not part by part: "1.10" reads as 1.1, equal to the installed
    // 1.1. An installed product gets an update when the reply's number is higher; when it is
    // lower, as for Old Box (1.5 installed, 1.0 offered), the row offers a plain download. A
    // product that is not installed offers Install when its installer file is there and Download
    // when it is not.
    const struct
    {
        const char* product;
        // A var, so that a reply can give a version as a number (2.5) as well as text.
        juce::var version;
        juce::String download;
        const char* text;
        bool enabled;
        juce::Colour colour;
    } cases[] = {
        {"Tape Echo 2", "1.10", installerAt("echo.pkg"), "Up To Date", false, juce::Colours::lightgrey},
        {"Grit", "2.0", installerAt("grit.pkg"), "Get Update", true, juce::Colours::green},
        {"Old Box", "1.0", installerAt("old.pkg"), "Download", true, juce::Colours::orange},
        {"Fresh", "3.0", installerAt("fresh.pkg"), "Install", true, juce::Colours::orange},
        {"Never", "3.0", installerAt("never.exe"), "Download", true, juce::Colours::orange},
        // A folder at the installer's path is kept, and the row offers the download.
        {"Folder", "3.0", installerAt("folder.pkg"), "Download", true, juce::Colours::orange},
        // ".." (plain or escaped) names no installer: nothing is deleted for it.
        {"Dots", "1.0", base + "downloads/..", "Up To Date", false, juce::Colours::lightgrey},
        {"Escaped Dots", "1.0", base + "x/%2e%2e", "Up To Date", false, juce::Colours::lightgrey},
        // Versions that are no numbers read as 0 on either side.
        {"Unversioned", "abc", installerAt("u.pkg"), "Up To Date", false, juce::Colours::lightgrey},
        {"Infinite", "inf", installerAt("i.pkg"), "Up To Date", false, juce::Colours::lightgrey},
        {"Numeric", 2.5, installerAt("n.pkg"), "Get Update", true, juce::Colours::green},
    };
    // "nan" for Infinite meets "inf" in the reply; both read as 0 and so count as equal. Old Box
    // and Numeric hold their versions as numbers rather than text.
    const auto installed = installedTree({{"TapeEcho2", "1.1"}, {"Grit", "1.5"}, {"OldBox", 1.5}, {"Dots", "1.0"}, {"EscapedDots", "1"}, {"Unversioned", {}}, {"Infinite", "nan"}, {"Numeric", 2}});
    std::vector<std::vector<std::pair<juce::String, juce::var>>> records;
    for (const auto& c : cases)
        records.push_back({{"product", c.product}, {"version", c.version}, {"download", c.download}});

    auto panel = panelWithReply(jsonArray(records), installed);
    // Stops here on a wrong count, because the loop indexes the buttons by case.
    ASSERT_EQ(panel->getRowButtons().size(), (int) std::size(cases));
    for (int i = 0; i < (int) std::size(cases); ++i)
    {
        const auto& c = cases[i];
        auto* button = panel->getRowButtons()[i];
        EXPECT_EQ(button->getButtonText(), c.text) << c.product;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.product;
        EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId), c.colour) << c.product;
        EXPECT_EQ(panel->getProductLinks()[i]->getButtonText(), c.product);
    }
    // The installer of an up-to-date product is removed; everything else stays.
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(updateDir().getChildFile("fresh.pkg").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("keep.txt").existsAsFile());
    EXPECT_TRUE(sentinel.existsAsFile());
    EXPECT_TRUE(updateDir().isDirectory());
    // The page address uses the name without spaces, like the key in the installed tree.
    EXPECT_EQ(panel->getProductLinks()[0]->getURL().toString(true), "https://quenmoor.example/products/TapeEcho2");
    EXPECT_EQ(panel->getInstalledVersion("Tape Echo 2"), 1.1f);
    EXPECT_TRUE(panel->isInstalled("Tape Echo 2"));
    // Part of a name is no match, and a name made of spaces leaves nothing to look up once they
    // are taken out.
    EXPECT_FALSE(panel->isInstalled("Tape Echo"));
    EXPECT_FALSE(panel->isInstalled("   "));
}

TEST_F(UpdatePanelTest, InstallerNamesThatAreNoPlainFileNamesGiveNoFile)
{
    // A real folder with the name that the address with escaped backslashes ends in, to show that
    // it is left alone.
    const auto sentinelFolder = appDir().getChildFile("Presets");
    sentinelFolder.getChildFile("mine.fx").create();
    auto panel = panelWithReply(rows(1));
    // An empty name means that no file is expected. Otherwise the name is the last part of the
    // address, with the query dropped and escapes decoded: "My%20Setup.exe?x=1" gives "My
    // Setup.exe". An escaped backslash also separates parts, so "..%5C..%5CPresets" comes down to
    // "Presets", and a slash at the end is ignored.
    const struct
    {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://127.0.0.1/files/Setup.pkg", "Setup.pkg"},
        {"http://127.0.0.1/files/My%20Setup.exe?x=1", "My Setup.exe"},
        {"http://127.0.0.1/files/..", ""},
        {"http://127.0.0.1/files/%2E%2E", ""},
        {"http://127.0.0.1/a/%2e%2e%2f..", ""},
        {"http://127.0.0.1/files/.", ""},
        // JUCE reads a name starting with "~" as the home folder.
        {"http://127.0.0.1/files/~", ""},
        {"http://127.0.0.1/files/%7E", ""},
        {"http://127.0.0.1/", ""},
        {"", ""},
        {"not an address", ""},
        {"http://127.0.0.1/files/..%5C..%5CPresets", "Presets"},
        {"http://127.0.0.1/files/..%5C..", ""},
        {"http://127.0.0.1/files/Setup.pkg/", "Setup.pkg"},
        {"http://127.0.0.1/../../Setup.pkg", "Setup.pkg"},
    };
    for (const auto& c : cases)
    {
        const auto file = panel->getUpdateFileForURL(juce::URL(c.address));
        if (juce::String(c.name).isEmpty())
            EXPECT_EQ(file, juce::File()) << c.address;
        else
        {
            // The parent is checked as well as the name, since a file outside the updates folder
            // could carry the right name.
            EXPECT_EQ(file.getParentDirectory(), updateDir()) << c.address;
            EXPECT_EQ(file.getFileName(), c.name) << c.address;
        }
    }
    EXPECT_TRUE(sentinelFolder.getChildFile("mine.fx").existsAsFile());
}

TEST_F(UpdatePanelTest, TheCleanUpDeletesInstallersOlderThanThreeDays)
{
    // The files stay new and the time given to the clean-up moves instead. It is taken before the
    // files are written, so they are slightly younger than daysLater says; 2.99 and 3.5 keep clear
    // of the exact limit.
    const auto now = juce::Time::getCurrentTime();
    const struct
    {
        double daysLater;
        bool installersStay;
    } cases[] = {{0.0, true}, {2.0, true}, {2.99, true}, {3.5, false}};
    for (const auto& c : cases)
    {
        // The file in sub/deeper shows that the clean-up also goes into folders below the updates
        // folder.
        const juce::File files[] = {updateDir().getChildFile("a.pkg"), updateDir().getChildFile("b.exe"), updateDir().getChildFile("sub/deeper/c.pkg")};
        const auto other = updateDir().getChildFile("d.zip");
        // Written anew for each case, so that a case does not depend on what the one before it
        // deleted.
        for (const auto& f : files)
        {
            f.getParentDirectory().createDirectory();
            f.replaceWithText("installer");
        }
        other.replaceWithText("not an installer");
        UpdatePanel::cleanUpdateFolder(now + juce::RelativeTime::days(c.daysLater));
        for (const auto& f : files)
            EXPECT_EQ(f.existsAsFile(), c.installersStay) << c.daysLater << " " << f.getFullPathName();
        // The .zip stays even at 3.5 days, when the .pkg and .exe files go.
        EXPECT_TRUE(other.existsAsFile()) << c.daysLater;
    }
    // The panel cleans with the current time: a fresh installer stays.
    updateDir().getChildFile("new.pkg").replaceWithText("x");
    UpdatePanel panel({});
    EXPECT_TRUE(updateDir().getChildFile("new.pkg").existsAsFile());
    // No updates folder at all is no fault.
    updateDir().deleteRecursively();
    // Nothing is checked after this call; returning without a crash is the test.
    UpdatePanel::cleanUpdateFolder(now + juce::RelativeTime::days(10));
}

TEST_F(UpdatePanelTest, TheWaitingTextAnimatesAndTheTimerRunsOnlyWhileThereIsSomethingToShow)
{
    // The number of stops goes up by one every 250 ms and starts over after 1000: 123456 leaves
    // 456 in the current second, which is the second step, so 2 stops.
    const struct
    {
        juce::uint32 ms;
        int stops;
    } texts[] = {{0, 1}, {249, 1}, {250, 2}, {600, 3}, {750, 4}, {999, 4}, {1000, 1}, {123456, 2}};
    for (const auto& t : texts)
        EXPECT_EQ(UpdatePanel::waitingText(t.ms), juce::String::repeatedString(".", t.stops) + " Checking Online " + juce::String::repeatedString(".", t.stops)) << t.ms;

    // No rows: the timer keeps asking whenever the client is idle.
    service.setReply(versionsPath, "[]");
    UpdatePanel panel{juce::ValueTree("user")};
    EXPECT_TRUE(panel.isTimerRunning());
    // One request alone would not show repetition, so the test waits for several.
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo(versionsPath) >= 3; }));
    EXPECT_TRUE(panel.isTimerRunning());
    EXPECT_EQ(panel.getVersionsTree().getNumChildren(), 0);

    // Rows: the next tick stops the timer; showing the panel again restarts it, and it stops again.
    service.setReply(versionsPath, rows(2));
    // The test does not paint the panel here, so stopping the timer must not depend on a paint.
    EXPECT_TRUE(pumpUntil([&]
                          { return !panel.isTimerRunning(); }));
    EXPECT_EQ(panel.getVersionsTree().getNumChildren(), 2);
    // Counted once the timer has stopped and compared after 300 ms more, to show that no request
    // follows.
    const auto asked = service.countTo(versionsPath);
    pumpFor(300);
    EXPECT_EQ(service.countTo(versionsPath), asked);
    // setVisible() does nothing when the state is unchanged, so the panel is hidden first to make
    // the second call a real change.
    panel.setVisible(false);
    panel.setVisible(true);
    EXPECT_TRUE(panel.isTimerRunning());
    EXPECT_TRUE(pumpUntil([&]
                          { return !panel.isTimerRunning(); }));
}

TEST_F(UpdatePanelTest, AStateButtonOpensTheProductPageThroughTheBrowserOpenerAndHidesThePanel)
{
    // Neither record has a download address; the page to open is found from the product's name.
    auto panel = panelWithReply(jsonArray({{{"product", "Tape Echo 2"}, {"version", "2"}}, {{"product", "Grit"}, {"version", "1"}}}));
    TestWindow window(*panel);
    pumpFor(30);
    // Clicks the second row, so that a button tied to the wrong product would open another
    // address.
    Events::clickCentre(*panel->getRowButtons()[1]);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(openedBrowserAddresses(), std::vector<juce::String>{"https://quenmoor.example/products/Grit"});
}

TEST_F(UpdatePanelTest, BadRepliesAreDrawnOrIgnoredAndNeverCrash)
{
    // A reply that is not an array, or whose items are not objects, gives no rows, while an object
    // without usable values still gives one.
    const struct
    {
        std::string reply;
        int rows;
        const char* label;
    } cases[] = {
        {R"({"product": "x", "version": "1"})", 0, "an object, no rows"},
        {R"(["a", "b"])", 0, "plain values"},
        {"not json", 0, "no JSON"},
        {R"([{}])", 1, "a row without keys"},
        {R"([{"product": 42, "version": [1, 2], "download": {"a": 1}}])", 1, "wrong types"},
        {R"J([{"product": "", "version": "-1e30", "download": "javascript:alert(1)"}])J", 1, "hostile values"},
        {jsonArray({{{"product", juce::String::repeatedString("W", 100000)}, {"version", juce::String::repeatedString("9", 5000)}}}), 1, "enormous texts"},
    };
    for (const auto& c : cases)
    {
        service.setReply(versionsPath, c.reply);
        UpdatePanel panel{juce::ValueTree("user")};
        // Rows are waited for through the tree. A reply without rows leaves nothing in the tree to
        // wait for, so the count of requests is used instead.
        if (c.rows > 0)
            EXPECT_TRUE(pumpUntil([&]
                                  { return panel.getVersionsTree().getNumChildren() > 0; }))
                << c.label;
        else
            EXPECT_TRUE(pumpUntil([&]
                                  { return service.countTo(versionsPath) >= 2; }))
                << c.label;
        const auto image = paintHeadless(panel);
        EXPECT_GT(paintedPixels(image), 0) << c.label;
        EXPECT_EQ(panel.getRowButtons().size(), c.rows) << c.label;
        // Nothing is installed and no installer is on disk, so Download is the state left for
        // these rows.
        for (auto* b : panel.getRowButtons())
            EXPECT_EQ(b->getButtonText(), "Download") << c.label;
        // The link must lead to a product page whatever the reply sends as name or download, even
        // a number, an empty name or "javascript:" text.
        for (auto* link : panel.getProductLinks())
            EXPECT_TRUE(link->getURL().toString(true).startsWith("https://quenmoor.example/products/")) << c.label;
    }
    // A failing service: the panel keeps waiting.
    service.setFault(versionsPath, Fault::html500);
    UpdatePanel panel{juce::ValueTree("user")};
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo(versionsPath) >= 4; }));
    EXPECT_EQ(panel.getVersionsTree().getNumChildren(), 0);
    EXPECT_TRUE(panel.isTimerRunning());
}

TEST_F(UpdatePanelTest, PaintsHeadlessAtItsDefaultAndASmallSize)
{
    const juce::Point<int> sizes[] = {{500, 550}, {120, 40}};
    for (const auto size : sizes)
    {
        UpdatePanel waiting{juce::ValueTree("user")};
        waiting.setSize(size.x, size.y);
        EXPECT_GT(paintedPixels(paintHeadless(waiting)), 0) << size.x;
    }
    // Too small to show anything, and no fault.
    UpdatePanel tiny{juce::ValueTree("user")};
    tiny.setSize(1, 1);
    paintHeadless(tiny);
    for (const auto size : sizes)
    {
        auto panel = panelWithReply(rows(4));
        panel->setSize(size.x, size.y);
        const auto image = paintHeadless(*panel);
        EXPECT_GT(paintedPixels(image), 0) << size.x;
        // The rows' height is kept whatever the panel was given.
        EXPECT_GE(panel->getHeight(), 34 + 4 * 22 + 45) << size.x;
    }
}
} // namespace

namespace
{
using namespace ovlin::test;

TEST_F(UpdatePanelTest, PanelsDeletedWithARequestInFlightReachNothingAfterwards)
{
    // What a reply could change: a live panel's rows, and the installer of a product the reply
    // says is up to date (a panel that shows that row deletes it).
    const auto installer = updateDir().getChildFile("echo.pkg");
    installer.replaceWithText("installer");
    const auto installed = installedTree({{"TapeEcho2", "1.1"}});
    auto live = panelWithReply(rows(2), installed);
    // The live panel must have stopped asking, or its requests would mix with the counts below and
    // it could pick up the held reply.
    ASSERT_TRUE(pumpUntil([&]
                          { return !live->isTimerRunning(); }));
    const auto liveAsked = service.countTo(versionsPath);
    const auto servedBefore = service.servedCountTo(versionsPath);

    // The offered 1.1 equals the installed 1.1, which makes this the up-to-date case, and "Late"
    // is a row that the live panel does not have.
    service.setReply(versionsPath, jsonArray({{{"product", "Tape Echo 2"}, {"version", "1.1"}, {"download", loopbackAddress(service, "downloads/echo.pkg")}}, {{"product", "Late"}, {"version", "9"}}}));
    // Held before the panels are built, or a reply could reach them before they are deleted.
    service.holdReplies(versionsPath);
    constexpr int panels = 3;
    std::vector<std::unique_ptr<UpdatePanel>> doomed;
    for (int i = 0; i < panels; ++i)
        doomed.push_back(std::make_unique<UpdatePanel>(installed));
    // Every panel's request has reached the service and waits there for its reply.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt(versionsPath) == panels; }));
    EXPECT_EQ(service.countTo(versionsPath), liveAsked + panels);
    doomed.clear();
    // Taken after the last panel is gone and before the release, so a reply with a later time went
    // out when no deleted panel was left to receive it.
    const auto deletedAt = LoopbackService::Clock::now();
    service.releaseReplies(versionsPath);

    // The replies go out after the panels are gone.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.servedCountTo(versionsPath) == servedBefore + panels; }));
    const auto times = service.servedTimesTo(versionsPath);
    // Skips the replies served before the hold, so that the times compared are those of the
    // deleted panels' requests.
    for (std::size_t i = servedBefore; i < times.size(); ++i)
        EXPECT_GT(times[i], deletedAt) << i;
    // Gives a late callback time to run; without this the checks below could pass before it did
    // its damage.
    pumpFor(300);
    paintHeadless(*live);

    // Nothing changed: the installer is there, the live panel shows its own two rows and asked
    // nothing more, and no page or message was opened.
    EXPECT_TRUE(installer.existsAsFile());
    ASSERT_EQ(live->getVersionsTree().getNumChildren(), 2);
    ASSERT_EQ(live->getProductLinks().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(live->getProductLinks()[i]->getButtonText(), "Product " + juce::String(i));
    // The same total as before the deletion: three requests from the deleted panels and no new one
    // from the live panel.
    EXPECT_EQ(service.countTo(versionsPath), liveAsked + panels);
    EXPECT_TRUE(openedBrowserAddresses().empty());
    EXPECT_TRUE(takeShown().isEmpty());
}
} // namespace
