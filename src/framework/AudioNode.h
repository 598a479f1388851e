#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "framework/RunningRMS.h"
#include "parameters/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <limits>

class MySharedData;

// A tap / channel strip of a processor: volume, pan, mute and solo applied in place, level meters
// (running RMS and peak per channel) and one scope queue per channel. Each processor owns two,
// "in" and "out"; effects may add further ones as channel strips.
//
// Its four parameters are its own: they are in no processor's parameter array and never published.
//
// Threads: processAudio() on the audio thread; the level getters and getLockFreeQueue() from
// readers (message thread); prepare() while the owner is not processing.
class AudioNode
{
public:
    static constexpr int numMeteredChannels = 2;
    static constexpr int scopeQueueSize = 1024;
    static constexpr float volumeMinDb = -80.0f, volumeMaxDb = 6.0f, volumeMidDb = -12.0f;
    // At or below this level the strip is silent.
    static constexpr float silenceDb = -100.0f;
    // A gain change from 0 to 1 takes this long, whatever the size of the blocks.
    static constexpr double gainSlewSeconds = 0.01;
    static constexpr double meterWindowSeconds = 0.1;
    // The scope queues get about this many values per second.
    static constexpr double scopeRateHz = 11025.0;

    // Nodes whose Solo matters to one another (the bands of a multiband effect, say): while any
    // member is soloed, every member that is not is silent. A node without a group treats Solo as
    // a flag for its owner and applies nothing for it. Members are set up on the message thread
    // before audio runs.
    struct SoloGroup
    {
        juce::Array<AudioNode*> members;
        bool anySoloed() const;
    };

    explicit AudioNode(juce::String name);
    ~AudioNode();

    const juce::String& getName() const noexcept { return nodeName; }

    // Sets the rate the strip's gain slew, meters and scope decimation work at and puts every gain
    // on its target. Allocates; never on the audio thread.
    void prepare(double sampleRate, int maximumBlockSize);
    double getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }

    // Volume (10^(dB/20); -100 dB and below is silent), pan, mute and solo applied in place through
    // a per-sample gain that moves towards its target by a limited step per sample; then meters
    // and scope queues are fed. Does nothing while the rate is 0: the strip's own rate once
    // prepared, else the process's internal sample rate.
    void processAudio(juce::AudioBuffer<float>& buffer);

    // Linear running RMS of channel 0 or 1, -1 for the mean of both; marks metering as wanted.
    float getOutputLevel(int channel);
    // Linear peak of channel 0 or 1, -1 for the larger; marks metering as wanted.
    float getPeakLevel(int channel);

    // The scope queue of channel 0 or 1 (null for other channels), made on first use with its ring
    // cleared. Allocates the first time: call it from the reader's side, not the audio thread.
    LockFreeQueue::Ptr getLockFreeQueue(int channel);

    void setSoloGroup(SoloGroup* group) noexcept { soloGroup.store(group); }

    // Take the look's outlines and colours for the tap's icons when the default look is the
    // StyleSheet; otherwise leave them empty, which the icons' painters accept.
    void setIcons();
    void loadTriggerIcons();

    MidiParam volumeParam;
    MidiParam panParam;
    MidiParam muteParam;
    MidiParam soloParam;

    // The tap's icons (empty until setIcons / loadTriggerIcons found the look).
    juce::Path muteIcon;
    juce::Colour soloColour, muteColour;

private:
    static float volumeGain(float db) noexcept;
    float computeTargetGain(int channel) const;
    // The target of a channel (-1: a mono strip's) with the volume's gain given.
    float targetGainWith(int channel, float volumeGain) const;

    juce::String nodeName;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::atomic<double> sampleRate{0.0};
    std::array<float, numMeteredChannels> currentGain{};
    // The last volume the audio thread saw, and its gain (audio thread only).
    float audioVolumeDb = std::numeric_limits<float>::quiet_NaN(), audioVolumeGain = 1.0f;
    std::atomic<SoloGroup*> soloGroup{nullptr};

    std::atomic<bool> meteringWanted{false};
    std::array<RunningRMS, numMeteredChannels> rms;
    std::array<std::atomic<float>, numMeteredChannels> rmsLevel{};
    std::array<std::atomic<float>, numMeteredChannels> peakLevel{};

    // Scope queues: made by readers, published to the audio thread through the raw pointers.
    juce::SpinLock queueCreationLock;
    std::array<LockFreeQueue::Ptr, numMeteredChannels> queueOwners;
    std::array<std::atomic<LockFreeQueue*>, numMeteredChannels> queues{};
    int decimation = 4;
    std::array<int, numMeteredChannels> decimationPhase{};
    static constexpr int scopeScratchSize = 256;
    std::array<float, scopeScratchSize> scopeScratch{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioNode)
};
