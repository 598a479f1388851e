#pragma once

#include "parameters/MidiParam.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// Base of everything holding parameters in a fixed order, processors and modulators alike. A
// parameter is addressed by its index in the order it was added; for a processor that index is
// also its host index (getParameterIndex()) once it is published.
//
// Ownership: the array owns what is added to it until releaseParamOwnership() hands a parameter
// over (to juce::AudioProcessor::addParameter, which then deletes it); the parameter stays in the
// array at its index either way. The destructor deletes only the parameters it still owns.
//
// Message thread (the array is built in constructors and not changed while audio runs).
class ObjectWithParamArray
{
public:
    ObjectWithParamArray() = default;
    virtual ~ObjectWithParamArray();

    // Appends a parameter and takes ownership of it; returns its index. A null entry is allowed
    // and keeps its index.
    int addParam(std::unique_ptr<MidiParam> parameter);
    // Convenience for `addParam(std::make_unique<MidiParam>(...))` that hands back the parameter.
    MidiParam* addMidiParam(std::unique_ptr<MidiParam> parameter);

    // The parameter at `index`; null past the end, below 0 or for a null entry.
    MidiParam* getMidiParam(int index) const noexcept;
    int getNumParams() const noexcept { return params.size(); }
    // The index of `parameter` in the array, -1 when absent.
    int indexOfParam(const MidiParam* parameter) const noexcept;

    // Stops owning the parameter at `index` without deleting it and returns it (null when the
    // index is out of range or the entry is not owned any more).
    MidiParam* releaseParamOwnership(int index);
    bool ownsParam(int index) const noexcept;

    // Parameter indexes first..last (inclusive) that hosts list under the group's name. False
    // when first is negative or beyond last.
    struct ParamGroup
    {
        int first = 0, last = 0;
        juce::String name;
    };
    bool addParamGroup(int first, int last, const juce::String& name);
    const juce::Array<ParamGroup>& getParamGroups() const noexcept { return groups; }
    // The name of the last group that contains `index`, empty when none does.
    juce::String getParamGroupName(int index) const;

    // Saves or loads the scene of every parameter in array order (see MidiParam::saveScene).
    void saveParamScenes(juce::ValueTree& scene) const;
    void loadParamScenes(const juce::ValueTree& scene);

private:
    juce::Array<MidiParam*> params;
    juce::Array<bool> owned;
    juce::Array<ParamGroup> groups;

    JUCE_DECLARE_NON_COPYABLE(ObjectWithParamArray)
};
