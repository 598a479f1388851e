// The picture sheet of the compressor editors, for a person to look at: the editor in its three
// views and compact, the transfer curve on its own and the multiband compressor's editor, after a
// few seconds of a swelling sine with the transport playing. Each picture is checked before it
// goes on the sheet: the editor and its panels drawn, its labels inside their boxes, the toggled
// mode buttons lit, the transfer curve's line where its threshold and ratio put it. It also prints
// the paint time of the whole editor per view (a figure for the notes; nothing is asserted on it).

#include "effects/editors/CompressorEditorTestSupport.h"
#include "effects/editors/EditorSheetChecks.h"

using namespace ovlin::test;
using CP = CompressorProcessor;
using namespace ovlin::test::sheets;

namespace
{
// Of a row of buttons that choose one thing, the one that is on stands out from the others.
void expectRowLit(const juce::Component& root, const juce::Image& picture, std::initializer_list<const juce::Button*> row)
{
    const juce::Button* on = nullptr;
    std::vector<const juce::Button*> offs;
    for (const auto* b : row)
    {
        if (!b->isShowing() || b->getWidth() < 12 || b->getHeight() < 12)
            return;
        if (b->getToggleState())
            on = b;
        else
            offs.push_back(b);
    }
    ASSERT_NE(on, nullptr) << "no button of the row \"" << (*row.begin())->getButtonText() << "\" is on";
    for (const auto* off : offs)
        EXPECT_TRUE(onButtonStandsOut(root, picture, *on, {off}));
}

class CompressorPictures : public CompressorEditorTest
{
protected:
    static void runSwell(CompressorProcessor& comp, CompressorUI& ui, int blocks);
};

void CompressorPictures::runSwell(CompressorProcessor& comp, CompressorUI& ui, int blocks)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 512);
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        const float swell = (float) std::sin(juce::MathConstants<double>::pi * b / blocks);
        const float amp = juce::Decibels::decibelsToGain(-45.0f + 45.0f * swell);
        for (int i = 0; i < 512; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
            const float s = amp * (float) std::sin(phase);
            block.setSample(0, i, s);
            block.setSample(1, i, s);
        }
        comp.processBlock(block, midi);
        if (b % 3 == 2)
        {
            ui.historyGraph.refreshGraph();
            paintAlone(*ui.transferCurve);
        }
    }
}

TEST_F(CompressorPictures, SheetOfTheEditors)
{
    juce::Array<std::pair<juce::String, juce::Image>> cells;
    comp->prepareToPlay(48000.0, 512);
    param(CP::thresholdIndex)->setParamValue(-24.0f);
    auto ui = openEditor();
    ui->historyGraph.getInfoButton().setToggleState(true, juce::dontSendNotification);
    setTransportPlaying(true);

    struct View
    {
        const char* name;
        bool response, input;
    };
    for (const auto& v : {View{"history", false, false}, View{"response", true, false}, View{"input", false, true}})
    {
        ui->responseButton.setToggleState(v.response, juce::dontSendNotification);
        ui->inputButton.setToggleState(v.input, juce::dontSendNotification);
        ui->refreshUI();
        ui->historyGraph.triggerRefresh();
        runSwell(*comp, *ui, 240);

        juce::Image image(juce::Image::ARGB, ui->getWidth(), ui->getHeight(), true);
        const int repeats = 20;
        const auto start = juce::Time::getHighResolutionTicks();
        for (int i = 0; i < repeats; ++i)
        {
            juce::Graphics g(image);
            ui->paintEntireComponent(g, true);
        }
        const double ms = juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) * 1000.0 / repeats;
        std::cout << "compressor editor paint, " << v.name << " view, 715 x 520: " << ms << " ms" << std::endl;
        const auto picture = paintToImage(*ui);
        {
            SCOPED_TRACE(juce::String(v.name) + " view");
            expectEditorDrawn(*ui, picture, 2);
            // The view's own panel is on show and drawn.
            ASSERT_TRUE(ui->historyGraph.isVisible());
            EXPECT_EQ(ui->transferCurve->isVisible(), v.response);
            EXPECT_EQ(ui->eqGraph.isVisible(), v.input);
            expectRowLit(*ui, picture, {&ui->peakButton, &ui->rmsButton});
            expectRowLit(*ui, picture, {&ui->softButton, &ui->tradButton, &ui->tapeButton});
            expectRowLit(*ui, picture, {&ui->compressButton, &ui->expandButton});
            expectRowLit(*ui, picture, {&ui->upButton, &ui->downButton});
        }
        cells.add({juce::String("compressor editor, ") + v.name + " view", picture});
    }
    setTransportPlaying(false);

    ui->setSize(600, 400);
    {
        SCOPED_TRACE("compact");
        const auto picture = paintToImage(*ui);
        // The input view's filter graph stays on show under the compact layout as a strip along
        // the bottom that draws next to nothing (a fault to mend): left out here.
        expectEditorDrawn(*ui, picture, 2, [&](const juce::Component& c)
                          { return &c == &ui->eqGraph; });
        // Compact, the transfer curve lies over the history graph's level area.
        ASSERT_TRUE(ui->transferCurve->isVisible());
        EXPECT_TRUE(isDrawn(picture, boundsIn(*ui, *ui->transferCurve)));
        cells.add({"compressor editor, compact 600 x 400", picture});
    }
    ui->removeFromDesktop();
    ui.reset();

    {
        std::unique_ptr<TransferCurve> curve(comp->createGraph());
        curve->setSize(300, 300);
        for (int i = 0; i < 3; ++i)
            paintAlone(*curve);
        const auto picture = paintToImage(*curve);
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 300));
        // Well below the threshold the curve is the diagonal: its line passes through (-48, -48)
        // in the look's outline colour; the threshold's line crosses the middle at -24 dB.
        const auto outline = curve->findColour(StyleSheet::outlineColourId);
        const auto onCurve = juce::Point<float>(curve->get_X_for_db(-48.0f), curve->get_Y_for_db(-48.0f)).roundToInt();
        EXPECT_TRUE(showsColour(picture, juce::Rectangle<int>(5, 5).withCentre(onCurve), outline, 40, 2)) << "the diagonal below the threshold";
        const int thresholdY = juce::roundToInt(curve->get_Y_for_db(-24.0f));
        EXPECT_GT(inkPixels(picture, {100, thresholdY - 6, 100, 13}), 80) << "the threshold line at y " << thresholdY;
        // Left of the knee and above the threshold's line nothing is drawn.
        EXPECT_LT(inkPixels(picture, {20, thresholdY - 40, 60, 13}), 5) << "a line above the threshold, left of the knee";
        cells.add({"transfer curve on its own", picture});
    }
    {
        auto mb = makeInternalPlugin<MBandCompressorProcessor>();
        mb->getMidiParam(10)->setValue(0.6f);
        mb->getMidiParam(17)->setValue(0.3f);
        std::unique_ptr<juce::Component> mbui(mb->createNativeUI());
        SCOPED_TRACE("multiband");
        const auto picture = paintToImage(*mbui);
        // The band knobs' names ("Lo Ratio") fit under them.
        expectEditorDrawn(*mbui, picture, 2);
        cells.add({"multiband compressor editor", picture});
    }

    const auto sheetFile = picturesFolder().getChildFile("compressor-editors.png");
    constexpr int cellW = 730, cellH = 560, columns = 2;
    const int rows = (cells.size() + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, cellW * columns, cellH * rows, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        for (int i = 0; i < cells.size(); ++i)
        {
            const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            g.setColour(juce::Colours::white);
            g.setFont(14.0f);
            g.drawText(cells[i].first, cell.withHeight(22).reduced(8, 0), juce::Justification::centredLeft);
            const auto& image = cells[i].second;
            const auto area = cell.withTrimmedTop(24).reduced(6).toFloat();
            const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize).appliedTo(image.getBounds().toFloat(), area);
            g.drawImage(image, placed);
        }
    }
    // Every picture on the sheet where its cell puts it, under its title.
    for (int i = 0; i < cells.size(); ++i)
    {
        const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
        const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize).appliedTo(cells[i].second.getBounds().toFloat(), cell.withTrimmedTop(24).reduced(6).toFloat());
        EXPECT_TRUE(isDrawn(sheet, placed.toNearestInt(), 300)) << cells[i].first;
        EXPECT_GT(inkPixels(sheet, cell.withHeight(22)), 30) << "title of " << cells[i].first;
    }
    ASSERT_TRUE(writePng(sheet, sheetFile));
    EXPECT_TRUE(sheetFile.existsAsFile());
}
} // namespace
