// The editor frame's picture sheet, for a person to look at: the frame in its states, the banner,
// the metronome, the colour shifter, the about box and an overlay with a settings window. It puts
// an overlay on the display, so it runs in the on-screen suite.

#include "ui/editor/AboutBox.h"
#include "ui/editor/ColorShifter.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/Screen.h"
#include "ui/look/kit/SettingsWindow.h"

using namespace ovlin::test;

namespace
{
class EditorPictures : public EditorTest
{
};

TEST_F(EditorPictures, SheetOfTheFrameAndItsPanels)
{
    constexpr int cellW = 420, cellH = 330, columns = 3;
    juce::Array<std::pair<juce::String, juce::Image>> cells;
    auto add = [&cells](const juce::String& label, juce::Component& c)
    { cells.add({label, c.createComponentSnapshot(c.getLocalBounds())}); };

    FrameEffect effect(360, 220);
    auto editor = openEditor(effect);
    ASSERT_NE(editor, nullptr);
    auto& frame = editor->getFrame();
    add("normal", *editor);

    effect.enabledParam.setParamValue(0.0f);
    frame.timerCallback();
    add("\"Enabled\" off", *editor);
    effect.enabledParam.setParamValue(1.0f);

    effect.liveParam.setParamValue(1.0f);
    frame.timerCallback();
    add("\"Live\" on", *editor);
    effect.liveParam.setParamValue(0.0f);

    frame.getFavouritesStar().setToggleState(true, juce::sendNotificationSync);
    frame.resized();
    editor->setSize(frame.getWidth(), frame.getHeight() + 4);
    frame.getFavourites().getButton(0).presetName = "Warm Lows";
    frame.getFavourites().getButton(1).presetName = "Air";
    add("favourites open", *editor);
    frame.getFavouritesStar().setToggleState(false, juce::sendNotificationSync);
    frame.resized();
    for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        frame.getFavourites().getButton(i).presetName.clear();

    effect.setStatusMessage("Loading Samples");
    effect.setProgress(60.0f);
    frame.getNotification().timerCallback();
    add("banner with progress", *editor);
    effect.setStatusMessage({});
    effect.setProgress(0.0f);
    frame.getNotification().timerCallback();

    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(120.0);
        position.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        position.setPpqPosition(1.25);
        ASSERT_TRUE(sharedData().getPlayHead().followHost(position));
        MetronomeWidget metronome;
        metronome.setSize(130, 21);
        metronome.timerCallback();
        juce::Component holder;
        holder.setSize(200, 60);
        holder.addAndMakeVisible(metronome);
        metronome.setTopLeftPosition(35, 20);
        add("metronome, beat 2 of 4", holder);
        holder.removeChildComponent(&metronome);
    }
    {
        std::unique_ptr<ColorShifter> shifter(new ColorShifter(look->findColour(StyleSheet::mainColourId)));
        shifter->setSize(150, 150);
        add("colour shifter", *shifter);
    }
    {
        std::unique_ptr<AboutBox> box(new AboutBox());
        add("about box", *box);
    }
    {
        auto* window = new SettingsWindow("Save Preset", new juce::Component(), 1.25f);
        window->getContent()->setSize(240, 160);
        window->resized();
        std::unique_ptr<Screen> screen(new Screen(window));
        add("overlay with a settings window", *screen);
    }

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
    const auto file = picturesFolder().getChildFile("editor-frame.png");
    ASSERT_TRUE(writePng(sheet, file));
    EXPECT_TRUE(file.existsAsFile());
    sharedData().getPlayHead().setBpm(120.0);
}
} // namespace
