#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/FFT_Frame.h"
#include "framework/MySharedData.h"

#include <atomic>

// The bar of a source analyser cut into 128 frames. Its worker ("Frame Allocator") trails the
// transport through the bar and analyses each frame once the transport has moved past the frame's
// window, so the window is complete when it is read. A stopped transport starts over at frame 0
// with an empty measure.
//
// Locks, always in this order: the source analyser's lock, then the frames' lock. A frame read
// holds both (the window read uses the source's transform and work array); the rebuild holds
// both; views hold the frames' lock while they paint. The audio thread takes neither: it alone
// writes the measure buffer, and the worker reads only windows away from the write position. The
// worker's reset of a stopped measure is a request the audio thread serves with its next block;
// until then the measure reads as empty.
//
// Lifetime: created on a source that outlives it; idle until the source's first change message.
// Stopping never kills the thread: the worker looks at its exit flag between frames and in every
// 2 ms wait, and the stopper waits until it has returned.
class FFT_History : public juce::ChangeListener, public juce::Thread
{
public:
    static constexpr int framesPerMeasure = 128;
    static constexpr int waitMs = 2;
    static constexpr int cepstrumSize = 256;
    // The wait a stop is expected to take at most; the stop waits longer rather than kill.
    static constexpr int stopWaitMs = 100;

    explicit FFT_History(FFTProcessor* source);
    ~FFT_History() override;

    // Message thread: stops the worker, rebuilds at the source's size, starts it again.
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void run() override;

    void refreshFrames();
    // Reads frames from the current one up to the one under the transport's position.
    void process_frames();
    // False when the frame has to be read again (its window moved or changed while read).
    bool readFrame(int index);
    void resetFFT();

    // Beats of a measure: the time-signature numerator within 2..20 (2 without one); 6/8 is six.
    static int beatsPerMeasure(const juce::AudioPlayHead::PositionInfo& position);
    // The position's place within its measure, 0 <= phase < 1 (0 for a tempo of 0).
    static double measurePhase(const juce::AudioPlayHead::PositionInfo& position);

    int getCurrentFrame() const noexcept { return currentFrame.load(); }
    int getFrameResolution() const noexcept { return frameResolution.load(); }
    // How long the slowest stop so far had to wait for the worker, in milliseconds.
    double getLongestStopMs() const noexcept { return longestStopMs.load(); }

    juce::OwnedArray<FFT_Frame, juce::CriticalSection> frames;

private:
    void stopWorker();
    int hopFor(int measureLength) const noexcept;

    juce::SharedResourcePointer<MySharedData> sharedData;
    FFTProcessor* const source;
    const float frameFraction = 1.0f / (float) framesPerMeasure;
    std::atomic<int> frameResolution{0};
    std::atomic<bool> rebuildFlag{false};
    // Follows twice the source's size; nothing transforms with it yet.
    SpectrumAnalyser firstAnalyser;
    // The cepstral coefficients' transform.
    SpectrumAnalyser secondAnalyser;
    juce::Array<float> cepstrumScratch;
    juce::Array<std::complex<float>> cepstrumSpectrum;
    std::atomic<int> currentFrame{0};
    std::atomic<double> longestStopMs{0.0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FFT_History)
};
