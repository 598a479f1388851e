/*
 * Checks the MIDI learn menu of a parameter without opening it: first the items built for each
 * mapping state, then what each chosen id does. itemsOf flattens the menu into Item values that
 * can be compared and printed. ScopedMessageWindow takes the place of the message window for one
 * test, so the texts can be read back. Learning has two steps, arming it and then giving the
 * parameter a key or a MIDI message, and the tests follow that order.
 */
#include "MidiTestSupport.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

struct Item
{
    int id;
    juce::String text;
    bool header, enabled;
    juce::Colour colour;

    // Compares every field, so a wrong colour or enabled flag fails as surely as a wrong id.
    bool operator==(const Item& other) const
    {
        return id == other.id && text == other.text && header == other.header && enabled == other.enabled && colour == other.colour;
    }
};

// Lets GoogleTest print the fields of both items when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Item& item)
{
    return os << "{" << item.id << ", \"" << item.text << "\", header " << item.header << ", enabled " << item.enabled << ", #" << item.colour.toDisplayString(true) << "}";
}

std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The iterator does not enter submenus by default, so only top-level items are listed.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back({item.itemID, item.text, item.isSectionHeader, item.isEnabled, item.colour});
    }
    return items;
}

// Collects what would be shown in the message window.
struct ScopedMessageWindow
{
    ScopedMessageWindow()
    {
        MidiLearner::setMessageWindowFunction([this](const juce::String& text)
                                              { shown.add(text); });
    }
    // The function is static and captures this, so it must be cleared before the object goes.
    ~ScopedMessageWindow() { MidiLearner::setMessageWindowFunction(nullptr); }
    juce::StringArray shown;
};

TEST(MidiLearnMenu, ItemsIdsAndTextsForEachMappingState)
{
    // Items without a colour of their own carry the default juce::Colour.
    const juce::Colour none;
    const std::vector<Item> fixedItems = {
        {221, "Add Midi Trigger", false, true, none},
        {223, "Add Keyboard Trigger", false, true, none},
        {222, "Clear Triggers", false, true, none},
    };
    const auto keyItem = juce::KeyPress('k', juce::ModifierKeys::shiftModifier, 'K');
    const auto first = message(cc(1, 7, 0)), second = message(noteOn(2, 60, 100));

    struct Case
    {
        const char* label;
        bool withKey;
        std::vector<juce::MidiMessage> mappings;
        std::vector<Item> extra;
    };
    // Mappings are numbered from 3 in the order they were added but listed newest first, so two of
    // them give 4, then 3. A mapped key is shown as a disabled item with id 9999, and the section
    // headers have id 0.
    const std::vector<Case> cases = {
        {"no mapping", false, {}, {}},
        {"a key only", true, {}, {{0, "Keyboard Shortcut:", true, true, none}, {9999, "Key: " + keyItem.getTextDescription(), false, false, juce::Colours::cyan}}},
        {"two MIDI mappings", false, {first, second}, {{0, "Mapped MIDI:", true, true, none}, {4, second.getDescription(), false, true, juce::Colours::green}, {3, first.getDescription(), false, true, juce::Colours::green}}},
    };

    for (const auto& c : cases)
    {
        // A new parameter for each case, so mappings do not carry over.
        MidiParam p("p", {0.0f, 1.0f});
        if (c.withKey)
        {
            // The key is taken only while key learning is on, so it is armed first.
            p.enableKeyLearn(true);
            ASSERT_TRUE(p.handleKeyPress(keyItem, true));
        }
        for (const auto& m : c.mappings)
        {
            MidiMessageParsed mapping(m, nullptr);
            ASSERT_TRUE(p.mapMidiCommand(mapping));
        }

        auto expected = fixedItems;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        const auto actual = itemsOf(p.getMidiLearnMenu());
        // Stops on a differing size, because the loop below indexes both lists with the expected
        // length.
        ASSERT_EQ(actual.size(), expected.size()) << c.label;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << c.label << ", item " << i;
    }
}

TEST(MidiLearnMenu, ResultsArmLearningClearAndArmKeyLearn)
{
    ScopedMessageWindow window;
    MidiParam p("p", {0.0f, 1.0f});
    CountingChangeListener changes;
    p.addChangeListener(&changes);

    p.handleMidiLearnMenuResult(221);
    EXPECT_TRUE(p.isMidiLearnEnabled());
    ASSERT_EQ(window.shown.size(), 1);
    EXPECT_EQ(window.shown[0], " Waiting for Midi ");
    // The change message is asynchronous and arrives only while messages are pumped.
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return changes.count > 0; }));

    p.handleMidiLearnMenuResult(223);
    EXPECT_TRUE(p.isKeyLearnEnabled());
    EXPECT_EQ(window.shown[1], "Press any key to map it to this parameter");

    MidiMessageParsed mapping(message(cc(1, 1, 1)), nullptr);
    p.mapMidiCommand(mapping);
    // 0 is what JUCE returns for a dismissed menu, 3 and 9999 are ids of mapping and key entries,
    // and 224 lies just past the last command. None of them may touch the mapping.
    for (int ignored : {0, -1, 3, 9999, 224})
        p.handleMidiLearnMenuResult(ignored);
    EXPECT_TRUE(p.isMappedToMidi());

    p.handleMidiLearnMenuResult(222);
    EXPECT_FALSE(p.isMappedToMidi());
    // Still the two texts from arming: neither the ignored ids nor clearing shows a message.
    EXPECT_EQ(window.shown.size(), 2);
    p.removeChangeListener(&changes);
}

TEST(MidiLearnMenu, KeyLearnShowsTheMappedKey)
{
    ScopedMessageWindow window;
    MidiParam p("p", {0.0f, 1.0f});
    const juce::KeyPress key('m');
    p.enableKeyLearn(true);
    EXPECT_FALSE(p.handleKeyPress(key, false)) << "a release does not end learning";
    EXPECT_TRUE(p.handleKeyPress(key, true));
    // One key press ends learning, so the next key does not replace the mapping.
    EXPECT_FALSE(p.isKeyLearnEnabled());
    EXPECT_EQ(p.getMappedKey(), key);
    ASSERT_EQ(window.shown.size(), 1);
    EXPECT_EQ(window.shown[0], "Mapped Key: " + key.getTextDescription());
}

TEST(MidiLearnMenu, NoMenuWithoutARightClickOrAComponent)
{
    MidiParam p("p", {0.0f, 1.0f});
    juce::Component c;
    // The modifiers are static state shared by the whole process, so they are saved here and put
    // back at the end.
    const auto previous = juce::ModifierKeys::currentModifiers;

    // Each call lacks just one condition: here the component is given but the button is the left
    // one, below the button is right but the component is null.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE(p.displayMenuIfAppropriate(&c));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(p.displayMenuIfAppropriate(nullptr));

    juce::ModifierKeys::currentModifiers = previous;
}

TEST(MidiLearnMenu, WithoutAWindowFunctionMessagesAreDropped)
{
    MidiLearner::setMessageWindowFunction(nullptr);
    MidiParam p("p", {0.0f, 1.0f});
    p.mapNextMidi(); // must not throw or assert
    // Learning is armed even though its message had nowhere to go.
    EXPECT_TRUE(p.isMidiLearnEnabled());
}
} // namespace
