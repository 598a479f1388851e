#pragma once

#include "dsp/filters/ComplexFFT.h"
#include "dsp/filters/FFT_Frame.h"
#include "dsp/filters/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// The spectrum engine's analysis, kept apart from the processor framework. The audio thread pushes
// each block, summed to mono, into one or two pipes; a reader thread empties a pipe, windows its
// last N samples, runs the FFT and gathers the magnitudes into mel-spaced bands.
//
// Locking: one analyser lock guards the transform size and everything sized by it (transform,
// work array, spectrum, window, band values, pipe queues and their histories). Size changes and
// readers take it; the audio-thread feeds only try it and skip their block when a reader or a size
// change holds it, so the audio thread never waits on a transform. The lock is recursive: a reader
// that wants a stable copy of the band values holds getAnalyserLock() around the call and its copy.
class SpectrumAnalyser
{
public:
    // One stream from the audio thread to one reader: the queue (one writer, one reader) and the
    // reader's rolling window of the newest samples.
    struct FFT_DataPipe
    {
        LockFreeQueue::Ptr queue{new LockFreeQueue()};
        juce::Array<float> history;
        int position = 0; // slot of the oldest sample in the history

        // Reader side: takes every ready sample into the history and copies the newest n samples,
        // oldest first, to dst. Successive drains overlap when fewer than n samples arrived.
        void drain(float* dst, int n);
        void init(float) {}
    };

    static constexpr int initialSize = 2048;
    static constexpr int maxSize = 1 << 20;

    SpectrumAnalyser();
    ~SpectrumAnalyser();

    // Power of two at or above size (sizes that are already powers of two stay).
    static int nextPowerOfTwo(int size) noexcept;

    // Sets the transform size N to the power of two at or above size, under the analyser lock.
    // Returns true when N changed (the owner then announces it); sizes below 1 or above maxSize
    // are refused and change nothing.
    bool setResolution(int size, bool flag);
    // The same with size = ms of audio at the given rate.
    bool setResMs(float ms, bool flag, double sampleRate);

    int getSize() const noexcept { return fftSize.load(std::memory_order_relaxed); }
    bool getSizeFlag() const noexcept { return sizeFlag; }

    // Sizes the mono scratch and the measure's staging copy for blocks of up to twice blockSize.
    // Not concurrent with the feeds.
    void prepare(int blockSize);

    // Audio thread. Mono mix of the newest N - 1 samples of the block into pipe 1. Returns false
    // when the block was skipped because the analyser lock was busy.
    bool feed(const juce::AudioBuffer<float>& block);
    // Audio thread. Mono mix of the dry block into pipe 2 and of the processed block into pipe 1.
    bool feedDifference(const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed);

    // The same two feeds from mono mixes the caller made (monoMix below) of blocks of n samples,
    // so that an owner feeding several analysers from one block mixes it once.
    bool feedMono(const float* mono, int n);
    bool feedDifferenceMono(const float* dryMono, const float* processedMono, int n);

    // The mono mix the feeds take of a block ((left + right) / 2, or the one channel) into dst,
    // which holds the block's length. False when a sample of the mix is not finite.
    static bool monoMix(const juce::AudioBuffer<float>& block, float* dst) noexcept;

    // Number of samples waiting in pipe 1.
    int getNumReadyInQueue();

    // Readers. The returned band values stay valid (never freed) while the analyser lives; a size
    // change or the next call may rewrite them.
    float* getMelSpectrum(int numBands, bool logScale, float sampleRate);
    float* getMelDiffSpec(int numBands, float sampleRate);
    float* getCurrentFFT();
    int getNumBandValues() const noexcept { return bandValues.size(); }

    // Plain transforms of size N. Callers that share the analyser with readers hold the lock.
    void calculateFFT(const float* src, juce::Array<std::complex<float>>& dst, bool useWindow);
    void inverseFFT(float* dst, juce::Array<std::complex<float>>& spectrum);

    // Folds a spectrum into numBands triangular bands centred at i / numBands on the mel axis.
    // The two unnamed floats have no effect; phases may be null.
    static void buildMelSpec(const juce::Array<std::complex<float>>& spectrum, float* dst, int numBands, float sampleRate, float, float, juce::Array<float>* phases, bool logScale);

    void setOverlap(float fraction);
    void setSpacing(float samples);
    float getHopSize() const noexcept { return hopSize; }

    void rebuildWindow();
    int getWindowKind() const noexcept { return windowKind; }
    const juce::Array<float>& getWindow() const noexcept { return window; }

    // Measure buffer: one musical measure of stereo audio, each sample at its place in the bar.
    // The audio thread writes it only while it holds the analyser lock, which it tries and never
    // waits for; the frame history reads windows under the lock, away from the write position.
    // A block that finds the lock busy is copied aside (a staging copy sized by prepare(); of a
    // longer block, its newest samples) and written before the next block that gets the lock; a
    // reset asked for meanwhile stays pending until then. The buffer is allocated once
    // (prepareMeasure, or a never-prepared analyser's first write) and never resized afterwards,
    // so its channel pointers stay valid for a reader on another thread. The measure's live
    // length L (at most the allocated capacity) is an atomic beside it; every change of L bumps
    // the generation and moves the write position to 0, and a reader that sees either change
    // across its read drops what it read.
    // Message thread, audio stopped; takes the analyser lock (a reader may be in a window).
    void prepareMeasure(double sampleRate);
    // Audio thread: writes the whole block at the host position within the measure. A measure
    // longer than the capacity (two seconds at the prepared rate) is kept as a ring of that length.
    void writeMeasure(const juce::AudioBuffer<float>& block, juce::int64 hostPositionSamples, int measureLength);
    // Appends a block at the measure write position.
    void writeToSTFTBuffer(const juce::AudioBuffer<float>& block, int measureLength);
    // Any thread: empties the measure. Only the writer touches the samples, so this only asks it
    // to: the next write clears what was written and starts at 0. Until then the readers below see
    // the measure empty (no block may come while the host is stopped).
    void resetSTFT() noexcept { measureResetPending.store(true, std::memory_order_release); }
    bool isMeasureResetPending() const noexcept { return measureResetPending.load(std::memory_order_acquire); }
    // True when `count` samples from `start` (wrapping round the measure) do not cover the
    // write position, so they can be read safely.
    bool is_STFT_available(int start, int count) const noexcept;
    // The whole allocation; the measure is its first getMeasureLength() samples. While a reset
    // waits for the writer, a silent buffer of the same size.
    const juce::AudioBuffer<float>& getMeasureBuffer() const noexcept { return isMeasureResetPending() ? silentMeasure : measureBuffer; }
    int getMeasureLength() const noexcept { return measureLength.load(std::memory_order_acquire); }
    juce::uint32 getMeasureGeneration() const noexcept { return measureGeneration.load(std::memory_order_acquire); }
    int getMeasureWritePosition() const noexcept { return isMeasureResetPending() ? 0 : measureWritePosition.load(std::memory_order_acquire); }

    // Reader thread (the frame history), under the analyser lock, which it takes: copies the mono
    // mix of `count` samples from `start` (wrapping at L) and as many zeros into the frame's time
    // data and transforms it. False (the frame is to be read again) when count is not the
    // transform size, there is no measure, or L or the generation changed during the read.
    bool read_STFT(int start, int count, FFT_Frame* frame);
    // Transforms the first half of the frame's time data (windowed) into its spectrum and bins.
    // Hold the analyser lock.
    void calculateFrameSpectrum(FFT_Frame* frame);

    // Copies src into dest from writePos on, wrapping at dest's end (or at `length`), with a gain
    // moving linearly from startGain to endGain over src's samples.
    static void CopyToCircularBuffer(juce::AudioBuffer<float>& dest, int writePos, const juce::AudioBuffer<float>& src, float startGain, float endGain);
    static void CopyToCircularBuffer(juce::AudioBuffer<float>& dest, int length, int writePos, const juce::AudioBuffer<float>& src, float startGain, float endGain);

    juce::CriticalSection& getAnalyserLock() noexcept { return analyserLock; }
    FFT_DataPipe& getPipe(int index) noexcept { return index == 0 ? pipe1 : pipe2; }

    // Mono mix (channel 0, or the mean of channels 0 and 1) of numSamples from startSample.
    static void mixToMono(const juce::AudioBuffer<float>& src, int startSample, int numSamples, float* dst) noexcept;

private:
    void applySize(int newSize);
    // The live length a measure of measureLength samples takes (see writeMeasure); a change of
    // length bumps the generation and moves the write position to 0. 0: no measure buffer.
    int sizeMeasureFor(int requestedLength);
    // Writer: serves a pending reset (clears what was written since the last clear, write
    // position 0, and a new generation so that a read across it is dropped).
    void serveMeasureReset();
    // Writer: the span [from, from + count) (wrapping at L) now holds samples.
    void markWritten(int from, int count, int length) noexcept;
    // Writer: both writes of the measure. At the host position, or where the last block ended.
    void writeMeasureBlock(const juce::AudioBuffer<float>& block, int requestedLength, bool atHostPosition, juce::int64 hostPositionSamples);
    // Writer, with the analyser lock: copies the block in at `position` and moves the write position.
    void placeInMeasure(const juce::AudioBuffer<float>& block, int position, int length) noexcept;
    // Writer, the lock busy: keeps the block in the staging copy (or drops it when the measure is
    // about to change its length, which only a write with the lock does).
    void stageMeasureBlock(const juce::AudioBuffer<float>& block, int requestedLength, bool atHostPosition, juce::int64 hostPositionSamples) noexcept;
    // Both the silent buffer's channels point at this one block of zeros.
    void allocateSilentMeasure(int samples);
    bool writeMono(const juce::AudioBuffer<float>& block, int numToTake, LockFreeQueue& queue) noexcept;
    void ensureReaderScratch();
    void growBandArray(juce::Array<float>& values, int minSize);
    void analysePipe(FFT_DataPipe& pipe, juce::Array<float>& dst, int numBands, bool logScale, float sampleRate);
    // The windowed spectrum of N real samples into `spectrum` (all N bins, the upper half the
    // mirror of the lower), by one complex transform of N / 2: the even samples as real parts and
    // the odd ones as imaginary parts, then split. Half the work of a transform of N. Called with
    // the analyser lock held.
    void calculateRealSpectrum(const float* src);

    std::unique_ptr<juce::dsp::FFT> transform;
    // The transform of N / 2 (our own up to its largest size, JUCE's above), its buffers and the
    // twiddles e^(-2 pi i k / N), k < N / 2.
    std::unique_ptr<ComplexFFT> halfFFT;
    std::unique_ptr<juce::dsp::FFT> halfTransform;
    std::vector<std::complex<float>> halfIn, halfOut, halfWork, twiddles;
    juce::Array<float> work;
    juce::Array<std::complex<float>> spectrum;
    juce::CriticalSection analyserLock;
    juce::Array<float> bandValues;
    juce::Array<float> window;
    float hopSize = 0.0f;
    int windowKind = 1; // 1: periodic Hann; any other kind: all ones
    juce::AudioBuffer<float> monoScratch;
    juce::AudioBuffer<float> readerScratch;
    FFT_DataPipe pipe1; // the signal, or the processed signal of a difference analyser
    juce::Array<float> firstPipeBandValues;
    FFT_DataPipe pipe2; // the dry signal of a difference analyser
    std::atomic<int> measureWritePosition{0};
    juce::AudioBuffer<float> measureBuffer;
    // Samples per channel of the allocation (0 before the first use); written only while no
    // audio runs, or by the first write of a never-prepared analyser before L is published.
    int measureCapacity = 0;
    std::atomic<int> measureLength{0};
    std::atomic<juce::uint32> measureGeneration{0};
    std::atomic<bool> measureResetPending{false};
    // What the writer wrote since the measure was last cleared (writer only); a count of L or
    // more is the whole buffer.
    int writtenFrom = 0, writtenCount = 0;
    // Writer only: the samples staged while the lock was busy, for the measure positions
    // [stagedFrom, stagedFrom + stagedCount) at live length stagedLength. stagedAfterReset: a
    // reset was already pending when they came, so they belong to the measure after it (a reset
    // asked for later clears them with the rest).
    juce::AudioBuffer<float> stagedBlock;
    int stagedFrom = 0, stagedCount = 0, stagedLength = 0, stagedChannels = 0;
    bool stagedAfterReset = false;
    std::vector<float> silence;
    juce::AudioBuffer<float> silentMeasure;
    std::atomic<int> fftSize{0};
    bool sizeFlag = true;

    // Band storage that a reader may still point into is kept until the analyser goes.
    std::vector<std::unique_ptr<juce::Array<float>>> retiredBandValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyser)
};
