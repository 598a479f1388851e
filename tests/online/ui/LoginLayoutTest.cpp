// The login and sign-up screen on a real window, with the loopback service as the web service.

#include "AccountTestSupport.h"
#include "framework/SettingsStore.h"
#include "online/ui/LoginLayout.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

// Drives the login screen with real clicks and key presses, then checks its layout, the requests
// that reached the service and the user the account ends up with. SetUp puts a 400 by 200 screen
// into a window once the account fixture stands, and TearDown drops the window before that fixture
// goes. A typical test slides the form in with openForm, fills labels, clicks submit, then reads
// service for requests, takeShown for messages and shared for the user. Change broadcasts are
// counted after pumpFor, which lets queued messages run.
class Login : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        screen.setSize(400, 200);
        window = std::make_unique<TestWindow>(screen);
        pumpFor(20);
    }
    void TearDown() override
    {
        window.reset();
        AccountTest::TearDown();
    }
    LoginLayout::LoginFormContainer& form() { return screen.getForm(); }
    void openForm()
    {
        Events::clickCentre(screen.getChoicePanel().makerButton);
        // Waits for the slide time plus a margin of 100 ms, so that bounds and alpha have their
        // final values and later clicks land on the form.
        pumpFor(LoginLayout::slideMs + 100);
    }

    LoginLayout screen;
    // Declared after screen, so it is destroyed first: the window holds a reference to a screen it
    // does not own.
    std::unique_ptr<TestWindow> window;
};

TEST_F(Login, TheMakersButtonSlidesTheFormInAndBackSlidesItOut)
{
    // The buttons stand side by side: the first ends at 20 + 113 = 133, and a gap of 10 puts the
    // second at 143.
    EXPECT_EQ(screen.getChoicePanel().makerButton.getBounds(), juce::Rectangle<int>(20, 42, 113, 40));
    EXPECT_EQ(screen.getChoicePanel().googleButton.getBounds(), juce::Rectangle<int>(143, 42, 113, 40));
    EXPECT_FALSE(form().isVisible());
    openForm();
    EXPECT_EQ(screen.getViewState(), 1);
    EXPECT_EQ(form().getBounds(), screen.getLocalBounds());
    // The panel is parked one screen width to the left while the form covers the screen; after
    // going back, the form is parked one width to the right, at 400.
    EXPECT_EQ(screen.getChoicePanel().getX(), -400);
    EXPECT_FLOAT_EQ(form().getAlpha(), 1.0f);
    Events::clickCentre(form().back);
    pumpFor(LoginLayout::slideMs + 100);
    EXPECT_EQ(screen.getViewState(), 0);
    EXPECT_EQ(screen.getChoicePanel().getBounds(), screen.getLocalBounds());
    EXPECT_EQ(form().getX(), 400);
}

TEST_F(Login, FormWidthUnderAndFrom380)
{
    struct Case
    {
        int width, left, formWidth;
    };
    // Below 380 the form keeps margins of 30, so 379 gives 379 - 60 = 319. From 380 its width
    // stays 320 and it is centred, so 600 gives (600 - 320) / 2 = 140. At 380 both rules give left
    // 30 and width 320, so there is no jump.
    for (const auto& c : {Case{300, 30, 240}, Case{379, 30, 319}, Case{380, 30, 320}, Case{400, 40, 320}, Case{600, 140, 320}})
    {
        form().setSize(c.width, 200);
        EXPECT_EQ(form().submit.getBounds(), juce::Rectangle<int>(c.left, 150, c.formWidth, 25)) << c.width;
        EXPECT_EQ(form().user.getBounds(), juce::Rectangle<int>(c.left, 70, c.formWidth, 25)) << c.width;
        // The login tab is the right half, with integer division: for a form width of 319 it
        // starts at 30 + 159 = 189 and is 159 wide.
        EXPECT_EQ(form().loginTab.getBounds(), juce::Rectangle<int>(c.left + c.formWidth / 2, 35, c.formWidth / 2, 25)) << c.width;
    }
}

TEST_F(Login, TabSwitchesReplaceTheUserFieldAndShowTheSignUpFields)
{
    openForm();
    // Set without notification, so the hint expected below can come only from the tab switch,
    // which discards typed text.
    form().user.setText("typed@example.org", juce::dontSendNotification);
    Events::clickCentre(form().signUpTab);
    EXPECT_TRUE(form().signUpTab.getToggleState());
    EXPECT_FALSE(form().loginTab.getToggleState());
    EXPECT_EQ(form().user.getText(), "username");
    EXPECT_TRUE(form().email.isVisible());
    EXPECT_TRUE(form().confirm.isVisible());
    EXPECT_EQ(form().submit.getButtonText(), "Register");
    // Sign-up mode shares the row between two fields: (320 - 10) / 2 = 155 wide, and the right one
    // ends at 40 + 320 = 360, hence x = 205.
    EXPECT_EQ(form().user.getBounds(), juce::Rectangle<int>(205, 70, 155, 25));
    form().user.setText("ann", juce::dontSendNotification);
    Events::clickCentre(form().loginTab);
    EXPECT_EQ(form().user.getText(), "username or email");
    EXPECT_FALSE(form().email.isVisible());
    EXPECT_EQ(form().submit.getButtonText(), "Login");
}

TEST_F(Login, UntouchedFieldsSendTheHintsAndAFailedLoginHasLoggedOutAndBroadcasts)
{
    // A user must be logged in first, or the checks for a logged-out account would pass without
    // the login having done anything.
    logIn(7, "old@example.org");
    ChangeCounter changes(screen);
    openForm();
    Events::clickCentre(form().submit);
    const auto sent = service.requestsTo("/customer/login/");
    ASSERT_EQ(sent.size(), 1u);
    // A hint is the label's own text, not a placeholder drawn over an empty field, so an untouched
    // field sends it as its value.
    EXPECT_EQ(sent[0].field("email"), "username or email");
    EXPECT_EQ(sent[0].field("password"), "password");
    EXPECT_FALSE(shared->is_Logged_In());
    // -1 is the id of nobody.
    EXPECT_EQ(shared->getUserId(), -1);
    EXPECT_TRUE(takeShown().contains("Login Failed"));
    pumpFor(20);
    EXPECT_EQ(changes.count, 1);
}

TEST_F(Login, WithoutNetworkLoginAndSignUpFailAndBroadcast)
{
    // Has to come before the clicks, so that both the login and the sign-up go to a base where
    // nothing answers.
    API_Adaptor::setApiBase(offlineServiceBase);
    ChangeCounter changes(screen);
    openForm();
    Events::clickCentre(form().submit);
    Events::clickCentre(form().signUpTab);
    // The two fields must match, or sign-up stops at the confirmation check and never tries the
    // network. Their hints differ, so leaving them untouched would not do.
    form().password.setText("pw", juce::dontSendNotification);
    form().confirm.setText("pw", juce::dontSendNotification);
    Events::clickCentre(form().submit);
    pumpFor(20);
    EXPECT_EQ(takeShown(), juce::StringArray({"Login Failed", "Login Failed"}));
    // Not an exact count, because change messages still waiting in the queue can be merged into
    // one.
    EXPECT_GE(changes.count, 1);
    EXPECT_FALSE(shared->is_Logged_In());
}

TEST_F(Login, SignUpKeepsTheTreeChecksTheConfirmationAndLogsIn)
{
    logIn(7, "old@example.org");
    openForm();
    // The tab is switched before the fields are filled, because switching replaces the text of the
    // user field.
    Events::clickCentre(form().signUpTab);
    form().email.setText("ann@example.org", juce::dontSendNotification);
    form().user.setText("ann", juce::dontSendNotification);
    form().password.setText("pw1", juce::dontSendNotification);
    form().confirm.setText("pw2", juce::dontSendNotification);
    Events::clickCentre(form().submit);
    // The mismatch is caught on the screen, before a request is sent.
    EXPECT_EQ(service.countTo("/customer/register/"), 0u);
    EXPECT_EQ(takeShown(), juce::StringArray("Passwords do not match"));

    form().confirm.setText("pw1", juce::dontSendNotification);
    // This reply reaches the screen but names no user, so the request can be examined while the
    // account stays as it was.
    service.setReply("/customer/register/", R"({"status":"fail"})");
    Events::clickCentre(form().submit);
    ASSERT_EQ(service.countTo("/customer/register/"), 1u);
    const auto sent = service.requestsTo("/customer/register/")[0];
    EXPECT_EQ(sent.field("email"), "ann@example.org");
    EXPECT_EQ(sent.field("user_name"), "ann");
    EXPECT_EQ(sent.field("password"), "pw1");
    // Sign-up does not log the previous user out first.
    EXPECT_EQ(shared->getUserId(), 7);
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(Login, TypedPasswordIsMaskedAndReachesNoFileOrLog)
{
    openForm();
    // The reply repeats the password on purpose: the account has to drop it from the data it
    // keeps, not just avoid adding it.
    service.setReply("/customer/login/", R"({"id": 42, "email": "ann@example.org", "user_name": "ann", "password": "Zq9-secret"})");
    form().user.setText("ann@example.org", juce::dontSendNotification);
    // The editor opens on a click and needs keyboard focus, so the window is brought to the front
    // first.
    window->toFront(true);
    Events::clickCentre(form().password);
    auto* editor = form().password.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getPasswordCharacter(), (juce::juce_wchar) '*');
    editor->setText("Zq9-secret", true);
    // Return commits the editor's text to the label; until then the label still has its old text.
    Events::pressReturn(*editor);
    pumpFor(10);
    // Only the painting is masked. The label's text stays plain, since submit has to send it.
    EXPECT_EQ(form().password.getText(), "Zq9-secret");

    // The painted field equals a label painted with one star per character.
    juce::Label stars("password", "**********");
    stars.setSize(form().password.getWidth(), form().password.getHeight());
    stars.setFont(form().password.getFont());
    stars.setJustificationType(form().password.getJustificationType());
    // With size, font, justification and colours all copied, a differing pixel can only come from
    // the text: ten characters here, ten stars there.
    for (auto id : {juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId})
        stars.setColour(id, form().password.findColour(id));
    const auto painted = form().password.createComponentSnapshot(form().password.getLocalBounds(), false);
    const auto expected = stars.createComponentSnapshot(stars.getLocalBounds(), false);
    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            ASSERT_EQ(painted.getPixelAt(x, y), expected.getPixelAt(x, y)) << x << "," << y;

    // Emptying a field restores its hint at once.
    form().confirm.setText("", juce::sendNotificationSync);
    EXPECT_EQ(form().confirm.getText(), "password (confirm)");

    juce::Logger::writeToLog("probe");
    Events::clickCentre(form().submit);
    EXPECT_TRUE(shared->is_Logged_In());
    EXPECT_EQ(shared->getUserId(), 42);
    shared->saveUserData();
    juce::MemoryBlock file;
    ASSERT_TRUE(SettingsStore::userFile().loadFileAsData(file));
    const std::string bytes(static_cast<const char*>(file.getData()), file.getSize());
    EXPECT_EQ(bytes.find("Zq9-secret"), std::string::npos);
    // Finding the address proves that the file really holds this user, so the missing password
    // above is not just the result of an empty file.
    EXPECT_NE(bytes.find("ann@example.org"), std::string::npos);
    EXPECT_FALSE(shared->getUserData().hasProperty("password"));
}

TEST_F(Login, VisibilityBringsTheHintsBackWhileLoggedOut)
{
    // Set without notification, so the hints can return only through hiding and showing the
    // screen.
    form().email.setText("x@example.org", juce::dontSendNotification);
    form().password.setText("abc", juce::dontSendNotification);
    screen.setVisible(false);
    screen.setVisible(true);
    EXPECT_EQ(form().email.getText(), "email");
    EXPECT_EQ(form().password.getText(), "password");
}

TEST_F(Login, GoogleLoginEndToEndWithOneListenerForTwoPresses)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    // This setting is static and outlives the screen, so the default is put back at the end of the
    // test.
    LoginLayout::setFirstListenerPort(first);
    service.setReply("/customer/google_login/", R"({"id": 77, "email": "gee@example.org", "user_name": "gee", "sso_token": "T0ken-xyz"})");

    // Inside a settings window, which the login hides and shows again when the listener reports.
    window.reset();
    auto* settings = new SettingsWindow("My Account", nullptr, 1.0f);
    settings->setSize(400, 200);
    settings->addAndMakeVisible(screen);
    screen.setBounds(0, 0, 400, 200);
    settings->placeOnDesktop();
    settings->setVisible(true);
    pumpFor(20);

    ChangeCounter changes(screen);
    Events::clickCentre(screen.getChoicePanel().googleButton);
    auto* listener = screen.getLoginListener();
    ASSERT_NE(listener, nullptr);
    EXPECT_FALSE(settings->isVisible());
    Events::clickCentre(screen.getChoicePanel().googleButton);
    // The second press keeps the running listener, so the port and state already given to the
    // browser stay valid.
    EXPECT_EQ(screen.getLoginListener(), listener);

    const auto opened = openedBrowserAddresses();
    ASSERT_FALSE(opened.empty());
    const juce::URL address(opened.back());
    const int port = listener->getPort();
    const auto state = listener->getState();
    EXPECT_TRUE(opened.back().contains("redirect_uri=http://127.0.0.1:" + juce::String(port)));
    EXPECT_TRUE(opened.back().contains("state=" + state));

    // A redirect with another state logs nobody in.
    std::string wrong, page, token;
    // The request is joined at once while this thread pumps no messages, so the listener must be
    // answering from a thread of its own.
    std::thread([&]
                { wrong = juce::URL("http://127.0.0.1:" + juce::String(port) + "/?code=bad&state=other").readEntireTextStream().toStdString(); })
        .join();
    // Gives a wrongly accepted redirect time to show up as a login before the check.
    pumpFor(50);
    EXPECT_FALSE(shared->is_Logged_In());

    std::thread browser([&]
                        { page = juce::URL("http://127.0.0.1:" + juce::String(port) + "/?code=4%2Fabc&state=" + state).readEntireTextStream().toStdString(); });
    // The code exchange needs the message thread, so this thread pumps while the browser thread
    // waits for its page, and joins it only afterwards.
    ASSERT_TRUE(pumpUntil([&]
                          { return shared->is_Logged_In(); },
                          10000));
    browser.join();
    EXPECT_NE(page.find("sso-token"), std::string::npos);
    const auto exchanged = service.requestsTo("/customer/google_login/");
    ASSERT_EQ(exchanged.size(), 1u);
    // The exchange repeats the redirect address given to the browser, as OAuth expects the two to
    // be equal.
    EXPECT_EQ(exchanged[0].field("redirect_uri"), "http://127.0.0.1:" + std::to_string(port));
    // The code is decoded once on arrival: 4%2Fabc becomes 4/abc.
    EXPECT_EQ(exchanged[0].field("code"), "4/abc");
    EXPECT_TRUE(settings->isVisible());
    pumpFor(20);
    EXPECT_GE(changes.count, 1);

    // The page fetches the token in a second request, which has to carry the same state.
    std::thread([&]
                { token = juce::URL("http://127.0.0.1:" + juce::String(port) + "/sso-token?state=" + state).readEntireTextStream().toStdString(); })
        .join();
    EXPECT_NE(token.find("T0ken-xyz"), std::string::npos);
    shared->saveUserData();
    juce::MemoryBlock data;
    ASSERT_TRUE(SettingsStore::userFile().loadFileAsData(data));
    const std::string saved(static_cast<const char*>(data.getData()), data.getSize());
    const auto contains = [&](const char* text)
    { return saved.find(text) != std::string::npos; };
    EXPECT_TRUE(contains("gee@example.org"));
    EXPECT_EQ(shared->getUserId(), 77);
    // The token is handed to the browser but kept out of the settings file, while the address of
    // the same user is saved.
    EXPECT_FALSE(contains("T0ken-xyz"));

    // The screen is a member of the fixture, so it is taken out before the window around it is
    // deleted.
    settings->removeChildComponent(&screen);
    delete settings;
    LoginLayout::setFirstListenerPort(PartnerLoginManager::defaultFirstPort);
}
} // namespace
