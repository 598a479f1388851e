/*
 * Runs GainEffect, whose own work is one known gain, through processBlock and derives from the
 * output what the road around it did: oversampling, blending dry and wet, gain ramps, silence
 * while a state is applied, splitting of long blocks and recovery from NaN. Values set before
 * prepareToPlay hold from the first sample, while values set after it are glided to, so the order
 * of these calls decides what a test measures. The later groups check parameter publishing,
 * queues, the active master and its transport, MIDI notes, the reported identity and the factory.
 */
#include "FrameworkTestSupport.h"
#include "framework/InternalPluginFactory.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>
#include <iostream>

using ovlin::test::GainEffect;
using ovlin::test::makeSine;
using ovlin::test::processInBlocks;
using ovlin::test::settledMagnitudeDb;
using ovlin::test::sineDelaySamples;

namespace
{
constexpr int blockSize = 512;

void fillConstant(juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, buffer.getNumSamples());
}

// With a constant input each output sample shows the gain at that moment, so ramps and glides can
// be read off directly.
juce::AudioBuffer<float> constantBuffer(int channels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    fillConstant(buffer, value);
    return buffer;
}

// Reports the record the test put in and never moves it, so any advance of the position comes from
// the processor's own transport.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

//==================================================================================================
// Dry, wet and blended output over master / embedded, alwaysMix, "Enabled" and the host rate. The
// effect halves the signal; "Mix" is 50 %, so a blend gives 0.75 of the input, the dry signal 1 and
// the wet signal 0.5.
TEST(InternalPluginRoad, DryWetAndBlendForEveryKindOfProcessor)
{
    struct Case
    {
        bool master, alwaysMix, enabled;
        // Linear gain, turned into dB for the level check: 0.75 is about -2.5 dB.
        float expectedGain;
        const char* label;
    };
    const Case cases[] = {
        {true, false, true, 0.75f, "master blends"},
        {true, true, true, 0.75f, "master blends with the flag too"},
        {true, false, false, 1.0f, "master, Enabled off: dry"},
        {true, true, false, 1.0f, "master with the flag, Enabled off: dry"},
        {false, true, true, 0.75f, "embedded with the flag blends"},
        {false, true, false, 1.0f, "embedded with the flag, Enabled off: dry"},
        {false, false, true, 0.5f, "embedded without the flag: wet, the owner blends"},
        {false, false, false, 0.5f, "embedded without the flag leaves Enabled to the owner"},
    };
    // A master oversamples below 96 kHz, so the last rate is the one at which even a master runs
    // at the host's rate.
    const double rates[] = {44100.0, 48000.0, 96000.0};

    for (const auto& c : cases)
    {
        for (const double rate : rates)
        {
            const auto label = juce::String(c.label) + " at " + juce::String(rate / 1000.0) + " kHz";
            GainEffect effect(0.5f);
            // A processor on which this is not called counts as embedded.
            if (c.master)
                effect.setAsMasterProcessor();
            effect.alwaysMix = c.alwaysMix;
            effect.mixParam.setParamValue(50.0f);
            // Set before prepareToPlay, like the mix, so that no glide runs at the start; the
            // comparison below begins at sample 0 with a tolerance of only 1.0e-6.
            effect.enabledParam.updateValue(c.enabled ? 1.0f : 0.0f);
            effect.prepareToPlay(rate, blockSize);

            // For a master at 44.1 kHz the effect is prepared with 88.2 kHz and blocks of 1024
            // instead of 512. An embedded processor stays at the rate it is given.
            const bool oversampled = c.master && rate < 96000.0;
            EXPECT_EQ(effect.getOversamplingFactor(), oversampled ? 2 : 1) << label;
            EXPECT_DOUBLE_EQ(effect.internalRateSeen, rate * (oversampled ? 2 : 1)) << label;
            EXPECT_EQ(effect.internalBlockSeen, blockSize * (oversampled ? 2 : 1)) << label;
            // Zero for the oversampled cases too, although their filters do delay the signal, as
            // measured further down.
            EXPECT_EQ(effect.getLatencySamples(), 0) << label;

            // At 44.1 kHz this is 22127 samples: 43 full blocks and a last one of 111.
            const int numSamples = (int) rate / 2 + 77; // not a whole number of blocks
            const auto input = makeSine(2, numSamples, 1000.0, rate, 0.5f);
            // A deep copy, because processing works in place and the input is still needed for
            // comparison.
            auto output = input;
            processInBlocks(effect, output, blockSize);
            ASSERT_EQ(output.getNumSamples(), input.getNumSamples());

            const float expectedDb = juce::Decibels::gainToDecibels(c.expectedGain);
            for (int ch = 0; ch < 2; ++ch)
            {
                // Levels are compared here because they do not depend on delay and so suit the
                // oversampled and the direct path alike.
                EXPECT_NEAR(settledMagnitudeDb(output.getReadPointer(ch), numSamples), settledMagnitudeDb(input.getReadPointer(ch), numSamples) + expectedDb, 0.02f) << label;

                if (!oversampled)
                {
                    // Nothing but gain on this path: sample for sample, no delay.
                    for (int i = 0; i < numSamples; i += 97)
                        ASSERT_NEAR(output.getSample(ch, i), c.expectedGain * input.getSample(ch, i), 1.0e-6f) << label << " sample " << i;
                }
                else
                {
                    // The delay is known only modulo one period, which at 1 kHz is 44.1 samples or
                    // more, so about 3 samples is unambiguous. An output ahead of the input would
                    // read as nearly a full period and fail.
                    const double delay = sineDelaySamples(input.getReadPointer(ch), output.getReadPointer(ch), numSamples, 1000.0, rate);
                    EXPECT_LT(delay, 3.5) << label; // the filters' group delay, about 3.14 samples
                }
            }
        }
    }
}

// Shows the two steps an owner takes: processBlock leaves the wet signal in the block, then
// mixToBuffer blends it with the dry signal of that same block. With an input of 0.8 the wet value
// is 0.4, and a 50 % mix gives 0.5 x 0.8 + 0.5 x 0.4 = 0.6. With "Enabled" off the second step
// brings back the dry 0.8.
TEST(InternalPluginRoad, AnOwnerBlendsAnEmbeddedProcessorWithMixToBuffer)
{
    for (const bool enabled : {true, false})
    {
        GainEffect embedded(0.5f);
        embedded.mixParam.setParamValue(50.0f);
        embedded.enabledParam.updateValue(enabled ? 1.0f : 0.0f);
        embedded.prepareToPlay(48000.0, blockSize);

        auto block = constantBuffer(2, blockSize, 0.8f);
        juce::MidiBuffer midi;
        embedded.processBlock(block, midi);
        // The same for both values of "Enabled": without alwaysMix, processBlock leaves that
        // switch to the owner.
        EXPECT_FLOAT_EQ(block.getSample(0, 100), 0.4f);

        embedded.mixToBuffer(block);
        EXPECT_NEAR(block.getSample(0, 100), enabled ? 0.6f : 0.8f, 1.0e-6f) << "Enabled " << enabled;
        EXPECT_NEAR(block.getSample(1, blockSize - 1), enabled ? 0.6f : 0.8f, 1.0e-6f) << "Enabled " << enabled;
    }
}

TEST(InternalPluginRoad, MixChangesGlideInsteadOfJumping)
{
    GainEffect effect(0.0f); // wet is silence, so the output is (1 - wet amount) x input
    effect.setAsMasterProcessor();
    effect.prepareToPlay(96000.0, blockSize);

    // 2048 samples, about 21 ms at 96 kHz, in which the glide has to finish. The block is also
    // four times the announced length, so the glide has to run on across the pieces.
    auto block = constantBuffer(2, 4 * blockSize, 1.0f);
    // Set after prepareToPlay, so the blend starts from the default of 100 % wet and has to move.
    effect.mixParam.setParamValue(0.0f);
    juce::MidiBuffer midi;
    effect.processBlock(block, midi);

    float largestStep = 0.0f;
    for (int i = 1; i < block.getNumSamples(); ++i)
        largestStep = juce::jmax(largestStep, std::abs(block.getSample(0, i) - block.getSample(0, i - 1)));
    // Going from 0 to 1 in steps below 0.01 takes more than 100 samples; a jump would be a single
    // step of 1.
    EXPECT_LT(largestStep, 0.01f);
    EXPECT_FLOAT_EQ(block.getSample(0, block.getNumSamples() - 1), 1.0f) << "fully dry after the glide";
}

//==================================================================================================
// The group delay of the 2x polyphase IIR oversampling (the master below 96 kHz). The road reports no
// latency; this measures what the filters delay and prints it.
TEST(InternalPluginRoad, OversamplingGroupDelayIsSmallAndMeasured)
{
    // Only rates below 96 kHz, since at 96 kHz a master does not oversample and there would be no
    // filter to measure.
    for (const double rate : {44100.0, 48000.0})
    {
        GainEffect effect(1.0f);
        effect.setAsMasterProcessor();
        effect.prepareToPlay(rate, blockSize);

        for (const double frequency : {100.0, 1000.0, 5000.0, 10000.0})
        {
            // One second of signal: the delay is measured on its second half, when the filters
            // have settled.
            const int numSamples = (int) rate;
            const auto input = makeSine(1, numSamples, frequency, rate, 0.25f);
            juce::AudioBuffer<float> output(2, numSamples);
            // The processor is stereo, so the mono sine is put on both channels; only channel 0 is
            // measured.
            output.copyFrom(0, 0, input, 0, 0, numSamples);
            output.copyFrom(1, 0, input, 0, 0, numSamples);
            processInBlocks(effect, output, blockSize);

            const double delay = sineDelaySamples(input.getReadPointer(0), output.getReadPointer(0), numSamples, frequency, rate);
            std::cout << "[ group delay ] " << rate / 1000.0 << " kHz host rate, " << frequency << " Hz: " << delay << " samples" << std::endl;
            RecordProperty(("groupDelay_" + juce::String((int) rate) + "_" + juce::String((int) frequency)).toStdString(), juce::String(delay, 3).toStdString());
            // The measured delay wraps at one period, and 10 kHz at 44.1 kHz has a period of only
            // 4.41 samples, so this limit still lies below the wrap.
            EXPECT_LT(delay, 4.0);
            EXPECT_NEAR(settledMagnitudeDb(output.getReadPointer(0), numSamples), settledMagnitudeDb(input.getReadPointer(0), numSamples), 0.05f) << frequency << " Hz";
        }
        EXPECT_EQ(effect.getLatencySamples(), 0);
    }

    // The library's own figure for two channels and one stage of doubling, printed beside the
    // measured ones and not checked. Integer latency is switched off, so the value may be
    // fractional.
    juce::dsp::Oversampling<float> same(2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    same.initProcessing(blockSize);
    std::cout << "[ group delay ] juce::dsp::Oversampling::getLatencyInSamples(): " << same.getLatencyInSamples() << std::endl;
}

//==================================================================================================
TEST(InternalPluginRoad, GainRampReachesItsTargetIn50Ms)
{
    for (const double rate : {96000.0, 48000.0, 44100.0})
    {
        GainEffect effect(1.0f);
        // As a master this rate would be oversampled. Embedded it runs directly, so the exact
        // checks cover 48 and 96 kHz and the filtered ones 44.1 kHz.
        const bool master = rate != 48000.0; // 48 kHz as an embedded processor
        if (master)
            effect.setAsMasterProcessor();
        effect.prepareToPlay(rate, blockSize);
        const bool oversampled = effect.getOversamplingFactor() > 1;

        // Lets the filters settle on the constant first, so that afterwards only the gain change
        // moves the output.
        auto settle = constantBuffer(2, 4096, 0.5f);
        processInBlocks(effect, settle, blockSize);

        effect.gainParam.setParamValue(-6.0f);
        // -6 dB is a factor of about 0.501, so the input of 0.5 ends near 0.2506 and passes about
        // 0.3753 halfway.
        const float target = 0.5f * juce::Decibels::decibelsToGain(-6.0f);
        const int rampSamples = (int) std::floor(0.05 * rate);
        // 4800, 2400 or 2205 samples for the three rates. The buffer is 64 samples longer to show
        // that the gain stays on its target.
        auto ramp = constantBuffer(2, rampSamples + 64, 0.5f);
        processInBlocks(effect, ramp, blockSize);

        const auto label = juce::String(rate) + (master ? " master" : " embedded");
        if (!oversampled)
        {
            // Linear in gain: halfway at 25 ms, the target at 50 ms and on it afterwards.
            EXPECT_NEAR(ramp.getSample(0, rampSamples / 2 - 1), 0.5f * (0.5f + 0.5f * juce::Decibels::decibelsToGain(-6.0f)), 2.0e-4f) << label;
            EXPECT_NEAR(ramp.getSample(0, rampSamples - 1), target, 1.0e-6f) << label;
            EXPECT_NEAR(ramp.getSample(1, rampSamples + 63), target, 1.0e-6f) << label;
            EXPECT_GT(ramp.getSample(0, rampSamples - 2), target) << label << ": not there before 50 ms";
        }
        else
        {
            // Through the oversampling filters: there within their few samples of delay.
            EXPECT_NEAR(ramp.getSample(0, rampSamples + 8), target, 1.0e-3f) << label;
            // At 44.1 kHz the ramp falls by about 0.000113 a sample, so 50 samples before its end
            // it is still some 0.0057 above the target, well beyond the margin of 0.001.
            EXPECT_GT(ramp.getSample(0, rampSamples - 50), target + 1.0e-3f) << label;
        }
    }
}

// Follows one cycle of setApplyingState: fade out, rest in silence, ramp back. Each phase gets a
// buffer of its own, and 4800 samples are 50 ms at 96 kHz.
TEST(InternalPluginRoad, OutputHeldAtMinus100DbWhileAStateIsApplied)
{
    GainEffect effect(1.0f);
    effect.setAsMasterProcessor();
    effect.prepareToPlay(96000.0, blockSize);

    auto before = constantBuffer(2, 2048, 0.5f);
    processInBlocks(effect, before, blockSize);
    EXPECT_FLOAT_EQ(before.getSample(0, 2047), 0.5f);
    EXPECT_FALSE(effect.isOutputSilenced());

    effect.setApplyingState(true);
    auto fading = constantBuffer(2, 4800, 0.5f); // 50 ms
    processInBlocks(effect, fading, 480);
    // Exactly zero, not merely quiet: JUCE's decibel conversion gives a gain of 0 at -100 dB.
    EXPECT_FLOAT_EQ(fading.getSample(0, 4799), 0.0f);
    EXPECT_TRUE(effect.isOutputSilenced());

    // Counted only after the fade has ended; what matters is that no further block reaches the
    // effect.
    const int blocksWhenSilent = effect.blocksProcessed;
    auto held = constantBuffer(2, 19200, 0.5f); // 200 ms more
    processInBlocks(effect, held, 480);
    EXPECT_EQ(held.getMagnitude(0, held.getNumSamples()), 0.0f);
    EXPECT_EQ(effect.blocksProcessed, blocksWhenSilent) << "the effect rests once the fade has silenced it";

    effect.setApplyingState(false);
    auto back = constantBuffer(2, 4800, 0.5f);
    processInBlocks(effect, back, 480);
    EXPECT_GT(back.getSample(0, 0), 0.0f);
    // Sample 2399 is 25 ms in, halfway through the ramp, so the level must still be below the full
    // 0.5.
    EXPECT_LT(back.getSample(0, 2399), 0.5f);
    EXPECT_NEAR(back.getSample(0, 4799), 0.5f, 1.0e-6f);
    EXPECT_FALSE(effect.isOutputSilenced());
    for (int i = 1; i < 4800; ++i)
        ASSERT_GE(back.getSample(0, i), back.getSample(0, i - 1)) << "the return is a ramp, sample " << i;
}

// Without preparation no block can run the fade, so the processor has to count as silent at once;
// a caller waiting for silence would otherwise wait for audio that does not come.
TEST(InternalPluginRoad, UnpreparedProcessorCountsAsSilentWhileApplyingAState)
{
    GainEffect effect;
    EXPECT_FALSE(effect.isOutputSilenced());
    effect.setApplyingState(true);
    EXPECT_TRUE(effect.isOutputSilenced());
}

// Sends the same signal through two equal processors, one given blocks of 1000 samples and one
// given pieces already cut to the announced 256, and expects identical output.
TEST(InternalPluginRoad, BlocksLargerThanAnnouncedRunInPieces)
{
    GainEffect reference(0.5f), effect(0.5f);
    reference.setAsMasterProcessor();
    effect.setAsMasterProcessor();
    reference.prepareToPlay(44100.0, 256);
    effect.prepareToPlay(44100.0, 256);

    const auto input = makeSine(2, 4000, 440.0, 44100.0, 0.5f);
    auto expected = input;
    auto actual = input;
    // The reference gets the same piece boundaries the road makes of 1000-sample blocks.
    juce::MidiBuffer midi;
    for (int start = 0; start < 4000; start += 1000)
    {
        // Each block of 1000 becomes pieces of 256, 256, 256 and 232. The cutting starts anew with
        // every host block, so the short piece is not joined with the next block.
        for (int piece = start; piece < start + 1000; piece += 256)
        {
            juce::AudioBuffer<float> part(expected.getArrayOfWritePointers(), 2, piece, juce::jmin(256, start + 1000 - piece));
            reference.processBlock(part, midi);
        }
        juce::AudioBuffer<float> whole(actual.getArrayOfWritePointers(), 2, start, 1000);
        effect.processBlock(whole, midi);
    }

    // Twice the announced 256, because a master at 44.1 kHz hands the effect oversampled blocks.
    EXPECT_LE(effect.largestBlockSeen, 512);
    // Exact equality is possible because both processors do the same arithmetic on the same
    // pieces; other boundaries could already differ by rounding.
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(actual.getSample(1, i), expected.getSample(1, i)) << "sample " << i;
}

// At 44.1 kHz the master oversamples, so the bad sample lies ahead of recursive filters, which
// would carry a NaN on into all later blocks unless their state is cleared.
TEST(InternalPluginRoad, RecoversWhenTheEffectProducesNaN)
{
    GainEffect effect(1.0f);
    effect.setAsMasterProcessor();
    effect.prepareToPlay(44100.0, blockSize);

    auto warm = constantBuffer(2, 2048, 0.25f);
    processInBlocks(effect, warm, blockSize);

    // Takes effect in the next processed block only: the effect writes one NaN to the first sample
    // of channel 0 and clears the flag itself.
    effect.injectNaN = true;
    auto bad = constantBuffer(2, blockSize, 0.25f);
    juce::MidiBuffer midi;
    effect.processBlock(bad, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE(std::isfinite(bad.getSample(ch, i)));

    auto after = constantBuffer(2, 8192, 0.25f);
    processInBlocks(effect, after, blockSize);
    // Channel 0 is the one that received the NaN. After the loop the last sample has to be back at
    // the input level, so staying silent would not pass either.
    for (int i = 0; i < 8192; ++i)
        ASSERT_TRUE(std::isfinite(after.getSample(0, i))) << "sample " << i;
    EXPECT_NEAR(after.getSample(0, 8191), 0.25f, 1.0e-3f);
}

TEST(InternalPluginRoad, NoAudioProcessingPassesTheHostsAudioThrough)
{
    GainEffect effect(0.5f);
    effect.setAsMasterProcessor();
    effect.prepareToPlay(44100.0, blockSize);
    // The flag belongs to the shared data, not to this effect, which is why it is put back at the
    // end of the test.
    effect.getSharedData().noAudioProcessing = true;

    const auto input = makeSine(2, 2048, 1000.0, 44100.0, 0.5f);
    auto output = input;
    processInBlocks(effect, output, blockSize);
    // Exact equality at a rate where a master would oversample shows that the audio goes round the
    // filters too, not just round the effect.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(output.getSample(0, i), input.getSample(0, i));
    EXPECT_EQ(effect.blocksProcessed, 0);

    effect.getSharedData().noAudioProcessing = false;
}

TEST(InternalPluginRoad, MonoLayoutRunsTheSameRoad)
{
    // The second argument gives both buses a mono layout, so the buffers below have one channel
    // and only channel 0 may be read.
    GainEffect effect(0.5f, false);
    effect.setAsMasterProcessor();
    effect.mixParam.setParamValue(50.0f);
    effect.prepareToPlay(48000.0, blockSize);

    const auto input = makeSine(1, 24000, 1000.0, 48000.0, 0.5f);
    auto output = input;
    processInBlocks(effect, output, blockSize);
    EXPECT_NEAR(settledMagnitudeDb(output.getReadPointer(0), 24000), settledMagnitudeDb(input.getReadPointer(0), 24000) + juce::Decibels::gainToDecibels(0.75f), 0.02f);
}

// A rate of 0 or NaN must not count as preparation: the processor stays unprepared, leaves the
// block as it came and does not call the effect.
TEST(InternalPluginRoad, UnpreparedOrBadlyPreparedProcessorLeavesAudioAlone)
{
    GainEffect effect(0.5f);
    effect.prepareToPlay(0.0, blockSize);
    effect.prepareToPlay(std::numeric_limits<double>::quiet_NaN(), blockSize);
    auto block = constantBuffer(2, blockSize, 0.3f);
    juce::MidiBuffer midi;
    effect.processBlock(block, midi);
    EXPECT_FLOAT_EQ(block.getSample(0, 0), 0.3f);
    EXPECT_EQ(effect.blocksProcessed, 0);
}

//==================================================================================================
TEST(InternalPluginParameters, BaseParametersAreMembersWithTheirDefaults)
{
    GainEffect effect;
    EXPECT_EQ(effect.enabledParam.getId(), "intPlugEnabled");
    EXPECT_EQ(effect.enabledParam.getDisplayName(), "Enabled");
    EXPECT_FLOAT_EQ(effect.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE(effect.enabledParam.isBoolean());

    EXPECT_EQ(effect.mixParam.getId(), "Mix");
    EXPECT_EQ(effect.mixParam.getDisplayName(), "Mix");
    EXPECT_EQ(effect.mixParam.getUnits(), "%");
    EXPECT_FLOAT_EQ(effect.mixParam.getParamValue(), 100.0f);
    // The default is normalised, so 1.0 is the upper end of the range, the same setting as the 100
    // % read above in the parameter's own units.
    EXPECT_FLOAT_EQ(effect.mixParam.getDefaultValue(), 1.0f);

    EXPECT_EQ(effect.gainParam.getName(100), "Gain");
    EXPECT_EQ(effect.gainParam.getUnits(), "dB");
    EXPECT_FLOAT_EQ(effect.gainParam.getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ(effect.gainParam.getMaxRange().start, -100.0f);
    EXPECT_FLOAT_EQ(effect.gainParam.getMaxRange().end, 12.0f);
    // The default is stored normalised and converted back to dB here, hence a tolerance instead of
    // exact equality.
    EXPECT_NEAR(effect.gainParam.getNormalisableRange().convertFrom0to1(effect.gainParam.getDefaultValue()), 0.0f, 1.0e-3f);

    EXPECT_EQ(effect.liveParam.getName(100), "Live");
    EXPECT_FLOAT_EQ(effect.liveParam.getParamValue(), 0.0f);

    // getParameters() is the list the host sees. The constructor has already called initParams(),
    // and still the base parameters are found only in getAllMidiParams().
    EXPECT_TRUE(effect.getParameters().isEmpty()) << "the base parameters are not published";
    for (auto* p : {&effect.enabledParam, &effect.gainParam, &effect.mixParam, &effect.liveParam, &effect.outputTap.volumeParam})
        EXPECT_TRUE(effect.getAllMidiParams().contains(p));
}

// The base parameters' icons are the outlines of the default look's icons (the look the
// shared data installs outside a validator).
TEST(InternalPluginParameters, BaseParametersTakeTheLooksIcons)
{
    GainEffect effect;
    // Looked up after the effect is built, because the shared data that installs this look comes
    // with the first processor.
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(look, nullptr);

    const struct
    {
        MidiParam& param;
        const juce::DrawablePath& icon;
    } cases[] = {{effect.enabledParam, look->powerIcon},
                 {effect.liveParam, look->boltIcon},
                 {effect.mixParam, look->bigCircleIcon},
                 {effect.gainParam, look->knobIcon}};
    for (const auto& c : cases)
    {
        const auto& taken = c.param.getParam()->getIconPath();
        ASSERT_FALSE(taken.isEmpty()) << c.param.getDisplayName();
        // The parameter holds a path of its own, so the outlines are compared by their text form
        // and not by address.
        EXPECT_EQ(taken.toString(), c.icon.getPath().toString()) << c.param.getDisplayName();
    }
}

// Adds parameters in two rounds with initParams() after each, as a class and a class derived from
// it might. Array index, published position and getParameterIndex() must agree throughout, and the
// first round must keep its places.
TEST(InternalPluginParameters, InitParamsPublishesOnlyUnpublishedParametersInArrayOrder)
{
    GainEffect effect;
    // Built from the base parameter, this one mirrors it: it is the way an effect makes its mix
    // visible to the host.
    effect.addParam(std::make_unique<MidiParam>("Mix", effect.mixParam));
    effect.addParam(std::make_unique<MidiParam>("Alpha", juce::NormalisableRange<float>(0.0f, 1.0f)));
    effect.addParam(std::make_unique<MidiParam>("Beta", juce::NormalisableRange<float>(0.0f, 1.0f)));
    effect.initParams();

    // A copy of the pointers, so that the second round can be compared with what the first one
    // published.
    const auto firstRound = effect.getParameters();
    ASSERT_EQ(firstRound.size(), 3);

    effect.addParam(std::make_unique<MidiParam>("Gamma", juce::NormalisableRange<float>(0.0f, 1.0f)));
    effect.addParam(std::make_unique<MidiParam>("Delta", juce::NormalisableRange<float>(0.0f, 1.0f)));
    effect.initParams();
    effect.initParams(); // a second call publishes nothing twice

    const auto published = effect.getParameters();
    ASSERT_EQ(published.size(), effect.getNumParams());
    for (int i = 0; i < effect.getNumParams(); ++i)
    {
        EXPECT_EQ(published[i], effect.getMidiParam(i)) << "index " << i;
        EXPECT_EQ(effect.getMidiParam(i)->getParameterIndex(), i);
        EXPECT_FALSE(effect.ownsParam(i)) << "juce::AudioProcessor owns published parameters";
        EXPECT_TRUE(effect.getAllMidiParams().contains(effect.getMidiParam(i)));
    }
    // Same objects at the same positions: a later round only appends.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(published[i], firstRound[i]);
    EXPECT_EQ(published[4]->getName(100), "Delta");
}

// Checks both ways a value comes in, setValue as a host calls it and updateValue, and that the
// reaction carries the index from the parameter array with the normalised value.
TEST(InternalPluginParameters, ParameterChangesReachTheEffectWithTheirArrayIndex)
{
    GainEffect effect;
    effect.addParam(std::make_unique<MidiParam>("Mix", effect.mixParam));
    effect.addParam(std::make_unique<MidiParam>("Alpha", juce::NormalisableRange<float>(0.0f, 1.0f)));
    effect.initParams();

    effect.getMidiParam(1)->setValue(0.25f); // as the host does
    ASSERT_EQ(effect.reactions.size(), 1u);
    EXPECT_EQ(effect.reactions[0].index, 1);
    EXPECT_FLOAT_EQ(effect.reactions[0].value, 0.25f);

    // 0.3 is normalised; on the mix range of 0 to 100 it makes the base parameter 30 %.
    effect.getMidiParam(0)->updateValue(0.3f);
    ASSERT_EQ(effect.reactions.size(), 2u);
    EXPECT_EQ(effect.reactions[1].index, 0);
    EXPECT_NEAR(effect.reactions[1].value, 0.3f, 1.0e-6f);
    EXPECT_NEAR(effect.mixParam.getParamValue(), 30.0f, 1.0e-4f) << "the mirror moves the base parameter";

    effect.setLoadingForTest(true);
    effect.getMidiParam(1)->setValue(0.75f);
    // Still the two earlier reactions: the change made during loading added none.
    EXPECT_EQ(effect.reactions.size(), 2u) << "no reaction while loading";
    effect.setLoadingForTest(false);
}

//==================================================================================================
TEST(InternalPluginQueues, SameQueueForTheSameIndex)
{
    GainEffect effect;
    auto first = effect.getLockFreeQueue(0);
    auto again = effect.getLockFreeQueue(0);
    auto other = effect.getLockFreeQueue(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), other.get());
    EXPECT_EQ(first->getTotalSize(), 1024);
    EXPECT_EQ(first->getNumReady(), 0);
    // A negative index gives null and creates no queue.
    EXPECT_EQ(effect.getLockFreeQueue(-1), nullptr);

    // The processor keeps its queues: a reader that let go gets the same one back.
    auto* raw = other.get();
    // Drops the test's own reference. The raw pointer is kept just to compare addresses, and
    // getting the same one back shows that the processor still owned the queue.
    other = nullptr;
    EXPECT_EQ(effect.getLockFreeQueue(1).get(), raw);
}

//==================================================================================================
TEST(InternalPluginMaster, ScopeMakesTheActiveMasterAndRestoresThePrevious)
{
    // Both are built before any scope is open, so neither has a master.
    GainEffect outer, second;
    EXPECT_EQ(InternalPlugin::getActiveMasterProcessor(), nullptr);
    {
        InternalPlugin::MasterPluginScope scope(&outer);
        // Built while the scope is open, so it reports outer as its master without being told.
        GainEffect inner;
        EXPECT_EQ(inner.getMasterProcessor(), &outer);
        {
            // Scopes nest like a stack: closing this one brings back outer, not null.
            InternalPlugin::MasterPluginScope nested(&second);
            EXPECT_EQ(InternalPlugin::getActiveMasterProcessor(), &second);
        }
        EXPECT_EQ(InternalPlugin::getActiveMasterProcessor(), &outer);
    }
    EXPECT_EQ(InternalPlugin::getActiveMasterProcessor(), nullptr);
    EXPECT_EQ(outer.getMasterProcessor(), nullptr);
}

TEST(InternalPluginMaster, MasterRecordsTheRatesAndDrivesTheTransport)
{
    GainEffect master, embedded;
    master.setAsMasterProcessor();
    // Prepared before the master, while the shared rate is still 0, so a rate recorded by an
    // embedded processor could not go unnoticed.
    embedded.prepareToPlay(88200.0, 1024);
    EXPECT_EQ(master.getSharedData().getHostSampleRate(), 0.0) << "embedded processors record no rate";

    master.prepareToPlay(44100.0, 441);
    EXPECT_EQ(master.getSharedData().getHostSampleRate(), 44100.0);
    // The internal rate is the oversampled one, twice 44.1 kHz.
    EXPECT_FLOAT_EQ(master.getSharedData().getInternalSampleRate(), 88200.0f);

    // No play head: the shared transport moves on by itself, one second = two quarters at 120 BPM.
    auto second = constantBuffer(2, 44100, 0.0f);
    processInBlocks(master, second, 441);
    auto& transport = master.getSharedData().playHead;
    EXPECT_NEAR(*transport.getLastPosition().getPpqPosition(), 2.0, 1.0e-9);

    // A tenth of a second in ten blocks, reused below with the host's play head and again without
    // following it.
    auto more = constantBuffer(2, 4410, 0.0f);
    processInBlocks(embedded, more, 441);
    EXPECT_NEAR(*transport.getLastPosition().getPpqPosition(), 2.0, 1.0e-9) << "embedded processors leave it alone";

    // With a host play head it follows the host.
    FixedPlayHead host;
    host.info.setPpqPosition(16.0);
    host.info.setBpm(100.0);
    host.info.setIsPlaying(true);
    master.setPlayHead(&host);
    EXPECT_EQ(master.getCurrentPlayHead(), &host);
    processInBlocks(master, more, 441);
    // Still 16 after ten blocks, since this host never moves: the position is taken over and not
    // added to.
    EXPECT_DOUBLE_EQ(*transport.getLastPosition().getPpqPosition(), 16.0);
    EXPECT_DOUBLE_EQ(transport.getBpm(), 100.0);
    EXPECT_TRUE(transport.isPlaying());

    // Not following: advances by itself from there.
    master.followHostTransport = false;
    processInBlocks(master, more, 441);
    // A tenth of a second at the host's last tempo of 100 BPM is about 0.167 quarters, so the
    // position becomes about 16.167.
    EXPECT_NEAR(*transport.getLastPosition().getPpqPosition(), 16.0 + 0.1 * 100.0 / 60.0, 1.0e-9);
    // The processor keeps a plain pointer, and host is destroyed before master because it was
    // declared later, so the pointer is taken back first.
    master.setPlayHead(nullptr);
}

TEST(InternalPluginMidi, NoteTableAndActivity)
{
    GainEffect effect;
    effect.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    midi.addEvent(juce::MidiMessage::noteOn(2, 60, 0.8f), 10);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 20);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 30); // repeated: still one note
    effect.processBlock(block, midi);
    // Notes are counted per channel and number: 60 on channel 1, 60 on channel 2 and 64 on channel
    // 1.
    EXPECT_EQ(effect.getHeldNoteCount(), 3);
    EXPECT_TRUE(effect.isNoteHeld(60));
    EXPECT_FLOAT_EQ(effect.getMidiActivity(), 1.0f);

    midi.clear();
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    effect.processBlock(block, midi);
    EXPECT_EQ(effect.getHeldNoteCount(), 2);
    EXPECT_TRUE(effect.isNoteHeld(60)) << "still held on channel 2";

    midi.clear();
    // Clears channel 1 only, which releases 64; what remains is 60 on channel 2.
    midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    effect.processBlock(block, midi);
    EXPECT_EQ(effect.getHeldNoteCount(), 1);
    EXPECT_FALSE(effect.isNoteHeld(64));

    // Activity decays by 0.9 a block and drops to 0 below 0.1.
    midi.clear();
    // Starts at 1 because the last block still carried an event. 0.9 to the 21st power is about
    // 0.109 and to the 22nd about 0.098, so the value drops to 0 in the 22nd of the 30 blocks.
    float expected = 1.0f;
    for (int i = 0; i < 30; ++i)
    {
        effect.processBlock(block, midi);
        expected *= 0.9f;
        if (expected < 0.1f)
            expected = 0.0f;
        EXPECT_NEAR(effect.getMidiActivity(), expected, 1.0e-5f) << "block " << i;
    }
    EXPECT_EQ(effect.getMidiActivity(), 0.0f);
}

//==================================================================================================
TEST(InternalPluginIdentity, ReportsTailLatencyMidiAndLayouts)
{
    GainEffect effect;
    EXPECT_DOUBLE_EQ(effect.getTailLengthSeconds(), 1.0);
    EXPECT_EQ(effect.getLatencySamples(), 0);
    EXPECT_TRUE(effect.acceptsMidi());
    EXPECT_FALSE(effect.producesMidi());
    EXPECT_TRUE(effect.hasEditor());

    juce::PluginDescription description;
    effect.fillInPluginDescription(description);
    // The identifier is the INTERNAL_PLUGIN_TYPE that GainEffect sets in its constructor.
    EXPECT_EQ(description.uniqueId, 99);
    EXPECT_EQ(description.manufacturerName, "Quenmoor Software");

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // The braces hold the input set and then the output set. Mono and stereo pass when both sides
    // match; mixed or wider layouts are refused.
    EXPECT_TRUE(effect.checkBusesLayoutSupported({{mono}, {mono}}));
    EXPECT_TRUE(effect.checkBusesLayoutSupported({{stereo}, {stereo}}));
    EXPECT_FALSE(effect.checkBusesLayoutSupported({{mono}, {stereo}}));
    EXPECT_FALSE(effect.checkBusesLayoutSupported({{juce::AudioChannelSet::create5point1()}, {juce::AudioChannelSet::create5point1()}}));
}

TEST(InternalPluginIdentity, EditorIsTheGenericOneUntilTheFrameExists)
{
    GainEffect effect;
    // The caller owns the editor. It is declared after the effect and therefore deleted before it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(effect.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor.get()), nullptr);
    // The processor remembers its active editor and has to be told to forget it before the
    // unique_ptr deletes it.
    effect.editorBeingDeleted(editor.get());
}

// createInternalPlugin and isInternalPluginType have to agree on every id listed here, so a new
// effect must become known to both. Each created processor must also carry the id it was asked
// for, which catches an entry that builds the wrong class.
TEST(InternalPluginFactory, MakesEachEffectByItsTypeIdAndNothingElse)
{
    for (int type : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 15, 17, 18, 19, 21, 31, 32, 35, 37, 38, 39, 40, 41, 42, 52, 54})
    {
        auto effect = createInternalPlugin(type);
        ASSERT_NE(effect, nullptr) << type;
        EXPECT_EQ(effect->INTERNAL_PLUGIN_TYPE, type);
        EXPECT_TRUE(isInternalPluginType(type));
    }
    // 53 (the grain effect) and 36 (the convolution processor) exist only inside other effects.
    for (int type : {-1, 0, 36, 53, 1000})
    {
        // An unknown id gives null, so callers have to check the result before using it.
        EXPECT_EQ(createInternalPlugin(type), nullptr);
        EXPECT_FALSE(isInternalPluginType(type));
    }
}
