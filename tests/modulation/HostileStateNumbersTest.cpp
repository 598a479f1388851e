// Whole numbers in the modulators' saved state come from outside: every value that is no integer
// in the range a setting takes leaves that setting as it was (no conversion to int of a value the
// int cannot hold), and what is in range is still taken.

#include "modulation/AudioMod.h"
#include "modulation/Curve.h"
#include "modulation/MidiMod.h"
#include "modulation/WaveGenerator.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
// One saved value that the settings must not take over, with a label that names it when a check
// fails.
struct Hostile
{
    juce::var value;
    const char* label;
};

// Some of these would turn into plausible settings if simply converted: the lower 32 bits of 1 <<
// 40 are 0, and a word read as a number is 0 too. 2.5e9 is above the largest int, 2147483647, but
// still fits an unsigned 32-bit number, which matters for colours.
const Hostile hostileValues[] = {
    {1.0e20, "1e20"},
    {-1.0e20, "-1e20"},
    {2.5e9, "beyond int"},
    {std::numeric_limits<double>::infinity(), "infinite"},
    {std::numeric_limits<double>::quiet_NaN(), "not a number"},
    {"1e20", "text 1e20"},
    {"99999999999999999999", "long digits"},
    {(juce::int64) 1 << 40, "int64"},
    {-1, "negative"},
    {"two", "word"},
};

// A state with a single property, so that a load can change only the setting under test.
juce::ValueTree with(const juce::Identifier& key, const juce::var& value)
{
    juce::ValueTree tree("mod");
    tree.setProperty(key, value, nullptr);
    return tree;
}
} // namespace

TEST(HostileStateNumbers, WaveGeneratorKeepsItsWaveType)
{
    for (const auto& h : hostileValues)
    {
        WaveGenerator generator;
        // A valid 3 is loaded first, so keeping the setting can be told apart from falling back to
        // 0.
        generator.loadState(with("waveType", 3));
        ASSERT_EQ(generator.waveType.load(), 3);
        generator.loadState(with("waveType", h.value));
        EXPECT_EQ(generator.waveType.load(), 3) << h.label;
    }
    WaveGenerator generator;
    generator.loadState(with("waveType", "2"));
    EXPECT_EQ(generator.waveType.load(), 2) << "a number as text, as XML keeps it";
}

TEST(HostileStateNumbers, AudioModKeepsItsSource)
{
    for (const auto& h : hostileValues)
    {
        AudioMod mod;
        mod.setSourceIndex(2);
        mod.loadBaseState(with("sourceIndex", h.value));
        EXPECT_EQ(mod.getSourceIndex(), 2) << h.label;
    }
    AudioMod mod;
    // A double is taken when its value is whole and in range.
    mod.loadBaseState(with("sourceIndex", 3.0));
    EXPECT_EQ(mod.getSourceIndex(), 3);
}

TEST(HostileStateNumbers, MidiModKeepsItsMessageKind)
{
    for (const auto& h : hostileValues)
    {
        MidiMod mod;
        mod.loadBaseState(with("midiType", 2));
        // This confirms that the key is read at all; otherwise the check after the second load
        // would prove nothing.
        ASSERT_EQ((int) mod.getMidiType(), 2);
        mod.loadBaseState(with("midiType", h.value));
        EXPECT_EQ((int) mod.getMidiType(), 2) << h.label;
    }
}

TEST(HostileStateNumbers, ModulatorColourIsAnArgbValueOrUnchanged)
{
    for (const auto& h : hostileValues)
    {
        AudioMod mod;
        // Colours span the whole unsigned 32-bit range, but -1 must still be refused: converted,
        // it would be 0xffffffff, opaque white.
        mod.colour = juce::Colour(0xff123456);
        mod.loadBaseState(with("colour", h.value));
        // 2.5e9 is an ARGB value (a colour is a 32-bit unsigned number).
        const auto expected = h.value.isDouble() && (double) h.value == 2.5e9 ? 2500000000u : 0xff123456u;
        EXPECT_EQ(mod.colour.getARGB(), expected) << h.label;
    }
    AudioMod mod;
    // 0xff00ff00 is 4278255360, too large for an int, so it is stored as int64.
    mod.loadBaseState(with("colour", (juce::int64) 0xff00ff00LL));
    EXPECT_EQ(mod.colour.getARGB(), 0xff00ff00u);
}

// Nodes are built anew on loading and have no earlier type to keep, so an unusable type becomes 0,
// a straight segment, and the curve still loads.
TEST(HostileStateNumbers, CurveNodesGetAKnownSegmentShape)
{
    for (const auto& h : hostileValues)
    {
        juce::ValueTree state(Curve::stateType);
        for (int i = 0; i < 2; ++i)
        {
            juce::ValueTree node(Curve::nodeType);
            node.setProperty("active", true, nullptr);
            node.setProperty("x", (double) i, nullptr);
            node.setProperty("y", 0.5, nullptr);
            // Only the first node gets the bad value; the second shows that a valid type beside it
            // survives. Their x values 0 and 1 keep this order after sorting.
            node.setProperty("curveType", i == 0 ? h.value : juce::var(1), nullptr);
            state.appendChild(node, nullptr);
        }

        Curve curve;
        ASSERT_TRUE(curve.loadState(state)) << h.label;
        const auto nodes = curve.getNodes();
        ASSERT_EQ(nodes.size(), 2u) << h.label;
        EXPECT_EQ(nodes[0].curveType, 0) << h.label;
        EXPECT_EQ(nodes[1].curveType, 1) << h.label;
    }
}
