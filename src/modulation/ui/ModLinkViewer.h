#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/AutoMod.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class QM_Slider;

// A depth slider of one link (value = depth x 100) with two live bars of the modulator's output.
// Repaints at the display's vertical blank through its proxy.
class ModSlider : public juce::Slider
{
public:
    explicit ModSlider(AutoMod::Ptr modulator);
    ~ModSlider() override;

    AutoMod* getMod() const noexcept { return mod.get(); }
    void paint(juce::Graphics& g) override;

private:
    AutoMod::Ptr mod;
    SyncRepaintProxy proxy{this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModSlider)
};

// A floating window listing links with a depth slider each and an add button. Parameter-centred:
// every modulator linked to one parameter, with its kind icon under its slider; the add menu offers
// the processor's modulators. Modulator-centred: every parameter one modulator drives, as that
// parameter's knob beside a depth slider; the add menu offers the processor's parameters. It closes
// itself 32 timer ticks after the mouse left it (with a 333 ms grow-and-fade) and at once when it
// loses keyboard focus; deletion always goes through a weak reference on the message thread.
class ModLinkViewer : public ColorShiftingComponent, public juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int timerMs = 100;
    static constexpr int ticksBeforeClosing = 31;
    static constexpr int fadeMs = 333, deleteAfterMs = 350;

    ModLinkViewer(InternalPlugin* processor, MidiParam* parameter);
    ModLinkViewer(InternalPlugin* processor, AutoMod::Ptr modulator);
    ~ModLinkViewer() override;

    void refreshUI();

    // The add menus: built by one function, a chosen id handled by another; show* runs both.
    juce::PopupMenu buildAddModMenu();
    void handleAddModChoice(int id);
    juce::PopupMenu buildAddParamMenu();
    void handleAddParamChoice(int id);
    void showAddModMenu();
    void showAddParamMenu();

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void focusLost(FocusChangeType) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    bool isParamCentric() const noexcept { return param.get() != nullptr; }
    bool isClosing() const noexcept { return closing; }
    int getTicksOutside() const noexcept { return ticksOutside; }
    int getNumDepthSliders() const noexcept { return depthSliders.size(); }
    ModSlider* getDepthSlider(int i) const noexcept { return depthSliders[i]; }
    juce::DrawableButton* getIcon(int i) const noexcept { return icons[i]; }
    QM_Slider* getParamKnob(int i) const noexcept { return paramKnobs[i]; }
    int getNumParamKnobs() const noexcept { return paramKnobs.size(); }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::Label& getHeader() noexcept { return header; }

    // The parameter-centred viewer for a knob's parameter, for the knob's Control-click and menu:
    // the processor is the registered one that owns the parameter (or its master parameter).
    static juce::Component* makeForParameter(juce::Component* origin, MidiParam* parameter);

private:
    void setUp(bool paramCentric);
    void buildParamCentric();
    void buildModCentric();
    void clearRows();
    MidiParam* target() const;
    void onParamCentricDepth(ModSlider* slider);
    // `row` counts the shown rows, `link` the modulator's links (dead links have no row).
    void onModCentricDepth(int row, int link, ModSlider* slider);
    // Grows the viewer to what its rows need (never shrinks it) and lays it out.
    void fitToRows();
    void deleteNow();

    struct Entry
    {
        AutoMod::Ptr mod;
        int index;
        float depth;
    };
    // What the last built menu's items show (counted and weak, so a choice after a removal is safe).
    juce::ReferenceCountedArray<AutoMod> menuMods;
    juce::Array<juce::WeakReference<MidiParam>> menuParams;

    // Weak: the viewer is a window of its own and may outlive the processor.
    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> param;
    AutoMod::Ptr mod;
    juce::OwnedArray<ModSlider> depthSliders;
    juce::OwnedArray<juce::DrawableButton> icons;
    juce::OwnedArray<QM_Slider> paramKnobs;
    juce::DrawableButton addButton{"add", juce::DrawableButton::ImageFitted};
    juce::Label header;
    juce::ComponentDragger dragger;
    bool closing = false;
    int ticksOutside = 0;
    juce::SharedResourcePointer<MySharedData> shared;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ModLinkViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModLinkViewer)
};
