// The browser's search field: its placeholder, the clear mark, and a picture of its states.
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
    StyleSheet look;
    const struct
    {
        const char* text;
        int width, height;
    } states[] = {{"search", 230, 30}, {"warm pads", 230, 30}, {"warm pads", 140, 24}, {"   ", 140, 30}};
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
            g.drawImageAt(image, 10, y);
            box.setLookAndFeel(nullptr);
            y += s.height + 8;
        }
    }
    const auto file = ovlin::test::picturesFolder().getChildFile("library-search-box.png");
    ASSERT_TRUE(ovlin::test::writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
