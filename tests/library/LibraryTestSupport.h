#pragma once

#include "common/TestHelpers.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/TreeStream.h"
#include "library/LibraryManager.h"
#include "library/LibraryReader.h"
#include "framework/EditorMakers.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace ovlin::test
{
template <typename Condition>
bool runMessagesUntil(Condition done, int boundMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

// The messages the library shows the user, taken at the engine's message-window hook (the engine
// suites have no editors to show them). Any thread may show one.
struct ShownMessages
{
    static ShownMessages& get()
    {
        static ShownMessages messages;
        return messages;
    }
    void record()
    {
        clear();
        EditorMakers::setToastFunction([this](const juce::String& text)
                                       {
                                           const std::lock_guard<std::mutex> lock(mutex);
                                           texts.add(text); });
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        texts.clear();
    }
    juce::StringArray all()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    std::mutex mutex;
    juce::StringArray texts;
};

// The texts the library has shown since the test began (after letting posted messages run).
inline juce::StringArray toastTexts()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return ShownMessages::get().all();
}

// The machine-wide folder of these tests, inside the private HOME.
inline juce::File testFactoryDir() { return testHome().getChildFile("factory"); }

// Counts the change messages a broadcaster delivers on the message thread.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter(juce::ChangeBroadcaster& b) : source(b) { source.addChangeListener(this); }
    ~ChangeCounter() override { source.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    juce::ChangeBroadcaster& source;
    int count = 0;
};

// A pack record of the product "Ovlin EQ" as the service's "presets/get_pack/" gives it, with
// presets "<name> 0" to "<name> <count - 1>", merged into the library.
inline void addPackRecord(LibraryManager& library, int id, const juce::String& name, int presetCount)
{
    juce::ValueTree record("response");
    record.setProperty("id", id, nullptr);
    record.setProperty("name", name, nullptr);
    record.setProperty("plugin", "Ovlin EQ", nullptr);
    juce::ValueTree names("presets");
    for (int i = 0; i < presetCount; ++i)
        names.setProperty(juce::String(i), name + " " + juce::String(i), nullptr);
    record.appendChild(names, nullptr);
    library.updatePackMeta("Ovlin EQ", record);
}

// Every library test starts in empty application folders, with no message shown yet.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShownMessages::get().record();
        setFactoryAppDirOverride(testFactoryDir());
        clearFolders();
    }
    void TearDown() override
    {
        library.reset();
        LibraryReader::holdBeforeReading = false;
        clearFolders();
        setFactoryAppDirOverride({});
    }
    static void clearFolders()
    {
        appDir().deleteRecursively();
        testFactoryDir().deleteRecursively();
    }

    // A library that has read its files and finished its first scan.
    LibraryManager& makeLibrary()
    {
        library = std::make_unique<LibraryManager>();
        waitUntilIdle();
        return *library;
    }
    void waitUntilIdle()
    {
        EXPECT_TRUE(runMessagesUntil([this]
                                     { return library->isLibraryLoaded() && !library->isScanning(); }));
        // Deliver what the threads have broadcast.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    static void writeTreeFile(const juce::File& file, const juce::ValueTree& tree)
    {
        ASSERT_TRUE(StateFiles::writeAtomically(file, TreeStream::write(tree)));
    }
    static juce::ValueTree readTreeFile(const juce::File& file)
    {
        const auto bytes = StateFiles::readFile(file);
        return bytes.has_value() ? TreeStream::read(*bytes) : juce::ValueTree();
    }
    static juce::MemoryBlock bytesOf(const juce::File& file)
    {
        return StateFiles::readFile(file).value_or(juce::MemoryBlock());
    }

    // A mono 16-bit file of `seconds` of a quiet sine at `rate` in the format of the extension
    // (".wav", ".aif", ".flac", ".ogg"), with optional metadata.
    static juce::File writeAudio(const juce::File& file, double seconds, double rate = 1000.0, const juce::StringPairArray& metadata = {})
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension(".wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else if (file.hasFileExtension(".aif;.aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else if (file.hasFileExtension(".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::OggVorbisAudioFormat>();

        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), rate, 1, 16, metadata, 0));
        EXPECT_NE(writer, nullptr) << file.getFullPathName();
        if (writer == nullptr)
            return file;
        stream.release();
        const int n = (int) std::llround(seconds * rate);
        juce::AudioBuffer<float> buffer(1, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, 0.1f * std::sin(0.05f * (float) i));
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
        return file;
    }

    std::unique_ptr<LibraryManager> library;
};
} // namespace ovlin::test
