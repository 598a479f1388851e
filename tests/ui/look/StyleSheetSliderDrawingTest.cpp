/*
 * Draws sliders into off-screen canvases and reads the pixels back to check the look's slider
 * drawing. Some tests go through the slider's own paint, so the framework works out thumb
 * positions from range, value and bounds. Others call the look's drawing functions directly with
 * positions chosen by hand, which lets them test a limit to the pixel. Expected colours mostly
 * come from the same look object, so a change of palette alone does not break those tests.
 */
#include "LookTestSupport.h"

using ovlin::test::Canvas;
using ovlin::test::coloursNear;
using ovlin::test::LookTest;

namespace
{
// Paints a slider's own drawing the way the framework asks for it.
Canvas paintSlider(juce::Slider& slider)
{
    // The canvas takes its size from the slider, so the caller must set the bounds before calling
    // this.
    Canvas canvas(slider.getWidth(), slider.getHeight());
    canvas.paint([&](juce::Graphics& g)
                 { slider.paint(g); });
    return canvas;
}

int countNear(const Canvas& canvas, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x)
            n += coloursNear(canvas.at(x, y), colour, tolerance) ? 1 : 0;
    return n;
}
} // namespace

TEST_F(LookTest, EverySliderStylePaintsInsideItsBounds)
{
    const struct
    {
        juce::Slider::SliderStyle style;
        int width, height;
        const char* label;
    } rows[] = {
        {juce::Slider::LinearHorizontal, 200, 24, "horizontal"},
        {juce::Slider::LinearVertical, 30, 160, "vertical"},
        {juce::Slider::LinearBar, 160, 20, "bar"},
        {juce::Slider::TwoValueHorizontal, 200, 24, "two-value horizontal"},
        {juce::Slider::TwoValueVertical, 30, 160, "two-value vertical"},
        {juce::Slider::RotaryHorizontalVerticalDrag, 80, 80, "rotary"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        juce::Slider slider(row.style, juce::Slider::NoTextBox);
        slider.setName("Gain");
        slider.setRange(0.0, 10.0);
        // setMinAndMaxValues is meant for the two-value styles only; the other styles have one
        // thumb and take setValue.
        if (row.style == juce::Slider::TwoValueHorizontal || row.style == juce::Slider::TwoValueVertical)
            slider.setMinAndMaxValues(2.0, 7.0);
        else
            slider.setValue(6.0);
        slider.setBounds(0, 0, row.width, row.height);

        const auto canvas = paintSlider(slider);
        // More than a tenth of the area must be painted, for example over 480 pixels for the 200
        // by 24 slider and over 640 for the 80 by 80 rotary. An empty drawing would otherwise pass
        // the bounds check below.
        EXPECT_GT(canvas.countInside(), row.width * row.height / 10);
        EXPECT_EQ(canvas.countOutside(), 0);
    }
}

TEST_F(LookTest, HorizontalTrackRunsFromZeroToTheValue)
{
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange(-1.0, 1.0);
    // In the range -1 to 1 the value 0.5 lies at (0.5 + 1) / 2 = 0.75 of the way, about x = 150,
    // and zero lies at x = 100. The track samples therefore sit between zero and the cap.
    slider.setValue(0.5);
    slider.setBounds(0, 0, 200, 20);
    const auto canvas = paintSlider(slider);

    const auto track = look->findColour(juce::Slider::trackColourId);
    const auto background = look->findColour(juce::Slider::backgroundColourId);
    const int row = 10;
    // The cap covers 145 ... 155 around three quarters of the width.
    for (int x : {101, 120, 139})
        EXPECT_TRUE(coloursNear(canvas.at(x, row), track, 2)) << x;
    // The samples at 60 and 98 lie between the minimum and zero: a track that started at the left
    // end would colour them. Those at 170 and 197 lie beyond the cap.
    for (int x : {2, 60, 98, 170, 197})
        EXPECT_TRUE(coloursNear(canvas.at(x, row), background, 2)) << x;
    // Above and below the groove the track is not drawn.
    EXPECT_EQ(canvas.at(120, 2).getAlpha(), 0);
}

TEST_F(LookTest, DisabledLinearSliderFadesAndComesBack)
{
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setBounds(0, 0, 100, 20);

    slider.setEnabled(false);
    paintSlider(slider);
    // The fade is the component's own alpha, so it is read after painting and the canvas is
    // ignored. A component keeps its alpha in 8 bits, so 0.5 can come back up to one step of 1/255
    // away.
    EXPECT_NEAR(slider.getAlpha(), 0.5f, 1.0f / 255.0f);

    slider.setEnabled(true);
    paintSlider(slider);
    EXPECT_FLOAT_EQ(slider.getAlpha(), 1.0f);
}

TEST_F(LookTest, VerticalCapKeepsToItsLimits)
{
    juce::Slider slider(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setValue(0.5);

    // A wide slider's cap is at most 35 across, centred.
    {
        // A cap 35 wide centred in 100 runs from 32.5 to 67.5, so columns 31 and 69 are the
        // nearest samples that must stay clear.
        slider.setBounds(0, 0, 100, 100);
        Canvas canvas(100, 100);
        canvas.paint([&](juce::Graphics& g)
                     { look->drawLinearSliderThumb(g, 0, 0, 100, 100, 50.0f, 0, 0, juce::Slider::LinearVertical, slider); });
        EXPECT_GT(canvas.countInside(), 0);
        for (int y = 0; y < 100; ++y)
            for (int x : {0, 31, 69, 99})
                EXPECT_EQ(canvas.at(x, y).getAlpha(), 0) << x << ", " << y;
    }

    // No cap when the height leaves no room for it: q = 35 / 4 = 8 needs more than 16 pixels.
    for (const auto& [heightOfCase, draws] : {std::pair{16, false}, std::pair{17, true}})
    {
        // A plain copy for the lambda: clang before 16 cannot capture a structured binding.
        const int height = heightOfCase;
        // The width of 40 is above 35 in both cases, so q stays 8 and only the height decides: 16
        // is not more than 2 * 8, 17 is.
        slider.setBounds(0, 0, 40, height);
        Canvas canvas(40, height);
        canvas.paint([&](juce::Graphics& g)
                     { look->drawLinearSliderThumb(g, 0, 0, 40, height, 0.0f, 0, 0, juce::Slider::LinearVertical, slider); });
        EXPECT_EQ(canvas.countInside() > 0, draws) << height;
    }
}

TEST_F(LookTest, TwoValueBandLiesBetweenTheThumbs)
{
    juce::Slider slider(juce::Slider::TwoValueVertical, juce::Slider::NoTextBox);
    slider.setRange(0.0, 100.0);
    slider.setMinAndMaxValues(25.0, 75.0);
    slider.setBounds(0, 0, 40, 200);

    // Positions in pixels: the minimum is the lower one on screen.
    const float minPos = 150.0f, maxPos = 50.0f;
    Canvas canvas(40, 200);
    canvas.paint([&](juce::Graphics& g)
                 { look->drawLinearSlider(g, 0, 0, 40, 200, 0, minPos, maxPos, juce::Slider::TwoValueVertical, slider); });

    // The band is the light text colour at half opacity; nothing else of this drawing is as bright.
    const auto bandAt = [&](int y)
    { return canvas.at(20, y).getAlpha() > 0 && canvas.at(20, y).getBrightness() > 0.5f; };
    // The samples at 60 and 140 are 10 pixels inside the two thumb positions, those at 170 and 30
    // are 20 pixels outside them.
    EXPECT_TRUE(bandAt(60));
    EXPECT_TRUE(bandAt(140));
    EXPECT_FALSE(bandAt(170));
    EXPECT_FALSE(bandAt(30));
}

TEST_F(LookTest, RotaryWritesNameAndValueAndDrawsTheValueArc)
{
    const auto paintAt = [&](double value)
    {
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setName("Drive");
        slider.setRange(0.0, 10.0);
        slider.setValue(value);
        slider.setBounds(0, 0, 90, 90);
        auto canvas = paintSlider(slider);
        // The slider is built with a text box below, so this holds only if the box has been taken
        // away by the time the painting is done.
        EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::NoTextBox) << "the drawing writes the value itself";
        return canvas;
    };

    const auto outline = look->findColour(StyleSheet::outlineColourId);
    const auto atMinimum = paintAt(0.0);
    const auto atMaximum = paintAt(10.0);

    EXPECT_EQ(countNear(atMinimum, outline, 3), 0) << "no value arc at the minimum";
    EXPECT_GT(countNear(atMaximum, outline, 3), 200);

    // The middle holds the text: name and value are drawn at the minimum too.
    int textPixels = 0;
    const auto text = look->findColour(StyleSheet::textColourId);
    // The square from 20 to 69 leaves out the rim of the 90 pixel dial. Alpha is tested before hue
    // because a clear pixel reports hue 0, just as greys do.
    for (int y = 20; y < 70; ++y)
        for (int x = 20; x < 70; ++x)
            textPixels += atMinimum.at(x, y).getAlpha() > 0 && std::abs(atMinimum.at(x, y).getHue() - text.getHue()) < 0.1f ? 1 : 0;
    EXPECT_GT(textPixels, 20);
}

TEST_F(LookTest, LinearSliderBackgroundIsPlainGreen)
{
    juce::Slider slider;
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    juce::Graphics g(image);
    look->drawLinearSliderBackground(g, 0, 0, 10, 10, 0, 0, 0, juce::Slider::LinearHorizontal, slider);
    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::green);
}
