// Every JUCE assertion fails the test that is running, whatever thread it fires on: the suites rely
// on it to catch faults that would otherwise pass silently in an optimised build.
#include "common/TestHelpers.h"

#include <gtest/gtest-spi.h>

namespace
{
void assertOnTheTestThread()
{
    jassertfalse;
}

void assertOnAJuceThread()
{
    struct Asserting final : juce::Thread
    {
        Asserting() : juce::Thread("Asserting") {}
        void run() override
        {
            const int channels = 2;
            jassert(channels == 1);
        }
    } thread;
    thread.startThread();
    // Waited for, never stopped with a time-out: JUCE would kill it.
    while (thread.isThreadRunning())
        juce::Thread::sleep(1);
}

TEST(JuceAssertions, FailTheRunningTestOnAnyThread)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(assertOnTheTestThread(), "JUCE Assertion failure in JuceAssertionsTest.cpp");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(assertOnAJuceThread(), "JUCE Assertion failure in JuceAssertionsTest.cpp");
}

TEST(JuceAssertions, AreEvaluatedInThisBuildAndExpectedOnesOnlyCounted)
{
    int evaluated = 0;
    jassert(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);

    ovlin::test::ScopedExpectedAssertions expected;
    jassertfalse;
    assertOnAJuceThread();
    EXPECT_EQ(expected.count(), 2);
}
} // namespace
