/*
 * Checks the way from one seed colour to the finished colour tables. buildPalette is called
 * without a look and derives the shades from the seed; buildColors then stores them in the look's
 * own colour slots, the framework's widget colours and the colour scheme. The first tests
 * recompute the palette rules with tolerances for 8-bit rounding, while the later ones compare
 * slots exactly, because a slot is a palette entry or a fixed step away from one. Reseeding must
 * replace the old colours completely and leaves it to the caller to notify components.
 */
#include "LookTestSupport.h"

using ovlin::test::coloursNear;
using ovlin::test::LookTest;
using Palette = StyleSheet::ColorPalette;

namespace
{
// Hue distance on the colour wheel, in turns.
float hueDistance(float a, float b)
{
    // The wheel wraps around: 0.98 and 0.02 differ by 0.96 here but lie 0.04 apart. This also
    // covers an expected hue that has run past 1, as 1.1 and 0.1 give 0.
    const float d = std::abs(a - b);
    return juce::jmin(d, 1.0f - d);
}

// The accent before its 15 % mix toward goldenrod, recovered channel by channel.
juce::Colour accentBeforeGoldMix(juce::Colour accent)
{
    // The mix is 0.85 times the accent plus 0.15 times goldenrod, solved here for the accent.
    // Goldenrod's red is 218, so a mixed red of 200 gives (200 - 32.7) / 0.85, or 197. Rounding
    // can push a result just past the ends of the range, hence the limit.
    const auto gold = juce::Colours::goldenrod;
    const auto unmix = [](juce::uint8 mixed, juce::uint8 g)
    { return (juce::uint8) juce::jlimit(0, 255, juce::roundToInt(((float) mixed - 0.15f * (float) g) / 0.85f)); };
    return juce::Colour(unmix(accent.getRed(), gold.getRed()), unmix(accent.getGreen(), gold.getGreen()),
                        unmix(accent.getBlue(), gold.getBlue()));
}

// A seed with the figures expected from it, written out as numbers so that the test does not
// repeat the code it checks.
struct SeedCase
{
    juce::Colour seed;
    float backgroundBrightness; // before the saturation and hue shift, which keep brightness
    float deepToBackground;     // brightness ratio of deepBackground to background
    float accentSaturation;     // before the goldenrod mix
    const char* label;
};

// Below a brightness of 0.5 the background is 0.1 plus 0.3 times the seed's brightness: 0.4 gives
// 0.22. The light rows go from 0.5 for a seed at 0.5 to 0.665 for a seed at 1. The accent takes
// the seed's saturation but not less than 0.5, so 0.4 becomes 0.5 and 0.75 stays.
const SeedCase seedCases[] = {
    {juce::Colours::black, 0.1f, 0.8f, 0.5f, "black seed: dark branch, grey shades"},
    {juce::Colour::fromHSV(0.3f, 0.4f, 0.5f, 1.0f), 0.5f, 0.3f, 0.5f, "brightness exactly 0.5 takes the light branch"},
    {juce::Colours::white, 0.665f, 0.3f, 0.5f, "white seed"},
    {juce::Colours::red, 0.665f, 0.3f, 1.0f, "fully saturated seed keeps saturation 1"},
    {juce::Colour(0xff7fffd4).withBrightness(0.1f), 0.13f, 0.8f, 0.502f, "the equaliser's seed"},
    {juce::Colour::fromHSV(0.6f, 0.75f, 0.4f, 1.0f), 0.22f, 0.8f, 0.75f, "dark blue seed"},
};
} // namespace

// Works through the seeds one by one and measures the palette in hue, saturation and brightness
// instead of comparing finished colours.
TEST(StyleSheetPalette, DerivesTheShadesFromTheSeed)
{
    for (const auto& row : seedCases)
    {
        SCOPED_TRACE(row.label);
        const auto p = StyleSheet::buildPalette(row.seed);
        const float s = row.seed.getSaturation();
        const float h = row.seed.getHue();

        // The seed is stored opaque, whatever alpha came in.
        EXPECT_EQ(p.seed, row.seed.withAlpha(1.0f));
        EXPECT_EQ(p.main, p.seed);

        EXPECT_NEAR(p.background.getBrightness(), row.backgroundBrightness, 0.01f);
        // The wide tolerance is needed for dark seeds: a brightness of 0.1 is about 26 steps of
        // 255, so one step of rounding moves the ratio by about 0.04.
        EXPECT_NEAR(p.deepBackground.getBrightness() / p.background.getBrightness(), row.deepToBackground, 0.06f);

        // Quantisation to 8 bits blurs saturation and hue of dark colours; only look at light ones.
        if (row.backgroundBrightness >= 0.5f)
        {
            // The shades keep different shares of the seed's saturation: 0.6 for the background,
            // 0.8 for the outline and the whole of it for the contrast colour.
            EXPECT_NEAR(p.background.getSaturation(), s * 0.6f, 0.02f);
            EXPECT_NEAR(p.outline.getSaturation(), s * 0.8f, 0.03f);
            EXPECT_NEAR(p.contrast.getSaturation(), s, 0.03f);
            // A grey has no real hue and a pale colour an unsteady one, so hue is compared above a
            // saturation of 0.2.
            if (s > 0.2f)
            {
                EXPECT_LT(hueDistance(p.background.getHue(), h + 0.04f), 0.01f);
                EXPECT_LT(hueDistance(p.outline.getHue(), h + 0.02f), 0.01f);
            }
        }
        // A grey seed must give pure grey shades. The accent is not in this list, because its
        // saturation is at least 0.5 even then.
        if (s == 0.0f)
            for (auto c : {p.background, p.deepBackground, p.panel, p.outline, p.contrast})
                EXPECT_EQ(c.getSaturation(), 0.0f) << c.toString();

        // Text: outline's lightness 0.95 at alpha 0.9; its copies are the same colour.
        EXPECT_NEAR(p.text.getFloatAlpha(), 0.9f, 1.0f / 255.0f);
        EXPECT_NEAR(p.text.withAlpha(1.0f).getLightness(), 0.95f, 0.01f);
        EXPECT_EQ(p.altText, p.text);
        EXPECT_EQ(p.text2, p.text);
        EXPECT_EQ(p.outline2, p.outline);

        // The goldenrod mix shifts hue, saturation and brightness, so it is undone before
        // measuring. The accent then lies opposite the seed on the wheel: a hue of 0.6 leads to
        // 1.1, which is 0.1.
        const auto accent = accentBeforeGoldMix(p.accent);
        EXPECT_NEAR(accent.getBrightness(), 0.8f, 0.01f);
        // Undoing the mix divides by 0.85, which enlarges rounding errors, so the tolerance is
        // wider than for brightness.
        EXPECT_NEAR(accent.getSaturation(), row.accentSaturation, 0.03f);
        if (s > 0.2f)
            EXPECT_LT(hueDistance(accent.getHue(), h + 0.5f), 0.01f);

        // The three mixes step from text toward accent.
        EXPECT_EQ(p.accentMix25, p.text.interpolatedWith(p.accent, 0.25f));
        EXPECT_EQ(p.accentMix50, p.text.interpolatedWith(p.accent, 0.5f));
        EXPECT_EQ(p.accentMix75, p.text.interpolatedWith(p.accent, 0.75f));
    }
}

// Builds each palette twice, from the seed as given and from the same seed at alpha 0.2, and
// expects equal entries.
TEST(StyleSheetPalette, IgnoresTheSeedsAlpha)
{
    for (const auto& row : seedCases)
    {
        SCOPED_TRACE(row.label);
        const auto opaque = StyleSheet::buildPalette(row.seed);
        const auto faint = StyleSheet::buildPalette(row.seed.withAlpha(0.2f));
        // Member pointers let one loop compare the same entry in both palettes. A new palette
        // entry has to be added here to be covered.
        const juce::Colour Palette::*entries[] = {&Palette::seed, &Palette::main, &Palette::background, &Palette::deepBackground,
                                                  &Palette::panel, &Palette::outline, &Palette::contrast, &Palette::accent,
                                                  &Palette::text, &Palette::altText, &Palette::accentMix25, &Palette::accentMix50,
                                                  &Palette::accentMix75, &Palette::text2, &Palette::outline2};
        for (auto entry : entries)
            EXPECT_EQ(opaque.*entry, faint.*entry);
    }
}

TEST_F(LookTest, ColourSlotsHoldThePalette)
{
    // The seed is half transparent, so the main slot also shows that the alpha is dropped on this
    // path.
    const auto seed = juce::Colour(0x80336699);
    look->buildColors(seed);
    const auto& p = look->getPalette();

    // Most slots are plain copies of a palette entry. The muted text, the panel shadow and the
    // faint and light accents are derived from one, and the named colours such as red and grey do
    // not depend on the seed.
    const struct
    {
        int id;
        juce::Colour expected;
    } slots[] = {
        {StyleSheet::backgroundColourId, p.background},
        {StyleSheet::panelColourId, p.panel},
        {StyleSheet::contrastColourId, p.contrast},
        {StyleSheet::accentColourId, p.accent},
        {StyleSheet::textColourId, p.text},
        {StyleSheet::altTextColourId, p.altText},
        {StyleSheet::accentMix25ColourId, p.accentMix25},
        {StyleSheet::accentMix50ColourId, p.accentMix50},
        {StyleSheet::accentMix75ColourId, p.accentMix75},
        {StyleSheet::panelShadowColourId, p.panel.darker(0.4f)},
        {StyleSheet::outlineColourId, p.outline},
        {StyleSheet::mainColourId, seed.withAlpha(1.0f)},
        {StyleSheet::mutedTextColourId, juce::Colour(0xffaaaaee).interpolatedWith(p.text, 0.3f)},
        {StyleSheet::redColourId, juce::Colour(0xffff0000)},
        {StyleSheet::greenColourId, juce::Colour(0xff008000)},
        {StyleSheet::blueColourId, juce::Colour(0xff0000ff)},
        {StyleSheet::greyColourId, juce::Colour(0xff808080)},
        {StyleSheet::yellowColourId, juce::Colour(0xffffff00)},
        {StyleSheet::lightBlueColourId, juce::Colour(0xffadd8e6)},
        {StyleSheet::orangeRedColourId, juce::Colour(0xffff4500)},
        {StyleSheet::accentFaintColourId, p.accentMix25.withAlpha(0.15f)},
        {StyleSheet::accentLightColourId, p.accentMix50.withLightness(0.9f)},
        {StyleSheet::whiteColourId, juce::Colour(0xffffffff)},
        {StyleSheet::deepBackgroundColourId, p.deepBackground},
    };

    for (const auto& slot : slots)
        EXPECT_EQ(look->findColour(slot.id), slot.expected) << "slot " << slot.id;

    // These ids are gaps in the numbering. Asking whether a colour is specified is the way to
    // tell, since findColour returns a colour even for an id that was never set.
    for (int unused : {10003, 10004, 10011, 10012, 10013, 10014, 10015, 10016, 10018, 10019, 10022})
        EXPECT_FALSE(look->isColourSpecified(unused)) << "slot " << unused;
}

TEST_F(LookTest, FrameworkWidgetColoursFollowThePalette)
{
    look->buildColors(juce::Colours::darkorange);
    const auto& p = look->getPalette();

    // The widget colours are fixed steps from palette entries. The default Colour() is fully
    // transparent, so the scrollbar track does not show.
    const struct
    {
        int id;
        juce::Colour expected;
        const char* label;
    } rows[] = {
        {juce::ResizableWindow::backgroundColourId, p.outline, "window background"},
        {juce::TextEditor::highlightColourId, p.text.withAlpha(0.4f), "text highlight"},
        {juce::ScrollBar::trackColourId, juce::Colour(), "scrollbar track"},
        {juce::ScrollBar::thumbColourId, p.outline, "scrollbar thumb"},
        {juce::ComboBox::backgroundColourId, p.deepBackground.withAlpha(0.75f), "combo box background"},
        {juce::PopupMenu::backgroundColourId, p.deepBackground.withAlpha(0.99f), "menu background"},
        {juce::PopupMenu::highlightedTextColourId, p.text.brighter(0.4f), "menu highlighted text"},
        {juce::Slider::trackColourId, p.background.withBrightness(0.66f), "slider track"},
        {juce::Slider::textBoxOutlineColourId, p.outline.darker(0.4f).withAlpha(0.85f), "slider text box outline"},
        {juce::TreeView::evenItemsColourId, p.panel.withRotatedHue(-0.02f), "tree even rows"},
        {juce::TextButton::textColourOnId, p.text.withMultipliedBrightness(1.3f), "text button on"},
        {juce::MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha(0.7f), "key down overlay"},
        {juce::TooltipWindow::outlineColourId, p.outline, "tooltip outline"},
        {juce::HyperlinkButton::textColourId, look->findColour(StyleSheet::mutedTextColourId), "hyperlink"},
    };

    for (const auto& row : rows)
        EXPECT_EQ(look->findColour(row.id), row.expected) << row.label;

    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    const auto& scheme = look->getCurrentColourScheme();
    EXPECT_EQ(scheme.getUIColour(UI::windowBackground), p.background);
    EXPECT_EQ(scheme.getUIColour(UI::menuText), p.text);
    // Default text and menu background are fixed colours in the scheme and do not follow the
    // palette, unlike the two entries above.
    EXPECT_EQ(scheme.getUIColour(UI::defaultText), juce::Colours::yellow);
    EXPECT_EQ(scheme.getUIColour(UI::menuBackground), juce::Colours::green);
}

TEST_F(LookTest, ReseedingReplacesEveryColourAndIsRepeatable)
{
    // Each id listed here must depend on the seed. A fixed colour such as pure red would fail the
    // loop that expects a change.
    const int ids[] = {10000, 10001, 10002, 10005, 10006, 10007, 10008, 10009, 10010, 10017, 10020, 10021, 10023, 10031, 10032, 10034,
                       juce::Slider::thumbColourId, juce::Label::textColourId, juce::TooltipWindow::backgroundColourId};
    // Copies the colours out, so a snapshot stays as it was when the look is reseeded.
    const auto snapshot = [&]
    {
        std::vector<juce::Colour> colours;
        for (int id : ids)
            colours.push_back(look->findColour(id));
        return colours;
    };

    look->buildColors(juce::Colours::teal);
    const auto first = snapshot();
    look->buildColors(juce::Colours::teal);
    EXPECT_EQ(snapshot(), first) << "the same seed twice gives the same slots";

    // The second seed serves two purposes: each colour has to move away from the first snapshot,
    // and the return to teal below has to bring it back exactly.
    look->buildColors(juce::Colours::pink);
    const auto other = snapshot();
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_NE(other[i], first[i]) << "colour id " << ids[i];

    look->buildColors(juce::Colours::teal);
    EXPECT_EQ(snapshot(), first) << "nothing of the earlier seed survives";
}

TEST_F(LookTest, ReseedingLeavesTheNotificationToTheCaller)
{
    // Counts how often a component is told that its look has changed.
    struct Watcher : juce::Component
    {
        void lookAndFeelChanged() override { ++changes; }
        int changes = 0;
    } watcher;
    watcher.setLookAndFeel(look.get());
    // Setting the look sends a notification of its own, so the count starts again from zero here.
    watcher.changes = 0;

    look->buildColors(juce::Colours::olive);
    // Changing the colours alone tells nobody. Code that reseeds a look in use has to call
    // sendLookAndFeelChange on its components afterwards, as the next step does.
    EXPECT_EQ(watcher.changes, 0);

    watcher.sendLookAndFeelChange();
    EXPECT_EQ(watcher.changes, 1);
    // Detaches the component while the look is still alive.
    watcher.setLookAndFeel(nullptr);
}

TEST_F(LookTest, StartsFromTheDefaultSeed)
{
    // Built in the same two steps because the comparison is exact: each step rounds to 8 bits, so
    // setting saturation before brightness could end on a slightly different colour.
    const auto seed = juce::Colours::skyblue.withBrightness(0.1f).withSaturation(0.25f);
    EXPECT_EQ(look->findColour(StyleSheet::mainColourId), seed);
    // Both settings start at zero.
    EXPECT_EQ(look->contrastSetting, 0.0f);
    EXPECT_EQ(look->satSetting, 0.0f);
}
