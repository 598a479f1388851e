/*
 * Covers what the interface shows of a parameter, from colours, icons, modulation traces and
 * choice names to link menus, and ends with pads driving a parameter by MIDI notes. Display state
 * is set on a value object and read back there or through a MidiParam; parameters linked to one
 * another show the same state. The menu tests fill an owner with the same four parameters and
 * compare the popup items with them. The pad test maps a parameter to a pad and then sends notes
 * through a MidiRoad that holds that parameter.
 */
#include "parameters/PadControllerAdaptor.h"
#include "parameters/ParamLinkableComponent.h"
#include "MidiTestSupport.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

TEST(ValueObjectDisplay, ColourReadsOpaqueAndSetsTheIconStrokes)
{
    MidiParam p("p", {0.0f, 1.0f});
    auto* value = p.getParam();
    EXPECT_FALSE(value->hasColor());
    EXPECT_EQ(value->getColor(), juce::Colours::black);
    EXPECT_EQ(value->getModColour(), juce::Colours::yellow);
    EXPECT_EQ(p.getColour(), juce::Colours::white);
    EXPECT_FALSE(p.altOffColour);

    const auto translucentRed = juce::Colours::red.withAlpha(0.5f);
    struct Case
    {
        bool solid;
        juce::Colour expectedIconStroke;
    };
    // The colour itself reads back opaque, but the strokes keep an alpha. The "on" stroke has the
    // 0.5 that was passed in; the normal stroke has it only when solid, and otherwise 0.33
    // replaces 0.5 instead of being multiplied with it.
    for (const auto& c : {Case{true, translucentRed}, Case{false, translucentRed.withAlpha(0.33f)}})
    {
        value->setColor(translucentRed, c.solid);
        EXPECT_TRUE(value->hasColor());
        EXPECT_EQ(value->getColor(), juce::Colours::red) << "alpha 1";
        EXPECT_EQ(value->getOnIconStrokeFill().colour, translucentRed);
        EXPECT_EQ(value->getIconStrokeFill().colour, c.expectedIconStroke) << c.solid;
    }

    // Built from another parameter, the mirror links to it, so it shows a colour that was set
    // before it existed.
    MidiParam mirror("mirror", p);
    EXPECT_EQ(mirror.getParam()->getColor(), juce::Colours::red) << "shared by linked parameters";
}

TEST(ValueObjectDisplay, IconsAreNewDrawablesOfPathFillAndStroke)
{
    MidiParam p("p", {0.0f, 1.0f});
    auto* value = p.getParam();
    juce::Path square, circle;
    square.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    circle.addEllipse(0.0f, 0.0f, 10.0f, 10.0f);
    value->setIconPath(square);
    value->setOnIconPath(circle);
    value->setColor(juce::Colours::green, false);

    // The colour was set as not solid, so the two icons differ in stroke alpha as well as in path:
    // 0.33 for the normal one and full for the "on" one. Both come from the same call to
    // setColor().
    const auto icon = value->getIcon(), onIcon = value->getOnIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getPath().getBounds(), square.getBounds());
    EXPECT_EQ(onIcon->getPath().getBounds(), circle.getBounds());
    EXPECT_EQ(icon->getStrokeFill().colour, juce::Colours::green.withAlpha(0.33f));
    EXPECT_EQ(onIcon->getStrokeFill().colour, juce::Colours::green);
    EXPECT_EQ(icon->getFill().colour.getAlpha(), 0);
    EXPECT_FLOAT_EQ(icon->getStrokeType().getStrokeThickness(), 1.75f);
    EXPECT_EQ(icon->getStrokeType().getJointStyle(), juce::PathStrokeType::curved);
    EXPECT_EQ(icon->getStrokeType().getEndStyle(), juce::PathStrokeType::butt);
    EXPECT_NE(value->getIcon().get(), icon.get()) << "a new drawable each time";
}

TEST(ValueObjectDisplay, ModLinkCountNeverGoesBelowZero)
{
    ParameterValueObject value({0.0f, 1.0f});
    EXPECT_FALSE(value.hasAnyModLinks());
    value.removeModLink();
    EXPECT_EQ(value.getNumModLinks(), 0);

    value.addModLink();
    value.addModLink();
    EXPECT_TRUE(value.hasAnyModLinks());
    // Two links were added, so the first two removals give 1 and 0 and the rest must stay at 0. A
    // count that slipped to -1 would swallow the next addModLink() and hide a live link.
    for (int expected : {1, 0, 0, 0})
    {
        value.removeModLink();
        EXPECT_EQ(value.getNumModLinks(), expected);
    }
    EXPECT_FALSE(value.hasAnyModLinks());
    EXPECT_FALSE(value.acceptsAudioMod.load());
}

TEST(ValueObjectDisplay, AudioModHistoryTakesOneOffsetPerEighthOfABlock)
{
    struct Case
    {
        int blockLength, expectedEntries;
    };
    // The step is the block length divided by 8, rounded down, and at least 1. 64 samples give
    // step 8 and 8 entries; 100 give step 12, so samples 0, 12 ... 96 make 9 entries; blocks of 4
    // and 1 use step 1 and store every sample.
    for (const auto& c : {Case{64, 8}, Case{100, 9}, Case{4, 4}, Case{1, 1}})
    {
        ParameterValueObject value({0.0f, 1.0f});
        std::vector<float> offsets((size_t) c.blockLength);
        for (int i = 0; i < c.blockLength; ++i)
            offsets[(size_t) i] = 0.01f * (float) i - 0.2f;

        value.pushAudioModBlock(offsets.data(), c.blockLength);
        EXPECT_EQ(value.getAudioModHistoryCount(), c.expectedEntries) << c.blockLength;
        const int step = juce::jmax(1, c.blockLength / 8);
        for (int k = 0; k < c.expectedEntries; ++k)
            EXPECT_FLOAT_EQ(value.getAudioModHistoryValue(k), offsets[(size_t) (k * step)]) << c.blockLength;

        // The offsets rise steadily from -0.2, so the last is the highest and the first the
        // lowest. For 64 samples the maximum is sample 63, which the history skips (its last entry
        // is sample 56), so the extremes come from the whole block. They also include 0: a block
        // of 4 ends at -0.17, and its maximum is 0.
        EXPECT_FLOAT_EQ(value.getAudioModMax(), juce::jmax(0.0f, offsets.back())) << c.blockLength;
        EXPECT_FLOAT_EQ(value.getAudioModMin(), juce::jmin(0.0f, offsets.front())) << c.blockLength;
    }
}

TEST(ValueObjectDisplay, AudioModHistoryWrapsAndIgnoresNonFiniteOffsets)
{
    ParameterValueObject value({0.0f, 1.0f});
    std::vector<float> block(8, 0.5f);
    for (int i = 0; i < 9; ++i) // 72 entries in a ring of 64
        value.pushAudioModBlock(block.data(), 8);
    // The count goes on past the 64 slots and is not wrapped itself; only the slot is, so a reader
    // can tell how many entries have been written in total.
    EXPECT_EQ(value.getAudioModHistoryCount(), 72);

    block[0] = std::numeric_limits<float>::quiet_NaN();
    block[1] = std::numeric_limits<float>::infinity();
    value.pushAudioModBlock(block.data(), 8);
    // Entry 72 lies in slot 72 mod 64 = 8. The NaN and the infinity are stored as 0, so they still
    // take up a slot and the entries after them keep their places.
    EXPECT_FLOAT_EQ(value.getAudioModHistoryValue(72), 0.0f) << "slot = count mod 64";
    EXPECT_FLOAT_EQ(value.getAudioModHistoryValue(73), 0.0f);
    EXPECT_FLOAT_EQ(value.getAudioModMax(), 0.5f);
    EXPECT_FLOAT_EQ(value.getAudioModMin(), 0.0f);
}

TEST(ValueObjectDisplay, PerSampleValuesArePublishedForOneBlock)
{
    ParameterValueObject value({0.0f, 1.0f});
    EXPECT_EQ(value.getPerSampleWriteBuffer(16), nullptr) << "nothing prepared";

    value.preparePerSampleValues(32);
    EXPECT_EQ(value.getPerSampleWriteBuffer(33), nullptr) << "beyond the prepared length";
    auto* buffer = value.getPerSampleWriteBuffer(16);
    ASSERT_NE(buffer, nullptr);
    // Handing out the buffer does not publish it: readers see no values until
    // setPerSampleValuesReady() gives the length that was written.
    EXPECT_FALSE(value.arePerSampleValuesReady());
    for (int i = 0; i < 16; ++i)
        buffer[i] = (float) i;

    value.setPerSampleValuesReady(16);
    ASSERT_TRUE(value.arePerSampleValuesReady());
    ASSERT_NE(value.getPerSampleValues(16), nullptr);
    EXPECT_FLOAT_EQ(value.getPerSampleValues(16)[15], 15.0f);
    // The limit is the 16 samples published, not the 32 prepared, so a longer block cannot read
    // samples that were not written for it.
    EXPECT_EQ(value.getPerSampleValues(17), nullptr) << "not enough for a longer block";

    value.clearPerSampleValues();
    EXPECT_EQ(value.getPerSampleValues(16), nullptr);
}

TEST(ValueObjectDisplay, VisualModValueAndAutomating)
{
    MidiParam p("p", {0.0f, 1.0f});
    EXPECT_FLOAT_EQ(p.getVisualModValue(), 0.0f);
    EXPECT_FALSE(p.isAutomating());

    p.getParam()->setVisualModValue(0.25f);
    EXPECT_FLOAT_EQ(p.getVisualModValue(), 0.25f);
    // A NaN must show as 0 and not leave the earlier 0.25 standing.
    p.getParam()->setVisualModValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(p.getVisualModValue(), 0.0f);

    p.getParam()->setModulationTotal(0.1f);
    EXPECT_TRUE(p.isAutomating());
    // A total of 0 ends the automating state, so with the total still at 0 the flag set next is
    // enough by itself to bring it back.
    p.getParam()->setModulationTotal(0.0f);
    EXPECT_FALSE(p.isAutomating());
    p.getParam()->setHasAutomationData(true);
    EXPECT_TRUE(p.isAutomating());
}

TEST(ValueObjectDisplay, ChoiceNamesAndPrefixFollowLinks)
{
    MidiParam p("Rate", {0.0f, 2.0f});
    p.setChoiceNames({"off", "1/4", "1/8"}, true);
    p.setCustomPrefix("1/");
    MidiParam mirror("Rate Copy", p);
    EXPECT_EQ(mirror.getChoiceNames(), juce::StringArray({"off", "1/4", "1/8"}));
    EXPECT_TRUE(mirror.choiceNamesAreValues());

    MidiParam other("Other", {0.0f, 1.0f});
    EXPECT_TRUE(other.getChoiceNames().isEmpty());
    EXPECT_FALSE(other.choiceNamesAreValues());
    // Before the link this parameter has no names of its own; afterwards it shows the three names
    // and the prefix of the one it is linked to.
    other.linkToParam(&p, false, true);
    EXPECT_EQ(other.getChoiceNames().size(), 3);
    EXPECT_EQ(other.getCustomPrefix(), "1/");
}

TEST(ValueObjectDisplay, FlagsStartOff)
{
    ParameterValueObject value({0.0f, 1.0f});
    EXPECT_FALSE(value.isRecording());
    EXPECT_FALSE(value.isDebug());
    value.setRecording(true);
    value.setDebug(true);
    EXPECT_TRUE(value.isRecording());
    EXPECT_TRUE(value.isDebug());
}

//==================================================================================================
struct Owner final : ObjectWithParamArray
{
};

// The least processor that owns a parameter array, as the framework's processors do.
struct ProcessorOwner final : PublishingProcessor, ObjectWithParamArray
{
};

// Takes either kind of owner. The order of the names fixes the indices the tests rely on: Mix is
// 0, Freq 1, Res 2 and Gain 3. Each parameter is handed over to the owner.
template <typename OwnerType>
void fill(OwnerType& owner)
{
    for (auto name : {"Mix", "Freq", "Res", "Gain"})
        owner.addParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>{0.0f, 1.0f}));
}

TEST(ParamLinkable, ParamMenuListsTheOwnersParameters)
{
    ParamLinkableComponent linkable;
    EXPECT_EQ(linkable.linkableName, "noname");
    EXPECT_EQ(linkable.paramOwner, nullptr);
    MidiParam outside("outside", {0.0f, 1.0f});
    EXPECT_EQ(linkable.getParamMenu(&outside).getNumItems(), 0) << "empty without an owner";

    Owner owner;
    fill(owner);
    owner.getMidiParam(3)->linkToParam(&outside, false, true);
    linkable.paramOwner = &owner;

    struct Expected
    {
        int id;
        const char* text;
        bool ticked;
    };
    // Each id is 30000 plus the parameter's index. Gain is ticked because it was linked to the
    // parameter the menu is opened for, although that one does not belong to the owner.
    const Expected expected[] = {{30000, "Mix", false}, {30001, "Freq", false}, {30002, "Res", false}, {30003, "Gain", true}};
    const auto menu = linkable.getParamMenu(&outside);
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++i)
    {
        ASSERT_LT(i, 4);
        EXPECT_EQ(it.getItem().itemID, expected[i].id);
        EXPECT_EQ(it.getItem().text, expected[i].text);
        EXPECT_EQ(it.getItem().isTicked, expected[i].ticked) << expected[i].text;
    }
    EXPECT_EQ(i, 4);
}

TEST(ParamLinkable, AProcessorsMenuIsGroupedUnderItsParameterGroups)
{
    ProcessorOwner owner;
    fill(owner);
    // Both ends of a group are included: 1 to 2 holds Freq and Res, and 3 to 3 holds Gain alone.
    // Mix is in no group, so it comes first without a header.
    owner.addParamGroup(1, 2, "Filter");
    owner.addParamGroup(3, 3, "Output");
    ParamLinkableComponent linkable("slider");
    linkable.paramOwner = &owner;

    // Each item becomes one word, a header in brackets or an id with a star when ticked, so a
    // single comparison checks order, grouping and ticks together.
    juce::StringArray rows;
    const auto menu = linkable.getParamMenu(owner.getMidiParam(1));
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        rows.add(it.getItem().isSectionHeader ? "[" + it.getItem().text + "]" : juce::String(it.getItem().itemID) + (it.getItem().isTicked ? "*" : ""));
    EXPECT_EQ(rows.joinIntoString(" "), "30000 [Filter] 30001* 30002 [Output] 30003");
}

//==================================================================================================
TEST(PadController, PadsMapToNotesThatFollowTheButtonMode)
{
    PadControllerAdaptor pads;
    EXPECT_EQ(pads.getNumPads(), 16);
    // Notes run along a row first, four pads to a row: row 1, column 2 is 36 + 4 + 2 = 42. The 16
    // pads therefore cover notes 36 to 51, and anything outside gives -1 in either direction.
    EXPECT_EQ(pads.getNoteForPad(0, 0), 36);
    EXPECT_EQ(pads.getNoteForPad(1, 2), 42);
    EXPECT_EQ(pads.getNoteForPad(4, 0), -1);
    EXPECT_EQ(pads.getPadForNote(51), 15);
    EXPECT_EQ(pads.getPadForNote(52), -1);
    EXPECT_EQ(pads.getPadForNote(35), -1);

    // 8 by 16 is 128 pads, which starting from note 10 would end at 137.
    EXPECT_FALSE(pads.setLayout({8, 16, 10, 1})) << "past note 127";
    EXPECT_FALSE(pads.setLayout({2, 2, 0, 17}));
    EXPECT_EQ(pads.getLayout().firstNote, 36) << "a refused layout changes nothing";

    MidiParam mute("Mute", {0.0f, 1.0f});
    mute.setWholeNumbers(true);
    mute.setButtonMode(1);
    ASSERT_TRUE(pads.assignPad(0, 1, &mute));
    EXPECT_FALSE(pads.assignPad(0, 1, &mute)) << "already mapped";
    EXPECT_FALSE(pads.assignPad(9, 9, &mute));
    EXPECT_FALSE(pads.assignPad(0, 0, nullptr));

    MidiRoad road{&mute};
    // Row 0, column 1 is note 37. The press turns the value on and the release leaves it there, so
    // the second press below is what turns it off again.
    road.run({noteOn(10, 37, 100), noteOff(10, 37)});
    EXPECT_FLOAT_EQ(mute.getParamValue(), 1.0f);
    road.run({noteOn(10, 37, 100)});
    EXPECT_FLOAT_EQ(mute.getParamValue(), 0.0f);
    road.run({noteOn(1, 37, 100), noteOn(10, 36, 100)});
    EXPECT_FLOAT_EQ(mute.getParamValue(), 0.0f) << "another channel or pad";
}
} // namespace
