/*
 * Runs whole equaliser instances through their own calls and checks parameters, audio, analyser
 * queues, scenes and response curves against computed values or a second instance fed the same
 * samples. A typical case prepares an instance, sets its bands, lets processInternal overwrite a
 * buffer in place, then reads that buffer or the state left behind. Order matters: a band's type
 * is chosen before its control values, since choosing it moves the controls to defaults, and
 * curves are refreshed before they are read. A requested model becomes current only when a block
 * runs through a band in use, so several cases look at the band before and after a block.
 */
#include "dsp/filters/processors/OvlinEQAP.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ProcessorTestSupport.h"
#include "common/TestHelpers.h"

#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <vector>

namespace
{
using namespace ovlin::test::processors;

// Turns a position from 0 to 1 on the frequency axis into Hz, so expected frequencies use the same
// axis as the controls and the curve points. The middle, 0.5, is 800 Hz, not the 10010 Hz a linear
// axis would give.
float melHz(float proportion)
{
    return convertSpectrumFullRange_Mel(20.0f, 20000.0f, proportion);
}

// The floor of -100 dB keeps a zero magnitude from becoming minus infinity, which would spoil
// differences and comparisons. A magnitude of 2 gives about 6.02, and 0.000001 would be -120 and
// so reads as -100.
float toDb(double magnitude)
{
    return magnitude > 0.0 ? juce::jmax(-100.0f, (float) (20.0 * std::log10(magnitude))) : -100.0f;
}

// An equaliser prepared directly (not master: no oversampling, the internal rate is the rate).
void prepare(OvlinEQAP& eq, double sampleRate = rate, int block = blockSize)
{
    eq.prepareToPlay(sampleRate, block);
}

// The seed makes the samples repeatable, so two calls with the same arguments give equal buffers.
// nextFloat lies in 0 to 1 with 1 excluded, which the formula stretches to -amplitude up to just
// below +amplitude. One generator fills the channels in turn, so left and right differ and a
// swapped or copied channel would show.
juce::AudioBuffer<float> noise(int channels, int numSamples, int seed, float amplitude)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Takes the value in the control's own units, such as Hz or dB, not as a 0 to 1 position. The band
// must be 0 to 9 and the slot 0 to 3: getBandParam returns null outside them and the result is
// used unchecked.
void setPlain(OvlinEQAP& eq, int band, int slot, float value)
{
    eq.getBandParam(band, slot)->setParamValue(value);
}

// Switches every band off, then sets up one band with a type and its four controls.
void soloBand(OvlinEQAP& eq, int band, FilterType type, float hz, float second, float third, float slope)
{
    // A new equaliser has its first four bands on, so all ten are cleared before the wanted one is
    // switched on; otherwise the starting peaks would add to the measured gain.
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        eq.getBand(b)->bandSet = false;
        eq.getBand(b)->bandEnabled = false;
    }
    eq.getBand(band)->bandSet = true;
    eq.getBand(band)->bandEnabled = true;
    // The type comes before the four values because setBandType relabels the controls, changes
    // their ranges and moves them to the type's defaults. Set earlier, a 12 dB boost would be
    // replaced by the default.
    eq.setBandType(band, type);
    setPlain(eq, band, 0, hz);
    setPlain(eq, band, 1, second);
    setPlain(eq, band, 2, third);
    setPlain(eq, band, 3, slope);
}

// Counts delivered change messages. JUCE merges requests that are still waiting into one callback,
// so the count can show that something was announced but not how many changes were made.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

// Collects the end points of moves and straight lines in drawing order. Closing a sub-path adds no
// entry, so a closed outline yields just the points it was built from and its size can be checked
// exactly.
std::vector<juce::Point<float>> pathPoints(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

// Compares point counts and coordinates exactly, without a tolerance, because an outline that was
// not rebuilt must come back with the very same floats.
bool samePath(const juce::Path& a, const juce::Path& b)
{
    const auto pa = pathPoints(a), pb = pathPoints(b);
    return pa == pb;
}
} // namespace

//==================================================================================================
// Construction

TEST(OvlinEQAP, ParametersInArrayOrderWithRangesAndValues)
{
    OvlinEQAP eq;
    EXPECT_EQ(eq.getName(), juce::String("Ovlin EQ"));
    EXPECT_EQ(eq.INTERNAL_PLUGIN_TYPE, 6);
    EXPECT_TRUE(eq.hasEditor());
    EXPECT_FLOAT_EQ(eq.enabledParam.getParamValue(), 1.0f);
    // Mix and Post Gain take indices 0 and 1, then each of the ten bands takes four: 2 + 10 * 4 =
    // 42.
    ASSERT_EQ(eq.getNumParams(), 42);

    auto* mix = eq.getMidiParam(0);
    EXPECT_EQ(mix->getName(100), juce::String("Mix"));
    EXPECT_EQ(mix->getParam(), eq.mixParam.getParam()) << "parameter 0 mirrors the base Mix";
    EXPECT_FLOAT_EQ(mix->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(mix->getDefaultValue(), 1.0f);

    auto* postGain = eq.getMidiParam(1);
    EXPECT_EQ(postGain->getName(100), juce::String("Post Gain"));
    EXPECT_FLOAT_EQ(postGain->getCurrentRange().start, -12.0f);
    EXPECT_FLOAT_EQ(postGain->getCurrentRange().end, 12.0f);
    EXPECT_FLOAT_EQ(postGain->getParamValue(), 0.0f);
    // Defaults are held as 0 to 1 positions: 0 dB in -12 to 12 is (0 + 12) / 24 = 0.5.
    EXPECT_FLOAT_EQ(postGain->getDefaultValue(), 0.5f);

    // Positions on the frequency axis, not Hz. The four bands that start switched on are spread at
    // fifths of the axis; the six idle ones wait in its middle.
    const float positions[] = {0.2f, 0.4f, 0.6f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int b = 0; b < 10; ++b)
    {
        const juce::String n(b + 1);
        SCOPED_TRACE("band " + n);
        // A band's four controls are adjacent: band index 2 has 10 to 13, and the last band ends
        // at 4 * 9 + 5 = 41. Hosts address parameters by this index, so a change in the order
        // would attach saved automation to other controls.
        auto* freq = eq.getMidiParam(4 * b + 2);
        auto* res = eq.getMidiParam(4 * b + 3);
        auto* drive = eq.getMidiParam(4 * b + 4);
        auto* slope = eq.getMidiParam(4 * b + 5);
        EXPECT_EQ(freq->getName(100), "Freq " + n);
        EXPECT_EQ(res->getName(100), "Res " + n);
        EXPECT_EQ(drive->getName(100), "Drive " + n);
        EXPECT_EQ(slope->getName(100), "Slope " + n);

        EXPECT_EQ(freq->getUnits(), juce::String("Hz"));
        EXPECT_NEAR(freq->getParamValue(), melHz(positions[b]), 0.06f);
        EXPECT_NEAR(freq->getValue(), positions[b], 1.0e-4f);

        // Values as constructed; labels, units, ranges and defaults already those of the band's
        // model (peak of the linear model), as every state load gives them.
        EXPECT_NEAR(res->getParamValue(), 2.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ(drive->getParamValue(), 0.5f);
        EXPECT_FLOAT_EQ(slope->getParamValue(), 12.0f);
        int slot = 0;
        for (auto* p : {freq, res, drive, slope})
        {
            // The loop visits the controls in slot order, so slot, raised after each read, picks
            // the matching description: 0 for frequency up to 3 for slope.
            const auto meta = eq.getBand(b)->getParamMeta(slot++);
            EXPECT_EQ(p->getDisplayName(), meta.name);
            EXPECT_EQ(p->getUnits(), meta.units);
            EXPECT_FLOAT_EQ(p->getCurrentRange().start, meta.minimum);
            EXPECT_FLOAT_EQ(p->getCurrentRange().end, meta.maximum);
            // The description gives its default in plain units while the parameter reports a
            // position, so the default is converted through the parameter's own range before the
            // two are compared.
            EXPECT_NEAR(p->getDefaultValue(), p->getNormalisableRange().convertTo0to1(meta.defaultValue), 1.0e-5f);
        }

        // Published to the host at its array index.
        EXPECT_EQ(slope->getParameterIndex(), 4 * b + 5);
    }
}

// Both model numbers must already agree at construction, so the first block has no swap to carry
// out. Every band starts on both channels, even the six that are switched off.
TEST(OvlinEQAP, BandsStartAsPeaksOfTheLinearModelWithTheFirstFourOn)
{
    OvlinEQAP eq;
    ASSERT_EQ(eq.bands.size(), 10);
    for (int b = 0; b < 10; ++b)
    {
        SCOPED_TRACE(b);
        auto* band = eq.getBand(b);
        EXPECT_EQ(band->getFilterType(), peak);
        EXPECT_EQ(band->pendingModelNumber.load(), (int) linearSVF);
        EXPECT_EQ(band->currentModelNumber.load(), (int) linearSVF);
        EXPECT_EQ(band->bandSet.load(), b < 4);
        EXPECT_EQ(band->bandEnabled.load(), b < 4);
        EXPECT_TRUE(band->leftChannel.load());
        EXPECT_TRUE(band->rightChannel.load());
        EXPECT_EQ(band->colour, juce::Colours::red.withRotatedHue((float) b / 10.0f));
    }
    // Lookups outside the ten bands or four slots give null rather than a neighbour's object,
    // which callers can rely on to detect a bad index.
    EXPECT_EQ(eq.getBand(10), nullptr);
    EXPECT_EQ(eq.getBandParam(10, 0), nullptr);
    EXPECT_EQ(eq.getBandParam(0, 4), nullptr);

    EXPECT_TRUE(eq.outputLimiter.enabled.load());
    EXPECT_FLOAT_EQ(eq.outputLimiter.getThreshold(), -6.0f);
    EXPECT_FLOAT_EQ(eq.outputLimiter.getAttack(), 100.0f);
    EXPECT_FLOAT_EQ(eq.outputLimiter.getRelease(), 10000.0f);
    EXPECT_EQ(eq.outputLimiter.getHold(), 50);
}

//==================================================================================================
// Processing

// A new processor plays just its four starting peaks, +2 dB each (the initial resonance value is
// read as the boost), placed a fifth, two fifths, three fifths and four fifths up the mel axis.
TEST(OvlinEQAP, NewProcessorFiltersWithItsFourPeaksOnly)
{
    OvlinEQAP eq, reference;
    prepare(eq);
    prepare(reference);

    // Moving the six idle bands anywhere changes nothing: they take no part.
    for (int b = 4; b < 10; ++b)
    {
        // The reference keeps its idle bands where they were built, so if an idle band took any
        // part in the sum, this move and the 10 dB boost would make the two outputs differ.
        setPlain(eq, b, 0, 1000.0f);
        setPlain(eq, b, 1, 10.0f);
    }

    for (const float position : {0.2f, 0.4f, 0.6f, 0.8f})
    {
        SCOPED_TRACE(position);
        const float hz = melHz(position);
        auto a = sine(2, 32768, hz, 0.1f);
        auto b = a;
        processInternal(eq, a);
        processInternal(reference, b);
        // Equality is exact because idle bands must add no arithmetic at all, not even a filter
        // with unity gain. Checking every 37th sample keeps the long run quick.
        for (int i = 0; i < a.getNumSamples(); i += 37)
            ASSERT_EQ(a.getSample(0, i), b.getSample(0, i));

        // The band's own peak sits at its centre, and the block gains what the bands multiply to.
        const int band = (int) std::lround(position * 5.0f) - 1;
        // Position 0.4 gives lround(2.0) - 1 = 1, the second band, whose centre is the frequency
        // being played. Its own gain there must be the 2 dB boost.
        EXPECT_NEAR(toDb(eq.getBand(band)->getMagnitudeForFrequency(hz, (float) rate)), 2.0f, 0.02f);
        // The neighbours' skirts still lift the sine a little at another band's centre, so the
        // gains of all four active bands are multiplied; 2 dB alone would be too low an
        // expectation.
        double expected = 1.0;
        for (int k = 0; k < 4; ++k)
            expected *= eq.getBand(k)->getMagnitudeForFrequency(hz, (float) rate);
        // Subtracting the level of the same sine unfiltered turns an output level into a gain, so
        // the amplitude of 0.1 and the way the level is measured cancel out.
        const float measured = ovlin::test::settledMagnitudeDb(a.getReadPointer(0), a.getNumSamples()) - ovlin::test::settledMagnitudeDb(sine(1, 32768, hz, 0.1f).getReadPointer(0), 32768);
        EXPECT_NEAR(measured, toDb(expected), 0.1f);
    }
}

TEST(OvlinEQAP, FirstBlockFadesInFromSilence)
{
    OvlinEQAP eq, settled;
    prepare(eq);
    prepare(settled);
    // The post gain glides from the last block's value to the new one. Starting at 1 with a target
    // of 1 gives the reference no ramp, so it shows the same filtered block without the fade.
    settled.lastPostGain = 1.0f;

    auto a = noise(2, blockSize, 3, 0.1f);
    auto b = a;
    processInternal(eq, a);
    processInternal(settled, b);

    // The ramp factor at sample 0 is 0 / blockSize, so the very first sample is exactly zero
    // whatever the input was.
    EXPECT_EQ(a.getSample(0, 0), 0.0f);
    EXPECT_EQ(a.getSample(1, 0), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR(a.getSample(ch, i), b.getSample(ch, i) * (float) i / (float) blockSize, 1.0e-6f) << "sample " << i;
    // The stored gain is the full target although the last sample was scaled by (blockSize - 1) /
    // blockSize. The next block therefore starts at 1 and does not fade again.
    EXPECT_FLOAT_EQ(eq.lastPostGain, 1.0f);
}

TEST(OvlinEQAP, PostGainScalesTheOutputAfterItsRamp)
{
    struct Case
    {
        float db;
        float factor;
        float tolerance;
        const char* label;
    };
    // The factor is 2 to the power dB / 6.0206, so 6.0206 dB is exactly 2 and 0 dB exactly 1. At
    // -12 dB it is about 0.2512 and at 12 dB about 3.981, which is why those rows allow a wider
    // difference from 0.25 and 4.
    const Case cases[] = {
        {6.0206f, 2.0f, 1.0e-6f, "+6.0206 dB doubles"},
        {-12.0f, 0.25f, 0.0015f, "-12 dB gives about a quarter"},
        {0.0f, 1.0f, 0.0f, "0 dB leaves"},
        {12.0f, 4.0f, 0.02f, "+12 dB, the top of the range"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        OvlinEQAP eq, reference;
        prepare(eq);
        prepare(reference);
        eq.getPostGainParam()->setParamValue(c.db);

        // The length of two blocks gives one for the ramp up from silence and one at a steady
        // gain. At an amplitude of 0.05 even a gain of 4 brings the raw noise only to 0.2, below
        // the limiter's -6 dB threshold of about 0.5.
        auto a = noise(2, 2 * blockSize, 11, 0.05f);
        auto b = a;
        processInternal(eq, a);
        processInternal(reference, b);
        EXPECT_NEAR(eq.lastPostGain, c.factor, c.tolerance);
        // After the first block's ramp the gain holds: every sample is the reference times it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = blockSize; i < 2 * blockSize; ++i)
                ASSERT_NEAR(a.getSample(ch, i), b.getSample(ch, i) * eq.lastPostGain, 2.0e-6f) << "sample " << i;
    }
}

TEST(OvlinEQAP, OneChannelBandLeavesTheOtherChannelUnchanged)
{
    struct Case
    {
        bool left, right;
        const char* label;
    };
    for (const auto& c : {Case{true, false, "left only"}, Case{false, true, "right only"}, Case{false, false, "neither"}})
    {
        SCOPED_TRACE(c.label);
        OvlinEQAP eq;
        prepare(eq);
        // Without this the fade-in would scale the untouched channel as well, and the exact
        // comparison below would fail though no band had processed it.
        eq.lastPostGain = 1.0f;
        // The limiter's gain is common to both channels; this looks at the bands alone.
        eq.outputLimiter.enabled = false;
        soloBand(eq, 0, peak, 1000.0f, 12.0f, 0.0f, 12.0f);
        eq.getBand(0)->leftChannel = c.left;
        eq.getBand(0)->rightChannel = c.right;

        const auto input = sine(2, 8192, 1000.0, 0.05f);
        auto output = input;
        processInternal(eq, output);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Channel 0 follows the left flag and channel 1 the right. In the "neither" case both
            // go to the exact comparison, so a band that is on but assigned nowhere must leave the
            // whole block alone.
            const bool filtered = ch == 0 ? c.left : c.right;
            const float gainDb = ovlin::test::settledMagnitudeDb(output.getReadPointer(ch), 8192) - ovlin::test::settledMagnitudeDb(input.getReadPointer(ch), 8192);
            if (filtered)
            {
                EXPECT_NEAR(gainDb, 12.0f, 0.1f) << "channel " << ch;
            }
            else
            {
                // A small gain difference would hide a filter that ran with a nearly flat
                // response, so the unassigned channel is compared sample for sample with no
                // tolerance.
                for (int i = 0; i < 8192; ++i)
                    ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST(OvlinEQAP, AnalysersSeeInputBeforeAndOutputAfterTheBandsButBeforeThePostGain)
{
    OvlinEQAP eq, bandsOnly;
    prepare(eq);
    prepare(bandsOnly);
    for (auto* p : {&eq, &bandsOnly})
    {
        soloBand(*p, 2, peak, 2000.0f, 9.0f, 0.0f, 12.0f);
        p->lastPostGain = 1.0f;
    }
    // The reference shows what the bands make of the block, with nothing after them. (A new
    // limiter starts from a held 0 dB peak and would dip the first block of both.)
    bandsOnly.outputLimiter.enabled = false;
    eq.outputLimiter.enabled = false;
    eq.getPostGainParam()->setParamValue(12.0f);
    // Sets the stored gain to the target of 12 dB, about 3.98, so the block has no ramp and one
    // constant relates every output sample to the filtered reference.
    eq.lastPostGain = std::exp2(12.0f / 6.0206f);

    const auto input = noise(2, blockSize, 5, 0.02f);
    auto output = input;
    auto filtered = input;
    processInternal(eq, output);
    processInternal(bandsOnly, filtered);

    auto mono = [](const juce::AudioBuffer<float>& b, int i)
    { return 0.5f * (b.getSample(0, i) + b.getSample(1, i)); };
    // Takes out everything waiting in one pipe. The vector is sized from the number ready, so the
    // size checks that follow prove that one processed block put in exactly blockSize values.
    auto read = [](FFTProcessor& analyser, int pipe)
    {
        auto& queue = *analyser.getAnalyser().getPipe(pipe).queue;
        std::vector<float> values((size_t) queue.getNumReady());
        queue.readFrom(values.data(), (int) values.size());
        return values;
    };

    // The difference analyser has two pipes, processed in 0 and dry in 1, and the input and output
    // analysers are read from pipe 0. Swapping the two would leave the sizes right and only the
    // values wrong.
    const auto in = read(eq.inputAnalyser, 0);
    const auto out = read(eq.outputAnalyser, 0);
    const auto diffProcessed = read(eq.differenceAnalyser, 0);
    const auto diffDry = read(eq.differenceAnalyser, 1);
    ASSERT_EQ((int) in.size(), blockSize);
    ASSERT_EQ((int) out.size(), blockSize);
    ASSERT_EQ((int) diffProcessed.size(), blockSize);
    ASSERT_EQ((int) diffDry.size(), blockSize);
    // The post gain is nearly 4 here, so an output tap placed after it would give values about
    // four times those of the bands-only reference and miss this tolerance at once.
    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_NEAR(in[(size_t) i], mono(input, i), 1.0e-7f) << i;
        ASSERT_NEAR(diffDry[(size_t) i], mono(input, i), 1.0e-7f) << i;
        ASSERT_NEAR(out[(size_t) i], mono(filtered, i), 1.0e-7f) << i;
        ASSERT_NEAR(diffProcessed[(size_t) i], mono(filtered, i), 1.0e-7f) << i;
    }
    // The block itself carries the post gain.
    EXPECT_NEAR(output.getSample(0, 100), eq.lastPostGain * filtered.getSample(0, 100), 1.0e-6f);
}

TEST(OvlinEQAP, MonoBlocksAndNonFiniteInputRecover)
{
    OvlinEQAP eq;
    prepare(eq);

    auto mono = noise(1, blockSize, 9, 0.1f);
    processInternal(eq, mono);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_TRUE(std::isfinite(mono.getSample(0, i)));

    // Through the whole road, as a host runs it: a poisoned block, then clean audio again.
    auto poisoned = noise(2, blockSize, 10, 0.1f);
    // One channel gets a NaN and the other an infinity. A recursive filter that keeps either in
    // its memory passes it to every later sample, so a single bad value could spoil all sound that
    // follows.
    poisoned.setSample(0, 17, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample(1, 300, std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    eq.processBlock(poisoned, midi);
    auto clean = noise(2, blockSize, 12, 0.1f);
    eq.processBlock(clean, midi);
    // Finite samples alone would also be found in a processor that had gone silent for good, so at
    // least one non-zero sample is required as well.
    bool anySound = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_TRUE(std::isfinite(clean.getSample(ch, i))) << ch << " " << i;
            anySound = anySound || clean.getSample(ch, i) != 0.0f;
        }
    EXPECT_TRUE(anySound);

    // Silence in, silence out.
    OvlinEQAP quiet;
    // Needs its own instance: one that has already played could still be ringing, and exact zeros
    // could not be expected from it.
    prepare(quiet);
    juce::AudioBuffer<float> silence(2, 4 * blockSize);
    silence.clear();
    processInternal(quiet, silence);
    EXPECT_EQ(silence.getMagnitude(0, silence.getNumSamples()), 0.0f);
}

//==================================================================================================
// Bands: models, types and relabelling

TEST(OvlinEQAP, SetBandTypeRelabelsToTheShelfDescriptionsAndMovesToTheirDefaults)
{
    OvlinEQAP eq;
    ChangeCounter counter;
    eq.addChangeListener(&counter);
    // Delivers what construction left waiting before the counter is cleared, so that a later count
    // above zero can come only from the change of type.
    eq.dispatchPendingMessages();
    counter.count = 0;

    eq.setBandType(2, lowShelf);
    EXPECT_EQ(eq.getBand(2)->getFilterType(), lowShelf);

    struct Expected
    {
        const char* name;
        const char* units;
        float minimum, maximum, value;
    };
    const Expected expected[] = {
        {"Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f},
        {"Boost", "dB", -24.0f, 24.0f, 0.0f},
        {"Spread", "%", 0.0f, 100.0f, 0.0f},
        {"Slope", "dB", 12.0f, 96.0f, 12.0f},
    };
    // Host names count bands from 1, so band index 2 is "3". They stay fixed while the display
    // names follow the type, because a host uses them to recognise a parameter.
    const juce::String hostNames[] = {"Freq 3", "Res 3", "Drive 3", "Slope 3"};
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(expected[slot].name);
        auto* p = eq.getBandParam(2, slot);
        EXPECT_EQ(p->getDisplayName(), juce::String(expected[slot].name));
        EXPECT_EQ(p->getName(100), hostNames[slot]) << "host names stay";
        EXPECT_EQ(p->getUnits(), juce::String(expected[slot].units));
        EXPECT_FLOAT_EQ(p->getCurrentRange().start, expected[slot].minimum);
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, expected[slot].maximum);
        EXPECT_NEAR(p->getParamValue(), expected[slot].value, 0.06f);
        EXPECT_NEAR(p->getDefaultValue(), p->getNormalisableRange().convertTo0to1(expected[slot].value), 1.0e-5f);
    }

    // The frequency control keeps the mel axis: 800 Hz stays the middle of its travel.
    EXPECT_NEAR(eq.getBandParam(2, 0)->getNormalisableRange().convertFrom0to1(0.5f), 800.0f, 0.5f);
    // Other bands are untouched: still their peak's labels and values.
    EXPECT_EQ(eq.getBandParam(1, 1)->getDisplayName(), eq.getBand(1)->getParamMeta(1).name);
    EXPECT_NEAR(eq.getBandParam(1, 1)->getParamValue(), 2.0f, 1.0e-5f);

    eq.dispatchPendingMessages();
    EXPECT_GT(counter.count, 0);
    // The counter was declared after the equaliser and is destroyed first, so it must be taken off
    // the list while both exist or the equaliser would keep a dangling pointer.
    eq.removeChangeListener(&counter);
}

TEST(OvlinEQAP, SetBandTopologyRelabelsAndSwapsAtTheNextBlock)
{
    OvlinEQAP eq;
    prepare(eq);
    auto* band = eq.getBand(0);

    // Without jumping the values stay (clamped into the new ranges).
    setPlain(eq, 0, 0, 3000.0f);
    // With false the new model's names and ranges apply at once but the values stay. 3000 Hz lies
    // inside the new range, so clamping does not move it.
    eq.setBandTopology(0, saturatedSVF, false);
    // The call only records a request. The current model stays the linear one until a block is
    // processed, so the pending and current numbers differ in between.
    EXPECT_TRUE(band->swapPending.load());
    EXPECT_EQ(band->pendingModelNumber.load(), (int) saturatedSVF);
    EXPECT_EQ(band->currentModelNumber.load(), (int) linearSVF);
    EXPECT_NEAR(eq.getBandParam(0, 0)->getParamValue(), 3000.0f, 0.06f);
    for (int slot = 0; slot < 4; ++slot)
    {
        // The description is asked for by model and type, because the band's current model is
        // still the old one while its controls already carry the new labels.
        const auto d = band->getParamMetaForType(slot, saturatedSVF, peak);
        EXPECT_EQ(eq.getBandParam(0, slot)->getDisplayName(), d.name);
        EXPECT_FLOAT_EQ(eq.getBandParam(0, slot)->getCurrentRange().start, d.minimum);
        EXPECT_FLOAT_EQ(eq.getBandParam(0, slot)->getCurrentRange().end, d.maximum);
    }

    auto block = noise(2, blockSize, 1, 0.1f);
    // Band 0 is in use, so this block carries out the swap and clears the flag; an idle band would
    // keep its request.
    processInternal(eq, block);
    EXPECT_FALSE(band->swapPending.load());
    EXPECT_EQ(band->currentModelNumber.load(), (int) saturatedSVF);

    // Jumping moves every control to the model's default.
    eq.setBandTopology(0, linearSVF, true);
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto d = band->getParamMetaForType(slot, linearSVF, peak);
        EXPECT_NEAR(eq.getBandParam(0, slot)->getParamValue(), d.defaultValue, 0.06f) << d.name;
    }

    // A number the factory does not know is recorded as the model it builds.
    eq.setBandTopology(1, (FilterTopologyType) 40, false);
    EXPECT_EQ(eq.getBand(1)->pendingModelNumber.load(), (int) cleanSVF);
}

TEST(OvlinEQAP, OutOfRangeBandIndicesChangeNothing)
{
    OvlinEQAP eq;
    // Band settings and parameter values are saved into one tree before and after the calls, so a
    // change to any stored setting is noticed without naming each one.
    juce::ValueTree before("scene");
    eq.saveScene(before);
    eq.saveParamScenes(before);
    juce::StringArray namesBefore;
    for (int i = 0; i < eq.getNumParams(); ++i)
        namesBefore.add(eq.getMidiParam(i)->getDisplayName());

    // Index 10 is the first past the end and -1 the first before it, the two places where a bounds
    // check is most easily off by one.
    eq.setBandTopology(12, saturatedSVF, true);
    eq.setBandTopology(-1, saturatedSVF, true);
    eq.setBandTopology(10, saturatedSVF, true);
    eq.setBandType(-1, lowPass);
    eq.setBandType(10, lowPass);
    eq.refreshBandParams(-3);
    eq.refreshBandParams(10);

    juce::ValueTree after("scene");
    eq.saveScene(after);
    eq.saveParamScenes(after);
    EXPECT_TRUE(before.isEquivalentTo(after));
    for (int i = 0; i < eq.getNumParams(); ++i)
        EXPECT_EQ(eq.getMidiParam(i)->getDisplayName(), namesBefore[i]);
    // A stray request would swap a band's model at a later block, so the flags are looked at
    // directly besides the saved settings.
    for (auto* band : eq.bands)
        EXPECT_FALSE(band->swapPending.load());
    EXPECT_TRUE(eq.getFreqResponse(10).isEmpty());
    // -2 stands for the negative indices here because -1 is valid: it asks for the combined curve.
    EXPECT_TRUE(eq.getFreqResponse(-2).isEmpty());
}

//==================================================================================================
// Scenes

TEST(OvlinEQAP, SceneRoundTripKeepsEveryBand)
{
    OvlinEQAP source;
    auto* b3 = source.getBand(3);
    // The settings differ from a new instance's on purpose: band 3 starts enabled and on both
    // channels, band 5 starts off. A key that was skipped in saving or loading would leave the
    // fresh instance's value and show.
    b3->bandSet = true;
    b3->bandEnabled = false;
    b3->leftChannel = false;
    source.setBandType(5, highShelf);
    source.getBand(5)->bandSet = true;
    source.getBand(5)->bandEnabled = true;
    source.getBand(5)->rightChannel = false;
    source.setBandTopology(5, ladderFilter, false);
    source.setBandTopology(9, biquadFilter, false);
    source.outputLimiter.setThreshold(-3.0f);

    juce::ValueTree scene("scene");
    source.saveScene(scene);
    EXPECT_EQ((int) scene.getProperty("topology5"), (int) ladderFilter);
    EXPECT_EQ((int) scene.getProperty("filterType5"), (int) highShelf);
    EXPECT_FALSE((bool) scene.getProperty("use_L3"));
    EXPECT_TRUE((bool) scene.getProperty("set3"));
    EXPECT_FALSE((bool) scene.getProperty("enabled3"));
    EXPECT_TRUE(scene.hasProperty("useLimiter"));
    EXPECT_FALSE(scene.hasProperty("enabled10"));

    OvlinEQAP restored;
    restored.loadScene(scene);
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        auto* a = source.getBand(i);
        auto* b = restored.getBand(i);
        EXPECT_EQ(a->bandSet.load(), b->bandSet.load());
        EXPECT_EQ(a->bandEnabled.load(), b->bandEnabled.load());
        EXPECT_EQ(a->leftChannel.load(), b->leftChannel.load());
        EXPECT_EQ(a->rightChannel.load(), b->rightChannel.load());
        EXPECT_EQ(a->getFilterType(), b->getFilterType());
        // No block has run in either instance, so the chosen model exists only as the pending
        // number; comparing current models would compare two untouched defaults.
        EXPECT_EQ(a->pendingModelNumber.load(), b->pendingModelNumber.load());
    }
    // Bands relabelled in the source read the same descriptions after loading.
    for (int i : {5, 9})
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(source.getBandParam(i, slot)->getDisplayName(), restored.getBandParam(i, slot)->getDisplayName());
    EXPECT_FLOAT_EQ(restored.outputLimiter.getThreshold(), -3.0f);
}

TEST(OvlinEQAP, MissingKeysLoadTheDefaultsAndTypeEightReadsAsPeak)
{
    // Only two keys are present, so every other setting must come from the loader's defaults and
    // not from what the instance held before.
    OvlinEQAP eq;
    juce::ValueTree scene("scene");
    scene.setProperty("filterType3", 8, nullptr);
    scene.setProperty("set3", true, nullptr);
    eq.loadScene(scene);

    EXPECT_EQ(eq.getBand(3)->getFilterType(), peak);
    EXPECT_TRUE(eq.getBand(3)->bandSet.load());
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        auto* band = eq.getBand(i);
        // A missing key reads as disabled, so loading switches off even the first four bands,
        // which a new instance has on. Only band 3 stays set, through its key.
        EXPECT_FALSE(band->bandEnabled.load());
        EXPECT_EQ(band->bandSet.load(), i == 3);
        EXPECT_TRUE(band->leftChannel.load());
        EXPECT_TRUE(band->rightChannel.load());
        EXPECT_EQ(band->getFilterType(), peak);
        EXPECT_EQ(band->pendingModelNumber.load(), (int) linearSVF);
        // Relabelled without jumping: the shelf set's names, the values as they were.
        EXPECT_EQ(eq.getBandParam(i, 1)->getDisplayName(), juce::String("Boost"));
        EXPECT_NEAR(eq.getBandParam(i, 1)->getParamValue(), 2.0f, 1.0e-5f);
    }
    EXPECT_TRUE(eq.outputLimiter.enabled.load());
    // An absent key gives 250, while a newly built limiter has 100. The two defaults differ, so
    // this also proves that loading wrote to the limiter.
    EXPECT_FLOAT_EQ(eq.outputLimiter.getAttack(), 250.0f);
}

TEST(OvlinEQAP, SaveSceneStoresAPendingModel)
{
    OvlinEQAP eq;
    prepare(eq);
    eq.setBandTopology(0, saturatedSVF, false);
    juce::ValueTree scene("scene");
    eq.saveScene(scene);
    // No block has been processed since the request, so the saved number must be the pending one;
    // saving the current model would lose a choice made while audio is stopped.
    EXPECT_EQ((int) scene.getProperty("topology0"), 1);

    // A band that takes no part in processing keeps its request pending.
    eq.setBandTopology(7, korg35Filter, false);
    auto block = noise(2, blockSize, 2, 0.1f);
    processInternal(eq, block);
    juce::ValueTree later("scene");
    eq.saveScene(later);
    // Band 0 was in use, so the block has made its request current, and the saved number stays the
    // same before and after the swap.
    EXPECT_EQ((int) later.getProperty("topology0"), 1);
    EXPECT_EQ((int) later.getProperty("topology7"), (int) korg35Filter);
    EXPECT_TRUE(eq.getBand(7)->swapPending.load());
}

//==================================================================================================
// Response curves

TEST(OvlinEQAP, CurvePointCountIsKeptWithinItsBounds)
{
    struct Case
    {
        int asked, used;
    };
    // Requests are limited to 250 to 1000 points: 100 and -5 both become 250, 5000 becomes 1000,
    // and 600 is kept. One instance serves all rows, so the arrays must shrink and grow as well as
    // stay as they are.
    const Case cases[] = {{100, 250}, {-5, 250}, {0, 250}, {249, 250}, {250, 250}, {600, 600}, {999, 999}, {1000, 1000}, {5000, 1000}};
    OvlinEQAP eq;
    prepare(eq);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        eq.refreshResponseCurves(c.asked);
        EXPECT_EQ(eq.curveFrequencies.size(), c.used);
        EXPECT_EQ(eq.combinedMagnitudes.size(), c.used);
        EXPECT_EQ(eq.getBand(0)->magnitudes.size(), c.used);
        // Band 9 is idle and has no outline, yet its array must have the new length too, or
        // switching it on later would mix two lengths in one product.
        EXPECT_EQ(eq.getBand(9)->magnitudes.size(), c.used);
        EXPECT_EQ((int) pathPoints(eq.getFreqResponse(-1)).size(), c.used);
    }
}

TEST(OvlinEQAP, CurvePointsLieOnTheMelAxis)
{
    OvlinEQAP eq;
    eq.refreshResponseCurves(250);
    // Point i sits at position (i + 1) / 250: index 249 is the top of the axis, 124 is the middle
    // at 800 Hz, and 0 is one step above 20 Hz, so 20 Hz itself is not a point.
    EXPECT_NEAR(eq.curveFrequencies[249], 20000.0, 0.05);
    EXPECT_NEAR(eq.curveFrequencies[124], 800.0, 0.01);
    EXPECT_GT(eq.curveFrequencies[0], 20.0);
    EXPECT_NEAR(eq.curveFrequencies[0], melHz(1.0f / 250.0f), 1.0e-3);
    for (int i = 1; i < 250; ++i)
        ASSERT_GT(eq.curveFrequencies[i], eq.curveFrequencies[i - 1]);
}

TEST(OvlinEQAP, CombinedCurveIsTheProductOfTheStereoBands)
{
    OvlinEQAP eq;
    prepare(eq);
    eq.getBand(1)->leftChannel = false; // one channel only: its own curve, not in the product
    auto block = noise(2, blockSize, 4, 0.1f);
    processInternal(eq, block);
    eq.refreshResponseCurves(300);

    const auto combined = pathPoints(eq.getFreqResponse(-1));
    ASSERT_EQ((int) combined.size(), 300);
    for (int i = 0; i < 300; ++i)
    {
        // Only bands in use on both channels enter the product. Band 1 lost its left channel,
        // which leaves 0, 2 and 3; gains multiply as magnitudes, which is the same as adding their
        // dB values.
        double product = 1.0;
        for (int b : {0, 2, 3})
            product *= eq.getBand(b)->magnitudes[i];
        ASSERT_NEAR(eq.combinedMagnitudes[i], product, 1.0e-12) << i;
        // The path's x is the point's index and its y the level in dB, so whoever draws it has to
        // scale both axes to the picture.
        ASSERT_FLOAT_EQ(combined[(size_t) i].x, (float) i);
        ASSERT_NEAR(combined[(size_t) i].y, toDb(product), 1.0e-4f) << i;
        // The band values are the display model's answers at the point frequencies.
        ASSERT_FLOAT_EQ((float) eq.getBand(1)->magnitudes[i], eq.getBand(1)->getMagnitudeForFrequency((float) eq.curveFrequencies[i], (float) rate));
    }
    EXPECT_FALSE(eq.getFreqResponse(1).isEmpty());
    for (int b = 4; b < 10; ++b)
        EXPECT_TRUE(eq.getFreqResponse(b).isEmpty()) << b;
}

TEST(OvlinEQAP, SteepSpansAreRefinedAndFlatBandsAreNot)
{
    OvlinEQAP eq;
    prepare(eq);
    // A slope of 96 dB makes the peak narrow enough that neighbouring points among 250 differ by
    // several dB.
    soloBand(eq, 0, peak, 1000.0f, 12.0f, 0.0f, 96.0f);
    eq.getBand(1)->bandSet = true;
    eq.getBand(1)->bandEnabled = true;
    eq.setBandType(1, peak); // boost 0 dB: flat
    auto block = noise(2, blockSize, 6, 0.1f);
    processInternal(eq, block);
    eq.refreshResponseCurves(250);

    const auto& peakBand = *eq.getBand(0);
    // Holds the right-hand index of each span whose ends differ by more than 3 dB: 2 dB at point 9
    // and 6 dB at point 10 would enter 10. Counting starts at 1 so that j - 1 exists.
    std::set<int> steep;
    for (int j = 1; j < 250; ++j)
        if (std::abs(toDb(peakBand.magnitudes[j]) - toDb(peakBand.magnitudes[j - 1])) > 3.0f)
            steep.insert(j);
    ASSERT_FALSE(steep.empty()) << "a narrow +12 dB peak has steep spans";

    std::set<int> refined;
    for (const auto& r : peakBand.refinements)
    {
        refined.insert(r.pointIndex);
        // pointIndex names the right end of its span, so the frequencies found inside must lie
        // between the point before it and the point itself. The left bound allows 0.01 Hz for
        // rounding to float.
        const double f0 = eq.curveFrequencies[r.pointIndex - 1], f1 = eq.curveFrequencies[r.pointIndex];
        EXPECT_GE(r.lowestFrequency, (float) f0 - 0.01f);
        EXPECT_LT(r.highestFrequency, (float) f1);
        EXPECT_LE(r.lowestMagnitude, r.highestMagnitude);
    }
    // Equal sets rule out both a steep span left coarse and a gentle one refined without need.
    EXPECT_EQ(refined, steep);
    // The highest refined value reaches the peak's top, which regular points may straddle.
    float top = 0.0f;
    for (const auto& r : peakBand.refinements)
        top = juce::jmax(top, r.highestMagnitude);
    EXPECT_GT(toDb(top), 11.0f);

    EXPECT_TRUE(eq.getBand(1)->refinements.isEmpty());
    // Two extra points per refined span in the band's outline.
    EXPECT_EQ(pathPoints(eq.getFreqResponse(0)).size(), (size_t) (250 + 2 + 2 * peakBand.refinements.size()));
}

TEST(OvlinEQAP, UnchangedBandsAreNotRecomputed)
{
    OvlinEQAP eq;
    prepare(eq);
    auto block = noise(2, blockSize, 7, 0.1f);
    processInternal(eq, block);
    eq.refreshResponseCurves(400);

    std::vector<juce::Path> paths;
    // The combined curve has index -1, so every path is stored one place later: -1 at 0, band 0 at
    // 1, band 9 at 10.
    for (int b = -1; b < 10; ++b)
        paths.push_back(eq.getFreqResponse(b));
    // Only bands that are set must be up to date. An idle band may stay marked, since it is not
    // drawn and can be computed once it is used.
    for (auto* band : eq.bands)
        EXPECT_FALSE(band->bandSet.load() && band->curveDirty.load());

    // A marker in a band's values survives a refresh that has nothing to do.
    eq.getBand(0)->magnitudes.set(10, 123.0);
    eq.refreshResponseCurves(400);
    EXPECT_EQ(eq.getBand(0)->magnitudes[10], 123.0);
    for (int b = -1; b < 10; ++b)
        EXPECT_TRUE(samePath(paths[(size_t) (b + 1)], eq.getFreqResponse(b))) << b;

    // A processed block marks the bands; the next refresh recomputes those whose display state
    // changed. A band whose controls, type and model are as they were keeps its values, which are
    // what an evaluation would give again (the marker is the only thing that tells them apart).
    eq.getBand(2)->magnitudes.set(10, 123.0);
    // Only band 0 moves. The block marks band 2 as well, yet its settings are the same, so its
    // marker must survive while band 0's is overwritten.
    setPlain(eq, 0, 0, 2000.0f);
    processInternal(eq, block);
    eq.refreshResponseCurves(400);
    EXPECT_NE(eq.getBand(0)->magnitudes[10], 123.0);
    EXPECT_FLOAT_EQ((float) eq.getBand(0)->magnitudes[10], eq.getBand(0)->getMagnitudeForFrequency((float) eq.curveFrequencies[10], (float) rate));
    EXPECT_EQ(eq.getBand(2)->magnitudes[10], 123.0);
    // The type, the model and a new rate are display changes too.
    eq.setBandType(2, lowShelf);
    processInternal(eq, block);
    eq.refreshResponseCurves(400);
    EXPECT_NE(eq.getBand(2)->magnitudes[10], 123.0);
    // Each marker is written after the previous refresh, so only the change made next can be what
    // clears it.
    eq.getBand(3)->magnitudes.set(10, 123.0);
    eq.setBandTopology(3, korg35Filter, false);
    for (int i = 0; i < 4; ++i)
        processInternal(eq, block);
    eq.refreshResponseCurves(400);
    EXPECT_NE(eq.getBand(3)->magnitudes[10], 123.0);
    eq.getBand(1)->magnitudes.set(10, 123.0);
    // A digital filter's response depends on the sample rate, so doubling the rate must renew even
    // a band whose controls were not touched.
    prepare(eq, 2.0 * rate);
    processInternal(eq, block);
    eq.refreshResponseCurves(400);
    EXPECT_NE(eq.getBand(1)->magnitudes[10], 123.0);

    // A new point count rebuilds everything.
    eq.refreshResponseCurves(500);
    EXPECT_EQ((int) pathPoints(eq.getFreqResponse(-1)).size(), 500);
}

TEST(OvlinEQAP, BandOutlinesCloseOnTheirBaseline)
{
    struct Case
    {
        FilterType type;
        float baseline;
        const char* label;
    };
    // Types with a boost close at -24 dB, the bottom of the boost range, so the area under the
    // curve is filled; the low-pass and the notch close at 0 dB, so what they remove is filled.
    const Case cases[] = {
        {lowShelf, -24.0f, "low shelf"},
        {highShelf, -24.0f, "high shelf"},
        {peak, -24.0f, "peak"},
        {lowPass, 0.0f, "low-pass"},
        {notch, 0.0f, "notch"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        OvlinEQAP eq;
        prepare(eq);
        // The second control is a boost in dB for types with shelf controls and a resonance for
        // the rest, so one number could not serve both.
        soloBand(eq, 0, c.type, 500.0f, usesShelfControls(c.type) ? 6.0f : 0.707f, 0.0f, 24.0f);
        auto block = noise(2, blockSize, 8, 0.1f);
        processInternal(eq, block);
        eq.refreshResponseCurves(250);

        const auto points = pathPoints(eq.getFreqResponse(0));
        // At least 250 curve points plus the two baseline corners; steep spans add more, so the
        // count is a lower bound.
        ASSERT_GE(points.size(), (size_t) 252);
        EXPECT_EQ(points.front(), juce::Point<float>(0.0f, c.baseline));
        EXPECT_EQ(points.back(), juce::Point<float>(249.0f, c.baseline));
        for (const auto& p : points)
        {
            ASSERT_TRUE(std::isfinite(p.y));
            ASSERT_GE(p.y, -100.0f);
        }
        // Point 0 is the corner on the baseline, so the first curve value is point 1.
        EXPECT_NEAR(points[1].y, toDb(eq.getBand(0)->magnitudes[0]), 1.0e-5f);
    }
}

// An editor may ask for curves before a device has given a sample rate. A rate of zero used in a
// division would put NaN or infinity into the path, so every point is checked.
TEST(OvlinEQAP, CurvesBeforePreparationAreFinite)
{
    OvlinEQAP eq;
    eq.refreshResponseCurves(250);
    for (const auto& p : pathPoints(eq.getFreqResponse(-1)))
        ASSERT_TRUE(std::isfinite(p.y));
    // The four bands that start switched on must already have outlines of their own, without a
    // block having been processed.
    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE(eq.getFreqResponse(b).isEmpty());
}
