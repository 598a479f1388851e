// The browser login's loopback listener, driven by real HTTP requests on 127.0.0.1.

#include "online/PartnerLoginManager.h"
#include "support/OnlineTestSupport.h"
#include "support/RawExchange.h"

#include <gtest/gtest.h>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using namespace ovlin::test;

// Sends one whole request in a single piece, closed by the empty line that ends the headers, and
// returns the raw answer with its status line. An empty string means the listener closed without
// answering, which is how the tests below recognise a refusal.
std::string get(int port, const std::string& target)
{
    return exchange(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
}

// Holds a port busy for as long as it lives.
struct BusyPort
{
    // The port is bound here and freed with the struct, so the enclosing scope decides how long it
    // stays taken. It has to be free beforehand.
    explicit BusyPort(int port) { socket.createListener(port, "127.0.0.1"); }
    juce::StreamingSocket socket;
};

TEST(PartnerLoginManager, ChoosesTheFirstFreeOfSixPorts)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    EXPECT_EQ(PartnerLoginManager::choosePort(first, 6), first);
    {
        // With first = 9000 this takes 9000 and 9001, so the search has to pass over two busy
        // ports and give 9002.
        BusyPort a(first), b(first + 1);
        EXPECT_EQ(PartnerLoginManager::choosePort(first, 6), first + 2);
    }
    std::vector<std::unique_ptr<BusyPort>> all;
    for (int i = 0; i < 6; ++i)
        all.push_back(std::make_unique<BusyPort>(first + i));
    // With all of 9000 to 9005 taken the result is 9005: choosePort reports no failure but falls
    // back to the last port of the range, busy or not.
    EXPECT_EQ(PartnerLoginManager::choosePort(first, 6), first + 5);
}

TEST(PartnerLoginManager, TheProductsOwnPortsWhenTheyAreFree)
{
    for (int port = 8080; port <= 8085; ++port)
    {
        // The probe closes at the end of each round, so the ports are free again when BusyPort
        // takes two of them below. A port held by another program skips the test, since the result
        // would then depend on the machine.
        juce::StreamingSocket probe;
        if (!probe.createListener(port, "127.0.0.1"))
            GTEST_SKIP() << "port " << port << " is in use on this machine";
    }
    BusyPort a(8080), b(8081);
    auto* login = new PartnerLoginManager();
    // The list of opened addresses is shared by the tests, so it is emptied before the login;
    // otherwise the size check would count earlier logins too.
    clearOpenedBrowserAddresses();
    login->loginWithGoogle();
    EXPECT_EQ(login->getPort(), 8082);
    const auto opened = openedBrowserAddresses();
    ASSERT_EQ(opened.size(), 1u);
    // The redirect has to name the port that was really chosen, 8082, or the browser would come
    // back to a port where this login is not listening.
    EXPECT_TRUE(opened[0].contains("&redirect_uri=http://127.0.0.1:8082&response_type=code&scope=email profile&state=")) << opened[0];
    delete login;
}

TEST(PartnerLoginManager, TakesTheCodeOnceAndHandsTheTokenOnlyToItsState)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    auto* login = new PartnerLoginManager();
    // Ends before the manager it listens to.
    std::optional<ChangeCounter> changes;
    changes.emplace(*login);
    clearOpenedBrowserAddresses();
    login->loginWithGoogle(first);
    const int port = login->getPort();
    const std::string state = login->getState().toStdString();
    ASSERT_EQ(state.size(), 64u);
    const auto opened = openedBrowserAddresses();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].startsWith("https://accounts.google.com/o/oauth2/v2/auth?client_id="));
    EXPECT_TRUE(opened[0].contains("&state=" + juce::String(state)));

    // A wrong state, a page icon and a request that arrives too slowly get no answer.
    EXPECT_EQ(get(port, "/?code=stolen&state=other"), "");
    EXPECT_EQ(get(port, "/favicon.ico"), "");
    // State and code are both right once the two pieces are joined, so only the split makes this
    // request fail.
    EXPECT_EQ(exchange(port, {"GET /?co", "de=late&state=" + state + " HTTP/1.1\r\n\r\n"}, 300), "");
    // Still empty after three refusals: none of them has used up the one code a login takes.
    EXPECT_EQ(login->getCode(), "");

    // The code is percent-decoded on the way in, 4%2F0Ab%20x becoming "4/0Ab x", and the scope
    // parameter between code and state is passed over.
    const auto page = get(port, "/?code=4%2F0Ab%20x&scope=email&state=" + state);
    // rfind from position 0 compared with 0 is a starts-with test; the page's HTML follows this
    // header.
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", 0), 0u);
    EXPECT_NE(page.find("Login Successful!"), std::string::npos);
    EXPECT_NE(page.find("/sso-token?state=" + state), std::string::npos);
    EXPECT_EQ(login->getCode(), "4/0Ab x");
    // The change message comes through the message loop, so the loop has to be pumped before the
    // count can reach 1.
    EXPECT_TRUE(pumpUntil([&]
                          { return changes->count == 1; }));

    // A second code in the same login is closed unanswered.
    EXPECT_EQ(get(port, "/?code=second&state=" + state), "");
    EXPECT_EQ(login->getCode(), "4/0Ab x");

    // Until setSsoToken is called the right state gets a pending reply, and a wrong state gets
    // nothing at all.
    EXPECT_EQ(get(port, "/sso-token?state=" + state), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"pending\":true}");
    EXPECT_EQ(get(port, "/sso-token?state=other"), "");
    login->setSsoToken("tok\"en</script>");
    // The quote in the token is escaped for JSON, while the closing script tag passes through
    // unchanged.
    EXPECT_EQ(get(port, "/sso-token?state=" + state), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"token\":\"tok\\\"en</script>\"}");
    EXPECT_TRUE(login->wasTokenDelivered());

    // A new login starts clean.
    login->loginWithGoogle(first);
    EXPECT_EQ(login->getCode(), "");
    EXPECT_FALSE(login->wasTokenDelivered());
    EXPECT_NE(login->getState().toStdString(), state);
    // Pending again under the new state: the token of the previous login has been forgotten
    // together with its code.
    EXPECT_EQ(get(login->getPort(), "/sso-token?state=" + login->getState().toStdString()), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"pending\":true}");
    changes.reset();
    delete login;
}

// The page's poll as a current browser sends it: the fetch is same-origin, so the browser adds the
// page's own address (which holds the code) as Referer, along with its usual headers.
std::string browserPoll(int port, const std::string& state, const std::string& headers)
{
    // Each line in headers must bring its own line end; the last one added here is the empty line
    // that closes the request.
    return exchange(port, {"GET /sso-token?state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n"});
}

TEST(PartnerLoginManager, ThePollGetsTheTokenWhateverHeadersTheBrowserSends)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    const std::string token = "sso-7Hq2";
    const std::string tokenReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"token\":\"" + token + "\"}";
    const std::string pendingReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"pending\":true}";
    // {headers, label}; "$P" and "$S" stand for the port and the login's state.
    const struct
    {
        std::string headers;
        const char* label;
    } cases[] = {
        {"Referer: http://127.0.0.1:$P/?state=$S&code=4%2F0Ab&scope=email\r\n", "Referer with the code"},
        {"Connection: keep-alive\r\n"
         "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:126.0) Gecko/20100101 Firefox/126.0\r\n"
         "Accept: */*\r\n"
         "Accept-Language: en-GB,en;q=0.5\r\n"
         "Accept-Encoding: gzip, deflate, br, zstd\r\n"
         "Referer: http://127.0.0.1:$P/?state=$S&code=4%2F0Ab&scope=email%20profile&authuser=0&prompt=consent\r\n"
         "Sec-Fetch-Dest: empty\r\n"
         "Sec-Fetch-Mode: cors\r\n"
         "Sec-Fetch-Site: same-origin\r\n"
         "Priority: u=4\r\n",
         "a current browser's headers"},
        {"sec-ch-ua-platform: \"Linux\"\r\n"
         "user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36\r\n"
         "accept: */*\r\n"
         "sec-fetch-site: same-origin\r\n"
         "sec-fetch-mode: cors\r\n"
         "sec-fetch-dest: empty\r\n"
         "referer: http://127.0.0.1:$P/?code=4%2F0Ab&state=$S\r\n",
         "lower-case headers, code first in the Referer"},
    };
    auto* login = new PartnerLoginManager();
    for (const auto& c : cases)
    {
        // The same manager is used again, so each case depends on a new login clearing the code,
        // state and token of the case before.
        login->loginWithGoogle(first);
        const int port = login->getPort();
        const std::string state = login->getState().toStdString();
        // Port and state exist only after loginWithGoogle, so the placeholders are filled in here
        // and not in the table.
        const auto headers = toJuce(c.headers).replace("$P", juce::String(port)).replace("$S", toJuce(state)).toStdString();
        ASSERT_NE(get(port, "/?code=4%2F0Ab&state=" + state).find("Login Successful!"), std::string::npos) << c.label;
        ASSERT_EQ(login->getCode(), "4/0Ab") << c.label;

        // A header naming the token's path or a code is no request for either.
        EXPECT_EQ(exchange(port, {"GET /favicon.ico HTTP/1.1\r\n" + headers + "X-Path: /sso-token?state=" + state + "\r\n\r\n"}), "") << c.label;
        EXPECT_EQ(browserPoll(port, state, headers), pendingReply) << c.label;
        login->setSsoToken(toJuce(token));
        // Asked with a wrong state while the token is ready: no answer, and the token does not
        // count as delivered. It stays available for the right poll that follows.
        EXPECT_EQ(browserPoll(port, "other", headers), "") << c.label;
        EXPECT_FALSE(login->wasTokenDelivered()) << c.label;
        EXPECT_EQ(browserPoll(port, state, headers), tokenReply) << c.label;
        EXPECT_TRUE(login->wasTokenDelivered()) << c.label;
        // The Referer carried a code in these polls too, and the stored one is unchanged.
        EXPECT_EQ(login->getCode(), "4/0Ab") << c.label;
    }
    delete login;
}

TEST(PartnerLoginManager, OnlyTheRequestLinesPathAndQueryCount)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    // Requests that carry a code or the state ("$S") somewhere other than the redirect's query.
    const struct
    {
        std::string request;
        const char* label;
    } ignored[] = {
        {"GET /favicon.ico HTTP/1.1\r\nReferer: http://127.0.0.1/?code=leak&state=$S\r\n\r\n", "code and state in a header"},
        {"GET /favicon.ico?code=leak&state=$S HTTP/1.1\r\n\r\n", "code on another path"},
        {"GET /?state=$S HTTP/1.1\r\nX-Code: code=leak\r\n\r\n", "code in a header of the redirect's path"},
        {"GET /?xcode=leak&state=$S HTTP/1.1\r\n\r\n", "a parameter ending in code"},
        {"POST /?code=leak&state=$S HTTP/1.1\r\n\r\n", "not a GET"},
        {"GET /?code=leak&state=$S", "no complete request line"},
    };
    auto* login = new PartnerLoginManager();
    for (const auto& c : ignored)
    {
        // A fresh login for each case, because the case before ended with its code taken and a
        // login takes no second one.
        login->loginWithGoogle(first);
        const int port = login->getPort();
        const auto request = toJuce(c.request).replace("$S", login->getState()).toStdString();
        EXPECT_EQ(exchange(port, {request}), "") << c.label;
        EXPECT_EQ(login->getCode(), "") << c.label;
        // The same listener still takes the real redirect.
        EXPECT_NE(get(port, "/?code=real&state=" + login->getState().toStdString()).find("Login Successful!"), std::string::npos) << c.label;
        // The refused request must not have used up the login: the real code is still accepted
        // after it.
        EXPECT_EQ(login->getCode(), "real") << c.label;
    }
    delete login;
}
} // namespace
