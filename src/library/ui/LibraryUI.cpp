#include "library/ui/LibraryUI.h"

#include "library/ui/PresetSavePanel.h"
#include "ui/editor/AP_Layout.h"

void registerLibraryUI()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The preset browser and save panel of the frame's toolbar.
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetSave, [](InternalPlugin* processor) -> std::unique_ptr<juce::Component>
                             { return std::make_unique<PresetSavePanel>(processor); });

    // The account window's NEWS and GET UPDATES pages.
}
