#pragma once

#include "effects/dynamics/CompressorGraphsUI.h"
#include "ui/graphs/OscScope.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class OverdriveProcessor;

// The overdrive's editor, 700 x 220: the "Drive" strip at the left, the oscilloscope of the output
// over the "Fatten" and harmonic knobs ("Distortion"), the tone equaliser's own editor
// ("Equalizer"), and the embedded compressor's transfer curve ("Compressor") framed by its
// threshold, ratio, post-gain and mix strips. The on/off copy and the four equaliser copies have
// sliders that are never placed (the bands are edited in the equaliser's editor). Message thread
// only.
class OverdriveUI : public ColorShiftingComponent,
                    public juce::Value::Listener
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 220;

    explicit OverdriveUI(OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void valueChanged(juce::Value&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Re-seeds the process-wide look with the overdrive's olive scheme (before its frame is built).
    static void applyLook();

    // A titled header strip over `area`'s top edge: the faint accent with round corners, the
    // title in capitals, cut off (never ended with an ellipsis) when it is too wide.
    void paintHeader(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

    QM_Slider* getSlider(int index) const { return sliders[index]; }
    int getNumSliders() const { return sliders.size(); }
    OscScope& getScope() noexcept { return scope; }
    // Null while the equaliser has no editor of its own.
    juce::Component* getEqualiserEditor() const noexcept { return equaliserEditor.get(); }
    // The embedded compressor's curve (the only reader of that compressor's level queues).
    TransferCurve& getCompressorGraph() const noexcept { return *compressorGraph; }
    // Where the equaliser's editor and the compressor's curve go.
    juce::Rectangle<int> getEqualiserArea() const noexcept { return equaliserArea; }
    juce::Rectangle<int> getCompressorArea() const noexcept { return compressorArea; }

private:
    OverdriveProcessor* processor;
    // Declared so that they go in reverse: the equaliser's editor, the compressor's curve, the
    // scope, the sliders.
    juce::OwnedArray<QM_Slider> sliders;
    OscScope scope;
    std::unique_ptr<TransferCurve> compressorGraph;
    std::unique_ptr<juce::Component> equaliserEditor;
    juce::Rectangle<int> equaliserArea, compressorArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverdriveUI)
};
