/*
 * Checks how a font request ends up as one of two embedded faces, upright or italic, and which
 * height and letter spacing the widgets get. The faces hang on the look and are shared between
 * looks, so they are compared by pointer and not by name. The last test swaps the application-wide
 * default look and has to put it back, because fonts are resolved through that default.
 */
#include "LookTestSupport.h"

#include "OvlinBinaryData.h"

using ovlin::test::Canvas;
using ovlin::test::LookTest;

TEST_F(LookTest, EmbeddedFacesLoadFromTheBinaryData)
{
    const auto& faces = *look->typefaces;
    // Asserted because the lines below dereference both pointers.
    ASSERT_NE(faces.semiBold, nullptr);
    ASSERT_NE(faces.semiBoldItalic, nullptr);
    EXPECT_EQ(faces.semiBold->getName(), "Lato");
    EXPECT_EQ(faces.semiBold->getStyle(), "Semibold");
    EXPECT_EQ(faces.semiBoldItalic->getStyle(), "Semibold Italic");

    // The faces are the embedded file images: their glyphs have outlines.
    for (auto face : {faces.semiBold, faces.semiBoldItalic})
    {
        // Turns an "A" into a path. At a height of 20 a real capital is more than 10 high, while a
        // face without glyph data would give an empty path.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(juce::Font(face).withHeight(20.0f), "A", 0, 0);
        juce::Path outline;
        glyphs.createPath(outline);
        EXPECT_GT(outline.getBounds().getHeight(), 10.0f);
    }
}

TEST_F(LookTest, EveryFontResolvesToOneOfTheTwoFaces)
{
    const auto& faces = *look->typefaces;
    // The italic flag alone decides the face. Family, size and weight vary across the rows without
    // any effect on the choice.
    const struct
    {
        juce::Font font;
        bool italic;
        const char* label;
    } rows[] = {
        {juce::Font(14.0f), false, "plain"},
        {juce::Font(14.0f, juce::Font::bold), false, "bold"},
        {juce::Font("Some Other Family", 30.0f, juce::Font::plain), false, "another family"},
        {juce::Font(9.0f, juce::Font::italic), true, "italic"},
        {juce::Font("Some Other Family", 12.0f, juce::Font::bold | juce::Font::italic), true, "bold italic, another family"},
    };

    for (const auto& row : rows)
        EXPECT_EQ(look->getTypefaceForFont(row.font), row.italic ? faces.semiBoldItalic : faces.semiBold) << row.label;
}

TEST_F(LookTest, GetFontSetsTheOptionsInTheEmbeddedFace)
{
    const auto& faces = *look->typefaces;

    const auto upright = StyleSheet::getFont(juce::Font(17.0f), 0.075f);
    // The request names no face, so this one was put in by getFont, while height and spacing pass
    // through as given.
    EXPECT_EQ(upright.getTypefacePtr(), faces.semiBold);
    EXPECT_FLOAT_EQ(upright.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ(upright.getExtraKerningFactor(), 0.075f);

    const auto italic = StyleSheet::getFont(juce::Font(11.0f, juce::Font::italic), 0.0f);
    EXPECT_EQ(italic.getTypefacePtr(), faces.semiBoldItalic);
    // The italic flag survives the change of face.
    EXPECT_TRUE(italic.isItalic());

    // The widget fonts are all 12 high with the interface's letter spacing.
    juce::Label label;
    juce::ComboBox box;
    for (const auto& font : {look->getLabelFont(label), look->getComboBoxFont(box), look->getPopupMenuFont()})
    {
        EXPECT_FLOAT_EQ(font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), 0.075f);
        EXPECT_EQ(font.getTypefacePtr(), faces.semiBold);
    }
}

TEST_F(LookTest, TextButtonFontGrowsWithTheButtonUpToSixteen)
{
    juce::TextButton button;
    // The height is 0.7 times the button height, capped at 16: 22 gives 15.4, while 30 would give
    // 21 and is cut to 16.
    const struct
    {
        int buttonHeight;
        float fontHeight;
    } rows[] = {{10, 7.0f}, {20, 14.0f}, {22, 15.4f}, {30, 16.0f}, {80, 16.0f}};

    for (const auto& row : rows)
    {
        const auto font = look->getTextButtonFont(button, row.buttonHeight);
        EXPECT_NEAR(font.getHeight(), row.fontHeight, 1.0e-4f) << row.buttonHeight;
        EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);
    }
}

TEST_F(LookTest, ASecondLookSharesTheFaces)
{
    // Fetched before the second look exists, so the comparison also fails if building that look
    // loads a new set of faces.
    const auto before = look->typefaces->semiBold;
    StyleSheet second;
    EXPECT_EQ(second.typefaces->semiBold, before);
    EXPECT_EQ(second.typefaces->semiBoldItalic, look->typefaces->semiBoldItalic);
}

TEST_F(LookTest, WidgetTextIsSetInTheEmbeddedFace)
{
    // A label's own font goes through the default look, which answers with the embedded face.
    juce::Label label("name", "Hamburgefonstiv");
    label.setBounds(0, 0, 160, 30);
    EXPECT_EQ(label.getFont().getTypefacePtr(), look->typefaces->semiBold);

    Canvas withLook(160, 30);
    withLook.paint([&](juce::Graphics& g)
                   { look->drawLabel(g, label); });
    EXPECT_GT(withLook.countInside(), 100);

    // The same drawing with the framework's own look as default picks a machine font instead.
    juce::LookAndFeel_V4 frameworkLook;
    // The cache is cleared straight after the switch, otherwise typefaces resolved through the
    // earlier default could be handed out again.
    juce::LookAndFeel::setDefaultLookAndFeel(&frameworkLook);
    juce::Typeface::clearTypefaceCache();
    label.setFont(juce::Font(15.0f));
    Canvas withMachineFont(160, 30);
    withMachineFont.paint([&](juce::Graphics& g)
                          { look->drawLabel(g, label); });
    // Restores the default while frameworkLook is still in scope, then clears the cache again so
    // that no machine font carries over into later tests.
    juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    juce::Typeface::clearTypefaceCache();

    EXPECT_FALSE(withLook.samePixels(withMachineFont));
}
