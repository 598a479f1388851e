#pragma once

#include "dsp/filters/FilterTopology.h"

#include <memory>

// One row of the table of filter models.
struct FilterModelInfo
{
    FilterTopologyType number;
    const char* className;
    bool offersMorphTypes; // types 9..11 instead of 1..7
};

// The nineteen models, indexed by their number.
const std::array<FilterModelInfo, numFilterTopologies>& getFilterModelTable();

// A new, unprepared model of that number. Numbers the factory does not know (below 0, above 18,
// or a model not built into this program) make a CleanSVF, so a stored scene always gets a filter.
std::unique_ptr<FilterTopology> createFilterTopology(int modelNumber);

// The filter types a model offers in the menus: 9..11 for morphing models, 1..7 for all others.
juce::Array<FilterType> getOfferedFilterTypes(const FilterTopology& model);
