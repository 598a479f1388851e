/*
 * Tests AudioClip against real audio files, checking loading, fades, saving, the RMS cache, scene
 * properties, damaged input and the loader thread. The helpers at the top write tones with JUCE's
 * writers into one shared folder under the test home, and the tests then load, save or query them
 * through a clip. Passing true as the second argument of loadFileToClip lets a test check the
 * result straight after the call. Passing false leaves the work to the clip's thread, so the test
 * must pump messages until it ends. Sample access goes through clip.getLock(), because the loader
 * can replace the buffer. File names must differ between tests that need different content, since
 * writeTone replaces an existing file of the same name.
 */
#include "dsp/clips/AudioClip.h"
#include "ClipTestSupport.h"
#include "common/TestHelpers.h"
#include "framework/SharedDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace ovlin::test::clips;

namespace
{
// Creates the folder on each call, which does nothing when it is already there, so no test depends
// on another having run first.
juce::File clipFolder()
{
    auto folder = ovlin::test::testHome().getChildFile("clips");
    folder.createDirectory();
    return folder;
}

// Lets the message loop deliver change messages until the condition holds (or a generous limit).
bool pumpUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    // The condition is tested before the clock, so one that already holds returns true without
    // dispatching anything.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Change messages are posted to the message thread, which is the one waiting here.
        // Sleeping instead would keep them queued and the condition could never see them.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Counts delivered change messages. A plain int is enough because the callback runs on the message
// thread, the same one that reads the count inside pumpUntil.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

// Selects both the writer and the extension of a test file. A new kind needs a case in formatFor
// and in extensionFor, and perhaps its own bit depth in writeTone; without the first, formatFor
// returns null and writeTone would dereference it.
enum class Kind
{
    wav,
    aiff,
    flac,
    ogg
};

std::unique_ptr<juce::AudioFormat> formatFor(Kind kind)
{
    switch (kind)
    {
        case Kind::wav:
            return std::make_unique<juce::WavAudioFormat>();
        case Kind::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case Kind::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case Kind::ogg:
            return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return nullptr;
}

const char* extensionFor(Kind kind)
{
    switch (kind)
    {
        case Kind::wav:
            return ".wav";
        case Kind::aiff:
            return ".aif";
        case Kind::flac:
            return ".flac";
        case Kind::ogg:
            return ".ogg";
    }
    return "";
}

// A 1 kHz sine at half scale (the right channel at a quarter), written by JUCE's own writer.
juce::File writeTone(const juce::String& name, Kind kind, int channels, double rate, int frames, float startValue = 0.0f)
{
    auto f = clipFolder().getChildFile(name + extensionFor(kind));
    // A FileOutputStream appends to a file that exists, so a leftover from an earlier run or loop
    // pass would end up in front of the new header.
    f.deleteFile();
    auto format = formatFor(kind);
    auto stream = std::make_unique<juce::FileOutputStream>(f);
    // FLAC is written at 24 bits and the others at 16. The last argument of createWriterFor is a
    // quality index, which is set for Ogg alone.
    const int bits = kind == Kind::ogg ? 16 : (kind == Kind::flac ? 24 : 16);
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), rate, (unsigned) channels, bits, {}, kind == Kind::ogg ? 5 : 0));
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr)
        return f;
    // A writer that was created owns the stream, so the unique_ptr must let go of it or it would
    // be deleted twice. On failure the stream stays ours, which is why the release comes after the
    // null check.
    stream.release();
    juce::AudioBuffer<float> b(channels, frames);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            b.setSample(c, k, (c == 0 ? 0.5f : 0.25f) * (float) std::sin(juce::MathConstants<double>::twoPi * 1000.0 * k / rate) + startValue);
    // The writer completes the header when it is destroyed, which happens before the caller
    // receives the file. With frames at 0 this leaves a valid header without audio, as the damaged
    // file test needs.
    writer->writeFromAudioSampleBuffer(b, 0, frames);
    return f;
}

// Fills the left channel with one level and the right with another. For a mono buffer the right
// level is ignored.
juce::AudioBuffer<float> constant(int channels, int frames, float left, float right)
{
    juce::AudioBuffer<float> b(channels, frames);
    for (int k = 0; k < frames; ++k)
    {
        b.setSample(0, k, left);
        if (channels > 1)
            b.setSample(1, k, right);
    }
    return b;
}

// Gives the whole content for byte comparison; a file that cannot be read gives an empty block.
juce::MemoryBlock bytesOf(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return m;
}

// Returns null when no registered format recognises the content, so callers must check before
// using the reader. The reader owns the stream and keeps the file open until it is destroyed.
std::unique_ptr<juce::AudioFormatReader> readBack(const juce::File& f)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    // By content, as the clip reads: a FLAC saved under ".ogg" is still a FLAC.
    return std::unique_ptr<juce::AudioFormatReader>(m.createReaderFor(std::make_unique<juce::FileInputStream>(f)));
}
} // namespace

// Every format and layout loads on the loader thread, converted to the engine rate.
TEST(AudioClip, LoadsEveryFormatAtTheEngineRate)
{
    struct Case
    {
        Kind kind;
        int channels;
        double rate;
    };
    const Case cases[] = {
        {Kind::wav, 1, 44100.0},
        {Kind::wav, 2, 48000.0},
        {Kind::wav, 2, 96000.0},
        {Kind::aiff, 1, 96000.0},
        {Kind::aiff, 2, 44100.0},
        {Kind::flac, 2, 44100.0},
        {Kind::flac, 1, 48000.0},
        {Kind::ogg, 2, 44100.0},
        {Kind::ogg, 1, 48000.0},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // The cast applies before the division, so this is half a second of audio: 44100 gives
        // 22050 frames.
        const int frames = (int) c.rate / 2;
        // The index keeps the names apart, so two cases of the same kind do not share a file.
        const auto f = writeTone("tone" + juce::String(index++), c.kind, c.channels, c.rate, frames);
        AudioClip clip;
        ChangeCounter changes;
        clip.addChangeListener(&changes);
        clip.setEngineSampleRate(48000.0f);
        EXPECT_TRUE(clip.loadFileToClip(f, false));
        // Both parts matter: loading can be over before its change message is delivered, and the
        // count shows that listeners really hear about the load.
        ASSERT_TRUE(pumpUntil([&]
                              { return !clip.isLoading() && changes.count > 0; }))
            << f.getFileName();
        // The counter is declared after the clip and so is destroyed first; removing it keeps the
        // clip from holding a dangling listener.
        clip.removeChangeListener(&changes);

        // Each case lasts half a second, so the result is 24000 frames throughout, for instance
        // 48000 * 22050 / 44100 or 48000 * 48000 / 96000.
        const int expected = (int) std::ceil(48000.0 * frames / c.rate);
        const juce::ScopedLock sl(clip.getLock());
        const auto& b = clip.getBuffer();
        ASSERT_EQ(b.getNumChannels(), 2);
        ASSERT_EQ(b.getNumSamples(), expected) << f.getFileName();
        EXPECT_EQ(clip.getFile(), f);
        EXPECT_FLOAT_EQ(clip.getProgress(), 1.0f);
        EXPECT_FLOAT_EQ(clip.getBufferSampleRate(), 48000.0f);
        // Ogg is lossy, so its level may drift further from the written one.
        const double tolerance = c.kind == Kind::ogg ? 0.5 : 0.1;
        // Leaves out 2000 samples at both ends, so 20000 are measured and effects at the edges,
        // such as fades, stay out of the level. Half scale is about -6.02 dB.
        EXPECT_NEAR(toneDb(b.getReadPointer(0) + 2000, expected - 4000, 1000.0 / 48000.0), 20.0 * std::log10(0.5), tolerance) << f.getFileName();
        // A mono file is copied to both sides, so its right channel has the left level; a stereo
        // file has a quarter there, about -12.04 dB.
        const double rightDb = 20.0 * std::log10(c.channels == 1 ? 0.5 : 0.25);
        EXPECT_NEAR(toneDb(b.getReadPointer(1) + 2000, expected - 4000, 1000.0 / 48000.0), rightDb, tolerance) << f.getFileName();
    }
}

// No engine rate is set here, so it stays at zero and the 10000 frames at 44100 Hz arrive without
// conversion.
TEST(AudioClip, EngineRateZeroKeepsTheFileRate)
{
    const auto f = writeTone("native", Kind::wav, 2, 44100.0, 10000);
    AudioClip clip;
    EXPECT_TRUE(clip.loadFileToClip(f, true));
    EXPECT_EQ(clip.getNumSamples(), 10000);
    EXPECT_FLOAT_EQ(clip.getBufferSampleRate(), 44100.0f);

    // Loading the current file again returns at once and reloads nothing.
    auto other = constant(2, 3000, 0.0f, 0.0f);
    // setBuffer swaps the samples but keeps the clip's file. The 3000 frames act as a marker: a
    // real reload would bring the count back to 10000.
    clip.setBuffer(other);
    EXPECT_TRUE(clip.loadFileToClip(f, true));
    EXPECT_EQ(clip.getNumSamples(), 3000);
    EXPECT_FALSE(clip.isLoading());
}

// At 44100 Hz a fade is 441 samples long, and it is applied only at an end whose outermost sample
// is not zero. A buffer must have room for both fades, 882 samples, or it gets none.
TEST(AudioClip, FadesAtTheEnds)
{
    struct Case
    {
        int frames;
        float first, last;
        bool fadeIn, fadeOut;
        const char* label;
    };
    const Case cases[] = {
        {4000, 0.3f, 0.3f, true, true, "non-zero ends fade"},
        {4000, 0.0f, 0.0f, false, false, "zero ends stay"},
        {4000, 0.3f, 0.0f, true, false, "only the start"},
        {881, 0.3f, 0.3f, false, false, "shorter than two fades"},
        {882, 0.3f, 0.3f, true, true, "exactly two fades"},
    };
    for (const auto& c : cases)
    {
        AudioClip clip;
        clip.setEngineSampleRate(44100.0f);
        auto b = constant(2, c.frames, 0.3f, 0.3f);
        // Only the outermost samples vary between cases while the inside stays at 0.3, so the
        // checks show that those samples decide whether an end fades.
        b.setSample(0, 0, c.first);
        b.setSample(1, 0, c.first);
        b.setSample(0, c.frames - 1, c.last);
        b.setSample(1, c.frames - 1, c.last);
        clip.setBuffer(b);
        const juce::ScopedLock sl(clip.getLock());
        const auto& out = clip.getBuffer();
        for (int ch = 0; ch < 2; ++ch)
        {
            // The gain at sample i of the fade-in is i / 441, so sample 1 is almost silent and
            // sample 440 almost at full level.
            EXPECT_FLOAT_EQ(out.getSample(ch, 1), c.fadeIn ? 0.3f / 441.0f : 0.3f) << c.label;
            EXPECT_FLOAT_EQ(out.getSample(ch, 440), c.fadeIn ? 0.3f * 440.0f / 441.0f : 0.3f) << c.label;
            // The fade-out covers the last 441 samples, so the last sample but one is at position
            // 439 and has a gain of 1 - 439/441 = 2/441.
            EXPECT_FLOAT_EQ(out.getSample(ch, c.frames - 2), c.fadeOut ? 0.3f * (1.0f - 439.0f / 441.0f) : 0.3f) << c.label;
        }
    }

    // A mono buffer plays on both sides.
    AudioClip clip;
    // This clip has no engine rate and so no fades, which lets the check below ask for exactly
    // 0.7.
    auto mono = constant(1, 100, 0.7f, 0.0f);
    clip.setBuffer(mono);
    const juce::ScopedLock sl(clip.getLock());
    EXPECT_EQ(clip.getBuffer().getNumChannels(), 2);
    EXPECT_EQ(clip.getBuffer().getSample(1, 50), 0.7f);
}

// The extension picks the writer: .wav gives 32 bits, .aif and .aiff give 24-bit AIFF, and the
// other names here, .ogg and no extension included, give 24-bit FLAC.
TEST(AudioClip, SavesInChunksWithTheWriterOfTheExtension)
{
    struct Case
    {
        const char* name;
        const char* formatName;
        int bits;
    };
    const Case cases[] = {
        {"saved.wav", "WAV file", 32},
        {"saved.aif", "AIFF file", 24},
        {"saved.aiff", "AIFF file", 24},
        {"saved.flac", "FLAC file", 24},
        {"saved.ogg", "FLAC file", 24},
        {"saved", "FLAC file", 24},
    };
    AudioClip clip;
    clip.setEngineSampleRate(48000.0f);
    juce::AudioBuffer<float> b(2, 5000);
    for (int k = 0; k < 5000; ++k)
    {
        b.setSample(0, k, 0.5f * (float) std::sin(0.01 * k) * (float) k / 5000.0f);
        b.setSample(1, k, -0.25f * (float) std::sin(0.02 * k) * (float) k / 5000.0f);
    }
    clip.setBuffer(b);
    // The reference is copied from the clip rather than taken from b, because setBuffer may fade
    // the ends. The copy is made under the lock, which is released before the saves begin.
    juce::AudioBuffer<float> kept;
    {
        const juce::ScopedLock sl(clip.getLock());
        kept.makeCopyOf(clip.getBuffer());
    }
    for (const auto& c : cases)
    {
        const auto f = clipFolder().getChildFile(c.name);
        clip.saveClipToFile(f);
        // Saving also makes the target the clip's current file.
        EXPECT_EQ(clip.getFile(), f);
        auto reader = readBack(f);
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_EQ(reader->getFormatName(), juce::String(c.formatName)) << c.name;
        EXPECT_EQ((int) reader->bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(reader->lengthInSamples, 5000) << c.name;
        EXPECT_EQ(reader->sampleRate, 48000.0);
        juce::AudioBuffer<float> back(2, 5000);
        reader->read(&back, 0, 5000, 0, true, true);
        // One 24-bit step is 2^-23, about 1.2e-7, so 1.0e-6 allows a few steps of rounding. The
        // 32-bit limit is far below such a step, so a WAV that lost precision to 24 bits would
        // fail.
        for (int k = 0; k < 5000; k += 7)
            ASSERT_NEAR(back.getSample(1, k), kept.getSample(1, k), c.bits == 24 ? 1.0e-6f : 1.0e-9f) << c.name << " " << k;

        // And it loads back into a clip by its content, whatever its extension.
        AudioClip again;
        // The engine rate equals the file's rate, so no conversion changes the 5000 frames.
        again.setEngineSampleRate(48000.0f);
        EXPECT_TRUE(again.loadFileToClip(f, true));
        EXPECT_EQ(again.getNumSamples(), 5000) << c.name;
    }
}

// A stop request during a save deletes only the unfinished copy; the old file is intact.
TEST(AudioClip, AnInterruptedSaveLeavesTheOldFile)
{
    const auto f = writeTone("precious", Kind::wav, 2, 48000.0, 4000);
    const auto before = bytesOf(f);
    AudioClip clip;
    clip.setEngineSampleRate(48000.0f);
    // The new content differs from the file in length and level, so a save that did go through
    // would change the bytes.
    auto b = constant(2, 10000, 0.1f, 0.1f);
    clip.setBuffer(b);
    // The loader thread is not running here; the flag is simply set in advance, and the save,
    // which runs on the calling thread, finds it.
    clip.signalThreadShouldExit();
    clip.saveClipToFile(f);
    EXPECT_EQ(bytesOf(f), before);
    // The wildcard also matches a temporary copy whose name starts like the target's, so a count
    // of 1 means that none was left behind.
    EXPECT_EQ(clipFolder().findChildFiles(juce::File::findFiles, false, "precious*").size(), 1);

    // A clip whose rate is unknown cannot write: nothing is created.
    AudioClip unknown;
    auto c = constant(2, 100, 0.1f, 0.1f);
    unknown.setBuffer(c);
    const auto nowhere = clipFolder().getChildFile("unknown rate.wav");
    unknown.saveClipToFile(nowhere);
    EXPECT_FALSE(nowhere.exists());
}

// The cache holds one cell more than the whole blocks in the buffer: 4096 / 512 + 1 = 9 and, after
// the finer query, 4096 / 256 + 1 = 17.
TEST(AudioClip, RmsCacheCellsAndQueries)
{
    AudioClip clip; // engine rate 0: no fades, so every cell holds the plain level
    auto b = constant(2, 4096, 0.5f, 0.25f);
    clip.setBuffer(b);
    EXPECT_EQ(clip.getCacheBlockSize(), 512.0f);
    EXPECT_EQ(clip.getNumCachedCells(), 9);

    // A finer query rebuilds the cache at that size first.
    EXPECT_NEAR(clip.getCachedRMS(1024, 256, 0), 0.5f, 1.0e-6f);
    EXPECT_EQ(clip.getCacheBlockSize(), 256.0f);
    EXPECT_EQ(clip.getNumCachedCells(), 17);
    EXPECT_NEAR(clip.getCachedRMS(1024, 256, 1), 0.25f, 1.0e-6f);
    // Channel -1 gives the mean of both sides: (0.5 + 0.25) / 2 = 0.375.
    EXPECT_NEAR(clip.getCachedRMS(1024, 256, -1), 0.375f, 1.0e-6f);
    // A start before the clip, a start past its 4096 samples and an empty range each give 0 rather
    // than reading outside the cache.
    EXPECT_EQ(clip.getCachedRMS(-1, 256, 0), 0.0f);
    EXPECT_EQ(clip.getCachedRMS(5000, 256, 0), 0.0f);
    EXPECT_EQ(clip.getCachedRMS(100, 0, 0), 0.0f);

    // Cells outside the cache count as silence.
    std::vector<float> values(8, 0.0f);
    // Position 0 falls in the middle of the array: values 0 to 3 lie before the clip and stay at
    // 0, while 4 to 7 get the mean of both channels.
    clip.addToArray(values.data(), 0, 8, 4096);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[(size_t) i], 0.0f) << i;
    for (int i = 4; i < 8; ++i)
        EXPECT_NEAR(values[(size_t) i], 0.375f, 1.0e-6f) << i;
    std::vector<float> far(4, 0.0f);
    clip.addToArray(far.data(), 1000000, 4, 64);
    for (float v : far)
        EXPECT_EQ(v, 0.0f);

    // Clearing drops the cells but not the block size, so the refresh gives 17 cells at 256
    // samples and not the initial 9.
    clip.clearRMS();
    EXPECT_EQ(clip.getNumCachedCells(), 0);
    clip.refreshFullRMS();
    EXPECT_EQ(clip.getNumCachedCells(), 17);
}

TEST(AudioClip, SceneKeys)
{
    // The lengths identify the files: 2000 frames for a, 3000 for b and 1000 for the clip's
    // starting file. No engine rate is set, so the counts survive loading.
    const auto a = writeTone("scene a", Kind::wav, 2, 48000.0, 2000);
    const auto b = writeTone("scene b", Kind::flac, 2, 48000.0, 3000);
    const auto folder = clipFolder();
    // Builds b's path as another system would write it, with a drive letter and backslashes;
    // loading has to find b from it all the same.
    auto windowsStyle = "C:" + b.getFullPathName().replace("/", "\\");

    struct Case
    {
        // Separate flags record which properties exist, because a present but empty path is a case
        // of its own.
        juce::String path, fileToLoad, childPath;
        bool hasPath, hasFileToLoad;
        juce::File expected; // File() with `cleared` or `unchanged`
        bool cleared;
        const char* label;
    };
    const Case cases[] = {
        {a.getFullPathName(), b.getFullPathName(), {}, true, true, a, false, "path wins over fileToLoad"},
        {{}, b.getFullPathName(), {}, false, true, b, false, "fileToLoad without path"},
        {folder.getChildFile("gone.wav").getFullPathName(), {}, b.getFullPathName(), true, false, b, false, "missing path falls back to the child"},
        {folder.getChildFile("gone.wav").getFullPathName(), {}, {}, true, false, {}, true, "missing file clears"},
        {folder.getFullPathName(), {}, {}, true, false, {}, true, "a folder clears"},
        {"clips/scene a.wav", {}, {}, true, false, {}, true, "a relative path clears"},
        {windowsStyle, {}, {}, true, false, b, false, "a path written on another system"},
        {{}, {}, {}, true, false, {}, false, "an empty path leaves the clip alone"},
    };
    for (const auto& c : cases)
    {
        // Each case starts with a clip that already has a file, so being cleared, left alone and
        // given a new file can be told apart.
        AudioClip clip;
        const auto start = writeTone("scene start", Kind::wav, 2, 48000.0, 1000);
        ASSERT_TRUE(clip.loadFileToClip(start, true));
        juce::ValueTree tree("Clip");
        if (c.hasPath)
            tree.setProperty("path", c.path, nullptr);
        if (c.hasFileToLoad)
            tree.setProperty("fileToLoad", c.fileToLoad, nullptr);
        if (c.childPath.isNotEmpty())
        {
            juce::ValueTree child("AudioClip");
            child.setProperty("path", c.childPath, nullptr);
            tree.appendChild(child, nullptr);
        }
        clip.loadScene(tree);
        ASSERT_TRUE(pumpUntil([&]
                              { return !clip.isLoading(); }))
            << c.label;
        // The thread can still be finishing after isLoading turns false, so the checks wait until
        // it has ended.
        clip.waitForThreadToExit(10000);
        if (c.cleared)
        {
            EXPECT_EQ(clip.getNumSamples(), 0) << c.label;
            EXPECT_EQ(clip.getFile(), juce::File()) << c.label;
        }
        else if (c.expected == juce::File())
        {
            EXPECT_EQ(clip.getFile(), start) << c.label;
            EXPECT_EQ(clip.getNumSamples(), 1000) << c.label;
        }
        else
        {
            EXPECT_EQ(clip.getFile(), c.expected) << c.label;
            EXPECT_EQ(clip.getNumSamples(), c.expected == a ? 2000 : 3000) << c.label;
        }
    }

    AudioClip clip;
    clip.loadFileToClip(a, true);
    juce::ValueTree saved("Clip");
    // Saving writes the same full path under both keys.
    clip.saveScene(saved);
    EXPECT_EQ(saved["path"].toString(), a.getFullPathName());
    EXPECT_EQ(saved["fileToLoad"].toString(), a.getFullPathName());
    AudioClip empty;
    juce::ValueTree none("Clip");
    // An empty clip still writes the path property, with an empty value. The last case above shows
    // that loading such a value leaves a clip as it is.
    empty.saveScene(none);
    EXPECT_TRUE(none.hasProperty("path"));
    EXPECT_EQ(none["path"].toString(), juce::String());
}

// Damaged and hostile files: an unreadable one clears the clip, a readable header with no frames
// keeps it, and no buffer is ever longer than what the file can hold.
TEST(AudioClip, DamagedFiles)
{
    const auto good = writeTone("good", Kind::wav, 2, 48000.0, 20000);
    const auto goodData = bytesOf(good);
    const auto folder = clipFolder();

    auto make = [&](const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto f = folder.getChildFile(name);
        f.replaceWithData(bytes.getData(), bytes.getSize());
        return f;
    };
    // Copies a slice of the good file, limited to the bytes that remain after the start.
    auto part = [&](size_t from, size_t size)
    { return juce::MemoryBlock(static_cast<const char*>(goodData.getData()) + from, std::min(size, goodData.getSize() - from)); };
    // Offsets are found from the chunk names (the writer may put other chunks first).
    auto chunkAt = [&](const char* name)
    {
        const auto* bytes = static_cast<const char*>(goodData.getData());
        // Starts after the 12 bytes of RIFF, size and WAVE; the bound keeps the four-byte
        // comparison inside the data.
        for (size_t i = 12; i + 4 <= goodData.getSize(); ++i)
            if (std::memcmp(bytes + i, name, 4) == 0)
                return i;
        ADD_FAILURE() << name;
        return (size_t) 0;
    };
    // After the "fmt " name come a 4-byte size, a 2-byte format tag and a 2-byte channel count, so
    // the sample rate is 12 bytes in. The data size directly follows the "data" name.
    const size_t rateOffset = chunkAt("fmt ") + 12, dataSizeOffset = chunkAt("data") + 4;
    // Overwrites four bytes of a copy in little-endian order, as WAV stores them: 0x7ffffff0
    // becomes f0 ff ff 7f. The good data itself stays untouched for the other cases.
    auto patched = [&](size_t offset, juce::uint32 value)
    {
        juce::MemoryBlock m(goodData);
        auto* p = static_cast<unsigned char*>(m.getData()) + offset;
        for (int i = 0; i < 4; ++i)
            p[i] = (unsigned char) ((value >> (8 * i)) & 0xff);
        return m;
    };
    juce::MemoryBlock garbage;
    for (int i = 0; i < 5000; ++i)
        garbage.append(&i, 1);
    juce::MemoryBlock mp3;
    // The length is passed explicitly because the literal contains zero bytes, at which a string
    // length would stop.
    mp3.append("ID3\x03\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64", 14);
    for (int i = 0; i < 2000; ++i)
        mp3.append(&i, 1);

    const auto flac = bytesOf(writeTone("good", Kind::flac, 2, 48000.0, 20000));
    auto flacPart = juce::MemoryBlock(flac.getData(), flac.getSize() / 2);
    auto emptyWav = writeTone("no frames", Kind::wav, 2, 48000.0, 0);

    struct Case
    {
        juce::File file;
        bool cleared;
        const char* label;
    };
    // The cut data case keeps the header, 5000 frames of 4 bytes and 2 bytes more, so it ends
    // inside a frame. The huge length claims 0x7ffffff0 / 4 = 536870908 frames where the file has
    // 20000.
    const Case cases[] = {
        {make("cut header.wav", part(0, 20)), true, "cut header"},
        {make("cut data.wav", part(0, dataSizeOffset + 4 + 4 * 5000 + 2)), false, "cut data"},
        {make("garbage.wav", garbage), true, "garbage with an audio extension"},
        {make("zero.flac", {}), true, "zero bytes"},
        {make("song.mp3", mp3), true, "an MP3 (no reader opens it)"},
        {make("rate zero.wav", patched(rateOffset, 0)), true, "a header with a sample rate of 0"},
        {make("huge.wav", patched(dataSizeOffset, 0x7ffffff0u)), false, "a header with a huge length"},
        {make("cut.flac", flacPart), false, "a FLAC cut in half"},
        {emptyWav, false, "a header with no frames"},
    };
    for (const auto& c : cases)
    {
        AudioClip clip;
        clip.setEngineSampleRate(48000.0f);
        // The clip first holds the good file, so the checks can tell a clip that was cleared from
        // one that still has audio.
        ASSERT_TRUE(clip.loadFileToClip(good, true));
        ASSERT_EQ(clip.getNumSamples(), 20000);
        clip.loadFileToClip(c.file, true);
        EXPECT_FALSE(clip.isLoading()) << c.label;
        const int n = clip.getNumSamples();
        if (c.cleared)
        {
            EXPECT_EQ(n, 0) << c.label;
            EXPECT_EQ(clip.getFile(), juce::File()) << c.label;
        }
        else
        {
            // For the header with no frames this holds because the clip keeps the 20000 frames it
            // had before.
            EXPECT_GT(n, 0) << c.label;
            // Never longer than the file's bytes could hold (a little header counted in).
            EXPECT_LE(n, 20000 + 64) << c.label;
        }
    }
}

TEST(AudioClip, APreviewIsDeletedOnlyInTheDownloadFolder)
{
    // A user's own file: the preview-like file beside it is theirs and stays.
    const auto own = writeTone("loop", Kind::wav, 2, 48000.0, 2000);
    const auto ownPreview = own.getSiblingFile("loop_p.mp3");
    ownPreview.replaceWithText("mine");
    AudioClip clip;
    EXPECT_TRUE(clip.loadFileToClip(own, true));
    EXPECT_TRUE(ownPreview.existsAsFile());

    // A downloaded item: both spellings of its preview go.
    const auto downloads = downloadDirectory().getChildFile("packs");
    downloads.createDirectory();
    const auto item = downloads.getChildFile("loop.wav");
    own.copyFileTo(item);
    for (auto name : {"loop_p.mp3", "loop p.mp3"})
        downloads.getChildFile(name).replaceWithText("preview");
    AudioClip downloaded;
    EXPECT_TRUE(downloaded.loadFileToClip(item, true));
    // The load above was synchronous, so the previews must already be gone when it returns.
    EXPECT_FALSE(downloads.getChildFile("loop_p.mp3").exists());
    EXPECT_FALSE(downloads.getChildFile("loop p.mp3").exists());
    EXPECT_EQ(downloaded.getNumSamples(), 2000);
}

TEST(AudioClip, MissingFilesAndStoppingTheLoader)
{
    AudioClip clip;
    // Twenty seconds, 882000 frames, which also need rate conversion, give the loader enough work
    // to be still busy when it is stopped below.
    const auto f = writeTone("long", Kind::flac, 2, 44100.0, 44100 * 20);
    EXPECT_FALSE(clip.loadFileToClip(clipFolder().getChildFile("absent.wav"), false));
    EXPECT_FALSE(clip.loadFileToClip(clipFolder(), true));              // a folder is not a file
    EXPECT_FALSE(clip.loadFileToClip(juce::String("clips/long.flac"))); // relative
    EXPECT_FALSE(clip.loadFileToClip(juce::String()));

    // Clearing while the loader converts stops it and leaves an empty clip.
    clip.setEngineSampleRate(48000.0f);
    EXPECT_TRUE(clip.loadFileToClip(f, false));
    clip.clear();
    // clear must wait for the thread to end, not just signal it; otherwise the loader could fill
    // the buffer again after it was emptied.
    EXPECT_FALSE(clip.isThreadRunning());
    EXPECT_EQ(clip.getNumSamples(), 0);
    EXPECT_FALSE(clip.isLoading());

    // Destroying a clip mid-load stops its thread first.
    auto other = std::make_unique<AudioClip>();
    other->setEngineSampleRate(96000.0f);
    // Uses the overload that takes a path string, which needs an absolute path, and destroys the
    // clip right after the load is requested.
    other->loadFileToClip(f.getFullPathName());
    other.reset();
}
