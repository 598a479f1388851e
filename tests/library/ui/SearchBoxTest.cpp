// The browser's search field: its placeholder, the clear mark, and a picture of its states.
#include "common/PictureChecks.h"
#include "../../ui/look/LookTestSupport.h"
#include "library/ui/SearchBox.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
struct TextRecorder : juce::Label::Listener
{
    void labelTextChanged(juce::Label* label) override { texts.add(label->getText()); }
    juce::StringArray texts;
};

juce::MouseEvent pressAt(juce::Component& c, float x)
{
    const juce::Point<float> at(x, (float) c.getHeight() / 2.0f);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST(SearchBox, ThePlaceholderStandsForAnEmptyFieldAndTheClearMarkEmptiesIt)
{
    StyleSheet look;
    SearchBox box("search", "search");
    box.setLookAndFeel(&look);
    box.setSize(200, 30);
    TextRecorder recorder;
    box.addListener(&recorder);

    // A press on the placeholder makes the field blank for typing, telling nobody.
    box.mouseDown(pressAt(box, 20.0f));
    EXPECT_EQ(box.getText(), " ");
    EXPECT_TRUE(recorder.texts.isEmpty());

    // A press on the clear mark empties a search: the placeholder returns and the search is told.
    box.setText("warm pads", juce::dontSendNotification);
    box.mouseDown(pressAt(box, 195.0f));
    EXPECT_EQ(box.getText(), "search");
    EXPECT_TRUE(recorder.texts.contains("search"));

    // Left of the mark the text stays.
    box.setText("warm pads", juce::dontSendNotification);
    box.mouseDown(pressAt(box, 100.0f));
    EXPECT_EQ(box.getText(), "warm pads");
    box.removeListener(&recorder);
    box.setLookAndFeel(nullptr);
}

TEST(SearchBox, PictureSheet)
{
    using namespace ovlin::test::pictures;
    StyleSheet look;
    const struct
    {
        const char* text;
        int width, height;
        bool holdsSearch;
    } states[] = {{"search", 230, 30, false}, {"warm pads", 230, 30, true}, {"warm pads", 140, 24, true}, {"   ", 140, 30, false}};
    juce::Image sheet(juce::Image::ARGB, 260, 160, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        int y = 5;
        for (const auto& s : states)
        {
            SearchBox box("search", "search");
            box.setLookAndFeel(&look);
            box.setSize(s.width, s.height);
            box.setText(s.text, juce::dontSendNotification);
            const auto image = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
            const auto label = juce::String(s.text) + " " + juce::String(s.width);
            // The round field in its background colour, the text (or "Search") written at its left
            // in the text colour, and the clear mark at the right end only while it holds a search.
            const int h = s.height, markSide = h < 29 ? 20 : h - 8;
            EXPECT_TRUE(colourAt(image, {s.width / 2, 2}, look.findColour(10034), 16)) << label;
            EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << label << ": the corners stay round";
            EXPECT_TRUE(showsColour(image, {(int) (0.4f * h), 2, 60, h - 4}, look.findColour(10006), 60, 10)) << label;
            const juce::Rectangle<int> mark(s.width - markSide - 4, h / 2 - markSide / 2, markSide, markSide);
            const auto markColour = juce::Colours::darkred.interpolatedWith(juce::Colours::darkgrey, 0.66f);
            EXPECT_EQ((bool) showsColour(image, mark, markColour, 24, 6), s.holdsSearch) << label;
            if (s.holdsSearch)
            {
                const auto font = box.getFont();
                EXPECT_LE(font.getStringWidthFloat(s.text), (float) (s.width - markSide) - 0.8f * (float) h / 2.0f) << label << " fits before the mark";
            }
            g.drawImageAt(image, 10, y);
            box.setLookAndFeel(nullptr);
            y += s.height + 8;
        }
    }
    const auto file = ovlin::test::picturesFolder().getChildFile("library-search-box.png");
    ASSERT_TRUE(ovlin::test::writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
