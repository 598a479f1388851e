// libFuzzer target over downloaded content packs as the library installs them: the archive's
// central directory read by our own code, then the all-or-nothing unpack. A refused archive must
// leave the target folder exactly as it was; an accepted one may only add files inside it.

#include "library/ZipInstall.h"

#include <juce_events/juce_events.h>

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
juce::File* root = nullptr;

// Small, so that an archive declaring a lot is refused quickly; the checks are the same.
constexpr juce::int64 fuzzInstallLimit = 1 << 20;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ZipFuzz: %s\n", what);
    std::abort();
}

// Every file below `folder` with its size, as relative paths.
juce::StringArray listing(const juce::File& folder)
{
    juce::StringArray result;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
        result.add(entry.getFile().getRelativePathFrom(folder) + ":" + juce::String(entry.getFileSize()));
    result.sort(false);
    return result;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    runtime = new juce::ScopedJuceInitialiser_GUI();
    const char* made = ovlin::fuzz::makeScratchFolder("zip");
    if (made == nullptr)
        fail("no scratch folder");
    root = new juce::File(made);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto zip = root->getChildFile("pack.zip");
    const auto target = root->getChildFile("target");
    target.deleteRecursively();
    // Something already installed, which a refused archive must not touch.
    target.getChildFile("Presets").getChildFile("Old.xml").create();
    target.getChildFile("Presets").getChildFile("Old.xml").replaceWithText("old");
    if (!zip.replaceWithData(data, size))
        fail("cannot write the scratch file");

    (void) ZipInstall::readCentralDirectory(zip);

    const auto before = listing(target);
    const bool placed = ZipInstall::unpack(zip, target, fuzzInstallLimit);
    const auto after = listing(target);

    if (!placed && after != before)
        fail("a refused archive changed the target");
    for (const auto& entry : juce::RangedDirectoryIterator(*root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        if (file != zip && file != target && !file.isAChildOf(target))
            fail("an archive wrote outside the target");
    }
    if (root->getParentDirectory().getChildFile("outside.txt").exists())
        fail("an archive wrote beside the scratch folder");
    return 0;
}
