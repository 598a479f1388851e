/*
 * Feeds known signals into an analyser and checks what the spectrum view makes of them: held
 * bands, pictures, gradients and counters. Some tests let the view's own render thread run beside
 * an audio feed and wait on its counters; others stop that thread and call feedBlocks and then
 * renderPass themselves, so that each pass is counted exactly. The feed has to come first, because
 * a pass that finds no new samples returns false and counts as skipped. Held bands carry over
 * between passes, so the order of signals matters. The last tests click through the options panel
 * and measure its layout and the bevel strips.
 */
#include "GraphTestSupport.h"
#include "framework/ThreadStop.h"
#include "common/PictureChecks.h"
#include "common/Sanitizers.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/graphs/FFTGraphView.h"

#include <functional>
#include <optional>
#include <thread>

using namespace ovlin::test;

namespace
{
// Fills one reused two-channel buffer per block and hands it to the analyser on the calling
// thread. The position belongs to the caller and advances by graphBlock each time, so a later call
// carries the signal on where the last one ended. Restarting from zero would put a jump into a
// sine and spread its energy over other bands.
void feedBlocks(FFTProcessor& fft, const SignalFn& signal, int blocks, juce::int64& position)
{
    juce::AudioBuffer<float> b(2, graphBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        signal(b, position);
        position += graphBlock;
        fft.processBlock(b, midi);
    }
}

// A view whose render thread has started and been stopped again, so the test drives its passes.
std::unique_ptr<FFTGraphView> manualView(FFTProcessor& fft, int w, int h)
{
    // The thread must be seen running before it is stopped; stopping first could let a later start
    // run passes beside the test's own and upset the counts. The view reads the analyser through
    // this pointer on every later pass, so the processor has to outlive the returned view, which
    // the tests ensure by declaring it first.
    auto view = std::make_unique<FFTGraphView>(&fft);
    view->setSize(w, h);
    pumpUntil([&]
              { return view->isThreadRunning(); });
    ovlin::threads::stopAndWait(*view);
    return view;
}

// The process's threads (the render threads' names are longer than Linux keeps, so all are counted).
int threadCount() { return juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false).size(); }

// Gives the index of the first of several equal maxima, and 0 for an empty vector, where both
// iterators are the end.
int argmax(const std::vector<float>& v) { return (int) (std::max_element(v.begin(), v.end()) - v.begin()); }

// Finds the column with the largest sum of alpha over its full height, so a tall glow outweighs a
// single bright pixel. Colour plays no part, which keeps the result independent of the gradient.
int brightestColumn(const juce::Image& img)
{
    int best = 0;
    // Starts below any possible sum, so column 0 is taken even when it is fully transparent.
    double bestSum = -1.0;
    for (int x = 0; x < img.getWidth(); ++x)
    {
        double sum = 0.0;
        for (int y = 0; y < img.getHeight(); ++y)
            sum += img.getPixelAt(x, y).getAlpha();
        // The strict comparison keeps the leftmost of equally bright columns, so an empty picture
        // answers 0.
        if (sum > bestSum)
        {
            bestSum = sum;
            best = x;
        }
    }
    return best;
}
} // namespace

using FFTGraphViewTest = GraphTest;

// The picture has half the view's size with each side held between 20 and 1024, and the band count
// in these cases is the picture's width held between 128 and 512.
TEST_F(FFTGraphViewTest, SetSizeGivesHalfSizedImagesAndBandsWithinLimits)
{
    GraphTestProcessor p;
    struct Case
    {
        int w, h, iw, ih, bands;
        bool draws;
    };
    // For 3000 x 600 the halves are 1500 and 300: the width is cut to 1024, the height stays, and
    // the bands stop at 512. For 600 x 400 the picture is 300 x 200 and gets 300 bands, one per
    // column. For 0 x 0 both sides rise to 20 and the bands to 128, so the picture and the band
    // list are never empty here.
    const Case cases[] = {{30, 30, 20, 20, 128, false}, {3000, 600, 1024, 300, 512, true}, {0, 0, 20, 20, 128, false}, {1, 1, 20, 20, 128, false}, {5000, 5000, 1024, 1024, 512, true}, {600, 400, 300, 200, 300, true}, {2048, 720, 1024, 360, 512, true}};
    // One view goes through all the sizes, so the rows also test growing and shrinking from the
    // size before, including up from nothing.
    FFTGraphView view(&p.analyser);
    // Painting before the first setSize must be harmless and leave the image transparent.
    juce::Image before(juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g(before);
        view.paintOn(g);
    }
    EXPECT_EQ(before.getPixelAt(25, 25).getAlpha(), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + "x" + juce::String(c.h));
        view.setSize(c.w, c.h);
        EXPECT_EQ(view.getImageWidth(), c.iw);
        EXPECT_EQ(view.getImageHeight(), c.ih);
        EXPECT_EQ(view.getBandCount(), c.bands);
        // The held values have to be resized together with the band count; a list left at the old
        // length would no longer match the bands.
        EXPECT_EQ((int) view.getHeldBands().size(), c.bands);
        // A display below 50 x 50 draws nothing (the test image is filled only by paintOn).
        juce::Image img(juce::Image::ARGB, 60, 60, true);
        juce::Graphics g(img);
        g.fillAll(juce::Colours::transparentBlack);
        view.paintOn(g);
        if (!c.draws)
            EXPECT_EQ(img.getPixelAt(10, 10).getAlpha(), 0);
    }
}

TEST_F(FFTGraphViewTest, SineGivesHeldPeakAtItsMelBandAndBrightestColumnThere)
{
    GraphTestProcessor p;
    // Turns 1 kHz into a band index: its mel position between 0 and 1, times the number of bands,
    // rounded down. It takes the count as a parameter because that follows from the view's size.
    const auto expectedBand = [](int n)
    { return (int) (AudioSpectrumMel.convertTo0to1(1000.0f) * (float) n); };
    {
        // Fed from a second thread while the render thread runs.
        FFTGraphView view(&p.analyser);
        view.setSize(800, 400);
        AudioFeed feed(intoAnalyser(p.analyser), sineSignal(1000.0));
        feed.startThread();
        ASSERT_TRUE(pumpUntil([&]
                              { return view.getPassCount() > 25; },
                              5000));
        // The feed ends before the second half of the test, which feeds the same analyser by hand;
        // two sources at once would mix their blocks.
        ovlin::threads::stopAndWait(feed);
        const auto held = view.getHeldBands();
        EXPECT_NEAR(argmax(held), expectedBand((int) held.size()), 1);
    }

    // The glow drifts right by width / 200 pixels a pass, so the picture is checked a few
    // passes after the sine begins.
    auto view = manualView(p.analyser, 800, 400);
    juce::int64 pos = 0;
    for (int i = 0; i < 3; ++i)
    {
        // The division rounds down and 2 is added, so each pass gets over a block more than a
        // quarter of the analysis window. That is enough new audio for renderPass to do its work,
        // as the assertion below requires.
        feedBlocks(p.analyser, sineSignal(1000.0), p.analyser.getSize() / 4 / graphBlock + 2, pos);
        ASSERT_TRUE(view->renderPass());
    }
    const auto held = view->getHeldBands();
    const int n = (int) held.size();
    EXPECT_NEAR(argmax(held), expectedBand(n), 1);
    const auto image = view->getFrontImageCopy();
    // Scales the band index to picture columns. The picture is 400 wide for a view of 800, so the
    // tolerance of 0.02 allows 8 columns, room for the drift of three passes and for the width of
    // the glow.
    const int expectedX = (int) ((float) expectedBand(n) / (float) n * (float) image.getWidth());
    EXPECT_NEAR(brightestColumn(image), expectedX, 0.02 * image.getWidth());
}

// The spectrum is stretched from its half-sized picture with the cheap filter wherever it is
// painted (the analyser effect's view as the filter graph's): a frame drawn on a context left at
// the default quality is the one drawn at the low quality, pixel for pixel.
TEST_F(FFTGraphViewTest, PaintOnStretchesThePictureAtTheLowResamplingQuality)
{
    GraphTestProcessor p;
    auto view = manualView(p.analyser, 800, 400);
    juce::int64 pos = 0;
    for (int i = 0; i < 3; ++i)
    {
        feedBlocks(p.analyser, sineSignal(1000.0), p.analyser.getSize() / 4 / graphBlock + 2, pos);
        ASSERT_TRUE(view->renderPass());
    }
    ASSERT_LT(view->getImageWidth(), 800); // stretched, or the quality would not show

    // Paints the same front picture on a fresh context each time. With the render thread stopped,
    // no pass can come between two calls, so a difference can come only from the quality set here;
    // an empty optional leaves the context as it was created.
    auto paintAt = [&](std::optional<juce::Graphics::ResamplingQuality> quality)
    {
        juce::Image picture(juce::Image::ARGB, 800, 400, true);
        juce::Graphics g(picture);
        if (quality.has_value())
            g.setImageResamplingQuality(*quality);
        view->paintOn(g);
        return picture;
    };
    auto differing = [](const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return n;
    };
    // The low-quality picture is the reference and must contain ink, since two blank pictures
    // would also agree pixel for pixel.
    const auto low = paintAt(juce::Graphics::lowResamplingQuality);
    ASSERT_TRUE(pictures::isDrawn(low, low.getBounds()));
    EXPECT_EQ(differing(paintAt(std::nullopt), low), 0) << "a context at the default quality stretched it at that quality";
    // Even a context explicitly set to high quality must give the low-quality result, so paintOn
    // has to set the quality itself rather than inherit it.
    EXPECT_EQ(differing(paintAt(juce::Graphics::highResamplingQuality), low), 0);
}

TEST_F(FFTGraphViewTest, PassesRiseActivityFallHeldBandsAndStopWhenTheFeedStops)
{
    GraphTestProcessor p;
    auto view = manualView(p.analyser, 600, 400);
    const int quarter = p.analyser.getSize() / 4;
    const int blocksPerPass = quarter / graphBlock + 2;
    juce::int64 pos = 0;

    // Twelve passes are enough to bring the activity level to 100, the starting point for the
    // later check that one stale pass takes it to 95.
    for (int i = 0; i < 12; ++i)
    {
        feedBlocks(p.analyser, pinkSignal(i), blocksPerPass, pos);
        ASSERT_TRUE(view->renderPass());
    }
    EXPECT_FLOAT_EQ(view->getActivityLevel(), 100.0f);
    EXPECT_TRUE(view->isActive());

    // Silence filling the whole window: every band's reading lies below what is held, so each
    // held band falls by 0.25.
    const auto heldBefore = view->getHeldBands();
    // Rounding down and adding 1 gives more samples than the whole window holds, so no pink noise
    // is left in it. With a quarter window only, some bands could still read above their held
    // value and would not fall.
    feedBlocks(p.analyser, constantSignal(0.0f), p.analyser.getSize() / graphBlock + 1, pos);
    ASSERT_TRUE(view->renderPass());
    const auto heldAfter = view->getHeldBands();
    // Only bands held above 0.3 are compared: 0.8 must become 0.55, and even the lowest of them
    // stays above 0.05, clear of zero. The counter makes sure the loop really compared more than
    // ten bands rather than passing with none.
    int checked = 0;
    for (size_t j = 0; j < heldBefore.size(); ++j)
        if (heldBefore[j] > 0.3f)
        {
            EXPECT_NEAR(heldAfter[j], heldBefore[j] - 0.25f, 1e-4f);
            ++checked;
        }
    EXPECT_GT(checked, 10);

    // The host stops: a pass that still finds samples sees a stale analyser and lowers the level
    // by 5; afterwards nothing waits and the view keeps its picture.
    feedBlocks(p.analyser, sineSignal(1000.0), blocksPerPass, pos);
    // The wait has to stand between the feed and the pass. The samples are still unread, so the
    // pass renders, but the last block is by then old enough for the view to count as inactive.
    pump(150);
    ASSERT_TRUE(view->renderPass());
    EXPECT_FALSE(view->isActive());
    EXPECT_FLOAT_EQ(view->getActivityLevel(), 95.0f);
    const auto picture = view->getFrontImageCopy();
    const int skipped = view->getSkippedCount();
    // The pass before took the waiting samples, so this one has nothing to do: it returns false,
    // adds one to the skipped count and leaves both the level and the picture alone.
    EXPECT_FALSE(view->renderPass());
    EXPECT_EQ(view->getSkippedCount(), skipped + 1);
    const auto kept = view->getFrontImageCopy();
    EXPECT_EQ(kept.getPixelAt(100, 150), picture.getPixelAt(100, 150));
    EXPECT_FLOAT_EQ(view->getActivityLevel(), 95.0f);
}

TEST_F(FFTGraphViewTest, HighlightActsOnlyWithHighlightChosen)
{
    GraphTestProcessor p;
    FFTGraphView view(&p.analyser);
    view.setSize(600, 300);
    const auto original = view.getDisplayGradient();
    // Choice 2 has to come last, because it replaces the gradient that the other two choices are
    // compared with.
    for (int choice : {0, 1, 2})
    {
        view.options.colourChoice = choice;
        view.setHighlight(juce::Colours::orange, 0.5f, 0.1f);
        const auto now = view.getDisplayGradient();
        if (choice == 2)
        {
            // The highlight spans its centre plus and minus its width as fractions of the view:
            // 0.5 - 0.1 gives 240 of 600 pixels and 0.5 + 0.1 gives 360. The picture's own
            // gradient uses the half-sized width, so there the right end lies at 180 of 300.
            EXPECT_NEAR(now.point1.x, 0.4f * 600.0f, 0.01f);
            EXPECT_NEAR(now.point2.x, 0.6f * 600.0f, 0.01f);
            EXPECT_NEAR(view.getImageGradient().point2.x, 0.6f * 300.0f, 0.01f);
            EXPECT_EQ(now.getColourAtPosition(0.5), juce::Colour(juce::Colours::orange));
        }
        else
            EXPECT_TRUE(now == original);
    }
}

// A graph leaves its picture as it is while the views' picture generations stay: each of them must
// move with every change to what paintInto draws, and a highlight given again as it stands (the
// graph gives it at every picture) must leave it.
TEST_F(FFTGraphViewTest, PictureGenerationMovesWithEveryChangeToWhatIsPaintedAndOnlyThen)
{
    GraphTestProcessor p;
    auto view = manualView(p.analyser, 600, 400);
    // Without this choice setHighlight changes nothing, and the highlight steps below could not
    // move the generation.
    view->options.colourChoice = 2;
    const int blocks = p.analyser.getSize() / 4 / graphBlock + 2;
    juce::int64 pos = 0;
    // Each call feeds fresh samples before rendering, and the position runs on through all the
    // steps, so the step can be used again after the size has changed.
    auto pass = [&]
    {
        feedBlocks(p.analyser, pinkSignal(), blocks, pos);
        EXPECT_TRUE(view->renderPass());
    };
    struct Step
    {
        const char* name;
        std::function<void()> make;
        bool changes;
    };
    // The steps build on each other and cannot be reordered freely. The skipped pass relies on the
    // pass before it having used up the samples, the repeated highlight needs the same values
    // already set, and the later highlight steps change one value at a time, first the centre and
    // then the colour.
    const Step steps[] = {
        {"a pass", pass, true},
        {"a skipped pass", [&]
         { EXPECT_FALSE(view->renderPass()); },
         false},
        {"a highlight", [&]
         { view->setHighlight(juce::Colours::orange, 0.5f, 0.1f); },
         true},
        {"the same highlight again", [&]
         { view->setHighlight(juce::Colours::orange, 0.5f, 0.1f); },
         false},
        {"the highlight moved", [&]
         { view->setHighlight(juce::Colours::orange, 0.6f, 0.1f); },
         true},
        {"another colour", [&]
         { view->setHighlight(juce::Colours::green, 0.6f, 0.1f); },
         true},
        {"a gradient", [&]
         { view->setGradient(FFTGraphView::buildSpectrumGradient()); },
         true},
        {"a size", [&]
         { view->setSize(500, 300); },
         true},
        {"a pass at that size", pass, true},
        {"nothing", [] {}, false},
    };
    for (const auto& step : steps)
    {
        // Read right before each step, so a step answers only for its own change. Any different
        // value counts as moved; the test does not ask for a particular increment.
        const auto before = view->getPictureGeneration();
        step.make();
        EXPECT_EQ(view->getPictureGeneration() != before, step.changes) << step.name;
    }
}

TEST_F(FFTGraphViewTest, RenderCadenceAndSilenceCostNothing)
{
    GraphTestProcessor p;
    FFTGraphView view(&p.analyser);
    view.setSize(600, 400);
    ASSERT_TRUE(pumpUntil([&]
                          { return view.isThreadRunning(); }));
    // Silent analyser: only skipped passes.
    pump(300);
    // Without audio the thread still wakes and counts skipped turns, but must not render a single
    // pass.
    EXPECT_EQ(view.getPassCount(), 0);
    EXPECT_GT(view.getSkippedCount(), 0);

    AudioFeed feed(intoAnalyser(p.analyser), pinkSignal());
    feed.startThread();
    pump(200);
    // Passes and skipped turns are added, since either is one turn of the render loop. Two seconds
    // at 50 turns a second make 100, and the limit of 102 leaves two to spare.
    const int start = view.getPassCount() + view.getSkippedCount();
    pump(2000);
    const int loops = view.getPassCount() + view.getSkippedCount() - start;
    EXPECT_LE(loops, 2 * 51);
    EXPECT_GT(view.getPassCount(), 0);
}

TEST_F(FFTGraphViewTest, HiddenViewRendersNothingWakesRarelyAndResumesWhenShown)
{
    GraphTestProcessor p;
    FFTGraphView view(&p.analyser);
    view.setSize(600, 400);
    ASSERT_TRUE(pumpUntil([&]
                          { return view.isThreadRunning(); }));
    AudioFeed feed(intoAnalyser(p.analyser), pinkSignal());
    feed.startThread();
    ASSERT_TRUE(pumpUntil([&]
                          { return view.getPassCount() > 0; }));

    view.setShown(false);
    pump(100); // a pass under way when it was hidden ends
    // Both counters are read only after the grace time; a pass ending after the reading would look
    // like one rendered while hidden. The feed keeps running, so there is audio the view could
    // have drawn.
    const int passes = view.getPassCount() + view.getSkippedCount();
    const int wakes = view.getWakeCount();
    pump(1000);
    EXPECT_EQ(view.getPassCount() + view.getSkippedCount(), passes);
    // At most one wake per idle wait (and the wait it was in when hidden): not fifty a second.
    EXPECT_LE(view.getWakeCount() - wakes, 1000 / FFTGraphView::idleWaitMs + 2);

    // Shown again, it renders at once rather than after its idle wait.
    view.setShown(true);
    // The time-out is 50 ms shorter than the idle wait, so a view that slept through a full wait
    // from here would fail.
    EXPECT_TRUE(pumpUntil([&]
                          { return view.getPassCount() + view.getSkippedCount() > passes; },
                          FFTGraphView::idleWaitMs - 50));
    ovlin::threads::stopAndWait(feed);
}

TEST_F(FFTGraphViewTest, LargestPassCostAndPaintOnCostAreRecorded)
{
    GraphTestProcessor p;
    p.analyser.setResolution(8192, true);
    ASSERT_EQ(p.analyser.getSize(), 8192);
    struct Case
    {
        int w, h;
        bool diff;
    };
    // A view 2048 wide gives the widest picture, 1024, and the full 512 bands. Both display modes
    // are measured on a view of their own, so the CPU time and pass count of one do not enter the
    // other's average.
    const Case cases[] = {{2048, 720, false}, {2048, 720, true}};
    for (const auto& c : cases)
    {
        auto view = manualView(p.analyser, c.w, c.h);
        view->differenceFlag.store(c.diff);
        juce::int64 pos = 0;
        const int blocks = p.analyser.getSize() / 4 / graphBlock + 1;
        for (int i = 0; i < 20; ++i)
        {
            feedBlocks(p.analyser, pinkSignal(i), blocks, pos);
            ASSERT_TRUE(view->renderPass());
        }
        // CPU time is used rather than elapsed time, so that other work on the machine weighs less
        // on the result. The count cannot be zero, as twenty passes have just been asserted.
        const double msPerPass = 1000.0 * view->getPassCpuSeconds() / view->getPassCount();
        std::cout << "[ measure ] pass at " << view->getImageWidth() << " x " << view->getImageHeight() << ", " << view->getBandCount() << " bands, N " << p.analyser.getSize()
                  << (c.diff ? " (difference)" : " (spectrum)") << ": " << msPerPass << " ms CPU per pass" << std::endl;
        // The limit of 5 ms per pass is multiplied by the slowdown factor, which allows for builds
        // that run slower.
        EXPECT_LT(msPerPass, 5.0 * ovlin::test::slowdown);
    }

    auto view = manualView(p.analyser, 1280, 720);
    juce::int64 pos = 0;
    feedBlocks(p.analyser, pinkSignal(), 8, pos);
    view->renderPass();
    juce::Image target(juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g(target);
    // Painting is timed by the clock and averaged over 20 calls. The figure is only printed, with
    // no limit to fail.
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 20; ++i)
        view->paintOn(g);
    std::cout << "[ measure ] paintOn at 1280 x 720: " << (juce::Time::getMillisecondCounterHiRes() - t0) / 20.0 << " ms" << std::endl;
}

TEST_F(FFTGraphViewTest, BadSamplesNeverSpoilTheOutlineAndCleanAudioDrawsAgain)
{
    GraphTestProcessor p;
    auto view = manualView(p.analyser, 600, 400);
    const int blocks = p.analyser.getSize() / 4 / graphBlock + 2;
    juce::int64 pos = 0;
    // The last value is finite, but its square, 1e60, is beyond the range of a float, so it can
    // become infinite inside a power calculation although each sample passes a finite check.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f})
    {
        for (bool diff : {false, true})
        {
            view->differenceFlag.store(diff);
            feedBlocks(p.analyser, constantSignal(bad), blocks, pos);
            // Whether a pass renders is left open for bad input; what matters is that the outline
            // it leaves has finite bounds in both display modes.
            view->renderPass();
            const auto b = view->getFrontOutlineBounds();
            EXPECT_TRUE(std::isfinite(b.getWidth()) && std::isfinite(b.getHeight()) && std::isfinite(b.getX()) && std::isfinite(b.getY()));
        }
    }
    view->differenceFlag.store(false);
    for (int i = 0; i < 3; ++i)
    {
        feedBlocks(p.analyser, sineSignal(1000.0), blocks, pos);
        EXPECT_TRUE(view->renderPass());
    }
    // Held values pass from one pass to the next, so a single NaN taken in from the bad blocks
    // could stay long after the audio is good again.
    for (float h : view->getHeldBands())
        EXPECT_TRUE(std::isfinite(h));
    // Finite bounds alone would also fit a flat line, so the outline must have real height once
    // the sine is back.
    EXPECT_GT(view->getFrontOutlineBounds().getHeight(), 1.0f);
}

TEST_F(FFTGraphViewTest, DestroyedMidPassAndResizedAnalyserWhileReadingDoNotCrash)
{
    GraphTestProcessor p;
    AudioFeed feed(intoAnalyser(p.analyser), pinkSignal());
    feed.startThread();
    ASSERT_TRUE(pumpUntil([&]
                          { return feed.blocks.load() > 0; }));
    // Each round varies the timing: the view is wider, more passes are awaited before the analyser
    // changes, and the pause before destruction grows from 0 to 25 ms, so the thread is caught at
    // different points of its work.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        // Threads of earlier tests may still be ending: the count only has to come back down.
        const int threadsBefore = threadCount();
        auto view = std::make_unique<FFTGraphView>(&p.analyser);
        view->setSize(1200 + 100 * round, 600);
        // The render thread is reading the analyser: rendered passes, not only skipped ones.
        ASSERT_TRUE(pumpUntil([&]
                              { return view->getPassCount() > round; },
                              4000));
        EXPECT_TRUE(view->isThreadRunning());

        // The analysis length changes under the reading thread, and it goes on rendering passes
        // at the new length with readings that stay finite.
        const int expectedSize = round % 2 == 0 ? 4096 : 16384;
        // Even and odd rounds alternate between the short and the long window, so after the first
        // round each call really changes the length while the render thread is reading.
        p.analyser.setResMs(round % 2 == 0 ? 50.0f : 250.0f, true);
        EXPECT_EQ(p.analyser.getSize(), expectedSize);
        const int passesBefore = view->getPassCount();
        ASSERT_TRUE(pumpUntil([&]
                              { return view->getPassCount() > passesBefore; },
                              4000));
        for (float h : view->getHeldBands())
            ASSERT_TRUE(std::isfinite(h));

        // Resized and destroyed while its thread runs passes: the destructor ends the thread
        // itself, well before the stop's time-out, and leaves no thread behind.
        view->setSize(400, 300);
        pump(5 * round);
        // The thread must still be alive here, or the timed destruction below would prove nothing
        // about ending a running one.
        ASSERT_TRUE(view->isThreadRunning());
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        view.reset();
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - t0, 500.0);
        // JUCE's threads are detached: one that has just returned from its run can stay listed
        // for a moment after it reports itself stopped.
        EXPECT_TRUE(pumpUntil([&]
                              { return threadCount() <= threadsBefore; },
                              500))
            << threadCount() << " threads against " << threadsBefore;
    }

    // The audio thread went on feeding throughout, and the analyser still serves a new view.
    const int blocks = feed.blocks.load();
    ASSERT_TRUE(pumpUntil([&]
                          { return feed.blocks.load() > blocks + 5; }));
    feed.setSignal(sineSignal(1000.0));
    FFTGraphView view(&p.analyser);
    view.setSize(800, 400);
    // More than twenty passes give the window time to fill with the sine, and give peaks held from
    // leftover pink noise time to fall.
    ASSERT_TRUE(pumpUntil([&]
                          { return view.getPassCount() > 20; },
                          5000));
    ovlin::threads::stopAndWait(feed);
    const auto held = view.getHeldBands();
    EXPECT_NEAR(argmax(held), (int) (AudioSpectrumMel.convertTo0to1(1000.0f) * (float) held.size()), 2);
}

//==================================================================================================
using GraphOptionsTest = GraphTest;

TEST_F(GraphOptionsTest, LengthButtonsSetTheAnalysisLengthWithoutCallingBack)
{
    GraphTestProcessor p;
    FFTGraphView::GraphOptions options(&p.analyser);
    int calls = 0;
    options.callback = [&](int, int)
    { ++calls; };
    // The panel needs a window around it, because a panel that is not on screen does not update
    // its buttons.
    HostWindow window(200, 98);
    options.setBounds(0, 0, 200, 98);
    window.addAndMakeVisible(options);
    pump(50);

    struct Case
    {
        int button, size;
    };
    // 50, 100 and 250 ms at 48 kHz, rounded up to powers of two.
    const Case cases[] = {{2, 16384}, {0, 4096}, {1, 8192}};
    // At 48 kHz, 250 ms is 12000 samples and becomes 16384, 50 ms is 2400 and becomes 4096, and
    // 100 ms is 4800 and becomes 8192. The order makes each click ask for a length different from
    // the one before.
    for (const auto& c : cases)
    {
        auto* b = options.getLengthButton(c.button);
        Mouse::click(*b, b->getLocalBounds().getCentre().toFloat());
        EXPECT_EQ(options.lengthChoice, c.button);
        EXPECT_EQ(p.analyser.getSize(), c.size);
        // The three buttons exclude each other: besides the clicked one being on, the other two
        // must be off.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(options.getLengthButton(i)->getToggleState(), i == c.button);
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(GraphOptionsTest, DisplayAndColourButtonsCallBackWithBothChoices)
{
    GraphTestProcessor p;
    FFTGraphView::GraphOptions options(&p.analyser);
    std::vector<std::pair<int, int>> calls;
    options.callback = [&](int d, int c)
    { calls.emplace_back(d, c); };
    HostWindow window(200, 98);
    options.setBounds(0, 0, 200, 98);
    window.addAndMakeVisible(options);
    pump(50);

    auto click = [](juce::Button* b)
    { Mouse::click(*b, b->getLocalBounds().getCentre().toFloat()); };
    // The colour is clicked first, with the display still at 0, giving (0, 1). The display click
    // then gives (2, 1), which shows that each call carries the other row's current choice and not
    // a default.
    click(options.getColourButton(1));
    click(options.getDisplayButton(2));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(0, 1));
    EXPECT_EQ(calls[1], std::make_pair(2, 1));
    EXPECT_TRUE(options.getDisplayButton(2)->getToggleState());
    EXPECT_FALSE(options.getDisplayButton(0)->getToggleState());
    EXPECT_TRUE(options.getColourButton(1)->getToggleState());
}

TEST_F(GraphOptionsTest, RowsOfA98HighPanel)
{
    GraphTestProcessor p;
    FFTGraphView::GraphOptions options(&p.analyser);
    options.setSize(158, 98);
    const int ys[] = {30, 54, 78};
    for (int i = 0; i < 3; ++i)
    {
        // Listed from top to bottom, so that r picks the row's expected y, 24 apart. The columns
        // start at 4, 54 and 104 and the last ends at 154, leaving 4 pixels on either side of the
        // 158.
        juce::Button* rows[] = {options.getDisplayButton(i), options.getColourButton(i), options.getLengthButton(i)};
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ(rows[r]->getY(), ys[r]);
            EXPECT_EQ(rows[r]->getHeight(), 10);
            EXPECT_EQ(rows[r]->getX(), 4 + i * 50);
            EXPECT_EQ(rows[r]->getWidth(), 50);
        }
    }
}

TEST_F(GraphOptionsTest, OffScreenRefreshChangesNoButton)
{
    GraphTestProcessor p;
    FFTGraphView::GraphOptions options(&p.analyser);
    // Sets the choice directly on a panel that was never put in a window; refreshUI must then
    // leave the toggle states untouched.
    options.displayChoice = 2;
    options.refreshUI();
    EXPECT_FALSE(options.getDisplayButton(2)->getToggleState());
}

TEST_F(GraphOptionsTest, BevelStripsLieAlongTheirEdgesShiftedAwayFromTheScreenCentre)
{
    juce::Component c;
    c.setSize(200, 100);
    const auto screen = c.getScreenBounds().toFloat().getCentre();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screen.roundToInt());
    ASSERT_NE(display, nullptr);
    const auto monitor = display->totalArea.toFloat().getCentre();
    // The shift is a two-hundredth of the distance between the two centres, with its sign turned.
    // A component centred at (100, 50) on a monitor centred at (960, 540) has its strips moved by
    // 4.3 to the right and 2.45 down.
    const juce::Point<float> shift(-(screen.x - monitor.x) / 200.0f, -(screen.y - monitor.y) / 200.0f);
    struct Case
    {
        Edge edge;
        juce::Rectangle<float> area;
    };
    // Before the shift, each strip is 4 thick and centred on its edge, and runs 2 past both ends:
    // the top one spans -2 to 202 across and -2 to 2 down, and the right one starts at 198.
    const Case cases[] = {{topEdge, {-2, -2, 204, 4}}, {bottomEdge, {-2, 98, 204, 4}}, {leftEdge, {-2, -2, 4, 104}}, {rightEdge, {198, -2, 4, 104}}};
    for (const auto& k : cases)
    {
        const auto b = getBevelPath(&c, k.edge, 0.0f).getBounds();
        EXPECT_NEAR(b.getX(), k.area.getX() + shift.x, 0.01f);
        EXPECT_NEAR(b.getY(), k.area.getY() + shift.y, 0.01f);
        EXPECT_NEAR(b.getWidth(), k.area.getWidth(), 0.01f);
        EXPECT_NEAR(b.getHeight(), k.area.getHeight(), 0.01f);
    }
}
