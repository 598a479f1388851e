#pragma once

#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ParaFreqGraph;

// The right-click menu of one parameter: learn, beat or pitch quantisation with its base key, the
// link viewer ("Mods", id 11) and inversion (id 12). Learn ids 221..223, scales 40000 + mask, beat
// feels 50000 + n, base keys 60000 + k; the learn submenu's mapping rows are moved to 70000 + i so
// that they never meet the menu's own ids. Message thread.
juce::PopupMenu getMidiParamMenu(MidiParam* param);

// Carries out what was chosen in getMidiParamMenu for the parameter; `origin` is where the menu
// came from (needed for the link viewer). A null parameter or a result of 0 or less does nothing.
void midiParamMenuCallback(int result, MidiParam* param, juce::Component* origin);

// The frequency graph's menu holds the X (frequency) and the Y (gain) parameter's menus. Their
// top-level items are numbered + 10000 (X) and + 20000 (Y), the items inside their submenus
// + 100000 (X) and + 200000 (Y): 10000..19999 and 100000..199999 go to X, 20000..99999 and
// 200000 and above go to Y, each with its own id; below 10000 nothing.
void FreqGraphMenuCallback(int result, ParaFreqGraph* graph);

// Adds `offset` to every item id of the menu's own items and `submenuOffset` to every item of its
// submenus, at any depth. Items without an id (headers, separators) keep none.
juce::PopupMenu offsetMenuIds(const juce::PopupMenu& menu, int offset, int submenuOffset);
