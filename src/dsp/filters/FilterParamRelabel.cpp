#include "dsp/filters/FilterParamRelabel.h"

bool relabelFilterParam(MidiParam& param, const FilterTopology::ParamMeta& description, bool mayMoveValue)
{
    if (description.isEmpty())
        return false;

    const juce::String hostName = param.getHostName();
    param.setName(description.name);
    param.setUnits(description.units);
    param.setMaxRange(description.minimum, description.maximum);
    param.setRange(description.minimum, description.maximum);

    // A mid-point the range cannot place (at or outside its ends) leaves the control linear.
    if (!(description.skewMidPoint >= 0.0f && param.setSkewFactorFromMidPoint(description.skewMidPoint)))
        param.setSkewFactor(1.0);

    param.setDefaultValue(description.defaultValue, false);

    if (!mayMoveValue || description.name == hostName)
        return false;

    const float position = juce::jlimit(0.0f, 1.0f, param.getNormalisableRange().convertTo0to1(description.defaultValue));
    param.updateValue(position, true, 0.0);
    return true;
}
