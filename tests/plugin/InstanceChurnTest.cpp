// Hosts create and delete instances quickly (a scan, a session with many tracks, undo of an insert)
// and do it on threads of their own while the plug-in's message thread runs its timers. A few
// hundred instances, each given a state with a MIDI-learned parameter and played audio and MIDI
// that moves it, are made and deleted in both built formats and in this process.

#include "PluginHostSupport.h"
#include "common/Levels.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/InternalPluginInstance.h"
#include "parameters/MidiLearnHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace ovlin::test;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int controller = 20;

MidiParam* findMidiParam(InternalPlugin& processor, const juce::String& name)
{
    for (int i = 0; i < processor.getNumParams(); ++i)
        if (auto* p = processor.getMidiParam(i); p != nullptr && p->getName(100) == name)
            return p;
    return nullptr;
}

// A state in which controller 20 on channel 1 drives "Freq 1", saved by an equaliser of this
// process.
juce::MemoryBlock stateWithLearnedFrequency()
{
    auto eq = makeInternalPlugin<OvlinEQAP>();
    auto* freq = findMidiParam(*eq, "Freq 1");
    EXPECT_NE(freq, nullptr);
    if (freq != nullptr)
    {
        MidiMessageParsed mapping(juce::MidiMessage::controllerEvent(1, controller, 0), nullptr);
        EXPECT_TRUE(freq->mapMidiCommand(mapping));
    }
    juce::MemoryBlock chunk;
    eq->getStateInformation(chunk);
    return chunk;
}

// A few blocks of a tone with the learned controller (and a note) moving in each.
void play(juce::AudioProcessor& processor, int instance, int numBlocks)
{
    juce::AudioBuffer<float> audio(2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                audio.setSample(ch, i, 0.25f * (float) std::sin(0.05 * (b * block + i)));
        midi.clear();
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, (instance * 37 + b * 11) % 128), 0);
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + b % 12, (juce::uint8) 100), block / 2);
        midi.addEvent(juce::MidiMessage::noteOff(1, 60 + b % 12), block - 1);
        processor.processBlock(audio, midi);
    }
}

// Every few instances live across a few deliveries of the MIDI-learn timer, so deletion meets
// deliveries in progress as well as none.
int lifeBlocks(int instance)
{
    return 1 + instance % 4;
}
bool waitsForDeliveries(int instance)
{
    return instance % 5 == 0;
}

// A host's own chunk of the format (each wraps the plug-in's state its own way), taken from an
// instance whose band 1 the host moved.
juce::MemoryBlock hostChunk(juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    juce::String error;
    auto plugin = format.createInstanceFromDescription(description, rate, block, error);
    EXPECT_NE(plugin, nullptr) << error;
    juce::MemoryBlock chunk;
    if (plugin == nullptr)
        return chunk;
    if (auto* freq = findParameter(*plugin, "Freq 1"))
        freq->setValueNotifyingHost(0.3f);
    plugin->getStateInformation(chunk);
    return chunk;
}

// Through JUCE's hosting: every third instance gets a state, every instance audio, MIDI and host
// automation of "Mix" and "Freq 1" between blocks (which the plug-in hears on its audio thread).
TEST(InstanceChurn, ManyInstancesWithAudioAndMidiInEachFormat)
{
    constexpr int instancesPerFormat = 120;

    for (const auto f : {Format::vst3, Format::lv2})
    {
        SCOPED_TRACE(formatName(f));
        auto format = makeFormat(f);
        const auto description = findOvlinEq(*format, f);
        ASSERT_NE(description, nullptr);
        const auto chunk = hostChunk(*format, *description);
        ASSERT_GT(chunk.getSize(), 0u);

        for (int i = 0; i < instancesPerFormat; ++i)
        {
            juce::String error;
            auto plugin = format->createInstanceFromDescription(*description, rate, block, error);
            ASSERT_NE(plugin, nullptr) << error << " (instance " << i << ")";
            if (i % 3 == 0)
                plugin->setStateInformation(chunk.getData(), (int) chunk.getSize());
            prepareStereo(*plugin, rate, block);
            auto* mix = findParameter(*plugin, "Mix");
            auto* freq = findParameter(*plugin, "Freq 1");
            ASSERT_TRUE(mix != nullptr && freq != nullptr);
            for (int b = 0; b < lifeBlocks(i); ++b)
            {
                mix->setValueNotifyingHost((float) ((i + b) % 3) / 2.0f);
                freq->setValueNotifyingHost((float) ((i * 7 + b) % 10) / 10.0f);
                play(*plugin, i, 1);
            }
            if (waitsForDeliveries(i))
            {
                juce::Thread::sleep(2 * MidiLearnHandler::deliveryIntervalMs);
                play(*plugin, i, 1);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            plugin->releaseResources();
        }

        // A last one still plays.
        juce::String error;
        auto plugin = format->createInstanceFromDescription(*description, rate, block, error);
        ASSERT_NE(plugin, nullptr) << error;
        prepareStereo(*plugin, rate, block);
        juce::AudioBuffer<float> audio(2, block);
        float peak = 0.0f;
        for (int attempt = 0; attempt < 400 && peak < 0.1f; ++attempt)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < block; ++n)
                    audio.setSample(ch, n, 0.25f * (float) std::sin(0.05 * n));
            juce::MidiBuffer midi;
            plugin->processBlock(audio, midi);
            peak = peakCountingNonFiniteAsHuge(audio);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 2.0f);
        plugin->releaseResources();
    }
}

// In this process, as the LV2 wrapper does it: instances made, played and deleted on a host thread
// of their own while this (the message) thread runs the timers.
TEST(InstanceChurn, ManyInstancesOnAHostThreadWhileTheMessageThreadRuns)
{
    constexpr int instances = 300;
    const auto chunk = stateWithLearnedFrequency();
    std::atomic<int> made{0};
    std::atomic<bool> done{false};

    std::thread host([&]
                     {
                         for (int i = 0; i < instances; ++i)
                         {
                             auto eq = makeInternalPlugin<OvlinEQAP>();
                             if (i % 2 == 0)
                                 eq->setStateInformation(chunk.getData(), (int) chunk.getSize());
                             eq->setPlayConfigDetails(2, 2, rate, block);
                             eq->prepareToPlay(rate, block);
                             play(*eq, i, lifeBlocks(i));
                             if (waitsForDeliveries(i))
                             {
                                 juce::Thread::sleep(2 * MidiLearnHandler::deliveryIntervalMs);
                                 play(*eq, i, 1);
                             }
                             eq->releaseResources();
                             eq.reset();
                             ++made;
                         }
                         done.store(true); });

    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(made.load(), instances);

    // The state's mapping still works in a last one: the controller moves "Freq 1".
    auto eq = makeInternalPlugin<OvlinEQAP>();
    eq->setStateInformation(chunk.getData(), (int) chunk.getSize());
    eq->setPlayConfigDetails(2, 2, rate, block);
    eq->prepareToPlay(rate, block);
    auto* freq = findMidiParam(*eq, "Freq 1");
    ASSERT_NE(freq, nullptr);
    bool moved = false;
    for (int attempt = 0; attempt < 1000 && !moved; ++attempt)
    {
        juce::AudioBuffer<float> audio(2, block);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 127), 0);
        eq->processBlock(audio, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        moved = freq->isMappedToMidi() && std::abs(freq->getValue() - 1.0f) < 1.0e-3f;
    }
    EXPECT_TRUE(moved) << "Freq 1 reads " << freq->getValue();
}
} // namespace
