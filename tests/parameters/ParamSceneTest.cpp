/*
 * Checks how parameters are written to and read from a scene, a ValueTree with one child for each
 * saved parameter. The usual path is to build a parameter, change it, save it, and load the scene
 * into a second one built the same way, with or without a trip through XML. The other tests load
 * scenes that are partial, malformed or absent, and check which settings keep their state, which
 * fall back to the default and which are cut to fit. The last test does the same for a whole owner
 * with an empty slot.
 */
#include "parameters/ObjectWithParamArray.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::RecordingParameterListener;

// The parameter as an effect's constructor would build it, so that a saved scene can be applied
// to a fresh copy.
std::unique_ptr<MidiParam> makeTime()
{
    auto p = std::make_unique<MidiParam>("Time 1", juce::NormalisableRange<float>{0.0f, 1.0f});
    // The range is still the 0..1 from construction, so this call sets the maximum as well as the
    // current range. The beat set stored below stays inactive until a beat feel is chosen.
    p->setRange(1.0f, 2000.0f);
    p->setUnits("ms");
    p->setQProps(beatQuantized, {1.0f / 64.0f, 1.0f}, 0, false);
    p->setDefaultValue(0.25f, true);
    return p;
}

// XML attributes are text, so numbers and flags come back as strings and the loader has to parse
// them.
juce::ValueTree roundTripThroughXml(const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml(tree.toXmlString());
}

TEST(ParamScene, TheChildIsNamedByTheIdentifier)
{
    auto p = makeTime();
    juce::ValueTree scene("scene");
    p->saveScene(scene);
    EXPECT_EQ(scene.getNumChildren(), 1);
    // The identifier is the name without its space: "Time 1" becomes "Time1".
    EXPECT_TRUE(scene.getChildWithName("Time1").isValid());

    p->saveScene(scene); // saving again replaces, never duplicates
    EXPECT_EQ(scene.getNumChildren(), 1);
}

TEST(ParamScene, ValueQuantisationRangeAndFlagsRoundTrip)
{
    for (bool throughXml : {false, true})
    {
        auto saved = makeTime();
        saved->setBeatQuant(BeatQuantizations::common);
        // Set after the beat feel, because the range goes to the active set. In the free set, 1/32
        // would lie below the start of 1 and replace that set's maximum range.
        saved->setRange(1.0f / 32.0f, 0.5f);
        // 0.375 is a dotted length, part of the common feel and inside 1/32..0.5, so it is stored
        // unchanged.
        saved->setParamValue(0.375f);
        saved->setEnabled(false);
        saved->setInverted(true);

        juce::ValueTree scene("scene");
        saved->saveScene(scene);
        if (throughXml)
            scene = roundTripThroughXml(scene);

        auto loaded = makeTime();
        RecordingParameterListener host;
        loaded->addListener(&host);
        ASSERT_TRUE(loaded->loadScene(scene)) << throughXml;

        EXPECT_EQ(loaded->getBeatQuant(), BeatQuantizations::common) << throughXml;
        EXPECT_EQ(loaded->getUnits(), "meas") << throughXml;
        EXPECT_FLOAT_EQ(loaded->getCurrentRange().start, 1.0f / 32.0f) << throughXml;
        EXPECT_FLOAT_EQ(loaded->getCurrentRange().end, 0.5f) << throughXml;
        EXPECT_FLOAT_EQ(loaded->getParamValue(), 0.375f) << throughXml;
        // Both parameters are inverted, so this also compares the mirrored position the host sees.
        EXPECT_FLOAT_EQ(loaded->getValue(), saved->getValue()) << throughXml;
        EXPECT_FALSE(loaded->isEnabled()) << throughXml;
        EXPECT_TRUE(loaded->isInverted()) << throughXml;
        EXPECT_GE(host.count(RecordingParameterListener::Event::value), 1) << "the host hears the loaded value";
        // The listener is declared after the parameter and so destroyed before it; it has to be
        // detached first.
        loaded->removeListener(&host);
    }
}

TEST(ParamScene, PitchSetAndKeyRoundTrip)
{
    auto make = []
    {
        auto p = std::make_unique<MidiParam>("Pitch Shift", juce::NormalisableRange<float>{-12.0f, 12.0f});
        p->setQProps(pitchQuantized, {-12.0f, 12.0f}, 0, true);
        return p;
    };
    auto saved = make();
    saved->setPitchQuant(2741);
    saved->setQKey(2);
    // 4 is two semitones above key 2, and mask 2741 has bit 2 set, so quantisation leaves it
    // alone.
    saved->setParamValue(4.0f);

    juce::ValueTree scene("scene");
    saved->saveScene(scene);
    auto loaded = make();
    ASSERT_TRUE(loaded->loadScene(roundTripThroughXml(scene)));
    EXPECT_EQ(loaded->getPitchQuant(), 2741);
    EXPECT_EQ(loaded->getParam()->getBaseKey(), 2);
    EXPECT_TRUE(loaded->getParam()->isPitchQuantActive());
    EXPECT_FLOAT_EQ(loaded->getParamValue(), 4.0f);
}

TEST(ParamScene, AnOldSceneWithOnlySomeKeysLoadsTheRestAsDefaultsOrAsItIs)
{
    auto p = makeTime();
    p->setParamValue(900.0f);

    juce::ValueTree scene("scene");
    juce::ValueTree child("Time1");
    // The child exists but holds a single property, so the other settings have to come from the
    // fallback.
    child.setProperty("enabled", false, nullptr);
    scene.appendChild(child, nullptr);

    ASSERT_TRUE(p->loadScene(scene));
    // The 900 set above does not survive: a child without a value puts the parameter at its
    // default. Quantisation, units and range stay as they were.
    EXPECT_NEAR(p->getValue(), 0.25f, 1.0e-6f); // no value: the default
    EXPECT_FALSE(p->isEnabled());
    EXPECT_EQ(p->getBeatQuant(), 0);
    EXPECT_EQ(p->getUnits(), "ms");
    EXPECT_FLOAT_EQ(p->getCurrentRange().end, 2000.0f);
}

TEST(ParamScene, ABadTreeChangesNothingItCannotRead)
{
    struct BadCase
    {
        const char* label;
        std::function<void(juce::ValueTree&)> fill;
    };
    // Rows that spoil the properties in different ways but must end alike: no quantisation, range
    // 1..2000, still enabled. In the second row the readable end 5.0 is not used either, because
    // its start is not a number; the range is taken as a pair. 1.0e300 is beyond both float and
    // int, so it has to be checked before it is converted.
    const BadCase cases[] = {
        {"text instead of numbers", [](juce::ValueTree& c)
         {
             c.setProperty("value", "loud", nullptr);
             c.setProperty("beatQuant", "x", nullptr);
             c.setProperty("rangeStart", "", nullptr);
             c.setProperty("rangeEnd", "1e", nullptr);
             c.setProperty("enabled", "maybe", nullptr);
         }},
        {"not finite", [](juce::ValueTree& c)
         {
             c.setProperty("value", std::numeric_limits<double>::infinity(), nullptr);
             c.setProperty("rangeStart", std::nan(""), nullptr);
             c.setProperty("rangeEnd", 5.0, nullptr);
         }},
        {"unknown settings", [](juce::ValueTree& c)
         {
             c.setProperty("value", 500.0, nullptr);
             c.setProperty("beatQuant", 77, nullptr);
             c.setProperty("pitchQuant", 4095, nullptr); // this parameter has no pitch set
             c.setProperty("qKey", 40, nullptr);
             c.setProperty("rangeStart", 1500.0, nullptr);
             c.setProperty("rangeEnd", 100.0, nullptr);
         }},
        {"huge numbers", [](juce::ValueTree& c)
         {
             c.setProperty("value", 1.0e300, nullptr);
             c.setProperty("beatQuant", 1.0e300, nullptr);
         }},
    };

    for (const auto& c : cases)
    {
        auto p = makeTime();
        juce::ValueTree scene("scene"), child("Time1");
        c.fill(child);
        scene.appendChild(child, nullptr);

        // The result is not checked; the rows are compared by the state they leave.
        p->loadScene(scene);
        EXPECT_EQ(p->getBeatQuant(), 0) << c.label;
        EXPECT_FALSE(p->getParam()->isPitchQuantActive()) << c.label;
        EXPECT_FLOAT_EQ(p->getCurrentRange().start, 1.0f) << c.label;
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, 2000.0f) << c.label;
        EXPECT_TRUE(p->isEnabled()) << c.label;
        // The value may differ from row to row, since 500 in the third one is readable. What must
        // hold is that it is finite and inside the range.
        EXPECT_TRUE(std::isfinite(p->getParamValue())) << c.label;
        EXPECT_GE(p->getParamValue(), 1.0f) << c.label;
        EXPECT_LE(p->getParamValue(), 2000.0f) << c.label;
    }
}

TEST(ParamScene, ARangeWiderThanTheMaximumIsCutToIt)
{
    auto p = makeTime();
    juce::ValueTree scene("scene"), child("Time1");
    // Loading differs from setRange here: setRange would let -50..500 replace the maximum, while a
    // scene is cut to 1..2000 and gives 1..500.
    child.setProperty("rangeStart", -50.0, nullptr);
    child.setProperty("rangeEnd", 500.0, nullptr);
    scene.appendChild(child, nullptr);

    ASSERT_TRUE(p->loadScene(scene));
    EXPECT_FLOAT_EQ(p->getCurrentRange().start, 1.0f);
    EXPECT_FLOAT_EQ(p->getCurrentRange().end, 500.0f);
    EXPECT_FLOAT_EQ(p->getMaxRange().end, 2000.0f);
}

TEST(ParamScene, MissingOrInvalidScenesAreReported)
{
    auto p = makeTime();
    p->setParamValue(700.0f);
    EXPECT_FALSE(p->loadScene(juce::ValueTree()));
    // A valid scene without a child for this parameter is reported like an invalid one. In both
    // cases the value stays at 700, unlike a child that merely lacks a value, which brings the
    // default.
    EXPECT_FALSE(p->loadScene(juce::ValueTree("scene")));

    juce::ValueTree invalid;
    p->saveScene(invalid); // nothing to save into: nothing happens
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FLOAT_EQ(p->getParamValue(), 700.0f);
}

TEST(ParamScene, AnOwnerSavesAndLoadsEveryParameter)
{
    // Both owners are built alike, with an empty slot between the two parameters.
    auto build = []
    {
        auto owner = std::make_unique<ObjectWithParamArray>();
        owner->addParam(std::make_unique<MidiParam>("Gain", juce::NormalisableRange<float>{-24.0f, 24.0f}));
        owner->addParam(nullptr);
        owner->addParam(std::make_unique<MidiParam>("Mix", juce::NormalisableRange<float>{0.0f, 100.0f}));
        return owner;
    };

    auto saved = build();
    saved->getMidiParam(0)->setParamValue(-6.0f);
    saved->getMidiParam(2)->setParamValue(40.0f);
    juce::ValueTree scene("scene");
    saved->saveParamScenes(scene);
    // The null slot writes no child, so three slots give two children.
    EXPECT_EQ(scene.getNumChildren(), 2);

    auto loaded = build();
    loaded->loadParamScenes(roundTripThroughXml(scene));
    EXPECT_FLOAT_EQ(loaded->getMidiParam(0)->getParamValue(), -6.0f);
    // "Mix" is child 1 in the scene but slot 2 in the owner, so loading cannot go by child
    // position.
    EXPECT_FLOAT_EQ(loaded->getMidiParam(2)->getParamValue(), 40.0f);
}
} // namespace
