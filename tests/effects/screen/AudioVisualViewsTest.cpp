// The analyser effect's editor shows the audio that runs through the effect: its spectrum view
// peaks where the sine's frequency lies on the mel axis, its spectrogram lights the sine's row in
// the columns of the bar just played, and both go dark again after silence. Audio runs through the
// effect's own road on a second thread while the editor sits in a window; the pictures are
// snapshots of the editor, so they go through the real components' paint.

#include "EditorScreenSupport.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/AudioVisualUI.h"

#include <algorithm>
#include <atomic>
#include <map>

using namespace ovlin::test;
using namespace ovlin::test::editors;

namespace
{
// A host that plays from the top of the song at 240 bpm in 2/4 (a bar of half a second, so the
// frame history goes round its bar quickly) and moves on with every block it is asked about.
struct PlayingHost : juce::AudioPlayHead
{
    static constexpr double bpm = 240.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto at = samples.load();
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{2, 4});
        info.setTimeInSamples(at);
        info.setTimeInSeconds((double) at / rate);
        info.setPpqPosition((double) at / rate * bpm / 60.0);
        return info;
    }

    std::atomic<juce::int64> samples{0};
};

// The topmost row of column x (from `fromY` down) whose pixel is drawn with at least `alpha`;
// the picture's height when there is none.
int topInkRow(const juce::Image& picture, int x, int fromY, int alpha = 96)
{
    for (int y = fromY; y < picture.getHeight(); ++y)
        if (picture.getPixelAt(x, y).getAlpha() >= alpha)
            return y;
    return picture.getHeight();
}

class AudioVisualViews : public EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        auto made = createInternalPlugin(AudioVisualAP::typeId);
        effect.reset(dynamic_cast<AudioVisualAP*>(made.release()));
        ASSERT_NE(effect, nullptr);
        effect->loadDefaultPresetOnPrepare = false;
        effect->getSharedData().setInternalSampleRateOfMaster(rate);
        effect->setPlayHead(&host);
        effect->prepareToPlay(rate, blockSize);
        effect->enabledParam.setParamValue(1.0f);
        ui.reset(dynamic_cast<AudioVisualUI*>(effect->createNativeUI()));
        ASSERT_NE(ui, nullptr);
        show(*ui);
    }

    void TearDown() override
    {
        feed.reset();
        if (ui != nullptr)
            window->removeChildComponent(ui.get());
        ui.reset();
        if (effect != nullptr)
            effect->setPlayHead(nullptr);
        effect.reset();
        EditorScreenTest::TearDown();
    }

    // Starts the audio thread on `signal`, or switches the running one to it.
    void play(SignalFn signal)
    {
        if (feed != nullptr)
        {
            feed->setSignal(std::move(signal));
            return;
        }
        feed = std::make_unique<AudioFeed>([this](juce::AudioBuffer<float>& b)
                                           {
                                               effect->getSharedData().getPlayHead().followHost(*host.getPosition());
                                               juce::MidiBuffer midi;
                                               effect->processBlock(b, midi);
                                               host.samples += b.getNumSamples(); },
                                           std::move(signal));
        feed->startThread();
    }

    // Runs the message loop while the feed delivers `blocks` more blocks.
    bool runBlocks(int blocks)
    {
        const int target = feed->blocks.load() + blocks;
        return pumpUntil([&]
                         { return feed->blocks.load() >= target; },
                         20000);
    }

    // Runs the message loop while the feed delivers `blocks` more blocks and the frame history's
    // worker reads `frames` more frames (it goes round the bar, a frame at a time, trailing the
    // transport). The worker reads a frame under the analyser's lock, and a block that finds the
    // lock busy waits aside for the next one: on a slow machine (an instrumented build) the worker
    // falls behind the audio, and blocks that missed the lock leave older audio in the measure
    // until a later bar. Generous deadline; the wait ends as soon as both are there.
    bool runBlocksAndFrames(int blocks, int frames)
    {
        const int target = feed->blocks.load() + blocks;
        int read = 0, last = effect->history.getCurrentFrame();
        return pumpUntil([&]
                         {
                             const int now = effect->history.getCurrentFrame();
                             read += (now - last + FFT_History::framesPerMeasure) % FFT_History::framesPerMeasure;
                             last = now;
                             return feed->blocks.load() >= target && read >= frames; },
                         60000);
    }

    void choose(int viewId)
    {
        ui->getViewBox().setSelectedId(viewId, juce::sendNotificationSync);
        pump(20);
        ASSERT_EQ(ui->getViewBox().getSelectedId(), viewId);
    }

    PlayingHost host;
    std::unique_ptr<AudioVisualAP> effect;
    std::unique_ptr<AudioVisualUI> ui;
    std::unique_ptr<AudioFeed> feed;
};

constexpr int spectrumView = 2, histogramView = 3;
// Below the view chooser, which lies over the top of every view.
constexpr int firstPictureRow = 26;

// Where a frequency lies across the spectrum view (the shared mel axis).
int columnOf(double hz, int width) { return juce::roundToInt(AudioSpectrumMel.convertTo0to1((float) hz) * (float) width); }
} // namespace

// A loud sine draws the spectrum's outline highest at the sine's place on the frequency axis, and
// far from it the outline lies on the floor; a second sine moves the peak; silence lays the whole
// outline down at the bottom.
TEST_F(AudioVisualViews, SpectrumViewPeaksAtTheSineAndLiesFlatInSilence)
{
    choose(spectrumView);
    EXPECT_FALSE(ui->getScope().isVisible());
    EXPECT_FALSE(ui->getSpectrogram().isVisible());

    struct Case
    {
        double hz; // 0: silence
        const char* label;
    };
    const Case cases[] = {{300.0, "300 Hz sine"}, {4000.0, "4 kHz sine"}, {0.0, "silence"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        play(c.hz > 0.0 ? sineSignal(c.hz, 0.5f) : constantSignal(0.0f));
        // Long enough for the held bands of the signal before to fall and its glow to fade.
        const int passes = ui->getSpectrumView().getPassCount();
        ASSERT_TRUE(runBlocks(150));
        // A slow machine (or an instrumented build) renders fewer passes in those blocks.
        for (int more = 0; more < 60 && ui->getSpectrumView().getPassCount() <= passes + 20; ++more)
            ASSERT_TRUE(runBlocks(10));
        ASSERT_GT(ui->getSpectrumView().getPassCount(), passes + 20) << "the spectrum view's render thread did not follow the audio";
        // A held band falls a 32nd of the scale per pass: on a busy machine 150 blocks can give
        // too few passes for a peak of the signal before (or of the start) to come down. The
        // passes are counted from here, when the analysis window holds only the new signal.
        const int settled = ui->getSpectrumView().getPassCount();
        for (int more = 0; more < 60 && ui->getSpectrumView().getPassCount() < settled + 40; ++more)
            ASSERT_TRUE(runBlocks(10));

        // A feed that stalls on a busy machine breaks the sine for a moment, and the click
        // spreads over the whole spectrum: a picture that still shows one is taken again after
        // the view has had time to let it fall.
        for (int attempt = 0;; ++attempt)
        {
            const auto picture = snapshotOf(*ui);
            const int w = picture.getWidth(), h = picture.getHeight();
            // The columns where the outline climbs highest.
            int best = h, bestFirst = -1, bestLast = -1;
            std::vector<int> tops((size_t) w);
            for (int x = 2; x < w - 2; ++x)
            {
                tops[(size_t) x] = topInkRow(picture, x, firstPictureRow);
                if (tops[(size_t) x] < best)
                {
                    best = tops[(size_t) x];
                    bestFirst = bestLast = x;
                }
                else if (tops[(size_t) x] == best)
                    bestLast = x;
            }
            const int expected = columnOf(c.hz, w);
            int highestFarAway = h, highestFarAwayAt = -1;
            if (c.hz > 0.0)
                for (int x = 4; x < w - 4; ++x)
                    if (std::abs(x - expected) > w / 4 && tops[(size_t) x] < highestFarAway)
                    {
                        highestFarAway = tops[(size_t) x];
                        highestFarAwayAt = x;
                    }
            const bool quiet = c.hz == 0.0 ? best > h * 9 / 10 : highestFarAway > best + h / 4;
            if (!quiet && attempt < 3)
            {
                const int now = ui->getSpectrumView().getPassCount();
                for (int more = 0; more < 60 && ui->getSpectrumView().getPassCount() < now + 40; ++more)
                    ASSERT_TRUE(runBlocks(10));
                continue;
            }

            if (c.hz == 0.0)
            {
                // Nothing drawn above the floor band the outline rests on.
                EXPECT_GT(best, h * 9 / 10) << "silence still shows a spectrum up to row " << best << " at x " << bestFirst;
                break;
            }
            ASSERT_LT(best, h * 3 / 4) << "the sine draws no peak in the " << w << " x " << h << " view";
            const int peak = (bestFirst + bestLast) / 2;
            EXPECT_NEAR(peak, expected, w / 50) << "peak at x " << peak << ", the sine lies at x " << expected;
            // A quarter of the width away from the sine the outline is low.
            EXPECT_GT(highestFarAway, best + h / 4) << "at x " << highestFarAwayAt;
            break;
        }
    }
}

namespace
{
// What the spectrogram shows across the columns of the bar just played: in each column the
// brightest row (below the chooser, inside the bevels) and its brightness, leaving out the
// columns near the cursor. Medians over the columns.
struct HistogramReading
{
    int row = -1;
    // The farthest the brightest row of a lit column (at least half the median brightness) lies
    // from the median row, and how many columns are lit.
    int rowSpread = 0, litColumns = 0;
    float brightness = 0.0f, brightest = 0.0f;
    int columns = 0;
};

HistogramReading readHistogram(const juce::Image& picture, int cursorX)
{
    std::vector<int> rows;
    std::vector<float> levels;
    for (int x = 40; x < picture.getWidth() - 10; x += 7)
    {
        if (std::abs(x - cursorX) < 12)
            continue;
        std::pair<int, float> best{-1, -1.0f};
        for (int y = firstPictureRow; y < picture.getHeight() - 6; ++y)
            if (const float b = picture.getPixelAt(x, y).getBrightness(); b > best.second)
                best = {y, b};
        rows.push_back(best.first);
        levels.push_back(best.second);
    }
    HistogramReading r;
    r.columns = (int) rows.size();
    if (rows.empty())
        return r;
    auto sortedRows = rows;
    auto sortedLevels = levels;
    std::sort(sortedRows.begin(), sortedRows.end());
    std::sort(sortedLevels.begin(), sortedLevels.end());
    r.row = sortedRows[sortedRows.size() / 2];
    r.brightness = sortedLevels[sortedLevels.size() / 2];
    r.brightest = sortedLevels.back();
    for (size_t i = 0; i < rows.size(); ++i)
        if (levels[i] >= 0.5f * r.brightness)
        {
            r.rowSpread = juce::jmax(r.rowSpread, std::abs(rows[i] - r.row));
            ++r.litColumns;
        }
    return r;
}
} // namespace

// While the transport plays, the spectrogram's columns light one row for a sine (the same row in
// every column of the bar), a higher sine a higher row, a quieter sine the same row more dimly;
// after a bar of silence the columns are dark.
TEST_F(AudioVisualViews, HistogramViewShowsTheSinesRowAndLevelAndGoesDarkInSilence)
{
    choose(histogramView);
    auto& spectrogram = ui->getSpectrogram();
    ASSERT_TRUE(spectrogram.isVisible());
    ASSERT_EQ(spectrogram.getBounds(), ui->getLocalBounds());

    // A bar at 240 bpm in 2/4 is 24000 samples: about 47 blocks; each case plays two.
    constexpr int barBlocks = 24000 / blockSize + 1;
    struct Case
    {
        double hz;
        float amplitude; // 0: silence
        const char* label;
    };
    const Case cases[] = {{500.0, 0.5f, "loud 500 Hz"}, {4000.0, 0.5f, "loud 4 kHz"}, {4000.0, 0.02f, "quiet 4 kHz"}, {0.0, 0.0f, "silence"}};
    std::map<std::string, HistogramReading> readings;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        play(c.amplitude > 0.0f ? sineSignal(c.hz, c.amplitude) : constantSignal(0.0f));
        // Two bars of audio, and a bar's worth of frames read by the history's worker meanwhile.
        ASSERT_TRUE(runBlocksAndFrames(barBlocks * 2, FFT_History::framesPerMeasure)) << "the frame history did not follow the audio";
        ASSERT_TRUE(effect->history.isThreadRunning()) << "the frame history never started";
        // The history writes its columns on a thread of its own, which on a busy machine can be
        // a few columns behind the audio, and a column whose audio missed the analyser's lock
        // shows the signal before until a later bar: the picture is taken again, half a bar of
        // the history's frames later each time, until it shows the new signal or the deadline.
        HistogramReading r;
        const auto lookUntil = juce::Time::getMillisecondCounter() + 60000;
        for (int look = 0;; ++look)
        {
            const auto picture = snapshotOf(*ui);
            const int cursor = picture.getWidth() * effect->history.getCurrentFrame() / FFT_History::framesPerMeasure;
            r = readHistogram(picture, cursor);
            const bool settled = c.amplitude == 0.0f ? r.brightest < 0.25f : (r.litColumns >= r.columns - 3 && r.rowSpread <= 4);
            if (settled || (look >= 9 && juce::Time::getMillisecondCounter() > lookUntil))
                break;
            ASSERT_TRUE(runBlocksAndFrames(barBlocks / 2, FFT_History::framesPerMeasure / 2));
        }
        readings[c.label] = r;
        ASSERT_GT(r.columns, 50);
        if (c.amplitude == 0.0f)
        {
            EXPECT_LT(r.brightest, 0.25f) << "silence still lights row " << r.row;
            continue;
        }
        EXPECT_GT(r.brightness, 0.05f) << "the sine lights nothing";
        // One line across the whole bar (a column the history is writing may be dark).
        EXPECT_GE(r.litColumns, r.columns - 3);
        EXPECT_LE(r.rowSpread, 4) << "the brightest rows wander around row " << r.row;
    }
    const auto& low = readings["loud 500 Hz"];
    const auto& high = readings["loud 4 kHz"];
    const auto& quiet = readings["quiet 4 kHz"];
    EXPECT_GT(low.brightness, 0.5f);
    EXPECT_LT(high.row, low.row - 300 / 6) << "the 4 kHz sine's row is not above the 500 Hz one";
    EXPECT_NEAR(quiet.row, high.row, 4) << "a quieter sine moved its row";
    EXPECT_LT(quiet.brightness, high.brightness - 0.15f) << "a 28 dB quieter sine is not dimmer";
}
