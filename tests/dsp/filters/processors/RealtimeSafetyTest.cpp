// Real-time safety of the equaliser's audio road, checked from the inside with the shared audit
// (common/RealtimeAudit.h), which counts what the calling thread allocates, waits for or writes
// while its audit flag is raised. Only the audio callbacks the tests play raise it (processBlock,
// and in one test the host's parameter changes just before it), so everything the tests do around
// them (filling buffers, changing models, reading analysers) stays out of the counts.
//
// Diagnosis: OVLIN_RT_TRACE=1 prints a backtrace of every counted call to stderr (addresses of
// this program resolve with addr2line -e test_processors); OVLIN_RT_TRACE=trap raises SIGTRAP
// there instead, for gdb.

#include "common/RealtimeAudit.h"
#include "framework/ThreadStop.h"
#include "common/Sanitizers.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "modulation/AutoMod.h"
#include "parameters/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

//==================================================================================================
namespace
{
using rtaudit::Tally;

constexpr int numModels = numFilterTopologies;

std::vector<FilterType> offeredTypes(int model)
{
    if (getFilterModelTable()[(size_t) model].offersMorphTypes)
        return {morphLpBpHp, morphLpNotchHp, morphLsPeakHs};
    return {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak};
}

struct RoadCase
{
    double rate;
    int preparedBlock;
    int hostBlock;
    int channels;
};

std::string caseName(const RoadCase& c)
{
    std::string name = std::to_string((int) (c.rate / 1000.0)) + "k_prepared" + std::to_string(c.preparedBlock) + "_blocks" + std::to_string(c.hostBlock);
    return name + (c.channels == 1 ? "_mono" : "_stereo");
}

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << caseName(c);
}

// The product's processor as a host runs it: master (2x oversampled below 96 kHz), mono or
// stereo buses, prepared, with all ten bands on and a spread of models and types.
std::unique_ptr<OvlinEQAP> makeMaster(double rate, int preparedBlock, int channels)
{
    auto eq = std::make_unique<OvlinEQAP>();
    eq->setAsMasterProcessor();
    // No preset search on the message thread meanwhile: the road alone is under test.
    eq->loadDefaultPresetOnPrepare = false;

    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add(juce::AudioChannelSet::mono());
        mono.outputBuses.add(juce::AudioChannelSet::mono());
        EXPECT_TRUE(eq->setBusesLayout(mono));
    }

    eq->prepareToPlay(rate, preparedBlock);
    return eq;
}

// Model (first + 2b) mod 19 on band b, so that two calls with first 0 and 1 cover all nineteen;
// one band takes the left channel only and one the right only.
void spreadBands(OvlinEQAP& eq, int first)
{
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        const int model = (first + 2 * b) % numModels;
        auto* band = eq.getBand(b);
        band->bandSet = true;
        band->bandEnabled = true;
        band->leftChannel = b != 8;
        band->rightChannel = b != 9;
        eq.setBandTopology(b, (FilterTopologyType) model, false);
        const auto types = offeredTypes(model);
        eq.setBandType(b, types[(size_t) b % types.size()]);
    }
}

// Delivers what is waiting on the message queue. Asynchronous updates coalesce until they are
// delivered, so without this a post from the audio thread would happen once and then hide.
void pumpMessages()
{
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil(1);
}

// Feeds blocks of a noisy sine to the processor and audits each processBlock call.
class Driver
{
public:
    Driver(OvlinEQAP& p, int hostBlock, int channels, double rate)
        : buffer(channels, hostBlock), dry(channels, hostBlock), eq(p), sampleRate(rate)
    {
        // About every 5 ms of audio, as a message thread would run meanwhile.
        pumpInterval = juce::jmax(1, (int) (0.005 * rate / hostBlock));
    }

    // Processes one block without auditing (the warm-up).
    void warmUp()
    {
        fill();
        eq.processBlock(buffer, midi);
        pumpMessages();
    }

    // Processes one block; returns what it counted. `inAudioCallback` runs inside the audit just
    // before processBlock, as a host's own work in its callback does.
    Tally block(const std::function<void()>& inAudioCallback = {})
    {
        fill();
        if (poisonEvery > 0 && blocksDone.load() % poisonEvery == 0)
        {
            buffer.setSample(0, buffer.getNumSamples() / 2, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample(buffer.getNumChannels() - 1, 0, std::numeric_limits<float>::infinity());
        }
        dry.makeCopyOf(buffer, true);
        const auto t = rtaudit::audit([&]
                                      {
            if (inAudioCallback)
                inAudioCallback();
            eq.processBlock(buffer, midi); });
        ++blocksDone;
        check();
        return t;
    }

    // Blocks covering at least `seconds` of host time (and at least minBlocks).
    int blocksFor(double seconds, int minBlocks = 4) const
    {
        return juce::jmax(minBlocks, (int) std::ceil(seconds * sampleRate / buffer.getNumSamples()));
    }

    Tally run(int numBlocks, const std::function<void(int)>& beforeBlock = {}, const std::function<void(int)>& inAudioCallback = {})
    {
        Tally total{};
        for (int i = 0; i < numBlocks; ++i)
        {
            if (beforeBlock)
                beforeBlock(i);
            if (inAudioCallback)
                total.add(block([&]
                                { inAudioCallback(i); }));
            else
                total.add(block());
            if (i % pumpInterval == 0)
                pumpMessages();
        }
        return total;
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer, dry;
    std::atomic<long> blocksDone{0};
    bool allFinite = true;
    // The largest difference the road made to a sample so far.
    float largestChange = 0.0f;
    // Every this many blocks the input carries a NaN and an infinity (0: never).
    int poisonEvery = 0;

private:
    void fill()
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = 0.3f * (float) std::sin(phase) + 0.1f * (2.0f * random.nextFloat() - 1.0f);
            phase += juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample(ch, i, x);
        }
    }

    void check()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                allFinite = allFinite && std::isfinite(buffer.getSample(ch, i));
                if (std::isfinite(dry.getSample(ch, i)))
                    largestChange = juce::jmax(largestChange, std::abs(buffer.getSample(ch, i) - dry.getSample(ch, i)));
            }
    }

    OvlinEQAP& eq;
    double sampleRate;
    int pumpInterval = 1;
    double phase = 0.0;
    juce::Random random{1234};
};

// Runs `work` on another thread until `done` is set.
class Worker
{
public:
    explicit Worker(std::function<void(const std::atomic<bool>&)> work)
        : thread([this, w = std::move(work)]
                 { w(stop); })
    {
    }
    ~Worker() { finish(); }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

void pumpMessages();

// A host transport that plays at a tempo and signature the test sets, advanced by the test.
class HostTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double bpm = tempo.load();
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{numerator.load(), 4});
        info.setIsPlaying(true);
        info.setTimeInSamples(samples.load());
        info.setPpqPosition((double) samples.load() / rate * bpm / 60.0);
        return info;
    }

    void advance(int numSamples) { samples += numSamples; }

    double rate = 48000.0;
    std::atomic<double> tempo{120.0};
    std::atomic<int> numerator{4};
    std::atomic<juce::int64> samples{0};
};

// A host thread that jumps every published parameter to random positions.
void jumpParameters(OvlinEQAP& eq, const std::atomic<bool>& stop)
{
    juce::Random random(77);
    const auto& params = eq.getParameters();
    while (!stop.load())
    {
        auto* p = params[random.nextInt(params.size())];
        // Mix and post gain stay mostly up so the bands keep running.
        const float value = p->getParameterIndex() <= OvlinEQAP::postGainParamIndex ? 0.5f + 0.5f * random.nextFloat() : random.nextFloat();
        p->setValue(value);
        std::this_thread::yield();
    }
}

// A reader thread as the spectrum views run one: every analyser, under its lock.
void readAnalysers(OvlinEQAP& eq, const std::atomic<bool>& stop, std::atomic<long>& reads)
{
    std::vector<float> copy(256);
    while (!stop.load())
    {
        for (auto* analyser : {&eq.inputAnalyser, &eq.outputAnalyser})
        {
            const juce::ScopedLock lock(analyser->getAnalyserLock());
            const float* bands = analyser->getMelSpectrum(256, true);
            std::copy(bands, bands + 256, copy.begin());
            analyser->getNumReadyInQueue();
        }
        {
            const juce::ScopedLock lock(eq.differenceAnalyser.getAnalyserLock());
            const float* diff = eq.differenceAnalyser.getMelDiffSpec(256);
            std::copy(diff, diff + 256, copy.begin());
        }
        ++reads;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Waits up to timeoutMs for `ready`; true when it came. The message thread keeps delivering its
// messages meanwhile.
bool waitFor(const std::function<bool()>& ready, int timeoutMs)
{
    const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (onMessageThread)
            pumpMessages();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const RoadCase roadCases[] = {
    {44100.0, 1, 1, 1},
    {44100.0, 1, 1, 2},
    {44100.0, 64, 64, 1},
    {44100.0, 64, 64, 2},
    {44100.0, 512, 512, 1},
    {44100.0, 512, 512, 2},
    {44100.0, 512, 1500, 1},
    {44100.0, 512, 1500, 2},
    {48000.0, 1, 1, 1},
    {48000.0, 1, 1, 2},
    {48000.0, 64, 64, 1},
    {48000.0, 64, 64, 2},
    {48000.0, 512, 512, 1},
    {48000.0, 512, 512, 2},
    {48000.0, 512, 1500, 1},
    {48000.0, 512, 1500, 2},
    {96000.0, 1, 1, 1},
    {96000.0, 1, 1, 2},
    {96000.0, 64, 64, 1},
    {96000.0, 64, 64, 2},
    {96000.0, 512, 512, 1},
    {96000.0, 512, 512, 2},
    {96000.0, 512, 1500, 1},
    {96000.0, 512, 1500, 2},
};

class RealtimeRoad : public ::testing::TestWithParam<RoadCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        eq = makeMaster(c.rate, c.preparedBlock, c.channels);
        ASSERT_EQ(eq->getOversamplingFactor(), c.rate < 96000.0 ? 2 : 1);
        spreadBands(*eq, 0);
        driver = std::make_unique<Driver>(*eq, c.hostBlock, c.channels, c.rate);
        driver->warmUp();
    }

    void TearDown() override
    {
        if (driver != nullptr)
            EXPECT_TRUE(driver->allFinite);
        driver.reset();
        eq.reset();
    }

    std::unique_ptr<OvlinEQAP> eq;
    std::unique_ptr<Driver> driver;
};
} // namespace

//==================================================================================================
// The audit itself: what it counts, on which thread.
TEST(RealtimeAudit, CountsOnlyTheAuditedThreadAndOnlyBlockingCalls)
{
    if (ovlin::test::sanitized)
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitizer owns";
    static void* volatile sink = nullptr;
    std::mutex mutex;

    const auto counted = rtaudit::audit([&]
                                        {
        sink = ::operator new(24);
        ::operator delete(sink);
        sink = std::malloc(40);
        std::free(sink);
        sink = ::operator new(64, std::align_val_t(64));
        ::operator delete(sink, std::align_val_t(64));
        sink = new (std::nothrow) char[3];
        delete[] (char*) sink;
        mutex.lock();
        mutex.unlock(); });
    EXPECT_EQ(counted[rtaudit::allocation], 4) << rtaudit::describe(counted);
    EXPECT_EQ(counted[rtaudit::release], 4);
    EXPECT_EQ(counted[rtaudit::blocking], 1);

    // Another thread allocates while this one is audited; a try-lock is not a wait.
    static void* volatile otherSink = nullptr;
    std::atomic<int> stage{0};
    std::thread other([&]
                      {
        while (stage.load() == 0) {}
        otherSink = ::operator new(8);
        ::operator delete(otherSink);
        stage = 2; });
    const auto quiet = rtaudit::audit([&]
                                      {
        if (mutex.try_lock())
            mutex.unlock();
        stage = 1;
        while (stage.load() != 2) {} });
    other.join();
    EXPECT_TRUE(quiet.clean()) << rtaudit::describe(quiet);
}

//==================================================================================================
TEST_P(RealtimeRoad, SteadyStateAllocatesAndWaitsForNothing)
{
    const auto t = driver->run(driver->blocksFor(0.25));
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_GT(driver->largestChange, 0.01f) << "the bands shape the sound";
}

TEST_P(RealtimeRoad, HostParameterJumpsFromAnotherThread)
{
    const float before = eq->getBandParam(0, 0)->getValue();
    Tally t{};
    {
        Worker host([this](const std::atomic<bool>& stop)
                    { jumpParameters(*eq, stop); });
        // On a loaded machine the host thread can start late: audit only once it is jumping.
        for (int i = 0; i < 2000 && eq->getBandParam(0, 0)->getValue() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t = driver->run(driver->blocksFor(0.15));
    }
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_NE(eq->getBandParam(0, 0)->getValue(), before) << "the host thread ran";

    // The last values, ramped to on the audio thread.
    const auto settle = driver->run(driver->blocksFor(0.1));
    EXPECT_TRUE(settle.clean()) << rtaudit::describe(settle);
}

// As plug-in wrappers deliver automation: the host's changes arrive on the audio thread, inside
// its callback, just before processBlock.
TEST_P(RealtimeRoad, HostParameterChangesInsideTheAudioCallback)
{
    const auto& params = eq->getParameters();
    juce::Random random(5);
    const auto hostChanges = [&](int i)
    {
        for (int k = 0; k < 3; ++k)
        {
            auto* p = params[(i * 3 + k) % params.size()];
            p->setValue(p->getParameterIndex() <= OvlinEQAP::postGainParamIndex ? 0.5f + 0.5f * random.nextFloat() : random.nextFloat());
        }
    };

    // Parameters with change listeners must not post their messages from here: that is a mutex,
    // the queue's growth and a write to the message pipe per parameter.
    const auto t = driver->run(driver->blocksFor(0.25), {}, hostChanges);
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
}

TEST_P(RealtimeRoad, ModelAndTypeChangesFromTheMessageThread)
{
    // Each change runs until its crossfade is over (10 ms at the internal rate).
    const int blocksPerChange = driver->blocksFor(0.012, 2);
    Tally total{};
    for (int model = 0; model < numModels; ++model)
    {
        const int band = model % OvlinEQAP::numBands;
        eq->getBand(band)->bandEnabled = true;
        eq->getBand(band)->leftChannel = true;
        eq->getBand(band)->rightChannel = true;
        eq->setBandTopology(band, (FilterTopologyType) model, model % 2 == 0);
        total.add(driver->run(blocksPerChange));
        EXPECT_EQ(eq->getBand(band)->currentModelNumber.load(), model) << "the swap reached the audio thread";
        EXPECT_FALSE(eq->getBand(band)->isCrossfading());

        const auto types = offeredTypes(model);
        eq->setBandType(band, types[(size_t) (model + 1) % types.size()]);
        total.add(driver->run(blocksPerChange));

        // A band switched off and on again, one moved to one channel.
        eq->getBand(band)->bandEnabled = model % 3 != 0;
        eq->getBand((band + 1) % OvlinEQAP::numBands)->rightChannel = model % 2 == 0;
        total.add(driver->run(1));

        // Now and then the whole processor is bypassed until the road has faded to the dry
        // signal, and switched on again.
        if (model % 4 == 1)
        {
            eq->enabledParam.setParamValue(0.0f);
            total.add(driver->run(driver->blocksFor(0.03, 2)));
            eq->enabledParam.setParamValue(1.0f);
        }
    }
    EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
}

TEST_P(RealtimeRoad, NonFiniteInputIsRecoveredFromInPlace)
{
    driver->poisonEvery = 5;
    const auto t = driver->run(driver->blocksFor(0.1, 12));
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    // TearDown checks that no output sample was NaN or infinite.
}

TEST_P(RealtimeRoad, ShortMidiMessagesMoveMappedParametersWithoutAllocating)
{
    using namespace ovlin::test;
    auto* mapped = eq->getBandParam(0, 0);
    MidiMessageParsed mapping(message(cc(1, 21, 0)), juce::String());
    ASSERT_TRUE(mapped->mapMidiCommand(mapping));
    const float mappedBefore = mapped->getValue();
    auto* learning = eq->getBandParam(1, 1);
    learning->mapNextMidi();

    const auto t = driver->run(driver->blocksFor(0.1), [this](int i)
                               { driver->midi = midiBuffer({cc(1, 21, (i * 7) % 128), cc(2, 74, i % 128), noteOn(1, 60 + i % 12, 100), noteOff(1, 60 + (i + 6) % 12), pitchWheel(3, (i * 321) % 16384), {0xd0, 0x40}, {0xc0, 0x05}, {0xa0, 0x3c, 0x20}, cc(1, 123, 0)}); });
    driver->midi.clear();
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);

    EXPECT_NE(mapped->getValue(), mappedBefore) << "the mapped controller moved its parameter";
    EXPECT_FALSE(learning->isMidiLearnEnabled()) << "the armed parameter learned on the audio thread";
    EXPECT_TRUE(learning->isMappedToMidi());
    EXPECT_GT(eq->getMidiActivity(), 0.0f);
}

// Long system exclusive messages (a juce::MidiMessage of them would allocate) beside events a host
// may pass on damaged: a note-on cut short, a controller without its value and a stray data byte.
TEST_P(RealtimeRoad, LongAndTruncatedMidiEvents)
{
    juce::uint8 sysex[32];
    sysex[0] = 0xf0;
    for (int i = 1; i < 31; ++i)
        sysex[i] = (juce::uint8) i;
    sysex[31] = 0xf7;
    const juce::uint8 cutNote[] = {0x90};
    const juce::uint8 cutController[] = {0xb0, 0x07};
    const juce::uint8 stray[] = {0x45};

    const auto t = driver->run(driver->blocksFor(0.05), [&](int)
                               {
        driver->midi.clear();
        driver->midi.addEvent(sysex, (int) sizeof(sysex), 0);
        driver->midi.addEvent(cutNote, 1, 0);
        driver->midi.addEvent(cutController, 2, 0);
        driver->midi.addEvent(stray, 1, 0);
        driver->midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0); });
    driver->midi.clear();
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_EQ(eq->getHeldNoteCount(), 0);
}

TEST_P(RealtimeRoad, ModulatorsFollowingTheHostTransport)
{
    HostTransport transport;
    transport.rate = GetParam().rate;
    eq->setPlayHead(&transport);

    const AutoMod::MOD_TYPE kinds[] = {AutoMod::LFO, AutoMod::ENV_FOLLOW, AutoMod::ADSR, AutoMod::SEQ, AutoMod::CURVE};
    for (int k = 0; k < (int) std::size(kinds); ++k)
        ASSERT_NE(eq->getOrCreateModFor(kinds[k], eq->getBandParam(k, k % 2)), nullptr) << "kind " << (int) kinds[k];
    pumpMessages();

    float lowest = 1.0e9f, highest = -1.0e9f;
    const auto t = driver->run(driver->blocksFor(0.3), [&](int i)
                               {
        transport.advance(GetParam().hostBlock);
        if (i % 50 == 0)
            transport.tempo = i % 100 == 0 ? 90.0 : 140.0;
        driver->midi.clear();
        if (i % 40 == 0)
            driver->midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8) 100), 0);
        if (i % 40 == 20)
            driver->midi.addEvent(juce::MidiMessage::noteOff(1, 64), 0);
        const float v = eq->getBandParam(0, 0)->getParamValue();
        lowest = juce::jmin(lowest, v);
        highest = juce::jmax(highest, v); });
    driver->midi.clear();
    eq->setPlayHead(nullptr);

    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_GT(highest, lowest) << "the modulators move the bands";
}

TEST_P(RealtimeRoad, AnalysersReadFromAnotherThread)
{
    std::atomic<long> reads{0};
    Tally t{};
    {
        Worker reader([this, &reads](const std::atomic<bool>& stop)
                      { readAnalysers(*eq, stop, reads); });
        t = driver->run(driver->blocksFor(0.25));
        // At least a few reads overlap the blocks.
        EXPECT_TRUE(waitFor([&]
                            { return reads.load() >= 3; },
                            10000));
    }
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
}

TEST_P(RealtimeRoad, EverythingAtOnce)
{
    // The audio thread of its own; the host jumps parameters, a reader reads the analysers and
    // this (message) thread changes models and types and draws the curves meanwhile.
    std::atomic<bool> audioDone{false};
    std::atomic<int> steps{0};
    std::atomic<long> reads{0};
    Tally t{};
    const int numBlocks = driver->blocksFor(0.4);

    Worker host([this](const std::atomic<bool>& stop)
                { jumpParameters(*eq, stop); });
    Worker reader([this, &reads](const std::atomic<bool>& stop)
                  { readAnalysers(*eq, stop, reads); });
    std::thread audio([&]
                      {
        // At least numBlocks, and on until this thread has made a few changes (bounded).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < numBlocks || (steps.load() < 6 && std::chrono::steady_clock::now() < end); ++i)
            t.add(driver->block());
        audioDone = true; });

    while (!audioDone.load())
    {
        const int step = steps.load();
        const int band = step % OvlinEQAP::numBands;
        const int model = (step * 7) % numModels;
        eq->setBandTopology(band, (FilterTopologyType) model, step % 2 == 0);
        const auto types = offeredTypes(model);
        eq->setBandType(band, types[(size_t) step % types.size()]);
        eq->refreshResponseCurves(400);
        const auto curve = eq->getFreqResponse(-1);
        // The spectrum view picks another analysis size now and then.
        if (step % 4 == 3)
            eq->outputAnalyser.setResolution(step % 8 == 3 ? 1024 : 8192, true);
        ++steps;
        // Let a few blocks pass between changes.
        const long seen = driver->blocksDone.load();
        waitFor([&]
                { return audioDone.load() || driver->blocksDone.load() >= seen + 3; },
                10000);
    }
    audio.join();
    host.finish();
    reader.finish();

    EXPECT_GE(steps.load(), 6);
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealtimeRoad, ::testing::ValuesIn(roadCases), [](const ::testing::TestParamInfo<RoadCase>& info)
                         { return caseName(info.param); });

//==================================================================================================
// The first block after preparation is as real-time as any other.
TEST(RealtimeFirstBlock, TheFirstBlockAfterPreparationAllocatesNothing)
{
    for (const double rate : {44100.0, 96000.0})
    {
        auto eq = makeMaster(rate, 512, 2);
        spreadBands(*eq, 0);
        Driver driver(*eq, 512, 2, rate);
        const auto first = driver.block();
        EXPECT_TRUE(first.clean()) << rate << ": " << rtaudit::describe(first);

        // Prepared again (a host changing its block size) and on.
        eq->prepareToPlay(rate, 256);
        const auto again = driver.block();
        EXPECT_TRUE(again.clean()) << rate << ": " << rtaudit::describe(again);
    }
}

//==================================================================================================
// The analysers' measure buffer follows the host's bar while the tempo and signature change.
TEST(RealtimeAnalysers, MeasureBufferFollowsTempoChangesWithoutAllocating)
{
    auto eq = makeMaster(48000.0, 512, 2);
    HostTransport transport;
    eq->setPlayHead(&transport);
    for (auto* analyser : {&eq->inputAnalyser, &eq->outputAnalyser})
        analyser->useSTFT = true;
    Driver driver(*eq, 512, 2, 48000.0);
    driver.warmUp();

    struct Bar
    {
        double tempo;
        int numerator;
    };
    const Bar bars[] = {{120.0, 4}, {50.0, 4}, {200.0, 3}, {30.0, 7}, {120.0, 4}};
    Tally total{};
    for (const auto& bar : bars)
    {
        transport.tempo = bar.tempo;
        transport.numerator = bar.numerator;
        total.add(driver.run(20, [&](int)
                             { transport.advance(512); }));

        // A bar longer than the two seconds prepared is kept as a ring of that length. The
        // analysers run at the internal (oversampled) rate and keep the measure in its samples.
        const int capacity = (int) (2.0 * eq->getInternalSampleRate());
        const int measure = (int) std::llround(eq->getSharedData().getMeasureLengthSamples() * eq->getInternalSampleRate() / 48000.0);
        EXPECT_EQ(eq->inputAnalyser.getMeasureLength(), juce::jmin(measure, capacity)) << bar.tempo << " bpm";
        EXPECT_EQ(eq->inputAnalyser.getMeasureBuffer().getNumSamples(), capacity);
    }
    eq->setPlayHead(nullptr);
    EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
}

//==================================================================================================
// A saved state loaded while audio runs (the host or the preset menu): the load/save thread
// applies it meanwhile; the audio thread neither waits for it nor allocates.
TEST(RealtimeState, AStateLoadedWhileAudioRunsLeavesTheAudioThreadAlone)
{
    auto eq = makeMaster(48000.0, 256, 2);
    spreadBands(*eq, 1);
    juce::MemoryBlock saved;
    eq->getStateInformation(saved);
    const int savedModel = (1 + 2 * 3) % numModels; // what spreadBands gave band 3
    spreadBands(*eq, 0);

    Driver driver(*eq, 256, 2, 48000.0);
    driver.warmUp();

    std::atomic<bool> stop{false};
    Tally t{};
    std::thread audio([&]
                      {
        // Paced like a host, so that the fade the load waits for runs its course.
        while (!stop.load())
        {
            t.add(driver.block());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } });

    for (int round = 0; round < 2; ++round)
    {
        eq->setStateInformation(saved.getData(), (int) saved.getSize());
        EXPECT_TRUE(waitFor([&]
                            { return !eq->isLoading(); },
                            15000));
        // Some blocks after the load, with the output back.
        const long seen = driver.blocksDone.load();
        waitFor([&]
                { return driver.blocksDone.load() >= seen + 20; },
                10000);
    }
    stop = true;
    audio.join();

    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_EQ(eq->getBand(3)->currentModelNumber.load(), savedModel) << "the state was applied";
}

//==================================================================================================
// Every model with every type it offers, on every band position, through the whole road.
TEST(RealtimeModels, EveryModelAndTypeSwitchesInWithoutAllocating)
{
    auto eq = makeMaster(48000.0, 256, 2);
    spreadBands(*eq, 1);
    Driver driver(*eq, 256, 2, 48000.0);
    driver.warmUp();

    Tally total{};
    int step = 0;
    for (int model = 0; model < numModels; ++model)
    {
        for (const auto type : offeredTypes(model))
        {
            const int band = step++ % OvlinEQAP::numBands;
            eq->setBandTopology(band, (FilterTopologyType) model, true);
            eq->setBandType(band, type);
            total.add(driver.run(3));
            if (!total.clean())
            {
                ADD_FAILURE() << "model " << model << " type " << (int) type << ": " << rtaudit::describe(total);
                return;
            }
        }
    }
    EXPECT_TRUE(driver.allFinite);
}

//==================================================================================================
// Model swaps as the road takes them.
namespace
{
struct SwapRun
{
    std::vector<float> left;
    float largestStep = 0.0f;
};

// A sine through a 1 kHz low-pass band for 60 blocks of 256, with a swap asked for before the
// given block (-1: before preparation).
SwapRun runWithSwap(int requestBlock, FilterTopologyType model, double hz)
{
    constexpr double rate = 96000.0;
    constexpr int block = 256;
    CreativeFilter band;
    band.setFilterType(lowPass);
    band.setCutoff(1000.0f);
    band.setResonance(0.707f);
    const auto request = [&]
    {
        band.setTopology(model);
        band.prepareSwap(model);
        band.swapPending = true;
    };
    if (requestBlock < 0)
        request();
    band.prepare({rate, (juce::uint32) block, 2});

    SwapRun result;
    juce::AudioBuffer<float> buffer(2, block);
    double phase = 0.0;
    float previous = 0.0f;
    for (int b = 0; b < 60; ++b)
    {
        if (b == requestBlock)
            request();
        for (int i = 0; i < block; ++i, phase += juce::MathConstants<double>::twoPi * hz / rate)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, 0.5f * (float) std::sin(phase));
        juce::dsp::AudioBlock<float> audio(buffer);
        band.process(juce::dsp::ProcessContextReplacing<float>(audio));
        for (int i = 0; i < block; ++i)
        {
            const float y = buffer.getSample(0, i);
            if (b >= 20)
                result.largestStep = juce::jmax(result.largestStep, std::abs(y - previous));
            previous = y;
            result.left.push_back(y);
        }
    }
    EXPECT_FALSE(band.isCrossfading());
    EXPECT_EQ(band.currentModelNumber.load(), (int) model);
    return result;
}
} // namespace

TEST(RealtimeSwaps, ASwapToTheSameModelFadesLikeAnyOther)
{
    const auto steady = runWithSwap(1000, linearSVF, 230.0);
    const auto same = runWithSwap(30, linearSVF, 230.0);
    // The new instance starts from silence; without the fade its first samples jump.
    EXPECT_LE(same.largestStep, steady.largestStep * 1.05f);
}

TEST(RealtimeSwaps, ASwapRequestedBeforePreparationRunsAtThePreparedRate)
{
    // The same swap asked for before and after the host prepared: the band sounds the same.
    const auto before = runWithSwap(-1, cleanSVF, 1500.0);
    const auto after = runWithSwap(0, cleanSVF, 1500.0);
    ASSERT_EQ(before.left.size(), after.left.size());
    float largestDifference = 0.0f;
    for (size_t i = before.left.size() / 2; i < before.left.size(); ++i)
        largestDifference = juce::jmax(largestDifference, std::abs(before.left[i] - after.left[i]));
    EXPECT_LT(largestDifference, 1.0e-4f);
}

//==================================================================================================
// Locks: a reader that holds every analyser lock (and the preset lock) does not hold up the audio
// thread; the analysers skip the blocks meanwhile.
TEST(RealtimeLocks, ProcessBlockDoesNotWaitForReadersHoldingTheLocks)
{
    auto eq = makeMaster(48000.0, 512, 2);
    Driver driver(*eq, 512, 2, 48000.0);
    driver.warmUp();

    std::atomic<bool> held{false}, release{false};
    std::thread reader([&]
                       {
        const juce::ScopedLock a(eq->inputAnalyser.getAnalyserLock());
        const juce::ScopedLock b(eq->outputAnalyser.getAnalyserLock());
        const juce::ScopedLock c(eq->differenceAnalyser.getAnalyserLock());
        const juce::ScopedLock d(eq->presetLock);
        held = true;
        // Bounded, so a road that does wait ends the test instead of hanging it.
        waitFor([&] { return release.load(); }, 30000); });
    ASSERT_TRUE(waitFor([&]
                        { return held.load(); },
                        10000));

    const int readyBefore = eq->inputAnalyser.getAnalyser().getPipe(0).queue->getNumReady();
    std::atomic<bool> done{false};
    Tally t{};
    std::thread audio([&]
                      {
        t = driver.run(8);
        done = true; });

    const bool returned = waitFor([&]
                                  { return done.load(); },
                                  20000);
    const int readyWhileHeld = eq->inputAnalyser.getAnalyser().getPipe(0).queue->getNumReady();
    release = true;
    audio.join();
    reader.join();

    EXPECT_TRUE(returned) << "processBlock waited for a lock a reader held";
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_EQ(readyWhileHeld, readyBefore) << "the analyser skips blocks while its lock is held";

    // Once the reader lets go, the analysers are fed again.
    const auto after = driver.run(2);
    EXPECT_TRUE(after.clean()) << rtaudit::describe(after);
    EXPECT_GT(eq->inputAnalyser.getAnalyser().getPipe(0).queue->getNumReady(), readyBefore);
}

//==================================================================================================
// Malformed MIDI: note messages whose data bytes are 0x80 or above, and a note-on cut short. The
// road's note table must neither be written outside its 128 entries nor hold a note for them (the
// MIDI learn handler drops such messages too). Run in a child process, so that a write outside
// the table cannot disturb the other tests.
TEST(RealtimeMidi, MalformedNoteMessagesLeaveTheNoteTableAlone)
{
    auto eq = makeMaster(48000.0, 256, 2);
    Driver driver(*eq, 256, 2, 48000.0);
    driver.warmUp();

    const juce::uint8 badNote[] = {0x90, 0xc8, 0x40};    // note byte above 127
    const juce::uint8 badNoteOff[] = {0x80, 0xfe, 0x00}; // note byte above 127
    const juce::uint8 cut[] = {0x90};                    // note-on without its data bytes
    std::fflush(nullptr);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Audio work only (atomics and try-locks), no locks that another thread could have held
        // at the fork.
        driver.midi.clear();
        driver.midi.addEvent(badNote, 3, 0);
        driver.midi.addEvent(badNoteOff, 3, 1);
        driver.midi.addEvent(cut, 1, 2);
        eq->processBlock(driver.buffer, driver.midi);
        int held = 0;
        for (int note = 0; note < 128; ++note)
            held += eq->isNoteHeld(note) ? 1 : 0;
        // 4: a note counted that no entry of the table holds (written outside it); 3: a note held.
        _exit(eq->getHeldNoteCount() != held ? 4 : (held == 0 ? 0 : 3));
    }

    int status = 0;
    bool exited = false;
    for (int i = 0; i < 2000 && !exited; ++i)
    {
        exited = waitpid(child, &status, WNOHANG) == child;
        if (!exited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child processing malformed MIDI did not finish";
    }

    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_NE(WEXITSTATUS(status), 4) << "the note table was written outside its entries";
    EXPECT_NE(WEXITSTATUS(status), 3) << "a note message with a malformed note byte holds a note (its data bytes were masked, not refused)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

//==================================================================================================
// Denormals. A decaying signal that runs on into several seconds of silence, with values that
// reach the subnormal range themselves, as hosts may send them. No output sample, no state the
// road exposes and no band output may be subnormal.
namespace
{
bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

int countSubnormal(const juce::AudioBuffer<float>& b)
{
    int n = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            n += isSubnormal(b.getSample(ch, i)) ? 1 : 0;
    return n;
}

// Noise under an exponential decay of 20 ms from 0.5, continued until it underflows to 0.
struct DecayingSource
{
    double rate;
    long position = 0;
    juce::Random random{99};

    void fill(juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i, ++position)
        {
            const double envelope = 0.5 * std::exp(-(double) position / (0.02 * rate));
            const float x = (float) (envelope * (2.0 * random.nextDouble() - 1.0));
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample(ch, i, x);
        }
    }
};

// Flush-to-zero and denormals-are-zero as the processor's own processing sees them.
class ProbedEQ final : public OvlinEQAP
{
public:
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
#if defined(__SSE__)
        flushModeSeen = _mm_getcsr() & 0x8040u;
#endif
        OvlinEQAP::processBlock_internal(buffer, midi);
    }
    unsigned int flushModeSeen = 0;
};
} // namespace

TEST(RealtimeDenormals, DecayIntoSilenceLeavesNoSubnormalValues)
{
    struct Case
    {
        double rate;
        int firstModel;
    };
    const Case cases[] = {{44100.0, 0}, {44100.0, 1}, {96000.0, 0}, {96000.0, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE("rate " + std::to_string((int) c.rate) + ", models from " + std::to_string(c.firstModel));
        ProbedEQ eq;
        eq.setAsMasterProcessor();
        eq.loadDefaultPresetOnPrepare = false;
        eq.prepareToPlay(c.rate, 512);
        spreadBands(eq, c.firstModel);
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            eq.getBandParam(b, 1)->setValue(0.8f); // resonant bands ring longest

        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        DecayingSource source{c.rate};
        const int numBlocks = (int) (4.0 * c.rate / 512.0);
        int subnormalInput = 0, subnormalOutput = 0, subnormalState = 0;
        for (int i = 0; i < numBlocks; ++i)
        {
            source.fill(buffer);
            subnormalInput += countSubnormal(buffer);
            eq.processBlock(buffer, midi);
            subnormalOutput += countSubnormal(buffer);

            for (float v : {eq.outputLimiter.getGain(), eq.limiter.getGain(), eq.lastPostGain})
                subnormalState += isSubnormal(v) ? 1 : 0;
            for (int b = 0; b < OvlinEQAP::numBands; ++b)
            {
                auto* band = eq.getBand(b);
                for (auto* s : {&band->cutoff, &band->resonance, &band->drive, &band->order})
                    subnormalState += isSubnormal(s->getCurrentValue()) ? 1 : 0;
            }
        }

        EXPECT_GT(subnormalInput, 0) << "the input reaches the subnormal range";
        EXPECT_EQ(subnormalOutput, 0);
        EXPECT_EQ(subnormalState, 0);
#if defined(__SSE__)
        EXPECT_EQ(eq.flushModeSeen, 0x8040u) << "the processor runs with flush-to-zero and denormals-are-zero";
#endif
    }
}

// Each band on its own entry point, called from a thread that does not flush denormals itself.
TEST(RealtimeDenormals, EveryModelsBandOutputStaysNormal)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (int model = 0; model < numModels; ++model)
    {
        for (const auto type : offeredTypes(model))
        {
            SCOPED_TRACE("model " + std::to_string(model) + " type " + std::to_string((int) type));
            CreativeFilter band;
            band.setFilterType(type);
            band.setCutoff(900.0f);
            band.setResonance(5.0f);
            band.setDrive(0.6f);
            band.prepare({rate, (juce::uint32) block, 2});
            band.setTopology((FilterTopologyType) model);
            band.prepareSwap((FilterTopologyType) model);
            band.swapPending = true;

            juce::AudioBuffer<float> buffer(2, block);
            DecayingSource source{rate};
            int subnormal = 0;
            // The input turns subnormal after 1.75 s and underflows to 0 at 2.1 s.
            for (int i = 0; i < (int) (2.6 * rate / block); ++i)
            {
                source.fill(buffer);
                juce::dsp::AudioBlock<float> audio(buffer);
                band.process(juce::dsp::ProcessContextReplacing<float>(audio));
                subnormal += countSubnormal(buffer);
            }
            EXPECT_EQ(subnormal, 0);
        }
    }
}

//==================================================================================================
// The swept filter, the graphic and crossover equalisers, and the frame history on an analyser's
// measure buffer.
#include "dsp/filters/processors/FFT_History.h"
#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "dsp/filters/processors/SarnwickProcessor.h"

namespace
{
std::unique_ptr<InternalPlugin> makeEffect(int type, bool master, double rate, int block)
{
    std::unique_ptr<InternalPlugin> fx;
    if (type == SarnwickProcessor::typeId)
        fx = std::make_unique<SarnwickProcessor>();
    else if (type == GraphicEQProcessor::typeId)
        fx = std::make_unique<GraphicEQProcessor>();
    else
        fx = std::make_unique<MultiBandEQProcessor>();
    fx->loadDefaultPresetOnPrepare = false;
    if (master)
        fx->setAsMasterProcessor();
    else
        fx->ownModulation = true; // as an owner lets the swept filter run its LFO
    fx->prepareToPlay(rate, block);
    return fx;
}

// Noise blocks through the road, each processBlock audited; `between` runs before each block as
// the message thread would, and posted messages are delivered every few blocks.
Tally runEffect(InternalPlugin& fx, int numBlocks, int block, const std::function<void(int)>& between)
{
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(21);
    Tally total{};
    for (int i = 0; i < numBlocks; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; ++s)
                buffer.setSample(ch, s, 0.3f * (2.0f * random.nextFloat() - 1.0f));
        if (between)
            between(i);
        const auto t = rtaudit::audit([&]
                                      { fx.processBlock(buffer, midi); });
        if (i >= 2) // the first blocks after preparation settle the modulation snapshots
            total.add(t);
        if (i % 4 == 0)
            pumpMessages();
    }
    return total;
}
} // namespace

TEST(RealtimeEffects, SweptFilterAndEqualisersAsMastersAndEmbedded)
{
    for (const int type : {SarnwickProcessor::typeId, GraphicEQProcessor::typeId, MultiBandEQProcessor::typeId})
        for (const bool master : {true, false})
        {
            SCOPED_TRACE("type " + std::to_string(type) + (master ? " master" : " embedded"));
            auto fx = makeEffect(type, master, 48000.0, 512);
            juce::Random random(5);
            const auto total = runEffect(*fx, 160, 512, [&](int i)
                                         {
                if (i % 8 != 0)
                    return;
                if (auto* swept = dynamic_cast<SarnwickProcessor*>(fx.get()))
                {
                    swept->getFilterParam(0)->setParamValue(200.0f + 8000.0f * random.nextFloat());
                    if (i % 32 == 0)
                        swept->setTopology((FilterTopologyType) ((i / 32) % numFilterTopologies));
                    swept->refreshResponseCurve(300);
                }
                else if (auto* graphic = dynamic_cast<GraphicEQProcessor*>(fx.get()))
                {
                    // A Q change rebuilds the coefficients on the message thread.
                    graphic->getMidiParam(GraphicEQProcessor::qParamIndex)->setParamValue(0.3f + 8.0f * random.nextFloat());
                    graphic->setGain(random.nextInt(graphic->getNumBands()), -24.0f + 30.0f * random.nextFloat());
                }
                else if (auto* crossover = dynamic_cast<MultiBandEQProcessor*>(fx.get()))
                {
                    crossover->getMidiParam(MultiBandEQProcessor::freqLoParam)->setParamValue(50.0f + 2000.0f * random.nextFloat());
                    crossover->getMidiParam(MultiBandEQProcessor::freqHiParam)->setParamValue(3000.0f + 15000.0f * random.nextFloat());
                    crossover->getGainParam(random.nextInt(4))->setParamValue(-30.0f + 36.0f * random.nextFloat());
                } });
            EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
        }
}

// The audio thread writes an analyser's measure buffer through a tempo change (the measure's
// length changes) while the frame history reads frames on its own thread.
TEST(RealtimeAnalysers, MeasureBufferWithAFrameHistoryReadingThroughATempoChange)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setHostSampleRate(48000.0);
    HostTransport transport;
    FFTProcessor source;
    source.setPlayHead(&transport);
    source.useSTFT = true;
    source.prepareToPlay(48000.0, 512);
    source.setResolution(1024, true);
    FFT_History history(&source);
    history.changeListenerCallback(nullptr);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(8);
    auto play = [&]
    {
        if (const auto position = transport.getPosition())
            shared->getPlayHead().followHost(*position);
        source.processBlock(buffer, midi);
    };
    auto next = [&]
    {
        transport.advance(512);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    };
    Tally total{};
    for (int i = 0; i < 400; ++i)
    {
        transport.tempo = i < 200 ? 120.0 : 150.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
                buffer.setSample(ch, s, random.nextFloat() - 0.5f);
        total.add(rtaudit::audit(play));
        next();
    }
    EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
    // A block that finds the history reading sets itself aside and the measure keeps its length
    // until a block gets the analyser; under a sanitizer on a loaded machine the reader can hold it
    // through the last blocks, so a few more blocks may come before the new length shows.
    for (int more = 0; more < 200 && source.getMeasureLength() != 76800; ++more)
    {
        play();
        next();
    }
    EXPECT_EQ(source.getMeasureLength(), 76800); // 150 in 4/4 at 48 kHz

    ovlin::threads::stopAndWait(history);
    int read = 0;
    {
        const juce::ScopedLock sl(history.frames.getLock());
        for (auto* frame : history.frames)
            read += frame->fresh ? 0 : 1;
    }
    EXPECT_GT(read, 0);
    source.setPlayHead(nullptr);
}

//==================================================================================================
// The product's own editor on screen while the road runs: its graph draws between blocks and the
// three spectrum views' render threads read the analysers; the audited blocks stay clean.
TEST(RealtimeRoadWithEditor, EditorOnScreenWithItsRenderThreadsLeavesTheRoadClean)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    auto eq = makeMaster(48000.0, 512, 2);
    spreadBands(*eq, 0);
    Driver driver(*eq, 512, 2, 48000.0);
    driver.warmUp();

    juce::SharedResourcePointer<MySharedData> shared;
    shared->uiAlive = true;
    std::unique_ptr<juce::AudioProcessorEditor> editor(eq->createEditor());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(30, 30);
    editor->setVisible(true);
    editor->addToDesktop(0);
    ASSERT_TRUE(waitFor([&]
                        { return editor->isShowing(); },
                        3000));
    for (int i = 0; i < 20; ++i)
        driver.warmUp();

    const auto t = driver.run(driver.blocksFor(1.5));
    EXPECT_TRUE(t.clean()) << rtaudit::describe(t);
    EXPECT_TRUE(driver.allFinite);
    editor.reset();
    pumpMessages();
}
