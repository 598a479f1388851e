#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class LibraryManager;

// "Library Reader": loads the five library files into the manager's trees once, at start, holding
// libraryLock for its whole pass. A damaged or unreadable file is deleted and its tree stays empty;
// the other files still load. Stops between files when asked; the destructor waits 2000 ms.
class LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader(LibraryManager* manager);
    ~LibraryReader() override;

    void run() override;

    // While set, a reader waits (watching its exit flag) before it starts its pass, so tests can
    // end a library's life before it has read anything.
    static std::atomic<bool> holdBeforeReading;

private:
    juce::ValueTree libraryTree;
    LibraryManager* manager;

    JUCE_DECLARE_NON_COPYABLE(LibraryReader)
};
