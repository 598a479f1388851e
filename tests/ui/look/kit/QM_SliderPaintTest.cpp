// Slider faces, knob geometry and the knob caches, painted headless into images.

#include "SliderTestSupport.h"
#include "modulation/AutoMod.h"

#include <limits>

namespace
{
using namespace ovlin::test;

// Tests of this fixture change state that outlives a single test: the link mode, the focused
// modulator and the static layer art of QM_Slider. TearDown puts all of it back, so a test may set
// these freely and leave early on a failed assertion.
class SliderPaint : public SliderTest
{
protected:
    void TearDown() override
    {
        // The focused modulator is a local object of the test that sets it, so the shared pointer
        // has to be cleared before another test paints a slider.
        sharedData().linkMode = false;
        sharedData().setFocusedMod(nullptr);
        QM_Slider::layerSources() = saved;
        SliderTest::TearDown();
    }

    // Copied when the fixture is constructed, which googletest does anew for each test before its
    // body runs, so it holds the art from before any change by that test.
    std::array<juce::String, 4> saved = QM_Slider::layerSources();
};

// Each row gives a size, the force flag and a style, then the number of the face that painting is
// expected to choose. The face is read after paintSlider because it reports the last paint.
TEST_F(SliderPaint, FaceFollowsShapeStyleAndForceKnob)
{
    MidiParam p("Level", {0.0f, 1.0f});
    p.updateValue(0.6f);
    struct Case
    {
        int w, h;
        bool forceKnob;
        int style;
        int face;
    };
    // The rows sit on both sides of the limits. With style 7, a width of exactly twice the height
    // (100 x 50) gives face 2, and one more pixel of height gives face 5. The tall limit is
    // strict: 50 x 100 is still face 5 and 49 x 100 is face 3. The force flag turns 100 x 50 into
    // face 5. The last two rows are too small for a knob and must leave the image blank.
    const Case cases[] = {
        {100, 50, false, 7, 2},
        {100, 51, false, 7, 5},
        {50, 100, false, 7, 5},
        {49, 100, false, 7, 3},
        {100, 50, true, 7, 5},
        {50, 100, true, 7, 5},
        {100, 51, true, 7, 5},
        {100, 50, false, 0, 4},
        {25, 40, false, 7, 6},
        {30, 27, false, 7, 6},
    };
    for (const auto& c : cases)
    {
        QM_Slider slider(&p);
        slider.forceKnob = c.forceKnob;
        slider.style = c.style;
        slider.setSize(c.w, c.h);
        const auto image = paintSlider(slider);
        EXPECT_EQ(slider.getLastFace(), c.face) << c.w << "x" << c.h << " force " << c.forceKnob << " style " << c.style;
        if (c.face == 6)
            EXPECT_TRUE(isBlank(image)) << c.w << "x" << c.h;
    }

    // A boolean parameter is a button; its label hides.
    MidiParam onOff("On", {0.0f, 1.0f});
    // Only the parameter's boolean flag differs from a normal one here; at 40 x 40 the slider must
    // then choose face 1 whatever its shape would give.
    onOff.getParam()->setBoolean(true);
    QM_Slider button(&onOff);
    button.setSize(40, 40);
    paintSlider(button);
    EXPECT_EQ(button.getLastFace(), 1);
    EXPECT_FALSE(button.getLabel().isVisible());
}

// Compares single pixels between paints, so it depends on the ring geometry worked out below and
// not on a stored reference image.
TEST_F(SliderPaint, KnobArcsFollowValueAndRange)
{
    MidiParam p("Knob", {0.0f, 1.0f});
    QM_Slider slider(&p);
    slider.setSize(40, 60);

    // 40 x 60: D = 32, the square (4, 4, 32, 32), centre (20, 20), the value ring between 12.8
    // and 16 px from the centre. 9 o'clock is inside the sweep, 6 o'clock in its gap.
    const juce::Point<int> nineOClock(5, 20), sixOClock(20, 35);
    p.updateValue(0.0f);
    const auto atZero = paintSlider(slider);
    p.updateValue(1.0f);
    const auto atOne = paintSlider(slider);
    // Both points are 15 px from the centre (20 - 5 and 35 - 20), so they lie inside the ring.
    // Only the one within the sweep may change between value 0 and value 1.
    EXPECT_NE(atZero.getPixelAt(nineOClock.x, nineOClock.y), atOne.getPixelAt(nineOClock.x, nineOClock.y));
    EXPECT_EQ(atZero.getPixelAt(sixOClock.x, sixOClock.y), atOne.getPixelAt(sixOClock.x, sixOClock.y));

    // A narrowed range draws the yellow range arc (at twelve o'clock for 2.5 .. 7.5 of 0 .. 10);
    // the full range draws none.
    MidiParam wide("Wide", {0.0f, 10.0f});
    QM_Slider wideSlider(&wide);
    wideSlider.setSize(40, 60);
    // 2.5 is a quarter of the way through the range, so the value arc ends before twelve o'clock
    // and cannot colour the probed pixel in the full-range picture.
    wide.setParamValue(2.5f);
    const juce::Point<int> twelve(20, 5);
    const auto full = paintSlider(wideSlider);
    ASSERT_TRUE(wide.setRange(2.5f, 7.5f));
    const auto narrowed = paintSlider(wideSlider);
    const auto a = full.getPixelAt(twelve.x, twelve.y), b = narrowed.getPixelAt(twelve.x, twelve.y);
    // Red plus green minus twice blue measures how yellow a pixel is: 0 for any grey, 510 for pure
    // yellow. The margin of 10 keeps small shading differences from passing as the arc.
    EXPECT_GT((int) b.getRed() + b.getGreen() - 2 * b.getBlue(), (int) a.getRed() + a.getGreen() - 2 * a.getBlue() + 10);
    EXPECT_EQ(countDifferentPixels(full, narrowed) > 0, true);

    // A value that is not a number draws nothing.
    p.getParam()->storeValue(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f);
    EXPECT_TRUE(isBlank(paintSlider(slider)));
}

// All tints are judged at (50, 25), the middle of a 100 x 50 bar with value 1. The base colour is
// blue, so a gain in green or red can be told apart from it.
TEST_F(SliderPaint, LearnTintsLinkModeAndColourChanges)
{
    MidiParam p("Bar", {0.0f, 1.0f});
    p.getParam()->setColor(juce::Colours::blue, true);
    p.updateValue(1.0f);
    QM_Slider slider(&p);
    slider.setSize(100, 50);
    const auto plain = paintSlider(slider).getPixelAt(50, 25);

    p.mapNextMidi();
    const auto learning = paintSlider(slider).getPixelAt(50, 25);
    EXPECT_GT((int) learning.getGreen() - plain.getGreen(), 10) << "green while learning";

    // Maps controller 7 on channel 1 and then starts learning again, because the orange tint needs
    // both states at once: mapped and waiting.
    p.mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, 7, 10), juce::String()));
    p.mapNextMidi();
    const auto mappedLearning = paintSlider(slider).getPixelAt(50, 25);
    EXPECT_GT((int) mappedLearning.getRed() - plain.getRed(), 10) << "orange once mapped";
    p.clearMap();

    // An audio-rate modulator in focus darkens a parameter that cannot take it by half.
    MidiParam target("Target", {0.0f, 1.0f});
    target.getParam()->setColor(juce::Colours::blue, true);
    target.updateValue(1.0f);
    QM_Slider targetSlider(&target);
    targetSlider.setSize(100, 50);
    const auto lit = paintSlider(targetSlider).getPixelAt(50, 25);
    AutoMod audio(AutoMod::AUDIO);
    sharedData().linkMode = true;
    sharedData().setFocusedMod(&audio);
    const auto dark = paintSlider(targetSlider).getPixelAt(50, 25);
    // Half of the lit brightness within 0.02. Setting acceptsAudioMod afterwards, with nothing
    // else changed, must make the same pixel brighter again.
    EXPECT_NEAR(dark.getBrightness(), lit.getBrightness() * 0.5f, 0.02f);
    target.getParam()->acceptsAudioMod = true;
    const auto accepting = paintSlider(targetSlider).getPixelAt(50, 25);
    EXPECT_GT(accepting.getBrightness(), dark.getBrightness());
    sharedData().linkMode = false;

    // A colour change recolours its own slider only.
    MidiParam q("Other", {0.0f, 1.0f});
    q.updateValue(1.0f);
    QM_Slider other(&q);
    other.setSize(100, 50);
    const auto otherBefore = paintSlider(other);
    // Both sliders are painted before the colour of one parameter changes. Afterwards its own
    // slider must differ in more than 100 of its 5000 pixels and the other in none.
    const auto before = paintSlider(slider);
    p.getParam()->setColor(juce::Colours::red, true);
    EXPECT_GT(countDifferentPixels(before, paintSlider(slider)), 100);
    EXPECT_EQ(countDifferentPixels(otherBefore, paintSlider(other)), 0);

    // A vertical linear slider 27 px high draws nothing.
    QM_Slider linear(&q);
    linear.style = 0;
    linear.setSize(20, 27);
    EXPECT_TRUE(isBlank(paintSlider(linear)));
}

// Checks three levels of reuse: the rendered frames shared by all sliders, the value arc of one
// slider, and its layer images. Build counters and pixel data addresses show whether something was
// made again, which the picture alone would not.
TEST_F(SliderPaint, KnobCacheFramesAndArcAreReused)
{
    MidiParam p("Knob", {0.0f, 1.0f});
    p.getParam()->setColor(juce::Colours::orange, true);
    p.updateValue(0.5f);
    QM_Slider first(&p);
    first.setSize(60, 80);
    paintSlider(first);
    auto& cache = first.getKnobCache();
    ASSERT_TRUE(cache.isBuilt());
    const int builds = cache.getBuildCount();
    EXPECT_EQ(builds, 1);

    // A second slider of another colour and a re-seeded look do not render the frames again.
    MidiParam q("Second", {0.0f, 1.0f});
    q.getParam()->setColor(juce::Colours::green, true);
    QM_Slider second(&q);
    second.setSize(60, 80);
    // Re-seeds the look's colours between the two paints; the build count must stay the same, so
    // the frames may not depend on the colours.
    look->buildColors(juce::Colours::aquamarine);
    paintSlider(second);
    EXPECT_EQ(cache.getBuildCount(), builds);
    EXPECT_EQ(&second.getKnobCache(), &cache);

    // 0.5 and 0.5 + 1/300 share a frame: the same image; 0.6 makes a new one.
    const auto* frame = first.getKnobLayer(QM_Slider::bodyLayer).frameImage.getPixelData();
    // The frame is chosen in steps but the arc follows the exact value. A move of 1/300 (about
    // 0.0033) therefore keeps the frame image and still builds one new arc, while an unchanged
    // value builds none.
    const int arcs = first.getValueArcBuildCount();
    paintSlider(first);
    EXPECT_EQ(first.getValueArcBuildCount(), arcs) << "same value, same arc";
    p.updateValue(0.5f + 1.0f / 300.0f);
    paintSlider(first);
    EXPECT_EQ(first.getKnobLayer(QM_Slider::bodyLayer).frameImage.getPixelData(), frame);
    EXPECT_EQ(first.getValueArcBuildCount(), arcs + 1);
    p.updateValue(0.6f);
    paintSlider(first);
    EXPECT_NE(first.getKnobLayer(QM_Slider::bodyLayer).frameImage.getPixelData(), frame);

    // Layer images follow the slider's size and are made again only when it changes.
    const auto* track = first.getKnobLayer(QM_Slider::trackLayer).image.getPixelData();
    // Calling resized() without a new size must not replace the images, so the pixel data address
    // stays the same. The check is repeated at 200 x 220, after a real change of size.
    first.resized();
    paintSlider(first);
    EXPECT_EQ(first.getKnobLayer(QM_Slider::trackLayer).image.getPixelData(), track);
    first.setSize(200, 220);
    paintSlider(first);
    EXPECT_EQ(first.getKnobLayer(QM_Slider::trackLayer).image.getWidth(), 200);
    const auto* big = first.getKnobLayer(QM_Slider::trackLayer).image.getPixelData();
    first.resized();
    paintSlider(first);
    EXPECT_EQ(first.getKnobLayer(QM_Slider::trackLayer).image.getPixelData(), big);
}

// The timer callback is called by hand, so the test proves that a single tick is enough to notice
// the move.
TEST_F(SliderPaint, HighlightTurnsWithinOneTickOfAWindowMove)
{
    sharedData().uiAlive = true;
    HostWindow host;
    MidiParam p("Knob", {0.0f, 1.0f});
    QM_Slider slider(&p);
    slider.setBounds(20, 20, 60, 80);
    host.addAndMakeVisible(slider);
    // This first tick lets the slider take in its starting position. The second paint then has to
    // reuse the highlights, which makes any later render the result of the move.
    slider.timerCallback();
    paintSlider(slider);
    const int renders = slider.getKnobLayer(QM_Slider::highlightsLayer).renderCount;
    paintSlider(slider);
    EXPECT_EQ(slider.getKnobLayer(QM_Slider::highlightsLayer).renderCount, renders);

    // Only the host moves; the slider's bounds inside it stay the same. The highlights must
    // therefore follow the position on screen, and be rendered exactly once more.
    host.setTopLeftPosition(300, 200);
    slider.timerCallback();
    paintSlider(slider);
    EXPECT_EQ(slider.getKnobLayer(QM_Slider::highlightsLayer).renderCount, renders + 1);
}

TEST_F(SliderPaint, ArtThatDoesNotParseDrawsNoKnob)
{
    QM_Slider::layerSources() = {"", "<svg", "not xml at all", juce::String::repeatedString("x", 100)};
    MidiParam p("Knob", {0.0f, 1.0f});
    // At full value the arc would be at its longest, so a pixel left transparent says more than it
    // would at value 0.
    p.updateValue(1.0f);
    QM_Slider slider(&p);
    slider.setSize(60, 80);
    // The shared cache may already be built by an earlier slider; without art this slider still
    // draws no track and no arcs, and its highlights are empty.
    const auto image = paintSlider(slider);
    EXPECT_EQ(slider.getKnobLayer(QM_Slider::trackLayer).working, nullptr);
    EXPECT_EQ(slider.getKnobLayer(QM_Slider::highlightsLayer).working, nullptr);
    EXPECT_EQ(image.getPixelAt(5, 30).getAlpha(), 0);
}

// Most combinations have no expectation of their own: the test passes them if painting returns.
// Infinite values go in through storeValue for all three arguments.
TEST_F(SliderPaint, OddSizesAndHostileValuesDoNotBreakPainting)
{
    MidiParam p("Knob", {0.0f, 1.0f});
    const float values[] = {0.0f, 1.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const int sizes[][2] = {{0, 0}, {5, 5}, {25, 25}, {4000, 4000}};
    for (auto size : sizes)
        for (int style : {7, 0})
        {
            QM_Slider slider(&p);
            slider.style = style;
            slider.setSize(size[0], size[1]);
            for (float v : values)
            {
                p.getParam()->storeValue(v, v, v);
                // The 4000 x 4000 slider is not painted in this loop. Style 7 paints it once
                // below, after updateValue has replaced the last stored value, minus infinity,
                // with 0.5.
                if (size[0] < 1000)
                    paintSlider(slider);
            }
            if (size[0] >= 1000 && style == 7)
            {
                p.updateValue(0.5f);
                const auto image = paintSlider(slider);
                EXPECT_EQ(slider.getLastFace(), 5);
                EXPECT_GT(image.getPixelAt(2000, 2000).getAlpha(), 0);
            }
        }
}

// Feeds one block of modulation per tick by hand, so trail entries and fade length can be counted
// exactly without a running timer.
TEST_F(SliderPaint, FrozenTrailFadesOverSixtySixTicksAndShortBurstsKeepEveryEntry)
{
    MidiParam p("Cutoff", {0.0f, 1.0f});
    p.getParam()->acceptsAudioMod = true;
    QM_Slider slider(&p);
    slider.setSize(60, 80);

    std::vector<float> offsets(64, 0.0f);
    for (int tick = 0; tick < 20; ++tick)
    {
        // The tick number shifts the sine by one sample, so each block differs from the one before
        // while its offsets stay within 0.1.
        for (size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = 0.1f * std::sin((float) (i + (size_t) tick) * 0.3f);
        p.getParam()->pushAudioModBlock(offsets.data(), (int) offsets.size());
        slider.timerCallback();
    }
    EXPECT_EQ(slider.getTrailCount(), 20);

    // An all-zero block ends the burst. On the next tick the 20 trail entries become the frozen
    // trail and the live trail is empty.
    std::fill(offsets.begin(), offsets.end(), 0.0f);
    p.getParam()->pushAudioModBlock(offsets.data(), (int) offsets.size());
    int ticks = 0;
    slider.timerCallback();
    ++ticks;
    EXPECT_EQ(slider.getFrozenCount(), 20) << "a burst shorter than 48 ticks keeps all its entries";
    EXPECT_EQ(slider.getTrailCount(), 0);
    // The tick that froze the trail is already counted, so 65 more must empty it. The limit of 200
    // ends the loop if the trail never goes, and the expectation then fails.
    while (slider.getFrozenCount() > 0 && ticks < 200)
    {
        slider.timerCallback();
        ++ticks;
    }
    EXPECT_EQ(ticks, 66);
}

TEST_F(SliderPaint, ABurstOfValueChangesGivesOneRefresh)
{
    // Counts the deferred refreshes and passes each one on, so the slider behaves as usual.
    struct CountingSlider : QM_Slider
    {
        using QM_Slider::QM_Slider;
        void handleAsyncUpdate() override
        {
            ++refreshes;
            QM_Slider::handleAsyncUpdate();
        }
        int refreshes = 0;
    };
    MidiParam p("Knob", {0.0f, 1.0f});
    CountingSlider slider(&p);
    // Lets updates triggered by the construction run first; they would otherwise be counted with
    // the burst.
    pump(20);
    slider.refreshes = 0;
    // The message loop does not run inside this loop, so the 100 triggers merge into one pending
    // update, delivered by the pump below.
    for (int i = 0; i < 100; ++i)
        p.updateValue((float) i / 100.0f);
    pump(50);
    EXPECT_EQ(slider.refreshes, 1);
}
} // namespace
