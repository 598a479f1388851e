#pragma once

#include <juce_core/juce_core.h>

// A file input stream for audio readers that gives up after a bound of calls. JUCE's FLAC reader
// seeks through libFLAC whenever a read lands outside what it decoded, and a file with forged
// frame headers can send that seek round for ever, asking the stream for its end again and
// again. An honest decode asks a few times per frame; past the bound this stream reads nothing,
// is at its end and refuses to move, which ends the decoder's loop, and the caller sees that it
// gave up and drops what was read.
class BoundedFileStream final : public juce::InputStream
{
public:
    explicit BoundedFileStream(const juce::File& file)
        : inner(file), total(inner.openedOk() ? inner.getTotalLength() : 0), allowedCalls(callsForAnyFile + total / bytesPerCall)
    {
    }

    bool openedOk() const { return inner.openedOk(); }
    bool hasGivenUp() const noexcept { return givenUp; }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return !spend() || inner.getPosition() >= total; }
    int read(void* destination, int maxBytes) override { return spend() ? inner.read(destination, maxBytes) : 0; }
    juce::int64 getPosition() override { return spend() ? inner.getPosition() : total; }
    bool setPosition(juce::int64 position) override { return spend() && inner.setPosition(position); }

private:
    // Calls any file may make, and one more for each this many bytes: far above what a decode of
    // a real file asks, far below what a few seconds of a loop make.
    static constexpr juce::int64 callsForAnyFile = 200000;
    static constexpr juce::int64 bytesPerCall = 16;

    bool spend() noexcept
    {
        if (calls >= allowedCalls)
        {
            givenUp = true;
            return false;
        }
        ++calls;
        return true;
    }

    juce::FileInputStream inner;
    juce::int64 total = 0;
    juce::int64 allowedCalls = 0;
    juce::int64 calls = 0;
    bool givenUp = false;
};
