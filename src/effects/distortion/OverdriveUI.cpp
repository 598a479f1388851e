/*
 * Builds one slider per parameter in index order, so a ParamIndex value also finds its slider,
 * then adds the scope and the views made by the embedded compressor and equaliser. The layout
 * places the sliders it needs by index and stores the two section rectangles, which painting uses
 * for its headers.
 */
#include "effects/distortion/OverdriveUI.h"

#include "effects/distortion/OverdriveProcessor.h"

OverdriveUI::OverdriveUI(OverdriveProcessor* p)
    : processor(p), scope(p)
{
    // The smaller of the two counts, so the loop stays inside both lists.
    const int count = juce::jmin(processor->getParameters().size(), processor->getNumParams());
    for (int i = 0; i < count; ++i)
    {
        auto* slider = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        slider->style = 7;
        addAndMakeVisible(slider);
    }
    // The harmonic knobs are taller than wide and must stay knobs.
    for (int i = OverdriveProcessor::fattenIndex; i < OverdriveProcessor::firstDistIndex + OverdriveProcessor::numShapers; ++i)
        if (auto* knob = sliders[i])
            knob->forceKnob = true;

    addAndMakeVisible(scope);
    // The editor takes ownership. The curve must not be null, as it is dereferenced here and in
    // resized(); the equaliser's editor may be.
    compressorGraph.reset(processor->compressor.createGraph());
    addAndMakeVisible(*compressorGraph);
    equaliserEditor.reset(processor->equaliser.createNativeUI());
    if (equaliserEditor != nullptr)
        addAndMakeVisible(*equaliserEditor);
    // Comes last because it calls resized() at once, which needs the curve and the sliders.
    setSize(defaultWidth, defaultHeight);
}

OverdriveUI::~OverdriveUI() = default;

void OverdriveUI::applyLook()
{
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(juce::Colours::olivedrab.withBrightness(0.1f));
}

void OverdriveUI::resized()
{
    using P = OverdriveProcessor;
    const int w = getWidth(), h = getHeight();
    auto place = [this](int index, juce::Rectangle<int> bounds)
    {
        // OwnedArray gives null for an index out of range, so a missing slider is passed over.
        if (auto* slider = sliders[index])
            slider->setBounds(bounds);
    };

    const juce::Rectangle<int> drive(0, 0, 20, h);
    place(P::preGainIndex, drive);

    const int x0 = drive.getRight() + 4;
    // At 700 x 220 the scope is 280 x 142 at (24, 12). The 12 px above it hold the 10 px header.
    scope.setBounds(x0, 12, (int) (0.4f * (float) w), (int) (0.7f * (float) h - 12.0f));

    const int y1 = scope.getBottom() + 4;
    // The row is 5.2 knob widths: "Fatten", a gap of 0.2, then four harmonics. At 700 px m is
    // about 53.8, so the harmonics start at x = 88, 142, 196 and 250.
    const float m = 0.4f * (float) w / 5.2f;
    place(P::fattenIndex, {x0, y1, (int) m, h - y1});
    for (int i = 0; i < P::numShapers; ++i)
        place(P::firstDistIndex + i, {(int) ((float) x0 + (1.2f + (float) i) * m), y1, (int) m, h - y1});

    // Set even without an equaliser editor, since paint() still draws the header over it.
    equaliserArea = {scope.getRight() + 4, 12, (int) (0.2f * (float) w), h - 17};
    if (equaliserEditor != nullptr)
        equaliserEditor->setBounds(equaliserArea);

    // The 24 px hold the threshold strip; the 40 px kept at the right hold post gain and mix. At
    // 700 px the curve spans x = 472 to 660 and the mix strip ends at 697.
    const int u = equaliserArea.getRight() + 24;
    compressorArea = {u, 12, w - u - 40, h - 32};
    compressorGraph->setBounds(compressorArea);
    const auto& g = compressorArea;
    place(P::thresholdIndex, {g.getX() - 17, g.getY(), 15, g.getHeight()});
    const juce::Rectangle<int> ratio(g.getX(), g.getBottom(), g.getWidth(), 15);
    place(P::ratioIndex, ratio);
    const int a = ratio.getRight();
    place(P::postGainIndex, {a + 5, g.getY(), 15, g.getHeight()});
    place(P::mixIndex, {a + 5 + 17, g.getY(), 15, g.getHeight()});
}

void OverdriveUI::paintHeader(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    // The strip lies above the area, so the area must start at least 10 px down or the header is
    // cut off.
    const juce::Rectangle<int> strip(area.getX(), area.getY() - 10, area.getWidth(), 10);
    g.setColour(findColour(StyleSheet::accentFaintColourId));
    g.fillRoundedRectangle(strip.toFloat(), 4.0f);
    g.setColour(findColour(StyleSheet::accentLightColourId));
    g.setFont(juce::Font(10.0f, juce::Font::italic));
    g.drawText(title.toUpperCase(), juce::Rectangle<int>(strip.getX() + 10, strip.getY(), juce::jmax(strip.getWidth() - 20, 0), strip.getHeight()),
               juce::Justification::centred, false);
}

void OverdriveUI::paint(juce::Graphics& g)
{
    refreshColors();
    paintHeader(g, scope.getBounds(), "Distortion");
    paintHeader(g, equaliserArea, "Equalizer");
    paintHeader(g, compressorArea, "Compressor");
}
