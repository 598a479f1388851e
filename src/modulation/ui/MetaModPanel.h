#pragma once

#include "modulation/AutoMod.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class QM_Slider;

// The column of META knobs at the left end of the strip. A knob picks its META modulator; the link
// button starts link mode for it; in link mode a press on any knob links the focused modulator
// (whichever it is) to that knob's parameter. Collapses to a 20 px strip reading "META".
//
// The panel holds counted references to the modulators it shows and rebuilds when the list's
// members differ from them (not merely their count), so a state load that swaps the modulators
// never leaves a knob on a freed one.
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel(InternalPlugin* processor);
    ~MetaModPanel() override;

    void rebuild();
    bool needsRebuild() const;
    void setCollapsed(bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    AutoMod* getFocusedMod() const;
    void updateLinkButtonVisibility();

    int getNumKnobs() const noexcept { return knobs.size(); }
    QM_Slider* getKnob(int index) const noexcept { return knobs[index]; }
    int getFocusedKnob() const noexcept { return focusedKnob; }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

    void handleGlobalMouseDown(const juce::MouseEvent& e);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct GlobalPresses : juce::MouseListener
    {
        explicit GlobalPresses(MetaModPanel& o) : owner(o) {}
        void mouseDown(const juce::MouseEvent& e) override { owner.handleGlobalMouseDown(e); }
        void mouseUp(const juce::MouseEvent&) override;
        MetaModPanel& owner;
    };

    juce::ReferenceCountedArray<AutoMod> currentList() const;
    bool validKnobIndex(int i) const { return juce::isPositiveAndBelow(i, mods.size()) && mods[i] != nullptr; }
    void layoutRow();

    juce::SharedResourcePointer<MySharedData> shared;
    InternalPlugin* processor;
    bool collapsed = false;
    int focusedKnob = -1;
    juce::TextButton collapseButton{"<<"};
    juce::DrawableButton linkButton{"linkMeta", juce::DrawableButton::ImageFitted};
    juce::OwnedArray<QM_Slider> knobs;
    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod> builtFor;
    bool built = false;
    GlobalPresses globalPresses{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MetaModPanel)
};
