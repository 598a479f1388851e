// The equaliser with its audio thread running, band edits from the message thread (an editor
// switching models and types and drawing the curves) and a host restoring states and taking
// chunks from a thread of its own at the same time, so that the load/save thread applies scenes
// while the message thread edits the same bands. Under the thread sanitiser (OVLIN_BUILD_TSAN)
// this is the race check; in every build it checks that the processor comes out consistent: each
// band's parameters carry the labels and ranges of the model it plays, and the last state the
// host gave is the one it holds.

#include "../../../framework/StateTestSupport.h"

#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/StateFormat.h"

#include <atomic>
#include <thread>

using namespace ovlin::test;

namespace
{
constexpr int stateLoads = 6;
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

juce::Array<FilterType> typesOf(int model)
{
    const auto instance = createFilterTopology(model);
    return getOfferedFilterTypes(*instance);
}

// A state with every band set and a model pattern of its own.
juce::MemoryBlock stateWithModels(int first)
{
    OvlinEQAP source;
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        const int model = (first + 5 * b) % numFilterTopologies;
        source.getBand(b)->bandSet = true;
        source.getBand(b)->bandEnabled = true;
        source.setBandTopology(b, (FilterTopologyType) model, true);
        const auto types = typesOf(model);
        source.setBandType(b, types[b % types.size()]);
    }
    // A learned controller on a band parameter, so applying the state also swaps mappings.
    MidiMessageParsed mapping(juce::MidiMessage::controllerEvent(1, 20 + first, 0), {});
    source.getBandParam(2, 0)->mapMidiCommand(mapping);
    return chunkOf(source);
}

int savedModel(const juce::MemoryBlock& chunk, int band)
{
    const auto state = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    return (int) state.getChildWithName(StateKeys::scene).getProperty("topology" + juce::String(band));
}
} // namespace

TEST(BandEditRaceEqualiser, EditsStateLoadsAndAudioAtOnce)
{
    clearApplicationFolders();
    const juce::MemoryBlock states[] = {stateWithModels(1), stateWithModels(4)};

    OvlinEQAP eq;
    eq.loadDefaultPresetOnPrepare = false;
    eq.prepareToPlay(rate, blockSize);
    ASSERT_TRUE(waitUntilIdle(eq));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> allFinite{true};
    std::thread audio([&]
                      {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!stop.load())
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.031)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, 0.25f * (float) std::sin(phase));
            eq.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                if (!std::isfinite(buffer.getSample(ch, blockSize - 1)))
                    allFinite = false;
            blocks.fetch_add(1);
            // About real time: the road's fade before a state is applied runs its course.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } });

    std::atomic<int> loadsDone{0};
    std::thread host([&]
                     {
        for (int k = 0; k < stateLoads; ++k)
        {
            const auto& chunk = states[k % 2];
            eq.setStateInformation(chunk.getData(), (int) chunk.getSize());
            // Chunks taken while the state is applied, as hosts do for their undo.
            const auto end = juce::Time::getMillisecondCounter() + 15000;
            while (eq.isLoading() && juce::Time::getMillisecondCounter() < end)
            {
                juce::MemoryBlock taken;
                eq.getStateInformation(taken);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            loadsDone.fetch_add(1);
        } });

    // The editor: one band edit after another until the host is done, the message loop turning in
    // between (the load thread needs it to swap MIDI mappings).
    int step = 0;
    while (loadsDone.load() < stateLoads)
    {
        const int band = step % OvlinEQAP::numBands;
        const int model = (step * 7 + 3) % numFilterTopologies;
        eq.setBandTopology(band, (FilterTopologyType) model, step % 2 == 0);
        const auto types = typesOf(model);
        eq.setBandType((band + 3) % OvlinEQAP::numBands, types[step % types.size()]);
        eq.refreshResponseCurves(300);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ++step;
    }
    host.join();
    EXPECT_GT(step, 0);

    // Last, one more state with nobody editing: it must be what the processor holds.
    const auto& last = states[1];
    eq.setStateInformation(last.getData(), (int) last.getSize());
    EXPECT_TRUE(waitUntilIdle(eq, 15000));
    const long seen = blocks.load();
    EXPECT_TRUE(runMessagesUntil([&]
                                 {
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            if (eq.getBand(b)->swapPending.load())
                return false;
        // The crossfades (10 ms) are over long before.
        return blocks.load() > seen + 40; },
                                 15000));
    stop = true;
    audio.join();
    EXPECT_TRUE(allFinite.load());

    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        auto* band = eq.getBand(b);
        EXPECT_EQ(band->currentModelNumber.load(), savedModel(last, b)) << "band " << b;
        for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
        {
            auto* param = eq.getBandParam(b, slot);
            const auto meta = band->getParamMeta(slot);
            if (meta.isEmpty())
                continue;
            EXPECT_EQ(param->getDisplayName(), meta.name) << "band " << b << " slot " << slot;
            const auto maxRange = param->getMaxRange();
            EXPECT_EQ(maxRange.start, meta.minimum) << "band " << b << " slot " << slot;
            EXPECT_EQ(maxRange.end, meta.maximum) << "band " << b << " slot " << slot;
            const auto current = param->getCurrentRange();
            EXPECT_GE(current.start, maxRange.start) << "band " << b << " slot " << slot;
            EXPECT_LE(current.end, maxRange.end) << "band " << b << " slot " << slot;
        }
    }
    clearApplicationFolders();
}
