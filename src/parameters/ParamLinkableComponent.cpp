/*
 * Builds the popup menu of an owner's parameters, numbering each item by its index so that a
 * chosen id leads back to the parameter.
 */
#include "parameters/ParamLinkableComponent.h"

ParamLinkableComponent::ParamLinkableComponent(const juce::String& name)
    : linkableName(name)
{
}

ParamLinkableComponent::~ParamLinkableComponent() = default;

juce::PopupMenu ParamLinkableComponent::getParamMenu(MidiParam* param) const
{
    juce::PopupMenu menu;
    if (paramOwner == nullptr)
        return menu;

    // Stays null without a parameter, and the null check below then leaves every item unticked.
    auto* shared = param != nullptr ? param->getParam() : nullptr;
    // A null entry is skipped but still uses up its index, so later ids don't shift.
    auto addItemFor = [&](int index)
    {
        if (auto* p = paramOwner->getMidiParam(index))
        {
            const auto text = p->getDisplayName().isNotEmpty() ? p->getDisplayName() : p->getHostName();
            menu.addItem(firstParamItemId + index, text, true, shared != nullptr && p->getParam() == shared);
        }
    };

    const int count = paramOwner->getNumParams();
    // Processors are juce::AudioProcessors; modulators and other owners are listed flat.
    if (dynamic_cast<juce::AudioProcessor*>(paramOwner) == nullptr)
    {
        for (int i = 0; i < count; ++i)
            addItemFor(i);
        return menu;
    }

    // Names keep first-seen order: groups "", A, B, A list parameter 0, then 1 and 3 under A, then
    // 2 under B.
    juce::StringArray groupNames;
    for (int i = 0; i < count; ++i)
    {
        const auto group = paramOwner->getParamGroupName(i);
        if (group.isEmpty())
            addItemFor(i);
        else
            groupNames.addIfNotAlreadyThere(group);
    }

    for (const auto& group : groupNames)
    {
        menu.addSectionHeader(group);
        for (int i = 0; i < count; ++i)
            if (paramOwner->getParamGroupName(i) == group)
                addItemFor(i);
    }
    return menu;
}
