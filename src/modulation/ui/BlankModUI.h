#pragma once

#include "modulation/AutoMod.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor of a blank slot: six square buttons, one per modulator kind, in two rows of three.
// A click asks the strip's processor to turn this very modulator into the chosen kind (its links
// stay); the strip then replaces this editor with the new kind's. Message thread only.
class BlankModUI : public ColorShiftingComponent
{
public:
    static constexpr int numKinds = 6;

    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector(BlankModUI& owner, const juce::String& text, const juce::DrawablePath* icon, AutoMod::MOD_TYPE kind);

        void paint(juce::Graphics& g) override;
        void clicked() override;

        AutoMod::MOD_TYPE getKind() const noexcept { return kind; }
        const juce::DrawablePath& getIcon() const noexcept { return icon; }
        // Whether the last paint drew anything (buttons under 20 px draw nothing).
        bool paintedLast() const noexcept { return painted; }

    private:
        BlankModUI& owner;
        juce::DrawablePath icon;
        AutoMod::MOD_TYPE kind;
        bool painted = false;
    };

    explicit BlankModUI(AutoMod::Ptr modulator);
    ~BlankModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    ModTypeSelector* getSelector(int index) const { return selectors[index]; }
    AutoMod* getModulator() const noexcept { return mod.get(); }

    // Turns the modulator into `kind` through the strip's processor; false when the editor is not
    // in a strip or the modulator already left the processor's list. The editor may be gone when
    // this returns true.
    bool changeKind(AutoMod::MOD_TYPE kind);

private:
    AutoMod::Ptr mod;
    juce::OwnedArray<ModTypeSelector> selectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlankModUI)
};
