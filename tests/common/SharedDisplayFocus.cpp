// Linked into the test suites that run beside the on-screen suites (see tests/CMakeLists.txt).
// Their tests click and type into real windows, and JUCE hands the display's input focus to a
// window whose component takes the keyboard focus. On the shared test display that focus would
// leave the on-screen test running at the same moment: its open menu closes, its held keys are
// released. Here the windows keep JUCE's own keyboard focus (components still gain and lose it, and
// keys sent through a peer still arrive) but never ask the display for its input focus.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class KeepDisplayFocusEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The window system loads its X functions when it starts; replace the one afterwards.
        if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
            return;
        juce::X11Symbols::getInstance()->xSetInputFocus = [](::Display*, ::Window, int, ::Time) {};
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new KeepDisplayFocusEnvironment);
} // namespace
