/*
 * Maps axis position to Hz and back, linear in mel and bent by reciprocal powers, so each function
 * undoes the other within the range.
 */
#include "dsp/filters/AudioSpectrumMel.h"

#include <cmath>

namespace
{
double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }
} // namespace

float convertSpectrumFullRange_Mel(float, float, float proportion)
{
    double p = std::isnan(proportion) ? 0.0 : (double) juce::jlimit(0.0f, 1.0f, proportion);
    // Proportion 0.5 becomes about 0.2185, which lands on mel 859, or 800 Hz.
    if (melSkew != 1.0f)
        p = std::pow(p, 1.0 / (double) melSkew);
    return (float) melToHz(minMel + (maxMel - minMel) * p);
}

float convertSpectrumNormalized_Mel(float, float, float hz)
{
    float q = (float) ((hzToMel((double) hz) - minMel) / (maxMel - minMel));
    if (!(q >= 0.0f)) // also catches frequencies at or below -700 Hz, whose mel value is not a number
        q = 0.0f;
    q = juce::jmin(q, 1.0f);
    // Relies on the clamp above: a negative q to this fractional power would be NaN.
    if (melSkew != 1.0f)
        q = std::pow(q, melSkew);
    return q;
}
