// Text is shown whole wherever the editor decides the box: the product editor's labels and the
// graph's axis labels at the editor's default size and at half of it, and the login choice's
// captions. (The limiter's "LIMITER" in its 38 px strip is drawn text in a box fixed with its
// font, not a label, so the label walk does not meet it.)

#include "EqEditorTestSupport.h"
#include "common/PictureChecks.h"
#include "online/ui/LoginLayout.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/OvlinEditor.h"

using namespace ovlin::test;

namespace
{
class TextFitsTest : public EqEditorTest
{
protected:
    void TearDown() override
    {
        frame.reset();
        pump(20);
        EqEditorTest::TearDown();
    }

    void openAt(float scale)
    {
        frame.reset(dynamic_cast<AP_Editor*>(eq->createEditor()));
        ASSERT_NE(frame, nullptr);
        frame->setTopLeftPosition(30, 30);
        frame->setVisible(true);
        frame->addToDesktop(0);
        pump(50);
        if (scale != 1.0f)
        {
            frame->setSize(juce::roundToInt((float) frame->getWidth() * scale), juce::roundToInt((float) frame->getHeight() * scale));
            pump(50);
        }
    }

    std::unique_ptr<AP_Editor> frame;
};

TEST_F(TextFitsTest, TheGraphsAxisLabelsFitInsideTheGraphAtBothSizes)
{
    for (const float scale : {1.0f, 0.5f})
    {
        SCOPED_TRACE("scale " + juce::String(scale));
        openAt(scale);
        auto* editor = dynamic_cast<OvlinEditor*>(frame->getFrame().getEffectComponent());
        ASSERT_NE(editor, nullptr);
        auto& graph = editor->getGraph();
        ASSERT_GT(graph.getWidth(), 0);
        const auto area = graph.getLocalBounds().toFloat();
        const juce::Font font(ParaFreqGraph::labelFontHeight);
        const auto frequencies = graph.getFrequencyLines();
        ASSERT_FALSE(frequencies.empty());
        EXPECT_EQ(frequencies.back().label, "15k");
        for (const auto& line : frequencies)
        {
            const auto box = graph.frequencyLabelBox(line);
            EXPECT_TRUE(area.contains(box)) << line.label << " at " << box.toString() << " in " << area.toString();
            EXPECT_LE(font.getStringWidthFloat(line.label), box.getWidth()) << line.label;
            // Beside its own line, never across it.
            EXPECT_TRUE(box.getX() >= line.position || box.getRight() <= line.position) << line.label;
        }
        for (const auto& line : graph.getGainLines())
        {
            const auto box = graph.gainLabelBox(line);
            EXPECT_TRUE(area.contains(box.withY(juce::jmax(0.0f, box.getY())))) << line.label;
            EXPECT_LE(font.getStringWidthFloat(line.label), box.getWidth()) << line.label;
        }
        frame.reset();
        pump(20);
    }
}

TEST_F(TextFitsTest, TheProductEditorsLabelsFitAtBothSizes)
{
    for (const float scale : {1.0f, 0.5f})
    {
        SCOPED_TRACE("scale " + juce::String(scale));
        openAt(scale);
        auto& layout = frame->getFrame();
        const auto picture = layout.createComponentSnapshot(layout.getLocalBounds(), true, 1.0f);
        pictures::LabelChecks checks;
        checks.cutByParents = true;
        pictures::expectLabelsFit(layout, picture, checks);
        frame.reset();
        pump(20);
    }
}

// The login choice's captions beside their pictures, at the width the account window gives the
// login screen (400 px) and wider.
TEST_F(TextFitsTest, TheLoginChoicesCaptionsAreShownWhole)
{
    for (const int width : {400, 480, 560})
    {
        SCOPED_TRACE("width " + juce::String(width));
        LoginLayout::PartnerContainer partners;
        partners.setSize(width, 120);
        for (auto* button : {&partners.makerButton, &partners.googleButton})
        {
            const auto room = button->getCaptionArea();
            EXPECT_TRUE(button->getLocalBounds().contains(room)) << button->caption;
            EXPECT_LE(LoginImageButton::captionFont().getStringWidthFloat(button->caption), (float) room.getWidth()) << button->caption;
            EXPECT_FALSE(room.intersects(button->getPictureArea())) << button->caption;
        }
    }
}
} // namespace
