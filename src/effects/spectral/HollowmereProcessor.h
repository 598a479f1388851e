#pragma once

#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/spectral/ConvolutionProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The impulse-response reverb (type 39): each block is convolved with a recorded impulse, delayed by
// up to 200 ms, coloured by the four-band tone equaliser, driven into a compressor with fixed
// settings ("Push") and blended with the dry block by "Mix" here (the road does not blend it:
// always-mix stays off). "Out" shares its value with the output tap's "Volume", so its gain is
// applied here and once more by the road's output tap.
//
// The impulse of a preset is its asset's file; without one, the path the scene stored ("convFile")
// is tried under the convolution's rules. With neither the wet path is silent.
//
// A new reverb loads the preset "Default" (the user's, else the installed factory one, else the
// one built into the binary, whose asset is the built-in impulse: see getAssetFile).
//
// Two level followers (instant rise, 0.9/0.1 fall per block) watch the output; either above 4.0
// (+12 dB RMS) raises the feedback flag, which silences every block until the editor clears it. A
// non-finite level on any channel clears the block and the pre-delay ring.
//
// Parameters: 0 "Mix" (85 % at construction), 1 "Push" (the compressor's "PreGain"), 2 "PreDelay"
// (ms), 3-6 the equaliser's "Hi", "Mid Hi", "Mid", "Low" (shown "Hi", "Mid Hi", "Mid", "Lo"),
// 7 "Out" (the output tap's "Volume", dB).
//
// Threads. processBlock_internal on the audio thread; scenes on the load/save thread; the editor
// reads the followers and reads and clears the flag on the message thread.
class HollowmereProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 39;
    static constexpr double ringSeconds = 0.5;
    static constexpr float maxPreDelayMs = 200.0f, preDelayMidMs = 15.0f;
    static constexpr float initialMix = 0.85f;
    static constexpr float feedbackLevel = 4.0f;
    static constexpr const char* defaultImpulsePreset = "Default";

    enum ParamIndex
    {
        mixIndex = 0,
        pushIndex,
        preDelayIndex,
        hiIndex,
        midHiIndex,
        midIndex,
        loIndex,
        outIndex,
        numParams
    };

    HollowmereProcessor();
    ~HollowmereProcessor() override;

    const juce::String getName() const override { return "Hollowmere"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;
    void uploadAssets(bool asAdministrator) override;
    // An upload's reply ("clip/upload_audio/") becomes the preset's asset. On the storing thread.
    void APIAdaptorFinished() override;

    // The editor's load button: an existing, accepted file becomes the impulse; false (nothing
    // changes) for a file the convolution refuses.
    bool loadImpulseFromFile(juce::File file);
    // Applies the default preset the binary carries; false when it could not be applied.
    bool loadBuiltInDefaultPreset();

    bool isFeedbackFlagged() const noexcept { return feedback.load(); }
    // The followers start again from silence with the next block, or the level that raised the
    // flag (frozen while the output was silent) would raise it again at once.
    void clearFeedbackFlag() noexcept
    {
        followersReset.store(true);
        feedback.store(false);
    }
    float getLevel(int channel) const noexcept { return followers[(size_t) (channel & 1)].load(std::memory_order_relaxed); }
    int getRingLength() const noexcept { return ring.getNumSamples(); }

    //----------------------------------------------------------------------------------------------
    // The web side, as hooks so a test can stand in for the service. By default: assetFile is the
    // current preset's asset file; uploadAudio queues the upload on the reverb's own client and
    // returns an invalid tree (the reply arrives later, see APIAdaptorFinished); addAssetMetaData
    // stores an upload's reply as the preset's asset; refreshPresetMeta asks for the preset's
    // metadata. A hook that returns a valid tree at once has it stored at once.
    struct WebHooks
    {
        std::function<juce::File()> assetFile;
        std::function<juce::ValueTree(const juce::File&, const juce::String& pack)> uploadAudio;
        std::function<void(juce::ValueTree asset)> addAssetMetaData;
        std::function<void()> refreshPresetMeta;
    };
    WebHooks web;

private:
    void processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    MultiBandEQProcessor toneEQ;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;

private:
    // Sized by preparation only (a buffer built with a size reserves less than setSize asks for).
    juce::AudioBuffer<float> wetBuffer;
    std::atomic<bool> feedback{false}, followersReset{false};
    juce::AudioBuffer<float> ring;
    int writePosition = 0;
    std::array<std::atomic<float>, 2> followers{};
    int capacity = 512;
    double preparedRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HollowmereProcessor)
};
