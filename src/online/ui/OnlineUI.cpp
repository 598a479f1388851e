/*
 * Gives the editor frame a maker function that builds an AccountUI for the account panel, then
 * registers the library screens; repeated calls return at once.
 */
#include "online/ui/OnlineUI.h"

#include "library/ui/LibraryUI.h"
#include "online/ui/AccountUI.h"
#include "ui/editor/AP_Layout.h"

void registerOnlineUI()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    AP_Layout::setPanelMaker(AP_Layout::Panel::account, [](InternalPlugin* p) -> std::unique_ptr<juce::Component>
                             { return std::make_unique<AccountUI>(p); });

    // The browser, save panel and the account window's pages.
    registerLibraryUI();
}
