// libFuzzer target over pictures as the program reads them from the web service and the disk:
// the header reader that finds a PNG's or JPEG's declared size, and the decoding within a pixel
// limit through the system libraries. A decoded picture must have the size its header declares
// and stay within the limit.

#include "online/PictureFiles.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
juce::File* scratch = nullptr;

// Lower than the program's limit so that each input decodes quickly; the checks are the same.
constexpr juce::int64 fuzzPixelLimit = 1 << 20;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "PictureFuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    runtime = new juce::ScopedJuceInitialiser_GUI();
    if (const char* folder = ovlin::fuzz::makeScratchFolder("picture"))
        scratch = new juce::File(juce::File(folder).getChildFile("picture"));
    else
        fail("no scratch folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    const auto declared = ovlin::online::declaredImageSize(in);

    if (!scratch->replaceWithData(data, size))
        fail("cannot write the scratch file");
    const auto image = ovlin::online::decodePictureWithinLimit(*scratch, fuzzPixelLimit);
    if (!image.isValid())
        return 0;

    if ((juce::int64) image.getWidth() * image.getHeight() > fuzzPixelLimit)
        fail("a picture beyond the limit was decoded");
    if (!declared || declared->x != image.getWidth() || declared->y != image.getHeight())
        fail("a decoded picture differs from the size its header declares");
    return 0;
}
