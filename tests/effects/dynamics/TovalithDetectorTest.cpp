// The transfer-curve effect's detector options and its automatic makeup, measured as the gain
// the band gets. The band carries a sine at a quarter of the sample rate: the detector's window
// (four samples at 48 kHz) then holds one whole period, so its RMS is the sine's and steady, and
// the envelope follows a step of level along the exponential its time constant gives.

#include "effects/time/TimeEffectTestSupport.h"

#include "effects/dynamics/TovalithAP.h"

using namespace timefx_test;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480;
constexpr int detectorWindow = 4;
constexpr double quarterRate = fs / 4.0;
// The crossovers turn a quarter-rate sine by about 45 degrees; started at 45 degrees it reaches
// the band near 0, where the window's peak stands apart from its RMS.
constexpr double startPhase = juce::MathConstants<double>::pi / 4.0;

void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// Bank A as a straight line from (-60 dB, -60 dB) to (0 dB, `topOutDb`).
void straightBank(TovalithAP& p, float topOutDb)
{
    auto& curve = p.getCurve(0);
    {
        const juce::ScopedLock sl(curve.getLock());
        curve.clearNodes();
        curve.addNode(0.0f, 0.0f);
        curve.addNode(1.0f, (topOutDb + 60.0f) / 60.0f);
    }
    curve.refreshCurve(0.0f, 1.0f);
    p.rebuildResponseLUT(0);
}

// The gain in dB that the compressive bank (0 dB in, -30 dB out) gives a detected linear level.
double compressiveGainDb(double level)
{
    const double L = juce::jlimit(-60.0, 0.0, 20.0 * std::log10(juce::jmax(1.0e-9, level)));
    return -(L + 60.0) / 2.0;
}

struct Settings
{
    bool peak = false, autoRelease = false, autoMakeup = false;
    float attackMs = 0.01f, releaseMs = 1000.0f, postGainDb = 0.0f;
};

std::unique_ptr<TovalithAP> makeDetector(const Settings& s, bool compressive)
{
    auto p = makeInternalPlugin<TovalithAP>();
    p->loadDefaultPresetOnPrepare = false;
    setPlain(*p, TovalithAP::smoothIndex, 0.001f);
    setPlain(*p, TovalithAP::attackIndex, s.attackMs);
    setPlain(*p, TovalithAP::releaseIndex, s.releaseMs);
    setPlain(*p, TovalithAP::usePeakIndex, s.peak ? 1.0f : 0.0f);
    setPlain(*p, TovalithAP::autoReleaseIndex, s.autoRelease ? 1.0f : 0.0f);
    setPlain(*p, TovalithAP::autoMakeupIndex, s.autoMakeup ? 1.0f : 0.0f);
    setPlain(*p, TovalithAP::postGainIndex, s.postGainDb);
    p->bandOnly = true;
    p->getTransferLimiter().enabled = false;
    straightBank(*p, compressive ? -30.0f : 0.0f);
    p->prepareToPlay(fs, blockSize);
    return p;
}

// A quarter-rate sine of amplitude a1 that becomes a2 at `stepAt`.
juce::AudioBuffer<float> steppedSine(int total, int stepAt, double a1Db, double a2Db)
{
    juce::AudioBuffer<float> b(2, total);
    const double a1 = std::pow(10.0, a1Db / 20.0), a2 = std::pow(10.0, a2Db / 20.0);
    for (int i = 0; i < total; ++i)
    {
        const double x = (i < stepAt ? a1 : a2) * std::sin(2.0 * juce::MathConstants<double>::pi * quarterRate * i / fs + startPhase);
        for (int ch = 0; ch < 2; ++ch)
            b.setSample(ch, i, (float) x);
    }
    return b;
}

// The detector's two readings over the window that ends at sample `end`.
struct Window
{
    double rms, peak;
};
Window windowAt(const juce::AudioBuffer<float>& band, int end)
{
    double sum = 0.0, peak = 0.0;
    for (int i = end - detectorWindow + 1; i <= end; ++i)
    {
        const double x = band.getSample(0, i);
        sum += x * x;
        peak = juce::jmax(peak, std::abs(x));
    }
    return {std::sqrt(sum / detectorWindow), peak};
}

// The gain in dB the band got around sample i: output over band at the largest band sample of
// the period that starts there.
double measuredGainDb(const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& band, int i)
{
    int best = i;
    for (int j = i; j < i + detectorWindow; ++j)
        if (std::abs(band.getSample(0, j)) > std::abs(band.getSample(0, best)))
            best = j;
    return 20.0 * std::log10(std::abs(out.getSample(0, best)) / std::abs(band.getSample(0, best)));
}

double rmsDb(const juce::AudioBuffer<float>& b, int from, int n)
{
    double sum = 0.0;
    for (int i = from; i < from + n; ++i)
        sum += (double) b.getSample(0, i) * b.getSample(0, i);
    return 10.0 * std::log10(sum / n);
}
} // namespace

//==================================================================================================
// A step of level: before it the envelope rests on the first level, after it it runs to the
// second with the attack time (rising) or the release time (falling); "AutoRelease" replaces the
// release by 20 ms per unit of the window's crest factor, "Use Peak" detects the window's peak
// instead of its RMS.
TEST(TovalithDetector, GainReductionFollowsTheDetectorOptions)
{
    struct Case
    {
        const char* label;
        Settings settings;
        double fromDb, toDb;
    };
    const Case cases[] = {
        {"attack 5 ms, RMS", {false, false, false, 5.0f, 1000.0f}, -40.0, -10.0},
        {"attack 20 ms, RMS", {false, false, false, 20.0f, 1000.0f}, -40.0, -10.0},
        {"attack 5 ms, peak", {true, false, false, 5.0f, 1000.0f}, -40.0, -10.0},
        {"release 50 ms, RMS", {false, false, false, 0.01f, 50.0f}, -10.0, -40.0},
        {"release 200 ms, RMS", {false, false, false, 0.01f, 200.0f}, -10.0, -40.0},
        {"release 50 ms, peak", {true, false, false, 0.01f, 50.0f}, -10.0, -40.0},
        {"automatic release over a 1000 ms release, RMS", {false, true, false, 0.01f, 1000.0f}, -10.0, -40.0},
        {"automatic release over a 1000 ms release, peak", {true, true, false, 0.01f, 1000.0f}, -10.0, -40.0},
    };
    const int stepAt = 24000, total = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto signal = steppedSine(total, stepAt, c.fromDb, c.toDb);
        auto unity = makeDetector(c.settings, false);
        const auto band = runThrough(*unity, signal, blockSize);
        auto compressor = makeDetector(c.settings, true);
        const auto out = runThrough(*compressor, signal, blockSize);

        const auto before = windowAt(band, stepAt - 1), after = windowAt(band, total - 1);
        ASSERT_GT(before.peak / before.rms, 1.3) << "the band's phase lets peak and RMS differ";
        const double level1 = c.settings.peak ? before.peak : before.rms;
        const double level2 = c.settings.peak ? after.peak : after.rms;
        const bool rising = level2 > level1;
        const double tauMs = rising ? c.settings.attackMs : (c.settings.autoRelease ? 20.0 * after.peak / after.rms : c.settings.releaseMs);
        const double coefficient = std::exp(-1000.0 / (tauMs * fs));

        // Resting before the step, then on the way, and at the end of the run.
        EXPECT_NEAR(measuredGainDb(out, band, stepAt - 2 * detectorWindow), compressiveGainDb(level1), 0.1) << "before the step";
        const double tauSamples = tauMs * fs / 1000.0;
        const int last = total - 2 * detectorWindow - stepAt;
        for (int k : {(int) std::round(0.5 * tauSamples), (int) std::round(tauSamples), (int) std::round(2.0 * tauSamples), last})
        {
            const double e = level2 + (level1 - level2) * std::pow(coefficient, k);
            EXPECT_NEAR(measuredGainDb(out, band, stepAt + k), compressiveGainDb(e), 0.25) << k << " samples after the step";
        }
    }
}

// Automatic makeup restores half of the level the effect took (the square root of the ratio of
// the input's RMS to the output's) and ignores "PostGain"; without it "PostGain" applies.
TEST(TovalithDetector, AutomaticMakeupRestoresHalfTheReduction)
{
    struct Case
    {
        const char* label;
        bool autoMakeup;
        float postGainDb;
        double inDb;
    };
    const Case cases[] = {
        {"post gain 0 dB", false, 0.0f, -10.0},
        {"post gain -6 dB", false, -6.0f, -10.0},
        {"post gain +9 dB at -30 dB", false, 9.0f, -30.0},
        {"makeup", true, 0.0f, -10.0},
        {"makeup over a post gain of -6 dB", true, -6.0f, -10.0},
        {"makeup at -30 dB", true, 0.0f, -30.0},
    };
    const int total = 24000, from = 19200, n = 4800;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        Settings s;
        s.autoMakeup = c.autoMakeup;
        s.postGainDb = c.postGainDb;
        const auto signal = steppedSine(total, total, c.inDb, c.inDb);
        Settings plain;
        auto unity = makeDetector(plain, false);
        const auto band = runThrough(*unity, signal, blockSize);
        auto compressor = makeDetector(s, true);
        const auto out = runThrough(*compressor, signal, blockSize);

        const double reductionDb = compressiveGainDb(windowAt(band, total - 1).rms);
        const double bandDb = rmsDb(band, from, n);
        const double expected = c.autoMakeup ? 0.5 * (rmsDb(signal, from, n) + bandDb + reductionDb) : bandDb + reductionDb + c.postGainDb;
        EXPECT_NEAR(rmsDb(out, from, n), expected, 0.1);
    }
}
