// libFuzzer target over everything that reads a persisted state from outside: the tree-stream
// reader, the host chunk applied to the product's processor (setStateInformation and the load
// thread's whole application: modulators, taps, parameter scenes, the equaliser's own scene) and
// the preset reader.
//
// The first byte picks what the rest is:
//   0  a tree stream: the strict reader must agree with JUCE's on everything it accepts, and what
//      it accepts must write back to the same bytes' meaning;
//   1  a host chunk for the equaliser; an accepted one is applied and must then give a chunk that
//      reads back;
//   2  a preset file's text; an accepted preset is applied the same way.
// Anything the readers refuse must leave the processor's chunk as it was.
//
// "-ovlin_seeds=DIR" writes a valid input of each kind into DIR as a starting corpus.

#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/StateFiles.h"
#include "framework/StateFormat.h"
#include "framework/TreeStream.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
OvlinEQAP* equaliser = nullptr;

// The input being run, kept for fail(): the processor's crash handler takes the abort signal
// from libFuzzer, which then writes no reproducer of its own.
const uint8_t* currentInput = nullptr;
size_t currentSize = 0;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "StateFuzz: %s\n", what);
    if (std::FILE* out = std::fopen("state-failure-input", "wb"))
    {
        std::fwrite(currentInput, 1, currentSize, out);
        std::fclose(out);
        std::fprintf(stderr, "StateFuzz: the input is in state-failure-input\n");
    }
    std::abort();
}

juce::MemoryBlock chunkOf(InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// The equaliser's chunk as the last accepted input left it (made once per change rather than
// before every input: making a chunk is most of what an input costs).
juce::MemoryBlock* currentChunk = nullptr;

// The load thread needs the message thread for a moment (MIDI mappings); keep it turning.
void waitForTheLoadThread(InternalPlugin& p)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (p.isLoadingOrSaving())
    {
        if (juce::Time::getMillisecondCounter() > end)
            fail("the load thread did not finish within 5 s");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
}

void checkTreeStream(const uint8_t* data, size_t size)
{
    const auto strict = TreeStream::read(data, size);
    if (!strict.isValid())
        return;

    const auto juces = juce::ValueTree::readFromData(data, size);
    if (!juces.isEquivalentTo(strict))
        fail("strict reader and JUCE's reader disagree on an accepted stream");

    const auto rewritten = TreeStream::write(strict);
    if (!TreeStream::read(rewritten).isEquivalentTo(strict))
        fail("an accepted tree does not survive being written again");
}

void applyAndCheck(const juce::ValueTree& state)
{
    const auto& before = *currentChunk;
    const auto chunk = TreeStream::write(state);
    const bool accepted = equaliser->applyStateChunk(chunk.getData(), (int) chunk.getSize());

    if (!accepted)
    {
        if (equaliser->isLoading() || chunkOf(*equaliser) != before)
            fail("a refused state changed the processor");
        return;
    }

    waitForTheLoadThread(*equaliser);
    const auto after = chunkOf(*equaliser);
    const auto reread = TreeStream::read(after);
    if (StateFormat::check(reread, equaliser->INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        fail("the state after an accepted load does not read back");
    *currentChunk = after;
}

void checkChunk(const uint8_t* data, size_t size)
{
    const auto& before = *currentChunk;
    const bool accepted = equaliser->applyStateChunk(data, (int) size);
    if (!accepted)
    {
        if (equaliser->isLoading() || chunkOf(*equaliser) != before)
            fail("a refused chunk changed the processor");
        return;
    }
    waitForTheLoadThread(*equaliser);
    const auto after = chunkOf(*equaliser);
    if (!TreeStream::read(after).isValid())
    {
        std::fprintf(stderr, "%s\n", StateFormat::dump(juce::ValueTree::readFromData(after.getData(), after.getSize())).toRawUTF8());
        fail("the state after an accepted chunk does not read back");
    }
    *currentChunk = after;
}

void checkPreset(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    if (size > (size_t) std::numeric_limits<int>::max() || std::memchr(text, 0, size) != nullptr || !StateFiles::isStrictUtf8(text, size))
        return;

    const auto state = StateFormat::parsePreset(juce::String::fromUTF8(text, (int) size));
    if (StateFormat::check(state, equaliser->INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        return;
    applyAndCheck(state);
}

void writeSeeds(const juce::File& folder)
{
    folder.createDirectory();
    OvlinEQAP source;
    source.getMidiParam(4)->setParamValue(6.0f);
    source.setPresetProperty("name", "Seed");
    const auto chunk = chunkOf(source);
    const auto state = TreeStream::read(chunk);

    auto write = [&](const char* name, uint8_t kind, const void* bytes, size_t size)
    {
        juce::MemoryBlock block(&kind, 1);
        block.append(bytes, size);
        folder.getChildFile(name).replaceWithData(block.getData(), block.getSize());
    };
    write("stream", 0, chunk.getData(), chunk.getSize());
    write("chunk", 1, chunk.getData(), chunk.getSize());

    // Whole numbers no int holds where the readers expect ints and lengths, so the fuzzer starts
    // next to the conversions.
    auto hostile = state.createCopy();
    auto scene = hostile.getChildWithName(StateKeys::scene);
    for (const auto* key : {"limAtt", "limRel", "limHold", "topology0", "filterType0"})
        scene.setProperty(key, 1.0e20, nullptr);
    const auto hostileChunk = StateFormat::writeChunk(hostile);
    write("hostile-chunk", 1, hostileChunk.getData(), hostileChunk.getSize());
    const auto preset = StateFormat::presetText(state).toStdString();
    write("preset", 2, preset.data(), preset.size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Never near the real user's files: the processor reads its folders below HOME.
    if (const char* home = ovlin::fuzz::makeScratchFolder("home"))
    {
        setenv("HOME", home, 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    runtime = new juce::ScopedJuceInitialiser_GUI();
    equaliser = new OvlinEQAP();
    currentChunk = new juce::MemoryBlock(chunkOf(*equaliser));

    for (int i = 1; i < *argc; ++i)
    {
        const juce::String arg((*argv)[i]);
        if (arg.startsWith("-ovlin_seeds="))
        {
            writeSeeds(juce::File::getCurrentWorkingDirectory().getChildFile(arg.fromFirstOccurrenceOf("=", false, false)));
            std::exit(0);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    currentInput = data;
    currentSize = size;

    const auto kind = data[0] % 3;
    ++data;
    --size;

    switch (kind)
    {
        case 0:
            checkTreeStream(data, size);
            break;
        case 1:
            checkChunk(data, size);
            break;
        default:
            checkPreset(data, size);
            break;
    }
    return 0;
}
