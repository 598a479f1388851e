// The built plug-in carries its own JUCE, whose assertions reach only standard error: a line there
// fails the test that was running.
#include "common/TestHelpers.h"

#include <gtest/gtest-spi.h>
#include <cstdio>

namespace
{
void hostedPluginAsserts()
{
    std::fprintf(stderr, "JUCE Assertion failure in juce_AudioProcessor.cpp:123\n");
    ovlin::test::failOnHostedAssertions();
}

void hostedPluginSaysSomethingElse()
{
    std::fprintf(stderr, "a plug-in's ordinary message\n");
    ovlin::test::failOnHostedAssertions();
}

TEST(HostedAssertions, EachLineOnStandardErrorFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(hostedPluginAsserts(), "the hosted plug-in reported: JUCE Assertion failure in juce_AudioProcessor.cpp:123");
    // Other output and a second look find nothing more.
    hostedPluginSaysSomethingElse();
    ovlin::test::failOnHostedAssertions();
}
} // namespace
