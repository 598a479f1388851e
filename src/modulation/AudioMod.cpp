/*
 * Turns one source of the audio block into modulation values, sample by sample, each stage of the
 * chain feeding the next. The source list is changed under sourceLock, and updateSourceChannel
 * reduces list and index to one atomic channel number, which computeBlock reads without locking.
 * That number has to be worked out again whenever the list or the index changes; both setters do
 * so, and prepare goes through setSources.
 */
#include "modulation/AudioMod.h"

#include "framework/InternalPlugin.h"
#include "modulation/ModKindSupport.h"
#include "parameters/TreeNumbers.h"

#include <cmath>
#include <limits>

AudioMod::AudioMod() : AutoMod(AUDIO)
{
    using namespace ModKindSupport;
    depthParam = addMidiParam(makeParam("Depth", -100.0f, 100.0f, 100.0f, "%"));
    skewParam = addMidiParam(makeParam("Skew", -100.0f, 100.0f, 0.0f, ""));
    shapeParam = addMidiParam(makeParam("Shape", -100.0f, 100.0f, 0.0f, ""));
    timeParam = addMidiParam(makeParam("Time", 0.0f, 1000.0f, 0.0f, "ms", 0.3f));
    auto steps = makeParam("Step", 0.0f, 32.0f, 0.0f, "");
    steps->setWholeNumbers(true);
    stepParam = addMidiParam(std::move(steps));
    logModeParam = addMidiParam(makeSwitch("Log Mode", false));
}

AudioMod::~AudioMod() = default;

//==================================================================================================
void AudioMod::setSources(const juce::Array<ModSource>& newSources)
{
    {
        const juce::ScopedLock sl(sourceLock);
        sources = newSources;
    }
    updateSourceChannel();
}

juce::Array<ModSource> AudioMod::getSources() const
{
    const juce::ScopedLock sl(sourceLock);
    return sources;
}

void AudioMod::setSourceIndex(int index)
{
    // Kept even when the list has no such entry yet; it takes effect once a later setSources
    // brings enough sources.
    sourceIndex.store(juce::jmax(0, index));
    updateSourceChannel();
    sendChangeMessage();
}

void AudioMod::updateSourceChannel()
{
    const juce::ScopedLock sl(sourceLock);
    const int index = sourceIndex.load();
    sourceChannel.store(juce::isPositiveAndBelow(index, sources.size()) ? juce::jmax(0, sources.getReference(index).firstChannel) : 0);
}

void AudioMod::prepare(double sampleRate, int maximumBlockSize)
{
    AutoMod::prepare(sampleRate, maximumBlockSize);
    if (auto* owner = getOwnerProcessor())
        setSources(owner->getModSources());
}

//==================================================================================================
void AudioMod::computeBlock(ModState& state, const BlockContext& context)
{
    const int n = context.numSamples;
    float* out = state.getValues();
    const auto* audio = context.audio;
    const int first = sourceChannel.load(std::memory_order_relaxed);
    // When the source's channel is not in this block the base writes zeros, and the meters are
    // reset so that they do not keep showing the last block that ran.
    if (audio == nullptr || context.sampleRate <= 0.0 || first >= audio->getNumChannels())
    {
        AutoMod::computeBlock(state, context);
        latestSourceLevel.store(0.0f, std::memory_order_relaxed);
        recentMin.store(0.0f, std::memory_order_relaxed);
        recentMax.store(0.0f, std::memory_order_relaxed);
        return;
    }

    auto percent = [](const MidiParam* p)
    {
        const float v = p->getParamValue() / 100.0f;
        return std::isfinite(v) ? juce::jlimit(-1.0f, 1.0f, v) : 0.0f;
    };
    const float depth = percent(depthParam);
    const float skew = percent(skewParam);
    // Shape 50 gives the exponent 2^-1 = 0.5, which turns 0.25 into 0.5.
    const float shapePower = std::exp2(-2.0f * percent(shapeParam));
    const float timeMs = timeParam->getParamValue();
    // One-pole coefficient: 10 ms at 48 kHz gives 1 - exp(-1000 / 480000), about 0.0021 per
    // sample, so a step is about 63 % done after 10 ms. A coefficient of 1 follows the source at
    // once.
    const float smoothing = timeMs > 0.0f && std::isfinite(timeMs) ? (float) (1.0 - std::exp(-1000.0 / (timeMs * context.sampleRate))) : 1.0f;
    const int levels = (int) std::lround(stepParam->getParamValue());
    const bool logMode = logModeParam->getParamValue() >= 0.5f;

    const float* left = audio->getReadPointer(first);
    // A source that starts on the last channel is read as mono, so the mean is that channel
    // itself.
    const float* right = first + 1 < audio->getNumChannels() ? audio->getReadPointer(first + 1) : left;
    const int available = juce::jmin(n, audio->getNumSamples());

    // The smoothed source carries over between blocks in the state's position.
    float smoothed = std::isfinite(state.position) ? (float) state.position : 0.0f;
    // low and high start at the opposite ends of the output range, so the first sample replaces
    // both.
    float peak = 0.0f, low = 1.0f, high = -1.0f;
    for (int i = 0; i < n; ++i)
    {
        float x = i < available ? 0.5f * (left[i] + right[i]) : 0.0f;
        if (!std::isfinite(x))
            x = 0.0f;
        peak = juce::jmax(peak, std::abs(x));

        // With "Log Mode" on, 0.1 is -20 dB and becomes (-20 + 60) / 60, about 0.67.
        const float source = logMode ? juce::jlimit(0.0f, 1.0f, (juce::Decibels::gainToDecibels(std::abs(x), -200.0f) - logFloorDb) / -logFloorDb)
                                     : juce::jlimit(-1.0f, 1.0f, x);
        smoothed += (source - smoothed) * smoothing;

        // pow gets the magnitude because a negative base with a fractional exponent gives NaN;
        // copysign restores the sign.
        float v = shapePower == 1.0f ? smoothed : std::copysign(std::pow(std::abs(smoothed), shapePower), smoothed);
        // With Skew 50, 0.4 becomes 0.6 and -0.4 becomes -0.2.
        v = juce::jlimit(-1.0f, 1.0f, v * (v >= 0.0f ? 1.0f + skew : 1.0f - skew));
        if (levels >= 2)
        {
            const float half = 0.5f * (float) (levels - 1);
            // With 5 levels `half` is 2, so 0.3 becomes round(2.6) / 2 - 1 = 0.5, one of -1, -0.5,
            // 0, 0.5 and 1.
            v = std::round((v + 1.0f) * half) / half - 1.0f;
        }
        v *= depth;

        out[i] = v;
        low = juce::jmin(low, v);
        high = juce::jmax(high, v);
    }
    state.position = smoothed;

    const float level = logMode ? smoothed : peak;
    latestSourceLevel.store(level, std::memory_order_relaxed);
    state.inputLevel.store(peak, std::memory_order_relaxed);
    // An empty block would otherwise report the start values 1 and -1.
    recentMin.store(n > 0 ? low : 0.0f, std::memory_order_relaxed);
    recentMax.store(n > 0 ? high : 0.0f, std::memory_order_relaxed);
}

void AudioMod::saveExtraState(juce::ValueTree& tree) const
{
    tree.setProperty("sourceIndex", getSourceIndex(), nullptr);
}

void AudioMod::loadExtraState(const juce::ValueTree& tree)
{
    // Goes through the setter so that the channel is worked out again with the index.
    if (const auto index = TreeNumbers::readInt(tree, "sourceIndex", 0, std::numeric_limits<int>::max()))
        setSourceIndex(*index);
}
