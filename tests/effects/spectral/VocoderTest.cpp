#include "effects/time/TimeEffectTestSupport.h"

#include "effects/spectral/VocoderProcessor.h"

using namespace timefx_test;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<Vocoder> makeVocoder(int block)
{
    auto p = makeInternalPlugin<Vocoder>();
    p->loadDefaultPresetOnPrepare = false;
    p->prepareToPlay(rate, block);
    return p;
}

void setSemis(InternalPlugin& p, float semis)
{
    auto* param = p.getMidiParam(Vocoder::pitchShiftIndex);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(semis));
}

// The frequency of the strongest component near `guess` (within a semitone): the peak of a
// Hann-windowed transform of x[from..from+n), searched in cents and then in hundredths of a cent.
double dominantFrequency(const float* x, int from, int n, double fs, double guess)
{
    std::vector<double> w((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = 0.5 * (1.0 - std::cos(2.0 * juce::MathConstants<double>::pi * i / n)) * x[from + i];
    auto magnitude = [&](double f)
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
        std::complex<double> phasor(1.0, 0.0), sum;
        for (int i = 0; i < n; ++i)
        {
            sum += w[(size_t) i] * phasor;
            phasor *= step;
        }
        return std::abs(sum);
    };
    double best = 0.0, bestCents = 0.0;
    for (double cents = -100.0; cents <= 100.0; cents += 1.0)
        if (const double m = magnitude(guess * std::pow(2.0, cents / 1200.0)); m > best)
            best = m, bestCents = cents;
    double centre = bestCents;
    for (double cents = centre - 1.0; cents <= centre + 1.0; cents += 0.01)
        if (const double m = magnitude(guess * std::pow(2.0, cents / 1200.0)); m > best)
            best = m, bestCents = cents;
    return guess * std::pow(2.0, bestCents / 1200.0);
}

// A few steady sines well below the Nyquist frequency, whose bin the resynthesis leaves out.
juce::AudioBuffer<float> chord(int channels, int total)
{
    juce::AudioBuffer<float> b(channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
        {
            const double t = i / rate;
            b.setSample(ch, i, (float) (0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t + ch) + 0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 1234.5 * t) + 0.05 * std::sin(2.0 * juce::MathConstants<double>::pi * 5021.0 * t + 2.0 * ch)));
        }
    return b;
}

juce::AudioBuffer<float> noise(int channels, int total, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            b.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
    return b;
}
} // namespace

TEST(Vocoder, FactoryAndParameters)
{
    auto made = createInternalPlugin(Vocoder::typeId);
    ASSERT_NE(dynamic_cast<Vocoder*>(made.get()), nullptr);
    EXPECT_EQ(made->getName(), "Vocoder");

    auto p = makeVocoder(512);
    ASSERT_EQ(p->getNumParams(), 3);
    EXPECT_EQ(p->getMidiParam(0)->getId(), p->mixParam.getId());
    int index = 1;
    for (const char* name : {"Pitch Shift", "Pitch Shift 2"})
    {
        auto* param = p->getMidiParam(index++);
        EXPECT_EQ(param->getName(100), name);
        EXPECT_EQ(param->getUnits(), "semis");
        EXPECT_FLOAT_EQ(param->getCurrentRange().start, -24.0f);
        EXPECT_FLOAT_EQ(param->getCurrentRange().end, 24.0f);
        EXPECT_FLOAT_EQ(param->getDefaultValue(), 0.5f);
        EXPECT_FLOAT_EQ(param->getParamValue(), 0.0f);
    }

    struct Size
    {
        int block, n, hop;
    };
    for (const auto& s : {Size{64, 64, 16}, Size{333, 512, 128}, Size{512, 512, 128}, Size{1024, 1024, 256}, Size{16384, 16384, 4096}})
    {
        auto v = makeVocoder(s.block);
        EXPECT_EQ(v->getFftSize(), s.n);
        EXPECT_EQ(v->getHop(), s.hop);
        EXPECT_GE(v->getRingSize(), juce::jmax(32768, 4 * s.n));
    }
    EXPECT_NEAR(Vocoder::wrap_phase(3.0f * juce::MathConstants<float>::pi), -juce::MathConstants<float>::pi, 1e-5f);
    EXPECT_NEAR(Vocoder::wrap_phase(-0.5f), -0.5f, 1e-7f);
}

// A steady sine comes out transposed by the ratio, at the block sizes hosts use.
TEST(Vocoder, ShiftsASineBySemitones)
{
    for (int block : {512, 1024})
        for (float semis : {-24.0f, -12.0f, -7.0f, -1.0f, 1.0f, 7.0f, 12.0f, 24.0f})
        {
            SCOPED_TRACE(testing::Message() << "block " << block << ", " << semis << " semitones");
            auto p = makeVocoder(block);
            setSemis(*p, semis);
            const int total = 2 * 48000;
            auto out = runThrough(*p, sine(2, total, 440.0, rate, 0.5f), block);
            const double expected = 440.0 * std::pow(2.0, semis / 12.0);
            for (int ch = 0; ch < 2; ++ch)
            {
                const double f = dominantFrequency(out.getReadPointer(ch), 24000, 48000, rate, expected);
                EXPECT_NEAR(1200.0 * std::log2(f / expected), 0.0, 3.0);
            }
            EXPECT_GT(out.getMagnitude(0, 24000, total - 24000), 0.05f);
        }
}

// Without a shift the output is the input delayed by N - H, whatever the host's block: longer
// blocks run in pieces. Blocks that are no whole number of hops add H - 1 samples of lag once, and
// then the output never runs dry (without that it would fall silent for a moment every few blocks).
// (The bin at half the rate is never resynthesised, so the signal has nothing there.)
TEST(Vocoder, ZeroShiftIsADelay)
{
    struct Case
    {
        int prepared, hostBlock, minLag, maxLag;
    };
    for (const auto& c : {Case{512, 512, 384, 384}, Case{1024, 1024, 768, 768}, Case{64, 64, 48, 48}, Case{512, 4096, 384, 384}, Case{512, 100, 511, 511}, Case{333, 333, 511, 511}, Case{512, 256, 384, 384}})
    {
        SCOPED_TRACE(testing::Message() << "prepared " << c.prepared << ", host block " << c.hostBlock);
        auto p = makeVocoder(c.prepared);
        const int total = 16384;
        const auto input = chord(2, total);
        auto out = runThrough(*p, input, c.hostBlock);

        int lag = -1;
        for (int candidate = c.minLag; candidate <= c.maxLag && lag < 0; ++candidate)
        {
            double err = 0.0;
            for (int i = 4096; i < total; ++i)
                err = juce::jmax(err, (double) std::abs(out.getSample(0, i) - input.getSample(0, i - candidate)));
            if (err < 1.0e-4)
                lag = candidate;
        }
        ASSERT_GE(lag, 0);
        // Past the frames that hold the chord's sudden start, whose click reaches half the rate.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = lag + 2 * c.prepared; i < total; ++i)
                ASSERT_NEAR(out.getSample(ch, i), input.getSample(ch, i - lag), 1.0e-4) << "sample " << i;
        // Before the lag there is only what the left-out bins smear of the sudden start.
        EXPECT_LT(out.getMagnitude(0, 0, c.minLag), 1.0e-3f);
    }
}

// Edge cases: a mono buffer, empty blocks, non-finite input and the smallest transform.
TEST(Vocoder, EdgeCases)
{
    auto p = makeVocoder(64);
    setSemis(*p, 7.0f);
    juce::MidiBuffer midi;

    // An empty block outputs nothing and moves nothing.
    juce::AudioBuffer<float> empty(2, 0);
    p->processBlock(empty, midi);

    // Mono: the one channel only, the other state stays untouched.
    auto monoVocoder = makeVocoder(64);
    setSemis(*monoVocoder, 7.0f);
    auto mono = runThrough(*monoVocoder, sine(1, 4800, 440.0, rate), 64);
    EXPECT_TRUE(allFinite(mono));
    EXPECT_GT(mono.getMagnitude(0, 2400, 2400), 0.01f);
    const auto& right = monoVocoder->getChannelState(1);
    EXPECT_EQ(*std::max_element(right.accumulator.begin(), right.accumulator.end()), 0.0f);

    // Non-finite input: that block's frames restart silent and everything stays finite.
    for (int block : {64, 512})
    {
        auto v = makeVocoder(block);
        setSemis(*v, -5.0f);
        auto in = sine(2, 8 * block, 440.0, rate);
        in.setSample(0, 3, std::numeric_limits<float>::quiet_NaN());
        in.setSample(1, block + 5, std::numeric_limits<float>::infinity());
        in.setSample(1, 2 * block + 5, 3.0e38f);
        auto out = runThrough(*v, in, block);
        EXPECT_TRUE(allFinite(out));
        auto after = runThrough(*v, sine(2, 16 * block, 440.0, rate), block);
        EXPECT_TRUE(allFinite(after));
        EXPECT_GT(after.getMagnitude(1, 8 * block, 8 * block), 0.05f);
    }

    // +12 semitones: source bins from N/4 up land at or above N/2 and are not synthesised, so
    // a tone above a quarter of the rate leaves nothing.
    auto high = makeVocoder(512);
    setSemis(*high, 12.0f);
    auto out = runThrough(*high, sine(2, 9600, 13000.0, rate, 0.5f), 512);
    EXPECT_LT(out.getMagnitude(0, 4800, 4800), 0.02f);

    // "Pitch Shift 2" drives nothing.
    auto a = makeVocoder(512), b = makeVocoder(512);
    auto* second = b->getMidiParam(Vocoder::pitchShift2Index);
    second->setValueNotifyingHost(second->getNormalisableRange().convertTo0to1(9.0f));
    setSemis(*a, 3.0f);
    setSemis(*b, 3.0f);
    const auto input = noise(2, 8192, 11);
    auto outA = runThrough(*a, input, 512), outB = runThrough(*b, input, 512);
    for (int i = 0; i < 8192; i += 13)
        EXPECT_EQ(outA.getSample(1, i), outB.getSample(1, i));
}
