// Renders the preset chooser, the keyboard and the item table in their states into one PNG sheet
// beside the look's sheets (look-pictures/kit-presets-keyboard-table.png in the build folder), for
// a person to look at. The test itself only checks that the sheet was written.

#include "ItemTableSupport.h"
#include "PresetChooserSupport.h"
#include "ui/look/kit/QM_MidiKeyboardComponent.h"

namespace
{
using namespace ovlin::test;

// Plain backdrop that holds the parts. The colours are refreshed before the fill, so the
// background is looked up after any colour change and not before it.
struct Sheet : ColorShiftingComponent
{
    void paint(juce::Graphics& g) override
    {
        refreshColors();
        g.fillAll(findColour(StyleSheet::backgroundColourId));
    }
};

class PresetKeyboardTablePictures : public PresetChooserTest
{
};

// The components are snapshotted once into an image. Captions, the drag image and the open menu
// are then painted straight into that image, which is written to disk at the end, so the order of
// these stages decides what the sheet contains.
TEST_F(PresetKeyboardTablePictures, WritesTheSheet)
{
    writePreset("Bass", "Deep One");
    writePreset("Leads", "Bright Lead");
    ASSERT_TRUE(eq->loadPreset("Deep One", false));
    ASSERT_TRUE(waitIdle());
    // A second processor, so that an edited preset and an untouched one can stand side by side in
    // the same snapshot.
    OvlinEQAP changed;
    ASSERT_TRUE(changed.loadPreset("Bright Lead", false));
    // The edit below has to come after the load is over, or the arriving preset could overwrite
    // it.
    ASSERT_TRUE(pumpUntil([&]
                          { return !changed.isLoadingOrSaving(); },
                          10000));
    // Halving and adding 10 asks for a different value from nearly any start: 0 gives 10 and 100
    // gives 60. Just 20 would map to itself.
    changed.getMidiParam(2)->setParamValue(changed.getMidiParam(2)->getParamValue() * 0.5f + 10.0f);
    pump(50);

    HostWindow host(760, 620);
    ASSERT_TRUE(host.focus());
    Sheet sheet;
    sheet.setBounds(0, 0, 760, 620);
    host.addAndMakeVisible(sheet);
    juce::OwnedArray<juce::Component> parts;
    juce::Array<std::pair<juce::Rectangle<int>, juce::String>> captions;
    // Hands the component to parts, which owns it from here on, and keeps its bounds for the
    // caption painted later. It returns the base type, which is why callers cast back to the class
    // they made.
    const auto place = [&](juce::Component* c, juce::Rectangle<int> bounds, const juce::String& caption)
    {
        parts.add(c);
        sheet.addAndMakeVisible(c);
        c->setBounds(bounds);
        captions.add({bounds, caption});
        return c;
    };

    // Choosers: plain, modified, debug.
    auto* plain = place(new PresetsComboBox(eq.get()), {20, 30, 100, 21}, "preset");
    dynamic_cast<PresetsComboBox*>(plain)->refreshUI();
    auto* modified = place(new PresetsComboBox(&changed), {160, 30, 100, 21}, "modified");
    dynamic_cast<PresetsComboBox*>(modified)->refreshUI();
    // The flag is shared by the choosers, so it is on just while this one is built and refreshed,
    // and off again before the next is made.
    sharedData().debugUI = true;
    auto* debug = place(new PresetsComboBox(eq.get()), {300, 30, 140, 21}, "debug");
    dynamic_cast<PresetsComboBox*>(debug)->refreshUI();
    sharedData().debugUI = false;
    // The cast picks the plug-in constructor, because a bare nullptr would fit more than one
    // pointer type.
    place(new PresetsComboBox(static_cast<juce::AudioPluginInstance*>(nullptr)), {480, 30, 100, 21}, "no processor");

    // Keyboards with held notes (from the state) and a hovered key.
    juce::MidiKeyboardState state;
    state.noteOn(1, 50, 1.0f);
    state.noteOn(1, 54, 1.0f);
    state.noteOn(1, 61, 1.0f);
    auto* horizontal = dynamic_cast<QM_MidiKeyboardComponent*>(place(new QM_MidiKeyboardComponent(state, QM_MidiKeyboardComponent::horizontalKeyboard), {20, 80, 480, 70}, "keyboard, notes 50 54 61 held, 52 hovered"));
    auto* left = dynamic_cast<QM_MidiKeyboardComponent*>(place(new QM_MidiKeyboardComponent(state, QM_MidiKeyboardComponent::verticalKeyboardFacingLeft), {540, 80, 60, 240}, "facing left"));
    auto* right = dynamic_cast<QM_MidiKeyboardComponent*>(place(new QM_MidiKeyboardComponent(state, QM_MidiKeyboardComponent::verticalKeyboardFacingRight), {660, 80, 60, 240}, "facing right"));
    for (auto* k : {horizontal, left, right})
    {
        k->setLowestVisibleKey(48);
        // Does the timer's work at once instead of waiting for it to fire.
        k->timerCallback();
    }
    // Notes 52 and 55 are white keys. Each point is moved towards the key's front edge, where the
    // shorter black keys do not reach: y 60 of 70 here, x 5 of 60 facing left, x 55 of 60 facing
    // right.
    horizontal->updateNoteUnderMouse(horizontal->getWhiteNotePos(52).getCentre().withY(60), false, 0);
    left->updateNoteUnderMouse(left->getWhiteNotePos(55).getCentre().withX(5), false, 0);
    right->updateNoteUnderMouse(right->getWhiteNotePos(55).getCentre().withX(55), false, 0);

    // A table of mixed items: owned, priced, downloaded, missing a path.
    appDir().getChildFile("Downloads/clips").createDirectory();
    // Counterpart of the item titled "Downloaded loop", whose preview link ends in Loop_1_p.mp3.
    // It is on disk before the table is built.
    appDir().getChildFile("Downloads/clips/Loop 1.wav").replaceWithText("x");
    juce::ValueTree results("results");
    results.setProperty("searchtype", "clips", nullptr);
    results.appendChild(makeItem({{"title", "Owned loop"}, {"artist", "Ada"}, {"length", 75}, {"price", 0}, {"id", 1}, {"preview_link", "https://cdn.example/clips/a_p.mp3"}}), nullptr);
    results.appendChild(makeItem({{"title", "Priced loop"}, {"artist", "Ben"}, {"length", 3661}, {"price", 4.99}, {"id", 2}, {"preview_link", "https://cdn.example/clips/b_p.mp3"}}), nullptr);
    results.appendChild(makeItem({{"title", "Downloaded loop"}, {"artist", "Cy"}, {"length", 8}, {"price", 5}, {"id", 3}, {"preview_link", "https://cdn.example/clips/Loop_1_p.mp3"}}), nullptr);
    // Besides lacking a path and a preview link, this item has text where the others have numbers
    // for length and price.
    results.appendChild(makeItem({{"title", "No path"}, {"artist", "-"}, {"length", "abc"}, {"price", "abc"}, {"id", 4}}), nullptr);
    results.appendChild(makeItem({{"title", "Bought"}, {"artist", "Di"}, {"length", 30}, {"price", 3}, {"owned", true}, {"id", 5}, {"path", "/home/x/Samples/d.wav"}}), nullptr);
    auto* table = dynamic_cast<ValueTreeTable*>(place(new ValueTreeTable(results), {20, 180, 480, 170}, "item table (sorted by title, second row selected)"));
    table->setColumnNames({"title", "artist", "length", "price"});
    table->setSelectedRow(1);
    pump(50);

    // Taken at scale 1, so component coordinates can be used unchanged as pixel positions when
    // drawing into the image below.
    auto image = sheet.createComponentSnapshot(sheet.getLocalBounds());
    {
        juce::Graphics g(image);
        g.setFont(StyleSheet::getFont(juce::Font(11.0f), 0.075f));
        g.setColour(look->findColour(StyleSheet::textColourId).withAlpha(0.8f));
        // A caption sits 14 pixels above its part and may run 20 pixels wider. The keyboard at y
        // 80 with width 60 gets its caption at y 66 with width 80.
        for (const auto& [bounds, caption] : captions)
            g.drawText(caption, bounds.getX(), bounds.getY() - 14, juce::jmax(60, bounds.getWidth() + 20), 12, juce::Justification::left);

        // The drag image of a cell, and the open menu drawn the way the look draws it.
        CellComponent cell(table, results.getChild(0), "title");
        // The cell lives on the stack, so the table has it as a child just while the drag image is
        // made.
        table->addAndMakeVisible(cell);
        g.drawText("drag image", 20, 366, 200, 12, juce::Justification::left);
        g.drawImageAt(cell.createDragImage(), 20, 380);
        table->removeChildComponent(&cell);
    }

    // The chooser's menu as shown, next to the sheet's table.
    Mouse::click(*plain, {50.0f, 10.0f});
    // Keys sent before the menu is open would not reach it.
    ASSERT_TRUE(pumpUntil(anyMenuOpen));
    pressKeyInTopMenu(juce::KeyPress::downKey);
    pressKeyInTopMenu(juce::KeyPress::rightKey);
    pump(100);
    {
        juce::Graphics g(image);
        int x = 540;
        auto& desktop = juce::Desktop::getInstance();
        // Menu levels are separate desktop windows, so the outer menu and its submenu are found
        // here and drawn left to right with a gap of 10: a first window 100 wide puts the second
        // at x 650.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
            {
                g.drawText("menu", x, 366, 100, 12, juce::Justification::left);
                g.drawImageAt(c->createComponentSnapshot(c->getLocalBounds()), x, 380);
                x += c->getWidth() + 10;
            }
    }
    pressKeyInTopMenu(juce::KeyPress::escapeKey);
    pressKeyInTopMenu(juce::KeyPress::escapeKey);
    // The result is not checked, since the menu is already in the image.
    pumpUntil([]
              { return !anyMenuOpen(); });

    // A point outside the keyboards lets go of the hovered keys.
    for (auto* k : {horizontal, left, right})
        k->updateNoteUnderMouse({-100, -100}, false, 0);
    Mouse::leave(sheet);

    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getChildFile("look-pictures").getChildFile("kit-presets-keyboard-table.png");
    file.getParentDirectory().createDirectory();
    {
        // The picture is written to a temporary file and then moved over the target, so a failed
        // write leaves an earlier sheet intact. The inner scope closes the stream before the move.
        juce::TemporaryFile temp(file);
        {
            juce::FileOutputStream out(temp.getFile());
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
        }
        ASSERT_TRUE(temp.overwriteTargetFileWithTemporary());
    }
    EXPECT_GT(file.getSize(), 1000);
    // The keyboards were built on state, which is declared after parts and would therefore be
    // destroyed first at the end of the test. Clearing here removes them while state still exists.
    parts.clear();
}
} // namespace
