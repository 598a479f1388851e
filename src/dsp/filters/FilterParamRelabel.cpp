#include "dsp/filters/FilterParamRelabel.h"

bool relabelFilterParam(MidiParam& param, const FilterTopology::ParamMeta& description, bool mayMoveValue)
{
    if (description.isEmpty())
        return false;

    const juce::String hostName = param.getHostName();
    param.setName(description.name);
    param.setUnits(description.units);
    // Ends and skew in one step: an audio thread mapping values meanwhile sees the old range or
    // the new one, never the new ends with the old skew. A mid-point the range cannot place (at or
    // outside its ends) leaves the control linear.
    std::optional<double> skew;
    if (description.skewMidPoint >= 0.0f)
        skew = MidiParam::skewForMidPoint(description.minimum, description.maximum, description.skewMidPoint);
    param.setMaxRangeAndSkew(description.minimum, description.maximum, skew.value_or(1.0));

    param.setDefaultValue(description.defaultValue, false);

    if (!mayMoveValue || description.name == hostName)
        return false;

    const float position = juce::jlimit(0.0f, 1.0f, param.maxRangeTo0to1(description.defaultValue));
    param.updateValue(position, true, 0.0);
    return true;
}
