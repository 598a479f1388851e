// Two threads asking one band for new models while its audio thread plays: the pending models are
// built, handed over and freed by one thread at a time. Run under the thread sanitiser
// (OVLIN_SANITIZE=thread) this is the check of the hand-over; in every build it checks that the band
// ends on the model last asked for and keeps playing.

#include "dsp/filters/CreativeFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int requestsPerThread = 40;
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
} // namespace

TEST(BandEditRace, TwoThreadsRequestModelsWhileTheBandPlays)
{
    CreativeFilter band;
    band.setFilterType(lowPass);
    band.setCutoff(2000.0f);
    band.setResonance(0.707f);
    band.setOrder(12.0f);
    band.prepare({rate, (juce::uint32) blockSize, 2});

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> allFinite{true};
    // The crossfade position is the audio thread's own: it says after each block whether the band
    // still fades, and the test reads only that.
    std::atomic<bool> crossfading{false};
    std::thread audio([&]
                      {
        juce::AudioBuffer<float> buffer(2, blockSize);
        double phase = 0.0;
        while (!stop.load())
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.05)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, 0.5f * (float) std::sin(phase));
            juce::dsp::AudioBlock<float> block(buffer);
            band.process(juce::dsp::ProcessContextReplacing<float>(block));
            if (!std::isfinite(buffer.getSample(0, blockSize - 1)) || !std::isfinite(buffer.getSample(1, blockSize - 1)))
                allFinite = false;
            crossfading.store(band.isCrossfading());
            blocks.fetch_add(1);
            std::this_thread::yield();
        } });

    // One thread through the one-step request, the other the way older callers do it, in three
    // steps: neither may free or replace the other's pending models.
    auto requester = [&](int first, bool oneStep)
    {
        for (int k = 0; k < requestsPerThread; ++k)
        {
            const auto model = (FilterTopologyType) ((first + 3 * k) % numFilterTopologies);
            if (oneStep)
            {
                band.requestTopology(model);
            }
            else
            {
                band.setTopology(model);
                band.prepareSwap(model);
                band.swapPending = true;
            }
            band.getMagnitudeForFrequency(1000.0f, (float) rate);
        }
    };
    std::thread second([&]
                       { requester(1, false); });
    requester(0, true);
    second.join();

    // The last word: both threads done, one more request that the audio thread installs.
    band.requestTopology(korg35Filter);
    const long seen = blocks.load();
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while ((band.swapPending.load() || crossfading.load() || blocks.load() < seen + 40) && juce::Time::getMillisecondCounter() < end)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ(band.currentModelNumber.load(), (int) korg35Filter);
    EXPECT_FALSE(band.swapPending.load());
    EXPECT_TRUE(allFinite.load());
}

// A number the factory does not know asks for a CleanSVF, and the band says so.
TEST(BandEditRace, UnknownModelNumbersInstallACleanSVF)
{
    CreativeFilter band;
    band.prepare({rate, (juce::uint32) blockSize, 2});
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    for (const int number : {-1, 40, std::numeric_limits<int>::max()})
    {
        band.requestTopology((FilterTopologyType) linearSVF);
        juce::dsp::AudioBlock<float> block(buffer);
        band.process(juce::dsp::ProcessContextReplacing<float>(block));
        band.requestTopology((FilterTopologyType) number);
        band.process(juce::dsp::ProcessContextReplacing<float>(block));
        EXPECT_EQ(band.currentModelNumber.load(), (int) cleanSVF) << number;
    }
}
