/*
 * Checks that a parameter keeps the index it was added at, which is how the rest of the program
 * can address it. Null entries take up a slot, and giving ownership away leaves the pointer in
 * place, so neither shifts the entries after it. Releasing is the step that lets a processor own
 * the same parameters under the same indices. Groups are named index spans laid over this order.
 */
#include "parameters/ObjectWithParamArray.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<MidiParam> makeParam(const juce::String& name)
{
    return std::make_unique<MidiParam>(name, juce::NormalisableRange<float>{0.0f, 1.0f});
}

TEST(ObjectWithParamArray, AddressesParametersByTheOrderTheyWereAdded)
{
    ObjectWithParamArray owner;
    EXPECT_EQ(owner.addParam(makeParam("A")), 0);
    // A null entry takes index 1, so "C" lands at 2.
    EXPECT_EQ(owner.addParam(nullptr), 1);
    auto* c = owner.addMidiParam(makeParam("C"));

    EXPECT_EQ(owner.getNumParams(), 3);
    EXPECT_EQ(owner.getMidiParam(0)->getName(100), "A");
    EXPECT_EQ(owner.getMidiParam(1), nullptr);
    EXPECT_EQ(owner.getMidiParam(2), c);
    EXPECT_EQ(owner.indexOfParam(c), 2);
    // Slot 1 does hold null, but looking up null still reports no index.
    EXPECT_EQ(owner.indexOfParam(nullptr), -1);
}

TEST(ObjectWithParamArray, IndexesOutsideTheArrayGiveNoParameterAndCreateNone)
{
    ObjectWithParamArray owner;
    owner.addParam(makeParam("A"));
    EXPECT_EQ(owner.getMidiParam(1), nullptr);
    EXPECT_EQ(owner.getMidiParam(1000), nullptr);
    EXPECT_EQ(owner.getMidiParam(-1), nullptr);
    EXPECT_EQ(owner.getNumParams(), 1);
}

TEST(ObjectWithParamArray, ReleasedParametersStayInPlaceAndAreNotDeleted)
{
    auto owner = std::make_unique<ObjectWithParamArray>();
    owner->addParam(makeParam("Owned"));
    owner->addParam(makeParam("Released"));
    // The weak reference turns null when its parameter is deleted, which shows later that the
    // owner deleted what it still owned.
    juce::WeakReference<MidiParam> owned(owner->getMidiParam(0));

    std::unique_ptr<MidiParam> released(owner->releaseParamOwnership(1));
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(owner->getMidiParam(1), released.get());
    EXPECT_FALSE(owner->ownsParam(1));
    EXPECT_TRUE(owner->ownsParam(0));
    // A second release gives null, so two callers cannot both end up owning the parameter.
    EXPECT_EQ(owner->releaseParamOwnership(1), nullptr);
    EXPECT_EQ(owner->releaseParamOwnership(5), nullptr);

    owner.reset();
    EXPECT_EQ(owned.get(), nullptr);
    EXPECT_EQ(released->getName(100), "Released"); // still alive, owned by us now
}

TEST(ObjectWithParamArray, PublishedInOrderTheHostIndexIsTheArrayIndex)
{
    ovlin::test::PublishingProcessor processor;
    ObjectWithParamArray owner;
    for (auto* name : {"Enabled", "Gain", "Mix", "Live"})
        owner.addParam(makeParam(name));
    for (int i = 0; i < owner.getNumParams(); ++i)
        processor.addParameter(owner.releaseParamOwnership(i));

    for (int i = 0; i < owner.getNumParams(); ++i)
        EXPECT_EQ(owner.getMidiParam(i)->getParameterIndex(), i);
    EXPECT_EQ(processor.getParameters().size(), 4);
}

TEST(ObjectWithParamArray, TheLastGroupContainingAnIndexNamesIt)
{
    ObjectWithParamArray owner;
    EXPECT_TRUE(owner.addParamGroup(0, 7, "Main"));
    EXPECT_TRUE(owner.addParamGroup(8, 16, "Filter"));
    // 12 also lies inside 8..16; the group added last wins.
    EXPECT_TRUE(owner.addParamGroup(12, 12, "Special"));
    EXPECT_FALSE(owner.addParamGroup(5, 4, "Reversed"));
    EXPECT_FALSE(owner.addParamGroup(-1, 4, "Negative"));

    EXPECT_EQ(owner.getParamGroupName(0), "Main");
    EXPECT_EQ(owner.getParamGroupName(8), "Filter");
    EXPECT_EQ(owner.getParamGroupName(16), "Filter");
    EXPECT_EQ(owner.getParamGroupName(12), "Special");
    EXPECT_EQ(owner.getParamGroupName(17), "");
    // The two refused groups were not stored.
    EXPECT_EQ(owner.getParamGroups().size(), 3);
}
} // namespace
