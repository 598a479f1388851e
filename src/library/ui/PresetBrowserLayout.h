#pragma once

#include "library/SearchLayout.h"
#include "library/ui/PropertiesBox.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The content browser's window: the search body above, and below it the details strip of the
// selected result, which gives its room back to the body while nothing is selected. A window still
// open when the framework shuts down is deleted then. Message thread.
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::DeletedAtShutdown,
                            public juce::Timer
{
public:
    static constexpr int defaultWidth = 550, defaultHeight = 600;
    static constexpr int margin = 10;
    static constexpr int propertiesHeight = 40;

    explicit PresetBrowserLayout(InternalPlugin* plugin);
    ~PresetBrowserLayout() override;

    void selectionChanged(juce::ValueTree item);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button*) override {}
    void timerCallback() override {}

    InternalPlugin* plugin = nullptr;
    SearchLayout searchLayout;
    PropertiesBox propertiesBox;

    JUCE_DECLARE_NON_COPYABLE(PresetBrowserLayout)
};
