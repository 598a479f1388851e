/*
 * Exercises a parameter together with the value object it exposes through getParam(). Each test
 * writes on one side, through a setter, a linked juce::Value or a gesture, and reads the effect on
 * the parameter, on that object or in a listener's count. Delivery matters: change messages are
 * dispatched by hand, and Value writes need the message loop to run.
 */
#include "parameters/MidiParam.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::CountingChangeListener;

TEST(ParameterValueObject, SetEnabledDoesNothingWhenUnchanged)
{
    MidiParam p("p", {0.0f, 1.0f});
    CountingChangeListener listener;
    p.addChangeListener(&listener);

    p.setEnabled(true);
    // Delivers a pending change at once, so a count of 0 means none was sent, not that it is still
    // queued.
    p.dispatchPendingMessages();
    EXPECT_EQ(listener.count, 0);

    p.setEnabled(false);
    p.dispatchPendingMessages();
    EXPECT_EQ(listener.count, 1);
    EXPECT_FALSE(p.isEnabled());
    EXPECT_FALSE((bool) p.getParam()->getEnabledValue().getValue());
    p.removeChangeListener(&listener);
}

TEST(ParameterValueObject, AWidgetWritingTheValuesIsSeenByTheFlags)
{
    MidiParam p("p", {0.0f, 1.0f});
    juce::Value widgetToggle;
    widgetToggle.referTo(p.getParam()->getEnabledValue());

    widgetToggle = false;
    EXPECT_TRUE(ovlin::test::pumpMessagesUntil([&]
                                               { return !p.isEnabled(); }));

    juce::Value holdView;
    holdView.referTo(p.getParam()->getHoldValue());
    p.startGesture();
    EXPECT_TRUE((bool) holdView.getValue());
    p.endGesture();
    EXPECT_FALSE((bool) holdView.getValue());
}

TEST(ParameterValueObject, NonFiniteModulationCountsAsNone)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.getParam()->setModulationTotal(std::nanf(""));
    // With the NaN total taken as 0, 0.5 of the range 0 ... 10 gives 5.
    p.updateValue(0.5f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 5.0f);
}

TEST(ParameterValueObject, WholeNumbersFromTheFeelGoWithTheFeel)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.setBeatQuant(BeatQuantizations::allInts);
    EXPECT_TRUE(p.getParam()->isWholeNumbers());
    p.setBeatQuant(BeatQuantizations::none);
    EXPECT_FALSE(p.getParam()->isWholeNumbers());

    p.setWholeNumbers(true); // a switch's own flag survives feel changes
    p.setBeatQuant(BeatQuantizations::allInts);
    p.setBeatQuant(BeatQuantizations::none);
    EXPECT_TRUE(p.getParam()->isWholeNumbers());
}
} // namespace
