/*
 * Builds and lays out the saturator's editor: the equaliser's own editor fills the left, and a
 * narrow column on the right holds the two switches above the Q and Mix knobs. The constructor
 * creates the children and then sets the size, which leads to resized. applyLook is separate and
 * recolours the application's default look, not just this component.
 */
#include "effects/distortion/KelvaneProcessorUI.h"

#include "effects/distortion/KelvaneProcessor.h"

KelvaneProcessorUI::KelvaneProcessorUI(KelvaneProcessor* p)
    : processor(p),
      limitSwitch(p->getMidiParam(KelvaneProcessor::limitIndex)),
      filterSwitch(p->getMidiParam(KelvaneProcessor::filterIndex))
{
    const int count = juce::jmin(processor->getParameters().size(), processor->getNumParams());
    for (int i = 0; i < count; ++i)
    {
        // Added in parameter order, so resized can pick a slider by its ParamIndex value.
        auto* slider = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        slider->style = 7;
        // The column's knobs are taller than twice their width and must not turn into bars.
        slider->forceKnob = true;
        addAndMakeVisible(slider);
    }

    compressorGraph.reset(processor->compressor.createGraph());
    addAndMakeVisible(*compressorGraph);
    equaliserEditor.reset(processor->equaliser.createNativeUI());
    if (equaliserEditor != nullptr)
        addAndMakeVisible(*equaliserEditor);
    addAndMakeVisible(limitSwitch);
    addAndMakeVisible(filterSwitch);
    // Comes last because setSize calls resized at once, which needs the children to exist.
    setSize(defaultWidth, defaultHeight);
}

KelvaneProcessorUI::~KelvaneProcessorUI() = default;

void KelvaneProcessorUI::applyLook()
{
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    if (look == nullptr)
        return;
    // The seed palette is built first, then single roles are replaced, then components are
    // refreshed.
    look->buildColors(juce::Colours::red.withBrightness(0.1f));
    const auto base = juce::Colours::red.withRotatedHue(-0.12f).withSaturation(0.6f);
    look->setColour(StyleSheet::backgroundColourId, base.withBrightness(0.0f));
    look->setColour(StyleSheet::panelColourId, base.withBrightness(0.2f));
    look->setColour(StyleSheet::outlineColourId, base.withBrightness(0.4f));
    look->setColour(StyleSheet::contrastColourId, juce::Colours::orangered.withRotatedHue(-0.12f).withSaturation(0.8f).withBrightness(0.4f));
    look->setColour(StyleSheet::accentColourId, juce::Colours::aliceblue);
    look->refreshComponentColors();
}

void KelvaneProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 58 pixels on the right are a 4 pixel gap, the 50 pixel column and a 4 pixel margin.
    const juce::Rectangle<int> eqArea(0, 4, w - 58, h - 4);
    if (equaliserEditor != nullptr)
        equaliserEditor->setBounds(eqArea);

    const int x1 = eqArea.getRight() + 4;
    limitSwitch.setBounds(x1, 4, 50, 22);
    filterSwitch.setBounds(x1, limitSwitch.getBottom(), 50, 22);

    const int y2 = filterSwitch.getBottom() + 4;
    // Halves the height left after a 4 pixel gap and a 4 pixel bottom margin. With h = 300, y2 is
    // 52 and k is 120: Q spans 52 to 172 and Mix 176 to 296.
    const int k = (int) ((float) (h - y2 - 8) * 0.5f);
    if (auto* q = sliders[KelvaneProcessor::qIndex])
        q->setBounds(x1, y2, w - x1 - 4, k);
    if (auto* mix = sliders[KelvaneProcessor::mixIndex])
        mix->setBounds(x1, y2 + k + 4, w - x1 - 4, k);
}
