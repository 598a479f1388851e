#pragma once

// Wires the account screens into the editor frame (its "My Account" panel). Idempotent; called
// from the program's one UI registration, once per process before any editor opens.
void registerOnlineUI();
