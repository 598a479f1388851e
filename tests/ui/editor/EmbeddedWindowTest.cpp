// The check an editor embedded in a host's window makes of the host's window: real windows on
// the test display, one inside the other as a host embeds a plug-in's view.

#include "ui/editor/EmbeddedWindow.h"
#include "ui/look/kit/KitTestSupport.h"

using namespace ovlin::test;

namespace
{
struct PlainWindow : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};
} // namespace

TEST(EmbeddedWindow, AViewIsClippedOnlyByAParentSmallerThanItself)
{
    struct Case
    {
        const char* what;
        int parentW, parentH;
        bool clipped;
    };
    const Case cases[] = {
        {"a 1 x 1 parent", 1, 1, true},
        {"a parent one pixel too narrow", 299, 200, true},
        {"a parent one pixel too low", 300, 199, true},
        {"a parent of the view's size", 300, 200, false},
        {"a larger parent", 500, 400, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlainWindow parent, view;
        parent.setBounds(40, 40, c.parentW, c.parentH);
        parent.setVisible(true);
        parent.addToDesktop(0);
        ASSERT_NE(parent.getPeer(), nullptr);
        view.setBounds(0, 0, 300, 200);
        view.setVisible(true);
        view.addToDesktop(0, parent.getPeer()->getNativeHandle());
        ASSERT_NE(view.getPeer(), nullptr);
        pump(50);
        EXPECT_EQ(ovlin::embedding::isClippedByParent(view.getPeer()->getNativeHandle()), c.clipped);
        // Asking again changes nothing the view shows.
        ovlin::embedding::resendConfiguration(view.getPeer()->getNativeHandle());
        pump(50);
        EXPECT_EQ(view.getBounds().getWidth(), 300);
        EXPECT_EQ(view.getBounds().getHeight(), 200);
        EXPECT_EQ(ovlin::embedding::isClippedByParent(view.getPeer()->getNativeHandle()), c.clipped);
        view.removeFromDesktop();
        parent.removeFromDesktop();
    }
    EXPECT_FALSE(ovlin::embedding::isClippedByParent(nullptr));
}
