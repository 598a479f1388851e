#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What an editor embedded in a host's window (LV2 on Linux) does for the host's side of the
// embedding, on its own connection to the display so that nothing of JUCE's own is touched.
namespace ovlin::embedding
{
// Whether the window `nativeHandle` sits in a parent window smaller than itself: a host that
// sizes its embedding window from the view's size then shows only the part that fits.
// False where it cannot tell (no display, not X11).
bool isClippedByParent(void* nativeHandle);

// Tells a host that follows the embedded window's size the size again: a host that selects the
// window's structure events only after the window was first sized misses that size and keeps
// its embedding window at the size it saw first (seen with JUCE's LV2 hosting: a 1 x 1 parent,
// and the editor never appears). The window's border is set to one pixel and back, which
// changes nothing the window shows but sends the host the window's configuration again.
void resendConfiguration(void* nativeHandle);
} // namespace ovlin::embedding
