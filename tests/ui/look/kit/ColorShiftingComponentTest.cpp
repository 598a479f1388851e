/*
 * Checks how a panel derives its colours from its parent's when refreshColors runs, either from
 * paint or by a direct call. Expected values come from stepOf, which repeats the derivation
 * independently, and paintTree drives a whole component tree through one paint pass. A parent that
 * sets no colour of its own answers with the look's, so several tests expect one step from the
 * look. Parents have to be up to date before their children refresh, which the paint order gives
 * and the direct calls arrange by setting the parent's colours first.
 */
#include "KitTestSupport.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <cmath>

namespace
{
using namespace ovlin::test;

// A panel that derives its colours in paint, as the kit's panels do.
struct Panel : ColorShiftingComponent
{
    // Refreshing here is what lets a single paint pass carry a colour change down the tree, since
    // a component paints before its children.
    void paint(juce::Graphics&) override { refreshColors(); }
};

// Applies the default step of hue +0.02, saturation x 1.01 and brightness x 0.95 once per level.
// The loop matters: a juce::Colour holds 8 bits per channel and rounds after each operation, so
// one combined step for three levels could miss the exact ARGB values that the tests compare. With
// levels = 0 the colour comes back unchanged.
juce::Colour stepOf(juce::Colour c, int levels, float hue = 0.02f, float sat = 1.01f, float bright = 0.95f)
{
    for (int i = 0; i < levels; ++i)
        c = c.withRotatedHue(hue).withMultipliedSaturation(sat).withMultipliedBrightness(bright);
    return c;
}

// Paints the root and its visible children into a throwaway image, for the side effect of the
// refreshes in paint. The size is raised to at least 1 x 1 because a juce::Image needs a positive
// width and height. A child without an area inside the image is not painted and so would not
// refresh.
void paintTree(juce::Component& root)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, root.getWidth()), juce::jmax(1, root.getHeight()), true);
    juce::Graphics g(image);
    root.paintEntireComponent(g, false);
}

class ColorShifting : public KitTest
{
};

// Builds root > levels[0] > levels[1] > levels[2], paints once, and compares each depth with the
// same number of steps from the look's colour. Depth 0 is the root, which must stay unstepped.
TEST_F(ColorShifting, EachNestingLevelTurnsSaturatesAndDarkensOneStepFurther)
{
    // A chain of refreshing panels under a plain root (the root has no colours of its own, so the
    // first level derives from the look).
    juce::Component root;
    root.setSize(100, 100);
    Panel levels[3];
    juce::Component* parent = &root;
    for (auto& p : levels)
    {
        // Each panel fills its parent, because an empty or clipped-out panel would be skipped by
        // the paint and keep its old colours.
        p.setBounds(0, 0, 100, 100);
        parent->addAndMakeVisible(p);
        parent = &p;
    }
    paintTree(root);

    const auto lookMain = look->findColour(StyleSheet::mainColourId);
    struct Case
    {
        int depth;
        juce::Component* c;
    };
    const Case cases[] = {{0, &root}, {1, &levels[0]}, {2, &levels[1]}, {3, &levels[2]}};
    for (const auto& k : cases)
    {
        // The trace puts the depth into a failure message, as the expectation below is the same
        // line for the four cases.
        SCOPED_TRACE(k.depth);
        const auto expected = stepOf(lookMain, k.depth);
        EXPECT_EQ(k.c->findColour(StyleSheet::mainColourId).getARGB(), expected.getARGB());
    }

    // Every inherited slot took the step, not only the main colour.
    for (const int id : ColorShiftingComponent::inheritedColourIds)
        EXPECT_EQ(levels[0].findColour(id).getARGB(), stepOf(look->findColour(id), 1).getARGB()) << id;

    // With a saturated colour at the root the three steps add up to hue +0.06, saturation
    // x 1.01^3 and brightness x 0.95^3.
    const auto rootMain = juce::Colour::fromHSV(0.2f, 0.5f, 0.8f, 1.0f);
    // The panels have already refreshed once, so this second pass also shows that a level's turn
    // does not build up from paint to paint: it is still 0.02 each, 0.2 + 3 x 0.02 = 0.26.
    // Saturation ends near 0.515 and brightness near 0.686, with tolerances that absorb the 8-bit
    // rounding.
    root.setColour(StyleSheet::mainColourId, rootMain);
    paintTree(root);
    const auto inner = levels[2].findColour(StyleSheet::mainColourId);
    EXPECT_NEAR(inner.getHue(), 0.26f, 0.005f);
    EXPECT_NEAR(inner.getSaturation(), 0.5f * std::pow(1.01f, 3.0f), 0.01f);
    EXPECT_NEAR(inner.getBrightness(), 0.8f * std::pow(0.95f, 3.0f), 0.01f);
}

// With no parent there is nothing to derive from: the refresh moves the hue shift from its initial
// 0.01 to 0.02, leaves the main colour unspecified and keeps the red that was set by hand.
TEST_F(ColorShifting, WithoutAParentOnlyTheHueShiftIsSet)
{
    Panel p;
    p.setColour(StyleSheet::panelColourId, juce::Colours::red);
    EXPECT_FLOAT_EQ(p.getCurrentHueShift(), 0.01f);
    p.refreshColors();
    EXPECT_FLOAT_EQ(p.getCurrentHueShift(), 0.02f);
    EXPECT_FALSE(p.isColourSpecified(StyleSheet::mainColourId));
    EXPECT_EQ(p.findColour(StyleSheet::panelColourId), juce::Colours::red);
}

// Pins down when a refresh is skipped. The child's colours are derived anew when the parent's main
// colour differs from the one seen last, so changing another slot alone has no effect on the child
// until the main colour changes as well.
TEST_F(ColorShifting, UnchangedParentMainColourKeepsTheOldPanelColour)
{
    Panel parent, child;
    parent.setSize(50, 50);
    child.setSize(50, 50);
    parent.addAndMakeVisible(child);
    parent.setColour(StyleSheet::mainColourId, juce::Colours::steelblue);
    parent.setColour(StyleSheet::panelColourId, juce::Colours::darkred);
    child.refreshColors();
    const auto derivedPanel = child.findColour(StyleSheet::panelColourId);
    EXPECT_EQ(derivedPanel.getARGB(), stepOf(juce::Colours::darkred, 1).getARGB());

    // The fast path: only the main colour is compared, so a new panel colour is not picked up.
    parent.setColour(StyleSheet::panelColourId, juce::Colours::green);
    child.refreshColors();
    EXPECT_EQ(child.findColour(StyleSheet::panelColourId), derivedPanel);

    // Once the main colour changes too, everything is derived again.
    parent.setColour(StyleSheet::mainColourId, juce::Colours::orange);
    child.refreshColors();
    EXPECT_EQ(child.findColour(StyleSheet::panelColourId).getARGB(), stepOf(juce::Colours::green, 1).getARGB());
}

TEST_F(ColorShifting, BaseShiftTurnsHalfATurnAndSaturatesAndNaNIsIgnored)
{
    Panel parent, child;
    parent.addAndMakeVisible(child);
    const auto source = juce::Colour::fromHSV(0.1f, 0.5f, 0.6f, 1.0f);
    parent.setColour(StyleSheet::mainColourId, source);

    child.setBaseColorShift(0.5f, 1.4f);
    // A call with one non-finite argument is dropped as a whole: neither the 2.0 here nor the 0.1
    // in the next line may replace the 0.5 and 1.4 set before.
    child.setBaseColorShift(std::nanf(""), 2.0f);
    child.setBaseColorShift(0.1f, std::numeric_limits<float>::infinity());
    child.refreshColors();

    EXPECT_FLOAT_EQ(child.getCurrentHueShift(), 0.5f);
    EXPECT_FLOAT_EQ(child.getSaturationMultiplier(), 1.4f);
    EXPECT_FLOAT_EQ(child.getBrightnessMultiplier(), 0.95f);
    const auto main = child.findColour(StyleSheet::mainColourId);
    EXPECT_NEAR(main.getHue(), 0.6f, 0.01f);
    EXPECT_NEAR(main.getSaturation(), 0.7f, 0.01f);
    EXPECT_NEAR(main.getBrightness(), 0.57f, 0.01f);
}

// The palette fills nine slots exactly as given, without a step. The two text colours are derived
// from the parent instead, and as this parent sets none, they are one step from the look's.
TEST_F(ColorShifting, CopyPaletteSetsTheSlotsButTheTextColoursComeFromTheParent)
{
    Panel parent, child;
    parent.addAndMakeVisible(child);
    const auto palette = StyleSheet::buildPalette(juce::Colours::purple);
    child.copyPalette(palette);

    EXPECT_EQ(child.findColour(StyleSheet::mainColourId), palette.main);
    EXPECT_EQ(child.findColour(StyleSheet::panelColourId), palette.panel);
    EXPECT_EQ(child.findColour(StyleSheet::outlineColourId), palette.outline);
    EXPECT_EQ(child.findColour(StyleSheet::backgroundColourId), palette.background);
    EXPECT_EQ(child.findColour(StyleSheet::contrastColourId), palette.contrast);
    EXPECT_EQ(child.findColour(StyleSheet::deepBackgroundColourId), palette.deepBackground);
    EXPECT_EQ(child.findColour(StyleSheet::accentMix25ColourId), palette.accentMix25);
    EXPECT_EQ(child.findColour(StyleSheet::accentMix50ColourId), palette.accentMix50);
    EXPECT_EQ(child.findColour(StyleSheet::accentMix75ColourId), palette.accentMix75);
    EXPECT_EQ(child.findColour(StyleSheet::textColourId).getARGB(), stepOf(look->findColour(StyleSheet::textColourId), 1).getARGB());
    EXPECT_EQ(child.findColour(StyleSheet::altTextColourId).getARGB(), stepOf(look->findColour(StyleSheet::altTextColourId), 1).getARGB());
}

// The refresh comes first because shiftColor works from the current hue shift, which is 0.01 until
// then. A saturation amount of 1 keeps the full x 1.01 step and 0 removes the saturation; the hue
// of the grey is not checked, since a grey has none to compare.
TEST_F(ColorShifting, ShiftColorAtFullAndZeroAmount)
{
    Panel p;
    p.refreshColors(); // current hue shift = 0.02
    const auto c = juce::Colour::fromHSV(0.3f, 0.6f, 0.8f, 0.5f);

    EXPECT_EQ(p.shiftColor(c, 0.0f, 1.0f).getARGB(), stepOf(c, 1).getARGB());

    // No hue turn and no saturation: a grey of the darkened brightness.
    const auto grey = p.shiftColor(c, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(grey.getSaturation(), 0.0f);
    EXPECT_NEAR(grey.getBrightness(), 0.8f * 0.95f, 0.01f);
    EXPECT_EQ(grey.getAlpha(), c.getAlpha());
}

// Colour ids of JUCE's own widgets must be set along with the kit's slots, so that plain combo
// boxes, lists, sliders, editors and labels inside a panel match it.
TEST_F(ColorShifting, FrameworkWidgetIdsFollowTheDerivedColours)
{
    Panel parent, child;
    parent.addAndMakeVisible(child);
    parent.setColour(StyleSheet::mainColourId, juce::Colours::teal);
    child.refreshColors();

    const auto text = child.findColour(StyleSheet::textColourId);
    const auto altText = child.findColour(StyleSheet::altTextColourId);
    // Reads the parent's colour at the time of the call; the parent is never refreshed here, so
    // its ids other than the main colour still come from the look.
    const auto step = [&](int id)
    { return stepOf(parent.findColour(id), 1); };
    struct Case
    {
        int id;
        juce::Colour expected;
    };
    // The expectations fall into groups: ids stepped from the parent's same id, editor and label
    // ids stepped from a kit slot of the parent, text ids equal to the child's derived text
    // colour, and fixed treatments such as the selection at 0.4 alpha and the transparent label
    // outline.
    const Case cases[] = {
        {juce::ComboBox::outlineColourId, step(juce::ComboBox::outlineColourId)},
        {juce::ComboBox::textColourId, text},
        {juce::ListBox::backgroundColourId, step(juce::ListBox::backgroundColourId)},
        {juce::ListBox::textColourId, text},
        {juce::Slider::thumbColourId, step(juce::Slider::thumbColourId)},
        {juce::Slider::rotarySliderFillColourId, step(juce::Slider::rotarySliderFillColourId)},
        {juce::Slider::textBoxTextColourId, text},
        {juce::Slider::textBoxOutlineColourId, step(juce::Slider::textBoxOutlineColourId)},
        {juce::TextEditor::backgroundColourId, step(StyleSheet::backgroundColourId)},
        {juce::TextEditor::highlightColourId, text.withAlpha(0.4f)},
        {juce::TextEditor::highlightedTextColourId, altText},
        {juce::TextEditor::focusedOutlineColourId, step(StyleSheet::contrastColourId)},
        {juce::TextEditor::outlineColourId, step(StyleSheet::outlineColourId)},
        {juce::Label::backgroundColourId, step(StyleSheet::backgroundColourId)},
        {juce::Label::textColourId, text},
        {juce::Label::outlineColourId, juce::Colours::transparentBlack},
    };
    for (const auto& k : cases)
        EXPECT_EQ(child.findColour(k.id).getARGB(), k.expected.getARGB()) << std::hex << k.id;
}
} // namespace
