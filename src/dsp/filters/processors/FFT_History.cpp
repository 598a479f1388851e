/*
 * Keeps a bar of the source's audio as a ring of analysed frames, filled by a worker thread. A
 * size change at the source stops the worker, marks the frames for a rebuild and starts it again.
 * Each round then rebuilds if marked and reads frames one after another, from the current one up
 * to the transport's, comparing each with the frame before it. The current frame is kept between
 * rounds, so an interrupted round carries on where it left off.
 */
#include "dsp/filters/processors/FFT_History.h"

#include <cmath>
#include "framework/ThreadStop.h"

FFT_History::FFT_History(FFTProcessor* sourceToRead)
    : juce::Thread("Frame Allocator"),
      source(sourceToRead)
{
    jassert(source != nullptr);
    // Transforms mel spectra for the cepstral coefficients, so its size does not follow the
    // source's.
    secondAnalyser.setResolution(cepstrumSize, true);
    if (source != nullptr)
    {
        firstAnalyser.setResolution(2 * juce::jmax(1, source->getSize()), true);
        // Fills the array before a worker exists, so views find a full set of frames while the
        // history is still idle.
        refreshFrames();
        // The source's size changes arrive as its change messages; the first one starts the work.
        source->addChangeListener(this);
    }
}

FFT_History::~FFT_History()
{
    // The worker uses the frames and the source, so it must have returned before either is let go.
    stopWorker();
    if (source != nullptr)
        source->removeChangeListener(this);
    const juce::ScopedLock sl(frames.getLock());
    frames.clear();
}

void FFT_History::stopWorker()
{
    const double started = juce::Time::getMillisecondCounterHiRes();
    // A kill could leave the analyser's or the frames' lock held: wait until run() returns.
    ovlin::threads::stopAndWait(*this);
    const double waited = juce::Time::getMillisecondCounterHiRes() - started;
    if (waited > longestStopMs.load())
        longestStopMs.store(waited);
}

void FFT_History::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The old run has to end first: startThread does nothing on a thread that is still running.
    stopWorker();
    if (source == nullptr)
        return;
    frameResolution = source->getSize();
    rebuildFlag = true;
    startThread();
}

void FFT_History::run()
{
    while (!threadShouldExit())
    {
        // Done on the worker, so the change callback just sets the flag and the new size is in
        // place before a frame is read.
        if (rebuildFlag.load())
            refreshFrames();
        process_frames();
        wait(waitMs);
    }
}

//==================================================================================================
void FFT_History::refreshFrames()
{
    const juce::ScopedLock analyserLock(source->getAnalyserLock());
    const juce::ScopedLock framesLock(frames.getLock());

    const int m = juce::roundToInt(1.0f / frameFraction);
    frames.ensureStorageAllocated(2 * m);
    const int resolution = juce::jmax(1, source->getSize());
    frameResolution = resolution;
    for (int i = 0; i < m; ++i)
    {
        // Frames that exist are resized in place, so a later rebuild allocates no new frame
        // objects here.
        if (i == frames.size())
            frames.add(new FFT_Frame(resolution));
        else
            frames.getUnchecked(i)->set_FFT_Res(resolution, FFT_Frame::numMelBands);
    }
    frames.removeLast(frames.size() - m);
    firstAnalyser.setResolution(2 * resolution, true);
    rebuildFlag = false;
}

int FFT_History::beatsPerMeasure(const juce::AudioPlayHead::PositionInfo& position)
{
    if (const auto signature = position.getTimeSignature())
        return juce::jlimit(2, 20, signature->numerator);
    return 2;
}

double FFT_History::measurePhase(const juce::AudioPlayHead::PositionInfo& position)
{
    // With 4 beats, quarter note 9 gives fmod 1 and a phase of 0.25. A negative position, as in a
    // count-in, gives a negative remainder and falls back to 0 below.
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    const double beats = beatsPerMeasure(position);
    const auto ppq = position.getPpqPosition();
    const double quarterNotes = ppq.hasValue() ? *ppq : 0.0;
    const double phase = std::fmod(quarterNotes, beats) / beats;
    return (phase >= 0.0 && phase < 1.0) ? phase : 0.0;
}

int FFT_History::hopFor(int measureLength) const noexcept
{
    // A measure of 96000 samples cut into 128 frames gives a hop of 750; a remainder is dropped.
    return measureLength / juce::jmax(1, frames.size());
}

void FFT_History::process_frames()
{
    const auto position = sharedData->getPlayHead().getLastPosition();
    if (!position.getIsPlaying())
    {
        currentFrame = 0;
        source->resetSTFT();
        return;
    }

    const int n = frames.size();
    // The measure as the source keeps it (its own rate), so lengths and positions agree.
    const int length = source->getMeasureLength();
    const int size = source->getSize();
    if (n <= 0 || length <= 0 || size <= 0)
        return;

    // A phase of 0.25 selects frame 32 of 128.
    const int target = juce::jlimit(0, n - 1, (int) (measurePhase(position) * n));
    const int hop = hopFor(length);
    int c = juce::jlimit(0, n - 1, currentFrame.load());
    // Walks forward around the ring and stops before the target, whose window the transport is
    // only entering. From 126 to a target of 1 it reads 126, 127 and 0. A jump back from 40 to 30
    // reads the 118 frames between them the long way round.
    while (c != target)
    {
        if (threadShouldExit())
            return;

        // The window of frame c starts where readFrame reads it.
        if (source->is_STFT_available(c * hop, size) && readFrame(c))
        {
            c = (c + 1) % n;
            currentFrame = c;
            continue;
        }

        // The audio is writing inside the window: wait for it to move on, unless the transport
        // stopped or the measure changed meanwhile (the next round starts over).
        wait(waitMs);
        if (!sharedData->getPlayHead().getLastPosition().getIsPlaying() || source->getMeasureLength() != length || source->getSize() != size)
            return;
    }
}

bool FFT_History::readFrame(int index)
{
    // Analyser lock first, then the frames' lock, as everywhere.
    const juce::ScopedLock analyserLock(source->getAnalyserLock());
    const juce::ScopedLock framesLock(frames.getLock());

    const int n = frames.size();
    // True means done with this index: process_frames moves on, where false would make it try the
    // same frame again.
    if (!juce::isPositiveAndBelow(index, n))
        return true;

    const int size = source->getSize();
    const int length = source->getMeasureLength();
    auto* frame = frames.getUnchecked(index);
    // Frames of another size wait for the rebuild; they are skipped.
    if (frame->spectrum.size() != size || length <= 0)
        return true;

    const int hop = hopFor(length);
    // Frame 0 is compared with frame 127, the end of the bar.
    auto& previous = *frames.getUnchecked((index + n - 1) % n);
    frame->clear();
    // The audio thread writes without taking these locks, so the window is checked again after the
    // copy; if the write position came into it meanwhile, the frame is refused.
    if (!source->read_STFT(index * hop, size, frame) || !source->is_STFT_available(index * hop, size))
        return false;

    frame->refreshSpectrumStats(frame->spectrum, frame->spectrumStats);
    frame->calculateChangeFrom(previous, hop);
    // Must come before the coefficients below, which are computed from this frame's mel spectrum.
    frame->calculateMelSpectrum(FFT_Frame::numMelBands, source->getAnalysisSampleRate());
    frame->calculateMelChange(previous, 0.0f);
    frame->calculateMFCC(&secondAnalyser, frame->melSpectrum, false, cepstrumScratch, cepstrumSpectrum);
    return true;
}

void FFT_History::resetFFT()
{
    currentFrame = 0;
    source->resetSTFT();
}
