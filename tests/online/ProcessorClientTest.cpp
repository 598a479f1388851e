// Every processor owns a web client linked to the account: its replies reach APIAdaptorFinished
// while the processor lives, the usage ping carries the product's name and version, and the
// processor's destruction ends a stalled request promptly.

#include "framework/FrameworkTestSupport.h"
#include "framework/InternalPluginInstance.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace ovlin::test;

class CountingEffect : public GainEffect
{
public:
    void APIAdaptorFinished() override
    {
        ++finishedCalls;
        InternalPlugin::APIAdaptorFinished();
    }
    std::atomic<int> finishedCalls{0};
};

class ProcessorClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        API_Adaptor::setApiBase(toJuce(service.base()));
        API_Adaptor::resetReportFlagsForTests();
    }
    void TearDown() override { API_Adaptor::setApiBase({}); }
    LoopbackService service;
};

TEST_F(ProcessorClient, RepliesReachTheProcessorUntilItShutsDown)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    auto& client = processor->getApiClient();
    EXPECT_FALSE(processor->isClientDownloading());
    EXPECT_FALSE(processor->isClientUploading());

    client.saveResponse(juce::URL(toJuce(service.base()) + "a/"), "{}");
    EXPECT_EQ(processor->finishedCalls.load(), 1);
    // The common part prunes a full store and passes over replies it does not handle.
    juce::uint32 clock = 1000;
    client.setClockForTests([&]
                            { return clock; });
    for (int i = 0; i < 10; ++i)
        client.saveResponse(juce::URL(toJuce(service.base()) + "r" + juce::String(i) + "/"), R"({"error_message":"no"})");
    clock = 9000;
    client.saveResponse(juce::URL(toJuce(service.base()) + "fresh/"), "{}");
    EXPECT_EQ(client.getResponses().size(), 1);

    // The account the client reads is the shared one.
    auto user = processor->getSharedData().getUserData();
    EXPECT_EQ(API_Adaptor::getUserIdValue(), (int) user.getProperty("id", -1));

    processor->shutdown();
    const int before = processor->finishedCalls.load();
    client.saveResponse(juce::URL(toJuce(service.base()) + "late/"), "{}");
    EXPECT_EQ(processor->finishedCalls.load(), before);
}

TEST_F(ProcessorClient, TheUsagePingCarriesNameAndVersionOnce)
{
    auto first = makeInternalPlugin<CountingEffect>();
    auto second = makeInternalPlugin<CountingEffect>();
    first->sendUsagePing();
    second->sendUsagePing();
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/usage/start_session/") == 1 && !first->getApiClient().isThreadRunning(); }));
    pumpFor(300);
    const auto got = service.requestsTo("/usage/start_session/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("product_name"), first->getName().toStdString());
    EXPECT_EQ(got[0].field("version"), juce::String((double) first->getPlugVersion(), 2).toStdString());
}

TEST_F(ProcessorClient, DestructionEndsAStalledRequestPromptly)
{
    service.setFault("/stall/", Fault::stall);
    auto processor = makeInternalPlugin<CountingEffect>();
    processor->getApiClient().addRequest(juce::URL(toJuce(service.base()) + "stall/"), API_Adaptor::API_CALL);
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/stall/") == 1; }));
    const auto start = juce::Time::getMillisecondCounter();
    processor.reset();
    const auto took = juce::Time::getMillisecondCounter() - start;
    std::cout << "[ figures ] a processor whose client was in a stalled call was destroyed in " << took << " ms\n";
    EXPECT_LT(took, 10000u);
}
} // namespace
