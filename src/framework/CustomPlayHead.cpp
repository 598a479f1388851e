/*
 * Changes a transport record under a try-lock and hands whole copies of it to readers.
 * followHost(), advance() and the setters pass a change to write(), which applies it to the
 * writers' private record and has publish() copy that into the next ring slot. The queries work
 * from a copy fetched through tryGetLastPosition(), so two queries in a row may describe different
 * moments. Code that needs matching fields should take one copy and read them from it.
 */
#include "framework/CustomPlayHead.h"

#include <cmath>
#include <cstring>
#include <thread>

CustomPlayHead::CustomPlayHead()
{
    record.setBpm(defaultBpm);
    record.setPpqPosition(0.0);
    record.setTimeInSamples(0);
    record.setTimeInSeconds(0.0);
    record.setIsPlaying(false);
    // Called without the writer flag, as nobody else can reach the object yet.
    publish(record);
}

void CustomPlayHead::publish(const PositionInfo& source) noexcept
{
    // Zeroed first because the record's size is rounded up to whole words, and the last word may
    // be only partly filled.
    uint64_t words[numWords] = {};
    std::memcpy(words, &source, sizeof(PositionInfo));

    const int next = (publishedSlot.load(std::memory_order_relaxed) + 1) % numSlots;
    auto& slot = slots[(size_t) next];
    // A relaxed load is enough, since only the holder of writerBusy changes it. A slot at 4 goes
    // to 5 while being filled and to 6 when done; wrapping round keeps odd and even intact.
    const auto sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Orders the odd sequence before the words: a reader that sees any new word sees it odd.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < numWords; ++i)
        slot.words[i].store(words[i], std::memory_order_relaxed);
    slot.sequence.store(sequence + 2, std::memory_order_release);
    // The index moves last, so a reader following it finds a slot that was completely written.
    publishedSlot.store(next, std::memory_order_release);
}

template <typename Fn>
bool CustomPlayHead::write(Fn&& change)
{
    // A true result means another writer is inside, and the change is not run at all. The acquire
    // here and the release below also hand the plain record from one writer to the next.
    if (writerBusy.test_and_set(std::memory_order_acquire))
        return false;

    change(record);
    publish(record);

    writerBusy.clear(std::memory_order_release);
    return true;
}

bool CustomPlayHead::tryGetLastPosition(PositionInfo& out) const noexcept
{
    uint64_t words[numWords];
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        // The index is loaded afresh on each attempt, so a retry goes to the newest slot.
        const auto& slot = slots[(size_t) publishedSlot.load(std::memory_order_acquire)];
        const auto before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            for (size_t i = 0; i < numWords; ++i)
                words[i] = slot.words[i].load(std::memory_order_relaxed);
            // Orders the word loads before the second look at the sequence.
            std::atomic_thread_fence(std::memory_order_acquire);
            // An unchanged even number proves no writer touched the slot during the copy. Had it
            // been 6 before and 7 now, the words could be a mixture and are dropped.
            if (slot.sequence.load(std::memory_order_relaxed) == before)
            {
                std::memcpy(&out, words, sizeof(PositionInfo));
                return true;
            }
        }
        // Only a writer that lapped the whole ring during the copy gets here; let it finish.
        if (attempt > 16)
            std::this_thread::yield();
    }
    return false;
}

CustomPlayHead::PositionInfo CustomPlayHead::getLastPosition() const
{
    PositionInfo copy;
    if (!tryGetLastPosition(copy))
        return {};
    return copy;
}

juce::Optional<CustomPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    PositionInfo copy;
    if (!tryGetLastPosition(copy))
        return {};
    return copy;
}

bool CustomPlayHead::followHost(const PositionInfo& hostPosition)
{
    return write([&hostPosition](PositionInfo& r)
                 {
        // Read before the assignment overwrites it. Host tempos that are missing, zero, negative
        // or NaN are replaced by this one. Other fields get no such care: a host without a time
        // signature clears the one held here.
        const auto keptBpm = r.getBpm();
        r = hostPosition;
        if (! r.getBpm().hasValue() || ! (*r.getBpm() > 0.0))
            r.setBpm(keptBpm.hasValue() ? *keptBpm : defaultBpm); });
}

bool CustomPlayHead::advance(int numSamples, double sampleRate)
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return false;

    return write([numSamples, sampleRate](PositionInfo& r)
                 {
        const double bpm = r.getBpm().hasValue() ? *r.getBpm() : defaultBpm;
        // Seconds times quarters per second: 480 samples at 48 kHz and 120 bpm are 0.01 s x 2 =
        // 0.02 quarters.
        const double quarters = (double) numSamples / sampleRate * bpm / 60.0;
        const double ppq = (r.getPpqPosition().hasValue() ? *r.getPpqPosition() : 0.0) + quarters;
        r.setPpqPosition(ppq);
        r.setTimeInSamples((r.getTimeInSamples().hasValue() ? *r.getTimeInSamples() : 0) + numSamples);
        r.setTimeInSeconds((r.getTimeInSeconds().hasValue() ? *r.getTimeInSeconds() : 0.0) + numSamples / sampleRate);
        r.setIsPlaying(true);

        if (const auto sig = r.getTimeSignature(); sig.hasValue() && sig->numerator > 0 && sig->denominator > 0)
        {
            // In 6/8 a bar is 6 x 4 / 8 = 3 quarters, so position 7.5 gives floor(2.5) x 3 = 6.
            // Bars are counted from position 0, replacing any bar start taken from a host.
            const double quartersPerBar = sig->numerator * 4.0 / sig->denominator;
            r.setPpqPositionOfLastBarStart(std::floor(ppq / quartersPerBar) * quartersPerBar);
        } });
}

void CustomPlayHead::setBpm(double bpm)
{
    // Keeps the tempo above 0, so advance() moves the position forward.
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return;

    // A message-thread caller may meet a writer; the tempo must not be lost, so it waits its turn.
    while (!write([bpm](PositionInfo& r)
                  { r.setBpm(bpm); }))
        std::this_thread::yield();
}

void CustomPlayHead::setTimeSignature(int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return;

    // Retries like setBpm(), as a skipped change would not come again. The bar start keeps its old
    // value until a later advance() or followHost() writes it.
    while (!write([numerator, denominator](PositionInfo& r)
                  { r.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator}); }))
        std::this_thread::yield();
}

int CustomPlayHead::getCurrentBeat() const
{
    const auto r = getLastPosition();
    const auto sig = r.getTimeSignature();
    const auto ppq = r.getPpqPosition();
    // The limit on the position is there because converting a double too large for long long is
    // undefined.
    if (!sig.hasValue() || !ppq.hasValue() || sig->numerator <= 0 || sig->denominator <= 0 || !std::isfinite(*ppq) || std::abs(*ppq) > 1.0e15)
        return 1;

    const double beatsPerQuarter = sig->denominator / 4.0;
    const double barStart = r.getPpqPositionOfLastBarStart().hasValue() ? *r.getPpqPositionOfLastBarStart() : 0.0;
    // Beats are counted in the signature's own unit: in 6/8 with the bar at 6, position 7.5 gives
    // 1.5 x 2 = 3 beats passed, so beat 4.
    const auto beatsSinceBar = (long long) std::floor((*ppq - barStart) * beatsPerQuarter);
    const auto num = (long long) sig->numerator;
    // The second remainder brings positions before the bar start into range: in 4/4, -1 becomes 3
    // and the result is beat 4.
    return (int) (((beatsSinceBar % num) + num) % num) + 1;
}

int CustomPlayHead::getBeatsPerMeasure() const
{
    const auto sig = getLastPosition().getTimeSignature();
    if (!sig.hasValue() || sig->numerator <= 0)
        return defaultBeatsPerMeasure;
    return sig->numerator;
}

int CustomPlayHead::getCurrentSixteenth() const
{
    const auto ppq = getLastPosition().getPpqPosition();
    if (!ppq.hasValue() || !std::isfinite(*ppq) || std::abs(*ppq) > 1.0e15)
        return 0;
    // The remainder keeps the sign of the dividend, as C++'s % does.
    return (int) (((long long) std::trunc(4.0 * *ppq)) % 16);
}

// Also gives the default when no whole copy could be had, since that record comes back empty.
double CustomPlayHead::getBpm() const
{
    const auto bpm = getLastPosition().getBpm();
    return bpm.hasValue() ? *bpm : defaultBpm;
}

bool CustomPlayHead::isPlaying() const
{
    return getLastPosition().getIsPlaying();
}
