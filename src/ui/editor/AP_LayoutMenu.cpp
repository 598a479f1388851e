/*
 * Builds the frame's popup menu and carries out the row picked from it. The ids below tie the two
 * functions together, so a row added to one needs its case in the other. Building takes icons from
 * the default look, and the administrator check and two switches from the shared data; a choice
 * then acts on the frame, its processor or those same switches. The switches are read at each
 * build, so a toggle shows as a tick when the menu is next built.
 */
#include "ui/editor/AP_Layout.h"

#include "ui/editor/ColorShifter.h"
#include "ui/editor/Screen.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
// Ids start at 1 because a JUCE popup menu returns 0 when it is dismissed. The scanner ids must
// stay contiguous, since both functions subtract firstScannerId to get an index from 0 to 4.
enum MenuIds
{
    accountId = 1,
    audioId = 2,
    colorsId = 3,
    modsId = 4,
    showDebugId = 6,
    firstScannerId = 7,
    lastScannerId = 11,
    noGraphPaintingId = 12,
    noAudioProcessingId = 13
};

// Null when the default look is of another class; the menu is then built without icons.
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

void addIconRow(juce::PopupMenu& menu, int id, const char* name, const char* text, juce::DrawablePath* icon, bool enabled)
{
    juce::PopupMenu::Item item(name);
    item.itemID = id;
    item.isEnabled = enabled;
    // The item holds its custom component by reference count, so nothing here has to delete it.
    item.customComponent = new CustomMenuItem(icon, text, 0);
    menu.addItem(item);
}
} // namespace

juce::PopupMenu buildFrameMenu(AP_Layout& frame)
{
    auto* look = defaultLook();
    juce::PopupMenu menu;
    // Without a registered account window the row stays in the menu, disabled.
    addIconRow(menu, accountId, "Account", "My Account", look != nullptr ? &look->homeIcon : nullptr, AP_Layout::hasPanelMaker(AP_Layout::Panel::account));
    if (AP_Layout::offersAudioSettings())
        addIconRow(menu, audioId, "Audio & Midi", "Audio & Midi", look != nullptr ? &look->gearIcon : nullptr, true);
    addIconRow(menu, colorsId, "Colors", "Colors", look != nullptr ? &look->colorsIcon : nullptr, true);
    addIconRow(menu, modsId, "Mods", "Mix Mods", look != nullptr ? &look->modulationIcon : nullptr, true);

    juce::SharedResourcePointer<MySharedData> shared;
    if (shared->isUserAdmin())
    {
        juce::PopupMenu admin;
        auto colour = frame.findColour(StyleSheet::textColourId);
        admin.addColouredItem(showDebugId, "Show Debug", colour, true, false);
        // Kept in id order: id 9 shows entry 9 - 7 = 2, and myMenuCallback passes the same 2 to
        // launchPresetScanner. Reordering the texts alone would make a row start another scan than
        // the one it names.
        const char* scannerRows[] = {"Refresh Current Preset", "Refresh All Presets", "Download All Pack Presets", "Export Current", "Export All Packs"};
        for (int id = firstScannerId; id <= lastScannerId; ++id)
        {
            // The shift accumulates from row to row, so the fifth row ends 0.1 of the colour
            // circle away from "Show Debug".
            colour = colour.withRotatedHue(0.02f);
            admin.addColouredItem(id, scannerRows[id - firstScannerId], colour, true, false);
        }
        admin.addColouredItem(noGraphPaintingId, "No Graph Painting", juce::Colours::orange, true, shared->noGraphPainting.load());
        admin.addColouredItem(noAudioProcessingId, "No Audio Processing", juce::Colours::orange, true, shared->noAudioProcessing.load());
        std::unique_ptr<juce::Drawable> icon;
        // The submenu takes ownership of its icon, so it gets a copy and the look keeps its own.
        if (look != nullptr)
            icon = look->mixerIcon.createCopy();
        menu.addSubMenu("Admin", admin, true, std::move(icon));
    }
    return menu;
}

void myMenuCallback(int id, AP_Layout* frame)
{
    if (frame == nullptr || id < 1)
        return;
    juce::SharedResourcePointer<MySharedData> shared;
    switch (id)
    {
        case accountId:
            frame->launchAccountUI();
            break;
        case audioId:
            frame->launchAudioSettings();
            break;
        case colorsId:
        {
            auto* shifter = new ColorShifter(juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId));
            shifter->setVisible(true);
            frame->addAndMakeVisible(shifter);
            shifter->setBounds(frame->getWidth() / 2 - 75, 0, 150, 150);
            // Comes after the shifter is visible, parented and placed, because it closes and
            // deletes itself at the first timer tick that finds it without keyboard focus. That is
            // also why no pointer to it is kept.
            shifter->grabKeyboardFocus();
            break;
        }
        case modsId:
            frame->setModBarVisible(true);
            break;
        case showDebugId:
            if (auto* processor = frame->getProcessor())
            {
                if (auto* view = processor->getDebugView())
                    new Screen(new SettingsWindow("DEBUG", view, AP_Layout::panelScale));
                // Runs even when the processor has no debug view; the layout is then redone so
                // that it follows the new state.
                frame->toggleDebugUI();
                frame->resized();
            }
            break;
        case noGraphPaintingId:
            shared->noGraphPainting.store(!shared->noGraphPainting.load());
            break;
        case noAudioProcessingId:
            shared->noAudioProcessing.store(!shared->noAudioProcessing.load());
            break;
        default:
            if (id >= firstScannerId && id <= lastScannerId)
                if (auto* processor = frame->getProcessor())
                    processor->launchPresetScanner(id - firstScannerId);
            break;
    }
}
