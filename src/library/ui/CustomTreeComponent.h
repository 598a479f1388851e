#pragma once

#include "framework/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The row of the library view for one display node: an icon and a label by the node's kind,
// coloured by whether its audio is on disk and owned, and Delete, Download and Buy buttons while
// the mouse is over it. Double-click loads a preset, a drag carries the file path or plug-in
// identifier out, and an administrator's right-click lists the node's data. Message thread only.
class CustomTreeComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::ValueTree::Listener
{
public:
    // What decides the icon and the label.
    enum class Kind
    {
        artist,
        sample,
        track,
        instrument,
        effect,
        pack,
        preset,
        named,
        titled,
        other
    };

    explicit CustomTreeComponent(juce::ValueTree node);
    ~CustomTreeComponent() override;

    void refreshUI();
    void removeFromLibrary();
    // Deletes the preset on the web service (the reply is not read), removes the node from its
    // display parent and deletes the preset's file in the processor's user presets folder.
    void deleteFromServer();
    // The administrator menu the row would show (ids: 1 "Delete", -1 everything else).
    juce::PopupMenu makeAdminMenu();

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { repaint(); }

    juce::ValueTree getNode() const { return node; }
    Kind getKind() const noexcept { return kind; }
    const juce::String& getLabel() const noexcept { return label; }
    bool isHovered() const noexcept { return hovered; }
    juce::DrawableButton& getDeleteButton() noexcept { return deleteButton; }
    juce::DrawableButton& getDownloadButton() noexcept { return downloadButton; }
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }
    // The label's colour as the last paint chose it, and the icon's square.
    juce::Colour getLastTextColour() const noexcept { return lastTextColour; }
    juce::Rectangle<float> getIconArea() const;
    int getLabelX() const;

    // The result of the administrator menu: 1 deletes the preset on the web service.
    static void myMenuCallback(int result, CustomTreeComponent* row);

private:
    void applyKind();
    void takeIcon(const juce::DrawablePath& source, bool shapeOnly);
    // The local file of the node's audio: juce::File() when none is known; `unknownAsset` is set
    // when the node names an asset the library does not have.
    juce::File findLocalFile(bool& unknownAsset);

    juce::ValueTree node;
    juce::DrawablePath icon;
    juce::String label;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::DrawableButton deleteButton{"Delete", juce::DrawableButton::ImageFitted};
    juce::DrawableButton downloadButton{"Download", juce::DrawableButton::ImageFitted};
    juce::DrawableButton buyButton{"Buy", juce::DrawableButton::ImageFitted};
    bool hovered = false;
    Kind kind = Kind::other;
    juce::Colour lastTextColour;
    // The library is asked over the web once per row for an asset it does not have, not at every
    // paint.
    bool assetAsked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomTreeComponent)
};
