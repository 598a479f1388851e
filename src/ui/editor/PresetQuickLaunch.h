#pragma once

#include "framework/InternalPlugin.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <array>
#include <memory>

// The strip of ten favourite preset slots under the toolbar. An empty slot takes the current
// preset when clicked, a filled one loads its preset, and the "x" at a filled slot's right end
// empties it. The names reach the processor's favourites when the strip is destroyed. Message
// thread, except audioProcessorChanged.
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    static constexpr int numSlots = InternalPlugin::numFavoriteSlots;
    static constexpr int clearZoneWidth = 25;

    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        PresetButton(InternalPlugin* processor, int slot);
        ~PresetButton() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        // Any thread: posts a repaint that is skipped when the button is gone by then.
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}

        juce::String presetName;

    private:
        InternalPlugin* processor;
        const int slot;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetButton)
    };

    explicit PresetQuickLaunch(InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    // How many slots a strip of that width shows.
    static int shownSlots(int width);

    void paint(juce::Graphics& g) override;
    void resized() override;

    PresetButton& getButton(int slot) { return *buttons[(size_t) slot]; }

private:
    InternalPlugin* processor;
    std::array<std::unique_ptr<PresetButton>, numSlots> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetQuickLaunch)
};
