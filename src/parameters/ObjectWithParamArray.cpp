/*
 * Keeps parameter pointers and ownership flags in two lists of equal length, so an index means the
 * same entry in both. Adding appends to both, and releasing only clears a flag, which keeps
 * indexes stable after a handover. Lookups and scene calls ignore ownership, so a released
 * parameter must stay alive while the array is still used.
 */
#include "parameters/ObjectWithParamArray.h"

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Last added first, so a mirror goes before the parameter it mirrors when both are owned here.
    for (int i = params.size(); --i >= 0;)
        if (owned[i])
            delete params[i];
}

int ObjectWithParamArray::addParam(std::unique_ptr<MidiParam> parameter)
{
    // Read before release() empties the pointer; a null entry counts as not owned.
    const bool hasParameter = parameter != nullptr;
    params.add(parameter.release());
    owned.add(hasParameter);
    return params.size() - 1;
}

MidiParam* ObjectWithParamArray::addMidiParam(std::unique_ptr<MidiParam> parameter)
{
    return getMidiParam(addParam(std::move(parameter)));
}

MidiParam* ObjectWithParamArray::getMidiParam(int index) const noexcept
{
    return juce::isPositiveAndBelow(index, params.size()) ? params.getUnchecked(index) : nullptr;
}

int ObjectWithParamArray::indexOfParam(const MidiParam* parameter) const noexcept
{
    // Without this, null would match a null entry and return its index.
    if (parameter == nullptr)
        return -1;
    return params.indexOf(const_cast<MidiParam*>(parameter));
}

MidiParam* ObjectWithParamArray::releaseParamOwnership(int index)
{
    if (!ownsParam(index))
        return nullptr;

    owned.set(index, false);
    return params.getUnchecked(index);
}

bool ObjectWithParamArray::ownsParam(int index) const noexcept
{
    return juce::isPositiveAndBelow(index, owned.size()) && owned.getUnchecked(index);
}

bool ObjectWithParamArray::addParamGroup(int first, int last, const juce::String& name)
{
    if (first < 0 || first > last)
        return false;

    groups.add({first, last, name});
    return true;
}

juce::String ObjectWithParamArray::getParamGroupName(int index) const
{
    // Searching backwards lets later groups win: with 0..7 added first and 2..3 second, index 2
    // gets the second name.
    for (int i = groups.size(); --i >= 0;)
    {
        const auto& group = groups.getReference(i);
        if (index >= group.first && index <= group.last)
            return group.name;
    }
    return {};
}

void ObjectWithParamArray::saveParamScenes(juce::ValueTree& scene) const
{
    for (auto* parameter : params)
        if (parameter != nullptr)
            parameter->saveScene(scene);
}

void ObjectWithParamArray::loadParamScenes(const juce::ValueTree& scene)
{
    // The result is ignored, so a parameter without a child in the scene doesn't stop the rest.
    for (auto* parameter : params)
        if (parameter != nullptr)
            parameter->loadScene(scene);
}
