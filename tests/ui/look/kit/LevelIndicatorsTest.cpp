/*
 * Feeds sines, silence and a MIDI note through a real processor and checks the level meters by the
 * pixels they paint. The fixture puts a stereo meter on the processor's input tap; run() sends
 * signal through the tap, and snapshot() then paints the meter into an image. Painting also moves
 * the peak marker, so a test takes a snapshot before it reads the peak hold, and each further
 * snapshot counts as one more step. Expected pixels follow from the meter's 40 x 200 size and its
 * range of -80 to 0 dB.
 */
#include "KitTestSupport.h"
#include "framework/FrameworkTestSupport.h"
#include "ui/look/kit/LevelIndicators.h"

#include <cmath>

namespace
{
using namespace ovlin::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Paints the component and its children at once, without the message loop. The image starts fully
// transparent, so an alpha of 0 means that nothing was drawn there. The size is kept at 1 x 1 or
// more because an image needs a positive size.
juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

class Meters : public KitTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, so that the look and the shared data exist before the
        // processor and the components are made.
        KitTest::SetUp();
        processor = std::make_unique<KitProcessor>();
        processor->prepareToPlay(sampleRate, blockSize);
        host = std::make_unique<HostWindow>(200, 300);
        meter = std::make_unique<AudioLevelIndicator>(&processor->inputTap, "Input");
        // These cases measure the bars alone over -80 .. 0 dB: a gain slider over that range,
        // hidden, replaces the tap's volume slider (whose range reaches +6 dB).
        meter->addSliderParam(&gain, true);
        meter->setSliderVisible(false);
        meter->setBounds(0, 0, 40, 200);
        // A paint caused by the window would move the marker one step further than the tests
        // count.
        meter->setEnabled(false); // painted by the test only
        host->addAndMakeVisible(*meter);
        processor->inputTap.getPeakLevel(0); // the tap meters once someone reads it
    }

    void TearDown() override
    {
        // The meter goes first, while the window that shows it and the processor whose tap it was
        // given still exist; the base class takes the look away last.
        meter.reset();
        host.reset();
        processor->releaseResources();
        processor.reset();
        KitTest::TearDown();
    }

    // A road running a sine of the given peak level through the processor for `seconds`.
    void run(float peakDb, double seconds)
    {
        // Converts decibels to a linear peak: -8 dB gives 10^(-0.4), about 0.398. From -100 dB
        // down the signal is exactly zero, so run(-120, ...) is true silence and not a very quiet
        // sine.
        const float amplitude = peakDb <= -100.0f ? 0.0f : std::pow(10.0f, peakDb / 20.0f);
        auto signal = makeSine(2, (int) (seconds * sampleRate), 997.0, sampleRate, amplitude);
        processInBlocks(*processor, signal, blockSize);
    }

    // Declared before the meter that points to it, so it is destroyed after it.
    MidiParam gain{"Gain", juce::NormalisableRange<float>(-80.0f, 0.0f)};
    std::unique_ptr<KitProcessor> processor;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<AudioLevelIndicator> meter;
};

TEST_F(Meters, APeakAtMinusEightDecibelsHoldsAtNineTenthsAndReddensTheBar)
{
    // The expected hold is the peak's place in the range: (-8 + 80) / 80 = 0.9.
    run(-8.0f, 0.3);
    const auto image = snapshot(*meter);
    EXPECT_NEAR(meter->getPeakHold(0), 0.9, 0.005);
    EXPECT_NEAR(meter->getPeakHold(1), 0.9, 0.005);

    // The RMS bar (a sine's RMS is 3 dB under its peak) with red at alpha 0.11 over it.
    const auto rmsDb = AudioLevelIndicator::levelToDb(processor->inputTap.getOutputLevel(0));
    EXPECT_NEAR(rmsDb, -11.0f, 0.2f);
    // Bar top in pixels from above: at -11 dB the bar fills 69/80 of the height, so it starts near
    // y = 27.5.
    const float top = (1.0f - (rmsDb + 80.0f) / 80.0f) * 200.0f;
    const auto& gradient = meter->getMeterGradient();
    // Row 150 has its centre at 150.5, which is (200 - 150.5) / 200 = 0.2475 of the height from
    // the bottom. Columns 10 and 30 lie in the left and right half, one for each channel.
    const auto expected = gradient.getColourAtPosition((200.0 - 150.5) / 200.0).overlaidWith(juce::Colours::red.withAlpha(0.11f));
    EXPECT_TRUE(coloursNear(image.getPixelAt(10, 150), expected, 4));
    EXPECT_TRUE(coloursNear(image.getPixelAt(30, 150), expected, 4));
    EXPECT_GT(image.getPixelAt(10, (int) top + 2).getAlpha(), 0);
    // The marker: two pixels at (1 - 0.9) x 200, above the bar's top.
    EXPECT_GT(image.getPixelAt(10, 21).getAlpha(), 200);
    // Row 24 lies in the gap between the marker and the top of the bar.
    EXPECT_EQ(image.getPixelAt(10, 24).getAlpha(), 0);
    // The marker takes the gradient's colour at 0.9, brightened.
    EXPECT_TRUE(coloursNear(image.getPixelAt(10, 21), gradient.getColourAtPosition(0.9).withMultipliedBrightness(1.25f), 6));
}

TEST_F(Meters, SilenceEmptiesTheBarAndTheMarkerSinksByFivePercentPerPaint)
{
    run(-8.0f, 0.3);
    snapshot(*meter);
    const double held = meter->getPeakHold(0);
    run(-120.0f, 0.5);
    // The silence must have pushed the sine out of the tap's peak reading, or the marker would not
    // be free to sink.
    ASSERT_EQ(processor->inputTap.getPeakLevel(0), 0.0f);

    double expected = held;
    // Starting at 0.9, the hold goes to 0.855, then 0.812, and is near 0.70 after five paints. The
    // marker is then at about y = 61, far above the probed rows 150 and 199, so any paint found
    // there would belong to the bar.
    for (int i = 0; i < 5; ++i)
    {
        const auto image = snapshot(*meter);
        expected *= 0.95;
        EXPECT_NEAR(meter->getPeakHold(0), expected, 1e-9);
        EXPECT_EQ(image.getPixelAt(10, 150).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(10, 199).getAlpha(), 0);
    }
}

TEST_F(Meters, ALevelAboveTheRangeFillsTheBar)
{
    // The peak would land at (6 + 80) / 80 = 1.075, and the hold is limited to 1. The RMS level,
    // about +3 dB, is above the range as well, so the bar reaches the top rows.
    run(6.0f, 0.3);
    const auto image = snapshot(*meter);
    EXPECT_GT(image.getPixelAt(10, 1).getAlpha(), 200);
    EXPECT_DOUBLE_EQ(meter->getPeakHold(0), 1.0);
}

TEST_F(Meters, WithoutANodeOrWhenHiddenNothingIsDrawn)
{
    run(-8.0f, 0.3);
    meter->setAudioNode(nullptr);
    const auto image = snapshot(*meter);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);

    // This meter reads the tap that was just fed but was never added to a window, so it has to
    // stay blank despite the signal.
    AudioLevelIndicator offScreen(&processor->inputTap, "Off");
    offScreen.setSliderVisible(false);
    offScreen.setSize(40, 200);
    EXPECT_EQ(snapshot(offScreen).getPixelAt(10, 150).getAlpha(), 0);
    EXPECT_EQ(offScreen.getName(), "Off");
    EXPECT_FALSE(offScreen.getWantsKeyboardFocus());
    offScreen.setSliderVisible(false);
    EXPECT_FALSE(offScreen.isSliderShown());
}

TEST_F(Meters, DecibelsOfOddLevels)
{
    struct Case
    {
        float level, db;
    };
    // Zero, negative, NaN and infinite levels all give the floor of -100 dB, and so does 1e-9,
    // which would otherwise be -180 dB.
    const Case cases[] = {{1.0f, 0.0f}, {0.1f, -20.0f}, {0.0f, -100.0f}, {-0.5f, -100.0f}, {1e-9f, -100.0f}, {std::nanf(""), -100.0f}, {std::numeric_limits<float>::infinity(), -100.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AudioLevelIndicator::levelToDb(c.level), c.db, 1e-4f) << c.level;
}

TEST_F(Meters, MidiDotsByHeightAndLitByActivity)
{
    struct Case
    {
        int height, dots;
    };
    // The number of dots follows the height but is still 4 at heights of 40 and 20.
    for (const auto& c : {Case{300, 12}, Case{100, 5}, Case{40, 4}, Case{20, 4}})
    {
        EXPECT_EQ(MidiLevelIndicator::dotCountFor(20, c.height), c.dots);
        MidiLevelIndicator dots(processor.get(), 0);
        dots.setSize(20, c.height);
        const auto image = snapshot(dots);
        int runs = 0;
        bool inside = false;
        // Walks down the middle column and counts each change from unpainted to painted as a new
        // dot. The alpha threshold of 128 keeps faint edge pixels from joining or splitting dots.
        for (int y = 0; y < c.height; ++y)
        {
            const bool painted = image.getPixelAt(10, y).getAlpha() > 128;
            runs += painted && !inside ? 1 : 0;
            inside = painted;
        }
        EXPECT_EQ(runs, c.dots) << c.height;
    }

    // A note lights the column from the bottom.
    juce::AudioBuffer<float> buffer(2, blockSize);
    // JUCE leaves the samples of a new buffer uninitialised.
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    processor->processBlock(buffer, midi);
    const float level = processor->getMidiActivity();
    ASSERT_GT(level, 0.5f);
    MidiLevelIndicator dots(processor.get(), 0);
    // At this height there are five dots, each standing for a fifth of the level: row 90 is in the
    // lowest, row 10 in the highest. A level over 0.5 therefore lights the lowest fully, in
    // yellow.
    dots.setSize(20, 100);
    const auto image = snapshot(dots);
    const auto bottom = image.getPixelAt(10, 90);
    EXPECT_GT(bottom.getRed(), 200);
    EXPECT_GT(bottom.getGreen(), 200);
    EXPECT_LT(bottom.getBlue(), 40);
    // The top dot's share of the level: (level - 4/5) x 5.
    const float topShare = juce::jlimit(0.0f, 1.0f, (level - 0.8f) * 5.0f);
    EXPECT_NEAR(image.getPixelAt(10, 10).getRed() / 255.0f, topShare, 0.05f);

    // Without a processor not even the unlit dots are drawn.
    MidiLevelIndicator none(nullptr, 0);
    none.setSize(20, 100);
    EXPECT_EQ(snapshot(none).getPixelAt(10, 90).getAlpha(), 0);
}
} // namespace
