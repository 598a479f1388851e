/*
 * Runs a WaveGenerator as an audio plugin with its own parameters. updateGeneratorFromParams turns
 * the parameters into generator settings at construction, on parameter changes and at the start of
 * a rendered block; rate and amplitude are read separately by getRateHz and getTargetAmplitude.
 * processBlock_internal lets the generator work on the first two channels, applies the smoothed
 * amplitude, clears further channels and sends a thinned level trace to a queue. The render rate,
 * smoothing and trace spacing come from prepareToPlay_internal, which has to run before blocks are
 * processed.
 */
#include "modulation/WaveGenProcessor.h"

#include "modulation/BlepTables.h"

#include <array>
#include <cmath>

namespace
{
// ln 0.5 / ln((0.25 - 0.015625) / (1 - 0.015625)): a quarter measure at mid-travel.
constexpr float rateSkew = 0.483001f;
constexpr float minMeasures = 0.015625f, maxMeasures = 1.0f;
constexpr float minRateHz = 0.1f, maxRateHz = 10.0f;
constexpr double twoPi = 6.283185307179586476925;
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      waveGen(std::make_shared<WaveGenerator>())
{
    INTERNAL_PLUGIN_TYPE = internalType;

    // Both ranges share rateSkew, so mid-travel is a quarter measure in measures but about 2.46 Hz
    // in Hz: 0.1 + 9.9 x 0.5^(1 / 0.483).
    auto* freq = addMidiParam(std::make_unique<MidiParam>("Freq", juce::NormalisableRange<float>(minRateHz, maxRateHz, 0.0f, rateSkew)));
    freq->setUnits("Hz");
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(minMeasures, maxMeasures, 0.0f, rateSkew), 0, false);
    freq->setDefaultValue(1.0f, false);
    freq->setParamValue(1.0f);

    auto* amp = addMidiParam(std::make_unique<MidiParam>("Amp", juce::NormalisableRange<float>(0.0f, 100.0f)));
    amp->setUnits("%");
    amp->setDefaultValue(1.0f, true);
    amp->setParamValue(100.0f);

    // The five parameters from here to Pitch Offset must keep adjoining indices, because
    // parameterValueChanged tests them as one range.
    auto* warp = addMidiParam(std::make_unique<MidiParam>("Warp", juce::NormalisableRange<float>(-100.0f, 100.0f)));
    warp->setName("Skew");
    warp->setUnits("%");
    warp->setDefaultValue(0.0f, false);
    warp->setParamValue(0.0f);

    auto* phase = addMidiParam(std::make_unique<MidiParam>("Phase", juce::NormalisableRange<float>(-180.0f, 180.0f)));
    phase->setUnits("deg");
    phase->setDefaultValue(0.0f, false);
    phase->setParamValue(0.0f);

    // Mind the names: the parameter built as "Tone" is renamed "Tear" and feeds the generator's
    // tear, while "Tone Depth" is renamed "Tone" and feeds toneDepth.
    auto* tone = addMidiParam(std::make_unique<MidiParam>("Tone", juce::NormalisableRange<float>(0.0f, 100.0f)));
    tone->setName("Tear");
    tone->setUnits("%");

    auto* toneDepth = addMidiParam(std::make_unique<MidiParam>("Tone Depth", juce::NormalisableRange<float>(0.0f, 100.0f)));
    toneDepth->setName("Tone");
    toneDepth->setUnits("%");
    toneDepth->setDefaultValue(1.0f, true);
    toneDepth->setParamValue(100.0f);

    auto* pitch = addMidiParam(std::make_unique<MidiParam>("Pitch Offset", juce::NormalisableRange<float>(-24.0f, 24.0f)));
    pitch->setUnits("semis");
    pitch->setDefaultValue(0.0f, false);
    pitch->setParamValue(0.0f);

    // Made here, not on the audio thread: asking for a queue allocates.
    levelQueue = getLockFreeQueue(0);

    // Comes after the parameters are added, since it fetches them by index.
    updateGeneratorFromParams();
    initParams();
}

WaveGenProcessor::~WaveGenProcessor()
{
    // Built as a member of other effects too, not only by makeInternalPlugin: no thread may reach
    // this processor's members once they start to go.
    shutdown();
}

//==================================================================================================
void WaveGenProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
}

void WaveGenProcessor::setBWLimited(bool shouldBeLimited)
{
    waveGen->setBWLimited(shouldBeLimited);
}

void WaveGenProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    if (!tree.isValid())
        return;
    // A ValueTree is a handle to shared data, so a scene without this child gains an empty one in
    // the caller's tree too.
    auto child = tree.getOrCreateChildWithName(sceneChildName, nullptr);
    waveGen->loadState(child);
    waveGen->sendChangeMessage();
    sendChangeMessage();
}

void WaveGenProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    if (!tree.isValid())
        return;
    // An existing child is reused, so saving twice into one tree does not add a second.
    auto child = tree.getOrCreateChildWithName(sceneChildName, nullptr);
    waveGen->saveState(child);
}

//==================================================================================================
double WaveGenProcessor::getRateHz()
{
    auto* freq = getMidiParam(freqIndex);
    const double value = freq->getParamValue();
    if (!std::isfinite(value) || value <= 0.0)
        return 0.0;

    if (freq->getUnits() == "meas")
    {
        auto& transport = getSharedData().getPlayHead();
        const double bpm = transport.getBpm();
        const double beats = juce::jmax(1, transport.getBeatsPerMeasure());
        const double secondsPerMeasure = beats * 60.0 / (bpm > 0.0 ? bpm : CustomPlayHead::defaultBpm);
        // At 120 bpm with 4 beats a measure lasts 2 s, so a value of 0.25 gives 2 Hz.
        return 1.0 / (value * secondsPerMeasure);
    }
    return value;
}

float WaveGenProcessor::getTargetAmplitude() const
{
    auto* amp = getMidiParam(ampIndex);
    // In dB, values at or below silenceDb become a gain of exactly 0, and -6 dB is about 0.5. The
    // clamp below holds levels above 0 dB at 1.
    const float a = amp->getUnits() == "dB" ? juce::Decibels::decibelsToGain(amp->getParamValue(), silenceDb)
                                            : amp->getParamValueProp();
    return std::isfinite(a) ? juce::jlimit(0.0f, 1.0f, a) : 0.0f;
}

void WaveGenProcessor::updateGeneratorFromParams()
{
    auto percent = [this](int index)
    {
        const float v = getMidiParam(index)->getParamValue() / 100.0f;
        return std::isfinite(v) ? v : 0.0f;
    };

    auto& gen = *waveGen;
    // Maps -100..100 % to 0..1 with 0.5 as the neutral middle: 50 % gives 0.75.
    gen.skew.store(juce::jlimit(0.0f, 1.0f, 0.5f + 0.5f * percent(warpIndex)), std::memory_order_relaxed);
    const float degrees = getMidiParam(phaseIndex)->getParamValue();
    // Stored in radians: 90 degrees becomes about 1.571.
    gen.phaseAngleTarget.store(std::isfinite(degrees) ? (float) (degrees / 360.0 * twoPi) : 0.0f, std::memory_order_relaxed);
    gen.tear.store(juce::jlimit(0.0f, 1.0f, percent(toneIndex)), std::memory_order_relaxed);
    gen.toneDepth.store(juce::jlimit(0.0f, 1.0f, percent(toneDepthIndex)), std::memory_order_relaxed);
    const float semis = getMidiParam(pitchOffsetIndex)->getParamValue();
    gen.toneOffset.store(std::isfinite(semis) ? semis : 0.0f, std::memory_order_relaxed);
}

void WaveGenProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    // Freq and Amp are left out because processBlock_internal reads them itself.
    if (index >= warpIndex && index <= pitchOffsetIndex)
        updateGeneratorFromParams();
}

//==================================================================================================
void WaveGenProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    juce::ignoreUnused(blockSize);
    // The band-limiting tables are built on first use; that allocates, so not on the audio thread.
    BlepTables::get();
    renderRate = sampleRate;
    amplitude.reset(sampleRate, ampSmoothingSeconds);
    // Sets the current value as well as the target, so playback starts at the right level instead
    // of ramping to it.
    amplitude.setCurrentAndTargetValue(getTargetAmplitude());
    // Samples per trace value: 48 at 48 kHz, 44 at 44.1 kHz, and at least 1 at very low rates.
    levelDecimation = juce::jmax(1, (int) (sampleRate * 0.001));
    levelCounter = 0;
    waveGen->setCurrentFreq(getRateHz(), sampleRate);
}

void WaveGenProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused(midi);
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (numSamples <= 0 || channels <= 0 || renderRate <= 0.0)
        return;

    auto& gen = *waveGen;
    gen.stereo.store(false, std::memory_order_relaxed);
    // Done here as well as in parameterValueChanged, so the block starts from the parameters'
    // current values.
    updateGeneratorFromParams();
    gen.setCurrentFreq(getRateHz(), renderRate);

    float* left = buffer.getWritePointer(0);
    float* right = channels > 1 ? buffer.getWritePointer(1) : nullptr;
    gen.process(left, right, numSamples);

    amplitude.setTargetValue(getTargetAmplitude());
    if (amplitude.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One gain per sample frame, used for both channels: calling getNextValue once per
            // channel would run the ramp at double speed and give left and right different gains.
            const float a = amplitude.getNextValue();
            left[i] *= a;
            if (right != nullptr)
                right[i] *= a;
        }
    }
    else
    {
        const float a = amplitude.getCurrentValue();
        juce::FloatVectorOperations::multiply(left, a, numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::multiply(right, a, numSamples);
    }
    // The generator is given only two channels, so others would otherwise keep what the buffer
    // held on entry.
    for (int ch = 2; ch < channels; ++ch)
        buffer.clear(ch, 0, numSamples);

    // The level trace, one value per millisecond, written in small batches.
    if (levelQueue != nullptr)
    {
        // A fixed array on the stack needs no allocation; it is flushed whenever it fills, so
        // block length is not limited by its 64 entries.
        std::array<float, 64> batch;
        int count = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            // levelCounter carries over between blocks, which keeps the spacing even: 512 samples
            // at a spacing of 48 give 10 or 11 values.
            if (++levelCounter < levelDecimation)
                continue;
            levelCounter = 0;
            // Taken after the gain, with the sign turned: a left sample of 0.5 is queued as -0.5.
            batch[(size_t) count++] = -left[i];
            if (count == (int) batch.size())
            {
                levelQueue->writeTo(batch.data(), count);
                count = 0;
            }
        }
        if (count > 0)
            levelQueue->writeTo(batch.data(), count);
    }
}
