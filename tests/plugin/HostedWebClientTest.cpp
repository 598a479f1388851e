// The hosted plug-in's own web client against a service of ours on 127.0.0.1: the first editor a
// master opens reports the session once, and a crash log left by an earlier process is uploaded
// once and deleted.

#include "PluginHostSupport.h"
#include "framework/MySharedData.h"
#include "framework/SharedDefinitions.h"
#include "online/WebServiceAddress.h"
#include "online/support/LoopbackService.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace ovlin::test;

namespace
{
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

TEST(HostedWebClient, FirstEditorReportsTheSessionOnceAndAnOldCrashLogIsUploadedOnce)
{
    LoopbackService service;
    auto format = makeFormat(Format::vst3);
    const auto description = findOvlinEq(*format, Format::vst3);
    ASSERT_NE(description, nullptr);

    // The plug-in reads the web settings of this home when its shared data starts.
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto settings = shared->getSettingsFor(ovlin::online::webServiceSettingsName);
        settings.setProperty("address", juce::String(service.base()), nullptr);
        settings.setProperty("loopbackOnly", true, nullptr);
        ASSERT_TRUE(shared->saveSettingsFor(ovlin::online::webServiceSettingsName));
    }
    const auto crashLog = appDir().getChildFile("crashLog");
    ASSERT_TRUE(crashLog.getParentDirectory().createDirectory());
    ASSERT_TRUE(crashLog.replaceWithText("signal 11 in a test"));

    juce::String error;
    auto first = format->createInstanceFromDescription(*description, 48000.0, 512, error);
    ASSERT_NE(first, nullptr) << error;
    auto second = format->createInstanceFromDescription(*description, 48000.0, 512, error);
    ASSERT_NE(second, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor(first->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/usage/start_session/") >= 1 && service.countTo("/crashlogs/report_crash/") >= 1 && !crashLog.exists(); },
                          10000));

    // A second editor, of another instance, and a reopened one report nothing more.
    std::unique_ptr<juce::AudioProcessorEditor> other(second->createEditorIfNeeded());
    ASSERT_NE(other, nullptr);
    other.reset();
    editor.reset();
    editor.reset(first->createEditorIfNeeded());
    pumpUntil([]
              { return false; },
              500);

    const auto sessions = service.requestsTo("/usage/start_session/");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].field("product_name"), "Ovlin EQ");
    EXPECT_EQ(sessions[0].field("version"), "1.00");

    const auto crashes = service.requestsTo("/crashlogs/report_crash/");
    ASSERT_EQ(crashes.size(), 1u);
    ASSERT_EQ(crashes[0].files.size(), 1u);
    EXPECT_EQ(crashes[0].files[0].field, "crash_file");
    EXPECT_EQ(crashes[0].files[0].content, "signal 11 in a test");
    EXPECT_FALSE(crashLog.exists());

    editor.reset();
    first.reset();
    second.reset();
}
} // namespace
