#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The browser's one-line strip about the focused result: its title, pack and author, and for
// presets and clips a "Load" button (a clip not yet on disk is fetched instead). Message thread.
class PropertiesBox : public ColorShiftingComponent,
                      public juce::Button::Listener
{
public:
    explicit PropertiesBox(InternalPlugin* plugin);
    ~PropertiesBox() override;

    void setItem(juce::ValueTree node);
    // The line the strip shows for the item.
    juce::String getText() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    juce::ValueTree item;
    juce::TextButton loadButton{"Load"};
    InternalPlugin* plugin = nullptr;

private:
    void hideBrowser();

    JUCE_DECLARE_NON_COPYABLE(PropertiesBox)
};
