#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The browser's search field: a label edited on a single click that shows its placeholder while
// empty, a magnifier while it holds no search, and a clear mark at its right end once it does.
// Message thread.
class SearchBox : public juce::Label,
                  public juce::FocusChangeListener
{
public:
    SearchBox(const juce::String& name, const juce::String& placeholder);
    ~SearchBox() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void textWasChanged() override;
    void editorShown(juce::TextEditor* editor) override;
    void globalFocusChanged(juce::Component*) override {}

    juce::String placeholderText;
};
