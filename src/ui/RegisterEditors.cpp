#include "ui/RegisterEditors.h"

#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "dsp/filters/processors/SarnwickProcessor.h"
#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/KelvaneProcessorUI.h"
#include "effects/distortion/OverdriveProcessor.h"
#include "effects/distortion/OverdriveUI.h"
#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/BitCrusherUI.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/dynamics/GaterMachineUI.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MBandCompressorUI.h"
#include "effects/dynamics/TovalithAP.h"
#include "effects/dynamics/TovalithUI.h"
#include "effects/spectral/ConvolutionProcessor.h"
#include "effects/spectral/FIRImpulseFilterUI.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/HollowmereUI.h"
#include "effects/spectral/IR_HistogramUI.h"
#include "effects/spectral/VocoderProcessor.h"
#include "effects/spectral/VocoderUI.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/AudioVisualUI.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/DelayUI.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GlitchMachineUI.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/GrainUI.h"
#include "effects/time/LfoEffectsUI.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/Reverb_Editor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/RingModUI.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/StereoizerUI.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/StutterUI.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "framework/EditorMakers.h"
#include "framework/MySharedData.h"
#include "library/ui/ScanForAudioWindow.h"
#include "library/ui/SearchLayout.h"
#include "modulation/ui/ModulationUI.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/GraphicEQUI.h"
#include "ui/editor/MultiBandEQ_UI.h"
#include "ui/editor/OvlinEditor.h"
#include "ui/editor/SarnwickUI.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/SettingsWindow.h"
#include "ui/look/kit/ValueTreeTable.h"

namespace
{
// Each effect's seed colour, from which its editor recolours the default look.
const juce::Colour seedOfBitCrusherProcessor = juce::Colours::teal.interpolatedWith(juce::Colours::violet, 0.8f).withBrightness(0.1f);
const juce::Colour seedOfCompressorProcessor = juce::Colours::steelblue.withBrightness(0.1f);
const juce::Colour seedOfGlitchProcessor = juce::Colours::plum.withBrightness(0.1f).withSaturation(0.6f);
const juce::Colour seedOfRingModProcessor = juce::Colours::aquamarine.withBrightness(0.1f).withSaturation(0.1f);
const juce::Colour seedOfGrainProcessor = juce::Colours::violet.withBrightness(0.1f);
const juce::Colour seedOfStutterProcessor = juce::Colours::aquamarine.interpolatedWith(juce::Colours::violet, 0.8f).withBrightness(0.1f);
const juce::Colour seedOfOvlinEQAP = juce::Colours::aquamarine.withBrightness(0.1f);

// The default look recoloured from the effect's seed, then the effect's editor in the frame.
juce::AudioProcessorEditor* seededEditor(InternalPlugin& processor, juce::Colour seed)
{
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(seed);
    return processor.InternalPlugin::createEditor();
}

void registerEffectEditors()
{
    EditorMakers::setNativeUIMaker(MBandCompressorProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<MBandCompressorProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* ui = new MBandCompressorUI(self);
        ui->setSize(400, 200);
        return ui; });
    EditorMakers::setNativeUIMaker(GaterProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<GaterProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new GaterMachineUI(self); });
    EditorMakers::setNativeUIMaker(CompressorProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<CompressorProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new CompressorUI(self); });
    EditorMakers::setEditorMaker(TovalithAP::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<TovalithAP*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, juce::Colours::olive.withBrightness(0.1f)); });
    EditorMakers::setEditorMaker(BitCrusherProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<BitCrusherProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, seedOfBitCrusherProcessor); });
    EditorMakers::setNativeUIMaker(BitCrusherProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<BitCrusherProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new BitCrusherUI(self); });
    EditorMakers::setNativeUIMaker(EnvFollowerProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<EnvFollowerProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new EnvFollowerUI(self); });
    EditorMakers::setEditorMaker(CompressorProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<CompressorProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, seedOfCompressorProcessor); });
    EditorMakers::setNativeUIMaker(TovalithAP::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<TovalithAP*>(&p);
        if (self == nullptr)
            return nullptr;
        return new TovalithUI(self); });
    EditorMakers::setNativeUIMaker(OverdriveProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<OverdriveProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new OverdriveUI(self); });
    EditorMakers::setEditorMaker(OverdriveProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<OverdriveProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        OverdriveUI::applyLook();
        return self->InternalPlugin::createEditor(); });
    EditorMakers::setNativeUIMaker(KelvaneProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<KelvaneProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new KelvaneProcessorUI(self); });
    EditorMakers::setEditorMaker(KelvaneProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<KelvaneProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        KelvaneProcessorUI::applyLook();
        return self->InternalPlugin::createEditor(); });
    EditorMakers::setNativeUIMaker(ReverbProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<ReverbProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* editor = new Reverb_Editor(self);
        editor->setSize(Reverb_Editor::defaultWidth, Reverb_Editor::defaultHeight);
        return editor; });
    EditorMakers::setEditorMaker(VibratoProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<VibratoProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* editor = lfofx::makeEditor(*self, juce::Colours::aquamarine, self->createNativeUI(), 600, 300);
        // The vibrato's frame goes without its automation and modulator toggle.
        editor->getFrame().showRecMods(false);
        return editor; });
    EditorMakers::setNativeUIMaker(VibratoProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<VibratoProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new VibratoUI(self); });
    EditorMakers::setEditorMaker(ChorusProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<ChorusProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* editor = lfofx::makeEditor(*self, juce::Colours::yellow, self->createNativeUI());
        return editor; });
    EditorMakers::setNativeUIMaker(ChorusProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<ChorusProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new ChorusUI(self); });
    EditorMakers::setEditorMaker(GlitchProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<GlitchProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->buildColors(seedOfGlitchProcessor);
        if (auto* editor = self->createNativeUI())
        {
            editor->setSize(self->editorWidth, self->editorHeight);
            return new AP_Editor(editor, self);
        }
        return self->InternalPlugin::createEditor(); });
    EditorMakers::setNativeUIMaker(GlitchProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<GlitchProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new GlitchMachineUI(self); });
    EditorMakers::setEditorMaker(RingModProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<RingModProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, seedOfRingModProcessor); });
    EditorMakers::setNativeUIMaker(RingModProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<RingModProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new RingModUI(self); });
    EditorMakers::setEditorMaker(GrainProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<GrainProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, seedOfGrainProcessor); });
    EditorMakers::setNativeUIMaker(GrainProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<GrainProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new GrainUI(self); });
    EditorMakers::setEditorMaker(TremoloProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<TremoloProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* editor = lfofx::makeEditor(*self, juce::Colours::aquamarine, self->createNativeUI(), 600, 300);
        return editor; });
    EditorMakers::setNativeUIMaker(TremoloProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<TremoloProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new TremoloUI(self); });
    EditorMakers::setNativeUIMaker(DelayProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<DelayProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new DelayUI(self); });
    EditorMakers::setEditorMaker(FlangerProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<FlangerProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        auto* editor = lfofx::makeEditor(*self, juce::Colours::red, self->createNativeUI(), 600, 300);
        return editor; });
    EditorMakers::setNativeUIMaker(FlangerProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<FlangerProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new FlangerUI(self); });
    EditorMakers::setEditorMaker(StutterProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<StutterProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, seedOfStutterProcessor); });
    EditorMakers::setNativeUIMaker(StutterProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<StutterProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new StutterUI(self); });
    EditorMakers::setNativeUIMaker(StereoizerProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<StereoizerProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new StereoizerUI(self); });
    EditorMakers::setNativeUIMaker(AudioVisualAP::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<AudioVisualAP*>(&p);
        if (self == nullptr)
            return nullptr;
        return new AudioVisualUI(self); });
    EditorMakers::setNativeUIMaker(ConvolutionProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<ConvolutionProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new FIRImpulseFilterUI(self); });
    EditorMakers::setEditorMaker(Vocoder::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<Vocoder*>(&p);
        if (self == nullptr)
            return nullptr;
        return seededEditor(*self, juce::Colours::aquamarine.interpolatedWith(juce::Colours::goldenrod, 0.8f).withBrightness(0.1f)); });
    EditorMakers::setNativeUIMaker(Vocoder::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<Vocoder*>(&p);
        if (self == nullptr)
            return nullptr;
        return new VocoderUI(self); });
    EditorMakers::setNativeUIMaker(HollowmereProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<HollowmereProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new HollowmereUI(self); });
    EditorMakers::setEditorMaker(HollowmereProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<HollowmereProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            look->buildColors(juce::Colour(32, 37, 48).withBrightness(0.1f));
            look->refreshComponentColors();
        }
        auto* editor = self->InternalPlugin::createEditor();
        // The picture scales freely: no upper size and no fixed aspect.
        if (auto* constrainer = editor->getConstrainer())
        {
            constrainer->setMaximumSize(10000, 10000);
            constrainer->setFixedAspectRatio(0.0);
        }
        return editor; });
    EditorMakers::setNativeUIMaker(SarnwickProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<SarnwickProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new SarnwickUI(self); });
    EditorMakers::setEditorMaker(SarnwickProcessor::typeId, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<SarnwickProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        // The default look is the framework's StyleSheet except inside hosts that get none.
        if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->buildColors(self->getEditorSeedColour());

        auto* editor = self->InternalPlugin::createEditor();
        if (auto* window = dynamic_cast<AP_Editor*>(editor))
        {
            auto& frame = window->getFrame();
            if (auto* ui = dynamic_cast<SarnwickUI*>(frame.getEffectComponent()))
            {
                frame.toolbarItems.add(&ui->getSyncButton());
                frame.addAndMakeVisible(ui->getSyncButton());
            }
            frame.setModBarVisible(true);
        }
        return editor; });
    EditorMakers::setNativeUIMaker(MultiBandEQProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<MultiBandEQProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new MultiBandEQ_UI(self); });
    EditorMakers::setNativeUIMaker(GraphicEQProcessor::typeId, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<GraphicEQProcessor*>(&p);
        if (self == nullptr)
            return nullptr;
        return new GraphicEQUI(self); });
    EditorMakers::setEditorMaker(EditorMakers::productEqualiserKey, [](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
        auto* self = dynamic_cast<OvlinEQAP*>(&p);
        if (self == nullptr)
            return nullptr;
        // The default look is the framework's StyleSheet except inside hosts that get none.
        if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->buildColors(seedOfOvlinEQAP);

        auto* editor = self->InternalPlugin::createEditor();
        if (auto* frame = dynamic_cast<AP_Editor*>(editor))
            frame->getFrame().showRecMods(true);
        return editor; });
    EditorMakers::setNativeUIMaker(EditorMakers::productEqualiserKey, [](InternalPlugin& p) -> juce::Component*
                                   {
        auto* self = dynamic_cast<OvlinEQAP*>(&p);
        if (self == nullptr)
            return nullptr;
        return new OvlinEditor(self); });
}
} // namespace

void registerEditors()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    EditorMakers::setFrameMaker([](juce::Component* nativeUI, InternalPlugin& processor) -> juce::AudioProcessorEditor*
                                { return new AP_Editor(nativeUI, &processor); });
    registerEffectEditors();

    // The modulation strip, link viewer and modulator editors, the account window and the library's
    // panels of the frame.
    registerModulationUI();

    EditorMakers::setToastFunction([](const juce::String& text)
                                   { displayMessageWindow(text); });
    EditorMakers::setScanWindowMaker([](LibraryManager& library)
                                     { new ScanForAudioWindow(&library); });
    EditorMakers::setCloseSettingsWindowsFunction([]
                                                  { SettingsWindow::closeAllSettingsWindows(); });
    // The library's table rows (the browser's search columns) read each shared object's library.
    EditorMakers::setSharedDataHooks([](MySharedData& shared)
                                     { SearchLayout::installTableService(*shared.getLibrary()); },
                                     [](MySharedData&)
                                     { ValueTreeTable::setServiceFactory({}); });
}
