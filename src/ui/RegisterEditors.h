#pragma once

// Tells the engine how every processor gets its editor, and installs what the editors provide the
// engine through its hooks (the message window, the settings windows, the library's table rows).
// Called once at start-up by whatever holds processors and editors together: the plug-in's entry
// point, the tools, the benchmark and the editors' test suites. Message thread.
void registerEditors();
