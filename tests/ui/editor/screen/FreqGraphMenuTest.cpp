// Pop-up menus of the equaliser editor on the shared display: the frequency graph's band menu on a
// right-click and the band chooser's pop-up. Open menus need the keyboard focus, so the suite runs
// alone.

#include "ui/editor/EqEditorTestSupport.h"
#include "ui/editor/OvlinEditor.h"
#include "ui/editor/ParaFreqGraph.h"

using namespace ovlin::test;

namespace
{
class FreqGraphMenuTest : public EqEditorTest
{
protected:
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump(50);
        EqEditorTest::TearDown();
    }
};

bool menuOpen() { return juce::Component::getCurrentlyModalComponent() != nullptr; }
} // namespace

TEST_F(FreqGraphMenuTest, RightClickOnAHandleFocusesMovesAndOpensTheBandMenu)
{
    MidiParam::setAsynchronousHostGestures(false);
    useBands(4);
    placeBand(1, 800.0f, 0.5f);
    HostWindow window(800, 420);
    ASSERT_TRUE(window.focus());
    ParaFreqGraph graph(eq.get());
    graph.setBounds(0, 0, 772, 400);
    window.addAndMakeVisible(graph);
    pump(50);
    eq->getBandParam(1, 0)->setName("Freq");
    eq->getBandParam(1, 1)->setName("Boost");

    HostView freq(*eq->getBandParam(1, 0));
    const auto press = graph.getFilterXY(1, true).roundToInt().toFloat() + juce::Point<float>(5.0f, 3.0f);
    Mouse::rightClick(graph, press);
    ASSERT_TRUE(pumpUntil(menuOpen));
    EXPECT_EQ(graph.getFocusedFilter(), 1);
    EXPECT_EQ(eq->getFocusedBand(), 1);
    EXPECT_NEAR(eq->getBandParam(1, 0)->getValue(), graph.pixelXToParam(press.x), 1e-4);
    EXPECT_NEAR(eq->getBandParam(1, 1)->getValue(), graph.pixelYToParam(press.y), 1e-4);
    EXPECT_EQ(freq.gestureBegins, 1);
    EXPECT_EQ(freq.gestureEnds, 1);

    // Dismissed, the menu leaves the band as it is; a graph deleted while its menu is open is
    // not called back.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([]
                          { return !menuOpen(); }));
    Mouse::rightClick(graph, press);
    ASSERT_TRUE(pumpUntil(menuOpen));
    window.removeAllChildren();
}

TEST_F(FreqGraphMenuTest, BandChooserPopupFocusesTheChosenBand)
{
    useBands(4);
    eq->setFocusedBand(0);
    HostWindow window(300, 200);
    ASSERT_TRUE(window.focus());
    OvlinEditor::FilterSelectorCombo combo("Filter Select", eq.get());
    combo.setBounds(10, 10, 20, 20);
    window.addAndMakeVisible(combo);
    pump(30);
    combo.showPopup();
    ASSERT_TRUE(pumpUntil(menuOpen));
    // Down to the third band and choose it.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&]
                          { return eq->getFocusedBand() == 2; }));
    window.removeAllChildren();
}
