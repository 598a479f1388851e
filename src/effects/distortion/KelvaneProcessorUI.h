#pragma once

#include "effects/dynamics/CompressorGraphsUI.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class KelvaneProcessor;

// The saturator's editor: most of it is the embedded graphic equaliser's editor; a narrow column
// (50 px) at the right edge carries the "Limit" and "Filter" switches plus two knobs, the
// equaliser's "Q" and "Mix". Every other parameter has a slider that is never placed (the bands are
// edited in the equaliser's editor). The embedded compressor, which the sound does not pass
// through, gets its transfer curve all the same, added but never given a size. 670 x 280.
// Message thread only.
class KelvaneProcessorUI : public ColorShiftingComponent,
                           public juce::Value::Listener
{
public:
    static constexpr int defaultWidth = 670, defaultHeight = 280;

    explicit KelvaneProcessorUI(KelvaneProcessor* processor);
    ~KelvaneProcessorUI() override;

    void valueChanged(juce::Value&) override {}
    void paint(juce::Graphics&) override {}
    void resized() override;

    // Re-seeds the process-wide look with the saturator's red scheme (before its frame is built).
    static void applyLook();

    QM_Slider* getSlider(int index) const { return sliders[index]; }
    int getNumSliders() const { return sliders.size(); }
    QM_Button& getLimitSwitch() noexcept { return limitSwitch; }
    QM_Button& getFilterSwitch() noexcept { return filterSwitch; }
    TransferCurve& getCompressorGraph() const noexcept { return *compressorGraph; }
    // Null while the equaliser has no editor of its own.
    juce::Component* getEqualiserEditor() const noexcept { return equaliserEditor.get(); }

private:
    KelvaneProcessor* processor;
    // Declared so that they go in reverse: the switches, the equaliser's editor, the compressor's
    // curve, the sliders.
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<TransferCurve> compressorGraph;
    std::unique_ptr<juce::Component> equaliserEditor;
    QM_Button limitSwitch;
    QM_Button filterSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneProcessorUI)
};
