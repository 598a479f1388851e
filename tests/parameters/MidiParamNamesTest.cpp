/*
 * Checks how a parameter derives its three names: the host name, the display name and the
 * identifier. The first non-empty name fixes the host name and, filtered, the identifier, while
 * later calls to setName move only the display name. A mirror keeps its own host name but takes
 * the display name and prefix of the parameter it copies. The identifier rules run as tables of
 * cases, with one generated test per row.
 */
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>

namespace
{
juce::NormalisableRange<float> unitRange() { return {0.0f, 1.0f}; }

struct IdentifierCase
{
    const char* name;
    const char* expectedId;
    const char* label;
};

class IdentifierFromName : public ::testing::TestWithParam<IdentifierCase>
{
};

// Dropped characters are not replaced, so "Gain (dB)" becomes "GaindB", and a name with nothing to
// keep gets "none". Only the identifier is filtered; the host and display names keep the full
// text.
TEST_P(IdentifierFromName, KeepsOnlyAsciiLettersDigitsAndUnderscore)
{
    const auto& c = GetParam();
    // fromUTF8 is needed because one case holds a two-byte letter, which juce::String's plain char
    // constructor does not accept.
    MidiParam p(juce::String::fromUTF8(c.name), unitRange());
    EXPECT_EQ(p.getId(), c.expectedId) << c.label;
    EXPECT_EQ(p.getName(100), juce::String::fromUTF8(c.name)) << c.label;
    EXPECT_EQ(p.getDisplayName(), juce::String::fromUTF8(c.name)) << c.label;
    EXPECT_EQ(p.getParameterID(), c.expectedId) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Names, IdentifierFromName,
                         ::testing::Values(IdentifierCase{"Freq", "Freq", "plain"},
                                           IdentifierCase{"Freq 1", "Freq1", "space"},
                                           IdentifierCase{"Gain (dB)", "GaindB", "punctuation"},
                                           IdentifierCase{"pre_delay-2", "pre_delay2", "underscore kept, dash dropped"},
                                           IdentifierCase{"H\xc3\xb6he", "Hhe", "non-ASCII letter dropped"},
                                           IdentifierCase{"%%", "none", "nothing left"},
                                           IdentifierCase{"", "none", "empty"}));

TEST(MidiParamNames, HostNameIsTheFirstNameAndNeverChanges)
{
    MidiParam p("Cutoff", unitRange());
    p.setName("Low Cut");

    EXPECT_EQ(p.getName(100), "Cutoff");
    EXPECT_EQ(p.getDisplayName(), "Low Cut");
    EXPECT_EQ(p.getName(), "Low Cut"); // the learner's name is the display name
    EXPECT_EQ(p.getId(), "Cutoff");
}

// Zero and negative lengths mean no limit, and a limit of 10 leaves the nine letters whole.
TEST(MidiParamNames, GetNameCutsToThePositiveMaximumLength)
{
    MidiParam p("Resonance", unitRange());
    EXPECT_EQ(p.getName(3), "Res");
    EXPECT_EQ(p.getName(10), "Resonance");
    EXPECT_EQ(p.getName(0), "Resonance");
    EXPECT_EQ(p.getName(-1), "Resonance");
}

// An empty setName does not use up the first naming. "Band 3 Gain" then sets all three names, and
// "Renamed" changes only the one on display.
TEST(MidiParamNames, AParameterWithoutANameTakesItsFirstNonEmptyName)
{
    MidiParam p("", unitRange());
    EXPECT_EQ(p.getName(100), "");
    EXPECT_EQ(p.getId(), "none");

    p.setName("");
    EXPECT_EQ(p.getId(), "none");

    p.setName("Band 3 Gain");
    p.setName("Renamed");
    EXPECT_EQ(p.getName(100), "Band 3 Gain");
    EXPECT_EQ(p.getId(), "Band3Gain");
    EXPECT_EQ(p.getDisplayName(), "Renamed");
}

// The filtered text becomes the identifier, but an empty display name receives the text as given:
// "Tap 1" is shown and "Tap1" is the identifier. Text with nothing to keep is refused with false
// and leaves the old identifier in place.
TEST(MidiParamNames, SetIdFiltersAndFillsOnlyAnEmptyDisplayName)
{
    MidiParam named("Shown", unitRange());
    EXPECT_TRUE(named.setId("my id!"));
    EXPECT_EQ(named.getId(), "myid");
    EXPECT_EQ(named.getDisplayName(), "Shown");

    MidiParam unnamed("", unitRange());
    EXPECT_TRUE(unnamed.setId("Tap 1"));
    EXPECT_EQ(unnamed.getId(), "Tap1");
    EXPECT_EQ(unnamed.getDisplayName(), "Tap 1");

    EXPECT_FALSE(unnamed.setId("***"));
    EXPECT_EQ(unnamed.getId(), "Tap1");
}

struct MirrorIdCase
{
    const char* mirrorName;
    const char* otherName;
    const char* expectedId;
    const char* label;
};

class MirrorIdentifier : public ::testing::TestWithParam<MirrorIdCase>
{
};

// The other parameter's identifier is used only if it has a real one: built without a name it
// reports "none", yet the mirror gets "invalid" rather than a copy of that. The host name stays
// the mirror's own even when its identifier was borrowed.
TEST_P(MirrorIdentifier, ComesFromItsNameThenTheOthersIdentifierThenInvalid)
{
    const auto& c = GetParam();
    MidiParam other(c.otherName, unitRange());
    MidiParam mirror(c.mirrorName, other);
    EXPECT_EQ(mirror.getId(), c.expectedId) << c.label;
    EXPECT_EQ(mirror.getName(100), c.mirrorName) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Names, MirrorIdentifier,
                         ::testing::Values(MirrorIdCase{"Flanger Mix", "Mix", "FlangerMix", "own name"},
                                           MirrorIdCase{"", "Mix", "Mix", "empty name takes the other's"},
                                           MirrorIdCase{"!!", "Mix", "Mix", "name with nothing to keep"},
                                           MirrorIdCase{"", "", "invalid", "both empty"}));

// The display name is taken from the other parameter although the mirror was given a name of its
// own, which serves as the host name.
TEST(MidiParamNames, MirrorTakesTheOthersDisplayNameAndPrefix)
{
    MidiParam other("Length", unitRange());
    other.setName("Grain Length");
    other.setCustomPrefix("1/");

    MidiParam mirror("Size", other);
    EXPECT_EQ(mirror.getName(100), "Size");
    EXPECT_EQ(mirror.getDisplayName(), "Grain Length");
    EXPECT_EQ(mirror.getCustomPrefix(), "1/");
}

TEST(MidiParamNames, NameChangesAreBroadcast)
{
    MidiParam p("A", unitRange());
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster* s) override { source = s; }
        juce::ChangeBroadcaster* source = nullptr;
    } listener;
    p.addChangeListener(&listener);

    p.setName("B");
    // Change messages are delivered later by default; dispatching here makes the callback run
    // before the check, without a message loop.
    p.dispatchPendingMessages();
    EXPECT_EQ(dynamic_cast<MidiParam*>(listener.source), &p);
    p.removeChangeListener(&listener);
}
} // namespace
