/*
 * Drives TriggerButton and QM_TabButton and judges them by parameter values, colours and painted
 * pixels. The Trigger fixture supplies one switch parameter with a square icon and an orange
 * colour; its tests click, hover or set predicates on a button and then read the result. Pictures
 * are compared by counting pixels in a rectangle: zero where two states must look alike, a minimum
 * where they must differ. The tab test also searches single pictures for pixels near a known
 * colour.
 */
#include "KitTestSupport.h"
#include "ui/look/kit/TriggerButton.h"

namespace
{
using namespace ovlin::test;

// Paints the component and its children into a cleared ARGB image, without needing a window. The
// size is raised to at least 1 by 1 because an image cannot have a zero side.
juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// Compares without tolerance, so a shifted antialiased edge counts too. Right and bottom are
// exclusive: {6, 6, 32, 28} covers x 6 to 37 and y 6 to 33.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}

class Trigger : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        processor = std::make_unique<KitProcessor>();
        juce::Path square;
        square.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
        processor->switchParam->getParam()->setIconPath(square);
        processor->switchParam->getParam()->setColor(juce::Colours::orange, true);
    }

    void TearDown() override
    {
        // Released before the base class tears down, the reverse of SetUp. Buttons are locals of
        // the test body and are gone by then, so none is left holding the parameter.
        processor.reset();
        KitTest::TearDown();
    }

    std::unique_ptr<KitProcessor> processor;
};

TEST_F(Trigger, TheLeftHalfTogglesAndTheRightHalfCallsOnPress)
{
    HostWindow host(300, 100);
    auto* p = processor->switchParam;
    TriggerButton button(p);
    button.setAsButton(false);
    button.setBounds(10, 10, 100, 40);
    host.addAndMakeVisible(button);
    int presses = 0;
    button.onPress = [&presses]
    { ++presses; };
    HostView view(*p);

    // Points are local to the button, which is 100 wide: x = 60 lies right of the middle, so
    // onPress runs while the parameter stays at 0 without a gesture.
    Mouse::click(button, {60.0f, 20.0f});
    EXPECT_FLOAT_EQ(p->getParamValue(), 0.0f);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(view.gestureBegins, 0);

    // x = 30 lies in the left half: the parameter goes from 0 to 1 within one gesture, and presses
    // rises from 1 to 2.
    Mouse::click(button, {30.0f, 20.0f});
    EXPECT_FLOAT_EQ(p->getParamValue(), 1.0f);
    EXPECT_EQ(view.gestureBegins, 1);
    EXPECT_EQ(view.gestureEnds, 1);
    EXPECT_EQ(presses, 2); // the parameter button's own press callback
}

TEST_F(Trigger, DefaultPredicatesDrawUnarmedAndNotPlaying)
{
    // All three share one parameter, so a difference between their pictures comes from the
    // predicates.
    TriggerButton defaults(processor->switchParam), explicitOff(processor->switchParam), playing(processor->switchParam);
    explicitOff.isArmed = []
    { return false; };
    explicitOff.isPlaying = []
    { return false; };
    playing.isArmed = []
    { return true; };
    playing.isPlaying = []
    { return true; };
    for (auto* b : {&defaults, &explicitOff, &playing})
        b->setSize(100, 40);
    EXPECT_TRUE(defaults.isTimerRunning());
    EXPECT_EQ(defaults.getTimerInterval(), 66);

    const auto a = snapshot(defaults), b = snapshot(explicitOff), c = snapshot(playing);
    const juce::Rectangle<int> all(0, 0, 100, 40);
    EXPECT_EQ(differingPixels(a, b, all), 0);
    // Armed and playing: the play symbol is filled solid and the face lit.
    EXPECT_GT(differingPixels(a, c, {6, 6, 32, 28}), 100);
}

TEST_F(Trigger, HoveringTheLeftPartHighlightsThePlaySymbolAndDimsTheIcon)
{
    HostWindow host(300, 100);
    TriggerButton button(processor->switchParam);
    button.setBounds(10, 10, 100, 40);
    host.addAndMakeVisible(button);

    // The hover test reads the system pointer, so it is moved along with the events.
    const auto hoverAt = [&button](float x)
    {
        // Whole pixels, since the wait below compares this point for equality with the integer
        // position the desktop reports.
        const auto screen = button.localPointToGlobal(juce::Point<float>(x, 20.0f)).roundToInt();
        juce::Desktop::setMousePosition(screen);
        pumpUntil([&]
                  { return juce::Desktop::getMousePosition() == screen; },
                  1000);
        Mouse::move(button, {x, 20.0f});
        return snapshot(button);
    };
    const auto left = hoverAt(20.0f);
    ASSERT_TRUE(button.isMouseOver());
    const auto right = hoverAt(80.0f);
    // The play symbol's stroke (left part) and the icon's opacity (right part) both change.
    EXPECT_GT(differingPixels(left, right, {6, 6, 32, 28}), 20);
    EXPECT_GT(differingPixels(left, right, {52, 2, 42, 36}), 20);
    Mouse::leave(button);
}

TEST_F(Trigger, ColoursByStateFollowTheParameterAndThePredicates)
{
    TriggerButton button(processor->switchParam);
    const auto orange = juce::Colours::orange;

    button.refreshColorsByState(true);
    EXPECT_EQ(button.findColour(StyleSheet::outlineColourId), orange.withMultipliedBrightness(1.3f));
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), orange.withMultipliedBrightness(1.3f));

    button.isPlaying = nullptr;
    button.refreshColorsByState(false);
    // Orange has full brightness and saturation, so the dimmed outline has about half of each, and
    // the button colour, halved once more, about a quarter of the brightness. isPlaying is empty
    // here, so the refresh has to work without it.
    const auto dimmed = orange.withMultipliedBrightness(0.5f).withMultipliedSaturation(0.5f);
    EXPECT_EQ(button.findColour(StyleSheet::outlineColourId), dimmed);
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), dimmed.withMultipliedBrightness(0.5f));

    button.isArmed = []
    { return true; };
    button.refreshColorsByState(true);
    // Once armed, the look's accent colour takes the place of the parameter's orange, and the
    // outline is that accent at 70 % of its lightness.
    const auto accent = look->findColour(StyleSheet::accentColourId);
    EXPECT_EQ(button.findColour(StyleSheet::accentColourId), accent);
    EXPECT_EQ(button.findColour(StyleSheet::outlineColourId), accent.withLightness(accent.getLightness() * 0.7f));

    // Without any parameter bound, the button makes its own.
    TriggerButton unbound(nullptr);
    unbound.refreshColorsByState(true);
    EXPECT_NE(unbound.getMidiParam(), nullptr);
}

//==================================================================================================
class Tab : public KitTest
{
protected:
    // The colour test goes by RGB, so the alpha limit keeps out nearly transparent pixels that
    // merely carry similar values.
    static int pixelsNear(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += coloursNearRgb(image.getPixelAt(x, y), colour, 40) && image.getPixelAt(x, y).getAlpha() > 100 ? 1 : 0;
        return n;
    }
};

TEST_F(Tab, SelectedAndUnselectedTabs)
{
    juce::Component parent;
    parent.setSize(200, 100);
    QM_TabButton tab("Modulation");
    tab.tabColour = juce::Colours::red;
    juce::Path ring;
    ring.addEllipse(0.0f, 0.0f, 10.0f, 10.0f);
    tab.icon.setPath(ring);
    tab.setBounds(10, 10, 120, 30);
    parent.addAndMakeVisible(tab);
    const auto text = look->findColour(StyleSheet::textColourId);

    tab.setToggleState(true, juce::dontSendNotification);
    const auto selected = tab.createComponentSnapshot(tab.getLocalBounds());
    tab.setToggleState(false, juce::dontSendNotification);
    const auto unselected = tab.createComponentSnapshot(tab.getLocalBounds());

    // The bottom line (2 px centred on the bottom edge) only when not selected.
    EXPECT_TRUE(coloursNearRgb(unselected.getPixelAt(60, 29), text, 8));
    // The tab is 30 high, so a 2 px line centred on y = 30 spans 29 to 31, and row 29 is the only
    // part of it inside the picture.
    EXPECT_GT(unselected.getPixelAt(60, 29).getAlpha(), 200);
    EXPECT_FALSE(coloursNearRgb(selected.getPixelAt(60, 29), text, 40) && selected.getPixelAt(60, 29).getAlpha() > 200);

    // The icon in the tab colour when selected only.
    const juce::Rectangle<int> middle(0, 5, 120, 20);
    EXPECT_GT(pixelsNear(selected, juce::Colours::red, middle), 3);
    EXPECT_EQ(pixelsNear(unselected, juce::Colours::red, middle), 0);

    // The name at 45 % brightness when not selected: its brightest pixels are darker.
    float brightestSelected = 0.0f, brightestUnselected = 0.0f;
    for (int y = 8; y < 22; ++y)
        for (int x = 40; x < 110; ++x)
        {
            brightestSelected = juce::jmax(brightestSelected, selected.getPixelAt(x, y).getBrightness());
            brightestUnselected = juce::jmax(brightestUnselected, unselected.getPixelAt(x, y).getBrightness());
        }
    // The limit of 0.7 leaves room above 0.45 for antialiasing: if the brightest selected pixel is
    // 0.9, the unselected name reaches about 0.4 and must stay below 0.63.
    EXPECT_LT(brightestUnselected, brightestSelected * 0.7f);
}
} // namespace
