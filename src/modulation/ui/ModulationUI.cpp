/*
 * Hands maker callbacks to the knobs, the modulators and the frame layout; nothing is built here,
 * since a viewer, editor or strip is created only when its callback runs.
 */
#include "modulation/ui/ModulationUI.h"

#include "modulation/ui/AutoModUI.h"
#include "modulation/ui/ModLinkViewer.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/kit/QM_Slider.h"

#include "ui/editor/AP_Layout.h"

void registerModulationUI()
{
    static bool registered = false;
    // Later calls stop here and leave the installed makers untouched.
    if (registered)
        return;
    registered = true;

    QM_Slider::linkViewerMaker() = [](juce::Component* origin, MidiParam* param) -> juce::Component*
    { return ModLinkViewer::makeForParameter(origin, param); };

    AutoMod::setEditorMaker(&makeModulatorEditor);

    // The frame lays the strip out under the effect while "Automation & Mods" is on.
    AP_Layout::setModStripMaker([](InternalPlugin* p) -> std::unique_ptr<juce::Component>
                                { return std::make_unique<ModRow>(p); });
}
