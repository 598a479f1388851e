// A host may build its processors on a thread of its own while its message thread makes and reads
// JUCE's Desktop, which keeps the default look. A processor built there leaves the look (and the
// icons it takes from the look) to the message thread, and the editor a host opens afterwards has
// the look and the icons.
#include "ui/editor/EditorTestSupport.h"

#include <atomic>
#include <thread>

using namespace ovlin::test;

namespace
{
StyleSheet* defaultStyleSheet()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

bool hasIcon(MidiParam& param)
{
    auto* value = param.getParam();
    return value != nullptr && !value->getIconPath().isEmpty();
}
} // namespace

TEST(LookSetUpThread, AProcessorBuiltOnAHostThreadLeavesTheLookToTheMessageThread)
{
    {
        // The processor below must make the process's shared object (and so ask for the look).
        juce::SharedResourcePointer<MySharedData> probe;
        ASSERT_EQ(probe.getReferenceCount(), 1) << "another test left a holder of the shared object";
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    ASSERT_EQ(defaultStyleSheet(), nullptr);

    // The host's thread builds the processor holding the message manager's lock, as JUCE's
    // wrappers do, and looks at the Desktop's look under it just after.
    std::unique_ptr<FrameEffect> effect;
    std::atomic<bool> built{false};
    bool lookOnHostThread = false, iconsOnHostThread = false;
    std::thread host([&]
                     {
                         const juce::MessageManagerLock lock;
                         effect = std::make_unique<FrameEffect>();
                         lookOnHostThread = defaultStyleSheet() != nullptr;
                         iconsOnHostThread = hasIcon(effect->enabledParam);
                         built = true; });
    EXPECT_TRUE(pumpUntil([&]
                          { return built.load(); },
                          10000));
    host.join();
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(lookOnHostThread) << "the default look was set on the host's thread";
    EXPECT_FALSE(iconsOnHostThread) << "the icons were read from the Desktop on the host's thread";

    // The editor the host opens next has the look, and the processor its icons.
    EXPECT_TRUE(pumpUntil([]
                          { return defaultStyleSheet() != nullptr; }));
    std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<StyleSheet*>(&editor->getLookAndFeel()), nullptr) << "the editor has another look";
    EXPECT_FALSE(MySharedData::isStyleSheetSetUpPending());
    for (auto* param : {&effect->enabledParam, &effect->gainParam, &effect->mixParam, &effect->liveParam})
        EXPECT_TRUE(hasIcon(*param)) << param->getName(64).toStdString();
    EXPECT_FALSE(effect->inputTap.muteIcon.isEmpty());

    editor.reset();
    effect.reset();
    pump(20);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
