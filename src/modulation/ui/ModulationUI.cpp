#include "modulation/ui/ModulationUI.h"

#include "modulation/ui/ModLinkViewer.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/kit/QM_Slider.h"

#if __has_include("ui/editor/AP_Layout.h")
#include "ui/editor/AP_Layout.h"
#define OVLIN_HAVE_AP_LAYOUT 1
#endif

void registerModulationUI()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    QM_Slider::linkViewerMaker() = [](juce::Component* origin, MidiParam* param) -> juce::Component*
    { return ModLinkViewer::makeForParameter(origin, param); };

    // The modulator editors' maker (AutoMod::setEditorMaker) is registered here once they exist.

#if OVLIN_HAVE_AP_LAYOUT
    // The frame's strip: switched on by the frame's header being present.
    AP_Layout::setModStripMaker([](InternalPlugin* p) -> std::unique_ptr<juce::Component>
                                { return std::make_unique<ModRow>(p); });
#endif
}
