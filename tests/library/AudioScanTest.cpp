#include "common/PictureChecks.h"
#include "LibraryTestSupport.h"

#include "library/ScanForAudioWindow.h"
#include "ui/look/LookTestSupport.h"

using namespace ovlin::test;

namespace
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

    void scan(juce::StringArray folders)
    {
        juce::FileSearchPath paths;
        for (const auto& f : folders)
            paths.add(juce::File(f));
        library->rescanLibrary(paths);
        waitUntilIdle();
    }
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

juce::File writeBytes(const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST_F(AudioScanTest, FilesAreSortedIntoSamplesAndTracksByLength)
{
    makeLibrary();
    writeAudio(root.getChildFile("Artist A/short.wav"), 59.9);
    writeAudio(root.getChildFile("Artist A/minute.wav"), 60.0);
    writeAudio(root.getChildFile("Artist B/hit.aif"), 0.5);
    writeAudio(root.getChildFile("Artist B/pad.flac"), 1.0);
    writeAudio(root.getChildFile("Artist B/voice.ogg"), 0.5, 8000.0);
    writeAudio(root.getChildFile("loop_p.wav"), 0.5);
    writeAudio(root.getChildFile("Tarnholt/direct.wav"), 0.5);
    writeAudio(root.getChildFile("Tarnholt/deeper/kept.wav"), 0.5);
    scan({root.getFullPathName()});

    EXPECT_EQ(titles(library->samplesTree).joinIntoString(","), "hit,kept,pad,short,voice");
    EXPECT_EQ(titles(library->tracksTree).joinIntoString(","), "minute");
    const auto sample = library->getItemWithPath(root.getChildFile("Artist A/short.wav").getFullPathName());
    EXPECT_TRUE(sample.hasType("Sample"));
    EXPECT_EQ(sample.getProperty("artist").toString(), "Artist A");
    EXPECT_NEAR((double) sample.getProperty("length"), 59.9, 1e-3);
    EXPECT_EQ(sample.getProperty("source").toString(), sample.getProperty("path").toString());
    const auto track = library->tracksTree.getChild(0);
    EXPECT_TRUE(track.hasType("Track"));
    EXPECT_EQ(track.getProperty("artist").toString(), "Artist A");

    // A second scan updates the nodes in place.
    scan({root.getFullPathName(), root.getFullPathName()});
    library->scanDirectory(root);
    waitUntilIdle();
    EXPECT_EQ(library->samplesTree.getNumChildren(), 5);
    EXPECT_EQ(library->tracksTree.getNumChildren(), 1);

    // An empty list empties both trees and files nothing.
    scan({});
    EXPECT_EQ(library->samplesTree.getNumChildren(), 0);
    EXPECT_EQ(library->tracksTree.getNumChildren(), 0);
}

TEST_F(AudioScanTest, DamagedAudioIsNeverFiled)
{
    makeLibrary();
    const auto good = writeAudio(root.getChildFile("good.wav"), 0.5);
    const auto goodBytes = bytesOf(good);

    juce::MemoryBlock hugeLength(goodBytes);
    // The data chunk's size field (after "data") claims far more than the file holds.
    const auto* raw = static_cast<const char*>(hugeLength.getData());
    for (size_t i = 0; i + 8 < hugeLength.getSize(); ++i)
        if (std::memcmp(raw + i, "data", 4) == 0)
        {
            const juce::uint32 claim = 0x7ffffff0;
            hugeLength.copyFrom(&claim, (int) i + 4, 4);
            break;
        }
    juce::MemoryBlock zeroRate(goodBytes);
    // The sample rate sits 12 bytes after the start of the "fmt " chunk.
    const auto* bytes = static_cast<const char*>(zeroRate.getData());
    for (size_t i = 0; i + 16 < zeroRate.getSize(); ++i)
        if (std::memcmp(bytes + i, "fmt ", 4) == 0)
        {
            const juce::uint32 zero = 0;
            zeroRate.copyFrom(&zero, (int) i + 12, 4);
            break;
        }

    writeBytes(root.getChildFile("empty.wav"), {});
    writeBytes(root.getChildFile("cut header.wav"), juce::MemoryBlock(goodBytes.getData(), 20));
    writeBytes(root.getChildFile("garbage.flac"), juce::MemoryBlock("fLaC garbage garbage garbage", 28));
    writeBytes(root.getChildFile("noise.aif"), juce::MemoryBlock("FORM\x00\x00\x00\x10"
                                                                 "AIFFjunkjunk",
                                                                 20));
    writeBytes(root.getChildFile("huge length.wav"), hugeLength);
    writeBytes(root.getChildFile("zero rate.wav"), zeroRate);
    // The build has no MP3 reader: MP3 files are files that no reader opens.
    writeBytes(root.getChildFile("song.mp3"), juce::MemoryBlock("ID3\x03\x00\x00\x00\x00\x00\x00", 10));

    scan({root.getFullPathName()});
    EXPECT_EQ(titles(library->samplesTree).joinIntoString(","), "good");
    EXPECT_EQ(library->tracksTree.getNumChildren(), 0);
    for (const auto& n : library->samplesTree)
        EXPECT_TRUE(std::isfinite((double) n.getProperty("length")) && (double) n.getProperty("length") > 0.0);

    auto huge = root.getChildFile("huge length.wav");
    EXPECT_FALSE(library->addAudio(huge, false).isValid());
    auto missing = root.getChildFile("missing.wav");
    EXPECT_FALSE(library->addSample(missing, false).isValid());
    EXPECT_FALSE(library->addTrack(missing, false).isValid());
}

TEST_F(AudioScanTest, PreviewsAndLinkCyclesAreSkipped)
{
    makeLibrary();
    writeAudio(root.getChildFile("a/one.wav"), 0.5);
    writeAudio(root.getChildFile("a/name p.wav"), 0.5); // " p" is a preview only inside downloads
    ASSERT_TRUE(root.createSymbolicLink(root.getChildFile("a/back to root"), true));
    writeAudio(downloadDirectory().getChildFile("clips/drum p.wav"), 0.5);
    writeAudio(downloadDirectory().getChildFile("clips/drum.wav"), 0.5);

    scan({root.getFullPathName(), downloadDirectory().getFullPathName()});
    EXPECT_EQ(titles(library->samplesTree).joinIntoString(","), "drum,name p,one");
}

TEST_F(AudioScanTest, TagsAndTrackUtilities)
{
    makeLibrary();
    juce::StringPairArray meta;
    meta.set(juce::WavAudioFormat::bwavDescription, "no artist tag");
    auto tagged = writeAudio(root.getChildFile("Folder/tagged.wav"), 0.5, 1000.0, meta);
    const auto sample = library->addSample(tagged, true);
    EXPECT_EQ(sample.getProperty("artist").toString(), "unknown");
    EXPECT_EQ(sample.getProperty("album").toString(), "unknown");

    // Duration in milliseconds at the file's own rate.
    auto longFile = writeAudio(root.getChildFile("Folder/long one.wav"), 61.0, 2000.0);
    auto track = library->addAudio(longFile, false);
    ASSERT_TRUE(track.hasType("Track"));
    juce::ValueTree info;
    library->updateTrackFileInfo(track, info);
    EXPECT_NEAR((float) track.getProperty("duration"), 61000.0f, 1.0f);

    juce::ValueTree details("info");
    details.setProperty("bpm", 120, nullptr);
    auto facts = details.getOrCreateChildWithName("track", nullptr);
    juce::ValueTree duration("duration");
    duration.setProperty("value", 2.5, nullptr);
    facts.appendChild(duration, nullptr);
    library->updateTrackFileInfo(track, details);
    EXPECT_EQ(track.getProperty("bpm").toString(), "120");
    EXPECT_NEAR((double) track.getProperty("duration"), 2500.0, 1e-6);

    // Paths given as file addresses.
    const auto samplePath = tagged.getFullPathName();
    EXPECT_EQ(library->getOrCreateTrackWithPath("file://localhost" + samplePath), library->getItemWithPath(samplePath));
    const auto other = root.getChildFile("Folder/other-file!.txt");
    other.replaceWithText("x");
    const auto made = library->getOrCreateTrackWithPath("file://localhost" + other.getFullPathName());
    EXPECT_EQ(made.getProperty("artist").toString(), "unknown");
    EXPECT_EQ(made.getProperty("filename").toString(), "otherfile");
    EXPECT_EQ(made.getParent(), library->tracksTree);
    EXPECT_FALSE(library->getOrCreateTrackWithPath("https://example.com/x.wav").isValid());
    EXPECT_FALSE(library->getOrCreateTrackWithPath(root.getChildFile("nothing.wav").getFullPathName()).isValid());
}

TEST_F(AudioScanTest, TheScanWindowRescansTheChosenFolders)
{
    StyleSheet look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    makeLibrary();
    writeAudio(root.getChildFile("x/clap.wav"), 0.5);
    library->samplesTree.appendChild(juce::ValueTree("stale"), nullptr);

    juce::Component::SafePointer<ScanForAudioWindow> window(new ScanForAudioWindow(library.get()));
    ASSERT_NE(window->getUI(), nullptr);
    EXPECT_EQ(window->getName(), "Scan for Audio");
    EXPECT_TRUE(window->isVisible());
    auto* ui = window->getUI();
    EXPECT_GE(ui->getWidth(), 350);
    juce::FileSearchPath paths;
    paths.add(root);
    ui->getPathList().setPath(paths);

    juce::Image sheet(juce::Image::ARGB, ui->getWidth() * 2, ui->getHeight(), true);
    juce::Graphics g(sheet);
    // The window's own background, which the panel leaves to it.
    g.fillAll(look.findColour(StyleSheet::backgroundColourId));
    auto centreOf = [&](const juce::Image& shot)
    { return shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2 - 60); };
    const auto idle = ui->createComponentSnapshot(ui->getLocalBounds());
    g.drawImageAt(idle, 0, 0);
    // The panel, its folder list (with the folder's path written in it) and its scan button drawn,
    // every label's text inside its box.
    EXPECT_TRUE(pictures::isDrawn(idle, idle.getBounds()));
    EXPECT_TRUE(pictures::isDrawn(idle, pictures::boundsIn(*ui, ui->getPathList()), 40));
    EXPECT_TRUE(pictures::isDrawn(idle, pictures::boundsIn(*ui, ui->getScanButton()), 10));
    pictures::expectLabelsFit(*ui, idle);

    {
        // The scan waits for the lock at its first file, so it is still running for the picture.
        const juce::ScopedLock sl(library->libraryLock);
        ui->getScanButton().triggerClick();
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return library->isScanning() && ui->isTimerRunning(); }));
        const auto scanning = ui->createComponentSnapshot(ui->getLocalBounds());
        g.drawImageAt(scanning, ui->getWidth(), 0);
        EXPECT_LT(centreOf(scanning).getBrightness(), centreOf(idle).getBrightness() * 0.5f + 0.01f);
    }
    // The trees are read under the library's lock while a scan may still file.
    EXPECT_TRUE(runMessagesUntil([&]
                                 {
                                     const juce::ScopedLock sl(library->libraryLock);
                                     return library->samplesTree.getNumChildren() == 1 && library->samplesTree.getChild(0).hasType("Sample") && !library->isScanning() && !ui->isTimerRunning(); }));
    EXPECT_EQ(library->samplesTree.getChild(0).getProperty("title").toString(), "clap");
    EXPECT_EQ(library->getLibraryPaths().getNumPaths(), 1);
    EXPECT_EQ(centreOf(ui->createComponentSnapshot(ui->getLocalBounds())), centreOf(idle));
    EXPECT_TRUE(writePng(sheet, picturesFolder().getChildFile("scan-for-audio.png")));

    window->closeButtonPressed();
    EXPECT_EQ(window.getComponent(), nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
