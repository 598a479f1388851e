#pragma once

#include "modulation/AutoMod.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class InternalPlugin;
class MidiMod;
class CurveEditor;

// The strip's right-hand column of MIDI sources: six buttons, the n-th focusing the processor's n-th
// MIDI modulator, an editor for the focused one's curve, and a link button putting that modulator
// into link mode. In link mode a press on any
// knob links the focused modulator. Collapses to a 20 px strip reading "MIDI".
//
// Like the META column it holds counted references and rebuilds only when the list's members
// differ from those it was built for, so the user's chosen source survives the strip's rebuilds.
class MidiModPanel : public ColorShiftingComponent
{
public:
    static constexpr int numSources = 6;
    static const char* const sourceNames[numSources];

    explicit MidiModPanel(InternalPlugin* processor);
    ~MidiModPanel() override;

    void rebuild();
    bool needsRebuild() const;
    void updateButtonStates();
    void updateLinkButtonVisibility();
    AutoMod* getFocusedMod() const;
    void setCollapsed(bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }

    int getNumSourceButtons() const noexcept { return sourceButtons.size(); }
    juce::DrawableButton* getSourceButton(int i) const noexcept { return sourceButtons[i]; }
    CurveEditor* getCurveEditor() const noexcept { return curveEditor.get(); }
    juce::TextButton& getCollapseButton() noexcept { return collapseButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }
    int getRebuildCount() const noexcept { return rebuilds; }

    void handleGlobalMouseDown(const juce::MouseEvent& e);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct GlobalPresses : juce::MouseListener
    {
        explicit GlobalPresses(MidiModPanel& o) : owner(o) {}
        void mouseDown(const juce::MouseEvent& e) override { owner.handleGlobalMouseDown(e); }
        void mouseUp(const juce::MouseEvent&) override;
        MidiModPanel& owner;
    };

    void onSourceClicked(int index);
    void layoutRow();

    juce::SharedResourcePointer<MySharedData> shared;
    InternalPlugin* processor;
    bool collapsed = false;
    juce::TextButton collapseButton{">>"};
    juce::DrawableButton linkButton{"linkMidi", juce::DrawableButton::ImageFitted};
    juce::ReferenceCountedObjectPtr<AutoMod> focused;
    std::unique_ptr<CurveEditor> curveEditor;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;
    juce::ReferenceCountedArray<AutoMod> builtFor;
    bool built = false;
    int rebuilds = 0;
    GlobalPresses globalPresses{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiModPanel)
};
