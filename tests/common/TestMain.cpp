#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace ovlin::test::detail
{
extern std::atomic<int> expectedAssertionScopes;
extern std::atomic<int> expectedAssertionCount;
} // namespace ovlin::test::detail

namespace
{
// Every JUCE assertion fails the running test, unless a test has said it expects some.
class AssertionsFailTests final : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (! message.startsWith("JUCE Assertion failure"))
            return;

        if (ovlin::test::detail::expectedAssertionScopes.load() > 0)
        {
            ++ovlin::test::detail::expectedAssertionCount;
            return;
        }
        ADD_FAILURE() << message;
    }
};

std::string makePrivateHome()
{
    char pattern[] = "/tmp/ovlin-test-home-XXXXXX";
    if (const char* dir = mkdtemp(pattern))
        return dir;
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    // Tests never touch the real user's application data.
    const auto home = makePrivateHome();
    if (! home.empty())
    {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    ::testing::InitGoogleTest(&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        AssertionsFailTests logger;
        juce::Logger::setCurrentLogger(&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger(nullptr);
    }

    if (! home.empty())
        juce::File(home).deleteRecursively();
    return result;
}
