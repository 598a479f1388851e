/*
 * Measures what MidiLearnHandler costs per audio sample under dense and sparse controller traffic.
 * Each run builds its own parameters, mappings, handler and MIDI block, replays that block until
 * enough samples are covered, then delivers the pending changes once, so setup and delivery are
 * part of the figure.
 */
#include "Bench.h"

#include "parameters/MidiLearnHandler.h"

#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

// A processor's worth of parameters (64, four of them mapped to controllers) and a block of
// controller traffic: the handler's audio-thread cost per sample of audio.
void runMidiBlocks(long numSamples, int messagesPerBlock)
{
    // Owns the parameters, while the array below holds plain pointers to them. Both are declared
    // before the handler, so they outlive it.
    std::vector<std::unique_ptr<MidiParam>> owned;
    juce::Array<MidiParam*> params;
    for (int i = 0; i < 64; ++i)
    {
        owned.push_back(std::make_unique<MidiParam>("Param " + juce::String(i), juce::NormalisableRange<float>{0.0f, 1.0f}));
        params.add(owned.back().get());
    }
    // Maps parameters 0, 16, 32 and 48 to controllers 20 to 23 on channel 1.
    for (int i = 0; i < 4; ++i)
    {
        MidiMessageParsed mapping(juce::MidiMessage::controllerEvent(1, 20 + i, 0), juce::String());
        params[i * 16]->mapMidiCommand(mapping);
    }

    MidiLearnHandler handler(params);
    juce::MidiBuffer midi;
    // Controllers cycle through 20 to 27, so in the dense row 16 of the 32 messages hit a mapped
    // one. Values stay within 0 to 127 (0, 37, 74, 111, 20 and so on), and positions are spread
    // evenly, 8 samples apart for 32 messages.
    for (int m = 0; m < messagesPerBlock; ++m)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + m % 8, (m * 37) % 128), m * blockSize / juce::jmax(1, messagesPerBlock));

    for (long done = 0; done < numSamples; done += blockSize)
        handler.processBlock(midi, false);
    handler.deliverPendingChanges();
}

ovlin::bench::Register denseRow{{"parameters: MidiLearnHandler, 64 params, 32 controllers per 256-sample block (ns per sample)", [](long n)
                                 { runMidiBlocks(n, 32); },
                                 sampleRate, 1 << 18}};

ovlin::bench::Register quietRow{{"parameters: MidiLearnHandler, 64 params, 1 controller per 256-sample block (ns per sample)", [](long n)
                                 { runMidiBlocks(n, 1); },
                                 sampleRate, 1 << 18}};
} // namespace
