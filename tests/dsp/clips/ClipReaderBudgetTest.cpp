// A FLAC file whose frames send the decoder's seek round for ever (found by the fuzzer: 693
// bytes): the clip loader gives up on it within a bound of reads and leaves an empty clip, instead
// of a loader thread that never returns and can never be stopped.

#include "DeclaredLengthSupport.h"
#include "SeekNeverEndsFlac.h"

#include "dsp/clips/AudioClip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using ovlin::test::clips::ScratchFolder;

using ovlin::test::clips::seekNeverEnds;

TEST(ClipReaderBudget, AFlacWhoseSeekNeverEndsIsGivenUpAndLeavesAnEmptyClip)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("fuzzed.flac");
    ASSERT_TRUE(file.replaceWithData(seekNeverEnds, sizeof(seekNeverEnds) - 1));

    struct Run
    {
        AudioClip clip;
        std::atomic<bool> done{false};
    };
    // Made and ended on this thread (the clip's listeners belong to the message thread), loaded
    // on another, which is left behind with the run if it hangs.
    auto run = std::make_shared<Run>();
    run->clip.setEngineSampleRate(48000.0f);
    std::thread([run, file]
                {
                    run->clip.loadFileToClip(file, true);
                    run->done = true; })
        .detach();
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (!run->done && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(5);
    ASSERT_TRUE(run->done.load()) << "the load did not end";
    EXPECT_EQ(run->clip.getNumSamples(), 0);
    // The thread let go of its copy when it finished.
    while (run.use_count() > 1)
        juce::Thread::sleep(1);
    run.reset();
}
} // namespace
