// The account window, the profile page, the user card and picture and the user strip, on real
// windows with the loopback service as the web service.

#include "AccountTestSupport.h"
#include "framework/SettingsStore.h"
#include "framework/StateTestSupport.h"
#include "online/LocalFileForDownload.h"
#include "online/ui/AccountUI.h"
#include "online/ui/OnlineUI.h"
#include "online/ui/UserLayoutStrip.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/Screen.h"
#include "modulation/ui/ModRow.h"

#include <sys/stat.h>
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

// A page of a given size that counts its timer ticks (to show it keeps running while hidden).
struct SizedPage : juce::Component, juce::Timer
{
    // The timer starts at once, whether or not the page is ever shown, so ticks depend only on the
    // message loop being pumped.
    SizedPage(int w, int h)
    {
        setSize(w, h);
        startTimer(10);
    }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// The page makers are static and outlive a test, so they are taken out here; otherwise a later
// test's account window could get this test's pages.
class Window : public AccountTest
{
protected:
    void TearDown() override
    {
        AccountUI::setSectionPageMaker(AccountUI::news, nullptr);
        AccountUI::setSectionPageMaker(AccountUI::getUpdates, nullptr);
        AccountTest::TearDown();
    }
};

TEST_F(Window, SectionStripPressesAndPagePlacement)
{
    // Registered before the window is built. Against a view of 380 x 372 the first page is smaller
    // on both axes and the second larger on both.
    AccountUI::setSectionPageMaker(AccountUI::news, [](MySharedData&)
                                   { return std::make_unique<SizedPage>(200, 100); });
    AccountUI::setSectionPageMaker(AccountUI::getUpdates, [](MySharedData&)
                                   { return std::make_unique<SizedPage>(500, 550); });
    AccountUI account(nullptr);
    TestWindow window(account);
    pumpFor(20);
    auto& strip = account.getSectionSelector();
    EXPECT_EQ(strip.getBounds(), juce::Rectangle<int>(20, 50, 200, 352));
    EXPECT_EQ(account.getViewport().getBounds(), juce::Rectangle<int>(250, 40, 380, 372));
    // The profile page fills the view.
    EXPECT_EQ(account.getProfilePage()->getBounds(), juce::Rectangle<int>(0, 0, 380, 372));

    struct Case
    {
        int y, section;
    };
    // The clicks sit on both sides of each border: 116 / 117 is 0 and 117 / 117 is 1, 233 still
    // gives 1 and 234 gives 2. The strip's last row, 351, would divide to 3 but must still choose
    // section 2.
    for (const auto& c : {Case{0, 0}, Case{116, 0}, Case{117, 1}, Case{233, 1}, Case{234, 2}, Case{351, 2}})
    {
        Events::click(strip, {100.0f, (float) c.y});
        EXPECT_EQ(strip.getSelected(), c.section) << c.y;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(account.getPage(i)->isVisible(), i == c.section) << c.y;
    }
    // The updates page is larger than the view: at the origin, with both scroll bars.
    EXPECT_EQ(account.getPage(2)->getPosition(), juce::Point<int>(0, 0));
    EXPECT_TRUE(account.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_TRUE(account.getViewport().getHorizontalScrollBar().isVisible());
    // A 500 pixel page in a 380 pixel view can scroll by at least 120, so this position can be
    // reached. It also leaves the view scrolled before the switch to the small page.
    account.getViewport().setViewPosition(120, 0);
    EXPECT_EQ(account.getViewport().getViewPositionX(), 120);

    // The news page is smaller: centred on both axes.
    Events::click(strip, {100.0f, 150.0f});
    // Centred means (380 - 200) / 2 = 90 across and (372 - 100) / 2 = 136 down; the scroll
    // position left by the larger page must not shift it.
    EXPECT_EQ(account.getPage(1)->getBoundsInParent(), juce::Rectangle<int>(90, 136, 200, 100));
    EXPECT_FALSE(account.getViewport().getHorizontalScrollBar().isVisible()) << account.getViewport().getViewedComponent()->getBounds().toString() << " " << account.getViewport().getVerticalScrollBar().isVisible();

    // Hidden pages keep running.
    auto* updates = dynamic_cast<SizedPage*>(account.getPage(2));
    // The news section is selected now, so this page is hidden while its ticks are counted. At one
    // tick per 10 ms, the 100 ms below leave plenty of room for at least one.
    const int before = updates->ticks;
    pumpFor(100);
    EXPECT_GT(updates->ticks, before);
}

TEST_F(Window, WithoutMakersTheLibrarySectionsShowEmptyPages)
{
    // The content library registers both pages with the shared data; this checks the window alone.
    AccountUI::setSectionPageMaker(AccountUI::news, nullptr);
    AccountUI::setSectionPageMaker(AccountUI::getUpdates, nullptr);
    AccountUI account(nullptr);
    EXPECT_FALSE(AccountUI::hasSectionPageMaker(AccountUI::news));
    // Without a maker, getPage() still has to return a component, just one with no children; a
    // null pointer would crash here.
    EXPECT_EQ(account.getPage(1)->getNumChildComponents(), 0);
    EXPECT_EQ(account.getPage(2)->getNumChildComponents(), 0);
}

// Requests are held at the service while the windows open, and refreshes are posted just before
// they close. Only then are the replies let go, so both kinds of late work arrive when their
// receivers are gone. The shared tree, the download cache and the shown messages must come out
// untouched.
TEST_F(Window, ClosingWithQueuedRequestsAndPostedRefreshesReachesNothingDeleted)
{
    constexpr const char* userInfoPath = "/registration/get_user_info/";
    // The leading slash is cut off where this path is joined to the API base, which already ends
    // with one.
    constexpr const char* latePicturePath = "/media/users/42/late.png";
    logIn(42, "ann@example.org");
    // What a late reply could change: the shared user tree (the profile page copies every field of
    // a user information reply into it) and the download cache (the picture box fetches the
    // "profile_image" a reply names).
    const auto latePicture = API_Adaptor::getApiBase() + juce::String(latePicturePath).substring(1);
    service.setFile(latePicturePath, "not fetched");
    // Nothing else in this test sets "tagLate", so finding it in the user tree later would prove
    // that a late reply was still handled.
    service.setReply(userInfoPath, "{\"user_name\": \"Late Name\", \"userHeadline\": \"Late\", \"tagLate\": 1, \"profile_image\": \"" + latePicture.toStdString() + "\"}");
    // Must come before the windows open, or their requests would be answered at once and nothing
    // would be left in flight.
    service.holdReplies(userInfoPath);
    // Counted after the login and before the first window, so the difference is what the windows
    // alone asked.
    const auto asked = service.countTo(userInfoPath);

    // Each window asks twice: its profile page and the page's picture box, each through its own client.
    constexpr int windows = 3, requestsPerWindow = 2;
    std::vector<std::unique_ptr<AccountUI>> open;
    for (int i = 0; i < windows; ++i)
        open.push_back(std::make_unique<AccountUI>(nullptr));
    // Three windows with two requests each make six held requests.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt(userInfoPath) == windows * requestsPerWindow; }));
    // Gives a surplus request time to show up; the count on the next line must still be exactly
    // six more than before.
    pumpFor(150);
    EXPECT_EQ(service.countTo(userInfoPath), asked + windows * requestsPerWindow);
    // A tree change posts a refresh to every page; they run after the windows are gone.
    for (int i = 0; i < windows; ++i)
        shared->getUserData().setProperty("probe", i, nullptr);
    // createCopy() makes a deep copy. A plain assignment would share the data and change along
    // with the tree, so the comparison at the end could not fail.
    const auto before = shared->getUserData().createCopy();
    // The message loop has not run since the properties were set, so the posted refreshes are
    // still queued when the pages are deleted.
    open.clear();
    const auto closedAt = LoopbackService::Clock::now();
    service.releaseReplies(userInfoPath);

    ASSERT_TRUE(pumpUntil([&]
                          { return service.servedCountTo(userInfoPath) == (std::size_t)(windows * requestsPerWindow); }));
    // Each reply must have been served after the windows closed; one sent earlier would not test a
    // late arrival.
    for (const auto& t : service.servedTimesTo(userInfoPath))
        EXPECT_GT(t, closedAt);
    // The replies have left the service, but handling them would need the message loop, so it runs
    // on for a while before the checks.
    pumpFor(400);

    const auto after = shared->getUserData();
    EXPECT_TRUE(after.isEquivalentTo(before)) << after.toXmlString() << before.toXmlString();
    EXPECT_FALSE(after.hasProperty("tagLate"));
    // Only the last of the probe values 0, 1 and 2 remains, which shows that the test's own
    // changes did reach the tree.
    EXPECT_EQ((int) after["probe"], windows - 1);
    EXPECT_EQ(service.countTo(latePicturePath), 0u);
    EXPECT_FALSE(getLocalFileForDownload(juce::URL(latePicture)).exists());
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(Window, TheFramesMenuOpensTheAccountWindow)
{
    registerOnlineUI();
    ASSERT_TRUE(AP_Layout::hasPanelMaker(AP_Layout::Panel::account));
    logIn(42, "ann@example.org");
    // Returns a fresh list on each call, since windows come and go while the loop is pumped and an
    // older pointer may be dangling.
    const auto desktopComponents = []
    {
        std::vector<juce::Component*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            found.push_back(desktop.getComponent(i));
        return found;
    };
    // A screen that is closing can still be on the desktop, so it does not count as open.
    const auto openScreens = [&]
    {
        std::vector<Screen*> screens;
        for (auto* c : desktopComponents())
            if (auto* s = dynamic_cast<Screen*>(c); s != nullptr && !s->isClosing())
                screens.push_back(s);
        return screens;
    };
    // With no screen open beforehand, the single one found later must come from the menu.
    ASSERT_TRUE(openScreens().empty());

    // Declared before the frame, which keeps its address, so it is destroyed after it.
    SceneEffect fx;
    AP_Layout frame(new juce::Component("effect"), &fx);
    frame.setSize(600, 300);
    // Called by hand so that the frame's periodic update has run once without waiting for the
    // timer.
    frame.timerCallback();
    TestWindow window(frame);
    pumpFor(20);

    // The mouse presses the menu button; the menu opens, and its first row ("My Account") is
    // chosen with the keys, as a user would.
    auto& menuButton = frame.getMenuButton();
    ASSERT_TRUE(menuButton.isShowing());
    Events::clickCentre(menuButton);
    juce::Component* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&]
                          {
                              for (auto* c : desktopComponents())
                                  if (c->getName() == "menu" && c->isShowing())
                                      menu = c;
                              return menu != nullptr; },
                          3000));
    // The menu is a desktop window of its own, so the keys go to its peer and not to the frame's.
    auto* menuPeer = menu->getPeer();
    ASSERT_NE(menuPeer, nullptr);
    menuPeer->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    menuPeer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));

    std::vector<Screen*> screens;
    // The condition also stores the list it checked, so `screens` holds exactly one entry once the
    // wait succeeds.
    ASSERT_TRUE(pumpUntil([&]
                          { return (screens = openScreens()).size() == 1; },
                          3000));
    auto* panelWindow = dynamic_cast<SettingsWindow*>(screens[0]->getPanel());
    ASSERT_NE(panelWindow, nullptr);
    auto* account = dynamic_cast<AccountUI*>(panelWindow->getContent());
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->isShowing());
    ASSERT_NE(account->getProfilePage(), nullptr);
    EXPECT_TRUE(account->getProfilePage()->isVisible());
    EXPECT_EQ(account->getProfilePage()->getButton().getButtonText(), "Logout");
    // The desktop does not own its components, and a screen left open would break the check for no
    // open screens in a later run of this test.
    delete screens[0];
    pumpFor(50);
}

//==================================================================================================
class Profile : public AccountTest
{
};

TEST_F(Profile, NameSourcesLayoutAndLogout)
{
    logIn(42, "ann@example.org");
    auto user = shared->getUserData();
    user.setProperty("name", "Ann Construct", nullptr);
    user.setProperty("userHeadline", "Saved headline", nullptr);
    user.setProperty("userURL", "https://ann.example.org", nullptr);
    // Prepared before the page is made, because the page asks for the user information when it is
    // built.
    service.setReply("/registration/get_user_info/", R"({"user_name": "Ann Reply", "userHeadline": "From reply", "profile_image": ""})");

    auto page = std::make_unique<UserProfileLayout>();
    // The message loop has not run since the page was made, so these texts come from the user tree
    // and not from the reply.
    EXPECT_EQ(page->getNameEditor().getText(), "Ann Construct");
    EXPECT_EQ(page->getHeadlineEditor().getText(), "Saved headline");
    EXPECT_EQ(page->getWebsiteEditor().getText(), "https://ann.example.org");
    EXPECT_EQ(page->getButton().getButtonText(), "Logout");

    page->setSize(380, 100); // lower than 200: grows back
    EXPECT_EQ(page->getHeight(), 200);
    page->setSize(380, 372);
    TestWindow window(*page);
    page->refreshUI();
    EXPECT_EQ(page->getNameEditor().getText(), "Ann Construct"); // getUserName: "name" first
    EXPECT_EQ(page->getPicture().getBounds(), juce::Rectangle<int>(10, 20, 95, 95));
    EXPECT_EQ(page->getButton().getBounds(), juce::Rectangle<int>(253, 95, 116, 20));
    // The rows are 25 pixels apart: the editors start at 20, 45 and 70, and the button follows at
    // 95.
    EXPECT_EQ(page->getNameEditor().getBounds(), juce::Rectangle<int>(215, 20, 145, 20));
    EXPECT_EQ(page->getHeadlineEditor().getBounds(), juce::Rectangle<int>(215, 45, 145, 20));
    EXPECT_EQ(page->getWebsiteEditor().getBounds(), juce::Rectangle<int>(215, 70, 145, 20));
    EXPECT_FALSE(page->getLoginScreen()->isVisible());

    // The queued user information arrives: "user_name" and "userHeadline" from the reply (a
    // refresh shows "name" first, so it goes).
    shared->getUserData().removeProperty("name", nullptr);
    // With "name" gone, the page falls back to "user_name", which the reply sets to "Ann Reply".
    ASSERT_TRUE(pumpUntil([&]
                          { return page->getNameEditor().getText() == "Ann Reply"; }));
    EXPECT_EQ(page->getHeadlineEditor().getText(), "From reply");

    // Leaving an editor unchanged still stores and sends it.
    page->textEditorFocusLost(page->getWebsiteEditor());
    // Nothing is pumped after the focus loss, so the request must have reached the service before
    // the handler returned.
    const auto sent = service.requestsTo("/registration/set_user_info/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("url"), "https://ann.example.org");
    juce::MemoryBlock file;
    ASSERT_TRUE(SettingsStore::userFile().loadFileAsData(file));
    // The loaded block has no terminating zero, so the text is built with its size.
    EXPECT_NE(std::string(static_cast<const char*>(file.getData()), file.getSize()).find("https://ann.example.org"), std::string::npos);

    // Registered just before the click so that it counts only what the logout causes. It is
    // declared after the page and thus removes itself while the page still exists.
    ChangeCounter changes(*page);
    Events::clickCentre(page->getButton());
    EXPECT_FALSE(shared->is_Logged_In());
    ASSERT_TRUE(pumpUntil([&]
                          { return page->getLoginScreen()->isVisible(); }));
    // JUCE may merge several change messages into one, so only a lower limit can be relied on.
    EXPECT_GE(changes.count, 1);
    EXPECT_EQ(page->getButton().getButtonText(), "Login");
    EXPECT_FALSE(page->getNameEditor().isVisible());
    // The login screen is 400 x 200, wider than the page, and is still centred: (380 - 400) / 2 =
    // -10 across and (372 - 200) / 2 = 86 down.
    EXPECT_EQ(page->getLoginScreen()->getBounds(), juce::Rectangle<int>(-10, 86, 400, 200));
    // Logged out, a focus loss stores and sends nothing more.
    page->textEditorFocusLost(page->getNameEditor());
    EXPECT_EQ(service.countTo("/registration/set_user_info/"), 1u);
}

TEST_F(Profile, OnlyUserInfoRepliesFillThePageAndNoCredentialIsCopied)
{
    logIn(42, "ann@example.org");
    UserProfileLayout page;
    auto& client = page.getClient();
    pumpFor(50);
    // The pump lets the page's own request be answered, and clearing drops that answer, so only
    // the two replies saved below are read.
    client.clearAllResponses();
    const auto base = API_Adaptor::getApiBase();
    // Carries a query parameter, so the page has to recognise the address by its path. The second
    // reply comes from another endpoint and must not replace the name, although it is saved later.
    client.saveResponse(juce::URL(base + "registration/get_user_info/").withParameter("user_id", "42"),
                        R"({"user_name": "From Info", "tagA": 1, "sso_token": "never-saved"})");
    client.saveResponse(juce::URL(base + "customer/login/"), R"({"user_name": "Other Endpoint"})");
    // Called directly with the client as sender, which runs the page's reply handling without a
    // network round trip.
    page.changeListenerCallback(&client);
    EXPECT_EQ(page.getNameEditor().getText(), "From Info");
    EXPECT_EQ(shared->getUserData()["tagA"].toString(), "1");
    EXPECT_FALSE(shared->getUserData().hasProperty("sso_token"));
}

//==================================================================================================
class Picture : public AccountTest
{
protected:
    // The opener is static, and the one set by the chooser test refers to that test's local
    // variables, so it must not outlive the test.
    void TearDown() override
    {
        UserImageBox::setChooserOpener(nullptr);
        AccountTest::TearDown();
    }
};

TEST_F(Picture, CropsScalesStoresAndUploads)
{
    logIn(42, "ann@example.org");
    struct Case
    {
        int w, h, left, middle;
    };
    // The green band is the centred square in both cases: (300 - 200) / 2 = 50, and for the odd
    // remainder (201 - 100) / 2 = 50.5, with the band starting at 50. A wrongly rounded or
    // off-centre crop would let red or blue in at an edge.
    for (const auto& c : {Case{300, 200, 50, 200}, Case{201, 100, 50, 100}})
    {
        UserImageBox box;
        const auto file = writeImageFile(bandedImage(c.w, c.h, c.left, c.middle), appDir().getChildFile("pick.png"));
        // Uploads of the earlier case stay in the service's record, so each round compares with
        // its own starting count.
        const auto before = service.countTo("/registration/upload_profile_image/");
        // Cropping, storing and uploading all have to be finished when this returns, as the checks
        // below run without pumping the loop.
        box.setImage(file);
        const auto stored = UserImageBox::profileImageFile();
        ASSERT_TRUE(stored.existsAsFile()) << c.w;
        // Beside the account file, and like it readable by the user alone.
        struct stat status
        {
        };
        ASSERT_EQ(::stat(stored.getFullPathName().toRawUTF8(), &status), 0);
        // The mask drops the file type bits, leaving the permissions: 0600 lets the owner read and
        // write and gives nothing to group or others.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << c.w;
        const auto onDisk = juce::ImageFileFormat::loadFrom(stored);
        ASSERT_EQ(onDisk.getWidth(), 80);
        ASSERT_EQ(onDisk.getHeight(), 80);
        // Only the middle band (the centred square) is left: green everywhere, also at the edges.
        for (auto p : {juce::Point<int>(1, 1), juce::Point<int>(78, 40), juce::Point<int>(40, 78)})
        {
            const auto px = onDisk.getPixelAt(p.x, p.y);
            // The limits leave some room for the blending that scaling causes; pure lime would be
            // 0, 255, 0.
            EXPECT_GT(px.getGreen(), 200) << c.w << " " << p.toString();
            EXPECT_LT(px.getRed(), 60) << c.w << " " << p.toString();
            EXPECT_LT(px.getBlue(), 60) << c.w << " " << p.toString();
        }
        // An assertion and not an expectation, because back() on the next line needs at least one
        // recorded request.
        ASSERT_EQ(service.countTo("/registration/upload_profile_image/"), before + 1);
        const auto upload = service.requestsTo("/registration/upload_profile_image/").back();
        ASSERT_EQ(upload.files.size(), 1u);
        EXPECT_EQ(upload.files[0].field, "profile_image");
        // The stream reads the upload's bytes in place without copying them, so `upload` has to
        // stay alive until the image is loaded.
        juce::MemoryInputStream in(upload.files[0].content.data(), upload.files[0].content.size(), false);
        const auto received = juce::ImageFileFormat::loadFrom(in);
        EXPECT_EQ(received.getWidth(), 80);
        EXPECT_EQ(received.getHeight(), 80);
    }
}

TEST_F(Picture, BrokenHugeAndNonImageFilesChangeNothing)
{
    logIn(42, "ann@example.org");
    UserImageBox box;
    const auto dir = appDir().getChildFile("bad");
    dir.createDirectory();
    auto text = dir.getChildFile("notes.png");
    // The file name would be accepted, so only its content can cause the refusal.
    text.replaceWithText("not a picture at all");
    // A valid PNG header declaring 100000 x 100000 pixels.
    juce::MemoryOutputStream header;
    const juce::uint8 sig[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    header.write(sig, sizeof(sig));
    // The two four-byte sizes and the five single bytes after them fill the 13 bytes announced
    // above, and PNG wants numbers big-endian. The picture would have ten billion pixels, so
    // decoding it before looking at the size would need many gigabytes.
    header.writeIntBigEndian(100000);
    header.writeIntBigEndian(100000);
    header.writeByte(8);
    header.writeByte(2);
    header.writeByte(0);
    header.writeByte(0);
    header.writeByte(0);
    auto huge = dir.getChildFile("huge.png");
    huge.replaceWithData(header.getData(), header.getDataSize());
    auto big = dir.getChildFile("big.jpg");
    {
        // The stream is closed at the end of this block, so the file has its full size when the
        // box looks at it.
        juce::FileOutputStream out(big);
        // One byte over the limit, the smallest size that must be refused.
        out.writeRepeatedByte(0, (size_t) UserImageBox::maxPictureFileBytes + 1);
    }
    // writeImageFile() writes PNG data whatever the name, so this is a readable picture whose
    // extension is not on the list.
    auto other = writeImageFile(bandedImage(10, 10, 2, 4), dir.getChildFile("pic.gif"));
    // The last entry is a default File, which has no path at all.
    for (const auto& f : {text, huge, big, other, juce::File()})
        box.setImage(f);
    EXPECT_FALSE(UserImageBox::profileImageFile().exists());
    EXPECT_EQ(service.countTo("/registration/upload_profile_image/"), 0u);
}

TEST_F(Picture, ChooserOnlyForTheLoggedInUsersOwnPicture)
{
    int asked = 0;
    juce::String title, patterns;
    std::function<void(juce::File)> answer;
    // Takes the place of the file dialog: it notes what was asked for and keeps the callback, so
    // the test can later answer as a user picking a file would.
    UserImageBox::setChooserOpener([&](UserImageBox&, const juce::String& t, const juce::String& p, std::function<void(juce::File)> a)
                                   {
                                       ++asked;
                                       title = t;
                                       patterns = p;
                                       answer = std::move(a); });
    UserImageBox box;
    box.setSize(80, 80);
    TestWindow window(box);
    Events::clickCentre(box); // nobody logged in
    EXPECT_EQ(asked, 0);
    logIn(42, "ann@example.org");
    box.setUserToDisplay(43); // another member
    Events::clickCentre(box);
    EXPECT_EQ(asked, 0);
    box.setUserToDisplay(42);
    Events::clickCentre(box);
    // Stops the test if no chooser was asked for; calling the empty `answer` further down would
    // throw.
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(title, "Set Profile Image");
    EXPECT_EQ(patterns, "*.jpg, *.jpeg, *.png");
    // The centred square of 120 x 90 starts at (120 - 90) / 2 = 15, again exactly the green band.
    answer(writeImageFile(bandedImage(120, 90, 15, 90), appDir().getChildFile("answer.png")));
    EXPECT_TRUE(UserImageBox::profileImageFile().existsAsFile());
    EXPECT_EQ(box.getPicture().getWidth(), 80);
}

TEST_F(Picture, ProfileImageAddressesCachedHostileAndDownloaded)
{
    logIn(42, "ann@example.org");
    const auto base = API_Adaptor::getApiBase();
    const auto cachedAddress = base + "media/users/42/cached.png";
    const auto cachedFile = getLocalFileForDownload(juce::URL(cachedAddress));
    // Puts the picture where a download of that address would be kept, so the box can find it
    // without asking the service.
    writeImageFile(bandedImage(30, 30, 0, 30), cachedFile);
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(bandedImage(40, 40, 0, 40), out);
        // PNG data contains zero bytes, so the string is built with an explicit size.
        service.setFile("/media/users/42/fresh.png", std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
    }
    struct Case
    {
        juce::String address;
        bool downloads;
        int pictureWidth;
    };
    // The width tells where the picture came from: 30 is the cached file, 40 the download and 200
    // what the box shows when it takes neither. The fourth address starts with the API base but
    // climbs out of it with parent steps, so comparing the beginning alone would not be enough to
    // refuse it.
    for (const auto& c : {Case{cachedAddress, false, 30}, Case{"file:///etc/passwd", false, 200}, Case{"ftp://127.0.0.1/x.png", false, 200},
                          Case{base + "media/../../../x.png", false, 200}, Case{base + "media/users/42/fresh.png", true, 40}})
    {
        UserImageBox box;
        auto& client = box.getClient();
        pumpFor(30);
        client.clearAllResponses();
        // Taken after the box's own request has been made, and across all paths, so a fetch of any
        // address would raise the number.
        const auto before = service.requests().size();
        client.saveResponse(juce::URL(base + "registration/get_user_info/"), "{\"profile_image\": \"" + c.address + "\"}");
        box.changeListenerCallback(&client);
        // A download can be waited for. That nothing happens cannot, so the other cases get a
        // fixed 50 ms in which a wrong request would show up.
        if (c.downloads)
            ASSERT_TRUE(pumpUntil([&]
                                  { return box.getPicture().getWidth() == c.pictureWidth; }))
                << c.address;
        else
            pumpFor(50);
        EXPECT_EQ(service.requests().size() > before, c.downloads) << c.address;
        EXPECT_EQ(box.getPicture().getWidth(), c.pictureWidth) << c.address;
    }
}

//==================================================================================================
class Card : public AccountTest
{
};

TEST_F(Card, MinusOneCardEditableOnlyForItsOwnUserAndLayout)
{
    UserInfoBox card(-1);
    // A new card shows an empty name; the dash appears only after setUser() was given a tree
    // without a name.
    EXPECT_EQ(card.getNameEditor().getText(), "");
    EXPECT_FALSE(card.getNameEditor().isEnabled());
    card.setSize(300, 90);
    TestWindow window(card);
    card.setUser(juce::ValueTree("nobody"));
    EXPECT_EQ(card.getNameEditor().getText(), "-");
    EXPECT_EQ(card.getHeadlineEditor().getText(), "-");
    EXPECT_FALSE(card.getNameEditor().isEnabled());

    logIn(42, "ann@example.org");
    struct Case
    {
        const char* key;
        int id;
        bool editable;
    };
    // The user's number may stand under "userId" or "id", and only the logged-in user's 42 makes
    // the card editable. The -1 equals the number the card was made with, yet that must not count
    // as a match.
    for (const auto& c : {Case{"userId", 42, true}, Case{"userId", 43, false}, Case{"id", 42, true}, Case{"id", -1, false}})
    {
        juce::ValueTree tree("member");
        tree.setProperty(c.key, c.id, nullptr);
        tree.setProperty("label_name", "Label", nullptr);
        tree.setProperty("name", "Plain", nullptr);
        card.setUser(tree);
        EXPECT_EQ(card.getNameEditor().isEnabled(), c.editable) << c.key << c.id;
        // "label_name" is preferred when the tree has both names.
        EXPECT_EQ(card.getNameEditor().getText(), "Label");
    }
    // The preset save panel gives the card the user tree itself.
    card.setUser(shared->getUserData());
    EXPECT_TRUE(card.getNameEditor().isEnabled());

    card.setSize(300, 90);
    // The picture is inset by 4 on each side: 90 - 8 = 82. The texts start at 4 + 82 + 4 = 90 and
    // stop 5 short of the right edge, 300 - 90 - 5 = 205.
    EXPECT_EQ(card.getPicture().getBounds(), juce::Rectangle<int>(4, 4, 82, 82));
    EXPECT_EQ(card.getNameEditor().getBounds(), juce::Rectangle<int>(90, 4, 205, 20));
    EXPECT_EQ(card.getHeadlineEditor().getBounds(), juce::Rectangle<int>(90, 29, 205, 20));
    card.setSize(300, 89);
    // One pixel lower the compact layout applies: the picture takes the full height of 89, and the
    // name starts at 89 + 4 = 93 and is 89 - 8 = 81 high.
    EXPECT_EQ(card.getPicture().getBounds(), juce::Rectangle<int>(0, 0, 89, 89));
    EXPECT_EQ(card.getNameEditor().getBounds(), juce::Rectangle<int>(93, 4, 203, 81));

    // Leaving the editor stores the headline in the shared tree and sends it once, both before the
    // call returns.
    card.textEditorFocusLost(card.getHeadlineEditor());
    EXPECT_EQ(shared->getUserData()["userHeadline"].toString(), card.getHeadlineEditor().getText());
    ASSERT_EQ(service.countTo("/registration/set_user_info/"), 1u);
}

TEST_F(Card, RepliesWithOddTypesAndLongTextsFillTheCard)
{
    UserInfoBox card(5);
    card.setSize(300, 90);
    auto& client = card.getClient();
    pumpFor(30);
    const auto base = API_Adaptor::getApiBase();
    const juce::String longText = juce::String::repeatedString("x", 100000);
    struct Case
    {
        juce::String json, name;
    };
    // A number is shown as its text, null as an empty name, and a reply that is no object as a
    // dash. The ids are a string, an object and a number far beyond the integer range; none of
    // them may make the card editable.
    for (const auto& c : {Case{R"({"name": 12, "id": "7", "headline": [1, 2]})", "12"}, Case{R"({"name": null, "id": {"a": 1}})", ""},
                          Case{"{\"name\": \"" + longText + "\", \"id\": 1e300}", longText}, Case{"[]", "-"}})
    {
        // Without this the replies of earlier cases would still be there for the card to read.
        client.clearAllResponses();
        client.saveResponse(juce::URL(base + "registration/get_user_info/"), c.json);
        card.changeListenerCallback(&client);
        // Only the first 40 characters go into a failure message, as one of the replies is over
        // 100000 long.
        EXPECT_EQ(card.getNameEditor().getText(), c.name) << c.json.substring(0, 40);
        EXPECT_FALSE(card.getNameEditor().isEnabled());
    }
}

//==================================================================================================
class Strip : public AccountTest
{
};

TEST_F(Strip, BalanceTextLayoutAndLogoutByX)
{
    struct Case
    {
        double balance;
        const char* text;
    };
    // The cents are cut off, not rounded: 12.9 gives 12. A value just below zero must not show a
    // minus sign, and a large one gets neither separators nor an exponent.
    for (const auto& c : {Case{12.9, "$12"}, Case{-0.5, "$0"}, Case{0.0, "$0"}, Case{1000000.0, "$1000000"}})
        EXPECT_EQ(UserLayoutStrip::balanceText(c.balance), c.text);

    UserLayoutStrip strip;
    TestWindow window(strip);
    EXPECT_EQ(strip.getLoginButton().getButtonText(), "Login");
    // The strip starts out at 300 x 200 with the button centred: (300 - 100) / 2 = 100 and (200 -
    // 20) / 2 = 90.
    EXPECT_EQ(strip.getLoginButton().getBounds(), juce::Rectangle<int>(100, 90, 100, 20));
    EXPECT_FALSE(strip.getPicture().isVisible());

    logIn(42, "ann@example.org", "ann");
    shared->setUserBalance(12.9);
    // Nothing is pumped after the login, so the strip has to change over as part of the login
    // itself.
    EXPECT_EQ(strip.getLoginButton().getButtonText(), "X");
    // The square picture is 200 - 8 = 192 wide. Both buttons start at 4 + 192 + 4 = 200, are half
    // as wide as the picture, and lie one above the other with one pixel between: 4 + 96 + 1 =
    // 101.
    EXPECT_EQ(strip.getPicture().getBounds(), juce::Rectangle<int>(4, 4, 192, 192));
    EXPECT_EQ(strip.getLoginButton().getBounds(), juce::Rectangle<int>(200, 4, 96, 96));
    EXPECT_EQ(strip.getCashButton().getBounds(), juce::Rectangle<int>(200, 101, 96, 96));
    EXPECT_TRUE(strip.getCashButton().isVisible());

    // Under 100 x 30 the strip paints nothing itself (its children still lay out); at 300 x 200 the
    // square picture and button leave under 5 pixels for the table.
    struct Size
    {
        int w, h;
        bool table;
    };
    // 100 x 30 is the smallest size that still paints. At 300 x 200 the button ends at 296, which
    // leaves 4 pixels for the table; at 300 x 60 picture and button take only 52 and 26.
    for (const auto& c : {Size{99, 200, false}, Size{300, 29, false}, Size{100, 30, true}, Size{300, 60, true}, Size{300, 200, false}})
    {
        strip.setSize(c.w, c.h);
        juce::Image own(juce::Image::ARGB, c.w, c.h, true);
        {
            juce::Graphics g(own);
            // paint() is called directly on a cleared, transparent image. The children are not
            // drawn this way, so any pixel with alpha comes from the strip itself.
            strip.paint(g);
        }
        bool painted = false;
        for (int y = 0; y < c.h && !painted; ++y)
            for (int x = 0; x < c.w && !painted; ++x)
                painted = own.getPixelAt(x, y).getAlpha() != 0;
        EXPECT_EQ(painted, c.table) << c.w << "x" << c.h;
        // Half of the height less 8, cut to a whole number: 60 gives 26, and 29 gives 10.5, so 10.
        // It holds for the sizes without a table too.
        EXPECT_EQ(strip.getLoginButton().getWidth(), (int) ((c.h - 8) * 0.5)) << c.w << "x" << c.h;
    }
    // Back to the full size, so that the clicks below hit buttons of 96 x 96.
    strip.setSize(300, 200);

    Events::click(strip.getCashButton(), {10.0f, 10.0f});
    const auto opened = openedBrowserAddresses();
    // SetUp emptied the list of opened addresses, so the single entry belongs to this click.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], API_Adaptor::getApiBase() + "customer/view");

    // While someone is logged in, the same button logs out, and the strip must show its logged-out
    // state again right after the click.
    Events::clickCentre(strip.getLoginButton());
    EXPECT_FALSE(shared->is_Logged_In());
    EXPECT_EQ(strip.getLoginButton().getButtonText(), "Login");
    EXPECT_FALSE(strip.getCashButton().isVisible());
}
} // namespace
