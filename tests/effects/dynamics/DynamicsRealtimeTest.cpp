// Real-time safety of the compressor and the multiband compressor through the road: the shared
// audit counts what the audio callbacks (and the host's parameter changes made inside them)
// allocate, wait for or write, while another thread switches modes and routes and drains the
// queues as the graphs will.

#include "DynamicsTestSupport.h"

#include "common/RealtimeAudit.h"
#include "effects/dynamics/MBandCompressorProcessor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace dyntest;
using C = CompressorProcessor;

namespace
{
// One combination of mode and switches. The label goes into failure messages, since all
// combinations run in the same test.
struct Settings
{
    const char* label;
    int mode;
    bool peak, autoRelease, autoMakeup, sidechain, midSide, audition, eq;
    float link;
};

// The flags follow the order of the struct's fields: peak, auto release, auto makeup, sidechain,
// mid/side, audition, equaliser. Between them the rows use all four modes.
const Settings settings[] = {
    {"down rms", 0, false, false, false, false, false, false, false, 0.0f},
    {"up peak auto release", 1, true, true, false, false, false, false, false, 0.0f},
    {"expand down auto makeup", 2, false, false, true, false, false, false, false, 50.0f},
    {"expand up sidechain linked", 3, true, false, false, true, false, false, false, 100.0f},
    {"mid side audition", 0, false, true, true, false, true, true, false, 0.0f},
    {"detector equaliser", 0, true, false, false, false, false, false, true, 0.0f},
};

// Sets each switch explicitly, also to off, so a row doesn't depend on the parameters' starting
// values.
void apply(C& comp, const Settings& s)
{
    comp.setMode((C::CompressorMode) s.mode);
    comp.getMidiParam(C::usePeakIndex)->updateValue(s.peak ? 1.0f : 0.0f);
    comp.getMidiParam(C::autoReleaseIndex)->updateValue(s.autoRelease ? 1.0f : 0.0f);
    comp.getMidiParam(C::autoMakeupIndex)->updateValue(s.autoMakeup ? 1.0f : 0.0f);
    comp.getMidiParam(C::sidechainIndex)->updateValue(s.sidechain ? 1.0f : 0.0f);
    comp.getMidiParam(C::enableEqIndex)->updateValue(s.eq ? 1.0f : 0.0f);
    setPlain(comp, C::stereoLinkIndex, s.link);
    comp.useMidSideMode = s.midSide;
    // The mid follows its own detector and the side its own; the routes matter only while mid/side
    // mode is on.
    comp.midCompBy = 0;
    comp.sideCompBy = 1;
    comp.audition = s.audition;
}

// A graph's reader and an editor's switches on another thread.
class Meddler
{
public:
    // Starts the thread at once. It holds only a reference, so the compressor must outlive this
    // object, which the test gets by declaring it after the compressor.
    explicit Meddler(C& c) : comp(c)
    {
        thread = std::thread([this]
                             {
            std::vector<float> sink(1024);
            juce::Random random(5);
            while (!stop.load())
            {
                // Reads are capped at the size of the sink, so a queue holding more is drained
                // over several passes.
                for (auto* q : {comp.historyInQueue.get(), comp.historyOutQueue.get(), comp.gainDbQueue.get(), comp.detectorLevelQueue.get(), comp.outputLevelQueue.get()})
                    q->readFrom(sink.data(), juce::jmin(1024, q->getNumReady()));
                // From here on audition and the mid route no longer follow the chosen settings
                // row. The lookahead below gets a 0 to 1 proportion, which spans 0 to 10 ms.
                comp.audition = random.nextInt(8) == 0;
                comp.meterRate = 20.0f + 1980.0f * random.nextFloat();
                comp.midCompBy = random.nextInt(3);
                comp.getMidiParam(C::lookaheadIndex)->updateValue(random.nextFloat());
                std::this_thread::yield();
            } });
    }
    ~Meddler()
    {
        // The flag must be set before joining, or the loop would never end and the join would wait
        // forever.
        stop = true;
        thread.join();
    }

private:
    C& comp;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Noise between -0.5 and 0.5, seeded by the round so that a failing round can be repeated. Rounds
// 4, 13, 22 and so on also carry a NaN in the first channel and an infinity in the last, if the
// block has room for them; with four channels the infinity arrives through the sidechain.
juce::AudioBuffer<float> signalBlock(int channels, int n, int round)
{
    juce::Random random(round);
    auto b = filled(channels, n, [&random](int, int)
                    { return random.nextFloat() - 0.5f; });
    if (round % 9 == 4 && n > 2)
    {
        b.setSample(0, 1, std::numeric_limits<float>::quiet_NaN());
        b.setSample(channels - 1, 2, std::numeric_limits<float>::infinity());
    }
    return b;
}
} // namespace

TEST(DynamicsRealtime, CompressorRoadAllocatesNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    for (bool master : {false, true})
        for (const auto& s : settings)
        {
            // Declared before the compressor, so the play head it points to is destroyed after it.
            HostTransport host;
            auto comp = master ? makeMaster<C>() : makeEmbedded<C>();
            comp->setPlayHead(&host);
            apply(*comp, s);
            const int channels = s.sidechain ? 4 : 2;
            juce::MidiBuffer midi;
            // Warm up: the first blocks settle the windows and ramps.
            for (int round = 0; round < 4; ++round)
            {
                auto b = signalBlock(channels, blockSize, round);
                comp->processBlock(b, midi);
            }
            // Started after the warm-up and destroyed before the compressor, so it meddles
            // throughout the audited rounds.
            Meddler meddler(*comp);
            rtaudit::Tally total{};
            int round = 0;
            for (int n : {1, 64, 512, 1500, 512, 64, 1})
                for (int k = 0; k < 6; ++k, ++round)
                {
                    host.playing = (round % 3) != 0;
                    // The buffer allocates, so it is built outside the audited call; only the
                    // parameter change and the processing are counted.
                    auto b = signalBlock(channels, n, round);
                    total.add(rtaudit::audit([&]
                                             {
                        // The host moves the lookahead from its audio thread too.
                        if (round % 4 == 1)
                            comp->getMidiParam(C::lookaheadIndex)->setValue((float) (round % 5) / 4.0f);
                        comp->processBlock(b, midi); }));
                    // Just the two output channels are checked; with a sidechain, channels 2 and 3
                    // are input.
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << s.label;
                }
            EXPECT_TRUE(total.clean()) << s.label << (master ? " master: " : " embedded: ") << rtaudit::describe(total);
        }
}

TEST(DynamicsRealtime, MultibandRoadAllocatesNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    for (bool master : {false, true})
    {
        auto mb = master ? makeMaster<MBandCompressorProcessor>() : makeEmbedded<MBandCompressorProcessor>();
        // Gives one band a delay through that band's own compressor parameter.
        setPlain(mb->midComp, C::lookaheadIndex, 3.0f);
        juce::MidiBuffer midi;
        for (int round = 0; round < 4; ++round)
        {
            auto b = signalBlock(2, blockSize, round);
            mb->processBlock(b, midi);
        }
        rtaudit::Tally total{};
        int round = 0;
        // The list ends with empty blocks, which must pass through the same road without
        // allocating.
        for (int n : {1, 64, 512, 1500, 0})
            for (int k = 0; k < 4; ++k, ++round)
            {
                auto b = signalBlock(2, n, round);
                total.add(rtaudit::audit([&]
                                         {
                    if (round % 3 == 1)
                        mb->getMidiParam(14)->setValue((float) (round % 4) / 3.0f);
                    mb->processBlock(b, midi); }));
            }
        EXPECT_TRUE(total.clean()) << (master ? "master: " : "embedded: ") << rtaudit::describe(total);
    }
}

// A graph keeps draining the queues while the compressor is prepared again at other rates and
// audio runs between the preparations: the queues stay the same objects and the reader sees
// only finite values in their ranges.
TEST(DynamicsRealtime, QueuesStayReadableWhileTheCompressorIsPreparedAgain)
{
    HostTransport host;
    auto comp = makeMaster<C>();
    comp->setPlayHead(&host);
    // The reader keeps this pointer through all preparations, so a queue replaced by one of them
    // would leave it dangling.
    auto* gainQueue = comp->gainDbQueue.get();
    std::atomic<bool> stop{false};
    std::atomic<long> read{0}, outOfRange{0};
    std::thread reader([&]
                       {
        std::vector<float> sink(1024);
        while (!stop.load())
        {
            const int n = juce::jmin(1024, gainQueue->getNumReady());
            gainQueue->readFrom(sink.data(), n);
            // The range test is negated so that NaN, which fails both comparisons, counts as out
            // of range.
            for (int i = 0; i < n; ++i)
                if (!(sink[(size_t) i] >= -60.0f && sink[(size_t) i] <= 60.0f))
                    ++outOfRange;
            read += n;
            std::this_thread::yield();
        } });
    juce::MidiBuffer midi;
    for (int round = 0; round < 12; ++round)
    {
        // Rates alternate, and each third round prepares for 64 samples although the blocks below
        // have 512, so blocks longer than prepared are covered too.
        comp->prepareToPlay(round % 2 == 0 ? 44100.0 : 48000.0, round % 3 == 0 ? 64 : 512);
        for (int k = 0; k < 20; ++k)
        {
            auto b = signalBlock(2, 512, round * 20 + k);
            comp->processBlock(b, midi);
        }
    }
    stop = true;
    // Joining first makes the totals final before they are checked.
    reader.join();
    EXPECT_EQ(comp->gainDbQueue.get(), gainQueue);
    // Without this, a reader that never received a value would pass the range check.
    EXPECT_GT(read.load(), 0);
    EXPECT_EQ(outOfRange.load(), 0);
}
