// What a host sees of a restored state: the parameters hold the restored values when
// setStateInformation returns, values the host writes right after stay, the values it saves
// come back as the same floats, and the only program is named after the preset.

#include "StateTestSupport.h"

#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/StateFormat.h"
#include "parameters/AudioThread.h"

#include <thread>

using namespace ovlin::test;

namespace
{
class StateHostTest : public ::testing::Test
{
protected:
    void SetUp() override { clearApplicationFolders(); }
    void TearDown() override { clearApplicationFolders(); }
};

std::vector<float> hostValues(juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back(param->getValue());
    return values;
}

std::vector<float> plainValues(InternalPlugin& p)
{
    std::vector<float> values;
    for (int i = 0; i < p.getNumParams(); ++i)
        values.push_back(p.getMidiParam(i)->getUnmodulatedParamValue());
    return values;
}

// An equaliser whose bands use models and types other than a new one's, so their parameters have
// other names and ranges, with values a new instance does not have.
void makeDistinctiveEq(OvlinEQAP& eq)
{
    struct Band
    {
        int band;
        FilterTopologyType model;
        FilterType type;
    };
    for (const auto& b : {Band{0, linearSVF, lowShelf}, Band{1, biquadFilter, highPass}, Band{2, ladderFilter, lowPass}, Band{3, linearSVF, highShelf}, Band{5, saturatedSVF, bandPass}})
    {
        eq.getBand(b.band)->bandSet = true;
        eq.getBand(b.band)->bandEnabled = true;
        eq.setBandTopology(b.band, b.model, true);
        eq.setBandType(b.band, b.type);
    }
    // Positions near the top of each range: a range that is not the saved one clamps them.
    for (int band = 0; band < OvlinEQAP::numBands; ++band)
        for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
            eq.getBandParam(band, slot)->setValueNotifyingHost(0.93f - 0.07f * (float) slot - 0.011f * (float) band);
    eq.getPostGainParam()->setParamValue(-4.5f);
}
} // namespace

//==================================================================================================
TEST_F(StateHostTest, ParametersHoldTheRestoredValuesWhenTheRequestReturns)
{
    SceneEffect original;
    makeDistinctive(original);
    const auto chunk = chunkOf(original);

    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    // No message loop and no load thread yet: the values are there at once.
    EXPECT_EQ(parameterValues(restored), parameterValues(original));
    EXPECT_EQ(hostValues(restored), hostValues(original));

    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_EQ(restored.loadSceneCalls.load(), 1);
    EXPECT_EQ(restored.colour.load(), original.colour.load());
    EXPECT_EQ(parameterValues(restored), parameterValues(original));
}

TEST_F(StateHostTest, EqualiserBandsTakeTheirSavedRangesBeforeTheirValues)
{
    OvlinEQAP original;
    makeDistinctiveEq(original);
    const auto chunk = chunkOf(original);

    OvlinEQAP restored;
    // The test means something only when a new instance's ranges would clamp the saved values.
    int differentRanges = 0;
    for (int i = 0; i < original.getNumParams(); ++i)
        if (original.getMidiParam(i)->getMaxRange().end != restored.getMidiParam(i)->getMaxRange().end)
            ++differentRanges;
    ASSERT_GT(differentRanges, 3);

    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    EXPECT_EQ(plainValues(restored), plainValues(original));
    EXPECT_EQ(hostValues(restored), hostValues(original));
    for (int i = 0; i < original.getNumParams(); ++i)
        EXPECT_EQ(restored.getMidiParam(i)->getDisplayName(), original.getMidiParam(i)->getDisplayName()) << i;

    // The bands' models follow on the load thread without moving the values.
    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_EQ(restored.getBand(1)->getFilterType(), highPass);
    EXPECT_EQ(plainValues(restored), plainValues(original));
    EXPECT_EQ(hostValues(restored), hostValues(original));
}

TEST_F(StateHostTest, AValueTheHostWritesRightAfterTheStateStays)
{
    struct Case
    {
        const char* label;
        bool prepared;
        bool audioRunning;
    };
    for (const auto& c : {Case{"not prepared", false, false}, Case{"prepared, no audio", true, false}, Case{"audio running", true, true}})
    {
        SCOPED_TRACE(c.label);
        OvlinEQAP original;
        makeDistinctiveEq(original);
        const auto chunk = chunkOf(original);

        OvlinEQAP restored;
        restored.loadDefaultPresetOnPrepare = false;
        if (c.prepared)
            restored.prepareToPlay(48000.0, 256);

        std::atomic<bool> stopAudio{false};
        std::thread audio;
        if (c.audioRunning)
            audio = std::thread([&]
                                {
                                    juce::AudioBuffer<float> buffer(2, 256);
                                    juce::MidiBuffer midi;
                                    while (!stopAudio.load())
                                    {
                                        buffer.clear();
                                        restored.processBlock(buffer, midi);
                                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                    } });

        ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
        auto* freq = restored.getBandParam(2, 0);
        auto* gain = restored.getPostGainParam();
        freq->setValueNotifyingHost(0.25f);
        gain->setValueNotifyingHost(0.75f);

        // What the host saves meanwhile holds its writes too.
        const auto during = chunkOf(restored);
        ASSERT_TRUE(waitUntilIdle(restored));
        stopAudio = true;
        if (audio.joinable())
            audio.join();

        EXPECT_EQ(freq->getValue(), 0.25f);
        EXPECT_EQ(gain->getValue(), 0.75f);
        EXPECT_EQ(restored.getBandParam(2, 1)->getValue(), original.getBandParam(2, 1)->getValue());

        OvlinEQAP again;
        ASSERT_TRUE(again.applyStateChunk(during.getData(), (int) during.getSize()));
        EXPECT_EQ(again.getBandParam(2, 0)->getValue(), 0.25f);
        EXPECT_EQ(again.getPostGainParam()->getValue(), 0.75f);
        EXPECT_EQ(again.getBandParam(3, 1)->getValue(), original.getBandParam(3, 1)->getValue());
        ASSERT_TRUE(waitUntilIdle(again));
        restored.releaseResources();
    }
}

// Inside an audio block nothing is relabelled or waited for: the load thread does all of it.
TEST_F(StateHostTest, AStateGivenInsideAnAudioBlockIsLeftToTheLoadThread)
{
    SceneEffect original;
    makeDistinctive(original);
    const auto chunk = chunkOf(original);

    SceneEffect restored;
    bool accepted = false;
    std::thread audio([&]
                      {
                          AudioThread::markCurrent();
                          const AudioThread::ScopedBlock insideBlock;
                          accepted = restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()); });
    audio.join();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_EQ(parameterValues(restored), parameterValues(original));
    EXPECT_EQ(restored.loadSceneCalls.load(), 1);
}

TEST_F(StateHostTest, ANewerStateEndsTheApplicationOfAnOlderOne)
{
    OvlinEQAP first, second;
    makeDistinctiveEq(first);
    second.setBandTopology(0, ladderFilter, true);
    second.setBandType(0, highPass);
    second.getBandParam(0, 0)->setValueNotifyingHost(0.4f);
    const auto a = chunkOf(first), b = chunkOf(second);

    OvlinEQAP restored;
    restored.prepareToPlay(48000.0, 256); // prepared but silent: the first job waits for its fade
    ASSERT_TRUE(restored.applyStateChunk(a.getData(), (int) a.getSize()));
    ASSERT_TRUE(restored.applyStateChunk(b.getData(), (int) b.getSize()));
    EXPECT_EQ(plainValues(restored), plainValues(second));
    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_EQ(plainValues(restored), plainValues(second));
    EXPECT_EQ(hostValues(restored), hostValues(second));
    EXPECT_EQ(restored.getBand(0)->getFilterType(), highPass);
    EXPECT_EQ(restored.getBand(1)->getFilterType(), peak);
    restored.releaseResources();
}

TEST_F(StateHostTest, MidiMappingsComeWithTheStateOnEveryThread)
{
    SceneEffect original;
    MidiMessageParsed controller(juce::MidiMessage::controllerEvent(1, 21, 0), juce::String());
    ASSERT_TRUE(original.drive->mapMidiCommand(controller));
    const auto chunk = chunkOf(original);

    for (bool onMessageThread : {true, false})
    {
        SCOPED_TRACE(onMessageThread ? "message thread" : "another thread");
        SceneEffect restored;
        if (onMessageThread)
        {
            ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
            EXPECT_EQ(restored.drive->getMappedMessages().size(), 1) << "at once";
        }
        else
        {
            std::thread other([&]
                              { restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()); });
            other.join();
        }
        ASSERT_TRUE(waitUntilIdle(restored));
        EXPECT_EQ(restored.drive->getMappedMessages().size(), 1);
    }
}

//==================================================================================================
// The host writes positions; the same floats must come back after a round trip through the host
// chunk and through a preset file. Low frequencies sit where the mel axis is steepest, so a
// position there is far from the position of the frequency it plays once that is snapped to 0.1 Hz.
TEST_F(StateHostTest, SavedPositionsComeBackAsTheSameFloats)
{
    OvlinEQAP reference;
    std::vector<float> positions = {0.0f, 1.0e-6f, 0.001f, 0.0049f, 0.01f, 0.0153f, 0.02f, 0.0427f, 0.0722f, 0.0723f, 0.1f, 0.25f, 0.5f, 0.77777f, 0.999f, 0.9999999f, 1.0f};
    // Positions that play 20.0, 20.1, 20.2, 27.6 Hz, read from the parameter's text.
    auto* freq = reference.getBandParam(3, 0);
    for (const char* text : {"20", "20.1", "20.2", "21.35", "27.6", "19999.9", "20000"})
        positions.push_back(freq->getValueForText(text));

    for (const float x : positions)
    {
        SCOPED_TRACE(x);
        OvlinEQAP original;
        for (int band = 0; band < OvlinEQAP::numBands; ++band)
            original.getBandParam(band, 0)->setValueNotifyingHost(x);
        original.getBandParam(1, 1)->setValueNotifyingHost(x);
        original.getPostGainParam()->setValueNotifyingHost(x);
        const auto written = hostValues(original);
        // What the host wrote is what it reads.
        EXPECT_EQ(original.getBandParam(3, 0)->getValue(), x);

        const auto chunk = chunkOf(original);
        OvlinEQAP fromChunk;
        ASSERT_TRUE(fromChunk.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
        EXPECT_EQ(hostValues(fromChunk), written);
        EXPECT_EQ(plainValues(fromChunk), plainValues(original));

        const auto text = StateFormat::presetText(StateFormat::readChunk(chunk.getData(), (int) chunk.getSize()));
        const auto preset = StateFormat::parsePreset(text);
        const auto presetChunk = StateFormat::writeChunk(preset);
        OvlinEQAP fromPreset;
        ASSERT_TRUE(fromPreset.applyStateChunk(presetChunk.getData(), (int) presetChunk.getSize()));
        EXPECT_EQ(hostValues(fromPreset), written);
        EXPECT_EQ(plainValues(fromPreset), plainValues(original));

        ASSERT_TRUE(waitUntilIdle(fromChunk));
        ASSERT_TRUE(waitUntilIdle(fromPreset));
        EXPECT_EQ(hostValues(fromChunk), written);
        EXPECT_EQ(hostValues(fromPreset), written);
    }
}

//==================================================================================================
TEST_F(StateHostTest, TheOnlyProgramIsNamedAfterTheCurrentPreset)
{
    SceneEffect fx;
    EXPECT_EQ(fx.getNumPrograms(), 1);
    EXPECT_EQ(fx.getProgramName(0), juce::String("Default"));

    fx.setPresetProperty("name", "WarmLows");
    EXPECT_EQ(fx.getProgramName(0), juce::String("WarmLows"));
    ASSERT_TRUE(fx.saveCurrentPreset());

    SceneEffect other;
    ASSERT_TRUE(other.loadPreset("WarmLows", false));
    EXPECT_EQ(other.getProgramName(0), juce::String("WarmLows"));
    ASSERT_TRUE(waitUntilIdle(other));

    other.newProgram();
    EXPECT_EQ(other.getProgramName(0), juce::String("Default"));
}

//==================================================================================================
// A state applied on the load thread tells the host its program may have changed, and the host
// hears it on the message thread, where its listeners (a VST3 edit controller) are torn down.
TEST_F(StateHostTest, TheHostHearsOfAProgramChangeOnTheMessageThreadOnly)
{
    SceneEffect original;
    makeDistinctive(original);
    const auto chunk = chunkOf(original);

    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (!details.programChanged)
                return;
            ++calls;
            if (!juce::MessageManager::existsAndIsCurrentThread())
                ++offMessageThread;
        }
        std::atomic<int> calls{0}, offMessageThread{0};
    } host;

    SceneEffect restored;
    restored.addListener(&host);
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_TRUE(runMessagesUntil([&]
                                 { return host.calls.load() > 0; }));
    EXPECT_EQ(host.offMessageThread.load(), 0);
    restored.removeListener(&host);
}
