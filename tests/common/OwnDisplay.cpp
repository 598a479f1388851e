// Linked into the on-screen suites: each of their test processes runs on an X display of its own,
// started by the test main before JUCE (the focus, the pointer and open menus are then the test's
// alone, and ctest can run any number of them at once).
#include "common/TestHelpers.h"

namespace
{
[[maybe_unused]] const bool ownDisplay = (ovlin::test::detail::wantsOwnDisplay = true);
}
