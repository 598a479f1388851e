/*
 * Checks that a learned key drives its parameter like a button, in toggle and momentary modes. The
 * fixture publishes the parameter, teaches it the key and only then attaches the recording host
 * listener, so the counts cover just the presses of the test. The result of handleKeyPress says
 * whether the key belonged to the parameter, even when the value did not move. Each value change
 * made by the key is wrapped in a gesture of its own unless the user already holds one open.
 */
#include "parameters/ObjectWithParamArray.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Event = RecordingParameterListener::Event;

const juce::KeyPress mapped('x');

// A published parameter (so host gestures run) with `mapped` as its key.
struct KeyedParam
{
    explicit KeyedParam(int buttonMode)
    {
        auto owned = std::make_unique<MidiParam>("Key Param", juce::NormalisableRange<float>{0.0f, 1.0f});
        // The raw pointer is taken before release() hands the parameter to the processor, which
        // deletes it.
        p = owned.get();
        processor.addParameter(owned.release());
        if (buttonMode == 1)
            p->setWholeNumbers(true);
        p->setButtonMode(buttonMode);
        p->enableKeyLearn(true);
        // While learning is on, this press is stored as the mapping and leaves the value at 0.
        p->handleKeyPress(mapped, true);
        p->addListener(&host);
    }
    // This body runs before the members are destroyed, so both the parameter and the listener are
    // still alive.
    ~KeyedParam() { p->removeListener(&host); }

    PublishingProcessor processor;
    MidiParam* p = nullptr;
    RecordingParameterListener host;
};

// The expected gestures equal the number of value changes. The toggle steps read 1, 1, 0, 0, 0, 0,
// 1 from a start of 0, which is three changes; the fourth step is a second press without a release
// and counts as auto-repeat. The momentary steps read 1, 1, 0, 0, 1, 0, which is four.
TEST(MidiParamKeys, PressAndReleaseSequencesByButtonMode)
{
    struct Step
    {
        bool down;
        float expected;
    };
    struct Case
    {
        int buttonMode;
        std::vector<Step> steps;
        int expectedGestures;
        const char* label;
    };
    const std::vector<Case> cases = {
        {1, {{true, 1.0f}, {false, 1.0f}, {true, 0.0f}, {true, 0.0f}, {false, 0.0f}, {false, 0.0f}, {true, 1.0f}}, 3, "toggle: flips on a press, ignores releases and auto-repeat"},
        {2, {{true, 1.0f}, {true, 1.0f}, {false, 0.0f}, {false, 0.0f}, {true, 1.0f}, {false, 0.0f}}, 4, "momentary: 1 while held, 0 on release"},
        {0, {{false, 0.0f}, {true, 1.0f}, {false, 0.0f}}, 2, "mode 0 follows press and release like momentary"},
    };

    for (const auto& c : cases)
    {
        KeyedParam k(c.buttonMode);
        ASSERT_TRUE(k.p->isMappedToKey()) << c.label;
        ASSERT_FLOAT_EQ(k.p->getParamValue(), 0.0f) << c.label << ": learning the key does not press it";

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            EXPECT_TRUE(k.p->handleKeyPress(mapped, c.steps[i].down)) << c.label << ", step " << i;
            EXPECT_FLOAT_EQ(k.p->getParamValue(), c.steps[i].expected) << c.label << ", step " << i;
            // The gesture opens and closes within the one call, so it is not left open while a
            // momentary key is held down.
            EXPECT_FALSE(k.p->isGestureOpen()) << c.label << ", step " << i;
        }
        EXPECT_EQ(k.host.count(Event::gestureBegin), c.expectedGestures) << c.label << ": one gesture per change";
        EXPECT_EQ(k.host.count(Event::gestureEnd), c.expectedGestures) << c.label;
        EXPECT_EQ(k.host.count(Event::value), c.expectedGestures) << c.label;
    }
}

TEST(MidiParamKeys, OtherKeysAreNotTheParameters)
{
    KeyedParam k(2);
    EXPECT_FALSE(k.p->handleKeyPress(juce::KeyPress('y'), true));
    EXPECT_FALSE(k.p->handleKeyPress(juce::KeyPress('x', juce::ModifierKeys::ctrlModifier, 0), true)) << "modifiers make another key";
    EXPECT_TRUE(k.p->handleKeyPress(juce::KeyPress('X'), true)) << "letters compare without case";
    EXPECT_FLOAT_EQ(k.p->getParamValue(), 1.0f);

    MidiParam unmapped("u", {0.0f, 1.0f});
    EXPECT_FALSE(unmapped.handleKeyPress(mapped, true));
    // Having no key must not count as a match with a default-constructed key press.
    EXPECT_FALSE(unmapped.handleKeyPress(juce::KeyPress(), true));
}

// The key's change joins the gesture that is already open: no second begin is sent, and the end is
// left to the user's endGesture.
TEST(MidiParamKeys, APressInsideTheUsersGestureKeepsThatGestureOpen)
{
    KeyedParam k(2);
    k.p->startGesture();
    k.p->handleKeyPress(mapped, true);
    EXPECT_TRUE(k.p->isGestureOpen());
    EXPECT_FLOAT_EQ(k.p->getParamValue(), 1.0f);
    k.p->endGesture();
    EXPECT_EQ(k.host.count(Event::gestureBegin), 1);
}

TEST(MidiParamKeys, InvertedToggleStillFlips)
{
    KeyedParam k(1);
    k.p->setInverted(true);
    // Read after inverting, so the test does not depend on which end of the range the inverted
    // parameter starts from.
    const float start = k.p->getParamValue();
    k.p->handleKeyPress(mapped, true);
    k.p->handleKeyPress(mapped, false);
    EXPECT_NE(k.p->getParamValue(), start);
    k.p->handleKeyPress(mapped, true);
    EXPECT_EQ(k.p->getParamValue(), start);
}
} // namespace
