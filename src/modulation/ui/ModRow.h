#pragma once

#include "modulation/AutoMod.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;

// The strip of a processor's modulators under an effect's editor: a scrolling row of slots, one
// per ordinary modulator (MIDI modulators excepted, they have their own column), a "+" button that
// appends a blank one, the META knob column at the left and the MIDI source column at the right.
// It follows the processor's lists through their broadcaster and a 100 ms timer that only ever
// tries the list lock. Message thread only.
class ModRow : public ColorShiftingComponent, public juce::ChangeListener, public juce::Timer
{
public:
    static constexpr int openWidth = 250, closedWidth = 100, slotGap = 2, addButtonWidth = 20;
    static constexpr int metaWidth = 120, midiWidth = 180, collapsedWidth = 20;
    static constexpr int animationMs = 333;
    static constexpr int timerMs = 100;

    class ModContainer;

    explicit ModRow(InternalPlugin* processor);
    ~ModRow() override;

    void rebuildEditors();
    void refreshUI();

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    InternalPlugin* getProcessor() const noexcept { return processor; }
    int getNumSlots() const;
    ModContainer* getSlot(int index) const;
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() noexcept { return *midiPanel; }

    // Slots made since construction and rebuilds run, for the tests of slot reuse.
    int getSlotsCreated() const noexcept { return slotsCreated; }
    int getRebuildCount() const noexcept { return rebuilds; }

    static ModRow* findIn(juce::Component* c);

private:
    // The ordinary modulators that get slots, in list order (MIDI ones skipped), read under the lock.
    juce::ReferenceCountedArray<AutoMod> slotModulators() const;
    bool isOpen(const ModContainer& slot) const;
    bool passesRefreshGate() const;

    InternalPlugin* processor;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::TextButton addButton{"+"};
    juce::OwnedArray<ModContainer, juce::CriticalSection> slots;
    int newSlotIndex = 0;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;
    int slotsCreated = 0, rebuilds = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModRow)
};

// One slot of the strip: the modulator's name and a mini graph of its recent output when closed,
// its editor when open (focused or pinned), and five small buttons (on/off, clear or remove, link,
// pin, show links). Every slot hears every mouse press of the process through a desktop-wide
// listener: the focused slot in link mode links its modulator to the knob that was pressed.
class ModRow::ModContainer : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    static constexpr int buttonSize = 17;
    static constexpr int minWidth = 40, minHeight = 15;

    explicit ModContainer(AutoMod::Ptr modulator);
    ~ModContainer() override;

    void setMod(AutoMod::Ptr modulator);
    AutoMod* getMod() const noexcept { return mod.get(); }
    void rebuildColours(juce::Colour c);
    bool hasValidEditor() const;
    void updateButtonVisibility();

    bool isActive() const;
    bool isFocused() const;
    bool isPinned() const { return pin.getToggleState(); }

    void mouseMove(const juce::MouseEvent&) override { updateButtonVisibility(); }
    void mouseEnter(const juce::MouseEvent&) override { updateButtonVisibility(); }
    void mouseExit(const juce::MouseEvent&) override { updateButtonVisibility(); }
    void focusLost(FocusChangeType) override { resized(); }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::DrawableButton& getIOButton() noexcept { return io; }
    juce::DrawableButton& getClearButton() noexcept { return clear; }
    juce::DrawableButton& getLinkButton() noexcept { return link; }
    juce::DrawableButton& getPinButton() noexcept { return pin; }
    juce::DrawableButton& getShowLinksButton() noexcept { return showLinks; }
    juce::Component* getEditor() const noexcept { return editor.get(); }
    int getEditorsMade() const noexcept { return editorsMade; }

    // The mini graph of the closed slot for the given size, empty when none is drawn.
    juce::Path makeMiniGraph(const juce::Array<float>& values) const;

    // The desktop-wide press handler.
    void handleGlobalMouseDown(const juce::MouseEvent& e);

private:
    struct GlobalPresses : juce::MouseListener
    {
        explicit GlobalPresses(ModContainer& o) : owner(o) {}
        void mouseDown(const juce::MouseEvent& e) override { owner.handleGlobalMouseDown(e); }
        void mouseUp(const juce::MouseEvent&) override;
        ModContainer& owner;
    };

    void makeEditor();
    void onIOClicked();
    void onClearClicked();
    void onLinkClicked();
    void onPinClicked();
    void onShowLinksClicked();
    ModRow* getRow() { return ModRow::findIn(getParentComponent()); }
    const ModRow* getRow() const { return ModRow::findIn(const_cast<ModContainer*>(this)->getParentComponent()); }
    bool isMouseOverSlot() const;

    AutoMod::Ptr mod;
    juce::DrawableButton io{"IO", juce::DrawableButton::ImageFitted};
    juce::DrawableButton clear{"clearButton", juce::DrawableButton::ImageFitted};
    juce::DrawableButton link{"link", juce::DrawableButton::ImageFitted};
    juce::DrawableButton showLinks{"showLinks", juce::DrawableButton::ImageFitted};
    juce::DrawableButton pin{"pin", juce::DrawableButton::ImageFitted};
    juce::SharedResourcePointer<MySharedData> shared;
    // The look is deleted at shutdown with the framework's other looks when the slot outlives the
    // runtime (a host keeping an editor open): the weak reference tells whether it is still ours.
    StyleSheet* ownLook = nullptr;
    juce::WeakReference<juce::LookAndFeel> ownLookAlive;
    StyleSheet* look() const { return ownLookAlive.get() != nullptr ? ownLook : nullptr; }
    std::unique_ptr<juce::Component> editor;
    GlobalPresses globalPresses{*this};
    int editorsMade = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModContainer)
};
