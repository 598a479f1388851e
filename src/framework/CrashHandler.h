#pragma once

// The crash handler: on a fatal signal it writes the crash stack as text to "crashLog" in the
// user's application folder (the web client uploads it once next time), then restores the handler
// that was there before and raises the signal again, so a host's own crash handling still runs.
//
// JUCE's SystemStats::setApplicationCrashHandler cannot do that: it installs with signal(), keeps
// no previous handler and kills the process after the callback. So the handlers are installed
// here with sigaction and the previous actions kept.
//
// Installed once per process (MySharedData does it when it is made); any thread.
void installCrashHandler();
// The handler itself (async-signal-safe: the file's path is prepared at installation).
void myCrashHandlerFunction(int signalNumber);
