#include "modulation/WaveGenerator.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double sampleRate = 48000.0;

std::vector<float> render(WaveGenerator& gen, int numSamples, int blockSize = 256)
{
    std::vector<float> out((size_t) numSamples);
    for (int start = 0; start < numSamples; start += blockSize)
        gen.process(out.data() + start, nullptr, juce::jmin(blockSize, numSamples - start));
    return out;
}

struct SpectrumSplit
{
    double fundamentalDb = 0.0;         // energy around the fundamental
    double nonHarmonicDb = 0.0;         // energy of every bin away from DC and the harmonics, vs the fundamental
    double worstNonHarmonicBinDb = 0.0; // the strongest such bin, vs the fundamental's strongest
};

// Power spectrum of `signal` (Blackman-Harris window, 2^16 points) split into the bins within
// +-guardBins of a harmonic of `fundamental` (DC counts as harmonic 0) and all the others.
SpectrumSplit splitSpectrum(const std::vector<float>& signal, double fundamental)
{
    constexpr int order = 16, size = 1 << order, guardBins = 12;
    juce::dsp::FFT fft(order);
    std::vector<float> data((size_t) 2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double w = 2.0 * pi * i / (size - 1);
        const double window = 0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
        data[(size_t) i] = (float) (signal[(size_t) i] * window);
    }
    fft.performFrequencyOnlyForwardTransform(data.data());

    const double binHz = sampleRate / size;
    const int fundamentalBin = (int) std::lround(fundamental / binHz);
    double fundamentalEnergy = 0.0, otherEnergy = 0.0, fundamentalPeak = 0.0, otherPeak = 0.0;
    for (int k = 0; k <= size / 2; ++k)
    {
        const double power = (double) data[(size_t) k] * data[(size_t) k];
        const double harmonic = k * binHz / fundamental;
        const double nearest = std::round(harmonic);
        const bool nearHarmonic = std::abs(harmonic - nearest) * fundamental / binHz <= guardBins;
        if (std::abs(k - fundamentalBin) <= guardBins)
        {
            fundamentalEnergy += power;
            fundamentalPeak = std::max(fundamentalPeak, power);
        }
        else if (!nearHarmonic)
        {
            otherEnergy += power;
            otherPeak = std::max(otherPeak, power);
        }
    }
    SpectrumSplit split;
    split.fundamentalDb = 10.0 * std::log10(fundamentalEnergy);
    split.nonHarmonicDb = 10.0 * std::log10(otherEnergy / fundamentalEnergy);
    split.worstNonHarmonicBinDb = 10.0 * std::log10(otherPeak / fundamentalPeak);
    return split;
}

struct AliasCase
{
    int type;
    float skew;
    double frequency;
    float tear;
    double boundDb; // non-harmonic energy against the fundamental's, band-limited
    const char* label;
};

SpectrumSplit spectrumOf(const AliasCase& c, bool bandLimited)
{
    WaveGenerator gen;
    gen.waveType = c.type;
    gen.skew = c.skew;
    gen.tear = c.tear;
    gen.toneDepth = c.tear > 0.0f ? 1.0f : 0.0f;
    gen.setBWLimited(bandLimited);
    gen.setCurrentFreq(c.frequency, sampleRate);
    auto signal = render(gen, (1 << 16) + 1024);
    signal.erase(signal.begin(), signal.begin() + 1024); // past the band-limiting's start-up
    return splitSpectrum(signal, c.frequency);
}
} // namespace

//==================================================================================================
TEST(WaveGenerator, WavesAtKnownPhases)
{
    struct Case
    {
        int type;
        float skew;
        double cycles; // phase as a fraction of the cycle
        float expected;
        const char* label;
    };
    const Case cases[] = {
        {WaveGenerator::sine, 0.5f, 0.0, 0.0f, "sine at 0"},
        {WaveGenerator::sine, 0.5f, 0.25, 1.0f, "sine at a quarter"},
        {WaveGenerator::sine, 0.5f, 0.75, -1.0f, "sine at three quarters"},
        {WaveGenerator::sine, 0.25f, 0.125, 1.0f, "skewed sine peaks at half the skew"},
        {WaveGenerator::sine, 0.25f, 0.25, 0.0f, "skewed sine crosses zero at the skew"},
        {WaveGenerator::triangle, 0.5f, 0.0, 0.0f, "triangle at 0"},
        {WaveGenerator::triangle, 0.5f, 0.125, 0.5f, "triangle rising"},
        {WaveGenerator::triangle, 0.5f, 0.25, 1.0f, "triangle peak"},
        {WaveGenerator::triangle, 0.5f, 0.75, -1.0f, "triangle trough"},
        {WaveGenerator::triangle, 0.1f, 0.05, 1.0f, "skewed triangle peak"},
        {WaveGenerator::sawUp, 0.5f, 0.0, -1.0f, "saw up starts low"},
        {WaveGenerator::sawUp, 0.5f, 0.5, 0.0f, "saw up at half"},
        {WaveGenerator::sawUp, 0.5f, 0.75, 0.5f, "saw up at three quarters"},
        {WaveGenerator::sawDown, 0.5f, 0.0, 1.0f, "saw down starts high"},
        {WaveGenerator::sawDown, 0.5f, 0.75, -0.5f, "saw down at three quarters"},
        {WaveGenerator::square, 0.5f, 0.25, 1.0f, "square first half"},
        {WaveGenerator::square, 0.5f, 0.75, -1.0f, "square second half"},
        {WaveGenerator::square, 0.2f, 0.1, 1.0f, "narrow pulse high"},
        {WaveGenerator::square, 0.2f, 0.3, -1.0f, "narrow pulse low"},
    };

    for (const auto& c : cases)
    {
        WaveGenerator gen;
        gen.waveType = c.type;
        gen.skew = c.skew;
        EXPECT_NEAR(gen.getValueAt((float) (2.0 * pi * c.cycles), 1.0f), c.expected, 1.0e-5f) << c.label;
        EXPECT_NEAR(gen.getValueAt((float) (2.0 * pi * (c.cycles + 3.0)), 0.5f), 0.5f * c.expected, 1.0e-4f) << c.label << " (wrapped, half amplitude)";
    }
}

TEST(WaveGenerator, RandomWaveIsAStaircaseThatRefreshRedraws)
{
    WaveGenerator gen;
    gen.waveType = WaveGenerator::randomSteps;
    const float step = (float) (2.0 * pi / WaveGenerator::randomDisplaySteps);
    std::vector<float> before;
    for (int s = 0; s < WaveGenerator::randomDisplaySteps; ++s)
    {
        const float v = gen.getValueAt(step * ((float) s + 0.25f), 1.0f);
        EXPECT_EQ(v, gen.getValueAt(step * ((float) s + 0.75f), 1.0f)) << "one level per step";
        EXPECT_LE(std::abs(v), 1.0f);
        before.push_back(v);
    }
    gen.triggerRefresh();
    int changed = 0;
    for (int s = 0; s < WaveGenerator::randomDisplaySteps; ++s)
        changed += gen.getValueAt(step * ((float) s + 0.5f), 1.0f) != before[(size_t) s] ? 1 : 0;
    EXPECT_GT(changed, 0);
}

// The plain renderer advances the phase before each sample, so sample i sits at (i + 1) steps.
TEST(WaveGenerator, PlainRenderingFollowsTheWaveAtTheRate)
{
    for (int type = 0; type < WaveGenerator::randomSteps; ++type)
    {
        WaveGenerator gen;
        gen.waveType = type;
        gen.skew = 0.3f;
        gen.setCurrentFreq(440.0, sampleRate);
        const auto out = render(gen, 2000, 100);
        int mismatches = 0;
        for (int i = 0; i < 2000; ++i)
        {
            const double cycles = 440.0 * (i + 1) / sampleRate;
            // Sample points that land next to a jump may fall on either side of it.
            const double frac = cycles - std::floor(cycles);
            if (frac < 1.0e-6 || std::abs(frac - 0.3) < 1.0e-6)
                continue;
            if (std::abs(out[(size_t) i] - gen.getValueAt((float) (2.0 * pi * frac), 1.0f)) > 2.0e-4f)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << WaveGenerator::getWaveTypeName(type);
        EXPECT_NEAR(gen.getCurrentPhase(), (float) (2.0 * pi * std::fmod(440.0 * 2000 / sampleRate, 1.0)), 1.0e-3f);
        EXPECT_NEAR(gen.getCurrentAngleStep(), (float) (2.0 * pi * 440.0 / sampleRate), 1.0e-6f);
    }
}

// A sine has nothing to band-limit: the band-limited output is the plain one, late by the tables'
// half length.
TEST(WaveGenerator, BandLimitedSineIsThePlainSineDelayed)
{
    WaveGenerator plain, limited;
    limited.setBWLimited(true);
    for (auto* g : {&plain, &limited})
        g->setCurrentFreq(1000.0, sampleRate);
    const auto a = render(plain, 4000);
    const auto b = render(limited, 4000);
    const int delay = limited.getLatencySamples();
    ASSERT_EQ(delay, BlepTables::halfLength);
    for (int i = 0; i < delay; ++i)
        EXPECT_EQ(b[(size_t) i], 0.0f);
    for (int i = delay; i < 4000; ++i)
        ASSERT_NEAR(b[(size_t) i], a[(size_t) (i - delay)], 1.0e-5f) << i;
}

// Aliasing bound: a 5 kHz saw at 48 kHz. Its harmonics above 24 kHz fold back onto multiples of
// 1 kHz between the harmonics. Band-limited, the energy of all bins away from the harmonics stays
// 80 dB below the fundamental (about -96 dB measured) and no such bin comes within 90 dB of the
// fundamental's peak; the plain saw's folded harmonics carry about -7 dB. The other waves with
// jumps or kinks meet the same energy bound; a saw torn by the synced tone oscillator (ratio 3.1,
// where the fundamental is weak against the third harmonic) stays 60 dB below.
TEST(WaveGenerator, BandLimitedWavesAliasBelowTheBound)
{
    const AliasCase cases[] = {
        {WaveGenerator::sawUp, 0.5f, 5000.0, 0.0f, -80.0, "saw up 5 kHz"},
        {WaveGenerator::sawDown, 0.5f, 5000.0, 0.0f, -80.0, "saw down 5 kHz"},
        {WaveGenerator::sawUp, 0.3f, 5000.0, 0.0f, -80.0, "skewed saw 5 kHz"},
        {WaveGenerator::square, 0.5f, 5000.0, 0.0f, -80.0, "square 5 kHz"},
        {WaveGenerator::square, 0.3f, 5000.0, 0.0f, -80.0, "pulse 30 % 5 kHz"},
        {WaveGenerator::triangle, 0.5f, 5000.0, 0.0f, -80.0, "triangle 5 kHz"},
        {WaveGenerator::triangle, 0.2f, 5000.0, 0.0f, -80.0, "skewed triangle 5 kHz"},
        {WaveGenerator::sawUp, 0.5f, 3100.0, 0.3f, -60.0, "torn saw 3.1 kHz"},
    };
    for (const auto& c : cases)
    {
        const auto plain = spectrumOf(c, false);
        const auto limited = spectrumOf(c, true);
        EXPECT_LT(limited.nonHarmonicDb, c.boundDb) << c.label;
        EXPECT_LT(limited.nonHarmonicDb, plain.nonHarmonicDb - 40.0) << c.label;
        if (c.type == WaveGenerator::sawUp && c.tear == 0.0f && c.skew == 0.5f)
        {
            EXPECT_GT(plain.nonHarmonicDb, -30.0) << "the plain saw aliases";
            EXPECT_LT(limited.worstNonHarmonicBinDb, -90.0) << c.label;
        }
    }
}

// blepOvertoneDepth scales the correction: 0 gives the plain wave, only later.
TEST(WaveGenerator, OvertoneDepthZeroIsThePlainWaveDelayed)
{
    WaveGenerator plain, limited;
    limited.setBWLimited(true);
    limited.blepOvertoneDepth = 0.0f;
    for (auto* g : {&plain, &limited})
    {
        g->waveType = WaveGenerator::sawUp;
        g->setCurrentFreq(3000.0, sampleRate);
    }
    const auto a = render(plain, 2000);
    const auto b = render(limited, 2000);
    for (int i = BlepTables::halfLength; i < 2000; ++i)
        ASSERT_FLOAT_EQ(b[(size_t) i], a[(size_t) (i - BlepTables::halfLength)]) << i;
}

TEST(WaveGenerator, StereoVolumeAndPan)
{
    WaveGenerator gen;
    gen.setCurrentFreq(100.0, sampleRate);
    gen.stereo = true;
    gen.volume = 0.5f;
    gen.pan = 0.5f;
    std::vector<float> left(480), right(480);
    gen.process(left.data(), right.data(), 480);
    for (int i = 0; i < 480; ++i)
    {
        const double cycles = 100.0 * (i + 1) / sampleRate;
        // Panned half right: the left side loses half its level.
        EXPECT_NEAR(left[(size_t) i], 0.25f * (float) std::sin(2.0 * pi * cycles), 1.0e-5f);
        EXPECT_NEAR(right[(size_t) i], 0.5f * (float) std::sin(2.0 * pi * (cycles + 0.25)), 1.0e-5f) << "a quarter cycle ahead";
    }

    gen.stereo = false;
    gen.pan = 0.0f;
    gen.process(left.data(), right.data(), 480);
    gen.process(left.data(), right.data(), 480);
    EXPECT_EQ(left, right);
}

// Sample and hold: one random level per cycle, a new one at every cycle start.
TEST(WaveGenerator, RandomWaveHoldsOneLevelPerCycle)
{
    WaveGenerator gen;
    gen.waveType = WaveGenerator::randomSteps;
    gen.setCurrentFreq(100.0, sampleRate); // 480 samples a cycle
    const auto out = render(gen, 4800);
    int changes = 0;
    for (int i = 1; i < 4800; ++i)
    {
        ASSERT_LE(std::abs(out[(size_t) i]), 1.0f);
        if (out[(size_t) i] != out[(size_t) i - 1])
        {
            ++changes;
            // The accumulated phase may reach a whole cycle one sample late.
            EXPECT_LE((i + 1) % 480, 1) << "changes only where a cycle starts";
        }
    }
    EXPECT_GE(changes, 8);
}

// The phase offset slides to its target instead of jumping.
TEST(WaveGenerator, PhaseOffsetSlidesToItsTarget)
{
    WaveGenerator gen;
    gen.setCurrentFreq(50.0, sampleRate);
    render(gen, 480);
    gen.phaseAngleTarget = (float) pi;
    const auto out = render(gen, 9600);
    float largestStep = 0.0f;
    for (int i = 1; i < 9600; ++i)
        largestStep = std::max(largestStep, std::abs(out[(size_t) i] - out[(size_t) i - 1]));
    EXPECT_LT(largestStep, 0.02f);
    // After 0.2 s (ten time constants) the wave is the sine half a cycle on.
    const double cycles = 50.0 * (480 + 9600) / sampleRate + 0.5;
    EXPECT_NEAR(out.back(), (float) std::sin(2.0 * pi * cycles), 1.0e-3f);
}

// A change of wave between blocks is a jump the band-limited mode smooths like any other: no sample
// overshoots the band-limited ripple.
TEST(WaveGenerator, ShapeChangesBetweenBlocksStayBandLimited)
{
    WaveGenerator gen;
    gen.setBWLimited(true);
    gen.setCurrentFreq(1000.0, sampleRate);
    std::vector<float> out;
    for (int block = 0; block < 40; ++block)
    {
        gen.waveType = block % WaveGenerator::randomSteps;
        gen.skew = 0.2f + 0.015f * (float) block;
        const auto part = render(gen, 100);
        out.insert(out.end(), part.begin(), part.end());
    }
    for (float v : out)
        ASSERT_LT(std::abs(v), 1.25f);
}

TEST(WaveGenerator, UnusableSettingsAreHarmless)
{
    WaveGenerator gen;
    gen.waveType = 99;
    gen.skew = std::nanf("");
    gen.volume = std::numeric_limits<float>::infinity();
    gen.toneOffset = std::nanf("");
    gen.phaseAngleTarget = std::nanf("");
    gen.setCurrentFreq(std::nan(""), -1.0);
    gen.setCurrentFreq(1.0e9, sampleRate); // far above the band: limited below half the rate
    for (bool limited : {false, true})
    {
        gen.setBWLimited(limited);
        for (float v : render(gen, 1000))
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.5f);
    }
    EXPECT_TRUE(std::isfinite(gen.getValueAt(std::nanf(""), 1.0f)));
    EXPECT_EQ(WaveGenerator::getWaveTypeName(99), juce::String());
    EXPECT_EQ(WaveGenerator::getWaveTypeName(WaveGenerator::square), "Square");
}
