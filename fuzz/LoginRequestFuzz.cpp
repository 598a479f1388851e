// libFuzzer target over the HTTP requests the browser login's listener reads: its request
// reader and what the listener takes from an accepted line (the path, the first of each query key,
// the code with its escapes removed).
//
// The reader is internal to the listener's source file, so that file is compiled into this target
// whole; the linker then takes the listener from here rather than from the engine library.

#include "online/PartnerLoginManager.cpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "LoginRequestFuzz: %s\n", what);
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
    // The listener reads at most this many bytes of a request.
    if (size > (size_t) maxRequestBytes)
        return 0;

    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto line = readRequest(bytes, (int) size);
    if (!line)
        return 0;
    const auto request = juce::String::fromUTF8(bytes, (int) size);

    if (!line->path.startsWithChar('/') || line->path.containsChar('?'))
        fail("an accepted request has a path that is not one");
    if (line->isGet && !request.startsWith("GET "))
        fail("a request that is no GET counts as one");

    for (const auto& key : line->query.getAllKeys())
        if (key.isEmpty() || key.containsChar('&') || key.containsChar('='))
            fail("a query key holds a separator");

    // What the redirect keeps of a code, and the state comparison.
    const auto code = juce::URL::removeEscapeChars(line->query["code"]);
    if (line->query["state"] == "x" && code.length() > request.length())
        fail("a code grew");
    return 0;
}
