// A reply whose bytes are not UTF-8 is refused by the transport as a whole (as if no connection had
// been made, with no body), instead of being turned into text that JUCE would read past or mangle;
// replies in UTF-8, with characters of every length, arrive byte for byte.

#include "online/Transport.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

ovlin::online::HttpResult fetch(LoopbackService& service, const std::string& path)
{
    return ovlin::online::send({juce::URL(toJuce(service.base() + path)), true, 5000, 0, ovlin::online::maxReplyBytes});
}

TEST(ReplyText, RepliesThatAreNotUtf8AreRefused)
{
    const std::string bodies[] = {
        std::string("{\"name\":\"\xff\"}"),
        std::string("{\"name\":\"\xc0\xaf\"}"),         // an overlong "/"
        std::string("{\"name\":\"\xed\xa0\x80\"}"),     // a surrogate
        std::string("{\"name\":\"\xf4\x90\x80\x80\"}"), // past U+10FFFF
        std::string("{\"name\":\"caf\xc3\"}"),          // a sequence cut short
        std::string("{\"a\":1}\0{\"b\":2}", 15),        // a NUL inside
    };
    LoopbackService service;
    for (size_t i = 0; i < std::size(bodies); ++i)
        service.setReply("/bad" + std::to_string(i) + "/", bodies[i]);
    for (size_t i = 0; i < std::size(bodies); ++i)
    {
        const auto result = fetch(service, "bad" + std::to_string(i) + "/");
        EXPECT_FALSE(result.connected) << i;
        EXPECT_EQ(result.status, 0) << i;
        EXPECT_TRUE(result.body.isEmpty()) << i;
    }
    EXPECT_EQ(service.countTo("/bad0/"), 1u);
}

TEST(ReplyText, Utf8RepliesArriveExactly)
{
    const std::string bodies[] = {
        "{\"name\":\"plain\"}",
        "{\"name\":\"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x8e\xb5\"}",
        "\xef\xbb\xbf{\"bom\":true}",
        "",
    };
    LoopbackService service;
    for (size_t i = 0; i < std::size(bodies); ++i)
        service.setReply("/good" + std::to_string(i) + "/", bodies[i]);
    for (size_t i = 0; i < std::size(bodies); ++i)
    {
        const auto result = fetch(service, "good" + std::to_string(i) + "/");
        ASSERT_TRUE(result.connected) << i;
        EXPECT_EQ(result.status, 200) << i;
        EXPECT_EQ(result.body, juce::String::fromUTF8(bodies[i].data(), (int) bodies[i].size())) << i;
        EXPECT_EQ(std::string(result.body.toRawUTF8()), bodies[i]) << i;
    }
}
} // namespace
