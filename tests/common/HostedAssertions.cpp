// Linked into the suites that host the built plug-in: its JUCE copy reports assertions on standard
// error, and the test main turns each one into a failure of the test that was running.
#include "common/TestHelpers.h"

namespace
{
[[maybe_unused]] const bool watch = (ovlin::test::detail::watchesHostedAssertions = true);
}
