/*
 * Turns a press on a knob into a change of one modulator's links. handleLinkPress walks from the
 * clicked component up to its knob, resolves the parameter, checks that the modulator may drive
 * it, claims the press and hands over to linkModTo, which repeats the checks because it can also
 * be called directly. Two counters shared by all callers in the process tell one press from the
 * next, so notePressEnded has to run between presses.
 */
#include "modulation/ui/ModLinking.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/look/kit/QM_Slider.h"

namespace modlinking
{
MidiParam* resolveTarget(MidiParam* parameter)
{
    if (parameter == nullptr)
        return nullptr;
    parameter->resolveMasterParam();
    if (auto* master = parameter->getMasterParameter())
        return master;
    return parameter;
}

InternalPlugin* processorOf(const AutoMod& modulator)
{
    return modulator.getOwnerProcessor();
}

bool belongsTo(const InternalPlugin* processor, const MidiParam* target)
{
    if (processor == nullptr || target == nullptr)
        return false;
    if (processor->indexOfParam(target) >= 0)
        return true;

    // Each list is searched under its own lock, which is released before the next one is taken, so
    // this loop never holds two list locks together.
    for (auto* list : {&processor->modList, &processor->metaModList, &processor->midiModList})
    {
        const ModListLock::ScopedLockType sl(list->lock);
        for (auto* mod : list->mods)
            if (mod != nullptr && mod->indexOfParam(target) >= 0)
                return true;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    for (auto* other : shared->getRegisteredProcessors())
        if (other != nullptr && other != processor && other->getMasterProcessor() == processor && other->indexOfParam(target) >= 0)
            return true;
    return false;
}

int findLinkTo(const AutoMod& modulator, const ParameterValueObject* value)
{
    if (value == nullptr)
        return -1;
    const auto links = modulator.getLinks();
    // Links whose parameter is gone are skipped but still counted, so the result is a valid index
    // into the modulator's links.
    for (int i = 0; i < links.size(); ++i)
        if (auto* p = links.getReference(i).param.get())
            if (p->getParam() == value)
                return i;
    return -1;
}

bool anyLinkModifier(juce::ModifierKeys modifiers)
{
    return modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown();
}

QM_Slider* findSlider(juce::Component* clicked)
{
    for (auto* c = clicked; c != nullptr; c = c->getParentComponent())
        if (auto* slider = dynamic_cast<QM_Slider*>(c))
            return slider;
    return nullptr;
}

namespace
{
int pressesEnded = 0;
// Starts at -1 so that the first press, made while the count is still 0, can be claimed.
int claimedPress = -1;
} // namespace

void notePressEnded()
{
    // Several listeners may report one release, so the count can rise by more than one; claimPress
    // only needs it to have changed.
    ++pressesEnded;
}

bool claimPress(const juce::MouseEvent&)
{
    // Every press ends with a release that the listeners count, so the count names the press.
    if (claimedPress == pressesEnded)
        return false;
    claimedPress = pressesEnded;
    return true;
}

bool handleLinkPress(const juce::MouseEvent& e, AutoMod::Ptr modulator)
{
    if (modulator == nullptr)
        return false;
    auto* slider = findSlider(e.originalComponent);
    if (slider == nullptr)
        return false;
    auto* param = slider->getMidiParam();
    auto* target = resolveTarget(param);
    if (target == nullptr || !modulator->canLinkTo(target))
        return false;
    if (!belongsTo(processorOf(*modulator), target))
        return false;
    // Claimed last, so a handler whose modulator cannot drive the knob leaves the press to the
    // others.
    if (!claimPress(e))
        return false;
    return linkModTo(param, modulator, e.mods);
}
} // namespace modlinking

bool linkModTo(MidiParam* parameter, AutoMod::Ptr modulator, juce::ModifierKeys modifiers)
{
    using namespace modlinking;
    auto* target = resolveTarget(parameter);
    if (target == nullptr || modulator == nullptr || !modulator->canLinkTo(target))
        return false;
    if (!belongsTo(processorOf(*modulator), target))
        return false;

    auto* value = target->getParam();
    const int index = findLinkTo(*modulator, value);
    if (anyLinkModifier(modifiers) && index >= 0)
    {
        const float depth = modulator->getLinks()[index].depth;
        if (depth != 0.0f)
            return modulator->removeLink(index);
        modulator->setLinkDepth(index, defaultDepth);
        return true;
    }
    if (index >= 0)
    {
        modulator->setLinkDepth(index, defaultDepth);
        return true;
    }
    return modulator->addLink(target, defaultDepth);
}
