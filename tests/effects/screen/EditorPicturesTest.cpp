/*
 * Puts ten effect editors on one labelled picture sheet, and separately opens and closes the same
 * ten while another thread runs their audio. For the sheet, each effect is prepared, given a
 * playing transport and fed sound so that its displays have something to draw. Its picture is
 * checked on its own and again at its place on the sheet, which is written as a PNG at the end. In
 * both tests the effect outlives its editor, and whatever it or the audio thread borrows from the
 * loop is released before the round ends.
 */
#include "EditorScreenSupport.h"
#include "framework/ThreadStop.h"

#include "effects/editors/EditorSheetChecks.h"

#include "effects/dynamics/BitCrusherUI.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/dynamics/GaterMachineUI.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/DelayUI.h"
#include "effects/time/LfoEffectsUI.h"
#include "effects/time/StereoizerUI.h"
#include "ui/SanitizedTiming.h"
#include "ui/editor/AP_Editor.h"
#include "ui/graphs/Goniometer.h"

using namespace ovlin::test;
using namespace ovlin::test::editors;
using namespace ovlin::test::sheets;

namespace
{
constexpr int cellW = 900, cellH = 420, labelH = 18, columns = 2;

class Sheet
{
public:
    explicit Sheet(int rows) : image(juce::Image::ARGB, columns * cellW, rows * (cellH + labelH), true) { juce::Graphics(image).fillAll(juce::Colour(0xff101214)); }

    // Where the picture went on the sheet.
    juce::Point<int> add(const juce::String& label, const juce::Image& picture)
    {
        // Cells fill from left to right, then down. The third picture has count 2, so it goes to x
        // = 0, y = 438, one cell and one label strip below the first.
        const int x = (count % columns) * cellW, y = (count / columns) * (cellH + labelH);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(13.0f);
        g.drawText(label, x + 4, y, cellW - 8, labelH, juce::Justification::centredLeft);
        // The picture is drawn at its own size, without scaling. One larger than 900 by 420 would
        // run into the neighbouring cells.
        g.drawImageAt(picture, x, y + labelH);
        ++count;
        return {x, y + labelH};
    }

    juce::Image image;
    int count = 0;
};

using EditorPictures = EditorScreenTest;
} // namespace

TEST_F(EditorPictures, SheetOfEveryEditor)
{
    // Five rows of two columns hold exactly the ten entries below. An eleventh would be drawn
    // outside the image, so the row count has to grow with the table.
    Sheet sheet(5);
    struct Entry
    {
        int type;
        int w, h; // 0: the editor's own size
        const char* label;
    };
    const Entry entries[] = {
        {GaterProcessor::typeId, 0, 0, "Chance gate (GaterMachineUI): steps with step 6 lit, playhead at beat 3"},
        {EnvFollowerProcessor::typeId, 0, 0, "Envelope follower (EnvFollowerUI) after a swelling sine"},
        {ChorusProcessor::typeId, 0, 0, "Chorus (ChorusUI) with its delay markers"},
        {FlangerProcessor::typeId, 600, 300, "Flanger (FlangerUI) at the frame's 600 x 300, goniometer fed"},
        {VibratoProcessor::typeId, 600, 300, "Vibrato (VibratoUI) at 600 x 300"},
        {TremoloProcessor::typeId, 600, 300, "Tremolo (TremoloUI) at 600 x 300"},
        {StereoizerProcessor::typeId, 0, 0, "Widener (StereoizerUI), goniometer of its output"},
        {AudioVisualAP::typeId, 0, 0, "Analyser effect (AudioVisualUI)"},
        {BitCrusherProcessor::typeId, 0, 0, "Bit crusher (BitCrusherUI)"},
        {DelayProcessor::typeId, 0, 0, "Two-tap delay (DelayUI)"},
    };
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry.label);
        auto effect = createInternalPlugin(entry.type);
        ASSERT_NE(effect, nullptr);
        // Cleared before prepareToPlay, as the flag is meant for that call.
        effect->loadDefaultPresetOnPrepare = false;
        effect->getSharedData().setInternalSampleRateOfMaster(rate);
        effect->prepareToPlay(rate, blockSize);
        effect->enabledParam.setParamValue(1.0f);

        struct Playing : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setIsPlaying(true);
                info.setBpm(120.0);
                info.setPpqPosition(2.0);
                info.setTimeSignature(TimeSignature{4, 4});
                return info;
            }
        } host;
        effect->setPlayHead(&host);
        // The transport is given twice: the processor asks its play head, while displays can read
        // the shared one. Both get the same position, beat 3 of a 4/4 bar.
        effect->getSharedData().getPlayHead().followHost(*host.getPosition());

        if (auto* gate = dynamic_cast<GaterProcessor*>(effect.get()))
        {
            // The sine is shifted and halved so that the probabilities stay within 0 and 1, with
            // bars of visibly different heights.
            for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
                gate->sequencer.probabilities.set(i, 0.5f + 0.5f * std::sin((float) i * 0.7f));
            gate->sequencer.lastStep = 6;
        }

        std::unique_ptr<juce::Component> ui(effect->createNativeUI());
        ASSERT_NE(ui, nullptr);
        if (entry.w > 0)
            ui->setSize(entry.w, entry.h);
        show(*ui);
        // Twelve rounds of a rising sine, and more at the last one until every goniometer has drawn
        // what it was fed (a slow build holds pictures off while the window's first frames overrun).
        auto waiting = descendantsOfType<Goniometer>(*ui);
        const auto fedFrom = juce::Time::getMillisecondCounter();
        // There is no end condition here. The loop leaves only through the break below, after at
        // least twelve rounds.
        for (int round = 0;; ++round)
        {
            // The rise stops at round 11. Pitch goes from 180 to 620 Hz and level from 0.1 to
            // 0.76, and any extra rounds repeat the last values so the level cannot grow past full
            // scale.
            const int step = juce::jmin(round, 11);
            feedSine(*effect, 8, 180.0 + 40.0 * step, 0.1f + 0.06f * (float) step);
            pump(25);
            waiting.removeIf([](Goniometer* g)
                             { return g->getPlottedCount() > 0; });
            const bool allDrew = waiting.isEmpty();
            // The limit counts from the first round, and running into it is no failure in itself:
            // the picture is taken anyway and the checks below decide. The unsigned subtraction
            // stays right when the millisecond counter wraps.
            if (round >= 11 && (allDrew || juce::Time::getMillisecondCounter() - fedFrom > (juce::uint32) scaledMs(3000)))
                break;
        }
        const auto picture = snapshotOf(*ui);
        EXPECT_EQ(picture.getWidth(), ui->getWidth());
        // The editor, each panel and each panel's parts drawn; every label's text in its box.
        expectEditorDrawn(*ui, picture, 2);
        const auto at = sheet.add(entry.label, picture);
        // Only the part that fits in a cell is compared, since a later picture may cover what lies
        // beyond it.
        EXPECT_TRUE(placedOnSheet(sheet.image, picture.getClippedImage({0, 0, cellW, cellH}), at));
        // The returned point is the picture's corner, so the title strip starts labelH above it.
        EXPECT_GT(inkPixels(sheet.image, {at.x, at.y - labelH, cellW, labelH}), 30) << "the title";
        // The editor is detached and deleted while its effect still exists. The play head is
        // cleared afterwards, because host is destroyed before the effect at the end of the round.
        window->removeChildComponent(ui.get());
        ui.reset();
        effect->setPlayHead(nullptr);
    }
    EXPECT_TRUE(writePng(sheet.image, uiPicturesFolder().getChildFile("effect-editors-36-37.png")));
}

// The host opens and closes each editor again and again while another thread runs the effect:
// the graphs drain the effect's queues, the frame follows its parameters, and nothing is left
// behind once a window closes.
TEST_F(EditorPictures, EditorsOpenAndCloseWhileAudioRuns)
{
    for (int type : {GaterProcessor::typeId, EnvFollowerProcessor::typeId, BitCrusherProcessor::typeId, ChorusProcessor::typeId, FlangerProcessor::typeId,
                     VibratoProcessor::typeId, TremoloProcessor::typeId, DelayProcessor::typeId, StereoizerProcessor::typeId, AudioVisualAP::typeId})
    {
        SCOPED_TRACE(type);
        auto effect = createInternalPlugin(type);
        ASSERT_NE(effect, nullptr);
        effect->loadDefaultPresetOnPrepare = false;
        // Preparation is finished before the audio thread starts, so it cannot overlap with a
        // processBlock call.
        effect->prepareToPlay(rate, blockSize);
        effect->enabledParam.setParamValue(1.0f);
        // The callback holds the effect by reference and runs on the feed's thread, so the thread
        // has to end before the effect is destroyed.
        AudioFeed feed([&effect](juce::AudioBuffer<float>& b)
                       {
                           juce::MidiBuffer midi;
                           effect->processBlock(b, midi); },
                       sineSignal(330.0, 0.4f));
        feed.startThread();
        for (int round = 0; round < 3; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditor());
            ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
            show(*editor);
            pump(60);
            window->removeChildComponent(editor.get());
        }
        // Counted after the last editor has closed, so further blocks show that audio survived the
        // closing. If the wait below times out, the final comparison still fails unless at least
        // one block was added.
        const int before = feed.blocks.load();
        pumpUntil([&]
                  { return feed.blocks.load() > before + 2; });
        // Once the thread has ended, the count no longer moves and the effect can be destroyed.
        ovlin::threads::stopAndWait(feed);
        EXPECT_GT(feed.blocks.load(), before);
    }
}
