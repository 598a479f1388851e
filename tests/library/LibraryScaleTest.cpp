// A library of a real size goes through its whole life; the times are printed for the record
// (speed is not asserted here).
#include "LibraryTestSupport.h"

#include <iostream>

using namespace ovlin::test;

namespace
{
// The empty subclass gives these tests a suite name of their own and keeps the folders,
// makeLibrary() and teardown of LibraryTest.
class LibraryScaleTest : public LibraryTest
{
};

// `start` must come from the same high-resolution counter, which gives fractions of a millisecond;
// a value from another clock would make the difference meaningless.
double msSince(double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

TEST_F(LibraryScaleTest, TenThousandSamplesAndAThousandPresets)
{
    juce::ValueTree samples("Samples");
    // The remainder by 97 spreads the samples over the artists "Artist 0" to "Artist 96", 103 or
    // 104 samples apiece, so the later query has repeated names to match.
    for (int i = 0; i < 10000; ++i)
    {
        juce::ValueTree s("Sample");
        s.setProperty("title", "Sample " + juce::String(i), nullptr);
        s.setProperty("artist", "Artist " + juce::String(i % 97), nullptr);
        s.setProperty("path", "/music/Artist " + juce::String(i % 97) + "/Sample " + juce::String(i) + ".wav", nullptr);
        s.setProperty("length", 1.5 + i % 30, nullptr);
        samples.appendChild(s, nullptr);
    }
    juce::ValueTree presets("Presets");
    juce::ValueTree product("Ovlin EQ");
    for (int i = 0; i < 1000; ++i)
    {
        juce::ValueTree p("Preset");
        p.setProperty("name", "Preset " + juce::String(i), nullptr);
        p.setProperty("pack", "Pack " + juce::String(i % 20), nullptr);
        p.setProperty("id", i, nullptr);
        product.appendChild(p, nullptr);
    }
    presets.appendChild(product, nullptr);
    // Both files must be in place before makeLibrary(), because the library reads them while it
    // loads.
    writeTreeFile(libraryDir().getChildFile("Samples"), samples);
    writeTreeFile(libraryDir().getChildFile("Presets"), presets);

    // The load time also covers the wait in makeLibrary() for the first scan and its last short
    // run of the message loop.
    auto start = juce::Time::getMillisecondCounterHiRes();
    makeLibrary();
    const auto loadMs = msSince(start);
    ASSERT_EQ(library->samplesTree.getNumChildren(), 10000);
    ASSERT_EQ(library->getPresetsListFor("Ovlin EQ").getNumChildren(), 1000);

    start = juce::Time::getMillisecondCounterHiRes();
    SearchParameters query;
    // The text occurs in "Artist 5" and in "Artist 50" to "Artist 59", while no title holds it, so
    // hits have to come through the artist.
    query.searchText = "artist 5";
    const auto hits = library->searchAudio(query);
    const auto searchMs = msSince(start);
    EXPECT_GT(hits.getNumChildren(), 0);

    // Something changes, so the destructor writes the samples again.
    library->samplesTree.getChild(0).setProperty("title", "Changed", nullptr);
    start = juce::Time::getMillisecondCounterHiRes();
    library.reset();
    const auto writeMs = msSince(start);
    EXPECT_EQ(readTreeFile(libraryDir().getChildFile("Samples")).getNumChildren(), 10000);

    std::cout << "[library] load 10000 samples + 1000 presets: " << loadMs << " ms; local search pass: " << searchMs
              << " ms; write at the end: " << writeMs << " ms" << std::endl;
}

TEST_F(LibraryScaleTest, ScanOfThreeHundredFiles)
{
    const auto root = testHome().getChildFile("scale");
    for (int i = 0; i < 300; ++i)
        writeAudio(root.getChildFile("Artist " + juce::String(i % 10) + "/clip " + juce::String(i) + ".wav"), 0.25);
    // The library finishes its first scan here, before the clock starts, so the time below belongs
    // to the rescan alone.
    makeLibrary();

    juce::FileSearchPath paths;
    paths.add(root);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    library->rescanLibrary(paths);
    waitUntilIdle();
    const auto scanMs = msSince(start);
    EXPECT_EQ(library->samplesTree.getNumChildren(), 300);
    std::cout << "[library] scan of 300 files: " << scanMs << " ms" << std::endl;
    // The fixture clears just the application and factory folders, so the test removes its own
    // audio folder.
    root.deleteRecursively();
}
