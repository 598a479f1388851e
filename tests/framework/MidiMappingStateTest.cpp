#include "StateTestSupport.h"

using namespace ovlin::test;

// Learned MIDI mappings are part of a parameter's scene, so they come back with a whole state that
// a host saved and restores into a fresh instance, and the restored mapping drives the value.
TEST(MidiMappingState, MappingsSurviveAWholeStateRoundTrip)
{
    clearApplicationFolders();
    SceneEffect original;
    MidiMessageParsed controller(juce::MidiMessage::controllerEvent(3, 21, 0), juce::String("Pads"));
    ASSERT_TRUE(original.drive->mapMidiCommand(controller));
    MidiMessageParsed note(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), juce::String());
    ASSERT_TRUE(original.tone->mapMidiCommand(note));

    const auto chunk = chunkOf(original);
    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return restored.drive->isMappedToMidi() && restored.tone->isMappedToMidi(); }));

    ASSERT_EQ(restored.drive->getMappedMessages().size(), 1);
    const auto& cc = restored.drive->getMappedMessages().getFirst()->getMessage();
    EXPECT_TRUE(cc.isController());
    EXPECT_EQ(cc.getChannel(), 3);
    EXPECT_EQ(cc.getControllerNumber(), 21);
    ASSERT_EQ(restored.tone->getMappedMessages().size(), 1);
    EXPECT_TRUE(restored.tone->getMappedMessages().getFirst()->getMessage().isNoteOn());
    EXPECT_EQ(restored.tone->getMappedMessages().getFirst()->getMessage().getNoteNumber(), 60);

    // The restored mapping moves the value through the road.
    restored.setRateAndBufferSizeDetails(48000.0, 256);
    restored.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 21, 127), 0);
    restored.processBlock(buffer, midi);
    EXPECT_NEAR(restored.drive->getValue(), 1.0f, 1.0e-6f);
    restored.releaseResources();
    clearApplicationFolders();
}
