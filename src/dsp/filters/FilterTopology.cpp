/*
 * Gives filter models their default control descriptions and a block loop around processSample.
 * The filter type links the parts: setting it recomputes the coefficients, and a type decides
 * whether a control slot is described from the normal or the shelving set.
 */
#include "dsp/filters/FilterTopology.h"

#include "dsp/filters/FilterControls.h"

FilterTopology::FilterTopology()
{
    using Meta = ParamMeta;

    // The slope here and the boost below repeat the ranges of slopeRow and boostRow with longer
    // texts, so a range change belongs in both places.
    normalParams = {FilterControls::cutoffRow(),
                    FilterControls::resonanceRow(),
                    FilterControls::driveRow(),
                    Meta::fromRow("Slope", "dB", 12.0f, 96.0f, 12.0f, -1.0f,
                                  "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.")};

    shelfParams = {FilterControls::shelfCutoffRow(),
                   Meta::fromRow("Boost", "dB", -24.0f, 24.0f, 0.0f, 0.0f,
                                 "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate."),
                   Meta::fromRow("Shape", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                 "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff."),
                   FilterControls::shelfSlopeRow()};
}

FilterTopology::~FilterTopology() = default;

void FilterTopology::setFilterType(FilterType type)
{
    filterType = type;
    computeCoefficients();
}

void FilterTopology::processBlock(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float y = processSample(samples[i]);
        if (std::isfinite(y))
        {
            samples[i] = y;
        }
        else
        {
            // A recursive filter would carry a NaN in its state into later samples, so the state
            // is reset and this one sample goes silent.
            reset();
            samples[i] = 0.0f;
        }
    }
}

FilterTopology::ParamMeta FilterTopology::getParamMetaForType(int slot, int type) const
{
    // Checked before the cast, which would turn -1 into a huge index; relabelFilterParam ignores
    // an empty description.
    if (slot < 0 || slot >= numControls)
        return {};

    return usesShelfControls(type) ? shelfParams[(size_t) slot] : normalParams[(size_t) slot];
}
