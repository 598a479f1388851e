#include "dsp/filters/SallenKeyFilter.h"

#include "dsp/filters/DoubleLanes.h"
#include "dsp/filters/FilterControls.h"

#include <complex>
#include <limits>

namespace
{
constexpr float maxPercent = 100.0f;
constexpr float maxResonance = 100.0f; // keeps the integrator leak positive
constexpr float maxAbsBoostDb = 48.0f;
constexpr double maxFeedback = 2.95;
constexpr double maxFeedbackBeforeBoost = 2.98;
// A state beyond this is a runaway: it is dropped at the next sample.
constexpr double stateLimit = 50.0;
constexpr double attack = 0.05;
constexpr double release = 0.001;

// Shelf types: "Shape" 0..100 % raises the section's Q from Butterworth to 2, below the onset of
// the integrator leak.
constexpr float shelfBaseResonance = 0.707f;
constexpr float shelfResonanceSpan = 1.293f;

// The drive value whose drive gain 1 + 0.09 drive is the linear gain of `boostDb`.
float driveForBoost(float boostDb)
{
    const float gain = std::pow(10.0f, juce::jlimit(-maxAbsBoostDb, maxAbsBoostDb, boostDb) / 20.0f);
    return (gain - 1.0f) * 100.0f / 9.0f;
}
} // namespace

SallenKeyFilter::SallenKeyFilter()
{
    using Meta = ParamMeta;

    normalParams = {FilterControls::cutoffRow(),
                    FilterControls::resonanceRow(),
                    FilterControls::driveRow(),
                    Meta::fromRow("Saturation", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                  "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content.")};

    shelfParams = {FilterControls::shelfCutoffRow(),
                   FilterControls::boostRow(),
                   Meta::fromRow("Shape", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                 "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition."),
                   Meta::fromRow("Saturation", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                 "Saturation\nControls the intensity of the input waveshaper for the shelving filter.")};
}

void SallenKeyFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;

    setFilterType(filterType);
    reset();
}

void SallenKeyFilter::reset()
{
    s1 = 0.0;
    s2 = 0.0;
}

void SallenKeyFilter::loadMixWeights()
{
    // The fixed morph mixes of the cascades, except that 11 (like 8 and every unlisted value) is
    // low-pass here.
    const int type = (int) filterType;
    FilterControls::applyMix(*this, type == morphLsPeakHs ? FilterControls::sevenTypeMix(type) : FilterControls::cascadeMix(type));
}

void SallenKeyFilter::setFilterType(FilterType type)
{
    filterType = type;
    loadMixWeights();
    if (hasControls)
        setFilterParams(cutoffHz, lastRes, lastDrive, lastSaturation);
}

void SallenKeyFilter::mapControls()
{
    float res = lastRes;
    float drive = lastDrive;
    if (usesShelfControls((int) filterType))
    {
        // The boost is the shelf (or peak) gain o, and the shape the section's Q.
        drive = driveForBoost(lastRes);
        res = shelfBaseResonance + juce::jlimit(0.0f, maxPercent, lastDrive) / maxPercent * shelfResonanceSpan;
    }

    resonance = juce::jlimit(0.0f, maxResonance, res);
    inputGain = 1.0f + juce::jlimit(0.0f, maxPercent, lastSaturation) * 9.0f / 100.0f;
    driveGain = juce::jlimit(0.1f, 20.0f, 1.0f + drive * 9.0f / 100.0f);
    // In shelf types the drive gain is the shelf gain; letting it also raise the feedback would
    // make every strong boost of a loud input self-oscillate.
    feedbackDrive = usesShelfControls((int) filterType) ? 1.0f : driveGain;
}

void SallenKeyFilter::setFilterParams(float cutoff, float res, float drive, float saturation)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(lastRes, res);
    FilterControls::keepIfFinite(lastDrive, drive);
    FilterControls::keepIfFinite(lastSaturation, saturation);
    hasControls = true;

    mapControls();
    computeCoefficients();
}

void SallenKeyFilter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    g = (float) FilterMath::rationalTan(fc / sampleRate);
    k = juce::jlimit(0.0, maxFeedback, 3.0 - 1.0 / std::max((double) resonance, 0.5));
}

float SallenKeyFilter::processSample(float input)
{
    double a1 = s1;
    double a2 = s2;
    if (!std::isfinite(a1) || std::abs(a1) > stateLimit || std::abs(a2) > stateLimit || !std::isfinite(a2))
        a1 = a2 = 0.0;

    const double v = FilterMath::softSaturate(inputGain * input);

    // The envelope survives reset, so it must never hold a non-finite value.
    const double level = std::abs(v);
    envelope += (level - envelope) * (level > envelope ? attack : release);
    if (!std::isfinite(envelope))
        envelope = 0.0;

    // Louder input adds resonance, and more drive makes that stronger.
    const double kk = std::min(k, maxFeedbackBeforeBoost) + std::min(5.0 * envelope, 1.0) * (envelope * feedbackDrive * 0.5);

    // The feedback saturates with the signal it carries, and never passes the stability limit.
    const double y = a2 * kk;
    double K = y != 0.0 ? kk * FilterMath::softSaturate((float) y) / y : kk;
    const double gd = g;
    if (gd > 0.0)
        K = std::min(K, (gd * gd + 0.9) / gd + 3.0);

    const double lp = (gd * gd * v + gd * a1 + (2.0 * gd + 1.0) * a2) / (1.0 + (3.0 - K) * gd + gd * gd);
    const double y1 = ((K + gd) * lp + gd * v + a1) / (2.0 * gd + 1.0);
    const double bp = (3.0 - K) * (y1 - lp);
    const double hp = v - bp - lp;

    // The integrators leak above resonance 2, so a self-oscillating section cannot grow forever.
    const double leak = 1.0 - 0.00015 * std::max((double) resonance - 2.0, 0.0);
    s1 = leak * (2.0 * (y1 - K * lp) - a1);
    s2 = leak * (2.0 * lp - a2);

    const double u = (double) driveGain - 1.0;
    const double out = c0 * v + (c1 + c4 * u) * lp + (c2 + c5 * u) * bp + (c3 + c6 * u) * hp;
    // The states keep their new values; the guard above drops them at the next sample.
    return std::isfinite(out) ? (float) out : 0.0f;
}

SallenKeyFilter::Resting SallenKeyFilter::restingConstants() const
{
    Resting c{};
    const double gd = g;
    c.g = gd;
    c.feedbackBase = std::min(k, maxFeedbackBeforeBoost);
    c.feedbackDrive = feedbackDrive;
    c.feedbackCeiling = gd > 0.0 ? (gd * gd + 0.9) / gd + 3.0 : std::numeric_limits<double>::infinity();
    c.leak = 1.0 - 0.00015 * std::max((double) resonance - 2.0, 0.0);
    const double u = (double) driveGain - 1.0;
    c.mixX = c0;
    c.mixLp = c1 + c4 * u;
    c.mixBp = c2 + c5 * u;
    c.mixHp = c3 + c6 * u;
    c.inputGain = inputGain;
    return c;
}

bool SallenKeyFilter::sharesControlsWith(const SallenKeyFilter& other) const
{
    return g == other.g && k == other.k && feedbackDrive == other.feedbackDrive && resonance == other.resonance && driveGain == other.driveGain && inputGain == other.inputGain && c0 == other.c0 && c1 == other.c1 && c2 == other.c2 && c3 == other.c3 && c4 == other.c4 && c5 == other.c5 && c6 == other.c6;
}

template <typename Lanes, typename Frames>
void SallenKeyFilter::runResting(const Resting& c, Lanes& s1Lanes, Lanes& s2Lanes, Lanes& envelopeLanes, Frames& frames, int numSamples)
{
    using DoubleLanes::broadcast;
    const Lanes zero = broadcast<Lanes>(0.0), one = broadcast<Lanes>(1.0), two = broadcast<Lanes>(2.0), three = broadcast<Lanes>(3.0), five = broadcast<Lanes>(5.0), half = broadcast<Lanes>(0.5);
    const Lanes limit = broadcast<Lanes>(stateLimit), largestFinite = broadcast<Lanes>(std::numeric_limits<double>::max());
    const Lanes rise = broadcast<Lanes>(attack), fall = broadcast<Lanes>(release);
    const Lanes gd = broadcast<Lanes>(c.g), gg = broadcast<Lanes>(c.g * c.g), twoGPlusOne = broadcast<Lanes>(2.0 * c.g + 1.0);
    const Lanes kBase = broadcast<Lanes>(c.feedbackBase), kDrive = broadcast<Lanes>(c.feedbackDrive), kCeiling = broadcast<Lanes>(c.feedbackCeiling), leak = broadcast<Lanes>(c.leak);
    const Lanes mixX = broadcast<Lanes>(c.mixX), mixLp = broadcast<Lanes>(c.mixLp), mixBp = broadcast<Lanes>(c.mixBp), mixHp = broadcast<Lanes>(c.mixHp);
    Lanes s1 = s1Lanes, s2 = s2Lanes, envelope = envelopeLanes;

    for (int i = 0; i < numSamples; ++i)
    {
        // A runaway state from the sample before is dropped.
        const auto kept = DoubleLanes::withinLevel(s1, limit) & DoubleLanes::withinLevel(s2, limit);
        const Lanes a1 = DoubleLanes::keepWhere(kept, s1);
        const Lanes a2 = DoubleLanes::keepWhere(kept, s2);

        const Lanes v = frames.read(i, c.inputGain);
        const Lanes level = DoubleLanes::abs(v);
        envelope = envelope + (level - envelope) * DoubleLanes::selectLess(envelope, level, rise, fall);
        envelope = DoubleLanes::keepWhere(DoubleLanes::withinLevel(envelope, largestFinite), envelope);

        const Lanes kk = kBase + DoubleLanes::min(five * envelope, one) * (envelope * kDrive * half);
        const Lanes y = a2 * kk;
        const Lanes saturated = kk * DoubleLanes::softSaturateInFloat(y) / y;
        const Lanes K = DoubleLanes::min(DoubleLanes::selectLess(zero, DoubleLanes::abs(y), saturated, kk), kCeiling);

        const Lanes lp = (gg * v + gd * a1 + twoGPlusOne * a2) / (one + (three - K) * gd + gg);
        const Lanes y1 = ((K + gd) * lp + gd * v + a1) / twoGPlusOne;
        const Lanes bp = (three - K) * (y1 - lp);
        const Lanes hp = v - bp - lp;
        s1 = leak * (two * (y1 - K * lp) - a1);
        s2 = leak * (two * lp - a2);

        frames.write(i, mixX * v + mixLp * lp + mixBp * bp + mixHp * hp);
    }
    s1Lanes = s1;
    s2Lanes = s2;
    envelopeLanes = envelope;
}

namespace
{
constexpr int shortRunSamples = 4;

// The input waveshaper runs in float, as processSample runs it.
double shapeInput(float input, float gain) { return FilterMath::softSaturate(gain * input); }

// The states are bounded by the guard and the shaped input by the shaper, so a finite output is
// far inside the float range; a non-finite one (a non-finite input) plays as silence.
float finishOutput(double out) { return std::isfinite(out) ? (float) out : 0.0f; }

struct MonoFrames
{
    float* samples;
    double read(int i, float gain) const { return shapeInput(samples[i], gain); }
    void write(int i, double out) { samples[i] = finishOutput(out); }
};

struct StereoFrames
{
    float* left;
    float* right;
    DoubleLanes::Pair read(int i, float gain) const { return DoubleLanes::make(shapeInput(left[i], gain), shapeInput(right[i], gain)); }
    void write(int i, DoubleLanes::Pair out)
    {
        left[i] = finishOutput(DoubleLanes::left(out));
        right[i] = finishOutput(DoubleLanes::right(out));
    }
};
} // namespace

void SallenKeyFilter::processBlock(float* samples, int numSamples)
{
    // The short runs of a control ramp do not repay gathering the constants.
    if (numSamples < shortRunSamples)
    {
        FilterModel::processBlock(samples, numSamples);
        return;
    }

    MonoFrames frames{samples};
    runResting(restingConstants(), s1, s2, envelope, frames, numSamples);
}

void SallenKeyFilter::processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<SallenKeyFilter*>(&partner);
    if (other == nullptr || other == this || !sharesControlsWith(*other))
    {
        FilterTopology::processStereoBlock(partner, left, right, numSamples);
        return;
    }

    auto a = DoubleLanes::make(s1, other->s1);
    auto b = DoubleLanes::make(s2, other->s2);
    auto e = DoubleLanes::make(envelope, other->envelope);
    StereoFrames frames{left, right};
    runResting(restingConstants(), a, b, e, frames, numSamples);
    s1 = DoubleLanes::left(a);
    other->s1 = DoubleLanes::right(a);
    s2 = DoubleLanes::left(b);
    other->s2 = DoubleLanes::right(b);
    envelope = DoubleLanes::left(e);
    other->envelope = DoubleLanes::right(e);
}

float SallenKeyFilter::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!(rate > 0.0f) || !std::isfinite(rate) || std::isnan(frequency))
        return 1.0f;

    const double pi = FilterMath::pi;
    const double fc = FilterControls::clampCutoff(cutoffHz, rate);
    const double wc = std::tan(pi * fc / rate);
    if (wc < 0.001)
        return 1.0f;

    // The small-signal response of the section (no envelope or feedback saturation), summed as
    // complex responses so that cuts and peaks read as they sound. The waveshaper's slope at 0 is
    // 1, so a quiet signal meets the section raised by the input gain, and the curve shows that.
    const double omega = FilterControls::warpedFrequency(frequency, rate, wc);
    const double L = 3.0 - k;
    const std::complex<double> den(1.0 - omega * omega, L * omega);
    if (std::norm(den) < 1.0e-10)
        return 1.0f;

    const double u = (double) driveGain - 1.0;
    const std::complex<double> lowPass = 1.0 / den;
    const std::complex<double> bandPass = std::complex<double>(0.0, L * omega) / den;
    const std::complex<double> highPass = -omega * omega / den;
    const auto response = c0 + (c1 + c4 * u) * lowPass + (c2 + c5 * u) * bandPass + (c3 + c6 * u) * highPass;
    return (float) ((double) inputGain * std::abs(response));
}
