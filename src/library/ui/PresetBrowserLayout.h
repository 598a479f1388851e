#pragma once

#include "library/ui/SearchLayout.h"
#include "library/ui/PropertiesBox.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The content browser's window: the search body on top and, under it, a details strip for the
// chosen result; with no choice the body takes the whole window. Deleted at shut-down if the user
// left it open. Message thread.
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
