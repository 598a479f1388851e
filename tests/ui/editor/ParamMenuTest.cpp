// The parameter menu of the frequency graph's band menu and its callbacks: layouts by the
// parameter's quantisation sets, ticks, the crossfade inversion text, the graph's id numbering,
// and the learn items' messages. The menus are built and acted on without being shown.

#include "EqEditorTestSupport.h"
#include "ui/editor/ParaFreqGraph.h"
#include "ui/editor/ParamMenu.h"
#include "ui/look/kit/QM_Slider.h"

using namespace ovlin::test;

namespace
{
// One menu item copied out flat, so a row stays usable after the menu it came from is gone;
// several tests pass a temporary menu. Depth 0 is the menu itself, and each submenu level adds
// one.
struct MenuRow
{
    int id;
    juce::String text;
    bool ticked, enabled;
    int depth;
};

// Walks depth first: an item's row goes in before the rows of its submenu, so the list keeps the
// order in which the menu reads from top to bottom.
void collect(const juce::PopupMenu& menu, int depth, std::vector<MenuRow>& rows)
{
    // The iterator stays on one level by default. The recursion is done by hand below because the
    // rows need to know their depth.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back({item.itemID, item.text, item.isTicked, item.isEnabled, depth});
        if (item.subMenu != nullptr)
            collect(*item.subMenu, depth + 1, rows);
    }
}

std::vector<MenuRow> rowsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    collect(menu, 0, rows);
    return rows;
}

// Takes the top level only. Separators are items too and would appear as empty texts, so an exact
// comparison also fails on an unexpected one.
std::vector<juce::String> topTexts(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().text);
    return texts;
}

// Searches submenus as well, in menu order. A text may occur twice, as with two submenus that both
// tick "none".
std::vector<juce::String> tickedTexts(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (const auto& r : rowsOf(menu))
        if (r.ticked)
            texts.push_back(r.text);
    return texts;
}

// Saves the viewer maker and diverts the learn messages into `messages`, so no message window
// opens. Both hooks live outside the fixture and have to be put back after each test.
class ParamMenuTest : public EqEditorTest
{
protected:
    void SetUp() override
    {
        EqEditorTest::SetUp();
        savedMaker = QM_Slider::linkViewerMaker();
        MidiLearner::setMessageWindowFunction([this](const juce::String& text)
                                              { messages.add(text); });
    }
    void TearDown() override
    {
        QM_Slider::linkViewerMaker() = savedMaker;
        // The installed function captures `this`, so it must be gone before the fixture is
        // destroyed.
        MidiLearner::setMessageWindowFunction({});
        // Test viewers have no other owner here. A safe pointer turns null if its component has
        // already been deleted, so this cannot delete one twice.
        for (auto& v : viewers)
            v.deleteAndZero();
        EqEditorTest::TearDown();
    }

    QM_Slider::LinkViewerMaker savedMaker;
    juce::StringArray messages;
    std::vector<juce::Component::SafePointer<juce::Component>> viewers;
};
} // namespace

TEST_F(ParamMenuTest, LayoutsFollowTheQuantisationSets)
{
    struct Case
    {
        bool beat, pitch, baseKey;
        std::vector<juce::String> top;
    };
    // With both quantisation sets allowed, each submenu is named in full; with one it is just
    // "Quantization", and with none it is left out. "Base Key" appears in the one row that sets
    // its flag.
    const Case cases[] = {
        {true, true, false, {"Learn", "Beat Quantization", "Pitch Quantization", "Mods", "Invert"}},
        {false, true, false, {"Learn", "Quantization", "Mods", "Invert"}},
        {false, true, true, {"Learn", "Quantization", "Base Key", "Mods", "Invert"}},
        {true, false, false, {"Learn", "Quantization", "Mods", "Invert"}},
        {false, false, false, {"Learn", "Mods", "Invert"}},
    };
    for (const auto& c : cases)
    {
        // A new parameter for each row, so flags set for one case cannot leak into the next.
        MidiParam p("Rate", {0.0f, 1.0f});
        p.getParam()->setBeatQuantAllowed(c.beat);
        p.getParam()->setPitchQuantAllowed(c.pitch);
        p.getParam()->setUsesBaseKey(c.baseKey);
        EXPECT_EQ(topTexts(getMidiParamMenu(&p)), c.top) << c.beat << c.pitch << c.baseKey;
    }
}

TEST_F(ParamMenuTest, TicksFollowTheScaleTheFeelAndTheInversion)
{
    struct Case
    {
        int mask, beat;
        std::vector<juce::String> ticked;
    };
    // Read as bits, 4095 sets bits 0 to 11 and 1 sets bit 0 alone. The beat submenu comes first,
    // so {"none", "semis"} is no beat quantisation with the "semis" scale. Beat values 0 and -3
    // both tick "none", while 1 ticks nothing in the beat submenu.
    const Case cases[] = {{1257, 1, {"min blue"}}, {669, 1, {"maj blue"}}, {1, 0, {"none", "none"}}, {4095, -3, {"none", "semis"}}};
    for (const auto& c : cases)
    {
        MidiParam p("Rate", {0.0f, 1.0f});
        p.getParam()->setBeatQuantAllowed(true);
        p.getParam()->setPitchQuantAllowed(true);
        p.getParam()->setPitchScaleValue(c.mask);
        p.getParam()->setBeatQuantValue(c.beat);
        EXPECT_EQ(tickedTexts(getMidiParamMenu(&p)), c.ticked) << c.mask << " " << c.beat;
    }

    MidiParam fade("crossfade", {0.0f, 1.0f});
    auto texts = topTexts(getMidiParamMenu(&fade));
    EXPECT_EQ(texts.back(), "Hamster Style (inverted)");
    fade.setInverted(true);
    // Compares the full list of ticks, so the inversion item must be the sole ticked entry.
    EXPECT_EQ(tickedTexts(getMidiParamMenu(&fade)), (std::vector<juce::String>{"Hamster Style (inverted)"}));
}

TEST_F(ParamMenuTest, GraphMenuNumbersEachParametersItemsApartAndRoutesThem)
{
    useBands(4);
    HostWindow window(800, 420);
    ParaFreqGraph graph(eq.get());
    graph.setBounds(0, 0, 772, 400);
    window.addAndMakeVisible(graph);
    // The band menu is built for the focused band, so the two parameters below are taken from the
    // same band, 2.
    graph.setFocusedFilter(2);
    auto* x = eq->getBandParam(2, 0);
    auto* y = eq->getBandParam(2, 1);
    x->setName("Freq");
    y->setName("Boost");

    // Two submenus named after the parameters, top-level ids + 10000 / + 20000, submenu items
    // + 100000 / + 200000.
    const auto menu = graph.getBandMenu();
    EXPECT_EQ(topTexts(menu), (std::vector<juce::String>{"Freq", "Boost"}));
    // The band menu adds a level, so a parameter's own top-level items sit at depth 1 and its
    // submenu items at depth 2. Items with id 0, such as separators, cannot be chosen and are
    // skipped.
    for (const auto& r : rowsOf(menu))
    {
        if (r.depth == 1 && r.id != 0)
            EXPECT_TRUE((r.id >= 10000 && r.id < 30000)) << r.text << " " << r.id;
        if (r.depth == 2 && r.id != 0)
            EXPECT_TRUE(r.id >= 100000) << r.text << " " << r.id;
    }
    const auto rows = rowsOf(menu);
    const auto learnX = std::find_if(rows.begin(), rows.end(), [](const MenuRow& r)
                                     { return r.id == 100000 + MidiLearner::addMidiTriggerId; });
    const auto learnY = std::find_if(rows.begin(), rows.end(), [](const MenuRow& r)
                                     { return r.id == 200000 + MidiLearner::addKeyboardTriggerId; });
    EXPECT_NE(learnX, rows.end());
    EXPECT_NE(learnY, rows.end());

    // Without a registered viewer maker "Mods" is disabled.
    QM_Slider::linkViewerMaker() = {};
    for (const auto& r : rowsOf(graph.getBandMenu()))
        if (r.id == 10011 || r.id == 20011)
            EXPECT_FALSE(r.enabled);

    MidiParam* opened = nullptr;
    // Captures locals of this test by reference, so it must not be called after the body ends;
    // TearDown puts the saved maker back.
    QM_Slider::linkViewerMaker() = [&](juce::Component* origin, MidiParam* p) -> juce::Component*
    {
        EXPECT_EQ(origin, &graph);
        opened = p;
        auto* viewer = new juce::Component("viewer");
        viewer->setSize(120, 80);
        viewers.emplace_back(viewer);
        return viewer;
    };

    struct Case
    {
        int result;
        const char* what;
    };
    const bool xInverted = x->isOrientationInverted();
    // 5 lies below 10000 and so belongs to neither parameter: no viewer opens and nothing is
    // inverted.
    FreqGraphMenuCallback(5, &graph);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(x->isOrientationInverted(), xInverted);

    // 10012 is 10000 + 12, the first parameter's inversion item. The second must stay as it was.
    FreqGraphMenuCallback(10012, &graph);
    EXPECT_EQ(x->isOrientationInverted(), !xInverted);
    EXPECT_FALSE(y->isOrientationInverted());

    FreqGraphMenuCallback(20011, &graph);
    EXPECT_EQ(opened, y);
    ASSERT_FALSE(viewers.empty());
    ASSERT_NE(viewers.back().getComponent(), nullptr);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // The viewer's corner lies 10 px left of and above the pointer, which therefore starts inside
    // the 120 x 80 viewer.
    EXPECT_EQ(viewers.back()->getScreenPosition(), mouse - juce::Point<int>(10, 10));

    // Submenu choices reach their own parameter with their own id.
    FreqGraphMenuCallback(100000 + MidiLearner::addMidiTriggerId, &graph);
    EXPECT_TRUE(x->isMidiLearnEnabled());
    EXPECT_FALSE(y->isMidiLearnEnabled());
    FreqGraphMenuCallback(200000 + MidiLearner::addKeyboardTriggerId, &graph);
    EXPECT_TRUE(y->isKeyLearnEnabled());
    EXPECT_FALSE(x->isKeyLearnEnabled());
    EXPECT_TRUE(messages.contains(MidiLearner::pressAnyKeyText)) << messages.joinIntoString("|");
    EXPECT_TRUE(messages.contains(MidiLearner::waitingForMidiText)) << messages.joinIntoString("|");
    // 260007 loses the second parameter's 200000 and leaves 60007, which sets base key 7.
    FreqGraphMenuCallback(200000 + 60000 + 7, &graph);
    EXPECT_EQ(y->getParam()->getBaseKey(), 7);
    EXPECT_NE(x->getParam()->getBaseKey(), 7);
    // Key learning has been on since the learn choice above and is ended here by hand.
    y->enableKeyLearn(false);
    FreqGraphMenuCallback(100000 + MidiLearner::clearTriggersId, &graph);
    EXPECT_FALSE(x->isMappedToKey());
    EXPECT_FALSE(x->isMappedToMidi());
    window.removeAllChildren();
}
