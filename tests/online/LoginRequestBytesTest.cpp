// The browser login's listener reads raw bytes from the network; bytes that are no UTF-8 must be
// closed unanswered, without ever becoming a string (one made of them reads past its end).

#include "online/PartnerLoginManager.h"
#include "support/OnlineTestSupport.h"
#include "support/RawExchange.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using namespace ovlin::test;

// Sends `request` and reads the answer until the listener closes; empty when it answers nothing.
std::string send(int port, const std::string& request) { return exchange(port, {request}); }

TEST(LoginRequestBytes, RequestsThatAreNoUtf8AreClosedUnanswered)
{
    const int first = freeConsecutivePorts(PartnerLoginManager::portsTried);
    ASSERT_GT(first, 0);
    auto* login = new PartnerLoginManager();
    clearOpenedBrowserAddresses();
    login->loginWithGoogle(first);
    const int port = login->getPort();
    const std::string state = login->getState().toStdString();
    ASSERT_EQ(state.size(), 64u);

    // A lone continuation byte, sequences cut short, overlong forms, a byte no UTF-8 has: each in
    // a redirect that would otherwise be taken.
    const std::string broken[] = {"\x80", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xc0\xaf", "\xe0\x9b\x9a", "\xff"};
    for (const auto& bytes : broken)
    {
        EXPECT_EQ(send(port, "GET /?code=a" + bytes + "&state=" + state + " HTTP/1.1\r\n\r\n"), "");
        EXPECT_EQ(send(port, "GET /?code=b&state=" + state + " HTTP/1.1\r\n\r\n" + bytes), "");
        EXPECT_EQ(login->getCode(), "");
    }

    // A clean redirect is still taken.
    const auto page = send(port, "GET /?code=good&state=" + state + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(login->getCode(), "good");
    delete login;
}
} // namespace
