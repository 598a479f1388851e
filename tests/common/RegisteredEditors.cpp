// Linked into the suites that test editors: before the first test, the editors' library says how
// every processor gets its editor, as the plug-in's entry point does.
#include "ui/RegisterEditors.h"

#include <gtest/gtest.h>

namespace
{
class RegisteredEditorsEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { registerEditors(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new RegisteredEditorsEnvironment);
} // namespace
