#pragma once

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "framework/InternalPlugin.h"

#include <memory>

// The two-tap echo. Type 4, tail 10 s. Each tap keeps a ten-second store of the input and plays
// it back after Time + Offset, then every Time (feedback goes back into the store unfiltered);
// its echoes pass its own band-pass filter effect (a SarnwickProcessor) before the tap's pan and
// level. Times are in measures of the shared transport (or Hz, sec, ms when their units are
// switched). Each tap's filter frequency carries an LFO of the delay, which runs only where the
// road runs modulators.
//
// Parameters: 0 "Enabled", 1 "Wet", 2 "Dry" (dB); per tap N (3..11, 12..20): "Mix N" (level dB),
// "Feedback N" (%), "Time N", "Offset N" (meas), "Pan N" (%), then the linked copies of the tap
// filter's four controls ("Freq N", "Res N", "Gain N", "Shape N" until the filter relabels them).
//
// Limits: Time + Offset stays within the store less one block, and Offset + one block within the
// store, so an echo never comes back early and the feedback never writes outside; a time that is
// not finite (a rate of 0 Hz) takes the limit. A tap whose level falls below 1e-5 is skipped; its
// write position still advances, and its output fades in from silence when it sounds again.
//
// Threads: prepare on the message thread; blocks (and each tap filter's road inside them) on the
// audio thread; relabelling and change messages on the message thread; scenes on the load thread.
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 4;
    static constexpr double bufferSeconds = 10.0;
    static constexpr double tailSeconds = 10.0;
    static constexpr juce::int64 pauseClearMs = 501;
    static constexpr float skipLevel = 1.0e-5f;
    static constexpr int numTaps = 2;
    static constexpr int firstTapParam = 3;
    static constexpr int paramsPerTap = 9;

    // Offsets inside a tap's block of parameters.
    enum TapParam
    {
        tapLevel = 0,
        tapFeedback,
        tapTime,
        tapOffset,
        tapPan,
        tapFreq,
        tapRes,
        tapFilterGain,
        tapFilterShape
    };

    class DelayLine : public SarnwickProcessor
    {
    public:
        DelayLine();
        ~DelayLine() override;

        // Mixes the block buffer's first m samples back into the store where the current input
        // block went, less the offset, ramping the gain from the previous block's. Audio thread.
        void addFeedback(float gain, int m);
        // Runs the tap's whole filter road over the first m samples of the block buffer.
        void processFilter(juce::MidiBuffer& midi, int m);

        juce::AudioBuffer<float> delayBuffer{2, 10240};
        juce::AudioBuffer<float> blockBuffer{2, 512};
        double writePosition = 0.0;
        double delaySamples = 1000.0;
        double offsetSamples = 0.0;
        double lastDelaySamples = 1000.0;
        float lastFeedbackGain = 0.0f;
        double lastLeftGain = 0.0, lastRightGain = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayLine)
    };

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return tailSeconds; }
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The delay's window (its seed colour, the modulation strip open) from the editors' library.
    juce::AudioProcessorEditor* createEditor() override;
    // A new DelayUI on this delay.
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Turns the four time parameters into sample counts at the prepared rate, within the limits.
    void recalculateDelayTimes();
    // Gives the eight filter copies the names, units, ranges and defaults of their tap's filter.
    void refreshPerTapFilterParams();

    DelayLine* getTap(int index) const noexcept { return taps[index]; }
    MidiParam* getTapParam(int tap, TapParam which) const noexcept { return getMidiParam(firstTapParam + paramsPerTap * tap + (int) which); }

private:
    void processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    double toMilliseconds(const MidiParam& param, double secondsPerMeasure) const;

    std::unique_ptr<MasterPluginScope> constructionScope;
    juce::OwnedArray<DelayLine> taps;
    juce::int64 lastProcessTime = 0;
    float lastDryGain = 0.0f;
    double preparedRate = 0.0;
    int capacity = 0;
    juce::MidiBuffer midiCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayProcessor)
};
