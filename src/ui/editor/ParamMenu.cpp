/*
 * Builds the right-click menu of one parameter and carries out the choice made in it. The two
 * halves meet only through the item ids, so an id given out while building must fall in the
 * matching branch of the callback. For the frequency graph, offsetMenuIds shifts a copy of such a
 * menu into a range of its own, and FreqGraphMenuCallback takes the shift off again before handing
 * the result to the single-parameter callback.
 */
#include "ui/editor/ParamMenu.h"

#include "ui/editor/ParaFreqGraph.h"
#include "ui/editor/Q_Functions.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/QM_Slider.h"

namespace
{
constexpr int linkViewerItemId = 11;
constexpr int invertItemId = 12;
constexpr int baseKeyItemId = 60000;
// An id inside a submenu can be as high as 70000 + i, so the submenu offsets lie 100000 apart to
// keep the X and Y ranges from meeting.
constexpr int xTopOffset = 10000, yTopOffset = 20000;
constexpr int xSubOffset = 100000, ySubOffset = 200000;

StyleSheet* defaultLook()
{
    // The cast gives null when another look and feel is the default; the menus are then built
    // without icons.
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

std::unique_ptr<juce::Drawable> iconCopy(juce::DrawablePath StyleSheet::*icon)
{
    auto* look = defaultLook();
    return look != nullptr ? (look->*icon).createCopy() : nullptr;
}

// The learner's menu with its mapping rows moved out of the way of the menu's own ids.
juce::PopupMenu learnMenuFor(const MidiParam& p)
{
    // The iterator keeps a reference to the menu it walks, so the learner's menu needs a named
    // local that outlives the loop.
    const auto original = p.getMidiLearnMenu();
    const int numMappings = p.getMappedMessages().size();
    juce::PopupMenu menu;
    for (juce::PopupMenu::MenuItemIterator it(original); it.next();)
    {
        auto item = it.getItem();
        // Row i becomes mappingRowIdBase + i, which keeps the order of the rows. The base key
        // branch of the callback ends just below 70000, so a moved row is not taken for a key.
        if (item.itemID >= MidiLearner::firstMappingItemId && item.itemID < MidiLearner::firstMappingItemId + numMappings)
            item.itemID = QM_Slider::mappingRowIdBase + item.itemID - MidiLearner::firstMappingItemId;
        menu.addItem(item);
    }
    return menu;
}

juce::String shortName(const MidiParam& p)
{
    // "Crossfade" has nine letters, so a ten-letter name that starts with it does not match the
    // test in getMidiParamMenu.
    return p.getDisplayName().substring(0, 10);
}
} // namespace

juce::PopupMenu getMidiParamMenu(MidiParam* p)
{
    juce::PopupMenu menu;
    if (p == nullptr || p->getParam() == nullptr)
        return menu;
    auto* value = p->getParam();

    menu.addSubMenu("Learn", learnMenuFor(*p), true, iconCopy(&StyleSheet::keyboardIcon));

    // The plain title "Quantization" is used when only one kind is allowed; with both, each title
    // names its kind.
    const bool beat = value->isBeatQuantAllowed();
    const bool pitch = value->isPitchQuantAllowed();
    if (beat)
        menu.addSubMenu(pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu(p->getBeatQuant(), false), true,
                        iconCopy(&StyleSheet::gridIcon));
    if (pitch)
    {
        menu.addSubMenu(beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu(p->getPitchQuant(), true), true,
                        iconCopy(&StyleSheet::gridIcon));
        if (value->usesBaseKey())
        {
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
        // Nothing can open the viewer until the modulation editors register their maker.
        item.isEnabled = static_cast<bool>(QM_Slider::linkViewerMaker());
        // The item holds its custom component by reference count, so the plain new needs no
        // matching delete.
        item.customComponent = new CustomMenuItem(look != nullptr ? &look->modulationIcon : nullptr, "Mix Mods", 0);
        menu.addItem(item);
    }
    const bool inverted = p->isOrientationInverted();
    if (shortName(*p).equalsIgnoreCase("Crossfade"))
        menu.addItem(invertItemId, "Hamster Style (inverted)", true, inverted);
    else
    {
        juce::PopupMenu::Item item("Invert");
        item.itemID = invertItemId;
        item.isTicked = inverted;
        item.customComponent = new CustomMenuItem(look != nullptr ? &look->swapIcon : nullptr, "Invert", inverted ? 1 : 0);
        menu.addItem(item);
    }
    return menu;
}

void midiParamMenuCallback(int result, MidiParam* p, juce::Component* origin)
{
    if (p == nullptr || result <= 0)
        return;

    // Past the learn ids, each range is 10000 wide and its start is subtracted to get the value:
    // 40005 sets pitch quantisation 5, and 60003 sets base key 3. A result that fits no branch
    // changes nothing.
    if (result == MidiLearner::addMidiTriggerId || result == MidiLearner::clearTriggersId || result == MidiLearner::addKeyboardTriggerId)
        p->handleMidiLearnMenuResult(result);
    else if (result >= Q_Functions::firstBeatItemId && result < Q_Functions::firstBeatItemId + 10000)
        p->setBeatQuant(result - Q_Functions::firstBeatItemId);
    else if (result >= Q_Functions::firstScaleItemId && result < Q_Functions::firstScaleItemId + 10000)
        p->setPitchQuant(result - Q_Functions::firstScaleItemId);
    else if (result >= baseKeyItemId && result < baseKeyItemId + 10000)
        p->setQKey((result - baseKeyItemId) % 12);
    else if (result == invertItemId)
        p->setInverted(!p->isOrientationInverted());
    else if (result == linkViewerItemId && origin != nullptr)
    {
        // An empty maker is the same condition that disables the "Mods" item; it is tested again
        // here because calling an empty function would throw.
        auto& maker = QM_Slider::linkViewerMaker();
        if (!maker)
            return;
        auto* viewer = maker(origin, p);
        if (viewer == nullptr)
            return;
        // The viewer has no parent yet, so its position is in screen coordinates. Ten pixels up
        // and left puts the pointer just inside its corner.
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        viewer->setTopLeftPosition(mouse - juce::Point<int>(10, 10));
        viewer->setVisible(true);
        viewer->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    }
}

void FreqGraphMenuCallback(int result, ParaFreqGraph* graph)
{
    if (graph == nullptr || result < xTopOffset)
        return;
    // The tests run upwards, so each needs only its upper limit. 10012 inverts X and 20012 inverts
    // Y; 140005 becomes scale 40005 on X, and 260003 becomes base key 60003 on Y.
    if (result < yTopOffset)
        midiParamMenuCallback(result - xTopOffset, graph->getXParam(), graph);
    else if (result < xSubOffset)
        midiParamMenuCallback(result - yTopOffset, graph->getYParam(), graph);
    else if (result < ySubOffset)
        midiParamMenuCallback(result - xSubOffset, graph->getXParam(), graph);
    else
        midiParamMenuCallback(result - ySubOffset, graph->getYParam(), graph);
}

juce::PopupMenu offsetMenuIds(const juce::PopupMenu& menu, int offset, int submenuOffset)
{
    juce::PopupMenu result;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto item = it.getItem();
        // Zero is what a dismissed menu returns, so an entry without an id must stay at zero
        // rather than become a valid choice.
        if (item.itemID != 0)
            item.itemID += offset;
        // The submenu offset is passed for both arguments, so items at any depth are shifted by it
        // once and not by a sum over the levels.
        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu>(offsetMenuIds(*item.subMenu, submenuOffset, submenuOffset));
        result.addItem(std::move(item));
    }
    return result;
}
