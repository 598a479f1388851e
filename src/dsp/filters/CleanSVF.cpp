#include "dsp/filters/CleanSVF.h"

void CleanSVF::prepare(const juce::dsp::ProcessSpec& spec)
{
    prepareRate(spec);
    butterworth.fill();
    setFilterType(filterType);
    reset();
}

float CleanSVF::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate))
        return 1.0f;

    const double f = juce::jlimit(20.0, 0.499 * rate, (double) frequency);
    const double gw = FilterMath::rationalTan(f / rate);
    // Each stage's own coefficient, spread included: a display instance shows the first channel.
    return cascadeMagnitude([this, gw](int stage)
                            { return g[stage] > 0.0f ? gw / g[stage] : 1.0; });
}
