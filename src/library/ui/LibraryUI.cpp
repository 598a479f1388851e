/*
 * Hands the editor frame and the account window small factory functions, so those two can create
 * the library's panels and pages without including their classes. Nothing is built during
 * registration; each maker creates a new component when called and passes ownership to its caller
 * through the returned pointer.
 */
#include "library/ui/LibraryUI.h"

#include "library/ui/NewsList.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "library/ui/UpdatePanel.h"
#include "online/ui/AccountUI.h"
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
    AP_Layout::setPanelMaker(AP_Layout::Panel::presetBrowser, [](InternalPlugin* plugin) -> std::unique_ptr<juce::Component>
                             {
                                 // A null plug-in yields no browser at all, while the save panel's
                                 // maker above passes its pointer on unchecked.
                                 if (plugin == nullptr)
                                     return nullptr;
                                 return std::make_unique<PresetBrowserLayout>(plugin); });

    // The account window's NEWS and GET UPDATES pages.
    AccountUI::setSectionPageMaker(AccountUI::Section::news, [](MySharedData&)
                                   { return std::make_unique<NewsList>(); });
    AccountUI::setSectionPageMaker(AccountUI::Section::getUpdates, [](MySharedData& shared)
                                   { return std::make_unique<UpdatePanel>(shared.getUserData()); });
}
