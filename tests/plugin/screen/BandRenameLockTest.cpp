// The band panel's renaming of the focused band's parameters against a scene that relabels them on
// the load thread. The equaliser and its editor are built in this process, so the test can hold
// the band lock as a loading scene does while a click focuses another band.

#include "common/PeerEvents.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "ui/editor/OvlinEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
} // namespace

// A click on band 2's handle focuses it, and the band panel renames its parameters. While a scene
// holds the band lock on the load thread, that renaming waits for it: the names the scene gave
// stay for as long as it holds the lock, and the panel's names follow once it lets go.
TEST(BandRenameLock, APanelRenamesTheFocusedBandOnlyOutsideASceneLoad)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiAlive = true;
    OvlinEQAP eq;
    eq.prepareToPlay(48000.0, 512);
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = b < 3;
        eq.getBand(b)->bandEnabled = b < 3;
    }
    eq.getBandParam(0, 0)->updateValue(0.3f, true, 0.0);
    eq.getBandParam(1, 0)->updateValue(0.5f, true, 0.0);
    eq.getBandParam(2, 0)->updateValue(0.7f, true, 0.0);
    eq.setFocusedBand(0);

    OvlinEditor editor(&eq);
    ovlin::test::DesktopTestWindow window(editor, 60, 60, false);
    // The refresh gate opens half a second after start and once the window has its peer.
    for (int i = 0; i < 100 && juce::Time::getApproximateMillisecondCounter() <= 600; ++i)
        pump(10);
    pump(200);

    auto& graph = editor.getGraph();
    const auto handle = graph.getFilterXY(2, true);
    ASSERT_TRUE(graph.getLocalBounds().toFloat().contains(handle)) << handle.toString();
    auto* param = eq.getBandParam(2, 0);
    const auto panelName = eq.getBand(2)->getParamName(0);
    ASSERT_TRUE(panelName.isNotEmpty());
    const juce::String sceneName = "scene relabel";

    std::atomic<bool> locked{false}, released{false};
    juce::String nameAtEndOfLoad;
    std::thread load([&]
                     {
                         const juce::ScopedLock sl(eq.getBandLock());
                         param->setName(sceneName);
                         locked = true;
                         juce::Thread::sleep(400);
                         nameAtEndOfLoad = param->getDisplayName();
                         released = true; });
    while (!locked.load())
        juce::Thread::yield();

    // The click as the window's peer delivers it; the focus change reaches the panel through the
    // processor's change message, which the message loop delivers while the scene still loads.
    using Mods = juce::ModifierKeys;
    ovlin::test::sendPeerMouse(graph, handle, Mods(Mods::leftButtonModifier));
    ovlin::test::sendPeerMouse(graph, handle, Mods());
    for (int i = 0; i < 50 && !released.load(); ++i)
        pump(10);
    load.join();
    pump(100);

    EXPECT_EQ(eq.getFocusedBand(), 2);
    EXPECT_EQ(nameAtEndOfLoad, sceneName) << "the panel renamed the band inside the scene's band lock";
    EXPECT_EQ(param->getDisplayName(), panelName) << "the panel's renaming after the scene";
}
