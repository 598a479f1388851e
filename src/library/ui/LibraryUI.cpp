#include "library/ui/LibraryUI.h"

void registerLibraryUI()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The preset browser and save panel of the frame's toolbar.

    // The account window's NEWS and GET UPDATES pages.
}
