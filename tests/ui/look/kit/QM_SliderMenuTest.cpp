// The slider's right-click menu: what it lists, and what every answer does.

#include "SliderTestSupport.h"
#include "ui/editor/Q_Functions.h"
#include "ui/look/kit/ParameterEditor.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

// One menu item, copied out of the menu, so the rows stay usable after the temporary menu given to
// rowsOf is gone.
struct Row
{
    int id;
    juce::String text;
    bool ticked;
    bool separator;
    int depth;
};

// Depth-first walk: the rows of a submenu come straight after the row that opens it. Row indexes
// in the tests therefore count nested rows too.
void collect(const juce::PopupMenu& menu, std::vector<Row>& rows, int depth = 0)
{
    // The iterator stays on one level by default; the recursion below is done by hand so that the
    // depth is known.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back({item.itemID, item.text, item.isTicked, item.isSeparator, depth});
        if (item.subMenu != nullptr)
            collect(*item.subMenu, rows, depth + 1);
    }
}

std::vector<Row> rowsOf(const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    collect(menu, rows);
    return rows;
}

// Returns the first exact match, or null when there is none. The pointer leads into the vector, so
// it must not be used after rows is assigned again.
const Row* find(const std::vector<Row>& rows, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.text == text)
            return &r;
    return nullptr;
}

const Row* findId(const std::vector<Row>& rows, int id)
{
    for (const auto& r : rows)
        if (r.id == id)
            return &r;
    return nullptr;
}

class SliderMenu : public SliderTest
{
protected:
    // The hooks and the administrator list are shared by all tests. The lambdas set in a test
    // capture its locals by reference and would dangle if they outlived it, so they are cleared
    // before the base class tears down.
    void TearDown() override
    {
        QM_Slider::overlayFunction() = nullptr;
        QM_Slider::linkViewerMaker() = nullptr;
        sharedData().setAdminUserIds({});
        SliderTest::TearDown();
    }
};

TEST_F(SliderMenu, DiagnosticLinesOnlyForAdministrators)
{
    MidiParam p("Cutoff", {20.0f, 20000.0f});
    EXPECT_FALSE(sharedData().isUserAdmin());
    auto rows = rowsOf(QM_Slider::getMidiParamMenu(&p, sharedData().isUserAdmin()));
    // The ids 1111 to 1120 are kept for the diagnostic rows, and an ordinary user must see none of
    // them.
    for (const auto& r : rows)
        EXPECT_FALSE(r.id >= 1111 && r.id <= 1120) << r.id;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().text, "Learn");

    sharedData().getUserData().setProperty("id", "u-17", nullptr);
    // Being an administrator takes both parts: an id in the user data and the same id in this
    // list.
    sharedData().setAdminUserIds({"u-17"});
    ASSERT_TRUE(sharedData().isUserAdmin());
    // Set before the menu is built, because the tick on row 1120 shows this flag.
    p.getParam()->setDebug(true);
    rows = rowsOf(QM_Slider::getMidiParamMenu(&p, sharedData().isUserAdmin()));
    ASSERT_NE(findId(rows, 1111), nullptr);
    EXPECT_EQ(findId(rows, 1111)->text, "Cutoff(Cutoff)");
    EXPECT_EQ(findId(rows, 1112)->text, "range: [20 20000] / [20 20000]");
    EXPECT_NE(findId(rows, 1113), nullptr);
    EXPECT_NE(findId(rows, 1114), nullptr);
    EXPECT_NE(findId(rows, 1115), nullptr);
    EXPECT_EQ(findId(rows, 1117), nullptr) << "no master";
    ASSERT_NE(findId(rows, 1120), nullptr);
    EXPECT_TRUE(findId(rows, 1120)->ticked);
    EXPECT_TRUE(rows[6].separator);
    // TearDown clears the administrator list but not the user's id, so it is removed here.
    sharedData().getUserData().removeProperty("id", nullptr);
}

TEST_F(SliderMenu, QuantisationTitlesBaseKeyAndInvertRows)
{
    struct Case
    {
        bool beat, pitch;
        std::vector<const char*> titles;
    };
    const Case cases[] = {
        {true, false, {"Quantization"}},
        {false, true, {"Quantization"}},
        {true, true, {"Beat Quantization", "Pitch Quantization"}},
        {false, false, {}},
    };
    for (const auto& c : cases)
    {
        MidiParam p("Rate", {0.0f, 1.0f});
        p.getParam()->setBeatQuantAllowed(c.beat);
        p.getParam()->setPitchQuantAllowed(c.pitch);
        const auto rows = rowsOf(QM_Slider::getMidiParamMenu(&p, false));
        // Counting every row that contains the word also catches a surplus title, which the
        // lookups by exact text would miss.
        int quantTitles = 0;
        for (const auto& r : rows)
            quantTitles += r.text.contains("Quantization") ? 1 : 0;
        EXPECT_EQ(quantTitles, (int) c.titles.size());
        for (auto* title : c.titles)
            EXPECT_NE(find(rows, title), nullptr) << title;
        // Allowing pitch quantisation is not enough for this row; a scale has to be set as well,
        // as below.
        EXPECT_EQ(find(rows, "Base Key"), nullptr);
    }

    // Base key only while pitch quantisation is active; "Eb" is key 3.
    MidiParam pitch("Pitch", {0.0f, 127.0f});
    ASSERT_TRUE(pitch.setQProps(pitchQuantized, {0.0f, 127.0f}, 0, true));
    ASSERT_TRUE(pitch.setPitchQuant(2741));
    QM_Slider slider(&pitch);
    auto rows = rowsOf(QM_Slider::getMidiParamMenu(&pitch, false));
    ASSERT_NE(find(rows, "Base Key"), nullptr);
    ASSERT_NE(find(rows, "Eb"), nullptr);
    // Key rows have the id 60000 plus the key, just as scale rows have 40000 plus the scale
    // number, so 60003 sets base key 3.
    EXPECT_EQ(find(rows, "Eb")->id, 60003);
    EXPECT_TRUE(findId(rows, 40000 + 2741)->ticked) << "major ticked";
    QM_Slider::myMenuCallback(60003, &slider);
    EXPECT_EQ(pitch.getParam()->getBaseKey(), 3);

    // "Crossfade" gets its own inversion text; every menu ends with Mods, the inversion and the
    // parameter editor.
    MidiParam fade("crossfade", {0.0f, 1.0f});
    rows = rowsOf(QM_Slider::getMidiParamMenu(&fade, false));
    EXPECT_NE(find(rows, "Hamster Style (inverted)"), nullptr);
    EXPECT_EQ(find(rows, "Invert"), nullptr);
    const auto n = rows.size();
    // n is unsigned, so fewer than three rows would make n - 3 wrap round to a huge index.
    ASSERT_GE(n, 3u);
    EXPECT_EQ(rows[n - 3].id, 11);
    EXPECT_EQ(rows[n - 3].text, "Mods");
    EXPECT_EQ(rows[n - 2].id, 12);
    EXPECT_EQ(rows[n - 1].id, 13);
    EXPECT_EQ(rows[n - 1].text, "Parameter Editor");
}

TEST_F(SliderMenu, MappingRowsCarryIdsOfTheirOwn)
{
    MidiParam p("Gain", {0.0f, 1.0f});
    // Twelve mappings are enough to make ids of the form 3 + i run from 3 to 14, across 11, 12 and
    // 13, which belong to Mods, the inversion and the parameter editor. That is why the slider's
    // menu numbers these rows from mappingRowIdBase.
    for (int cc = 1; cc <= 12; ++cc)
        ASSERT_TRUE(p.mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, cc, 0), juce::String())));
    const auto rows = rowsOf(QM_Slider::getMidiParamMenu(&p, false));
    int mappingRows = 0;
    for (const auto& r : rows)
    {
        // The mapping rows sit one submenu down, so only depth 1 is counted.
        if (r.depth == 1 && r.id >= QM_Slider::mappingRowIdBase)
            ++mappingRows;
        if (r.depth == 1)
            EXPECT_FALSE(r.id >= 3 && r.id < 3 + 12) << r.id << " " << r.text;
    }
    EXPECT_EQ(mappingRows, 12);
    // The parameter's own menu keeps 3 + i.
    EXPECT_NE(findId(rowsOf(p.getMidiLearnMenu()), 3 + 11), nullptr);

    QM_Slider slider(&p);
    // Choosing a mapping row must neither invert the parameter nor remove a mapping.
    QM_Slider::myMenuCallback(QM_Slider::mappingRowIdBase + 8, &slider);
    EXPECT_FALSE(p.isInverted());
    EXPECT_EQ(p.getMappedMessages().size(), 12);
}

TEST_F(SliderMenu, EveryAnswerReachesItsAction)
{
    SliderProcessor processor;
    auto* p = processor.knob;
    QM_Slider slider(p);
    // The link ids from 30000 on are looked up in this owner.
    slider.paramOwner = &processor;

    juce::Component* opened = nullptr;
    std::unique_ptr<juce::Component> viewer;
    // The callback returns a raw pointer and the test keeps ownership in viewer, so resetting
    // viewer closes the component.
    QM_Slider::linkViewerMaker() = [&](juce::Component*, MidiParam*)
    {
        viewer = std::make_unique<juce::Component>();
        viewer->setSize(10, 10);
        return viewer.get();
    };
    std::unique_ptr<juce::Component> panel;
    // The component is handed over as a raw pointer; panel takes ownership, and opened keeps the
    // base pointer for the cast further down.
    QM_Slider::overlayFunction() = [&](juce::Component* c, juce::Component*)
    {
        panel.reset(c);
        opened = c;
    };

    QM_Slider::myMenuCallback(221, &slider);
    EXPECT_TRUE(p->isMidiLearnEnabled());
    // Gives answer 222 a mapping to clear; otherwise the check after it would prove nothing.
    p->mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, 3, 0), juce::String()));
    QM_Slider::myMenuCallback(222, &slider);
    EXPECT_FALSE(p->isMappedToMidi());
    QM_Slider::myMenuCallback(223, &slider);
    EXPECT_TRUE(p->isKeyLearnEnabled());
    // Key learning is switched off again so that it does not stay active during the remaining
    // steps.
    p->enableKeyLearn(false);

    p->getParam()->setBeatQuantAllowed(true);
    // The id is 50000 plus the quantisation, so 50003 sets 3 and 50000 turns it off.
    QM_Slider::myMenuCallback(50003, &slider);
    EXPECT_EQ(p->getBeatQuant(), 3);
    QM_Slider::myMenuCallback(50000, &slider);
    EXPECT_EQ(p->getBeatQuant(), 0);
    QM_Slider::myMenuCallback(40000 + 1453, &slider);
    EXPECT_EQ(p->getPitchQuant(), 1453);
    QM_Slider::myMenuCallback(40001, &slider);

    QM_Slider::myMenuCallback(11, &slider);
    EXPECT_NE(viewer, nullptr);
    viewer.reset();
    QM_Slider::myMenuCallback(12, &slider);
    EXPECT_TRUE(p->isInverted());
    // Answer 12 toggles, so the second call restores the state that the final check relies on.
    QM_Slider::myMenuCallback(12, &slider);
    EXPECT_FALSE(p->isInverted());
    QM_Slider::myMenuCallback(1120, &slider);
    EXPECT_TRUE(p->getParam()->isDebug());

    QM_Slider::myMenuCallback(13, &slider);
    auto* window = dynamic_cast<SettingsWindow*>(opened);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<ParameterEditor*>(window->getContent()), nullptr);
    EXPECT_FLOAT_EQ(window->getScale(), 1.25f);
    // Destroys the window; opened and window must not be used after this.
    panel.reset();

    // Linking: parameter 4 is the owner's fifth; a "Mod..." name stays.
    QM_Slider::myMenuCallback(30004, &slider);
    // After linking, both MidiParam objects share one underlying parameter, and the slider's own
    // takes over the display name too.
    EXPECT_EQ(p->getParam(), processor.getMidiParam(4)->getParam());
    EXPECT_EQ(p->getDisplayName(), processor.getMidiParam(4)->getDisplayName());
    MidiParam mod("Mod Depth", {0.0f, 1.0f});
    QM_Slider modSlider(&mod);
    modSlider.paramOwner = &processor;
    QM_Slider::myMenuCallback(30001, &modSlider);
    EXPECT_EQ(mod.getParam(), processor.skewed->getParam());
    EXPECT_EQ(mod.getDisplayName(), "Mod Depth");

    // Nothing for dismissals, unknown ids and missing sliders.
    const float before = p->getValue();
    // The mappings were cleared by answer 222 above, so mappingRowIdBase names no existing row
    // here.
    for (int id : {0, -1, 9999, 12345, QM_Slider::mappingRowIdBase})
        QM_Slider::myMenuCallback(id, &slider);
    QM_Slider::myMenuCallback(12, nullptr);
    EXPECT_FLOAT_EQ(p->getValue(), before);
    EXPECT_FALSE(p->isInverted());
}

TEST_F(SliderMenu, RightClickShowsTheMenuWithTheOwnersParameters)
{
    sharedData().uiAlive = true;
    HostWindow host;
    ASSERT_TRUE(host.focus());
    SliderProcessor processor;
    // Held by pointer so that the slider can be destroyed while its menu is still open.
    auto slider = std::make_unique<QM_Slider>(processor.knob);
    slider->paramOwner = &processor;
    slider->setBounds(20, 20, 60, 60);
    host.addAndMakeVisible(*slider);

    Mouse::rightClick(*slider, {30, 30});
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // Deleting the slider while its menu is open: the answer reaches nothing.
    slider.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Waiting for the menu to close lets its answer arrive while the host and the processor still
    // exist, and leaves no modal component for later tests.
    EXPECT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST_F(SliderMenu, BeatAndScaleMenus)
{
    // The second argument picks the menu: false for beats, true for scales. The first is the
    // current setting, which gets the tick.
    auto rows = rowsOf(Q_Functions::getMenu(0, false));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].id, 50000);
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_EQ(rows[5].text, "all ints");
    EXPECT_EQ(rows[5].id, 50006);
    rows = rowsOf(Q_Functions::getMenu(4, false));
    // Row index and quantisation differ: six rows end at id 50006, and setting 4 is found at index
    // 3.
    EXPECT_TRUE(rows[3].ticked);
    EXPECT_FALSE(rows[0].ticked);

    rows = rowsOf(Q_Functions::getMenu(2741, true));
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0].id, 40001);
    EXPECT_EQ(rows[17].text, "Mel Minor Asc");
    EXPECT_EQ(rows[17].id, 40000 + 2733);
    EXPECT_TRUE(find(rows, "major")->ticked);
}
} // namespace
