// Stopping the library's workers while they wait: on a service that never answers or one that
// trickles, or behind a lock another thread holds. A killed juce::Thread aborts the whole process
// on Linux (the forced unwind cannot be swallowed), so each case runs in a child process of its
// own and must end there normally: no abort, no "killing thread by force", each stop prompt.
#include "common/OfflineGuard.h"
#include "AudioScanTestSupport.h"

#include "../online/support/LoopbackService.h"
#include "framework/ThreadStop.h"
#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"

#include <cstdio>
#include <thread>

using namespace ovlin::test;

namespace
{
juce::String toJuce(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Remembers whether JUCE said it killed a thread; every line goes on to the suite's logger.
// Also ends a child that hangs (a killed thread can leave a lock held for good).
class KillLineWatch : public juce::Logger
{
public:
    KillLineWatch() : previous(juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger(this);
        std::thread([]
                    {
                        std::this_thread::sleep_for(std::chrono::seconds(hangSeconds));
                        std::fprintf(stderr, "the case hung\n");
                        std::fflush(stderr);
                        std::_Exit(2); })
            .detach();
    }
    static constexpr int hangSeconds = 30;
    ~KillLineWatch() override { juce::Logger::setCurrentLogger(previous); }
    bool sawKill() const { return killed.load(); }

private:
    void logMessage(const juce::String& message) override
    {
        if (message.contains("killing thread by force"))
            killed.store(true);
        if (previous != nullptr)
            previous->writeToLog(message);
    }
    juce::Logger* previous;
    std::atomic<bool> killed{false};
};

// What a child reports: nothing when all went well.
struct Outcome
{
    std::string failure;
    void expect(bool ok, const std::string& what)
    {
        if (!ok && failure.empty())
            failure = what;
    }
};

// Ends the child with what it found: 0 only when the case held and no test expectation failed.
[[noreturn]] void endChild(const Outcome& outcome, const KillLineWatch& watch)
{
    std::string failure = outcome.failure;
    if (failure.empty() && watch.sawKill())
        failure = "a thread was killed";
    if (failure.empty() && ::testing::Test::HasFailure())
        failure = "an expectation failed in the child";
    if (failure.empty() && ovlin::threads::overstayCount() != 0)
        failure = "a stop waited past the overstay bound";
    std::fprintf(stderr, "%s\n", failure.empty() ? "case held" : failure.c_str());
    std::fflush(stderr);
    std::_Exit(failure.empty() ? 0 : 1);
}

enum class Service
{
    silent,    // accepts the request and never answers
    trickling, // answers one byte at a time, slowly
};
const char* nameOf(Service s) { return s == Service::silent ? "silent" : "trickling"; }

class WorkerStopTest : public AudioScanTest,
                       public ::testing::WithParamInterface<Service>
{
protected:
    void SetUp() override
    {
        AudioScanTest::SetUp();
        API_Adaptor::setApiBase(toJuce(service.base()));
        if (GetParam() == Service::silent)
            service.setFault("/presets/get_preset/", Fault::stall);
        else
            service.setFault("/presets/get_preset/", Fault::drip, 100);
        // A child process re-runs this test from the start: the parent's threads do not survive
        // a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override
    {
        library.reset();
        service.stop();
        API_Adaptor::setApiBase(offlineServiceBase);
        AudioScanTest::TearDown();
    }
    void addPack(int id, const juce::String& name, int presetCount)
    {
        addPackRecord(*library, id, name, presetCount);
    }
    // Starts a pack download and waits until its first preset lookup is at the service.
    bool downloadWaitingOnTheService(int packId, Outcome& outcome)
    {
        const auto before = service.countTo("/presets/get_preset/");
        library->downloadPack("Ovlin EQ", packId);
        const bool reached = runMessagesUntil([&]
                                              { return service.countTo("/presets/get_preset/") > before; });
        outcome.expect(reached, "the lookup never reached the service");
        // Let the call settle into its wait for the reply.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
        return reached;
    }

    LoopbackService service;
};

constexpr double promptMs = 1000.0;

TEST_P(WorkerStopTest, CancellingAPackDownloadWaitingOnTheServiceEndsItPromptly)
{
    EXPECT_EXIT(
        {
            KillLineWatch watch;
            Outcome outcome;
            makeLibrary();
            addPack(5, "Waiting", 20);
            if (downloadWaitingOnTheService(5, outcome))
            {
                const auto t0 = nowMs();
                library->cancelPackDownload();
                const auto took = nowMs() - t0;
                outcome.expect(took < promptMs, "the cancel took " + std::to_string((int) took) + " ms");
                outcome.expect(!library->isDownloadingPack(5), "the pack still downloads");
                outcome.expect(!library->getPackDownloader().isThreadRunning(), "the downloader still runs");
            }
            library.reset();
            endChild(outcome, watch);
        },
        ::testing::ExitedWithCode(0), "case held")
        << nameOf(GetParam());
}

TEST_P(WorkerStopTest, ASecondPackDownloadReplacesOneWaitingOnTheServicePromptly)
{
    EXPECT_EXIT(
        {
            KillLineWatch watch;
            Outcome outcome;
            makeLibrary();
            addPack(5, "First", 20);
            addPack(6, "Second", 20);
            if (downloadWaitingOnTheService(5, outcome))
            {
                const auto t0 = nowMs();
                library->downloadPack("Ovlin EQ", 6);
                const auto took = nowMs() - t0;
                outcome.expect(took < promptMs, "starting the second took " + std::to_string((int) took) + " ms");
                outcome.expect(library->isDownloadingPack(6) && !library->isDownloadingPack(5), "the second did not replace the first");
                const bool asked = runMessagesUntil([&]
                                                    {
                                                        for (const auto& r : service.requestsTo("/presets/get_preset/"))
                                                            if (juce::String(r.field("preset_name")).startsWith("Second"))
                                                                return true;
                                                        return false; });
                outcome.expect(asked, "the second pack's lookup never reached the service");
            }
            const auto t0 = nowMs();
            library.reset();
            outcome.expect(nowMs() - t0 < promptMs, "deleting the library took too long");
            endChild(outcome, watch);
        },
        ::testing::ExitedWithCode(0), "case held")
        << nameOf(GetParam());
}

// A long pass of another thread (a browser's search over a big library) holds the library's lock
// while the library is deleted mid-scan: the scanner, waiting for that lock, is not killed, and
// the deletion ends soon after the pass lets go.
TEST_P(WorkerStopTest, DeletingTheLibraryDuringAScanBehindALongPassKillsNothing)
{
    EXPECT_EXIT(
        {
            KillLineWatch watch;
            Outcome outcome;
            makeLibrary();
            addPack(5, "Waiting", 20);
            for (int i = 0; i < 300; ++i)
                writeAudio(root.getChildFile("clip " + juce::String(i) + ".wav"), 0.05);

            // A pack download and the scan are both under way; then the pass takes the lock
            // between two of the scan's files.
            library->downloadPack("Ovlin EQ", 5);
            juce::FileSearchPath paths;
            paths.add(root);
            library->rescanLibrary(paths);

            constexpr int holdMs = 1300;
            std::atomic<bool> holding{false};
            std::thread pass([&]
                             {
                                 const juce::ScopedLock sl(library->libraryLock);
                                 holding.store(true);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(holdMs)); });
            while (!holding.load())
                std::this_thread::yield();
            const auto passStarted = nowMs();
            juce::Thread::sleep(100);
            outcome.expect(library->isScanning(), "the scan was not under way");

            library.reset();
            const auto took = nowMs() - passStarted;
            pass.join();
            outcome.expect(took < holdMs + promptMs, "the deletion took " + std::to_string((int) took) + " ms");
            endChild(outcome, watch);
        },
        ::testing::ExitedWithCode(0), "case held")
        << nameOf(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Services, WorkerStopTest, ::testing::Values(Service::silent, Service::trickling),
                         [](const auto& info)
                         { return std::string(nameOf(info.param)); });
} // namespace
