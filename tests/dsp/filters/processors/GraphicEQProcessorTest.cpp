/*
 * Pins the graphic equaliser to measurable behaviour: where its bands and parameters sit, how
 * gains ramp, what its response curve claims and how scenes survive saving. Most tests set gains
 * or Q, call prepareToPlay and then push a sine through processInternal, comparing the output with
 * a computed figure or with responseCurve. Gains given before preparation apply from the first
 * sample, while later ones ramp. A new Q reaches the filters and the curve through the message
 * thread, so those tests run the dispatch loop themselves and poll the curve for a change.
 */
#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ProcessorTestSupport.h"
#include "common/TestHelpers.h"
#include "parameters/AudioThread.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace ovlin::test::processors;

TEST(GraphicEQProcessor, BandsSitOnTheMelAxis)
{
    GraphicEQProcessor eq;
    EXPECT_EQ(eq.getName(), "Graphic Equalizer");
    EXPECT_EQ(eq.INTERNAL_PLUGIN_TYPE, 42);
    ASSERT_EQ(eq.getNumParams(), 33);
    // Bands 0 to 29 divide the mel axis into 31 equal steps, so band c sits at (c + 1) / 31. Band
    // 30 would land at 31 / 31, the top of the axis, and is expected to be exactly 20000 Hz.
    for (int c = 0; c < 30; ++c)
        EXPECT_NEAR(eq.getBandFrequency(c), AudioSpectrumMel.convertFrom0to1((float) (c + 1) / 31.0f), 1e-3f) << c;
    EXPECT_EQ(eq.getBandFrequency(30), 20000.0f);

    struct Name
    {
        int index;
        const char* display;
        const char* identifier;
    };
    // Band parameters start at index 2, so index 2 is band 0 and index 32 is band 30. The
    // identifier is the band number, then "0Band", then the rounded frequency: 30 + "0Band" +
    // 20000 gives "300Band20000". Saved scenes use these identifiers, so changing the pattern
    // breaks loading.
    for (const Name n : {Name{2, "Freq 21", "00Band21"}, Name{32, "Freq 20000", "300Band20000"}})
    {
        auto* p = eq.getMidiParam(n.index);
        EXPECT_EQ(p->getDisplayName(), n.display);
        EXPECT_EQ(p->getId(), n.identifier);
        EXPECT_EQ(p->getUnits(), "dB");
        EXPECT_NEAR(p->getParamValue(), 0.0f, 1e-4f);
        // The stored default differs from the starting value: it converts to about 0.667 dB, while
        // a new band reads 0 dB.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), 0.6666667f, 1e-3f);
    }
    EXPECT_EQ(eq.getMidiParam(1)->getDisplayName(), "Q");
    EXPECT_NEAR(eq.getQ(), 0.70710677f, 1e-4f);
}

TEST(GraphicEQProcessor, QIsKeptWithinItsLimits)
{
    GraphicEQProcessor eq;
    struct Case
    {
        float asked, used;
    };
    // The parameter's own range (0.1 .. 20) already keeps it inside the bank's 0.01 .. 20.
    for (const Case c : {Case{50.0f, 20.0f}, Case{0.001f, 0.1f}, Case{3.0f, 3.0f}})
    {
        eq.getMidiParam(1)->setParamValue(c.asked);
        EXPECT_NEAR(eq.getQ(), c.used, 1e-3f) << c.asked;
        EXPECT_GE(eq.getQ(), GraphicEQProcessor::minQ);
    }
}

TEST(GraphicEQProcessor, AllBandsAtTheFloorAreSilent)
{
    GraphicEQProcessor eq;
    // The floor is set before prepareToPlay because a later change would ramp down from 0 dB and
    // leave the first samples audible. The check is for exact zero, not merely a very low level.
    for (int b = 0; b < eq.getNumBands(); ++b)
        eq.setGain(b, -100.0f);
    eq.prepareToPlay(rate, blockSize);
    auto signal = sine(2, 4 * blockSize, 1000.0, 0.5f);
    processInternal(eq, signal);
    // Skipped from the first block on (the gains start at their targets after preparation).
    EXPECT_EQ(signal.getMagnitude(0, signal.getNumSamples()), 0.0f);
}

TEST(GraphicEQProcessor, GainChangesRampOverTenMilliseconds)
{
    // One band has no filters: the output is the gain times the input.
    GraphicEQProcessor eq(1);
    eq.prepareToPlay(44100.0, 64);
    eq.setGain(0, -6.0f);
    juce::AudioBuffer<float> ones(2, 640);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0f, 640);
    processInternal(eq, ones, 64);

    // The ramp lasts 0.01 * 44100 = 441 samples and the target gain is about 0.501. At sample 220
    // the expected value is 1 - 0.499 * 220 / 441, about 0.751.
    const float target = juce::Decibels::decibelsToGain(-6.0f);
    const float* out = ones.getReadPointer(0);
    EXPECT_NEAR(out[0], 1.0f, 1e-3f);
    EXPECT_NEAR(out[220], 1.0f + (target - 1.0f) * 220.0f / 441.0f, 2e-3f);
    // Blocks move linearly from one block's gain to the next; the ramp ends with the block that
    // holds its 441st sample.
    EXPECT_GT(out[430], target + 1e-3f);
    // With blocks of 64, the 441st sample (index 440) falls in the block covering 384 to 447. The
    // gain therefore reaches its target at index 448, not at 441.
    EXPECT_NEAR(out[448], target, 1e-4f);
    EXPECT_NEAR(out[639], target, 1e-6f);
}

// The curve shows what the bank does: a sine measured at the output matches it.
TEST(GraphicEQProcessor, CurveMatchesTheMeasuredResponse)
{
    GraphicEQProcessor eq;
    juce::Random random(11);
    // The fixed seed makes the random gains, between -12 and +12 dB, the same on each run.
    for (int b = 0; b < eq.getNumBands(); ++b)
        eq.setGain(b, random.nextFloat() * 24.0f - 12.0f);
    eq.getMidiParam(1)->setParamValue(2.0f);
    eq.prepareToPlay(rate, blockSize);
    // No dispatch loop runs in this test, so the curve is refreshed directly before it is read.
    eq.refreshReponseCurve();

    for (int k : {10, 40, 80, 120, 160, 200, 240})
    {
        // Point k of the curve lies at (k + 1) / 256 on the mel axis, and the sine has to use the
        // same mapping to be compared with it.
        const double f = AudioSpectrumMel.convertFrom0to1((float) (k + 1) / 256.0f);
        auto signal = sine(2, 32 * blockSize, f, 0.25f);
        processInternal(eq, signal);
        // Subtracting the input level, about -12 dB for an amplitude of 0.25, turns the measured
        // output level into a gain.
        const float measured = ovlin::test::settledMagnitudeDb(signal.getReadPointer(0), signal.getNumSamples()) - juce::Decibels::gainToDecibels(0.25f);
        const float curve = juce::Decibels::gainToDecibels(eq.responseCurve[k], -120.0f);
        EXPECT_NEAR(measured, curve, 0.5f) << f << " Hz";
    }
}

TEST(GraphicEQProcessor, ScenesSaveAsXmlAndReadBothForms)
{
    GraphicEQProcessor eq;
    eq.setGain(0, -7.0f);
    eq.setGain(30, 5.0f);
    juce::ValueTree scene("params");
    eq.saveParamScenes(scene);
    // XML element names cannot begin with a digit, so the child is saved with an underscore in
    // front of the identifier.
    EXPECT_TRUE(scene.getChildWithName("_00Band21").isValid());

    const auto xml = scene.createXml();
    ASSERT_NE(xml, nullptr);
    const auto text = xml->toString();
    const auto parsed = juce::parseXML(text);
    ASSERT_NE(parsed, nullptr);
    const auto reloaded = juce::ValueTree::fromXml(*parsed);
    ASSERT_TRUE(reloaded.isValid());

    GraphicEQProcessor other;
    other.loadParamScenes(reloaded);
    EXPECT_NEAR(other.getBandParam(0)->getParamValue(), -7.0f, 1e-3f);
    EXPECT_NEAR(other.getBandParam(30)->getParamValue(), 5.0f, 1e-3f);

    // A scene that named the child by the bare identifier (held only in memory) still loads.
    juce::ValueTree old("params");
    auto child = scene.getChildWithName("_00Band21").createCopy();
    // Only the type name changes here; the properties and children are copied over, so the loader
    // sees the same state under the bare identifier.
    juce::ValueTree bare("00Band21");
    bare.copyPropertiesAndChildrenFrom(child, nullptr);
    old.appendChild(bare, nullptr);
    GraphicEQProcessor third;
    third.loadParamScenes(old);
    EXPECT_NEAR(third.getBandParam(0)->getParamValue(), -7.0f, 1e-3f);
}

TEST(GraphicEQProcessor, NonFiniteInputAndMonoBlocks)
{
    GraphicEQProcessor eq;
    eq.prepareToPlay(rate, blockSize);
    auto bad = sine(2, blockSize, 500.0, 0.5f);
    bad.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
    processInternal(eq, bad);

    // In a recursive filter a NaN feeds back into every later output unless the state is cleared,
    // so the signal after the bad block is the one that matters.
    auto good = sine(2, 4 * blockSize, 500.0, 0.5f);
    processInternal(eq, good);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < good.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(good.getSample(ch, i))) << ch << " " << i;

    // One channel: processed, nothing past it touched.
    auto mono = sine(1, 4 * blockSize, 500.0, 0.5f);
    processInternal(eq, mono);
    // A 0.5 sine has an RMS of about 0.354. Only the last two of the four blocks are measured,
    // which leaves the first two for settling.
    EXPECT_GT(mono.getRMSLevel(0, 2 * blockSize, 2 * blockSize), 0.2f);
}

// A change of "Q" from the message thread rebuilds the bank there; the curve and the processing
// follow it.
TEST(GraphicEQProcessor, AQChangeRebuildsTheBank)
{
    GraphicEQProcessor eq;
    for (int b = 0; b < eq.getNumBands(); ++b)
        eq.setGain(b, b == 15 ? 0.0f : -100.0f);
    eq.prepareToPlay(rate, blockSize);
    // Only band 15 is open, and the sine lies halfway between its frequency and that of band 14.
    // There the level depends strongly on filter width, so a new Q shows clearly.
    const float f = 0.5f * (eq.getBandFrequency(14) + eq.getBandFrequency(15));
    auto level = [&]
    {
        auto signal = sine(2, 16 * blockSize, f, 0.25f);
        processInternal(eq, signal);
        return ovlin::test::settledMagnitudeDb(signal.getReadPointer(0), signal.getNumSamples());
    };
    const auto before = eq.responseCurve;
    const float levelBefore = level();

    eq.getMidiParam(GraphicEQProcessor::qParamIndex)->setParamValue(8.0f);
    // Polls for about a second at most (50 rounds of 20 ms), so a rebuild that never comes fails
    // the check below instead of hanging.
    for (int i = 0; i < 50 && eq.responseCurve == before; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_NE(eq.responseCurve, before);
    EXPECT_GT(std::abs(level() - levelBefore), 1.0f);
}

// A host that automates "Q" from its audio callback: nothing is posted there, and the rebuild
// follows on the message thread.
TEST(GraphicEQProcessor, AQChangeOnTheAudioThreadRebuildsOnTheMessageThread)
{
    GraphicEQProcessor eq;
    eq.prepareToPlay(rate, blockSize);
    const auto before = eq.responseCurve;
    std::thread audio([&]
                      {
                          // The mark applies to the calling thread, so it has to be made inside
                          // the lambda and before the parameter changes.
                          AudioThread::markCurrent();
                          eq.getMidiParam(GraphicEQProcessor::qParamIndex)->setParamValue(6.0f); });
    audio.join();
    // The dispatch loop has not run since the change, so an unchanged curve shows that the audio
    // thread did not rebuild the bank itself.
    EXPECT_EQ(eq.responseCurve, before);
    for (int i = 0; i < 50 && eq.responseCurve == before; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_NE(eq.responseCurve, before);
}
