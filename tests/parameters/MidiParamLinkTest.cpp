/*
 * Checks parameters that share one reference-counted value object, either from construction as a
 * mirror or later through linkToParam or setParam. Value, ranges, units and enabled state live in
 * the shared object, so a change through one parameter is seen through the others, while the host
 * name stays with each parameter. The remaining tests cover lifetimes: the shared value survives
 * its first parameter, whereas master and weak references clear themselves when their parameter
 * goes.
 */
#include "parameters/MidiParam.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::RecordingParameterListener;
using Event = RecordingParameterListener::Event;

TEST(MidiParamLink, AMirrorSharesEverythingWithTheOriginal)
{
    MidiParam mix("Mix", {0.0f, 100.0f});
    mix.setUnits("%");
    // The default is given as a plain value but read back normalised: 100 on a range of 0 to 100
    // gives 1.0.
    mix.setDefaultValue(100.0f, false);
    MidiParam mirror("Mix", mix);

    EXPECT_EQ(mirror.getParam(), mix.getParam());
    EXPECT_EQ(mirror.getUnits(), "%");
    EXPECT_FLOAT_EQ(mirror.getDefaultValue(), 1.0f);

    mirror.updateValue(0.25f);
    EXPECT_FLOAT_EQ(mix.getParamValue(), 25.0f);
    mix.setParamValue(75.0f);
    EXPECT_FLOAT_EQ(mirror.getValue(), 0.75f);

    // Narrowing the range clamps the shared value, so the 75 set above becomes 50 for both
    // parameters.
    mirror.setRange(0.0f, 50.0f);
    EXPECT_FLOAT_EQ(mix.getCurrentRange().end, 50.0f);
    EXPECT_FLOAT_EQ(mix.getParamValue(), 50.0f);

    mix.setEnabled(false);
    EXPECT_FALSE(mirror.isEnabled());
}

// Both owners hear each change once, whichever parameter it came through. The original's host
// listener hears the updateValue made on the mirror, but not the setValue, which counts as coming
// from the host.
TEST(MidiParamLink, AChangeThroughOneReachesTheOthersOwnerAndListeners)
{
    MidiParam original("Rate", {0.0f, 10.0f});
    MidiParam mirror("Flanger Rate", original);
    RecordingParameterListener originalOwner, mirrorOwner, originalHost;
    original.setOwnerListener(&originalOwner);
    mirror.setOwnerListener(&mirrorOwner);
    original.addListener(&originalHost);

    mirror.updateValue(0.5f, true, 0.0);
    EXPECT_EQ(mirrorOwner.count(Event::value), 1);
    EXPECT_EQ(originalOwner.count(Event::value), 1);
    EXPECT_EQ(originalHost.count(Event::value), 1);

    mirror.setValue(0.7f); // from the host: no host notification for either
    EXPECT_EQ(mirrorOwner.count(Event::value), 2);
    EXPECT_EQ(originalOwner.count(Event::value), 2);
    EXPECT_EQ(originalHost.count(Event::value), 1);
    original.removeListener(&originalHost);
}

TEST(MidiParamLink, LinkToParamSharesTheValueAndTakesTheNameWhenAsked)
{
    MidiParam target("Cutoff", {20.0f, 20000.0f});
    target.setName("Filter Cutoff");
    target.setCustomPrefix("1:");
    target.setParamValue(440.0f);

    MidiParam follower("Knob", {0.0f, 1.0f});
    // The second argument takes over the target's display name, the third its ranges. The name
    // given to the host stays "Knob", because linking does not touch it.
    follower.linkToParam(&target, true, true);

    EXPECT_EQ(follower.getParam(), target.getParam());
    EXPECT_EQ(follower.getDisplayName(), "Filter Cutoff");
    EXPECT_EQ(follower.getName(100), "Knob");
    EXPECT_EQ(follower.getCustomPrefix(), "1:");
    EXPECT_FLOAT_EQ(follower.getParamValue(), 440.0f);
    EXPECT_FLOAT_EQ(follower.getMaxRange().end, 20000.0f);

    follower.setParamValue(1000.0f);
    EXPECT_FLOAT_EQ(target.getParamValue(), 1000.0f);

    MidiParam keepsName("Other", {0.0f, 1.0f});
    keepsName.linkToParam(&target, false, true);
    EXPECT_EQ(keepsName.getDisplayName(), "Other");
}

struct EnabledCase
{
    bool followerEnabled, targetEnabled, expected;
};

TEST(MidiParamLink, LinkedParametersAreEnabledWhenEitherWas)
{
    const EnabledCase cases[] = {{true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}};
    for (const auto& c : cases)
    {
        MidiParam target("t", {0.0f, 1.0f}), follower("f", {0.0f, 1.0f});
        // Both flags are set before linking, since afterwards the two parameters share a single
        // one.
        target.setEnabled(c.targetEnabled);
        follower.setEnabled(c.followerEnabled);
        follower.linkToParam(&target, false, true);
        EXPECT_EQ(follower.isEnabled(), c.expected) << c.followerEnabled << c.targetEnabled;
        EXPECT_EQ(target.isEnabled(), c.expected) << c.followerEnabled << c.targetEnabled;
    }
}

// With the third argument false the ranges and units travel the other way, from the follower into
// the target's value object. The plain value 0.5 is kept; keeping the position 0.5 instead would
// have given 0.0 on -12 to 12.
TEST(MidiParamLink, WithoutCopyingRangesTheSharedValueTakesTheLinkingParametersRanges)
{
    MidiParam target("t", {0.0f, 1.0f});
    target.updateValue(0.5f);
    MidiParam follower("f", {-12.0f, 12.0f});
    follower.setUnits("dB");

    follower.linkToParam(&target, false, false);
    EXPECT_FLOAT_EQ(target.getMaxRange().start, -12.0f);
    EXPECT_EQ(target.getUnits(), "dB");
    EXPECT_FLOAT_EQ(target.getParamValue(), 0.5f); // the shared value stays where it was
}

TEST(MidiParamLink, SetParamCountsReferencesAndRefusesNull)
{
    MidiParam a("a", {0.0f, 1.0f}), b("b", {0.0f, 1.0f});
    // This reference keeps b's first value object alive, so its counts can still be read after b
    // has moved on.
    ParameterValueObject::Ptr bValue = b.getParam();
    EXPECT_EQ(bValue->getNumAttachedParameters(), 1);

    // A null value is ignored and the parameter keeps the object it had.
    a.setParam(nullptr, true);
    EXPECT_NE(a.getParam(), nullptr);

    b.setParam(a.getParam(), true);
    EXPECT_EQ(a.getParam()->getNumAttachedParameters(), 2);
    EXPECT_EQ(bValue->getNumAttachedParameters(), 0);

    // b's old value is only kept as the one value it left behind.
    MidiParam c("c", {0.0f, 1.0f});
    b.setParam(c.getParam(), true);
    // The one reference left is the test's own bValue.
    EXPECT_EQ(bValue->getReferenceCount(), 1);
}

TEST(MidiParamLink, MasterParameterComesFromTheInstalledFinderAndIsHeldWeakly)
{
    auto master = std::make_unique<MidiParam>("Mix", juce::NormalisableRange<float>{0.0f, 1.0f});
    MidiParam embedded("Mix", *master);

    embedded.resolveMasterParam();
    EXPECT_EQ(embedded.getMasterParameter(), nullptr); // no finder installed

    // The finder also returns master when asked about master itself, so the null result further
    // down comes from resolveMasterParam rejecting the parameter itself. The lambda captures the
    // local master by reference.
    MidiParam::setMasterParamFinder([&](const MidiParam& p) -> MidiParam*
                                    { return master != nullptr && p.getParam() == master->getParam() ? master.get() : nullptr; });
    embedded.resolveMasterParam();
    EXPECT_EQ(embedded.getMasterParameter(), master.get());

    master->resolveMasterParam(); // a parameter is never its own master
    EXPECT_EQ(master->getMasterParameter(), nullptr);

    // No new resolve follows: the stored master reads as null as soon as the parameter is
    // destroyed.
    master.reset();
    EXPECT_EQ(embedded.getMasterParameter(), nullptr);
    // The finder is static and refers to a local variable, so it must be removed before the test
    // returns.
    MidiParam::setMasterParamFinder(nullptr);
}

TEST(MidiParamLink, WeakReferencesLetGoWhenTheParameterGoes)
{
    auto p = std::make_unique<MidiParam>("p", juce::NormalisableRange<float>{0.0f, 1.0f});
    juce::WeakReference<MidiParam> ref(p.get());
    EXPECT_EQ(ref.get(), p.get());
    p.reset();
    EXPECT_EQ(ref.get(), nullptr);
}

// The range lives on with the value: after the original is gone, position 1.0 still maps to 10.0.
// The count of 1 shows that the destroyed parameter detached itself.
TEST(MidiParamLink, TheSharedValueOutlivesTheParameterThatMadeIt)
{
    auto original = std::make_unique<MidiParam>("a", juce::NormalisableRange<float>{0.0f, 10.0f});
    MidiParam mirror("b", *original);
    original->setParamValue(3.0f);
    original.reset();

    EXPECT_FLOAT_EQ(mirror.getParamValue(), 3.0f);
    mirror.updateValue(1.0f);
    EXPECT_FLOAT_EQ(mirror.getParamValue(), 10.0f);
    EXPECT_EQ(mirror.getParam()->getNumAttachedParameters(), 1);
}
} // namespace
