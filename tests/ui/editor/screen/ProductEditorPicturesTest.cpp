// The product editor's picture sheet, for a person to look at: the editor with a narrow and a wide
// column, the mini view, a focused peak, a disabled band, the band panel for a standard and a morph
// model, the limiter panel at 0, 6 and 24 dB of reduction and the band chooser. The editor takes
// the display's focus, so the sheet is made in the on-screen suite.

#include "ui/editor/AP_Editor.h"
#include "ui/editor/EqEditorTestSupport.h"
#include "ui/editor/OvlinEditor.h"

using namespace ovlin::test;

namespace
{
class ProductEditorPictures : public EqEditorTest
{
};

juce::File uiPicturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile("ui-pictures");
}

void limitBy(SimpleLimiter& limiter, float reductionDb)
{
    const float level = juce::Decibels::decibelsToGain(limiter.getThreshold() + reductionDb);
    juce::AudioBuffer<float> block(2, 512);
    for (int i = 0; i < 100; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), reductionDb > 0.0f ? level : 0.0f, 512);
        limiter.process(block);
    }
}
} // namespace

TEST_F(ProductEditorPictures, SheetOfTheProductEditor)
{
    juce::Array<std::pair<juce::String, juce::Image>> cells;
    auto add = [&cells](const juce::String& label, juce::Component& c, float scale = 1.0f)
    { cells.add({label, c.createComponentSnapshot(c.getLocalBounds(), true, scale)}); };

    useBands(5);
    placeBand(0, 70.0f, 0.6f);
    placeBand(1, 300.0f, 0.35f);
    placeBand(2, 1200.0f, 0.7f);
    placeBand(3, 4000.0f, 0.45f);
    placeBand(4, 11000.0f, 0.62f);
    eq->setFocusedBand(-1);
    std::unique_ptr<AP_Editor> frame(dynamic_cast<AP_Editor*>(eq->createEditor()));
    ASSERT_NE(frame, nullptr);
    frame->setTopLeftPosition(20, 20);
    frame->setVisible(true);
    frame->addToDesktop(0);
    auto& e = *dynamic_cast<OvlinEditor*>(frame->getFrame().getEffectComponent());
    startAudio(AudioFeeder::Signal::noise);
    pump(1500);
    add("800 x 400, narrow column", e);

    e.getColumnButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getColumnWidth() == 70.0f; }));
    pump(100);
    add("wide column", e);
    auto& limiter = eq->outputLimiter;
    feeder->signal = AudioFeeder::Signal::silence;
    pump(100);
    feeder.reset();
    for (float db : {0.0f, 6.0f, 24.0f})
    {
        limitBy(limiter, db);
        e.getLimiterPanel().repaint();
        pump(60);
        add("limiter, " + juce::String((int) db) + " dB reduction", e.getLimiterPanel(), 2.0f);
    }

    startAudio(AudioFeeder::Signal::noise);
    e.getColumnButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return e.getColumnWidth() == 24.0f; }));

    eq->setBandType(2, FilterType::peak);
    eq->setFocusedBand(2);
    eq->getBand(3)->bandEnabled = false;
    pump(600);
    add("peak (band 3) focused, band 4 disabled", e);

    add("band panel, standard model", e.getBandPanel(), 2.0f);
    e.getBandPanel().getModelChooser().setSelectedId(metamorphFilter + 1, juce::sendNotificationSync);
    pump(300);
    add("band panel, morph model", e.getBandPanel(), 2.0f);

    OvlinEditor::FilterSelectorCombo chooser("Filter Select", eq.get());
    chooser.setSize(40, 40);
    e.addAndMakeVisible(chooser);
    add("band chooser (band 3)", chooser, 2.0f);
    eq->setFocusedBand(-1);
    pump(30);
    add("band chooser (none)", chooser, 2.0f);
    e.removeChildComponent(&chooser);

    // The frame keeps its effect at its own size and scales it; a window of its own shows the
    // mini view.
    frame.reset();
    OvlinEditor mini(eq.get());
    mini.setSize(600, 300);
    mini.setTopLeftPosition(40, 40);
    mini.setVisible(true);
    mini.addToDesktop(0);
    pump(800);
    add("mini view 600 x 300", mini);
    mini.removeFromDesktop();

    constexpr int cellW = 820, cellH = 450, columns = 3;
    const int rows = (cells.size() + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, cellW * columns, cellH * rows, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        for (int i = 0; i < cells.size(); ++i)
        {
            const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            g.setColour(juce::Colours::white);
            g.setFont(16.0f);
            g.drawText(cells[i].first, cell.withHeight(24).reduced(8, 0), juce::Justification::centredLeft);
            const auto& img = cells[i].second;
            g.drawImageAt(img, cell.getX() + 10, cell.getY() + 26);
        }
    }
    const auto file = uiPicturesFolder().getChildFile("product-editor.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::printf("wrote %s\n", file.getFullPathName().toRawUTF8());
    frame.reset();
}
