// The picture sheet of the pitch shifter's and the dynamics effect's editors, for a person to look
// at: the knob editor, the dynamics editor full and mini after a few seconds of a swelling sine
// with morphing on, and its curve editor, history display and band view on their own. Each
// picture is checked before it goes on the sheet: the editor and its panels drawn, its labels
// inside their boxes, and the history and band views showing the sine that ran.

#include "effects/editors/EditorSheetChecks.h"
#include "effects/editors/TovalithEditorTestSupport.h"

#include "effects/spectral/VocoderProcessor.h"
#include "effects/spectral/VocoderUI.h"

using namespace ovlin::test;
using namespace ovlin::test::sheets;

namespace
{
class DynamicsPitchPictures : public TovalithEditorTest
{
};

// A component on the look's background, the way its frame shows it.
juce::Image snapshotOnSheet(juce::Component& c)
{
    PictureSheet sheet;
    sheet.setSize(c.getWidth(), c.getHeight());
    const auto oldBounds = c.getBounds();
    auto* oldParent = c.getParentComponent();
    sheet.addAndMakeVisible(c);
    c.setTopLeftPosition(0, 0);
    auto image = sheet.createComponentSnapshot(sheet.getLocalBounds());
    sheet.removeChildComponent(&c);
    if (oldParent != nullptr)
        oldParent->addChildComponent(c);
    c.setBounds(oldBounds);
    return image;
}

TEST_F(DynamicsPitchPictures, SheetOfTheEditors)
{
    juce::Array<std::pair<juce::String, juce::Image>> cells;

    {
        auto vocoder = makeInternalPlugin<Vocoder>();
        vocoder->getMidiParam(Vocoder::pitchShiftIndex)->setParamValue(7.0f);
        std::unique_ptr<juce::Component> ui(vocoder->createNativeUI());
        SCOPED_TRACE("pitch shifter");
        const auto picture = snapshotOnSheet(*ui);
        expectEditorDrawn(*ui, picture, 2);
        cells.add({"pitch shifter, +7 semitones", picture});
    }

    effect->prepareToPlay(48000.0, 512);
    effect->getMidiParam(TovalithAP::loCrossoverIndex)->setParamValue(120.0f);
    effect->getMidiParam(TovalithAP::hiCrossoverIndex)->setParamValue(6000.0f);
    effect->getMidiParam(TovalithAP::morphIndex)->setParamValue(40.0f);
    effect->setPresetProperty("morphEnabled", true);
    {
        auto& b = effect->getCurve(1);
        const juce::ScopedLock sl(b.getLock());
        b.getNode(1)->y = 0.45f;
        b.getNode(1)->curve_y = 0.7f;
    }
    effect->getCurve(1).refreshCurve(0.0f, 1.0f);
    effect->rebuildResponseLUT(1);

    std::unique_ptr<TovalithUI> ui(dynamic_cast<TovalithUI*>(effect->createNativeUI()));
    ASSERT_NE(ui, nullptr);
    showOnDesktop(*ui);
    ui->refreshUI();
    setTransportPlaying(true);

    // A 1 kHz sine swelling from -50 dB to 0 dB, with a little noise for the spectrum.
    juce::Random random(7);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 512);
    double phase = 0.0;
    const int blocks = 280;
    for (int b = 0; b < blocks; ++b)
    {
        const float swell = (float) std::sin(0.5 * juce::MathConstants<double>::pi * b / blocks);
        const float amp = juce::Decibels::decibelsToGain(-50.0f + 50.0f * swell);
        for (int i = 0; i < 512; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
            const float s = amp * (float) std::sin(phase) + 0.02f * (random.nextFloat() - 0.5f);
            block.setSample(0, i, s);
            block.setSample(1, i, s);
        }
        effect->processBlock(block, midi);
        if (b % 3 == 2)
        {
            ui->historyGraph.refreshGraph();
            paintAlone(ui->curveGraph);
            paintAlone(ui->bandView);
        }
    }
    setTransportPlaying(false);
    // The four knobs along the bottom show their values here, for a while after the changes
    // above ("100 ms" the widest).
    {
        SCOPED_TRACE("dynamics editor");
        const auto picture = snapshotOnSheet(*ui);
        expectEditorDrawn(*ui, picture, 2);
        // The graphs that ran with the sine show it: more than a background and a grid.
        for (juce::Component* graph : {(juce::Component*) &ui->historyGraph, (juce::Component*) &ui->curveGraph, (juce::Component*) &ui->bandView})
        {
            ASSERT_TRUE(graph->isVisible());
            EXPECT_TRUE(isDrawn(picture, boundsIn(*ui, *graph), graph->getWidth() * graph->getHeight() / 100)) << typeid(*graph).name();
            EXPECT_GT(distinctColours(picture, boundsIn(*ui, *graph)), 16) << typeid(*graph).name();
        }
        cells.add({"dynamics editor, 700 x 450, morphing 40 %", picture});
    }

    ui->setSize(600, 450);
    {
        SCOPED_TRACE("dynamics editor, mini");
        const auto picture = snapshotOnSheet(*ui);
        expectEditorDrawn(*ui, picture, 2);
        cells.add({"dynamics editor, mini view 600 x 450", picture});
    }
    ui->removeFromDesktop();
    ui.reset();

    {
        std::unique_ptr<CurveGraph> curve(effect->createGraph());
        curve->setSize(320, 320);
        SCOPED_TRACE("curve editor");
        const auto picture = snapshotOnSheet(*curve);
        expectEditorDrawn(*curve, picture, 2);
        cells.add({"curve editor on its own (ghost and morphed curve)", picture});
    }

    const auto sheetFile = picturesFolder().getChildFile("dynamics-pitch-editors.png");
    constexpr int cellW = 720, cellH = 500, columns = 2;
    const int rows = (cells.size() + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, cellW * columns, cellH * rows, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(look->findColour(StyleSheet::deepBackgroundColourId));
        for (int i = 0; i < cells.size(); ++i)
        {
            const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            g.setColour(juce::Colours::white);
            g.setFont(14.0f);
            g.drawText(cells[i].first, cell.withHeight(22).reduced(8, 0), juce::Justification::centredLeft);
            const auto& image = cells[i].second;
            const auto area = cell.withTrimmedTop(24).reduced(8).toFloat();
            const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                                    .appliedTo(image.getBounds().toFloat(), area);
            g.drawImage(image, placed);
        }
    }
    // Every picture on the sheet in its cell, under its title.
    for (int i = 0; i < cells.size(); ++i)
    {
        const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
        const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                                .appliedTo(cells[i].second.getBounds().toFloat(), cell.withTrimmedTop(24).reduced(8).toFloat());
        EXPECT_TRUE(isDrawn(sheet, placed.toNearestInt(), 300)) << cells[i].first;
        EXPECT_GT(inkPixels(sheet, cell.withHeight(22)), 30) << "title of " << cells[i].first;
    }
    ASSERT_TRUE(writePng(sheet, sheetFile));
    EXPECT_TRUE(sheetFile.existsAsFile());
}
} // namespace
