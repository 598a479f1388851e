/*
 * Puts the interface's text into two typefaces built from data embedded in the program, one
 * upright and one italic. A font that passes through here keeps its height, horizontal scale and
 * underline, and its italic flag picks the face; its own typeface name is dropped. The button,
 * menu, combo box and label fonts all end in getFont, the button's by way of inEmbeddedFace.
 */
#include "ui/look/StyleSheet.h"

#include "OvlinBinaryData.h"

StyleSheet::Typefaces::Typefaces()
    : semiBold(juce::Typeface::createSystemTypefaceFor(OvlinBinary::LatoSemibold_ttf, (size_t) OvlinBinary::LatoSemibold_ttfSize)),
      semiBoldItalic(juce::Typeface::createSystemTypefaceFor(OvlinBinary::LatoSemiboldItalic_ttf, (size_t) OvlinBinary::LatoSemiboldItalic_ttfSize))
{
}

juce::Font StyleSheet::getFont(const juce::Font& options, float extraKerning)
{
    // Shares the faces of the looks alive (or loads them, when none is).
    juce::SharedResourcePointer<Typefaces> faces;

    juce::Font font(options.isItalic() ? faces->semiBoldItalic : faces->semiBold);
    font.setHeight(options.getHeight());
    font.setHorizontalScale(options.getHorizontalScale());
    font.setUnderline(options.isUnderlined());
    font.setExtraKerningFactor(extraKerning);
    return font;
}

juce::Font StyleSheet::inEmbeddedFace(const juce::Font& font)
{
    return getFont(font, font.getExtraKerningFactor());
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont(const juce::Font& font)
{
    // Name, weight and height do not matter: the interface has exactly these two faces.
    return font.isItalic() ? typefaces->semiBoldItalic : typefaces->semiBold;
}

juce::Font StyleSheet::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Text takes 70% of the button's height, up to a cap of 16: a height of 20 gives 14, a height
    // of 30 gives 16 rather than 21.
    return inEmbeddedFace(juce::Font(juce::jmin((float) buttonHeight * 0.7f, 16.0f)));
}

juce::Font StyleSheet::getPopupMenuFont()
{
    return getFont(juce::Font(12.0f), 0.075f);
}

juce::Font StyleSheet::getComboBoxFont(juce::ComboBox&)
{
    return getFont(juce::Font(12.0f), 0.075f);
}

juce::Font StyleSheet::getLabelFont(juce::Label&)
{
    return getFont(juce::Font(12.0f), 0.075f);
}
