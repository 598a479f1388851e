#pragma once

#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The impulse-response convolution (type 36; no factory entry: it lives inside the impulse-response
// reverb). JUCE's convolution does the work: uniformly partitioned without latency, one mono impulse
// for both channels, trimmed at its -80 dB ends, normalised, resampled to the prepared rate and
// crossfaded over 50 ms when it changes.
//
// Impulses are read here, never by JUCE: the requesting thread reads and checks the file (a regular
// file named .wav, .aif, .aiff or .mp3 that the clips' readers understand, with a finite rate, at
// least one sample, all finite, not cut short) and keeps at most 3 s of its own duration. A refused
// file leaves the previous impulse. The buffer then waits in a single slot (a newer request
// replaces an older one, which is freed by the requester); the audio thread moves it into the
// convolution at the start of its next block without allocating, and the emptied holder goes back
// to the requesting side to be freed. Preparation takes the slot itself, so an impulse asked for
// before is active from the first block.
//
// "No impulse" is a silent path: a new processor and reset() hand over a one-sample zero impulse.
//
// Scene: "file" (the impulse's full path, written only while that file exists). A stored path is
// outside input: a relative one must be a plain name inside impulseFolder(), an absolute one a
// regular file. When no local file is found the download seam below is asked for the scene's
// "preset_name" (else "presetName") in the pack "Hollowmere".
//
// Threads. processBlock_internal on the audio thread (slot exchange and JUCE's processing only);
// loads, scenes and reset on the load/save thread or the message thread; the convolution's own
// loader thread builds its engines and frees old ones.
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 36;
    static constexpr double maxImpulseSeconds = 3.0;
    static constexpr const char* packName = "Hollowmere";

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;
    void valueChanged(juce::Value&) override {}
    juce::Component* createNativeUI() override;
    // A new impulse frame on this processor; the caller owns it.
    juce::Component* createIRGraph();
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // Reads and checks the file and queues its impulse; false (nothing changes) when refused. Not on
    // the audio thread.
    bool loadImpulseFromFile(juce::File file);
    // The file whose impulse was last accepted; empty after reset().
    juce::File getImpulseFile() const;

    // The folder of downloaded impulses: mediaDirectory()/"1"/"Hollowmere".
    static juce::File impulseFolder();
    // True for a name that stays inside a folder: no separators, no "." or "..", no leading "~".
    static bool isPlainFileName(const juce::String& name);
    // True for an existing regular file (not a directory, FIFO or device).
    static bool isRegularFile(const juce::File& file);

    // The checked impulse of a file (at most maxImpulseSeconds of it, at most two channels) and its
    // rate, or nothing when the file is refused. Any thread but the audio thread.
    static std::optional<std::pair<juce::AudioBuffer<float>, double>> readImpulse(const juce::File& file);

    //----------------------------------------------------------------------------------------------
    // Downloads. requestDownload(name, pack) asks the service for the clip and queues its download
    // (empty name: nothing); by default it goes to the processor's own web client, synchronously on
    // the calling (load/save) thread. The client's finished downloads come back through
    // APIAdaptorFinished, which hands the stored replies' addresses and bodies, oldest first, to
    // takeFinishedDownloads (after pruning replies older than 5 s when ten or more are stored).
    std::function<void(const juce::String& name, const juce::String& pack)> requestDownload;
    // Walks the replies from the newest: addresses that are not "file" ones are skipped, a body
    // naming a file outside the application folder is ignored, a missing file ends the walk, and
    // every existing one is loaded in turn (the oldest loaded stays).
    void takeFinishedDownloads(const juce::Array<std::pair<juce::String, juce::String>>& replies);
    // On the thread that stored the reply (the client's download or connection thread).
    void APIAdaptorFinished() override;

    // A display copy of the accepted impulse for editors: its peak magnitude (all channels) in
    // envelopeBins equal slices of its length, relative to its own peak (0..1); empty when there is
    // no impulse. The version counts changes, so a display copies it only when it moved. Not on
    // the audio thread.
    static constexpr int envelopeBins = 512;
    std::vector<float> getImpulseEnvelope() const;
    int getImpulseEnvelopeVersion() const noexcept { return envelopeVersion.load(); }
    // Builds that copy from a read impulse.
    static std::vector<float> envelopeOf(const juce::AudioBuffer<float>& impulse);

    // The convolution's latency in samples (0: the engine is zero-latency).
    int getConvolutionLatency() const { return convolution.getLatency(); }
    // Samples of the impulse the engine runs on (audio-thread state: read it when no audio runs).
    int getCurrentImpulseSize() const { return convolution.getCurrentIRSize(); }
    bool hasPendingImpulse() const noexcept { return pending.load() != nullptr; }

private:
    struct Impulse
    {
        juce::AudioBuffer<float> buffer;
        double rate = 44100.0;
        Impulse* next = nullptr;
    };

    void offer(std::unique_ptr<Impulse> impulse);
    void offerSilence();
    // Audio thread (or preparation): moves a waiting impulse into the convolution.
    void takePending() noexcept;
    void freeSpent() noexcept;

    mutable juce::CriticalSection fileLock;
    juce::File impulseFile;
    std::vector<float> envelope;
    std::atomic<int> envelopeVersion{0};
    int preparedSampleRate = 0;
    int capacity = 0;
    juce::dsp::Convolution convolution;
    std::atomic<Impulse*> pending{nullptr};
    // Holders the audio thread has emptied, freed by the requesting side.
    std::atomic<Impulse*> spent{nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConvolutionProcessor)
};
