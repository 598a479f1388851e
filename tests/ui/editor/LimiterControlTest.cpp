// The limiter panel on a real SimpleLimiter in a window on the test display: the reduction bar,
// the layout, the conversion of lengths and what opening the panel leaves in the limiter.

#include "common/Sanitizers.h"
#include "ui/editor/LimiterControl.h"
#include "ui/look/kit/KitTestSupport.h"

using namespace ovlin::test;

namespace
{
// Drives the limiter with a steady level `reductionDb` above its threshold until its gain settles.
void limitBy(SimpleLimiter& limiter, float reductionDb)
{
    const float level = juce::Decibels::decibelsToGain(limiter.getThreshold() + reductionDb);
    juce::AudioBuffer<float> block(2, 512);
    for (int i = 0; i < 100; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), level, 512);
        limiter.process(block);
    }
}

class LimiterControlTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive = true;
        savedRate = sharedData().getInternalSampleRate();
    }
    void TearDown() override
    {
        sharedData().setInternalSampleRateOfMaster(savedRate);
        KitTest::TearDown();
    }

    std::unique_ptr<LimiterControl> showPanel(int w, int h)
    {
        auto panel = std::make_unique<LimiterControl>(&limiter);
        panel->setBounds(10, 10, w, h);
        window.addAndMakeVisible(*panel);
        pump(30);
        return panel;
    }

    SimpleLimiter limiter;
    HostWindow window{300, 300};
    float savedRate = 0.0f;
};
} // namespace

TEST_F(LimiterControlTest, ReductionBarHangsFromTheTopAndFillsAtTwentyFourDb)
{
    struct Case
    {
        float reductionDb;
        bool enabled;
        float expectedShare; // of the slider's height; negative: no bar at all
    };
    const Case cases[] = {{6.0f, true, 0.25f}, {12.0f, true, 0.5f}, {24.0f, true, 1.0f}, {36.0f, true, 1.0f}, {12.0f, false, -1.0f}};

    limiter.setThreshold(-12.0f);
    auto panel = showPanel(60, 264);
    const auto slider = panel->getLevelSlider().getBounds().toFloat();
    ASSERT_EQ(slider, juce::Rectangle<float>(0, 70, 20, 264 - 74));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reductionDb);
        limiter.enabled = true;
        limitBy(limiter, c.reductionDb);
        limiter.enabled = c.enabled;
        panel->repaint();
        const int before = panel->getPaintCount();
        ASSERT_TRUE(pumpUntil([&]
                              { return panel->getPaintCount() > before; }));
        const auto bar = panel->getLastBarBounds();
        if (c.expectedShare < 0.0f)
        {
            EXPECT_TRUE(bar.isEmpty());
            continue;
        }
        EXPECT_FLOAT_EQ(bar.getY(), slider.getY() + 2.0f);
        EXPECT_FLOAT_EQ(bar.getX(), slider.getX() + 2.0f);
        EXPECT_FLOAT_EQ(bar.getWidth(), slider.getWidth() - 4.0f);
        const float expected = juce::jmin(slider.getHeight() - 4.0f, std::floor(slider.getHeight() * c.expectedShare));
        EXPECT_NEAR(bar.getHeight(), expected, 1.0f);
    }
}

TEST_F(LimiterControlTest, KnobsMoveOnlyWhenThePanelIsWideEnough)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> attack, release; // empty: left where they were
    };
    const Case cases[] = {{60, 132, {23, 27, 33, 33}, {23, 81, 33, 33}}, {51, 264, {14, 71, 33, 33}, {14, 169, 33, 33}}, {50, 132, {}, {}}};
    for (const auto& c : cases)
    {
        auto panel = showPanel(c.w, c.h);
        EXPECT_EQ(panel->getEnableButton().getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
        EXPECT_EQ(panel->getAttackKnob().getBounds(), c.attack) << c.w;
        EXPECT_EQ(panel->getReleaseKnob().getBounds(), c.release) << c.w;
    }
}

TEST_F(LimiterControlTest, LengthsShowInMillisecondsAndOpeningWritesNothing)
{
    sharedData().setInternalSampleRateOfMaster(88200.0);
    // Inside and outside the controls' ranges: neither is changed by showing the panel.
    struct Case
    {
        float threshold, attack, release;
        double shownAttack, shownRelease, shownThreshold;
    };
    const Case cases[] = {{-6.0f, 250.0f, 10000.0f, 2.834, 113.4, -6.0}, {-40.0f, 1.0e6f, 3.0f, 20.0, 5.0, -12.0}};
    for (const auto& c : cases)
    {
        limiter.setThreshold(c.threshold);
        limiter.setAttack(c.attack);
        limiter.setRelease(c.release);
        juce::ValueTree before("L"), after("L");
        limiter.saveScene(before);

        auto panel = showPanel(60, 132);
        panel->refreshUI();
        pump(50);
        EXPECT_NEAR(panel->getAttackKnob().getValue(), c.shownAttack, 0.001);
        EXPECT_NEAR(panel->getReleaseKnob().getValue(), c.shownRelease, 0.05);
        EXPECT_NEAR(panel->getLevelSlider().getValue(), c.shownThreshold, 1e-6);
        limiter.saveScene(after);
        EXPECT_TRUE(before.isEquivalentTo(after)) << before.toXmlString() << after.toXmlString();

        // A user change writes, converted with the same rate.
        panel->getAttackKnob().setValue(10.0, juce::sendNotificationSync);
        EXPECT_NEAR(limiter.getAttack(), 882.0f, 0.01f);
    }

    // A loaded scene brings the panel along.
    auto panel = showPanel(60, 132);
    juce::ValueTree scene("L");
    limiter.saveScene(scene);
    scene.setProperty("limRel", 44100.0, nullptr);
    scene.setProperty("useLimiter", false, nullptr);
    limiter.loadScene(scene);
    pump(50);
    EXPECT_NEAR(panel->getReleaseKnob().getValue(), 500.0, 0.01);
    EXPECT_FALSE(panel->getEnableButton().getToggleState());
}

TEST_F(LimiterControlTest, WithoutAnyRateTheKnobsStayAndFallbackRateIsUsed)
{
    // The process knows a rate only through the shared object, and a prepared processor leaves
    // its rate there. Whatever ran before (here: a rate set on purpose), the test makes the shared
    // object anew, which knows none; that needs every earlier holder to have let it go.
    sharedData().setInternalSampleRateOfMaster(44100.0);
    ASSERT_GT(sharedData().getInternalSampleRate(), 0.0f);
    shared.reset();
    shared = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
    ASSERT_EQ(shared->getReferenceCount(), 1) << "something outside this test still holds the shared object";
    ASSERT_EQ(sharedData().getInternalSampleRate(), 0.0f);
    sharedData().uiAlive = true;
    auto panel = showPanel(60, 132);
    const double attackBefore = panel->getAttackKnob().getValue();
    limiter.setAttack(4800.0f);
    panel->refreshUI();
    EXPECT_EQ(panel->getAttackKnob().getValue(), attackBefore);
    panel->getAttackKnob().setValue(10.0, juce::sendNotificationSync);
    EXPECT_EQ(limiter.getAttack(), 4800.0f);

    panel->fallbackSampleRate = []
    { return 48000.0; };
    panel->refreshUI();
    EXPECT_NEAR(panel->getAttackKnob().getValue(), 20.0, 1e-9);
    limiter.setAttack(480.0f);
    panel->refreshUI();
    EXPECT_NEAR(panel->getAttackKnob().getValue(), 10.0, 1e-6);
}

TEST_F(LimiterControlTest, RepaintsAtTheDisplaysPaceAtMostFortyTimesASecond)
{
    auto panel = showPanel(60, 132);
    const int before = panel->getPaintCount();
    // A reduction that moves all the time, so that every blank has a new bar to show.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    for (int k = 0; juce::Time::getMillisecondCounter() < end; ++k)
    {
        limitBy(limiter, k % 2 == 0 ? 6.0f : 12.0f);
        pump(5);
    }
    const int paints = panel->getPaintCount() - before;
    RecordProperty("limiterPaintsInTwoSeconds", paints);
    std::printf("limiter panel paints in 2 s: %d\n", paints);
    // Under the thread sanitizer the hundred blocks a step take longer than a blank, the window
    // gets far fewer blanks to paint at, and its slow frames hold the next pictures off: there it
    // only has to paint at all.
    EXPECT_GT(paints, threadSanitized ? 1 : 10);
    EXPECT_LE(paints, 82);
}

TEST_F(LimiterControlTest, StillBarAsksForNoRepaintAndAMovedOneRepaintsAtTheNextBlanks)
{
    // The blanks compare the bar a paint would draw with the one the window shows: the same bar
    // is never painted again, a new one is, whether the limiter works, rests or is switched off.
    struct Step
    {
        const char* label;
        std::function<void()> change; // null: nothing changes
        bool expectPaint;
    };
    const Step steps[] = {
        {"resting limiter", nullptr, false},
        {"limiting 12 dB", [this]
         { limitBy(limiter, 12.0f); },
         true},
        {"holding 12 dB", nullptr, false},
        {"limiting 6 dB", [this]
         { limitBy(limiter, 6.0f); },
         true},
        {"switched off", [this]
         { limiter.enabled = false; },
         true},
        {"still off", nullptr, false},
    };
    limiter.setThreshold(-12.0f);
    auto panel = showPanel(60, 264);
    // The first picture and its blank settle.
    ASSERT_TRUE(pumpUntil([&]
                          { return panel->getPaintCount() > 0; }));
    ASSERT_TRUE(pumpUntilPaintsRest([&]
                                    { return panel->getPaintCount(); }));
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.label);
        if (step.change)
            step.change();
        const int before = panel->getPaintCount();
        if (step.expectPaint)
        {
            ASSERT_TRUE(pumpUntil([&]
                                  { return panel->getPaintCount() > before; },
                                  1000));
            pump(100);
            // One new bar, one paint (two if a blank fell between the limiter's blocks).
            EXPECT_LE(panel->getPaintCount() - before, 2);
        }
        else
        {
            pump(300);
            EXPECT_EQ(panel->getPaintCount(), before);
        }
    }
}

TEST_F(LimiterControlTest, APaintOfPartOfTheBarIsFollowedByAWholeOne)
{
    // A repaint of something else over the panel can paint a strip of the bar only: the window
    // may then show two bars' pixels, so the next blank repaints the whole bar, even when the
    // bar has not changed since.
    limiter.setThreshold(-12.0f);
    auto panel = showPanel(60, 264);
    limitBy(limiter, 12.0f);
    ASSERT_TRUE(pumpUntil([&]
                          { return panel->getPaintCount() > 0; }));
    ASSERT_TRUE(pumpUntilPaintsRest([&]
                                    { return panel->getPaintCount(); }));
    const int settled = panel->getPaintCount();
    pump(300);
    ASSERT_EQ(panel->getPaintCount(), settled);

    panel->repaint(panel->getLevelSlider().getBounds().withHeight(10));
    ASSERT_TRUE(pumpUntil([&]
                          { return panel->getPaintCount() > settled; },
                          1000));
    ASSERT_TRUE(pumpUntil([&]
                          { return panel->getPaintCount() > settled + 1; },
                          1000));
    pump(300);
    const int whole = panel->getPaintCount();
    pump(300);
    EXPECT_EQ(panel->getPaintCount(), whole);
}
