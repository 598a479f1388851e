/*
 * Derives a whole colour scheme from one seed colour and spreads it over the look's colour table.
 * buildPalette computes the related colours without touching the look; buildColors stores them as
 * the palette, publishes them under the look's own ids and in the JUCE scheme, has the icons built
 * and ends with refreshComponentColors, which maps the palette to the ids of the JUCE components.
 * The order matters: the last step reads both the stored palette and one of the ids set before it.
 */
#include "ui/look/StyleSheet.h"

#include "ui/look/WindowRenderer.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <cmath>
#include <iostream>

StyleSheet::StyleSheet()
{
    // The icons start as empty drawables and the palette as transparent black; the first
    // buildColors fills both.
    std::cout << " ::::::: StyleSheet()" << std::endl;

    // Brightness 0.1 puts this seed in the dark branch of buildPalette.
    buildColors(juce::Colours::skyblue.withBrightness(0.1f).withSaturation(0.25f));

    setDefaultSansSerifTypeface(typefaces->semiBold);
}

StyleSheet::~StyleSheet() = default;

// Pictures that JUCE paints through this look's software context are drawn by a WindowRenderer
// with the given origin and clip.
std::unique_ptr<juce::LowLevelGraphicsContext> StyleSheet::createGraphicsContext(const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                                 const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<WindowRenderer>(imageToRenderOn, origin, initialClip);
}

// Works in two passes: first a chain of brightness steps, each colour made from an earlier one,
// then saturation and hue set anew from the seed. Reordering the lines changes the colours, as
// many read a value that a later line overwrites.
StyleSheet::ColorPalette StyleSheet::buildPalette(juce::Colour seed)
{
    ColorPalette p;

    const auto m = seed.withAlpha(1.0f);
    p.seed = m;
    p.main = m;

    const float b = m.getBrightness();
    const float s = m.getSaturation();

    // Both branches squeeze the seed's brightness into a narrow band and then step away from it:
    // bright seeds get ever darker panels and outlines, dark ones ever brighter. Brightness 0.8
    // gives a background of 0.3 * 0.33 + 0.5 = 0.599, and 0.1 gives 0.1 * 0.3 + 0.1 = 0.13.
    if (b >= 0.5f)
    {
        p.background = m.withBrightness((float) (((double) b - 0.5) * 0.33 + 0.5));
        p.deepBackground = p.background.withMultipliedBrightness(0.3f);
        p.panel = p.background.darker(0.1f);
        p.outline = p.panel.darker(0.25f);
        p.contrast = p.outline.darker(0.4f);
    }
    else
    {
        p.background = m.withBrightness((float) ((double) b * 0.3 + 0.1));
        p.deepBackground = p.background.darker(0.25f);
        p.panel = p.background.brighter(0.1f);
        p.outline = p.panel.brighter(0.25f);
        p.contrast = p.outline.brighter(0.1f);
    }

    // Taken from the outline before its saturation and hue are changed below; moved further down,
    // the text would get a different tint.
    p.text = p.outline.withLightness(0.95f).withAlpha(0.9f);
    p.altText = p.text;

    // The steps above shift the saturation, so it is set again as a share of the seed's: all of it
    // for the contrast colour, less for outline, panel and backgrounds. Hue counts in full turns,
    // so 0.02 is 7.2 degrees and 0.04 is 14.4.
    p.contrast = p.contrast.withSaturation(s);
    p.outline = p.outline.withSaturation(s * 0.8f).withRotatedHue(0.02f);
    p.panel = p.panel.withSaturation(s * 0.8f).withRotatedHue(0.02f);
    p.background = p.background.withSaturation(s * 0.6f).withRotatedHue(0.04f);
    p.deepBackground = p.deepBackground.withSaturation(s * 0.6f).withRotatedHue(0.04f);

    // Built from its hue, saturation and brightness at once: stepping through withSaturation and
    // withBrightness would lose the saturation of a black seed on the way.
    const float oppositeHue = m.getHue() + 0.5f;
    // Taking off the whole part wraps the hue into 0 to 1: a seed hue of 0.7 gives 1.2 and so 0.2.
    // Saturation is held at 0.5 or more, so even a grey seed gets a coloured accent.
    p.accent = juce::Colour::fromHSV(oppositeHue - std::floor(oppositeHue), juce::jmax(0.5f, juce::jmin(1.0f, s)), 0.8f, 1.0f)
                   .interpolatedWith(juce::Colours::goldenrod, 0.15f);

    // The number is the accent's share: 0.25 lies a quarter of the way from the text to the
    // accent.
    p.accentMix25 = p.text.interpolatedWith(p.accent, 0.25f);
    p.accentMix50 = p.text.interpolatedWith(p.accent, 0.5f);
    p.accentMix75 = p.text.interpolatedWith(p.accent, 0.75f);

    // Copied last, so that outline2 has the outline's final saturation and hue.
    p.text2 = p.text;
    p.outline2 = p.outline;
    return p;
}

// Can be called again with another seed: each colour set here is overwritten, and nothing is
// carried over from the palette before.
void StyleSheet::buildColors(juce::Colour seed)
{
    std::cout << "COLOR " << seed.toString() << std::endl;
    palette = buildPalette(seed);
    std::cout << "PALETTE BUILT" << std::endl;

    const auto& p = palette;
    setColour(mainColourId, p.main);
    setColour(backgroundColourId, p.background);
    setColour(panelColourId, p.panel);
    setColour(outlineColourId, p.outline);
    setColour(contrastColourId, p.contrast);
    setColour(accentColourId, p.accent);
    setColour(textColourId, p.text);
    setColour(altTextColourId, p.altText);
    setColour(accentMix25ColourId, p.accentMix25);
    setColour(accentMix50ColourId, p.accentMix50);
    setColour(accentMix75ColourId, p.accentMix75);
    setColour(whiteColourId, juce::Colours::white);
    // A fixed pale blue moved 30 percent towards the text colour, so it follows the seed only
    // slightly.
    setColour(mutedTextColourId, juce::Colour(0xffaaaaee).interpolatedWith(p.text, 0.3f));
    setColour(deepBackgroundColourId, p.deepBackground);
    setColour(redColourId, juce::Colours::red);
    setColour(orangeRedColourId, juce::Colours::orangered);
    setColour(greenColourId, juce::Colours::green);
    setColour(blueColourId, juce::Colours::blue);
    setColour(greyColourId, juce::Colours::grey);
    setColour(yellowColourId, juce::Colours::yellow);
    setColour(lightBlueColourId, juce::Colours::lightblue);
    setColour(accentFaintColourId, p.accentMix25.withAlpha(0.15f));
    setColour(accentLightColourId, p.accentMix50.withLightness(0.9f));
    setColour(panelShadowColourId, p.panel.darker(0.4f));

    // Only the scheme's entries change; the scheme is not re-applied to the colour table.
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    // The reference matters: a copy would take the changes below and leave the look's scheme as it
    // was.
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour(UI::windowBackground, p.background);
    scheme.setUIColour(UI::widgetBackground, p.background);
    scheme.setUIColour(UI::menuText, p.text);
    scheme.setUIColour(UI::defaultText, juce::Colours::yellow);
    scheme.setUIColour(UI::defaultFill, juce::Colours::green);
    scheme.setUIColour(UI::menuBackground, juce::Colours::green);

    buildIcons();
    refreshComponentColors();
}

// Reads the stored palette, so it has to run after buildPalette's result is in place. These are
// the look's defaults; a component that sets a colour of its own keeps that one.
void StyleSheet::refreshComponentColors()
{
    const auto& p = palette;
    // A default Colour is transparent black, so whatever is filled with it leaves the background
    // showing.
    const auto none = juce::Colour();
    // darker(0.4f) divides each channel by 1.4, so 200 becomes about 142. withAlpha replaces the
    // alpha instead of scaling it: the text's 0.9 ends up as 0.85.
    const auto textBoxShade = [](juce::Colour c)
    { return c.darker(0.4f).withAlpha(0.85f); };

    setColour(juce::FileSearchPathListComponent::backgroundColourId, p.outline);
    setColour(juce::ResizableWindow::backgroundColourId, p.outline);
    setColour(juce::DocumentWindow::textColourId, p.text);
    setColour(juce::AlertWindow::outlineColourId, p.outline);
    setColour(juce::AlertWindow::backgroundColourId, p.background);
    setColour(juce::AlertWindow::textColourId, p.text);
    setColour(juce::ProgressBar::backgroundColourId, p.background);
    setColour(juce::CaretComponent::caretColourId, p.text);
    setColour(juce::TextEditor::backgroundColourId, p.background);
    setColour(juce::TextEditor::textColourId, p.text);
    setColour(juce::TextEditor::highlightColourId, p.text.withAlpha(0.4f));
    setColour(juce::TextEditor::highlightedTextColourId, p.text);
    setColour(juce::TextEditor::focusedOutlineColourId, p.contrast);
    setColour(juce::TextEditor::outlineColourId, p.outline);
    setColour(juce::ListBox::outlineColourId, p.contrast);
    setColour(juce::ListBox::backgroundColourId, p.deepBackground);
    setColour(juce::FileChooserDialogBox::titleTextColourId, p.text);
    setColour(juce::TreeView::backgroundColourId, p.panel);
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, p.text.withBrightness(0.8f));
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, p.panel);
    setColour(juce::ScrollBar::trackColourId, none);
    setColour(juce::ScrollBar::thumbColourId, p.outline);
    setColour(juce::ScrollBar::backgroundColourId, none);
    setColour(juce::ComboBox::backgroundColourId, p.deepBackground.withAlpha(0.75f));
    setColour(juce::ComboBox::textColourId, p.text.withBrightness(0.8f));
    setColour(juce::ComboBox::outlineColourId, p.contrast);
    setColour(juce::ComboBox::buttonColourId, p.contrast);
    setColour(juce::ComboBox::arrowColourId, p.outline);
    setColour(juce::TabbedButtonBar::frontTextColourId, p.accent);
    setColour(juce::TabbedButtonBar::frontOutlineColourId, p.panel.withMultipliedBrightness(1.3f));
    setColour(juce::TabbedButtonBar::tabTextColourId, p.text);
    setColour(juce::TabbedButtonBar::tabOutlineColourId, p.panel);
    setColour(juce::TabbedComponent::outlineColourId, none);
    setColour(juce::TabbedComponent::backgroundColourId, none);
    setColour(juce::Label::backgroundColourId, none);
    setColour(juce::Label::textColourId, p.text);
    setColour(juce::Label::outlineColourId, none);
    setColour(juce::ListBox::textColourId, p.text);
    setColour(juce::PopupMenu::backgroundColourId, p.deepBackground.withAlpha(0.99f));
    setColour(juce::PopupMenu::textColourId, p.text);
    setColour(juce::PopupMenu::headerTextColourId, p.text.brighter(0.4f));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, p.contrast.withAlpha(0.5f));
    setColour(juce::PopupMenu::highlightedTextColourId, p.text.brighter(0.4f));
    setColour(juce::Slider::rotarySliderOutlineColourId, p.panel.brighter(0.4f));
    setColour(juce::Slider::rotarySliderFillColourId, p.panel.brighter(0.4f));
    // withBrightness sets the value outright, so thumb and track have the same brightness for each
    // seed, although the background they are made from is much darker.
    setColour(juce::Slider::thumbColourId, p.background.withBrightness(0.8f));
    setColour(juce::Slider::trackColourId, p.background.withBrightness(0.66f));
    setColour(juce::Slider::textBoxBackgroundColourId, textBoxShade(p.background));
    setColour(juce::Slider::textBoxTextColourId, textBoxShade(p.text));
    setColour(juce::Slider::textBoxHighlightColourId, textBoxShade(p.text));
    setColour(juce::Slider::textBoxOutlineColourId, textBoxShade(p.outline));
    setColour(juce::Slider::backgroundColourId, p.deepBackground);
    // Odd and even rows are turned in opposite directions, 0.04 of a turn apart, which tells them
    // apart by hue and not by brightness.
    setColour(juce::TreeView::oddItemsColourId, p.panel.withRotatedHue(0.02f));
    setColour(juce::TreeView::evenItemsColourId, p.panel.withRotatedHue(-0.02f));
    setColour(juce::TreeView::selectedItemBackgroundColourId, p.outline);
    setColour(juce::TextButton::buttonColourId, p.outline.withAlpha(0.5f));
    setColour(juce::TextButton::buttonOnColourId, p.outline);
    setColour(juce::TextButton::textColourOffId, p.text);
    setColour(juce::TextButton::textColourOnId, p.text.withMultipliedBrightness(1.3f));
    // Fixed brightnesses keep the white keys light and the black ones dark for both bright and
    // dark seeds; only the tint comes from the outline.
    setColour(juce::MidiKeyboardComponent::whiteNoteColourId, p.outline.withBrightness(0.75f));
    setColour(juce::MidiKeyboardComponent::blackNoteColourId, p.outline.withBrightness(0.1f));
    setColour(juce::MidiKeyboardComponent::shadowColourId, p.deepBackground.withAlpha(0.5f));
    setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, p.deepBackground.withAlpha(0.5f));
    // Drawn over the keys, hence translucent; a pressed key gets the stronger tint of the two.
    setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha(0.7f));
    setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, p.accent.withAlpha(0.4f));
    setColour(juce::KeyboardComponentBase::upDownButtonBackgroundColourId, p.panel);
    setColour(juce::KeyboardComponentBase::upDownButtonArrowColourId, p.text);
    setColour(juce::TooltipWindow::backgroundColourId, p.background);
    setColour(juce::TooltipWindow::outlineColourId, p.outline);
    setColour(juce::TooltipWindow::textColourId, p.text);
    // The one colour read from the table and not from the palette: buildColors must have set
    // mutedTextColourId by now.
    setColour(juce::HyperlinkButton::textColourId, findColour(mutedTextColourId));
}
