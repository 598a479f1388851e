// Numbers in the service's replies are read as they mean: a balance sent as text is that number,
// and an id that is no whole number from 1 up logs nobody in, whichever part of the client reads it.

#include "common/OfflineGuard.h"
#include "framework/FrameworkTestSupport.h"
#include "framework/InternalPluginInstance.h"
#include "framework/MySharedData.h"
#include "framework/SharedDefinitions.h"
#include "online/JsonToJuceReader.h"
#include "online/ReplyValues.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
using namespace ovlin::test;

// A reply that fails to parse is recorded as a failed expectation together with its JSON text, but
// the tree is still returned, so the caller's own checks run on whatever it holds.
juce::ValueTree parsed(const std::string& json)
{
    juce::ValueTree tree("response");
    JsonToJuceReader reader;
    EXPECT_TRUE(reader.ReadJsonSynchronous(toJuce(json), tree)) << json;
    return tree;
}

// {"id": ...} as the service may send it, and the user it names (-1: nobody).
const struct IdCase
{
    // Raw JSON, put unquoted after "id": by the test, so a text value carries its own quotes: 42
    // arrives as a number and "42" as text.
    const char* id;
    int user;
    const char* label;
} idCases[] = {
    {"42", 42, "a number"},
    {"\"42\"", 42, "digits as text"},
    {"42.0", 42, "a whole number written with a point"},
    {"2147483647", 2147483647, "the largest id"},
    {"null", -1, "null"},
    {"0", -1, "zero"},
    {"\"0\"", -1, "zero as text"},
    {"-3", -1, "a negative number"},
    {"\"-3\"", -1, "a negative as text"},
    {"1.5", -1, "a fraction"},
    {"2147483648", -1, "beyond the ids"},
    {"\"abc\"", -1, "a word"},
    {"\"\"", -1, "empty text"},
    {"\"7 and more\"", -1, "text with more than digits"},
    {"true", -1, "true"},
    {"false", -1, "false"},
    {"[42]", -1, "an array"},
};

TEST(RepliesReadAsTheyMean, AnIdNamesAUserOnlyWhenItIsAWholeNumberFromOne)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // API_Adaptor is given the account tree of MySharedData, so the two ids compared in the loop
    // belong to one account.
    API_Adaptor::setUserData(shared->getUserData());
    for (const auto& c : idCases)
    {
        // Without this an id left by the row before could pass for this row's result: the first
        // three rows all expect 42.
        shared->logout();
        shared->update_QM_UserData(parsed(std::string(R"({"email": "ann@example.org", "id": )") + c.id + "}"));
        EXPECT_EQ(shared->getUserId(), c.user) << c.label;
        EXPECT_EQ(shared->is_Logged_In(), c.user != -1) << c.label;
        // The snapshot the requests read agrees.
        EXPECT_EQ(API_Adaptor::getUserIdValue(), c.user) << c.label;
    }
    shared->logout();
    EXPECT_EQ(API_Adaptor::getUserIdValue(), -1);
}

TEST(RepliesReadAsTheyMean, TheNumberRulesTable)
{
    const struct
    {
        // A var keeps the type it was built from, so the integer 7, the text " 3 " and the truth
        // value true take different ways through the reader.
        juce::var value;
        // An empty optional means the value is refused, which differs from a number that happens
        // to be 0. The 64-bit row, 2 to the power 40, fits a double exactly, so comparing with ==
        // is sound.
        std::optional<double> number;
        const char* label;
    } cases[] = {
        {12.5, 12.5, "a number"},
        {7, 7.0, "an integer"},
        {(juce::int64) 1 << 40, 1099511627776.0, "a 64-bit integer"},
        {"12.50", 12.5, "text"},
        {" 3 ", 3.0, "text with spaces"},
        {"-2e-1", -0.2, "text with an exponent"},
        {"", std::nullopt, "empty text"},
        {"12.5 left", std::nullopt, "text with more"},
        {"+1", std::nullopt, "a plus sign"},
        {"0x1p3", std::nullopt, "hexadecimal"},
        {"inf", std::nullopt, "infinity as text"},
        {std::numeric_limits<double>::infinity(), std::nullopt, "infinity"},
        {std::nan(""), std::nullopt, "NaN"},
        {true, std::nullopt, "a truth value"},
        {juce::var(), std::nullopt, "void"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ovlin::online::finiteNumberIn(c.value), c.number) << c.label;
}

// The processors' reply handling reads a purchase's balance like the store does.
TEST(RepliesReadAsTheyMean, AStoredPurchaseReplysTextBalanceReachesTheAccount)
{
    LoopbackService service;
    // Set before the processor is made, so that its client has the loopback address from the
    // start.
    API_Adaptor::setApiBase(toJuce(service.base()));
    auto processor = makeInternalPlugin<GainEffect>();
    auto& shared = processor->getSharedData();
    shared.logout();
    // A hand-built tree with the id and e-mail of a login reply logs user 42 in without any
    // request.
    juce::ValueTree account("response");
    account.setProperty("id", 42, nullptr);
    account.setProperty("email", "ann@example.org", nullptr);
    shared.update_QM_UserData(account);
    const struct
    {
        const char* reply;
        // The balance expected after the row. The rows share one account and build on each other:
        // 12.5, then 3, then 4.75, which the two refused replies must leave in place.
        double balance;
        const char* label;
    } cases[] = {
        {R"({"balance": "12.50"})", 12.5, "text"},
        {R"({"balance": 3})", 3.0, "a number"},
        {R"({"balance": "4.75", "clip_id": 9})", 4.75, "a clip's purchase"},
        {R"({"balance": "lots"})", 4.75, "a word: the balance stays"},
        {R"({"balance": "1e999"})", 4.75, "too large: the balance stays"},
    };
    for (const auto& c : cases)
    {
        // Only the third row has a clip_id, so it alone is filed under the clip address and the
        // others under the preset one.
        const auto path = juce::String(c.reply).contains("clip_id") ? "clip/purchase/" : "presets/purchase/";
        // The reply is stored straight into the processor's client and nothing is sent; the pump
        // that follows gives the processor time to pick it up.
        processor->getApiClient().saveResponse(juce::URL(toJuce(service.base()) + path), c.reply);
        pumpFor(50);
        EXPECT_EQ(shared.getUserBalance(), c.balance) << c.label;
        // Four rows use the same address, so a reply left here could be taken for the next row's.
        processor->getApiClient().clearAllResponses();
    }
    // The order matters: shared is a reference obtained from the processor, so the logout comes
    // before the processor is destroyed, and the address goes offline only once its client is
    // gone.
    shared.logout();
    processor.reset();
    API_Adaptor::setApiBase(offlineServiceBase);
}
} // namespace
