/*
 * Feeds a spectrum analyser from audio blocks without changing them, and passes its spectra, plain
 * transforms and measure buffer on to callers. Audio arrives through the processor's own block
 * call, through an owner's ready-made mono mix, or as a dry and processed pair, and each of these
 * routes stamps the feed time that views judge freshness by. The block routes also write the
 * measure buffer while it is in use, the difference routes do not. Preparation has to store the
 * sample rate before sizes in milliseconds or measure positions can be worked out.
 */
#include "dsp/filters/processors/FFTProcessor.h"

#include <cmath>

namespace
{
// Just intonation of the twelve semitones.
constexpr float justRatios[12] = {1.0f, 16.0f / 15.0f, 9.0f / 8.0f, 6.0f / 5.0f, 5.0f / 4.0f, 4.0f / 3.0f, 45.0f / 32.0f, 3.0f / 2.0f, 8.0f / 5.0f, 5.0f / 3.0f, 9.0f / 5.0f, 15.0f / 8.0f};
} // namespace

FFTProcessor::FFTProcessor()
    : InternalPlugin(juce::AudioProcessor::BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setRange(0.0f, 1.0f);
    enabledParam.setParamValue(1.0f);

    // Never a top-level preset holder.
    loadDefaultPresetOnPrepare = false;

    // Gives the analyser a size straight away, so an engine used just for its transforms has one
    // without being prepared.
    setResolution(SpectrumAnalyser::initialSize, true);
    // The header leaves noteFlags and noteRatios without initial values, so they must be filled
    // here.
    for (int i = 0; i < 12; ++i)
    {
        noteRatios[i] = justRatios[i];
        noteFlags[i] = true;
    }
    detectedNote = -1;

    initParams();
}

FFTProcessor::~FFTProcessor()
{
    // Built as a member of other effects too, not only by makeInternalPlugin: no thread may reach
    // this processor's members once they start to go.
    shutdown();
}

const juce::String FFTProcessor::getName() const
{
    return "FFT Processor";
}

void FFTProcessor::releaseResources() {}

juce::Component* FFTProcessor::createNativeUI()
{
    return nullptr;
}

//==================================================================================================
void FFTProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    // Stored before the size changes below, because setResMs and getHostToOwnRateRatio read it and
    // take 0 to mean not prepared.
    analysisSampleRate.store(sampleRate, std::memory_order_relaxed);

    analyser.prepareMeasure(sampleRate);
    analyser.prepare(blockSize);

    // At 48000 Hz this asks for 4800 samples, which becomes a transform of 8192.
    setResolution((int) (sampleRate * preparedWindowSeconds), true);
}

void FFTProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Returning before the time stamp lets the last feed time grow old, so views fade out while
    // the engine is disabled.
    if (enabledParam.getParamValue() < 0.5f)
        return;

    lastFeedTime.store(feedClockMs(), std::memory_order_relaxed);
    analyser.feed(buffer);
    writeMeasureOf(buffer);
}

// The mono mix must hold at least as many samples as the block. The block itself is still needed
// for the measure, which is written from its channels.
void FFTProcessor::analyseOwnersBlock(const juce::AudioBuffer<float>& block, const float* mono)
{
    if (enabledParam.getParamValue() < 0.5f)
        return;

    lastFeedTime.store(feedClockMs(), std::memory_order_relaxed);
    analyser.feedMono(mono, block.getNumSamples());
    writeMeasureOf(block);
}

// Unlike analyseOwnersBlock, this does not look at the enabled parameter, so the owner decides
// whether to call it.
void FFTProcessor::analyseOwnersDifference(const float* dryMono, const float* processedMono, int n)
{
    analyser.feedDifferenceMono(dryMono, processedMono, n);
    lastFeedTime.store(feedClockMs(), std::memory_order_relaxed);
}

void FFTProcessor::writeMeasureOf(const juce::AudioBuffer<float>& buffer)
{
    if (useSTFT.load(std::memory_order_relaxed))
    {
        // Stays 0 when there is no play head, no position or no time in samples.
        juce::int64 position = 0;
        if (auto* playHead = getPlayHead())
            if (const auto info = playHead->getPosition())
                if (const auto samples = info->getTimeInSamples())
                    position = *samples;

        // Length and position must be scaled by the same ratio, or the block would land at the
        // wrong place in the bar. With 96000 Hz here and 48000 Hz at the host the ratio is 2: host
        // position 24000 becomes 48000.
        const double ratio = getHostToOwnRateRatio();
        const auto length = (int) std::llround(getSharedData().getMeasureLengthSamples() * ratio);
        analyser.writeMeasure(buffer, (juce::int64) std::llround((double) position * ratio), length);
    }
}

void FFTProcessor::process_difference(juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& processed)
{
    juce::ScopedNoDenormals noDenormals;
    analyser.feedDifference(dry, processed);
    lastFeedTime.store(feedClockMs(), std::memory_order_relaxed);
}

void FFTProcessor::writeToSTFTBuffer(juce::AudioBuffer<float>& block)
{
    analyser.writeToSTFTBuffer(block, (int) std::llround(getSharedData().getMeasureLengthSamples() * getHostToOwnRateRatio()));
}

double FFTProcessor::getHostToOwnRateRatio() noexcept
{
    const double own = analysisSampleRate.load(std::memory_order_relaxed);
    const double host = getSharedData().getHostSampleRate();
    return (own > 0.0 && host > 0.0) ? own / host : 1.0;
}

//==================================================================================================
void FFTProcessor::setResolution(int size, bool flag)
{
    // Listeners hear of the call when the analyser answers true, so a size it did not take up
    // causes no rebuild.
    if (analyser.setResolution(size, flag))
        sendChangeMessage(); // the frame history rebuilds its frames
}

void FFTProcessor::setResMs(float ms, bool flag)
{
    const double samples = (double) ms / 1000.0 * analysisSampleRate.load(std::memory_order_relaxed);
    // The negated comparison also refuses NaN, and the upper bound keeps the cast to int in range.
    // At 48000 Hz, 10 ms gives 480 samples and so a size of 512.
    if (!(samples >= 1.0) || samples > (double) SpectrumAnalyser::maxSize)
        return; // not prepared yet, or no usable length: the size stays

    setResolution((int) samples, flag);
}

float FFTProcessor::getAnalysisSampleRate() noexcept
{
    const float shared = getSharedData().getInternalSampleRate();
    return shared > 0.0f ? shared : (float) analysisSampleRate.load(std::memory_order_relaxed);
}

int FFTProcessor::getNumReadyInQueue()
{
    return analyser.getNumReadyInQueue();
}

float* FFTProcessor::getMelSpectrum(int numBands, bool logScale)
{
    // The rate is looked up on each call, so the bands follow a changed internal rate without
    // another preparation.
    return analyser.getMelSpectrum(numBands, logScale, getAnalysisSampleRate());
}

float* FFTProcessor::getMelDiffSpec(int numBands)
{
    return analyser.getMelDiffSpec(numBands, getAnalysisSampleRate());
}

float* FFTProcessor::getCurrentFFT()
{
    return analyser.getCurrentFFT();
}

void FFTProcessor::calculateFFT(const float* src, juce::Array<std::complex<float>>& dst, bool useWindow)
{
    analyser.calculateFFT(src, dst, useWindow);
}

void FFTProcessor::inverseFFT(float* dst, juce::Array<std::complex<float>>& spectrum)
{
    analyser.inverseFFT(dst, spectrum);
}

void FFTProcessor::buildMelSpec(const juce::Array<std::complex<float>>& spectrum, float* dst, int numBands, float sampleRate, float a, float b, juce::Array<float>* phases, bool logScale)
{
    SpectrumAnalyser::buildMelSpec(spectrum, dst, numBands, sampleRate, a, b, phases, logScale);
}

void FFTProcessor::setOverlap(float fraction)
{
    analyser.setOverlap(fraction);
}

void FFTProcessor::setSpacing(float samples)
{
    analyser.setSpacing(samples);
}

void FFTProcessor::rebuildWindow()
{
    analyser.rebuildWindow();
}

//==================================================================================================
juce::String FFTProcessor::getNoteName() const
{
    // The start value of -1 falls outside this range and gives an empty name. Note 61 gives 61 %
    // 12 = 1 and 61 / 12 = 5, hence "C# 5".
    if (detectedNote < 1 || detectedNote > 119)
        return {};
    return noteNames[detectedNote % 12] + " " + juce::String(detectedNote / 12);
}

juce::Array<float> FFTProcessor::getNoteResponse(int, int, int) const
{
    return {};
}
