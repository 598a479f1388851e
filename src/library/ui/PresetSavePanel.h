#pragma once

#include "framework/InternalPlugin.h"
#include "online/API_Adaptor.h"
#include "online/ui/UserInfoBox.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The save form: the user names the current sound (title, pack, tags, comments), which goes into
// the processor's metadata; the processor writes and files the preset, and its client uploads it
// (the reply handling shows "Preset Saved"). The editor frame makes a new panel for each use of
// its save button.
// Message thread only.
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::DeletedAtShutdown
{
public:
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 420;
    // The message shown when the title is refused.
    static constexpr const char* unnamedMessage = "You must name the preset";

    // The processor is held weakly: a panel left open after its processor is gone saves nothing.
    explicit PresetSavePanel(InternalPlugin* plugin);
    ~PresetSavePanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The tags as saved: the text split at commas (a comma between double quotes does not split),
    // each token trimmed and kept when it has two characters or more, joined with "," alone.
    static juce::String normaliseTags(const juce::String& text);
    // Whether a title can name a preset: not the placeholder "name", not blank, and its display
    // name is not empty and gives a file name the preset rules accept.
    static bool isAcceptableTitle(const juce::String& title);

    // The captions drawn above the fields, with their boxes, in drawing order.
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    std::vector<Caption> getCaptions() const;

    QM_ComboBox& getPackBox() noexcept { return packBox; }
    juce::TextEditor& getTitleEditor() noexcept { return titleEditor; }
    juce::TextEditor& getTagsEditor() noexcept { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept { return commentsEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::ToggleButton& getShareToggle() noexcept { return shareToggle; }
    UserInfoBox& getUserBox() noexcept { return *userBox; }
    API_Adaptor& getClient() noexcept { return apiAdaptor; }
    juce::ValueTree getMetadata() const { return metadata; }

private:
    void save();
    // The file the processor has just written for the display name `name`.
    juce::File findSavedFile(const juce::String& name) const;

    QM_ComboBox packBox{"pack", nullptr};
    juce::TextEditor titleEditor{"name"};
    juce::TextEditor tagsEditor{"tags"};
    juce::TextEditor commentsEditor{"comments"};
    juce::TextButton saveButton{"save"};
    juce::ToggleButton shareToggle{"share online"};
    juce::ValueTree metadata;
    juce::WeakReference<InternalPlugin> plugin;
    API_Adaptor apiAdaptor;
    std::unique_ptr<UserInfoBox> userBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetSavePanel)
};
