// libFuzzer target over the web service's JSON replies as the client reads them: the pre-check,
// JUCE's parser behind it and the mapping into a tree. A reply that the reader accepts must give a
// tree that writes to a stream and reads back the same.

#include "framework/StateFiles.h"
#include "framework/TreeStream.h"
#include "online/JsonToJuceReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "JsonFuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    runtime = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    // Only text: bytes that are no UTF-8 make a broken string before the reader sees them, which
    // is the transport's to refuse.
    if (!StateFiles::isStrictUtf8(text, size))
        return 0;
    const auto json = juce::String::fromUTF8(text, (int) size);

    juce::ValueTree tree("response");
    JsonToJuceReader reader;
    if (!reader.ReadJsonSynchronous(json, tree))
        return 0;
    if (!tree.hasType("response"))
        fail("the reader changed the tree's type");

    const auto stream = TreeStream::write(tree);
    if (!TreeStream::read(stream).isEquivalentTo(tree))
        fail("a reply's tree does not survive a stream");
    return 0;
}
