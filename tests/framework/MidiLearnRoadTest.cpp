/*
 * Feeds MIDI into processBlock and checks how parameters learn, follow, ignore and store mappings.
 * A parameter gets its mapping by being armed and hearing a message, by a direct mapping call, or
 * from a saved scene. Processors are prepared before their first block, and parameter values are
 * read straight after runBlock returns. Effect reactions and the adopted mapping of a learnt
 * controller need the message loop pumped first.
 */
#include "FrameworkTestSupport.h"
#include "parameters/MidiTestSupport.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

constexpr int blockSize = 256;
// No oversampling at this rate, so the internal buffer is the host's.
constexpr double rate = 96000.0;

// An effect with one published parameter of its own, as real effects have.
class LearningEffect final : public GainEffect
{
public:
    LearningEffect()
    {
        // The unique_ptr is handed over here, so drive is only a non-owning pointer for the tests
        // to use.
        drive = addMidiParam(std::make_unique<MidiParam>("Drive", juce::NormalisableRange<float>{0.0f, 10.0f}));
        initParams();
    }

    MidiParam* drive = nullptr;
};

// Processes one block in place: a caller that passes audio finds the output in that same buffer,
// and with null a silent stereo block is used and dropped.
void runBlock(InternalPlugin& processor, std::initializer_list<MidiBytes> events, juce::AudioBuffer<float>* audio = nullptr)
{
    juce::AudioBuffer<float> silence(2, blockSize);
    silence.clear();
    auto midi = midiBuffer(events);
    processor.processBlock(audio != nullptr ? *audio : silence, midi);
}

TEST(MidiLearnRoad, ArmReceiveAControllerThenTheNextOneMovesThePublishedParameter)
{
    LearningEffect effect;
    effect.setAsMasterProcessor();
    effect.prepareToPlay(rate, blockSize);
    ASSERT_GE(effect.drive->getParameterIndex(), 0);

    effect.drive->mapNextMidi();
    // The learning message only binds the controller. Applied as a value, 40 would give about 10 *
    // 40 / 127 = 3.15, but drive stays at 0.
    runBlock(effect, {cc(1, 21, 40)});
    EXPECT_FALSE(effect.drive->isMidiLearnEnabled());
    EXPECT_TRUE(effect.drive->isMappedToMidi());
    EXPECT_FLOAT_EQ(effect.drive->getParamValue(), 0.0f);

    runBlock(effect, {cc(1, 21, 127)});
    EXPECT_FLOAT_EQ(effect.drive->getParamValue(), 10.0f) << "the effect hears it in the same block";

    // The effect's parameter reaction and the adopted mapping arrive on the message thread.
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return !effect.reactions.empty() && effect.drive->getMappedMessages().size() == 1; }));
    // Reactions carry the normalised value, so 10 in the range 0 to 10 arrives as 1.
    EXPECT_EQ(effect.reactions.back().index, 0);
    EXPECT_FLOAT_EQ(effect.reactions.back().value, 1.0f);
}

TEST(MidiLearnRoad, ANoteMappedToEnabledSwitchesTheEffectOff)
{
    GainEffect effect(0.5f);
    effect.setAsMasterProcessor();
    effect.prepareToPlay(rate, blockSize);
    MidiMessageParsed mapping(message(noteOn(1, 48, 100)), nullptr);
    ASSERT_TRUE(effect.enabledParam.mapMidiCommand(mapping));
    ASSERT_EQ(effect.enabledParam.getButtonMode(), 1);

    auto audio = makeSine(2, blockSize, 1000.0, rate, 0.5f);
    // Kept as a copy because processBlock overwrites audio.
    const auto input = audio;
    runBlock(effect, {}, &audio);
    EXPECT_NEAR(audio.getSample(0, 100), 0.5f * input.getSample(0, 100), 1.0e-5f) << "Enabled: the effect's gain";

    runBlock(effect, {noteOn(1, 48, 100), noteOff(1, 48)});
    EXPECT_FLOAT_EQ(effect.enabledParam.getParamValue(), 0.0f) << "a toggle flips on the note-on and ignores the note-off";

    // The blend moves to dry over its smoothing time.
    for (int i = 0; i < 20; ++i)
    {
        // Refilled each time so that every block starts from the dry signal, not the previous
        // output. Twenty blocks of 256 samples at 96 kHz give the blend about 53 ms.
        audio = input;
        runBlock(effect, {}, &audio);
    }
    EXPECT_NEAR(audio.getSample(0, 100), input.getSample(0, 100), 1.0e-5f) << "Enabled off: dry";

    runBlock(effect, {noteOn(2, 48, 100)});
    EXPECT_FLOAT_EQ(effect.enabledParam.getParamValue(), 0.0f) << "another channel";
    runBlock(effect, {noteOn(1, 48, 100)});
    EXPECT_FLOAT_EQ(effect.enabledParam.getParamValue(), 1.0f);
}

TEST(MidiLearnRoad, OnlyTheMasterFeedsTheMonitorButEveryProcessorLearns)
{
    juce::SharedResourcePointer<RecentMidiMessages> recent;
    LearningEffect master, embedded;
    master.setAsMasterProcessor();
    master.prepareToPlay(rate, blockSize);
    embedded.prepareToPlay(rate, blockSize);
    embedded.drive->mapNextMidi();

    // The monitor is shared across the process and may already hold messages, so only differences
    // from this count are compared.
    const auto before = recent->getTotalCount();
    // Learning takes effect within a block: the first event binds the controller, the second moves
    // drive to 10.
    runBlock(embedded, {cc(3, 1, 1), cc(3, 1, 127)});
    EXPECT_EQ(recent->getTotalCount(), before);
    EXPECT_FLOAT_EQ(embedded.drive->getParamValue(), 10.0f);

    runBlock(master, {cc(3, 1, 1), noteOn(3, 1, 1)});
    EXPECT_EQ(recent->getTotalCount(), before + 2);
    EXPECT_FLOAT_EQ(master.drive->getParamValue(), 0.0f) << "mappings belong to each parameter";
}

TEST(MidiLearnRoad, MalformedMidiChangesNothing)
{
    LearningEffect effect;
    effect.setAsMasterProcessor();
    effect.prepareToPlay(rate, blockSize);
    MidiMessageParsed mapping(message(cc(1, 7, 0)), nullptr);
    effect.drive->mapMidiCommand(mapping);
    // Mid-range, so a wrongly accepted event could show as a move in either direction.
    effect.drive->setParamValue(5.0f);

    // The road's note table builds a juce::MidiMessage of each event, which asserts on a truncated
    // message in debug builds; that is not the learner's concern here.
    const ScopedExpectedAssertions roadAssertions;
    // In order: a sysex with controller bytes inside, a controller cut short, a data byte above
    // 127, a valid controller on another channel, and a program change.
    runBlock(effect, {{0xf0, 0xb0, 0x07, 0x7f, 0xf7}, {0xb0, 0x07}, {0xb0, 0x07, 0xff}, cc(2, 7, 127), {0xc0, 0x07}});
    EXPECT_FLOAT_EQ(effect.drive->getParamValue(), 5.0f);
}

TEST(MidiLearnRoad, MappingsSurviveTheProcessorsParameterScenes)
{
    // The processor's parameter scenes are the part of the host chunk that holds the mappings;
    // the whole chunk's round trip is checked separately.
    juce::ValueTree scene("scene");
    {
        LearningEffect saved;
        // Controllers 1 and 33 are a MIDI coarse and fine pair, 32 apart.
        MidiMessageParsed coarse(message(cc(1, 1, 0)), nullptr), fine(message(cc(1, 33, 0)), nullptr);
        saved.drive->mapMidiCommand(coarse);
        saved.drive->mapMidiCommand(fine);
        saved.drive->setAsFineMessage(message(cc(1, 33, 0)), true);
        saved.enabledParam.enableKeyLearn(true);
        saved.enabledParam.handleKeyPress(juce::KeyPress('e'), true);
        saved.saveParamScenes(scene);
        saved.enabledParam.saveScene(scene);
    }

    LearningEffect loaded;
    loaded.setAsMasterProcessor();
    loaded.prepareToPlay(rate, blockSize);
    // Going through XML text proves the mappings survive serialisation, not just a copy of the
    // tree.
    loaded.loadParamScenes(juce::ValueTree::fromXml(scene.toXmlString()));
    loaded.enabledParam.loadScene(scene);
    // Must stop the test on failure, since the next line indexes the second mapping.
    ASSERT_EQ(loaded.drive->getMappedMessages().size(), 2);
    EXPECT_TRUE(loaded.drive->getMappedMessages()[1]->isFine());
    EXPECT_EQ(loaded.enabledParam.getMappedKey(), juce::KeyPress('e'));

    runBlock(loaded, {cc(1, 1, 64), cc(1, 33, 64)});
    // Coarse and fine join into 14 bits: 64 * 128 + 64 = 8256, and 8256 / 16383 of the range is
    // about 5.039.
    EXPECT_NEAR(loaded.drive->getParamValue(), 10.0f * (64.0f * 128.0f + 64.0f) / 16383.0f, 1.0e-4f);
}
} // namespace
