// The learn menu as a user sees it: shown on a right-click, answered with the keyboard.

#include "KitTestSupport.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

class LearnMenuShown : public KitTest
{
};

TEST_F(LearnMenuShown, RightClickShowsTheMenuAndItsAnswerReachesTheParameter)
{
    HostWindow host(300, 200);
    ASSERT_TRUE(host.focus());
    MidiParam param("Cutoff", {0.0f, 1.0f});
    juce::Component target;
    target.setBounds(10, 10, 50, 20);
    host.addAndMakeVisible(target);

    struct Case
    {
        // Number of down-key presses before Return: one is expected to end in MIDI learn, two in
        // key learn.
        int downs;
        std::function<bool()> chosen;
        const char* toast;
    };
    const Case cases[] = {
        {2, [&param]
         { return param.isKeyLearnEnabled(); },
         MidiLearner::pressAnyKeyText},
        {1, [&param]
         { return param.isMidiLearnEnabled(); },
         MidiLearner::waitingForMidiText},
    };
    for (const auto& c : cases)
    {
        // The menu is asked for directly, with no mouse event behind it, so the right button is
        // put into the current modifiers by hand. It is cleared straight after the call, or it
        // would still count as held while the keys are sent and in the final check.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
        ASSERT_TRUE(param.displayMenuIfAppropriate(&target));
        juce::ModifierKeys::currentModifiers = {};
        // pressKeyInMenu sends nothing while no component is modal, so the keys have to wait until
        // the menu is open.
        ASSERT_TRUE(pumpUntil([]
                              { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        for (int i = 0; i < c.downs; ++i)
            pressKeyInMenu(juce::KeyPress::downKey);
        pressKeyInMenu(juce::KeyPress::returnKey);
        EXPECT_TRUE(pumpUntil(c.chosen));

        // The parameter core's message reaches the kit's toast.
        const auto shown = [&c]
        {
            // The toast is found among the desktop's own windows, not the host's children, and
            // recognised by its exact text.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* t = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)); t != nullptr && t->getText() == c.toast)
                    return true;
            return false;
        };
        EXPECT_TRUE(pumpUntil(shown)) << c.toast;
    }

    // Without the popup-menu modifier nothing is shown.
    EXPECT_FALSE(param.displayMenuIfAppropriate(&target));
    // Waits until at most one desktop window, the host, is left; the result is ignored, so a slow
    // toast does not fail the test.
    pumpUntil([]
              { return juce::Desktop::getInstance().getNumComponents() <= 1; },
              5000);
}
} // namespace
