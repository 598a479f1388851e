#include "library/ui/LibraryUI.h"

#include "library/ui/PresetBrowserLayout.h"
#include "ui/editor/AP_Layout.h"

void registerLibraryUI()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The preset browser and save panel of the frame's toolbar.
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetBrowser, [](InternalPlugin* plugin) -> std::unique_ptr<juce::Component>
                             {
                                 if (plugin == nullptr)
                                     return nullptr;
                                 return std::make_unique<PresetBrowserLayout>(plugin); });

    // The account window's NEWS and GET UPDATES pages.
}
