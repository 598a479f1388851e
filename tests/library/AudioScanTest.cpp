/*
 * Checks how a LibraryManager files real audio it finds on disk: what becomes a sample, what
 * becomes a track and what is left out. Each test makes a library, writes small files under root,
 * then either scans folders or hands single files to the add methods. The scan helper waits until
 * the library is idle, so the trees can be read right after it. Expected results are sorted title
 * lists and node counts, which do not depend on the order in which the scan meets the files.
 */
#include "AudioScanTestSupport.h"

using namespace ovlin::test;


// The limit between the two trees is 60 seconds, and 60.0 itself is already a track: 59.9 is filed
// as a sample, 60.0 as a track. Seven of the eight files last less than a minute, but only five
// become samples. loop_p.wav is left out for its "_p" ending, and Tarnholt/direct.wav is left out
// although kept.wav, one folder deeper in the same place, is filed.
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
    // The lookup uses the full path, the same string the scan stores under "path". The artist
    // checked below comes from the folder name, as the file is written without tags.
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
    // The root has now been scanned four times: once at first, twice through the doubled list and
    // once directly. The counts must still be 5 and 1, so a path already filed must not get a
    // second node.
    library->scanDirectory(root);
    waitUntilIdle();
    EXPECT_EQ(library->samplesTree.getNumChildren(), 5);
    EXPECT_EQ(library->tracksTree.getNumChildren(), 1);

    // An empty list empties both trees and files nothing.
    scan({});
    EXPECT_EQ(library->samplesTree.getNumChildren(), 0);
    EXPECT_EQ(library->tracksTree.getNumChildren(), 0);
}

// Each bad file starts from a different kind of damage, and good.wav lies among them to show that
// one bad file does not stop the scan. The damaged WAV files are made from copies of its bytes, so
// they differ from a readable file only in the place that is changed.
TEST_F(AudioScanTest, DamagedAudioIsNeverFiled)
{
    makeLibrary();
    const auto good = writeAudio(root.getChildFile("good.wav"), 0.5);
    const auto goodBytes = bytesOf(good);

    juce::MemoryBlock hugeLength(goodBytes);
    // The data chunk's size field (after "data") claims far more than the file holds.
    const auto* raw = static_cast<const char*>(hugeLength.getData());
    // The bound i + 8 keeps the four tag bytes and the four size bytes after them inside the
    // block, so the copy at i + 4 cannot run past the end.
    for (size_t i = 0; i + 8 < hugeLength.getSize(); ++i)
        if (std::memcmp(raw + i, "data", 4) == 0)
        {
            const juce::uint32 claim = 0x7ffffff0;
            // The value is copied in the byte order of the machine, which matches the
            // little-endian WAV field only on a little-endian host. The block keeps its size; only
            // these four bytes change.
            hugeLength.copyFrom(&claim, (int) i + 4, 4);
            break;
        }
    juce::MemoryBlock zeroRate(goodBytes);
    // The sample rate sits 12 bytes after the start of the "fmt " chunk.
    const auto* bytes = static_cast<const char*>(zeroRate.getData());
    // The offset 12 is the sum of the tag (4), the chunk size (4), the format code (2) and the
    // channel count (2). The bound i + 16 leaves room for the four rate bytes that follow.
    for (size_t i = 0; i + 16 < zeroRate.getSize(); ++i)
        if (std::memcmp(bytes + i, "fmt ", 4) == 0)
        {
            const juce::uint32 zero = 0;
            zeroRate.copyFrom(&zero, (int) i + 12, 4);
            break;
        }

    writeBytes(root.getChildFile("empty.wav"), {});
    // Twenty bytes hold the 12-byte RIFF/WAVE opening and 8 more, too few for a whole format
    // chunk.
    writeBytes(root.getChildFile("cut header.wav"), juce::MemoryBlock(goodBytes.getData(), 20));
    writeBytes(root.getChildFile("garbage.flac"), juce::MemoryBlock("fLaC garbage garbage garbage", 28));
    // The literal is split because a hex escape takes in as many hex digits as follow: joined,
    // "\x10A" would be read as one escape. The length 20 (8 + 12) is passed because the text
    // contains zero bytes, where a plain C string would end.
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
    // A length worked out with a rate of zero would be infinite or not a number, and either would
    // make comparisons with the 60 second limit meaningless. This holds for whatever was filed,
    // apart from the title check above.
    for (const auto& n : library->samplesTree)
        EXPECT_TRUE(std::isfinite((double) n.getProperty("length")) && (double) n.getProperty("length") > 0.0);

    // The add methods are also called directly, without a scan before them, so they must refuse
    // unreadable and missing files themselves and return an invalid tree.
    auto huge = root.getChildFile("huge length.wav");
    EXPECT_FALSE(library->addAudio(huge, false).isValid());
    auto missing = root.getChildFile("missing.wav");
    EXPECT_FALSE(library->addSample(missing, false).isValid());
    EXPECT_FALSE(library->addTrack(missing, false).isValid());
}

// The link inside "a" points back to root, so a scan that followed it would meet one.wav again
// under ever longer paths. The expected list has "one" a single time. "name p" stays because it
// lies outside the downloads, while "drum p" in the downloads is dropped and "drum" beside it is
// kept.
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
    // Some metadata is set, but none that names an artist. The result is "unknown" and not
    // "Folder", unlike the scanned files of the first test, which took the folder's name.
    meta.set(juce::WavAudioFormat::bwavDescription, "no artist tag");
    auto tagged = writeAudio(root.getChildFile("Folder/tagged.wav"), 0.5, 1000.0, meta);
    const auto sample = library->addSample(tagged, true);
    EXPECT_EQ(sample.getProperty("artist").toString(), "unknown");
    EXPECT_EQ(sample.getProperty("album").toString(), "unknown");

    // Duration in milliseconds at the file's own rate.
    auto longFile = writeAudio(root.getChildFile("Folder/long one.wav"), 61.0, 2000.0);
    auto track = library->addAudio(longFile, false);
    ASSERT_TRUE(track.hasType("Track"));
    // An invalid tree stands for "no details known", so the duration has to come from the file.
    juce::ValueTree info;
    library->updateTrackFileInfo(track, info);
    EXPECT_NEAR((float) track.getProperty("duration"), 61000.0f, 1.0f);

    juce::ValueTree details("info");
    details.setProperty("bpm", 120, nullptr);
    auto facts = details.getOrCreateChildWithName("track", nullptr);
    // The duration in the details is a child node with a value in seconds. It wins over the one
    // measured from the file: 2.5 becomes 2500 ms and replaces 61000.
    juce::ValueTree duration("duration");
    duration.setProperty("value", 2.5, nullptr);
    facts.appendChild(duration, nullptr);
    library->updateTrackFileInfo(track, details);
    EXPECT_EQ(track.getProperty("bpm").toString(), "120");
    EXPECT_NEAR((double) track.getProperty("duration"), 2500.0, 1e-6);

    // Paths given as file addresses.
    const auto samplePath = tagged.getFullPathName();
    // Two ValueTrees are equal only when they refer to the same node, so this shows that the
    // existing sample is returned and no track is made for it.
    EXPECT_EQ(library->getOrCreateTrackWithPath("file://localhost" + samplePath), library->getItemWithPath(samplePath));
    const auto other = root.getChildFile("Folder/other-file!.txt");
    other.replaceWithText("x");
    const auto made = library->getOrCreateTrackWithPath("file://localhost" + other.getFullPathName());
    EXPECT_EQ(made.getProperty("artist").toString(), "unknown");
    // The stored name loses the extension and the characters "-" and "!". The file need not be
    // audio to get a track here; it only has to exist, as the last check shows.
    EXPECT_EQ(made.getProperty("filename").toString(), "otherfile");
    EXPECT_EQ(made.getParent(), library->tracksTree);
    EXPECT_FALSE(library->getOrCreateTrackWithPath("https://example.com/x.wav").isValid());
    EXPECT_FALSE(library->getOrCreateTrackWithPath(root.getChildFile("nothing.wav").getFullPathName()).isValid());
}

