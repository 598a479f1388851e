// The suite never opens a real browser: a GoogleTest environment puts a recorder in its place for
// the whole run.

#include "OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace ovlin::test
{
namespace
{
std::mutex browserLock;
std::vector<juce::String> opened;

class RecordingBrowserEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ovlin::online::setBrowserOpener([](const juce::URL& url)
                                        {
                                            std::lock_guard<std::mutex> l(browserLock);
                                            opened.push_back(url.toString(true));
                                            return true; });
    }
    void TearDown() override { ovlin::online::setBrowserOpener(nullptr); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new RecordingBrowserEnvironment);
} // namespace

std::vector<juce::String> openedBrowserAddresses()
{
    std::lock_guard<std::mutex> l(browserLock);
    return opened;
}

void clearOpenedBrowserAddresses()
{
    std::lock_guard<std::mutex> l(browserLock);
    opened.clear();
}
} // namespace ovlin::test
