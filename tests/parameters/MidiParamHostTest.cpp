/*
 * Checks how a parameter exchanges values, gestures, change messages and text with the host. One
 * recording listener stands for the owner (setOwnerListener) and another for the host
 * (addListener), and the tests compare what each heard after a call from the host side (setValue)
 * or from the plugin side (updateValue). Tests that expect gesture events or a host index first
 * publish their parameters to a processor. The gesture style is shared by the whole process, so
 * tests that depend on it set it through a scope guard.
 */
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::CountingChangeListener;
using ovlin::test::PublishingProcessor;
using ovlin::test::RecordingParameterListener;
using Event = RecordingParameterListener::Event;

// A processor with parameters published in array order, as the framework publishes them.
struct PublishedParams
{
    explicit PublishedParams(int count)
    {
        for (int i = 0; i < count; ++i)
            params.addParam(std::make_unique<MidiParam>("Param " + juce::String(i), juce::NormalisableRange<float>{0.0f, 10.0f}));
        // Adding in array order makes the host index equal to the array index. The processor takes
        // over deletion here, while params still finds each parameter through getMidiParam.
        for (int i = 0; i < count; ++i)
            processor.addParameter(params.releaseParamOwnership(i));
    }

    MidiParam& operator[](int i) { return *params.getMidiParam(i); }

    // Declared before params and so destroyed after it: the array goes away while the parameters
    // it refers to still exist.
    PublishingProcessor processor;
    ObjectWithParamArray params;
};

// The host's gesture style is process-wide; every test here leaves it as it found it.
struct ScopedGestureStyle
{
    // The old style is saved in the initialiser, before the body overwrites it.
    explicit ScopedGestureStyle(bool asynchronous) : previous(MidiParam::usesAsynchronousHostGestures())
    {
        MidiParam::setAsynchronousHostGestures(asynchronous);
    }
    ~ScopedGestureStyle() { MidiParam::setAsynchronousHostGestures(previous); }
    bool previous;
};

// On a range of 0 to 10, position 0.4 becomes the plain value 4.0, but the owner is told the
// normalised 0.4. The change came from the host, so it is not sent back there.
TEST(MidiParamHost, HostSetValueReachesTheOwnerButNotTheHost)
{
    MidiParam p("p", {0.0f, 10.0f});
    RecordingParameterListener owner, host;
    p.setOwnerListener(&owner);
    p.addListener(&host);

    p.setValue(0.4f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 4.0f);
    ASSERT_EQ(owner.count(Event::value), 1);
    EXPECT_FLOAT_EQ(owner.events[0].newValue, 0.4f);
    EXPECT_EQ(host.count(Event::value), 0);

    p.setValue(0.4f); // unchanged: nothing
    EXPECT_EQ(owner.count(Event::value), 1);
    p.removeListener(&host);
}

// The second argument of updateValue decides whether the host is told; the owner hears both calls.
// After 0.3 with true and 0.6 with false the owner has two events and the host one.
TEST(MidiParamHost, UpdateValueNotifiesTheHostAndTheOwnerOnce)
{
    MidiParam p("p", {0.0f, 10.0f});
    RecordingParameterListener owner, host;
    p.setOwnerListener(&owner);
    p.addListener(&host);

    p.updateValue(0.3f, true, 0.0);
    EXPECT_EQ(owner.count(Event::value), 1);
    ASSERT_EQ(host.count(Event::value), 1);
    EXPECT_FLOAT_EQ(host.events[0].newValue, 0.3f);

    p.updateValue(0.6f, false, 0.0);
    EXPECT_EQ(owner.count(Event::value), 2);
    EXPECT_EQ(host.count(Event::value), 1);
    p.removeListener(&host);
}

TEST(MidiParamHost, OwnerHearsTheHostIndex)
{
    PublishedParams published(3);
    RecordingParameterListener owner;
    published[2].setOwnerListener(&owner);

    EXPECT_EQ(published[2].getParameterIndex(), 2);
    published[2].setValue(0.5f);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].index, 2);
}

// The hold works on an unpublished parameter too, so it does not depend on the host having
// received a gesture. The value stays at 0.0 after the refused 0.8, goes to 2.0 by updateValue,
// and reaches 8.0 once the gesture has ended.
TEST(MidiParamHost, HostSetValueIsIgnoredWhileAGestureHoldsTheValue)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.startGesture();
    EXPECT_TRUE(p.getParam()->isHeld());
    p.setValue(0.8f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 0.0f);

    p.updateValue(0.2f); // the gesture's own changes go through
    EXPECT_FLOAT_EQ(p.getParamValue(), 2.0f);

    p.endGesture();
    EXPECT_FALSE(p.getParam()->isHeld());
    p.setValue(0.8f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 8.0f);
}

// The hold belongs to the value object that a and b share, so a gesture opened on b also blocks
// the host's setValue on a.
TEST(MidiParamHost, AMirrorsGestureHoldsTheSharedValue)
{
    MidiParam a("a", {0.0f, 10.0f});
    MidiParam b("b", a);
    b.startGesture();
    a.setValue(0.9f);
    EXPECT_FLOAT_EQ(a.getParamValue(), 0.0f);
    b.endGesture();
}

TEST(MidiParamHost, GesturesOpenOnceAndAnExtraEndIsHarmless)
{
    ScopedGestureStyle style(false);
    PublishedParams published(1);
    auto& p = published[0];
    RecordingParameterListener host;
    p.addListener(&host);

    p.endGesture(); // nothing open yet
    p.startGesture();
    p.startGesture();
    EXPECT_TRUE(p.isGestureOpen());
    p.updateValue(0.5f);
    p.endGesture();
    p.endGesture();
    EXPECT_FALSE(p.isGestureOpen());

    EXPECT_EQ(host.count(Event::gestureBegin), 1);
    EXPECT_EQ(host.count(Event::gestureEnd), 1);
    // An exact total shows that the surplus start and ends sent nothing at all, and the assertion
    // protects the indexing below.
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[0].kind, Event::gestureBegin);
    EXPECT_EQ(host.events[1].kind, Event::value);
    EXPECT_EQ(host.events[2].kind, Event::gestureEnd);
    p.removeListener(&host);
}

TEST(MidiParamHost, UnpublishedParametersKeepGesturesToThemselves)
{
    // In the synchronous style a published parameter passes its start on at once, so the zero
    // counts below come from being unpublished, not from a delayed gesture.
    ScopedGestureStyle style(false);
    MidiParam p("p", {0.0f, 1.0f});
    RecordingParameterListener host;
    p.addListener(&host);
    p.startGesture();
    p.endGesture();
    EXPECT_EQ(host.count(Event::gestureBegin), 0);
    EXPECT_EQ(host.count(Event::gestureEnd), 0);
    p.removeListener(&host);
}

// In this style the begin goes out with the first value change instead of with startGesture, and
// the end is left to the message loop. The host's record runs begin, three values, end.
TEST(MidiParamHost, AsynchronousGestureHostsGetOneGestureEndedAfterTheLastChange)
{
    ScopedGestureStyle style(true);
    PublishedParams published(1);
    auto& p = published[0];
    RecordingParameterListener host;
    p.addListener(&host);

    p.startGesture(); // not passed to such a host
    EXPECT_EQ(host.count(Event::gestureBegin), 0);
    p.updateValue(0.1f);
    p.updateValue(0.2f);
    p.updateValue(0.3f);
    p.endGesture();
    EXPECT_EQ(host.count(Event::gestureBegin), 1);
    EXPECT_EQ(host.count(Event::gestureEnd), 0);

    // endGesture has already returned without sending the end, so messages must be pumped before
    // it can arrive.
    EXPECT_TRUE(ovlin::test::pumpMessagesUntil([&]
                                               { return host.count(Event::gestureEnd) == 1; }));
    EXPECT_EQ(host.events.front().kind, Event::gestureBegin);
    EXPECT_EQ(host.events.back().kind, Event::gestureEnd);
    EXPECT_EQ(host.count(Event::value), 3);
    p.removeListener(&host);
}

// Two changes before the dispatch give one message, and setting 0.2 again gives none because the
// value does not move.
TEST(MidiParamHost, ValueChangesSendOneChangeMessageNamingTheParameter)
{
    MidiParam p("p", {0.0f, 10.0f});
    CountingChangeListener listener;
    p.addChangeListener(&listener);

    p.updateValue(0.1f);
    p.updateValue(0.2f);
    p.dispatchPendingMessages();
    EXPECT_EQ(listener.count, 1); // coalesced
    EXPECT_EQ(dynamic_cast<MidiParam*>(listener.lastSource), &p);

    p.updateValue(0.2f);
    p.dispatchPendingMessages();
    EXPECT_EQ(listener.count, 1);
    p.removeChangeListener(&listener);
}

struct TextCase
{
    const char* label;
    std::function<void(MidiParam&)> setup;
    float normalised;
    const char* expected;
};

// The number of decimals follows the size of the mapped value, not its sign, and getText maps the
// position it is given without changing the parameter.
TEST(MidiParamHost, HostTextShowsTheMappedValueWithItsUnits)
{
    // Worked values: 20 + 0.5 * 19980 = 10010, -24 + 0.25 * 48 = -12, and 4.6 rounds to 5.
    // Position 0.28889 between 1/64 and 1 maps to about 0.3, which snaps to 0.25. Inverted, 0.2
    // reads as 0.8 and shows 8.00.
    const TextCase cases[] = {
        {"two decimals below 10", [](MidiParam& p)
         { p.setUnits("Hz"); },
         0.5f, "5.00 Hz"},
        {"one decimal below 100", [](MidiParam& p)
         { p.setMaxRange(0.0f, 100.0f); p.setUnits("%"); },
         0.125f, "12.5 %"},
        {"none from 100", [](MidiParam& p)
         { p.setMaxRange(20.0f, 20000.0f); p.setUnits("Hz"); },
         0.5f, "10010 Hz"},
        {"negative", [](MidiParam& p)
         { p.setMaxRange(-24.0f, 24.0f); p.setUnits("dB"); },
         0.25f, "-12.0 dB"},
        {"whole numbers", [](MidiParam& p)
         { p.setWholeNumbers(true); },
         0.46f, "5"},
        {"quantised like updateValue", [](MidiParam& p)
         { p.setQProps(beatQuantized, { 1.0f / 64.0f, 1.0f }, 0, false); p.setBeatQuant(BeatQuantizations::straight); },
         0.28889f, "0.25 meas"},
        {"inverted", [](MidiParam& p)
         { p.setInverted(true); },
         0.2f, "8.00"},
    };

    for (const auto& c : cases)
    {
        MidiParam p("p", {0.0f, 10.0f});
        c.setup(p);
        EXPECT_EQ(p.getText(c.normalised, 0), c.expected) << c.label;
        // A maximum length of 0 means no limit, while 2 keeps the first two characters, units
        // included.
        EXPECT_EQ(p.getText(c.normalised, 2), juce::String(c.expected).substring(0, 2)) << c.label;
    }
}

TEST(MidiParamHost, TextGoesBackToTheSamePosition)
{
    MidiParam p("Freq", {20.0f, 20000.0f});
    p.setSkewFactorFromMidPoint(1000.0);
    p.setUnits("Hz");

    // Text from 100 upwards has no decimals, so the way back may be off by up to half a hertz.
    // Plain values are compared because the skew makes the same error a different distance in
    // positions.
    for (float x : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f})
        EXPECT_NEAR(p.convertFrom0to1(p.getValueForText(p.getText(x, 0))), p.convertFrom0to1(x), 0.5f) << x;

    EXPECT_NEAR(p.getValueForText("1000 Hz"), 0.5f, 1.0e-5f);
    EXPECT_NEAR(p.getValueForText(" 440"), p.convertTo0to1(440.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ(p.getValueForText("99999 Hz"), 1.0f);
}

// The current value is 0.3 rather than 0, so a parser that turned unreadable text into zero would
// fail here.
TEST(MidiParamHost, TextWithoutANumberKeepsTheCurrentValue)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.updateValue(0.3f);
    for (const char* text : {"", "Hz", "abc", "-", "."})
        EXPECT_FLOAT_EQ(p.getValueForText(text), 0.3f) << text;
}
} // namespace
