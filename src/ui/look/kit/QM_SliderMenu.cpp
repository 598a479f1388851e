/*
 * Builds the slider's context menu and carries out what the user picks. getMidiParamMenu gives its
 * rows ids and myMenuCallback maps an id back to an action through the same constants, so the two
 * have to be changed together. Indexed picks arrive as a base id plus an index. enumMenuCallback
 * serves a separate list of choice names, numbered from 1. Both callbacks fetch the parameter
 * through liveParam at the time of the pick instead of relying on the one the menu was built for.
 */
#include "ui/look/kit/QM_Slider.h"

#include "ui/editor/Q_Functions.h"
#include "ui/look/kit/QM_ComboBox.h"

namespace
{
constexpr int baseKeyItemId = 60000;
constexpr int linkViewerItemId = 11;
constexpr int invertItemId = 12;
constexpr int debugItemId = 1120;

StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The menu row owns its icon, so it gets a copy of the look's drawable. If the default look is not
// a StyleSheet the result is null and the row has no icon.
std::unique_ptr<juce::Drawable> iconCopy(juce::DrawablePath StyleSheet::*icon)
{
    auto* look = defaultLook();
    return look != nullptr ? (look->*icon).createCopy() : nullptr;
}

juce::String idOrInvalid(const MidiParam& p)
{
    return p.getId().isNotEmpty() ? p.getId() : juce::String("invalid");
}

// The parameter's learn menu with its mapping rows moved to ids of their own: there they would
// share ids with the slider's actions (the ninth mapping would open the link viewer).
juce::PopupMenu learnMenuFor(const MidiParam& p)
{
    const auto original = p.getMidiLearnMenu();
    const int numMappings = p.getMappedMessages().size();
    juce::PopupMenu menu;
    for (juce::PopupMenu::MenuItemIterator it(original); it.next();)
    {
        auto item = it.getItem();
        // With three mappings, rows 3, 4 and 5 become mappingRowIdBase + 0, 1 and 2; other rows
        // keep their ids. The iterator stays at the top level, so a nested submenu is copied with
        // its ids unchanged.
        if (item.itemID >= 3 && item.itemID < 3 + numMappings)
            item.itemID = QM_Slider::mappingRowIdBase + item.itemID - 3;
        menu.addItem(item);
    }
    return menu;
}
} // namespace

juce::PopupMenu QM_Slider::getMidiParamMenu(MidiParam* p, bool isAdmin)
{
    juce::PopupMenu menu;
    if (p == nullptr || p->getParam() == nullptr)
        return menu;
    auto* value = p->getParam();

    if (isAdmin)
    {
        const auto current = p->getCurrentRange();
        const auto full = p->getMaxRange();
        menu.addItem(1111, p->getName() + "(" + idOrInvalid(*p) + ")");
        menu.addItem(1112, "range: [" + juce::String(current.start) + " " + juce::String(current.end) + "] / [" + juce::String(full.start) + " " + juce::String(full.end) + "]");
        menu.addItem(1113, "units: " + p->getUnits());
        menu.addItem(1114, "skew: " + juce::String(full.skew));
        menu.addItem(1115, "val: " + juce::String(p->getParamValue()) + " Prop: " + juce::String(p->getValue()));
        if (auto* master = p->getMasterParameter())
            menu.addItem(1117, "master: " + idOrInvalid(*master));
        menu.addItem(debugItemId, "DEBUG Param", true, value->isDebug());
        menu.addSeparator();
    }

    menu.addSubMenu("Learn", learnMenuFor(*p), true, iconCopy(&StyleSheet::keyboardIcon));

    // A single allowed kind is titled just Quantization; with both allowed, each title names its
    // kind to tell them apart.
    const bool beat = value->isBeatQuantAllowed();
    const bool pitch = value->isPitchQuantAllowed();
    if (beat)
        menu.addSubMenu(pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu(p->getBeatQuant(), false), true,
                        iconCopy(&StyleSheet::gridIcon));
    if (pitch)
    {
        menu.addSubMenu(beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu(p->getPitchQuant(), true), true,
                        iconCopy(&StyleSheet::gridIcon));
        if (value->isPitchQuantActive())
        {
            // The array index is the key number: picking G sends id 60007, which myMenuCallback
            // turns into setQKey(7).
            static const char* const keys[] = {"C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B "};
            juce::PopupMenu keyMenu;
            for (int k = 0; k < 12; ++k)
                keyMenu.addColouredItem(baseKeyItemId + k, keys[k], juce::Colours::lightblue.withRotatedHue((float) k * 0.02f), true,
                                        value->getBaseKey() == k);
            menu.addSubMenu("Base Key", keyMenu);
        }
    }

    auto* look = defaultLook();
    {
        juce::PopupMenu::Item item("Mods");
        item.itemID = linkViewerItemId;
        // The item holds the component by reference count, so nothing here deletes it. The pick is
        // still reported through the item's id.
        item.customComponent = new CustomMenuItem(look != nullptr ? &look->modulationIcon : nullptr, "Mix Mods", 0);
        menu.addItem(item);
    }
    const bool inverted = p->isOrientationInverted();
    if (p->getName().equalsIgnoreCase("Crossfade"))
        menu.addItem(invertItemId, "Hamster Style (inverted)", true, inverted);
    else
    {
        juce::PopupMenu::Item item("Invert");
        item.itemID = invertItemId;
        item.isTicked = inverted;
        item.customComponent = new CustomMenuItem(look != nullptr ? &look->swapIcon : nullptr, "Invert", inverted ? 1 : 0);
        menu.addItem(item);
    }
    menu.addItem(parameterEditorId, "Parameter Editor", true, false, iconCopy(&StyleSheet::gearIcon));
    return menu;
}

void QM_Slider::myMenuCallback(int result, QM_Slider* slider)
{
    if (result <= 0 || slider == nullptr)
        return;
    auto* p = slider->liveParam();
    if (p == nullptr)
        return;

    // The first matching branch wins and the indexed ranges span 10000 ids each, so a new id has
    // to stay clear of the ranges tested before it.
    if (result == MidiLearner::addMidiTriggerId || result == MidiLearner::clearTriggersId || result == MidiLearner::addKeyboardTriggerId)
        p->handleMidiLearnMenuResult(result);
    else if (result >= ParamLinkableComponent::firstParamItemId && result < ParamLinkableComponent::firstParamItemId + 10000)
    {
        if (slider->paramOwner == nullptr)
            return;
        // The index is checked against the number of parameters at the time of the pick. Linking a
        // parameter to itself is skipped, though the display is refreshed either way.
        const int n = result - ParamLinkableComponent::firstParamItemId;
        if (n >= slider->paramOwner->getNumParams())
            return;
        auto* other = slider->paramOwner->getMidiParam(n);
        if (other != nullptr && other != p)
            p->linkToParam(other, !p->getName().startsWith("Mod"), true);
        slider->refreshUI();
    }
    else if (result >= Q_Functions::firstBeatItemId && result < Q_Functions::firstBeatItemId + 10000)
    {
        p->setBeatQuant(result - Q_Functions::firstBeatItemId);
        slider->refreshUI();
    }
    else if (result >= Q_Functions::firstScaleItemId && result < Q_Functions::firstScaleItemId + 10000)
    {
        p->setPitchQuant(result - Q_Functions::firstScaleItemId);
        slider->refreshUI();
    }
    else if (result >= baseKeyItemId && result < baseKeyItemId + 10000)
        p->setQKey((result - baseKeyItemId) % 12);
    else if (result == linkViewerItemId)
        openLinkViewer(slider, p);
    else if (result == invertItemId)
        slider->toggleInverted();
    else if (result == parameterEditorId)
        slider->openParameterEditor();
    else if (result == debugItemId)
        p->getParam()->setDebug(!p->getParam()->isDebug());
}

void QM_Slider::enumMenuCallback(int result, QM_Slider* slider)
{
    if (result <= 0 || slider == nullptr)
        return;
    auto* p = slider->liveParam();
    if (p == nullptr)
        return;
    const auto& names = p->getChoiceNames();
    const int n = names.size();
    if (n == 0 || result > n)
        return;
    // A single choice has nowhere else to go.
    const float f = n > 1 ? (float) (result - 1) / (float) (n - 1) : 0.0f;
    // With five names, result 3 gives f = 0.5 and the name at index 2. The name matters only where
    // names are values; otherwise f alone is passed on.
    const auto name = names[juce::jlimit(0, n - 1, (int) ((float) (n - 1) * f))];

    if (p->choiceNamesAreValues())
    {
        // Here the text itself is the value: off gives 0, 1/4 gives 0.25 and 2 gives 2.
        // setParamValue takes such real values, unlike updateValue below, which gets a position
        // from 0 to 1. A fraction whose lower part reads as 0 changes nothing, which avoids
        // dividing by zero.
        if (name.equalsIgnoreCase("off"))
            p->setParamValue(0.0f);
        else if (name.startsWith("1/"))
        {
            const float x = name.substring(2).getFloatValue();
            if (x != 0.0f)
                p->setParamValue(1.0f / x);
        }
        else
            p->setParamValue(name.getFloatValue());
        return;
    }
    p->updateValue(f, true, 0.0);
}
