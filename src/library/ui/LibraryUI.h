#pragma once

// Registers the browser's, the save panel's and the account window's library pages with the editor
// frame and the account window. Idempotent; called from the one registration the shared data runs.
void registerLibraryUI();
