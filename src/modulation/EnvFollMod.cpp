/*
 * Turns the loudness of up to two input channels into a 0..1 control signal. For each sample the
 * louder channel is converted to dB, placed in the input window and chased by a one-pole smoother
 * that rises, holds or falls. The smoother's value and the remaining hold are carried in the state
 * from block to block, and the block's final readings are published through atomics.
 */
#include "modulation/EnvFollMod.h"

#include "modulation/ModKindSupport.h"

#include <cmath>

// What has to survive between blocks: the follower's position and the samples of hold still to
// run. Each state has its own, so they follow independently.
struct EnvFollMod::FollowerState : public AutoMod::ModState
{
    float envelope = 0.0f;
    int holdLeft = 0;
};

EnvFollMod::EnvFollMod() : AutoMod(ENV_FOLLOW)
{
    using namespace ModKindSupport;
    attackParam = addMidiParam(makeParam("Attack", 0.1f, 1000.0f, 10.0f, "ms", 0.3f));
    releaseParam = addMidiParam(makeParam("Release", 1.0f, 5000.0f, 200.0f, "ms", 0.3f));
    attackSlopeParam = addMidiParam(makeParam("Attack Slope", -100.0f, 100.0f, 0.0f, "%"));
    releaseSlopeParam = addMidiParam(makeParam("Release Slope", -100.0f, 100.0f, 0.0f, "%"));
    holdParam = addMidiParam(makeParam("Hold", 0.0f, 1000.0f, 0.0f, "ms", 0.5f));

    attackParam->setName("A");
    releaseParam->setName("R");
    attackSlopeParam->setName("slope");
    releaseSlopeParam->setName("slope");
    holdParam->setName("hold");
}

EnvFollMod::~EnvFollMod() = default;

AutoMod::ModState::Ptr EnvFollMod::createState()
{
    return new FollowerState();
}

void EnvFollMod::computeBlock(ModState& baseState, const BlockContext& context)
{
    auto* state = dynamic_cast<FollowerState*>(&baseState);
    if (state == nullptr || context.sampleRate <= 0.0)
    {
        AutoMod::computeBlock(baseState, context);
        return;
    }

    float* out = baseState.getValues();
    const int n = context.numSamples;
    const double samplesPerMs = context.sampleRate / 1000.0;
    // Share of the remaining distance covered per sample, so that about 63 % is covered in the
    // given time. 10 ms at 48 kHz is 480 samples and gives about 0.0021. Times under one sample
    // count as one, which gives about 0.63.
    auto coefficient = [samplesPerMs](float ms)
    { return (float) (1.0 - std::exp(-1.0 / juce::jmax(1.0, (double) ms * samplesPerMs))); };
    const float attack = coefficient(attackParam->getParamValue());
    const float release = coefficient(releaseParam->getParamValue());
    const float attackSlope = juce::jlimit(-1.0f, 1.0f, attackSlopeParam->getParamValue() / 100.0f);
    const float releaseSlope = juce::jlimit(-1.0f, 1.0f, releaseSlopeParam->getParamValue() / 100.0f);
    const int holdSamples = (int) std::lround(juce::jmax(0.0f, holdParam->getParamValue()) * samplesPerMs);

    float low = envRange_min.load(std::memory_order_relaxed);
    float high = envRange_max.load(std::memory_order_relaxed);
    // The window's width is a divisor below, so one that is reversed, narrower than 1 dB or
    // non-finite is replaced by the default for this block only.
    if (!std::isfinite(low) || !std::isfinite(high) || high - low < 1.0f)
        low = -60.0f, high = 0.0f;

    const juce::AudioBuffer<float>* audio = context.audio;
    const int channels = audio != nullptr ? juce::jmin(2, audio->getNumChannels()) : 0;
    // Samples beyond the audio's end, or all of them without audio, count as silence, so the
    // follower still falls.
    const int available = audio != nullptr ? juce::jmin(n, audio->getNumSamples()) : 0;

    // A non-finite value would otherwise feed itself forever, as each step starts from the last.
    float envelope = std::isfinite(state->envelope) ? state->envelope : 0.0f;
    float input = 0.0f, peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float level = 0.0f;
        for (int ch = 0; ch < channels && i < available; ++ch)
            level = juce::jmax(level, std::abs(audio->getSample(ch, i)));
        if (!std::isfinite(level))
            level = 0.0f;
        peak = juce::jmax(peak, level);

        // The -200 dB floor keeps silence finite, since the logarithm of 0 is not.
        const float db = juce::Decibels::gainToDecibels(level, -200.0f);
        // With the window -60..0, a level of 0.1 is -20 dB and maps to 40 / 60, about 0.67.
        input = juce::jlimit(0.0f, 1.0f, (db - low) / (high - low));

        // At or above the follower: the hold starts again.
        if (input >= envelope)
        {
            // At a slope of 1 the speed is 4 times at envelope 0, unchanged at 0.5 and a quarter
            // at 1; a slope of 0 gives 1 throughout.
            const float speed = std::exp2(2.0f * attackSlope * (1.0f - 2.0f * envelope));
            // Capping the factor at 1 lets the follower reach the input but not overshoot it, even
            // when a short attack is sped up by the slope.
            envelope += (input - envelope) * juce::jmin(1.0f, attack * speed);
            state->holdLeft = holdSamples;
        }
        else if (state->holdLeft > 0)
        {
            // The envelope stays put while the hold counts down; with a hold of 0 the fall begins
            // at the first lower sample.
            --state->holdLeft;
        }
        else
        {
            // Mirrors the attack: at a slope of 1 the fall is 4 times as fast from the top and a
            // quarter as fast near 0.
            const float speed = std::exp2(2.0f * releaseSlope * (2.0f * envelope - 1.0f));
            envelope += (input - envelope) * juce::jmin(1.0f, release * speed);
        }
        out[i] = envelope;
    }

    state->envelope = envelope;
    // The peak is the block's largest linear level, whereas the other two are the values at its
    // last sample.
    baseState.inputLevel.store(peak, std::memory_order_relaxed);
    baseState.followerInput.store(input, std::memory_order_relaxed);
    baseState.followerOutput.store(envelope, std::memory_order_relaxed);
}

void EnvFollMod::saveExtraState(juce::ValueTree& tree) const
{
    tree.setProperty("envRange_min", envRange_min.load(), nullptr);
    tree.setProperty("envRange_max", envRange_max.load(), nullptr);
}

void EnvFollMod::loadExtraState(const juce::ValueTree& tree)
{
    const float low = (float) tree.getProperty("envRange_min", envRange_min.load());
    const float high = (float) tree.getProperty("envRange_max", envRange_max.load());
    // The two ends are taken as a pair or not at all. A missing property defaults to the current
    // value, so a tree holding one end is checked against the other end in use.
    if (std::isfinite(low) && std::isfinite(high) && high > low)
    {
        envRange_min.store(low);
        envRange_max.store(high);
    }
}
