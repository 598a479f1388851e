#pragma once

#include "parameters/ObjectWithParamArray.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Mix-in of the controls bound to a parameter: the owner whose parameters the control can be linked
// to, and the control's name for links. Message thread.
class ParamLinkableComponent
{
public:
    // Item ids of the parameter menu: firstParamItemId + the parameter's index in the owner.
    static constexpr int firstParamItemId = 30000;

    explicit ParamLinkableComponent(const juce::String& name = "noname");
    virtual ~ParamLinkableComponent();

    // A menu of the owner's parameters (display name, or the host name when that is empty), id
    // 30000 + index, ticked where the parameter shares `param`'s value object. When the owner is a
    // processor, parameters are grouped under headers named after the owner's parameter groups
    // (addParamGroup); parameters outside any group come first, without a header. Empty without an
    // owner.
    juce::PopupMenu getParamMenu(MidiParam* param) const;

    // Not owned; null by default.
    ObjectWithParamArray* paramOwner = nullptr;
    juce::String linkableName;
};
