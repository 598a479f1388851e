// The picture sheet of the compressor editors, for a person to look at: the editor in its three
// views and compact, the transfer curve on its own and the multiband compressor's editor, after a
// few seconds of a swelling sine with the transport playing. It also prints the paint time of the
// whole editor per view (a figure for the notes; nothing is asserted on it).

#include "effects/editors/CompressorEditorTestSupport.h"

using namespace ovlin::test;
using CP = CompressorProcessor;

namespace
{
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
        cells.add({juce::String("compressor editor, ") + v.name + " view", paintToImage(*ui)});
    }
    setTransportPlaying(false);

    ui->setSize(600, 400);
    cells.add({"compressor editor, compact 600 x 400", paintToImage(*ui)});
    ui->removeFromDesktop();
    ui.reset();

    {
        std::unique_ptr<TransferCurve> curve(comp->createGraph());
        curve->setSize(300, 300);
        for (int i = 0; i < 3; ++i)
            paintAlone(*curve);
        cells.add({"transfer curve on its own", paintToImage(*curve)});
    }
    {
        auto mb = makeInternalPlugin<MBandCompressorProcessor>();
        mb->getMidiParam(10)->setValue(0.6f);
        mb->getMidiParam(17)->setValue(0.3f);
        std::unique_ptr<juce::Component> mbui(mb->createNativeUI());
        cells.add({"multiband compressor editor", paintToImage(*mbui)});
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
    ASSERT_TRUE(writePng(sheet, sheetFile));
    EXPECT_TRUE(sheetFile.existsAsFile());
}
} // namespace
