#pragma once

#include <juce_core/juce_core.h>

// The mel frequency axis shared by every equaliser, filter and analyser axis: 20 Hz at 0,
// 800 Hz at 0.5 and 20000 Hz at 1. On the usual mel curve, 2595 * log10(1 + f / 700), a skew
// pulls 800 Hz to the middle: the low mids, where most tonal decisions happen, get half the axis.

// Mel values of 20 Hz, 20000 Hz and 800 Hz.
inline constexpr double minMel = 31.748414402145066;
inline constexpr double maxMel = 3816.913632623705;
inline constexpr double midMel = 858.9274034124963;

// ln 0.5 / ln((midMel - minMel) / (maxMel - minMel)): puts 800 Hz at proportion 0.5.
inline constexpr float melSkew = 0.45577088f;

// Proportion 0 ... 1 (clamped) to Hz. The range arguments are ignored: the axis is fixed.
float convertSpectrumFullRange_Mel(float rangeStart, float rangeEnd, float proportion);

// Hz to proportion 0 ... 1 (clamped; frequencies that have no mel value give 0). The range
// arguments are ignored.
float convertSpectrumNormalized_Mel(float rangeStart, float rangeEnd, float hz);

// The mel axis as a range, 20 Hz to 20000 Hz with interval 0.1 and no snapping function, for
// frequency parameters and for graphs (convertFrom0to1 / convertTo0to1). The two mapping functions
// are plain functions, so copying the range allocates nothing. Being an inline variable, it is
// initialised before any static of a file that includes this header.
inline const juce::NormalisableRange<float> AudioSpectrumMel = []
{
    juce::NormalisableRange<float> range(20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
    range.interval = 0.1f;
    return range;
}();
