// Delete and Backspace in the transfer-curve editor. The keys reach the component that has the
// keyboard focus, so this runs in the on-screen suite.

#include "effects/editors/TovalithEditorTestSupport.h"

using namespace ovlin::test;

namespace
{
class CurveGraphKeys : public TovalithEditorTest
{
};

TEST_F(CurveGraphKeys, DeleteAndBackspaceRemoveTheSelectedNodeOnlyWithoutModifiers)
{
    HostWindow window(420, 320);
    std::unique_ptr<CurveGraph> graph(effect->createGraph());
    ASSERT_NE(graph, nullptr);
    window.addAndMakeVisible(*graph);
    graph->setBounds(10, 10, 400, 300);
    ASSERT_TRUE(window.focus());
    auto& bank = effect->getCurve(0);
    // Keys enter through the window's peer, so JUCE passes them to whichever component has the
    // focus. The returned bool tells whether the key was consumed, not whether a node went.
    auto press = [&](const juce::KeyPress& key)
    { return window.getPeer()->handleKeyPress(key); };

    // With no node selected nothing goes.
    Mouse::click(*graph, {300.0f, 280.0f});
    graph->grabKeyboardFocus();
    // The focus may arrive only after messages have been handled, so it is polled for before any
    // key is sent.
    ASSERT_TRUE(pumpUntil([&]
                          { return graph->hasKeyboardFocus(false); }));
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(bank.getNumNodes(), 3);

    struct Case
    {
        juce::KeyPress key;
        // The counts run on from case to case because all the cases share one curve: 3, 3, 3, 2,
        // 1, 1. Moving or adding a row changes what the later ones must expect.
        int nodesAfter;
        const char* label;
    };
    const Case cases[] = {{juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), 3, "shift+Delete"},
                          {juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::ctrlModifier, 0), 3, "ctrl+Backspace"},
                          {juce::KeyPress('x'), 3, "another key"},
                          {juce::KeyPress(juce::KeyPress::deleteKey), 2, "Delete"},
                          {juce::KeyPress(juce::KeyPress::backspaceKey), 1, "Backspace"},
                          {juce::KeyPress(juce::KeyPress::deleteKey), 1, "Delete on the last node"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Time passes between rounds so that clicks near the same spot do not pair up as a double
        // click.
        pump(450);
        // A node on the right or bottom edge would lie just outside the 400 by 300 component. An x
        // of 400 is pulled in to 398.
        Mouse::click(*graph, {juce::jmin(graph->get_control_x(1), 398.0f), juce::jmin(graph->get_control_y(1), 298.0f)});
        ASSERT_GE(graph->getSelectedNodeIndex(), 0);
        graph->grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&]
                              { return graph->hasKeyboardFocus(false); }));
        // The editor takes every key while it has the focus.
        EXPECT_TRUE(press(c.key));
        EXPECT_EQ(bank.getNumNodes(), c.nodesAfter);
    }
    // The graph belongs to the unique_ptr and not to the window, so it is detached before either
    // is destroyed.
    window.removeChildComponent(graph.get());
}
} // namespace
