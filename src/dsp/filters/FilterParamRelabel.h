#pragma once

#include "dsp/filters/FilterTopology.h"
#include "parameters/MidiParam.h"

// Gives a filter control parameter the label, units, ranges, skew and default of a model's
// control description. Hosts keep the parameter's first name, so when the description names
// something else (a "Cutoff" or "Spread" where "Freq" or "Drive" was), the value means something
// else too: with mayMoveValue set it then jumps to the description's default, telling the host.
// Empty descriptions change nothing. Returns true when the value was moved.
//
// Message thread or the load/save thread (callers pass mayMoveValue false while a state loads, so
// stored values survive the relabel).
bool relabelFilterParam(MidiParam& param, const FilterTopology::ParamMeta& description, bool mayMoveValue);
