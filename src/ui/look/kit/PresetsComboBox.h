#pragma once

#include "framework/InternalPlugin.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <atomic>

// An indirect source of the processor a chooser shows: whoever owns it swaps the instance and
// broadcasts, and every chooser that follows it refreshes. The instance is held through a holder
// of its own so that several referencers can share one.
class PluginReferencer : public juce::ReferenceCountedObject,
                         public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    struct Holder : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Holder>;
        explicit Holder(juce::AudioPluginInstance* p = nullptr) : instance(p) {}
        juce::AudioPluginInstance* instance = nullptr;
    };

    PluginReferencer() = default;
    explicit PluginReferencer(Holder::Ptr h) : holder(std::move(h)) {}

    Holder::Ptr holder;

    juce::AudioPluginInstance* getInstance() const { return holder != nullptr ? holder->instance : nullptr; }
    // Replaces the held instance and tells the followers (message thread).
    void setInstance(juce::AudioPluginInstance* p)
    {
        if (holder == nullptr)
            holder = new Holder();
        holder->instance = p;
        sendChangeMessage();
    }
};

// The toolbar's preset chooser: shows the loaded preset's name ("*name*" once modified) and opens a
// pop-up of the product's presets, one submenu per pack, that loads the chosen one. For a hosted
// plug-in that is not one of ours it lists and selects that plug-in's programs instead.
//
// Message thread, except audioProcessorChanged (any thread). The processor's preset lock is only
// ever tried, never waited for.
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener,
                        private juce::Timer
{
public:
    // Off-message-thread processor notices are turned into refreshes at this interval, while the
    // chooser is showing (the timer runs all along; it is one flag test per tick).
    static constexpr int pendingRefreshIntervalMs = 100;
    static constexpr float packHueStep = 1.0f / 500.0f;
    static constexpr float modifiedHueShift = 0.1f;
    static constexpr int minItemHeight = 12, maxItemHeight = 24;
    static constexpr const char* noPackName = "No Pack";
    static constexpr const char* placeholderText = " presets ";
    static constexpr const char* unnamedProgramText = "program";

    explicit PresetsComboBox(juce::AudioPluginInstance* plugin);
    // Follows a referencer; `plugin` stays null, so the chooser shows the placeholder and an empty
    // menu (the refresh reads `plugin` alone), while a result still reaches the referencer's instance.
    explicit PresetsComboBox(PluginReferencer* ref);
    ~PresetsComboBox() override;

    void setPlugRef(PluginReferencer* ref);
    void setPlugin(juce::AudioPluginInstance* p);
    juce::AudioPluginInstance* getPluginInstance() const;

    void refreshUI();
    void refreshGeneric();

    // Applies a result of the pop-up; a result of 0 or below, or a chooser that is gone, does
    // nothing.
    static void myPopupCallback(int result, PresetsComboBox* chooser);

    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    const juce::String& getDisplayedName() const noexcept { return displayedName; }
    const juce::PopupMenu& getPresetMenu() const noexcept { return presetMenu; }
    // The preset name each item id stood for when the menu was built (id = index + 1).
    const juce::StringArray& getMenuPresetNames() const noexcept { return menuPresetNames; }
    // The options the pop-up is shown with (target, width, one column, item height).
    juce::PopupMenu::Options getPopupOptions();
    // Counts paints, so tests can tell a repaint from none.
    int getPaintCount() const noexcept { return paintCount; }

private:
    static void applyResult(int result, PresetsComboBox* chooser, const juce::StringArray& names);
    void timerCallback() override;
    bool isOnScreenForRefresh() const;
    InternalPlugin* getInternal() const;

    juce::PopupMenu presetMenu;
    juce::AudioPluginInstance* plugin = nullptr;
    PluginReferencer::Ptr plugRef;
    juce::String displayedName;

    // Set when `plugin` is one of ours; it notices when the processor is gone.
    juce::WeakReference<InternalPlugin> internal;
    bool pluginIsInternal = false;
    // The preset names as they stood when the menu was built, so a later re-sort of the
    // processor's list cannot change what an item loads.
    juce::StringArray menuPresetNames;
    // The marker shown while the preset lock is busy: the one from the last refresh that got it.
    bool showsModified = false;
    std::atomic<bool> refreshPending{false};
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetsComboBox)
};
