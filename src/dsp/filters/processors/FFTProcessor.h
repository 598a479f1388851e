#pragma once

#include "dsp/filters/SpectrumAnalyser.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <complex>

// The spectrum engine: an internal effect that leaves its audio untouched and copies a mono mix of
// each block into its pipes for readers on other threads (spectrum views, the frame history), and
// optionally into a buffer one musical measure long. It also serves as a plain forward and inverse
// transform engine for effects that process spectra.
//
// Threads: processBlock_internal and process_difference run on the audio thread and only try the
// analyser lock (a block is skipped while a reader or a size change holds it); size changes run on
// the message thread or an owner's constructor; each reader runs on its own thread and holds the
// lock while it drains and transforms.
class FFTProcessor : public InternalPlugin
{
public:
    using FFT_DataPipe = SpectrumAnalyser::FFT_DataPipe;

    static constexpr int typeId = 12;
    // The analysis window after preparation covers this much audio (rounded up to a power of two).
    static constexpr double preparedWindowSeconds = 0.1;

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    //==============================================================================================
    // Transform size N: the power of two at or above size (or ms of audio at the prepared rate).
    // A change empties both pipes and is announced through the processor's change broadcaster.
    void setResolution(int size, bool flag);
    void setResMs(float ms, bool flag);
    int getSize() const noexcept { return analyser.getSize(); }

    // Audio thread: feeds a difference analyser with a copy of the owner's input and its output.
    void process_difference(juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& processed);

    // Audio thread, for an owner that runs this engine inside its own processing on blocks of
    // finite samples it does not change (processBlock would leave them as they are): what
    // processBlock feeds the analyser with, from the block and its mono mix (SpectrumAnalyser::
    // monoMix) that the owner made once for several engines.
    void analyseOwnersBlock(const juce::AudioBuffer<float>& block, const float* mono);
    // As process_difference, from the two blocks' mono mixes of n samples each.
    void analyseOwnersDifference(const float* dryMono, const float* processedMono, int n);

    //==============================================================================================
    // Readers (any thread but the audio thread). The returned values stay readable while the
    // engine lives; hold getAnalyserLock() around the call and the read for a stable copy.
    int getNumReadyInQueue();
    float* getMelSpectrum(int numBands, bool logScale);
    float* getMelDiffSpec(int numBands);
    float* getCurrentFFT();

    // Milliseconds (feedClockMs) of the last block fed; views fade their picture out once it is
    // more than 100 ms old.
    juce::uint32 getLastFeedTime() const noexcept { return lastFeedTime.load(std::memory_order_relaxed); }
    // The clock of the feed times: milliseconds of the high-resolution counter.
    // (juce::Time::getMillisecondCounter also stores what it read into a word that every thread of
    // the process shares, which each block need not do.)
    static juce::uint32 feedClockMs() noexcept { return (juce::uint32)(juce::Time::getHighResolutionTicks() * 1000 / juce::Time::getHighResolutionTicksPerSecond()); }

    //==============================================================================================
    // Plain transforms of size N (dst and spectrum hold N values).
    void calculateFFT(const float* src, juce::Array<std::complex<float>>& dst, bool useWindow);
    void inverseFFT(float* dst, juce::Array<std::complex<float>>& spectrum);
    static void buildMelSpec(const juce::Array<std::complex<float>>& spectrum, float* dst, int numBands, float sampleRate, float, float, juce::Array<float>* phases, bool logScale);

    void setOverlap(float fraction);
    void setSpacing(float samples);
    void rebuildWindow();

    //==============================================================================================
    // Notes. Nothing detects a note yet, so the name is empty and the response has no content.
    juce::String getNoteName() const;
    juce::Array<float> getNoteResponse(int, int, int) const;

    //==============================================================================================
    // Measure buffer. While set, every block is also written at the host position in the bar.
    // The measure is kept at this engine's own prepared rate: on an oversampled master its length
    // and the host's position are scaled from host samples by the internal / host rate.
    std::atomic<bool> useSTFT{false};
    bool is_STFT_available(int start, int count) const noexcept { return analyser.is_STFT_available(start, count); }
    // Any thread: asks the audio thread to empty the measure; it reads as empty at once.
    void resetSTFT() noexcept { analyser.resetSTFT(); }
    void writeToSTFTBuffer(juce::AudioBuffer<float>& block);
    bool read_STFT(int start, int count, FFT_Frame* frame) { return analyser.read_STFT(start, count, frame); }
    void calculateFrameSpectrum(FFT_Frame* frame) { analyser.calculateFrameSpectrum(frame); }
    const juce::AudioBuffer<float>& getMeasureBuffer() const noexcept { return analyser.getMeasureBuffer(); }
    // The live measure length L in this engine's samples (the buffer may hold more).
    int getMeasureLength() const noexcept { return analyser.getMeasureLength(); }
    int getMeasureWritePosition() const noexcept { return analyser.getMeasureWritePosition(); }
    // Host samples to this engine's samples (1 before preparation or without a host rate).
    double getHostToOwnRateRatio() noexcept;

    juce::CriticalSection& getAnalyserLock() noexcept { return analyser.getAnalyserLock(); }
    SpectrumAnalyser& getAnalyser() noexcept { return analyser; }

    // The sample rate the band folding uses: the shared internal rate, or this engine's own
    // prepared rate while no master has set one.
    float getAnalysisSampleRate() noexcept;

    const juce::StringArray noteNames{"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B ", "C "};
    bool noteFlags[12];
    float noteRatios[12];
    juce::int16 detectedNote = -1;

private:
    // While the measure buffer is in use, writes the block at the host position in the bar.
    void writeMeasureOf(const juce::AudioBuffer<float>& buffer);

    SpectrumAnalyser analyser;
    std::atomic<juce::uint32> lastFeedTime{0};
    std::atomic<double> analysisSampleRate{0.0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FFTProcessor)
};
