#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>

class LibraryManager;

// "Audio Scanner": walks its folders (recursively, following links, each real folder once) and
// files every readable audio file as a track (60 s or more) or a sample. It files nothing before
// the library has loaded, since the reader replaces whole trees, and takes libraryLock per file.
// Stops before the next file when asked; the destructor waits 1000 ms.
class AudioScanner : public juce::Thread
{
public:
    AudioScanner(LibraryManager* manager, juce::StringArray folders);
    ~AudioScanner() override;

    void run() override;
    const juce::StringArray& getFolders() const noexcept { return folders; }

private:
    void scanFolder(const juce::File& folder, std::set<std::string>& visited, const juce::String& wildcard);
    void scanFile(const juce::File& file);

    LibraryManager* manager;
    juce::StringArray folders;

    JUCE_DECLARE_NON_COPYABLE(AudioScanner)
};
