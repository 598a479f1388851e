/*
 * Takes the kit's combo boxes through saving to and loading from a scene tree, menus opened by a
 * click and answered by keys, and painting compared pixel by pixel. The scene tests work on
 * QM_ComboBox, the menu and painting tests on QM_IconComboBox and its menu rows. Loading a scene
 * changes the selection at once but announces it later, so tests that count notifications pump the
 * message loop before they read the count.
 */
#include "KitTestSupport.h"
#include "LateMenuSupport.h"
#include "ui/look/kit/QM_ComboBox.h"

namespace
{
using namespace ovlin::test;

// Starts from a transparent image, so alpha 0 later means unpainted, and keeps at least one pixel
// for a box without a size.
juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

class ComboBoxes : public KitTest
{
protected:
    // Items: a low-pass, a high-pass and a peak icon.
    void fill(QM_IconComboBox& box)
    {
        // An id of -1 means none of its own: the item gets its position plus one. The ids are
        // therefore 1, 2 and 7, and the first item added becomes the selected one.
        box.addIconItem(look->lowPassIcon, -1, "Low Pass");
        box.addIconItem(look->highPassIcon, -1, "High Pass");
        box.addIconItem(look->peakIcon, 7, "Peak");
    }
};

// A scene key is the box's name followed by its parent's, with spaces and punctuation left out;
// without a parent it is the name alone. The constructor's text plays no part, so two boxes in one
// panel share a key, and with it one scene entry, until one is renamed.
TEST_F(ComboBoxes, SceneKeysComeFromTheBoxAndItsPanel)
{
    juce::Component band3, band4;
    band3.setName("Band 3");
    band4.setName("Band 4");
    QM_ComboBox a("Type", nullptr), b("Type", nullptr), c("Type", nullptr), lone("Type", nullptr);
    band3.addAndMakeVisible(a);
    band3.addAndMakeVisible(b);
    band4.addAndMakeVisible(c);
    EXPECT_EQ(a.getName(), "QM combobox");
    EXPECT_EQ(a.getSceneKey(), "QMcomboboxBand3");
    EXPECT_EQ(b.getSceneKey(), a.getSceneKey());
    EXPECT_EQ(c.getSceneKey(), "QMcomboboxBand4");
    EXPECT_EQ(lone.getSceneKey(), "QMcombobox");
    a.setName("Mode: (left)!");
    EXPECT_EQ(a.getSceneKey(), "ModeleftBand3");
}

// State that cannot be read falls back to the first item, while a readable index that fits no item
// clears the selection. So a missing child, a missing property and the text "abc" give 0; -1, and
// 9 in a list of three, give -1.
TEST_F(ComboBoxes, SceneRoundTripAndWhatMissingOrOddValuesSelect)
{
    juce::Component panel;
    panel.setName("Band 1");
    QM_ComboBox box("Type", nullptr);
    panel.addAndMakeVisible(box);
    box.addItemList({"Bell", "Shelf", "Cut"}, 1);

    juce::ValueTree scene("scene");
    box.setSelectedItemIndex(2, juce::dontSendNotification);
    box.saveToScene(scene);
    EXPECT_EQ((int) scene.getChildWithName("QMcomboboxBand1").getProperty("selectedIndex"), 2);

    struct Case
    {
        const char* label;
        std::function<void(juce::ValueTree&)> setUp;
        int expectedIndex;
    };
    const Case cases[] = {
        {"stored index", [](juce::ValueTree&) {}, 2},
        {"missing child", [](juce::ValueTree& s)
         { s.removeAllChildren(nullptr); },
         0},
        {"missing property", [](juce::ValueTree& s)
         { s.getChildWithName("QMcomboboxBand1").removeProperty("selectedIndex", nullptr); },
         0},
        {"not a number", [](juce::ValueTree& s)
         { s.getChildWithName("QMcomboboxBand1").setProperty("selectedIndex", "abc", nullptr); },
         0},
        {"nothing selected", [](juce::ValueTree& s)
         { s.getChildWithName("QMcomboboxBand1").setProperty("selectedIndex", -1, nullptr); },
         -1},
        {"past the end", [](juce::ValueTree& s)
         { s.getChildWithName("QMcomboboxBand1").setProperty("selectedIndex", 9, nullptr); },
         -1},
    };
    for (const auto& c : cases)
    {
        // Each case spoils its own deep copy, so the stored 2 is intact for the next one.
        auto copy = scene.createCopy();
        c.setUp(copy);
        // No case expects index 1, so a load that left the box alone would be noticed.
        box.setSelectedItemIndex(1, juce::dontSendNotification);
        box.loadFromScene(copy);
        EXPECT_EQ(box.getSelectedItemIndex(), c.expectedIndex) << c.label;
    }
    box.loadFromScene(scene);
    int changes = 0;
    box.onChange = [&changes]
    { ++changes; };
    box.setSelectedItemIndex(0, juce::dontSendNotification);
    // Going from 0 to 2 counts as a change. The loads before this one were not pumped either, yet
    // a single announcement is expected.
    box.loadFromScene(scene);
    EXPECT_EQ(changes, 0); // announced asynchronously
    pump(20);
    EXPECT_EQ(changes, 1);
}

// The parameter's owner may delete it while the box lives on. The box must then report nullptr and
// get through refreshUI and pending messages without it.
TEST_F(ComboBoxes, ParameterChangesReachTheBoxAndADeletedParameterIsForgotten)
{
    auto param = std::make_unique<MidiParam>("Type", juce::NormalisableRange<float>(0.0f, 2.0f));
    QM_ComboBox box("Type", param.get());
    EXPECT_EQ(box.getMidiParam(), param.get());
    param->updateValue(0.5f, false);
    pump(10);
    param.reset();
    EXPECT_EQ(box.getMidiParam(), nullptr);
    box.refreshUI();
    pump(10);
}

TEST_F(ComboBoxes, IconMenuIsShownAndAnsweredByKeys)
{
    HostWindow host(300, 200);
    ASSERT_TRUE(host.focus());
    QM_IconComboBox box("Filter type");
    fill(box);
    box.setBounds(10, 10, 120, 30);
    host.addAndMakeVisible(box);
    int changes = 0, messages = 0;
    box.onChange = [&changes]
    { ++changes; };
    struct Counter : juce::ChangeListener
    {
        int* n;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++*n; }
    } counter;
    counter.n = &messages;
    box.addChangeListener(&counter);

    // Opens the menu and chooses the row numbered downs, counting from 1, because the first down
    // key lands on the first row. A menu that does not open gives false and stops the test at the
    // caller's ASSERT.
    const auto pick = [&box](int downs)
    {
        Mouse::click(box, {20.0f, 15.0f});
        if (!pumpUntil([]
                       { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            return false;
        for (int i = 0; i < downs; ++i)
            pressKeyInMenu(juce::KeyPress::downKey);
        pressKeyInMenu(juce::KeyPress::returnKey);
        return pumpUntil([]
                         { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    };

    // The first row is the selected one: picking it sends nothing.
    ASSERT_TRUE(pick(1));
    pump(20);
    EXPECT_EQ(box.selectedIndex, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(messages, 0);

    ASSERT_TRUE(pick(3));
    pump(20);
    EXPECT_EQ(box.selectedIndex, 2);
    EXPECT_EQ(box.getItemId(box.selectedIndex), 7);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(messages, 1);
    // The counter is declared after the box and so destroyed before it; it has to be taken off the
    // box's list first.
    box.removeChangeListener(&counter);
}

TEST_F(ComboBoxes, AMenuAnsweredAfterItsBoxWentIsDropped)
{
    HostWindow host(300, 200);
    ASSERT_TRUE(host.focus());
    // A second box beside it, which a stray answer must not reach either.
    QM_IconComboBox bystander("Bystander");
    fill(bystander);
    bystander.setBounds(150, 10, 120, 30);
    host.addAndMakeVisible(bystander);
    int bystanderChanges = 0;
    bystander.onChange = [&bystanderChanges]
    { ++bystanderChanges; };

    // Both rounds pick the second row. With the box kept that selects it; with the box deleted
    // while its menu is open, the answer must still reach the menu's callback and be dropped.
    for (const bool deleteFirst : {false, true})
    {
        SCOPED_TRACE(deleteFirst ? "box deleted before the answer" : "box kept");
        auto box = std::make_unique<QM_IconComboBox>("Gone");
        fill(*box);
        box->setBounds(10, 10, 120, 30);
        host.addAndMakeVisible(*box);
        // The counter outlives the box, so a call after its deletion would still be seen.
        auto changes = std::make_shared<int>(0);
        box->onChange = [changes]
        { ++*changes; };
        Mouse::click(*box, {20.0f, 15.0f});
        ASSERT_TRUE(pumpUntil([]
                              { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        // Hooked up while the menu is open and before the box can go. It holds -1 until the menu
        // is answered.
        const auto result = watchMenuResult();
        if (deleteFirst)
            box.reset();
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::returnKey));
        ASSERT_TRUE(pumpUntil([&result]
                              { return *result != -1 && juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // Gives a late callback time to show up before the counts are read.
        pump(50);

        // The menu was answered with the second row, not closed empty because its box went.
        EXPECT_EQ(*result, 2);
        if (deleteFirst)
            EXPECT_EQ(*changes, 0);
        else
        {
            EXPECT_EQ(box->selectedIndex, 1);
            EXPECT_EQ(*changes, 1);
        }
        EXPECT_EQ(bystander.selectedIndex, 0);
        EXPECT_EQ(bystanderChanges, 0);
    }
}

// The row height is the box height held between 20 and 30: 12 becomes 20, 22 stays and 50 becomes
// 30. The menu is at least as wide as its box and keeps to one column.
TEST_F(ComboBoxes, MenuRowHeightFollowsTheBoxHeight)
{
    struct Case
    {
        int boxHeight, rowHeight;
    };
    for (const auto& c : {Case{12, 20}, Case{30, 30}, Case{50, 30}, Case{22, 22}})
    {
        QM_IconComboBox box("Type");
        box.setSize(80, c.boxHeight);
        const auto options = box.getMenuOptions();
        EXPECT_EQ(options.getStandardItemHeight(), c.rowHeight) << c.boxHeight;
        EXPECT_EQ(options.getMinimumWidth(), 80);
        EXPECT_EQ(options.getMaximumNumColumns(), 1);
        EXPECT_EQ(options.getTargetComponent(), &box);
    }
}

TEST_F(ComboBoxes, NarrowBoxesShowOnlyTheIconAndClearedBoxesOnlyTheBackground)
{
    // Each compared pair has the same size and differs in its text or in how it came to be empty.
    // The names differ too, so equal pictures also show that the name is not drawn.
    QM_IconComboBox withText("A"), withoutText("B"), empty("C"), cleared("D"), wide("E"), wideNoText("F");
    withText.addIconItem(look->lowPassIcon, -1, "Low Pass");
    withoutText.addIconItem(look->lowPassIcon, -1, "");
    wide.addIconItem(look->lowPassIcon, -1, "Low Pass");
    wideNoText.addIconItem(look->lowPassIcon, -1, "");
    fill(cleared);
    cleared.clear();
    EXPECT_EQ(cleared.selectedIndex, -1);
    EXPECT_EQ(cleared.getNumItems(), 0);
    for (auto* b : {&withText, &withoutText, &empty, &cleared})
        b->setSize(30, 30);
    wide.setSize(80, 30);
    wideNoText.setSize(80, 30);

    EXPECT_TRUE(samePixels(snapshot(withText), snapshot(withoutText)));
    EXPECT_FALSE(samePixels(snapshot(wide), snapshot(wideNoText)));
    EXPECT_TRUE(samePixels(snapshot(cleared), snapshot(empty)));

    // The background: deep background at alpha 0.25 inside, the frame strongest at the bottom.
    const auto image = snapshot(empty);
    EXPECT_TRUE(coloursNear(image.getPixelAt(15, 15), look->findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.25f), 3));
    EXPECT_LT(image.getPixelAt(15, 0).getAlpha(), image.getPixelAt(15, 29).getAlpha());

    QM_IconComboBox tiny("G");
    fill(tiny);
    // A width of 9 is under the smallest size that is painted, even with items in the box.
    tiny.setSize(9, 30);
    const auto nothing = snapshot(tiny);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(nothing.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(ComboBoxes, ItemIdsAndIconChanges)
{
    QM_IconComboBox box("Type");
    box.addIconItem(look->lowPassIcon, -1, "x");
    box.addTextItem(-1, "y");
    box.addTextItem(12, "z");
    EXPECT_EQ(box.getItemId(0), 1);
    EXPECT_EQ(box.getItemId(1), 2);
    EXPECT_EQ(box.getItemId(2), 12);
    EXPECT_EQ(box.getItemText(1), "y");
    box.changeIcon(1, look->peakIcon);
    box.changeIcon(5, look->peakIcon); // outside: nothing
    box.changeIcon(-1, look->peakIcon);

    // A menu that is dismissed returns 0, so the selection stays where it was. A result of 2 picks
    // the second row, index 1.
    box.handleMenuResult(0);
    EXPECT_EQ(box.selectedIndex, 0);
    box.handleMenuResult(2);
    EXPECT_EQ(box.selectedIndex, 1);
}

// The last argument is the tick. The pixel (50, 3), at the top middle of a 100 x 25 row, is clear
// of icon and text and gets painted when the row is ticked. A row may lack either part: a null
// icon leaves the text alone.
TEST_F(ComboBoxes, MenuRowsDrawIconTextAndTick)
{
    CustomMenuItem plain(&look->lowPassIcon, "Low Pass", 0), ticked(&look->lowPassIcon, "Low Pass", 1), textOnly(nullptr, "Text", 0), emptyRow(nullptr, "", 0);
    int w = 0, h = 0;
    plain.getIdealSize(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 25);
    EXPECT_TRUE(ticked.isTicked());
    for (auto* item : {&plain, &ticked, &textOnly, &emptyRow})
        item->setSize(100, 25);
    const auto a = snapshot(plain), b = snapshot(ticked);
    EXPECT_EQ(a.getPixelAt(50, 3).getAlpha(), 0);
    EXPECT_GT(b.getPixelAt(50, 3).getAlpha(), 100);
    EXPECT_FALSE(samePixels(snapshot(textOnly), snapshot(emptyRow)));
}
} // namespace
