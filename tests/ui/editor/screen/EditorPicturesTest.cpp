// The editor frame's picture sheet, for a person to look at: the frame in its states, the banner,
// the metronome, the colour shifter, the about box and an overlay with a settings window. It puts
// an overlay on the display, so it runs in the on-screen suite.

#include "common/PictureChecks.h"
#include "ui/editor/AboutBox.h"
#include "ui/editor/ColorShifter.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/Screen.h"
#include "ui/look/kit/SettingsWindow.h"

using namespace ovlin::test;
using namespace ovlin::test::pictures;

namespace
{
class EditorPictures : public EditorTest
{
};

// Runs as one sequence on one editor. "normal" is the reference picture for later comparisons, and
// the effect's settings are put back between states so that one does not carry over into the next
// cell.
TEST_F(EditorPictures, SheetOfTheFrameAndItsPanels)
{
    constexpr int cellW = 420, cellH = 330, columns = 3;
    juce::Array<std::pair<juce::String, juce::Image>> cells;
    // Each cell is drawn and not one flat colour, and every label in it shows its text inside its box.
    auto add = [&cells](const juce::String& label, juce::Component& c, int minInk = 200) -> juce::Image
    {
        // The snapshot is an image of its own, so a picture taken earlier stays valid for
        // comparison after the component has changed.
        const auto picture = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        cells.add({label, picture});
        SCOPED_TRACE(label);
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), minInk));
        expectLabelsFit(c, picture);
        return picture;
    };
    // Pixels of two pictures that differ by more than a little within `area`.
    auto differingIn = [](const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 24)
    {
        // The favourites step resizes the editor, so two pictures may differ in size. Clipping to
        // both keeps the pixel reads inside each image.
        area = area.getIntersection(a.getBounds()).getIntersection(b.getBounds());
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += channelDistance(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance ? 1 : 0;
        return n;
    };

    // Declared before the editor, so it is destroyed after it.
    FrameEffect effect(360, 220);
    auto editor = openEditor(effect);
    ASSERT_NE(editor, nullptr);
    auto& frame = editor->getFrame();
    const auto normal = add("normal", *editor);

    // Each switch's state shows on the switches.
    effect.enabledParam.setParamValue(0.0f);
    // Called by hand so that the frame takes over the parameter's new value now, without waiting
    // for its timer.
    frame.timerCallback();
    const auto disabled = add("\"Enabled\" off", *editor);
    // Covers both switches with a 2 px margin, so changes elsewhere in the frame do not count
    // towards the comparisons.
    const auto switches = boundsIn(*editor, frame.getEnabledButton()).getUnion(boundsIn(*editor, frame.getLiveButton())).expanded(2);
    EXPECT_GT(differingIn(normal, disabled, switches, 8), 20);
    effect.enabledParam.setParamValue(1.0f);

    effect.liveParam.setParamValue(1.0f);
    frame.timerCallback();
    const auto live = add("\"Live\" on", *editor);
    EXPECT_GT(differingIn(normal, live, switches, 8), 8);
    EXPECT_GT(differingIn(disabled, live, switches, 8), 20);
    effect.liveParam.setParamValue(0.0f);

    // The synchronous notification has the star's listeners run before the layout call on the next
    // line.
    frame.getFavouritesStar().setToggleState(true, juce::sendNotificationSync);
    frame.resized();
    // The snapshot covers the editor's bounds, so the editor is fitted to the frame's present size
    // before the picture is taken.
    editor->setSize(frame.getWidth(), frame.getHeight() + 4);
    frame.getFavourites().getButton(0).presetName = "Warm Lows";
    frame.getFavourites().getButton(1).presetName = "Air";
    const auto favourites = add("favourites open", *editor);
    // The named slots carry their names' text; an unnamed one is plainer.
    EXPECT_TRUE(frame.getFavourites().isVisible());
    // Slot 2 was given no name and serves as the measure: slots 0 and 1 must each show more ink
    // than it does.
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(inkPixels(favourites, boundsIn(*editor, frame.getFavourites().getButton(i))), inkPixels(favourites, boundsIn(*editor, frame.getFavourites().getButton(2)))) << i;
    // Closes the strip and clears the slot names again, so that the banner is compared with
    // "normal" without them.
    frame.getFavouritesStar().setToggleState(false, juce::sendNotificationSync);
    frame.resized();
    for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        frame.getFavourites().getButton(i).presetName.clear();

    effect.setStatusMessage("Loading Samples");
    effect.setProgress(60.0f);
    // The banner's timer is run by hand as well, here to show the message and below, after the
    // message is cleared, to take it away.
    frame.getNotification().timerCallback();
    const auto banner = add("banner with progress", *editor);
    ASSERT_TRUE(frame.getNotification().isVisible());
    EXPECT_TRUE(isDrawn(banner, boundsIn(*editor, frame.getNotification()), 50));
    EXPECT_GT(differingIn(normal, banner, boundsIn(*editor, frame.getNotification())), 50);
    effect.setStatusMessage({});
    effect.setProgress(0.0f);
    frame.getNotification().timerCallback();

    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(120.0);
        position.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        // In quarter notes from zero, 1.25 is a quarter of the way into the second beat, hence
        // "beat 2 of 4" in the caption.
        position.setPpqPosition(1.25);
        // The metronome is handed no position of its own; the play head in the shared data has to
        // accept this one first.
        ASSERT_TRUE(sharedData().getPlayHead().followHost(position));
        MetronomeWidget metronome;
        metronome.setSize(130, 21);
        metronome.timerCallback();
        juce::Component holder;
        // Gives the 130 x 21 widget a margin: an x of 35 is exactly (200 - 130) / 2, and 20 is (60
        // - 21) / 2 rounded up. So small a picture needs the lower ink limit of 50.
        holder.setSize(200, 60);
        holder.addAndMakeVisible(metronome);
        metronome.setTopLeftPosition(35, 20);
        const auto picture = add("metronome, beat 2 of 4", holder, 50);
        EXPECT_TRUE(isDrawn(picture, boundsIn(holder, metronome), 50));
        holder.removeChildComponent(&metronome);
    }
    {
        std::unique_ptr<ColorShifter> shifter(new ColorShifter(look->findColour(StyleSheet::mainColourId)));
        shifter->setSize(150, 150);
        const auto picture = add("colour shifter", *shifter);
        // More than 100 distinct colours are required, which a few flat areas would not reach.
        EXPECT_GT(distinctColours(picture, picture.getBounds()), 100);
    }
    {
        // No size is set here, so the box must bring its own or the picture would be empty.
        std::unique_ptr<AboutBox> box(new AboutBox());
        const auto picture = add("about box", *box);
        EXPECT_TRUE(isDrawn(picture, boundsIn(*box, box->getCloseButton()), 20));
        EXPECT_TRUE(isDrawn(picture, boundsIn(*box, box->getLink()), 20));
    }
    {
        auto* window = new SettingsWindow("Save Preset", new juce::Component(), 1.25f);
        // The content gets its size after the window was made, so the window's layout is run again
        // before the overlay takes it.
        window->getContent()->setSize(240, 160);
        window->resized();
        std::unique_ptr<Screen> screen(new Screen(window));
        const auto picture = add("overlay with a settings window", *screen);
        // The window stands out from the dimmed overlay around it.
        const auto inside = boundsIn(*screen, *window);
        EXPECT_TRUE(isDrawn(picture, inside, 100));
        // Compares the window's most common colour with that of the top 10 rows of the overlay, so
        // the window must not fill that strip.
        EXPECT_GT(channelDistance(dominantColour(picture, inside), dominantColour(picture, {0, 0, picture.getWidth(), 10})), 8);
    }

    // Rounds up, so a partly filled last row still gets its space. The nine cells here give (9 +
    // 2) / 3 = 3 rows, a sheet of 1260 x 990.
    const int rows = (cells.size() + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, cellW * columns, cellH * rows, true);
    {
        // The graphics context ends with this block, before the sheet is written to the file.
        juce::Graphics g(sheet);
        g.fillAll(look->findColour(StyleSheet::deepBackgroundColourId));
        for (int i = 0; i < cells.size(); ++i)
        {
            // Fills row by row: cell 4 falls in column 1 of row 1, at x 420 and y 330.
            const juce::Rectangle<int> cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            g.setColour(juce::Colours::white);
            g.setFont(14.0f);
            g.drawText(cells[i].first, cell.withHeight(22).reduced(8, 0), juce::Justification::centredLeft);
            const auto& image = cells[i].second;
            const auto area = cell.withTrimmedTop(24).reduced(8).toFloat();
            // Large pictures shrink in proportion to fit the 404 x 290 area under the caption.
            // Smaller ones, such as the 200 x 60 metronome, keep their size and are centred.
            const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                                    .appliedTo(image.getBounds().toFloat(), area);
            g.drawImage(image, placed);
        }
    }
    const auto file = picturesFolder().getChildFile("editor-frame.png");
    ASSERT_TRUE(writePng(sheet, file));
    EXPECT_TRUE(file.existsAsFile());
    // The play head is shared data that outlives this test, so its tempo is set explicitly at the
    // end.
    sharedData().getPlayHead().setBpm(120.0);
}
} // namespace
