#pragma once

#include "parameters/MidiParam.h"
#include "ui/look/kit/ColorShiftingComponent.h"

// The frame every combo box of the kit draws: a faint deep-background fill and a one-pixel frame
// that fades in towards the bottom.
void paintComboBackground(juce::Graphics& g, juce::Component& c);

// A combo box holding its parameter by weak reference. Its selection can go into a scene, keyed
// by its own name and its parent's. Message thread.
class QM_ComboBox : public juce::ComboBox,
                    public juce::ChangeListener
{
public:
    QM_ComboBox(juce::String name, MidiParam* param);
    ~QM_ComboBox() override;

    void setMidiParam(MidiParam* param);
    MidiParam* getMidiParam() const { return param.get(); }

    // Repaints while on screen with a parameter bound.
    void refreshUI();
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }

    // The box's and its parent's component names, each kept to letters, digits and "_".
    juce::String getSceneKey() const;
    // Reads "selectedIndex" of the scene's child named by the key: a missing child or property or
    // a non-number reads 0. The selection change is announced asynchronously.
    void loadFromScene(juce::ValueTree& scene);
    void saveToScene(juce::ValueTree& scene);

    void colourChanged() override;

    juce::Label& getNameLabel() noexcept { return nameLabel; }

private:
    juce::Label nameLabel;
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_ComboBox)
};

// A row of a kit pop-up menu with an icon and a text (the icon combo box's rows, and the rows with
// icons of the editor and parameter menus).
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    static constexpr int idealWidth = 100;
    static constexpr int idealHeight = 25;

    CustomMenuItem(juce::DrawablePath* icon, juce::String text, int ticked);
    ~CustomMenuItem() override;

    void paint(juce::Graphics& g) override;
    void getIdealSize(int& width, int& height) override;

    bool isTicked() const noexcept { return ticked; }
    const juce::String& getText() const noexcept { return text; }

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;
};

// A kit-drawn chooser whose items carry an icon, an id and a text. It shows the chosen item and
// offers the rest in a pop-up of icon rows; owners read `selectedIndex` (and its id) when it
// changes. Message thread.
class QM_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    static constexpr int minimumTextWidth = 36;

    explicit QM_IconComboBox(juce::String name);
    ~QM_IconComboBox() override;

    // An id of -1 stands for the item's 1-based position.
    void addIconItem(juce::DrawablePath& icon, int id, juce::String text);
    void addTextItem(int id, juce::String text);
    // Replaces only the path of the item's icon; an index outside the items changes nothing.
    void changeIcon(int index, juce::DrawablePath& icon);
    // Removes every item; nothing is selected afterwards.
    void clear();

    int getNumItems() const noexcept { return ids.size(); }
    int getItemId(int index) const noexcept { return ids[index]; }
    juce::String getItemText(int index) const { return texts[index]; }

    // The options the pop-up is shown with: at this box, at least as wide, one column, rows of
    // the box's height limited to 20..30.
    juce::PopupMenu::Options getMenuOptions();
    // Applies a pop-up result: 0 (dismissed) or the selected item's result changes nothing.
    void handleMenuResult(int result);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void colourChanged() override {}

    int selectedIndex = 0;
    std::function<void()> onChange;

private:
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray texts;

    JUCE_DECLARE_WEAK_REFERENCEABLE(QM_IconComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_IconComboBox)
};
