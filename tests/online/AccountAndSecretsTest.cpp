// The account getters of MySharedData, the crash handler, and that no password, token, code or
// e-mail the online code handles reaches stdout, stderr, the logger or a file.

#include "common/OfflineGuard.h"
#include "common/Sanitizers.h"
#include "framework/CrashHandler.h"
#include "framework/MySharedData.h"
#include "framework/SettingsStore.h"
#include "framework/SharedDefinitions.h"
#include "online/PartnerLoginManager.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace
{
using namespace ovlin::test;

// Follows one account through login, save, change and logout. The steps build on each other: the
// balance and name checks need the user data set before them, and the last check counts a property
// that the save added.
TEST(MySharedDataAccount, GettersUpdatesAndLogout)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The object is shared by all its holders in the process, so an account left by an earlier
    // test is cleared first.
    shared->logout();
    EXPECT_EQ(shared->getEmail(), ovlin::online::notLoggedInEmail);
    EXPECT_EQ(shared->getUserId(), -1);
    EXPECT_FALSE(shared->is_Logged_In());
    EXPECT_EQ(shared->getUserName(), "");
    EXPECT_EQ(shared->getUserBalance(), 0.0);

    juce::ValueTree reply("tree");
    reply.setProperty("email", "ann@example.org", nullptr);
    reply.setProperty("id", 42, nullptr);
    reply.setProperty("user_name", "ann", nullptr);
    reply.setProperty("balance", 3, nullptr);
    // The names differ in case and form, and every one of them must be dropped from the stored
    // data, while ordinary properties and the child tree stay.
    for (const auto* secret : {"password", "Token", "sso_token", "ACCESS_TOKEN", "refresh_token"})
        reply.setProperty(secret, "s3cret", nullptr);
    reply.appendChild(juce::ValueTree("owned"), nullptr);
    shared->update_QM_UserData(reply);

    const auto user = shared->getUserData();
    EXPECT_EQ(shared->getEmail(), "ann@example.org");
    EXPECT_EQ(shared->getUserId(), 42);
    EXPECT_TRUE(shared->is_Logged_In());
    EXPECT_EQ(shared->getUserName(), "ann");
    EXPECT_EQ(user.getNumChildren(), 1);
    for (const auto* secret : {"password", "Token", "sso_token", "ACCESS_TOKEN", "refresh_token"})
        EXPECT_FALSE(user.hasProperty(secret)) << secret;
    shared->saveUserData();
    juce::MemoryBlock saved;
    ASSERT_TRUE(SettingsStore::userFile().loadFileAsData(saved));
    // The file is searched as raw bytes, with its length given, so a zero byte in it cannot end
    // the search early.
    const std::string savedBytes(static_cast<const char*>(saved.getData()), saved.getSize());
    EXPECT_EQ(savedBytes.find("s3cret"), std::string::npos);
    EXPECT_NE(savedBytes.find("ann@example.org"), std::string::npos);

    shared->setUserBalance(12.5);
    EXPECT_EQ(shared->getUserBalance(), 12.5);
    juce::ValueTree named("tree");
    named.setProperty("name", "Ann A.", nullptr);
    shared->update_QM_UserData(named);
    // The display name may arrive as "user_name" or as "name"; this reply has only the second.
    EXPECT_EQ(shared->getUserName(), "Ann A.");

    // From another thread the change is posted to the message thread.
    std::thread([&]
                { shared->setUserBalance(7.0); })
        .join();
    // The thread has been joined, so its call is over, yet the old value must still be there: the
    // message loop has not run since. The pump below delivers the change.
    EXPECT_EQ(shared->getUserBalance(), 12.5);
    pumpUntil([&]
              { return shared->getUserBalance() == 7.0; });
    EXPECT_EQ(shared->getUserBalance(), 7.0);

    shared->logout();
    EXPECT_EQ(shared->getUserData().getNumProperties(), 1); // only "directory", set by the save
    EXPECT_EQ(shared->getUserData().getNumChildren(), 0);
    EXPECT_FALSE(shared->is_Logged_In());
}

TEST(CrashHandler, WritesTheCrashLogThenLetsThePreviousHandlerRun)
{
    // A sanitizer's runtime handles the fatal signals itself and ends the program with its report.
    if (ovlin::test::sanitized)
        GTEST_SKIP() << "the sanitizer owns the fatal signals";
    // In this style the child runs the statement straight after the fork and does not start the
    // test program again.
    GTEST_FLAG_SET(death_test_style, "fast");
    const auto log = appDir().getChildFile("crashLog");
    // A log from an earlier run would satisfy the checks below without any crash.
    log.deleteFile();
    // The block runs in a child process, so neither the handler nor the signal touches this one;
    // the log is seen here because it is on disk. Death by the signal itself shows that the
    // handler passed it on and did not simply exit.
    EXPECT_EXIT(
        {
            installCrashHandler();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    ASSERT_TRUE(log.existsAsFile());
    EXPECT_TRUE(log.loadFileAsString().startsWith("Crash: signal 11"));
    log.deleteFile();
}

// Everything the online code wrote to the standard streams or the logger during the test.
class CapturedOutput : public juce::Logger
{
public:
    CapturedOutput() : previous(juce::Logger::getCurrentLogger())
    {
        // Capture begins as soon as the object is made, so it has to exist before the code whose
        // output is wanted.
        juce::Logger::setCurrentLogger(this);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
    }
    // Call it once, before the object is destroyed: it ends both captures and puts the previous
    // logger back, which nothing else does.
    std::string finish()
    {
        auto text = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        juce::Logger::setCurrentLogger(previous);
        // Another thread may still be inside logMessage, so the text is read under the same lock.
        const std::lock_guard<std::mutex> l(lock);
        return text + logged;
    }
    void logMessage(const juce::String& message) override
    {
        {
            const std::lock_guard<std::mutex> l(lock);
            logged += message.toStdString() + "\n";
        }
        // Passed on after the lock is released, so a slow previous logger, or one that logs again,
        // cannot block on it.
        if (previous != nullptr)
            previous->writeToLog(message);
    }

private:
    juce::Logger* previous;
    std::mutex lock;
    std::string logged;
};

// Looks for the text in the contents and names of all files below the folder, without following
// symbolic links.
bool anyFileContains(const juce::File& folder, const std::string& secret)
{
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        // The size is tested first, so files of 64 MiB or more are never loaded. For those, and
        // for files that cannot be read, only the name is searched.
        if (file.getSize() < 64 * 1024 * 1024 && file.loadFileAsData(bytes) && std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()).find(secret) != std::string::npos)
            return true;
        if (file.getFileName().contains(juce::String(secret)))
            return true;
    }
    return false;
}

// Sends a distinct value through each route (login, download address, browser callback, token
// poll), then searches the captured output and the home folder for all of them. Since each value
// is unique, a hit names its route.
TEST(Secrets, NoPasswordTokenCodeOrEmailReachesALogOrAFile)
{
    const std::vector<std::string> secrets = {"pw-Q7xZ91", "dl-Query-K33", "code-4R2d", "sso-T0k3n-99", "who-8812@example.org"};
    LoopbackService service;
    API_Adaptor::setApiBase(toJuce(service.base()));
    service.setFile("/clip.wav", "bytes");
    CapturedOutput output;
    // Kept for later and not checked on the spot, because a failed check prints to stdout, which
    // is being captured until finish().
    bool connected = false, polled = false;
    {
        // The inner scope destroys the client before the output is collected, so whatever it
        // writes while shutting down is searched too.
        API_Adaptor client;
        const auto login = juce::URL(toJuce(service.base()) + "customer/login/").withParameter("email", toJuce(secrets[4])).withParameter("password", toJuce(secrets[0]));
        client.makeAPICall(login, true);
        // The extra parameter makes this address differ from the first, while the password and
        // e-mail travel again through the other call mode.
        client.makeAPICall(login.withParameter("again", "1"), false);
        client.download(juce::URL(toJuce(service.base()) + "clip.wav").withParameter("key", toJuce(secrets[1])));
        // Waits for both logins and the download to reach the service, and for the client's thread
        // to end, so that no late output is missed.
        pumpUntil([&]
                  { return service.countTo("/clip.wav") == 1 && service.countTo("/customer/login/") == 2 && !client.isThreadRunning() && !client.isDownloading({}); });

        auto* login2 = new PartnerLoginManager();
        // The manager may try several ports in a row, so that many free ones are looked up
        // together; the port it really took is asked for below.
        const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
        login2->loginWithGoogle(first);
        juce::StreamingSocket socket;
        connected = socket.connect("127.0.0.1", login2->getPort(), 2000);
        // The request carries the manager's own state value, as the real redirect would.
        const auto request = "GET /?code=" + juce::String(secrets[2]) + "&state=" + login2->getState() + " HTTP/1.1\r\n\r\n";
        socket.write(request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        char buffer[8192];
        socket.waitUntilReady(true, 3000);
        // The last argument makes the read return with what has arrived, without waiting for the
        // whole buffer to fill.
        socket.read(buffer, sizeof(buffer), false);
        socket.close();
        // Set before the poll, so the manager already holds a token when the request comes in.
        login2->setSsoToken(toJuce(secrets[3]));
        juce::StreamingSocket poll;
        polled = poll.connect("127.0.0.1", login2->getPort(), 2000);
        const auto pollRequest = "GET /sso-token?state=" + login2->getState() + " HTTP/1.1\r\n\r\n";
        poll.write(pollRequest.toRawUTF8(), (int) pollRequest.getNumBytesAsUTF8());
        poll.waitUntilReady(true, 3000);
        poll.read(buffer, sizeof(buffer), false);
        // Deleted before finish(), so output from its shutdown is captured as well.
        delete login2;
    }
    const auto text = output.finish();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(polled);
    for (const auto& secret : secrets)
    {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_FALSE(anyFileContains(juce::File::getSpecialLocation(juce::File::userHomeDirectory), secret)) << secret;
    }
    // The service did receive them (the scan looked for something real).
    EXPECT_EQ(service.requestsTo("/customer/login/").at(0).field("password"), secrets[0]);
    EXPECT_EQ(service.requestsTo("/clip.wav").at(0).field("key"), secrets[1]);
    // The base address is shared by the whole program, so it is put back for the tests that
    // follow.
    API_Adaptor::setApiBase(offlineServiceBase);
}
} // namespace
