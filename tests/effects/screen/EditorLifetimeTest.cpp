// Each editor of these effects, as the factory's effect opens it in its frame, opened on the
// display and closed again and again while another thread runs the effect's audio.

#include "EditorsTestSupport.h"

#include "../time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace fxui_test;

namespace
{
class EditorLifetime : public EditorTest, public ::testing::WithParamInterface<int>
{
};

// Runs blocks of a quiet sine through the effect on its own thread until stopped.
class AudioThread
{
public:
    explicit AudioThread(InternalPlugin& p) : effect(p)
    {
        effect.prepareToPlay(48000.0, 256);
        thread = std::thread([this]
                             {
            auto input = timefx_test::sine(2, 256, 330.0, 48000.0, 0.3f);
            juce::MidiBuffer midi;
            while (!stopping.load())
            {
                juce::AudioBuffer<float> block(input);
                effect.processBlock(block, midi);
                ++blocks;
                std::this_thread::yield();
            } });
    }
    ~AudioThread()
    {
        stopping = true;
        thread.join();
    }
    std::atomic<int> blocks{0};

private:
    InternalPlugin& effect;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace

TEST_P(EditorLifetime, OpensAndClosesWhileAudioRuns)
{
    auto effect = timefx_test::makeEffect(GetParam());
    ASSERT_NE(effect, nullptr);
    {
        AudioThread audio(*effect);
        for (int round = 0; round < 4; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditor());
            ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
            show(*editor);
            pump(60);
            editor.reset();
            pump(10);
        }
        EXPECT_TRUE(pumpUntil([&audio]
                              { return audio.blocks.load() > 20; }));
    }
}

// 39 impulse-response reverb, 10 algorithmic reverb, 18 overdrive, 41 saturator, 31 pitch shifter.
INSTANTIATE_TEST_SUITE_P(Editors, EditorLifetime, ::testing::Values(39, 10, 18, 41, 31), [](const auto& info)
                         { return "Type" + std::to_string(info.param); });
