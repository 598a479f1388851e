// The convolution processor on its own road: against direct convolution, zero latency, an impulse
// at another rate, silence for "no impulse", refused files, the scene's lookups and the finished
// downloads' walk.

#include "common/TestHelpers.h"
#include "ImpulseTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace irtest;
using CP = ConvolutionProcessor;

namespace
{
// Impulses are written and played at this rate unless a test says otherwise, so no resampling
// comes between the file and the output and samples can be compared one by one.
constexpr double rate = 48000.0;

// Loads before it prepares, so the first processed block already plays the impulse; loading into a
// running processor would bring the loader thread and the crossfade into the result. A failed load
// is recorded by EXPECT_TRUE but doesn't stop the test: the processor is still returned, without
// the impulse.
std::unique_ptr<CP> withImpulse(const juce::File& file, double sampleRate = rate)
{
    auto cp = makeInternalPlugin<CP>();
    EXPECT_TRUE(cp->loadImpulseFromFile(file));
    cp->prepareToPlay(sampleRate, 512);
    return cp;
}

// Repeatable white noise in [-0.5, 0.5). One generator fills channel 0 and then channel 1, so the
// two channels differ and a mix-up between them would show.
juce::AudioBuffer<float> noise(int channels, int length, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample(ch, i, random.nextFloat() - 0.5f);
    return b;
}

// Runs blocks (letting JUCE's loader thread work between them) until one comes out silent after
// the crossfade; false when that never happens within the bound.
bool untilSilent(InternalPlugin& p)
{
    // The sleeps alone add up to 400 * 5 ms = 2 s, which bounds the wait for the loader thread.
    for (int round = 0; round < 400; ++round)
    {
        auto out = runThrough(p, sine(2, 512, 440.0, rate), 512);
        // Rounds 0 to 5 don't count: together they play 6 * 512 = 3072 samples, 64 ms at 48 kHz,
        // which is longer than the crossfade.
        if (round > 5 && peakOf(out, 0, 512) < 1e-9)
        {
            // One quiet block isn't proof enough, so another 100 ms must stay silent too. This
            // second result is final: if sound comes back, the answer is false and the loop isn't
            // resumed.
            out = runThrough(p, sine(2, 4800, 440.0, rate), 512);
            return peakOf(out, 0, 4800) < 1e-9;
        }
        juce::Thread::sleep(5);
    }
    return false;
}

// Sums the Fourier transform of h at one frequency, which needn't fall on an FFT bin. The sum
// isn't scaled by n, so results are meant to be compared with each other, not read as absolute
// levels. h must hold at least n samples.
double magnitudeDbAt(const float* h, int n, double freq, double sampleRate)
{
    std::complex<double> sum{0.0, 0.0};
    // Phase step in radians per sample; 1000 Hz at 44100 Hz gives about 0.142. It depends on the
    // rate h was sampled at, so each response has to be passed with its own.
    const double w = 2.0 * juce::MathConstants<double>::pi * freq / sampleRate;
    for (int i = 0; i < n; ++i)
        sum += (double) h[i] * std::polar(1.0, -w * i);
    return dB(std::abs(sum));
}
} // namespace

TEST(ConvolutionProcessor, MatchesDirectConvolutionTimesTheNormalisation)
{
    const auto h = decayingNoise(300, 4);
    auto cp = withImpulse(writeWav(scratchFolder().getChildFile("direct.wav"), h, rate));
    EXPECT_EQ(cp->getName(), "Impulse Tester");
    EXPECT_EQ(cp->INTERNAL_PLUGIN_TYPE, 36);
    EXPECT_EQ(cp->getConvolutionLatency(), 0);
    EXPECT_EQ(cp->getLatencySamples(), 0);

    const auto in = noise(2, 6000, 8);
    const auto out = runOdd(*cp, in);
    const double k = normalisation(h);
    double worst = 0.0, peakOut = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            double expected = 0.0;
            // Input before sample 0 counts as silence, hence j <= i: output sample 10 sums 11
            // products, and from sample 299 on all 300 taps take part.
            for (int j = 0; j <= i && j < (int) h.size(); ++j)
                expected += (double) h[(size_t) j] * in.getSample(ch, i - j);
            expected *= k;
            peakOut = juce::jmax(peakOut, std::abs(expected));
            worst = juce::jmax(worst, std::abs(expected - out.getSample(ch, i)));
        }
    // The error is measured against the loudest expected sample of both channels, so the bound of
    // 1e-5 (-100 dB) holds whatever the level of the impulse.
    EXPECT_LT(worst, 1e-5 * peakOut);

    // An impulse comes out from its first sample on: no latency.
    juce::AudioBuffer<float> click(2, 512);
    // A new AudioBuffer has undefined contents, so it must be cleared before the single sample is
    // set.
    click.clear();
    click.setSample(0, 0, 1.0f);
    // The first processor still holds the tail of the noise, which would add to the click's
    // response. The file written above is simply read again.
    auto fresh = withImpulse(scratchFolder().getChildFile("direct.wav"));
    juce::MidiBuffer midi;
    fresh->processBlock(click, midi);
    EXPECT_NEAR(click.getSample(0, 0), h[0] * k, 1e-6);
    EXPECT_NEAR(click.getSample(0, 1), h[1] * k, 1e-6);
}

TEST(ConvolutionProcessor, ImpulseAtAnotherRateKeepsItsSpectrum)
{
    const auto h = decayingNoise(400, 11);
    auto cp = withImpulse(writeWav(scratchFolder().getChildFile("at44.wav"), h, 44100.0), rate);
    // The 400 samples at 44.1 kHz become about 435 at 48 kHz, so 2048 samples take in the whole
    // response and nothing is cut from the spectrum.
    juce::AudioBuffer<float> click(2, 2048);
    click.clear();
    click.setSample(0, 0, 1.0f);
    const auto out = runThrough(*cp, click, 512);
    // Relative to 1 kHz: the normalisation after resampling only scales the whole response. JUCE
    // upsamples the impulse by linear interpolation, whose sinc^2 roll-off (-1.5 dB at 10 kHz from
    // 44.1 kHz) is part of the expectation.
    const double ref44 = magnitudeDbAt(h.data(), (int) h.size(), 1000.0, 44100.0);
    const double ref48 = magnitudeDbAt(out.getReadPointer(0), 2048, 1000.0, rate);
    for (double f : {200.0, 3000.0, 6000.0, 10000.0})
    {
        auto interpolationDb = [](double freq)
        {
            const double x = juce::MathConstants<double>::pi * freq / 44100.0;
            // The factor 2 squares the sinc in decibels. At 6 kHz x is about 0.427 and sin(x)/x
            // about 0.970, or -0.27 dB, which doubles to -0.53 dB.
            return 2.0 * dB(std::sin(x) / x);
        };
        // Both the impulse's own level and the interpolation loss are taken relative to 1 kHz, as
        // the measured side is. Without the interpolation term the 10 kHz check would be about 1.5
        // dB off, three times the tolerance.
        const double expected = magnitudeDbAt(h.data(), (int) h.size(), f, 44100.0) - ref44 + interpolationDb(f) - interpolationDb(1000.0);
        EXPECT_NEAR(magnitudeDbAt(out.getReadPointer(0), 2048, f, rate) - ref48, expected, 0.5) << f;
    }
}

TEST(ConvolutionProcessor, NoImpulseIsSilentAndResetEmptiesTheImpulse)
{
    auto fresh = makePrepared<CP>(rate);
    auto out = runThrough(*fresh, sine(2, 4800, 440.0, rate), 512);
    EXPECT_LT(peakOf(out, 0, 4800), 1e-9);

    auto file = writeWav(scratchFolder().getChildFile("reset.wav"), decayingNoise(200, 2), rate);
    auto cp = withImpulse(file);
    EXPECT_EQ(cp->getImpulseFile(), file);
    out = runThrough(*cp, sine(2, 4800, 440.0, rate), 512);
    // Only the second half is measured, from 50 ms on, when the 200-sample impulse has long been
    // filled with input.
    EXPECT_GT(peakOf(out, 2400, 2400), 0.01);
    cp->reset();
    // The file is forgotten at once, while the sound takes longer to go; that is why the silence
    // has to be waited for below.
    EXPECT_EQ(cp->getImpulseFile(), juce::File());
    // Once the loader thread has built the silent engine and the 50 ms crossfade is over, only
    // silence is left.
    EXPECT_TRUE(untilSilent(*cp));

    // Non-finite input: the engine starts afresh and the output recovers.
    auto again = withImpulse(file);
    auto bad = sine(2, 1024, 440.0, rate);
    // One infinite sample in one channel is enough: kept in the engine's history it would turn
    // later blocks non-finite. The output of this run is dropped, and only the next run has to be
    // finite and audible.
    bad.setSample(1, 5, std::numeric_limits<float>::infinity());
    runThrough(*again, bad, 512);
    out = runThrough(*again, sine(2, 4800, 440.0, rate), 512);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(peakOf(out, 2400, 2400), 0.01);
}

TEST(ConvolutionProcessor, RefusedFilesLeaveThePreviousImpulse)
{
    const auto folder = scratchFolder().getChildFile("bad");
    folder.createDirectory();
    const auto good = writeWav(folder.getChildFile("good.wav"), decayingNoise(300, 1), rate);
    juce::MemoryBlock goodBytes;
    good.loadFileAsData(goodBytes);

    struct Case
    {
        const char* label;
        // A function rather than a file, so each candidate is made just before its turn. The
        // lambdas capture by reference and must not outlive this test.
        std::function<juce::File()> make;
    };
    const Case cases[] = {
        {"random bytes", [&]
         {
             auto f = folder.getChildFile("noise.wav");
             juce::MemoryBlock m(4000);
             juce::Random r(3);
             r.fillBitsRandomly(m.getData(), m.getSize());
             f.replaceWithData(m.getData(), m.getSize());
             return f; }},
        {"truncated", [&]
         {
             auto f = folder.getChildFile("cut.wav");
             // Half the bytes keep the header at the front, which still announces the full length.
             f.replaceWithData(goodBytes.getData(), goodBytes.getSize() / 2);
             return f; }},
        {"empty", [&]
         {
             auto f = folder.getChildFile("empty.wav");
             f.replaceWithText("");
             return f; }},
        {"text saved as wav", [&]
         {
             auto f = folder.getChildFile("text.wav");
             f.replaceWithText("not audio at all\n");
             return f; }},
        {"directory", [&]
         {
             auto f = folder.getChildFile("dir.wav");
             f.createDirectory();
             return f; }},
        {"fifo", [&]
         {
             auto f = folder.getChildFile("pipe.wav");
             // mkfifo fails when the path exists, so a pipe left by an earlier run goes first.
             // Opening a pipe for reading waits for a writer and there is none here, so a loader
             // that opened it before checking its type would hang the test.
             f.deleteFile();
             ::mkfifo(f.getFullPathName().toRawUTF8(), 0600);
             return f; }},
        {"other extension", [&]
         {
             auto f = folder.getChildFile("good.txt");
             // The contents are a good WAV, so this one is refused for its name alone.
             good.copyFileTo(f);
             return f; }},
        {"mp3 body (no reader in this build)", [&]
         {
             auto f = folder.getChildFile("clip.mp3");
             juce::MemoryOutputStream m;
             // The lengths are given explicitly because the bytes include zeros, where a C string
             // would end.
             m.write("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
             for (int i = 0; i < 200; ++i)
                 m.write("\xff\xfb\x90\x64\x00\x00\x00\x00", 8);
             f.replaceWithData(m.getData(), m.getDataSize());
             return f; }},
        {"missing", [&]
         { return folder.getChildFile("missing.wav"); }},
    };

    // One processor goes through all the cases, so a refusal that damaged its state would also
    // show in the cases after it.
    auto cp = withImpulse(good);
    for (const auto& c : cases)
    {
        EXPECT_FALSE(cp->loadImpulseFromFile(c.make())) << c.label;
        EXPECT_EQ(cp->getImpulseFile(), good) << c.label;
        // An impulse left waiting would be taken up by a later preparation, even though the file
        // name still looked right.
        EXPECT_FALSE(cp->hasPendingImpulse()) << c.label;
    }
    // An upper-case extension is accepted.
    EXPECT_TRUE(cp->loadImpulseFromFile(writeWav(folder.getChildFile("Hall.AIFF.wav").getSiblingFile("Hall.WAV"), decayingNoise(100, 5), rate)));
}

TEST(ConvolutionProcessor, SceneLookups)
{
    const auto folder = CP::impulseFolder();
    folder.createDirectory();
    const auto outside = writeWav(scratchFolder().getChildFile("drive").getChildFile("Hall.wav"), decayingNoise(100, 6), rate);
    const auto bigHall = writeWav(folder.getChildFile("Big_Hall.wav"), decayingNoise(100, 7), rate);
    const auto plain = writeWav(folder.getChildFile("Plain.wav"), decayingNoise(100, 8), rate);
    const auto previous = writeWav(scratchFolder().getChildFile("previous.wav"), decayingNoise(100, 9), rate);

    // A path written on Windows: back slashes and the drive.
    const auto windows = "C:" + outside.getFullPathName().replace("/", "\\");

    struct Case
    {
        const char* label;
        juce::String file, presetName, altName;
        juce::File expected; // juce::File() for "the previous impulse stays"
        juce::String download;
    };
    // A relative name is looked up in the impulse folder first, then the preset name with blanks
    // as underscores ("Big Hall" finds Big_Hall.wav), and only then is a download asked for. An
    // empty file, a parent reference, a separator, a leading tilde or a missing absolute path ends
    // the lookup at once: those rows name "Big Hall", which exists, and still keep the previous
    // impulse.
    const Case cases[] = {
        {"C: repair", windows, "", "", outside, ""},
        {"relative in the impulse folder", "Plain.wav", "", "", plain, ""},
        {"preset name with blanks", "Hall.wav", "Big Hall", "", bigHall, ""},
        {"download by preset name", "Gone.wav", "Far Hall", "", {}, "Far Hall"},
        {"download by the other name", "Gone.wav", "", "Other Hall", {}, "Other Hall"},
        {"empty file", "", "Big Hall", "", {}, ""},
        {"missing, no names", "Gone.wav", "", "", {}, ""},
        {"parent reference", "../Plain.wav", "Big Hall", "", {}, ""},
        {"separator", "sub/Plain.wav", "Big Hall", "", {}, ""},
        {"home", "~Plain.wav", "Big Hall", "", {}, ""},
        {"hostile preset name", "Gone.wav", "../../x", "", {}, "../../x"},
        {"absolute missing", outside.getSiblingFile("nope.wav").getFullPathName(), "Big Hall", "", {}, ""},
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, so neither an impulse nor a request carries over from the
        // case before.
        auto cp = withImpulse(previous);
        juce::StringArray asked;
        cp->requestDownload = [&asked](const juce::String& name, const juce::String& pack)
        { asked.add(name + "|" + pack); };
        juce::ValueTree scene("scene");
        scene.setProperty("file", c.file, nullptr);
        // Empty names are left out of the scene instead of being written as empty properties.
        if (c.presetName.isNotEmpty())
            scene.setProperty("preset_name", c.presetName, nullptr);
        if (c.altName.isNotEmpty())
            scene.setProperty("presetName", c.altName, nullptr);
        cp->loadScene(scene);
        EXPECT_EQ(cp->getImpulseFile(), c.expected == juce::File() ? previous : c.expected) << c.label;
        // The whole list is compared, so a download must be asked for exactly once, as "Far
        // Hall|Hollowmere" for instance.
        if (c.download.isEmpty())
            EXPECT_TRUE(asked.isEmpty()) << c.label;
        else
            EXPECT_EQ(asked, juce::StringArray(c.download + "|Hollowmere")) << c.label;
    }

    // Saving writes the full path of an existing impulse only.
    auto cp = withImpulse(plain);
    juce::ValueTree saved("scene");
    cp->saveScene(saved);
    EXPECT_EQ(saved.getProperty("file").toString(), plain.getFullPathName());
    cp->reset();
    juce::ValueTree empty("scene");
    cp->saveScene(empty);
    EXPECT_FALSE(empty.hasProperty("file"));
}

TEST(ConvolutionProcessor, FinishedDownloadsAreWalkedFromTheNewest)
{
    const auto downloads = downloadDirectory().getChildFile("API").getChildFile("Media").getChildFile("1").getChildFile("Hollowmere");
    const auto a = writeWav(downloads.getChildFile("A.wav"), decayingNoise(100, 1), rate);
    const auto b = writeWav(downloads.getChildFile("B.wav"), decayingNoise(100, 2), rate);
    const auto c = writeWav(downloads.getChildFile("C.wav"), decayingNoise(100, 3), rate);
    const auto gone = downloads.getChildFile("Gone.wav");
    const auto foreign = writeWav(ovlin::test::testHome().getChildFile("ovlin-foreign.wav"), decayingNoise(100, 4), rate);
    auto reply = [](const juce::File& f)
    { return std::pair<juce::String, juce::String>{"file://" + f.getFullPathName(), f.getFullPathName()}; };
    // The local file exists, so only the web address can be the reason for skipping this reply.
    const std::pair<juce::String, juce::String> web{"https://service.example/clip/get_audio_info/", c.getFullPathName()};

    struct Case
    {
        const char* label;
        juce::Array<std::pair<juce::String, juce::String>> replies; // oldest first
        juce::File expected;
    };
    // The walk starts at the end of the list and each load replaces the one before. With a, b, c
    // it loads c, b and a, so a remains; with a, gone, c it loads c and stops at gone, so a is
    // never reached.
    const Case cases[] = {
        {"each existing one is loaded, the oldest stays", {reply(a), reply(b), reply(c)}, a},
        {"a deleted newer reply stops the walk", {reply(a), reply(gone), reply(c)}, c},
        {"the newest deleted: nothing", {reply(a), reply(gone)}, {}},
        {"web replies are skipped", {reply(b), web}, b},
        {"outside the application folder: ignored", {reply(b), reply(foreign)}, b},
    };
    const auto previous = writeWav(scratchFolder().getChildFile("previous.wav"), decayingNoise(100, 9), rate);
    for (const auto& cs : cases)
    {
        auto cp = withImpulse(previous);
        cp->takeFinishedDownloads(cs.replies);
        EXPECT_EQ(cp->getImpulseFile(), cs.expected == juce::File() ? previous : cs.expected) << cs.label;
    }
    // This file lies in the test home, not in the scratch folder, so it is removed by hand.
    foreign.deleteFile();
}

// Preparing again at the same rate keeps the impulse it has; a new rate reads the file again (so
// its length limit follows the rate), here after the file was replaced on disk.
TEST(ConvolutionProcessor, NewRateReloadsTheFileAndTheSameRateDoesNot)
{
    const auto file = scratchFolder().getChildFile("reload.wav");
    const auto first = decayingNoise(300, 21), second = decayingNoise(300, 22);
    writeWav(file, first, rate);
    auto cp = withImpulse(file);
    // Same path, other contents: from here on the sound tells whether the processor read the file
    // again or kept what it had.
    writeWav(file, second, rate);

    // Plays a unit click in a single block, which is long enough for the 300-sample impulse. Call
    // it right after a preparation, so that no earlier tail is mixed in.
    auto response = [](InternalPlugin& p)
    {
        juce::AudioBuffer<float> click(2, 512);
        click.clear();
        click.setSample(0, 0, 1.0f);
        juce::MidiBuffer midi;
        p.processBlock(click, midi);
        return click;
    };
    cp->prepareToPlay(rate, 512);
    auto same = response(*cp);
    const double k = normalisation(first);
    // Had the file been read again, the second noise would come out here and the first samples
    // would already differ.
    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR(same.getSample(0, i), first[(size_t) i] * k, 1e-6) << i;

    // At 44.1 kHz the impulse is resampled to about 276 samples, so it can't be checked against
    // the written values. A second processor that reads the replaced file at this rate serves as
    // the reference.
    cp->prepareToPlay(44100.0, 512);
    auto reference = withImpulse(file, 44100.0);
    auto reloaded = response(*cp), expected = response(*reference);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(reloaded.getSample(0, i), expected.getSample(0, i), 1e-6) << i;
}
