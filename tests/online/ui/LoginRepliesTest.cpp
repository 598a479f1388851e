// The login screen takes a login, sign-up or browser-login reply for a logged-in user only when
// its "id" is a whole number from 1 up; any other id is a failed login, never user 0.

#include "AccountTestSupport.h"
#include "online/ui/LoginLayout.h"

#include <thread>

namespace
{
using namespace ovlin::test;

// Feeds the login screen replies whose id is unusable, through each of its three ways in, and
// checks who is logged in afterwards. Every test runs through badIds, building each reply with
// replyWithId so that only the id is wrong. The user is checked in two places, the shared account
// and the snapshot in API_Adaptor, which SetUp connects and TearDown clears. A failed login or
// browser login must leave nobody, while a failed sign-up must leave the previous user.
class LoginReplies : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The snapshot the requests read follows the account, as it does once a processor exists.
        API_Adaptor::setUserData(shared->getUserData());
        screen.setSize(400, 200);
        window = std::make_unique<TestWindow>(screen);
        pumpFor(20);
    }
    void TearDown() override
    {
        window.reset();
        // The snapshot is static, so it is emptied here to keep this test's user out of the next
        // one.
        API_Adaptor::setUserData({});
        AccountTest::TearDown();
    }
    LoginLayout::LoginFormContainer& form() { return screen.getForm(); }
    void openForm()
    {
        Events::clickCentre(screen.getChoicePanel().makerButton);
        pumpFor(LoginLayout::slideMs + 100);
    }
    void expectNobody(const char* label)
    {
        EXPECT_FALSE(shared->is_Logged_In()) << label;
        EXPECT_EQ(shared->getUserId(), -1) << label;
        // Requests read their user id from the snapshot, so it has to be back at -1 as well, not
        // just the account.
        EXPECT_EQ(API_Adaptor::getUserIdValue(), -1) << label;
    }

    LoginLayout screen;
    std::unique_ptr<TestWindow> window;
};

// The "id" members of a reply that logs nobody in.
const struct
{
    // Raw JSON, pasted into the reply as it stands: "0" with escaped quotes arrives as text,
    // without them as a number.
    const char* id;
    const char* label;
} badIds[] = {
    {"null", "null"},
    {"0", "zero"},
    {"\"0\"", "zero as text"},
    {"-7", "negative"},
    {"\"abc\"", "a word"},
    {"true", "true"},
    {"2.5", "a fraction"},
};

std::string replyWithId(const char* id)
{
    return std::string(R"({"email": "ann@example.org", "user_name": "ann", "sso_token": "T0k-in-reply", "id": )") + id + "}";
}

TEST_F(LoginReplies, ALoginReplyWithoutAWholeIdFails)
{
    openForm();
    for (const auto& c : badIds)
    {
        // Each failed round ends logged out, so the user is logged in again to make the next
        // logout visible.
        logIn(7, "old@example.org");
        service.setReply("/customer/login/", replyWithId(c.id));
        // A new counter for each round, so that exactly one broadcast is expected every time.
        ChangeCounter changes(screen);
        Events::clickCentre(form().submit);
        EXPECT_EQ(takeShown(), juce::StringArray("Login Failed")) << c.label;
        expectNobody(c.label);
        // Nothing of the failed reply is kept as the user.
        EXPECT_NE(shared->getEmail().toStdString(), "ann@example.org") << c.label;
        pumpFor(20);
        EXPECT_EQ(changes.count, 1) << c.label;
    }
    // Text is accepted when it spells a whole number: "42" in quotes logs in user 42. The same
    // form still works after all the failures.
    service.setReply("/customer/login/", replyWithId("\"42\""));
    Events::clickCentre(form().submit);
    EXPECT_TRUE(takeShown().isEmpty());
    EXPECT_EQ(shared->getUserId(), 42);
    EXPECT_EQ(API_Adaptor::getUserIdValue(), 42);
    EXPECT_EQ(shared->getEmail().toStdString(), "ann@example.org");
}

TEST_F(LoginReplies, ASignUpReplyWithoutAWholeIdFailsAndKeepsThePreviousUser)
{
    openForm();
    Events::clickCentre(form().signUpTab);
    // Equal passwords get past the confirmation check, so the reply is what decides.
    form().password.setText("pw", juce::dontSendNotification);
    form().confirm.setText("pw", juce::dontSendNotification);
    for (const auto& c : badIds)
    {
        logIn(7, "old@example.org");
        service.setReply("/customer/register/", replyWithId(c.id));
        Events::clickCentre(form().submit);
        EXPECT_EQ(takeShown(), juce::StringArray("Login Failed")) << c.label;
        // Unlike a login, a sign-up does not log out first, so user 7 and the old address must
        // both survive the failed reply.
        EXPECT_EQ(shared->getUserId(), 7) << c.label;
        EXPECT_EQ(shared->getEmail().toStdString(), "old@example.org") << c.label;
    }
}

TEST_F(LoginReplies, ABrowserLoginReplyWithoutAWholeIdFailsAndHandsNoToken)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    LoginLayout::setFirstListenerPort(first);
    for (const auto& c : badIds)
    {
        // Set before the button is pressed, so that the exchange of this round finds its own bad
        // id.
        service.setReply("/customer/google_login/", replyWithId(c.id));
        Events::clickCentre(screen.getChoicePanel().googleButton);
        auto* listener = screen.getLoginListener();
        ASSERT_NE(listener, nullptr);
        const auto base = "http://127.0.0.1:" + juce::String(listener->getPort());
        // Port and state are read again in each round, since the redirect must match the listener
        // now in use.
        const auto state = listener->getState();
        // The service's count grows over the rounds, so each round waits for one more than it
        // found.
        const auto before = service.countTo("/customer/google_login/");
        std::string page, poll;
        std::thread browser([&]
                            { page = juce::URL(base + "/?code=4%2Fabc&state=" + state).readEntireTextStream().toStdString(); });
        // The exchange runs on the message thread, so once it was sent its reply has been handled.
        const bool exchanged = pumpUntil([&]
                                         { return service.countTo("/customer/google_login/") == before + 1; });
        browser.join();
        ASSERT_TRUE(exchanged) << c.label;
        pumpFor(20);
        EXPECT_EQ(takeShown(), juce::StringArray("Login Failed")) << c.label;
        expectNobody(c.label);
        std::thread([&]
                    { poll = juce::URL(base + "/sso-token?state=" + state).readEntireTextStream().toStdString(); })
            .join();
        // The failed reply did contain a token. The poll still answers pending, so the token of an
        // unusable reply never reaches the browser.
        EXPECT_EQ(poll, "{\"pending\":true}") << c.label;
        EXPECT_FALSE(listener->wasTokenDelivered()) << c.label;
    }
    LoginLayout::setFirstListenerPort(PartnerLoginManager::defaultFirstPort);
}
} // namespace
