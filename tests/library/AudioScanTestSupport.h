/*
 * Gives each test an empty audio folder and helpers that scan folders, list titles and write raw
 * bytes.
 */
#pragma once

#include "LibraryTestSupport.h"

// A library in a folder of audio files of known lengths, and what its scan files.
namespace ovlin::test
{
class AudioScanTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        root = testHome().getChildFile("audio");
        root.deleteRecursively();
        root.createDirectory();
    }
    void TearDown() override
    {
        root.deleteRecursively();
        LibraryTest::TearDown();
    }

    // Returns only once the library is idle, so callers can read the trees at once.
    void scan(juce::StringArray folders)
    {
        juce::FileSearchPath paths;
        for (const auto& f : folders)
            paths.add(juce::File(f));
        library->rescanLibrary(paths);
        waitUntilIdle();
    }
    // Sorted, as tree order need not be alphabetical. The sort minds case: "B" comes before "a".
    juce::StringArray titles(const juce::ValueTree& tree) const
    {
        juce::StringArray names;
        for (const auto& n : tree)
            names.add(n.getProperty("title").toString());
        names.sort(false);
        return names;
    }

    juce::File root;
};

// Makes missing parent folders first, since the write needs them.
inline juce::File writeBytes(const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}
} // namespace ovlin::test
