/*
 * Connects the processors to their user interfaces by handing EditorMakers lambdas under a key for
 * each kind of processor. An effect can have a maker for its bare UI component, a maker for the
 * whole window around it, or both; a window maker typically recolours the shared default look
 * first and then builds the editor. Small templates cast the InternalPlugin they are given to the
 * concrete class before the effect's own code runs. registerEditors() is the entry point: it does
 * its work once, sets the general frame maker, registers the effects and the modulation UI, then
 * installs the hooks for messages, scan and settings windows and library tables.
 */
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
// withBrightness() replaces the brightness and keeps hue and saturation, so this is a very dark
// steel blue rather than a grey. The seeds in this group share the brightness of 0.1 and differ in
// hue and saturation.
const juce::Colour seedOfCompressorProcessor = juce::Colours::steelblue.withBrightness(0.1f);
const juce::Colour seedOfGlitchProcessor = juce::Colours::plum.withBrightness(0.1f).withSaturation(0.6f);
// The low saturation leaves an almost neutral dark grey with a trace of aquamarine, which sets it
// apart from the equaliser's seed of the same hue.
const juce::Colour seedOfRingModProcessor = juce::Colours::aquamarine.withBrightness(0.1f).withSaturation(0.1f);
const juce::Colour seedOfGrainProcessor = juce::Colours::violet.withBrightness(0.1f);
// The 0.8 is the share of the second colour: one fifth aquamarine and four fifths violet, mixed
// before the brightness is lowered.
const juce::Colour seedOfStutterProcessor = juce::Colours::aquamarine.interpolatedWith(juce::Colours::violet, 0.8f).withBrightness(0.1f);
const juce::Colour seedOfOvlinEQAP = juce::Colours::aquamarine.withBrightness(0.1f);

// The default look (the framework's StyleSheet, except inside hosts that get none) recoloured
// from an effect's seed.
void seedLook(juce::Colour seed)
{
    // The default look is shared by the components that have no look of their own, so the seed
    // applied last stays in force beyond the window being opened. When the default look is no
    // StyleSheet, the cast gives null and the colours stay as they are.
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(seed);
}

// The look recoloured from the effect's seed, then the effect's editor in the frame.
juce::AudioProcessorEditor* seededEditor(InternalPlugin& processor, juce::Colour seed)
{
    // The look comes first so that whatever reads its colours while the editor is being built
    // finds the new ones. The qualified call after it runs InternalPlugin's own createEditor(),
    // passing over an override in the effect's class.
    seedLook(seed);
    return processor.InternalPlugin::createEditor();
}

// The makers of one kind of processor, given the processor as its own class.
template <typename Processor, typename Make>
void nativeEditorMade(int key, Make make)
{
    // The lambda carries its own copy of `make`, so it stays usable after this function has
    // returned. The cast is checked on each call: a processor of another class under this key
    // yields null instead of reaching `make` with the wrong type.
    EditorMakers::setNativeUIMaker(key, [make](InternalPlugin& p) -> juce::Component*
                                   {
                                       auto* self = dynamic_cast<Processor*>(&p);
                                       return self != nullptr ? make(*self) : nullptr; });
}

// The counterpart for whole windows: same cast and same null result, but `make` returns an
// AudioProcessorEditor and goes into the table of editor makers, so one key can have an entry in
// both.
template <typename Processor, typename Make>
void editorWindow(int key, Make make)
{
    EditorMakers::setEditorMaker(key, [make](InternalPlugin& p) -> juce::AudioProcessorEditor*
                                 {
                                     auto* self = dynamic_cast<Processor*>(&p);
                                     return self != nullptr ? make(*self) : nullptr; });
}

// The effect's editor is its UI class made for it.
template <typename Processor, typename UI>
void nativeEditor()
{
    // A new UI is made on each call and returned as a raw pointer, so owning it falls to the
    // caller. UI needs a constructor that takes a pointer to this Processor class.
    nativeEditorMade<Processor>(Processor::typeId, [](Processor& self) -> juce::Component*
                                { return new UI(&self); });
}

// The effect's window recolours the default look from its seed first.
template <typename Processor>
void seededWindow(juce::Colour seed)
{
    // The seed is copied into the lambda at registration, so each window of this kind starts from
    // the same colour. An effect whose colour depends on the instance needs its own editorWindow()
    // call, as SarnwickProcessor has.
    editorWindow<Processor>(Processor::typeId, [seed](Processor& self) -> juce::AudioProcessorEditor*
                            { return seededEditor(self, seed); });
}

// The UI and window entries of one effect are independent, and the lambdas do their work when
// called, so their order in this list carries no meaning. What matters is that both use the same
// key. Effects such as the gater and the reverb get a UI maker here and no window maker.
void registerEffectEditors()
{
    nativeEditorMade<MBandCompressorProcessor>(MBandCompressorProcessor::typeId, [](MBandCompressorProcessor& self) -> juce::Component*
                                               {
    // This UI gets its size here, before it is handed over, so the caller receives a component of
    // 400 by 200 instead of an empty one.
    auto* ui = new MBandCompressorUI(&self);
    ui->setSize(400, 200);
    return ui; });
    nativeEditor<GaterProcessor, GaterMachineUI>();
    nativeEditor<CompressorProcessor, CompressorUI>();
    editorWindow<TovalithAP>(TovalithAP::typeId, [](TovalithAP& self) -> juce::AudioProcessorEditor*
                             { return seededEditor(self, juce::Colours::olive.withBrightness(0.1f)); });
    seededWindow<BitCrusherProcessor>(seedOfBitCrusherProcessor);
    nativeEditor<BitCrusherProcessor, BitCrusherUI>();
    nativeEditor<EnvFollowerProcessor, EnvFollowerUI>();
    seededWindow<CompressorProcessor>(seedOfCompressorProcessor);
    nativeEditor<TovalithAP, TovalithUI>();
    nativeEditor<OverdriveProcessor, OverdriveUI>();
    // The overdrive's colours come from its UI class instead of a seed. applyLook() still runs
    // before the editor is built, the same order as in seededEditor().
    editorWindow<OverdriveProcessor>(OverdriveProcessor::typeId, [](OverdriveProcessor& self) -> juce::AudioProcessorEditor*
                                     {
    OverdriveUI::applyLook();
    return self.InternalPlugin::createEditor(); });
    nativeEditor<KelvaneProcessor, KelvaneProcessorUI>();
    editorWindow<KelvaneProcessor>(KelvaneProcessor::typeId, [](KelvaneProcessor& self) -> juce::AudioProcessorEditor*
                                   {
    KelvaneProcessorUI::applyLook();
    return self.InternalPlugin::createEditor(); });
    nativeEditorMade<ReverbProcessor>(ReverbProcessor::typeId, [](ReverbProcessor& self) -> juce::Component*
                                      {
    // The size comes from the editor class's own constants, so a change of the default there
    // carries over to this maker.
    auto* editor = new Reverb_Editor(&self);
    editor->setSize(Reverb_Editor::defaultWidth, Reverb_Editor::defaultHeight);
    return editor; });
    editorWindow<VibratoProcessor>(VibratoProcessor::typeId, [](VibratoProcessor& self) -> juce::AudioProcessorEditor*
                                   {
    // The UI is created as an argument, so it exists before makeEditor() wraps it. The colour is
    // passed at full brightness, unlike the darkened seeds, and 600 by 300 are given explicitly.
    // The result is a type with getFrame(), which lets the next step adjust the frame without a
    // cast.
    auto* editor = lfofx::makeEditor(self, juce::Colours::aquamarine, self.createNativeUI(), 600, 300);
    // The vibrato's frame goes without its automation and modulator toggle.
    editor->getFrame().showRecMods(false);
    return editor; });
    nativeEditor<VibratoProcessor, VibratoUI>();
    editorWindow<ChorusProcessor>(ChorusProcessor::typeId, [](ChorusProcessor& self) -> juce::AudioProcessorEditor*
                                  {
    // No size is passed here, so the chorus takes whatever makeEditor() uses by default, while
    // vibrato, tremolo and flanger ask for 600 by 300.
    auto* editor = lfofx::makeEditor(self, juce::Colours::yellow, self.createNativeUI());
    return editor; });
    nativeEditor<ChorusProcessor, ChorusUI>();
    editorWindow<GlitchProcessor>(GlitchProcessor::typeId, [](GlitchProcessor& self) -> juce::AudioProcessorEditor*
                                  {
    seedLook(seedOfGlitchProcessor);
    // The UI gets the processor's stored width and height before AP_Editor is built around it, so
    // the frame's constructor already finds a component of the right size. If no UI is made, the
    // base class's editor is used, with the look already recoloured.
    if (auto* editor = self.createNativeUI())
    {
        editor->setSize(self.editorWidth, self.editorHeight);
        return new AP_Editor(editor, &self);
    }
    return self.InternalPlugin::createEditor(); });
    nativeEditor<GlitchProcessor, GlitchMachineUI>();
    seededWindow<RingModProcessor>(seedOfRingModProcessor);
    nativeEditor<RingModProcessor, RingModUI>();
    seededWindow<GrainProcessor>(seedOfGrainProcessor);
    nativeEditor<GrainProcessor, GrainUI>();
    editorWindow<TremoloProcessor>(TremoloProcessor::typeId, [](TremoloProcessor& self) -> juce::AudioProcessorEditor*
                                   {
    auto* editor = lfofx::makeEditor(self, juce::Colours::aquamarine, self.createNativeUI(), 600, 300);
    return editor; });
    nativeEditor<TremoloProcessor, TremoloUI>();
    nativeEditor<DelayProcessor, DelayUI>();
    // DelayUI builds the whole window itself, so no look is applied at this point; a change to the
    // delay's colours or frame belongs in makeWindow().
    editorWindow<DelayProcessor>(DelayProcessor::typeId, [](DelayProcessor& self) -> juce::AudioProcessorEditor*
                                 { return DelayUI::makeWindow(self); });
    editorWindow<FlangerProcessor>(FlangerProcessor::typeId, [](FlangerProcessor& self) -> juce::AudioProcessorEditor*
                                   {
    auto* editor = lfofx::makeEditor(self, juce::Colours::red, self.createNativeUI(), 600, 300);
    return editor; });
    nativeEditor<FlangerProcessor, FlangerUI>();
    seededWindow<StutterProcessor>(seedOfStutterProcessor);
    nativeEditor<StutterProcessor, StutterUI>();
    nativeEditor<StereoizerProcessor, StereoizerUI>();
    nativeEditor<AudioVisualAP, AudioVisualUI>();
    nativeEditor<ConvolutionProcessor, FIRImpulseFilterUI>();
    // The same mixing as for the named seeds, here one fifth aquamarine and four fifths goldenrod,
    // darkened to a brightness of 0.1.
    editorWindow<Vocoder>(Vocoder::typeId, [](Vocoder& self) -> juce::AudioProcessorEditor*
                          { return seededEditor(self, juce::Colours::aquamarine.interpolatedWith(juce::Colours::goldenrod, 0.8f).withBrightness(0.1f)); });
    nativeEditor<Vocoder, VocoderUI>();
    nativeEditor<HollowmereProcessor, HollowmereUI>();
    editorWindow<HollowmereProcessor>(HollowmereProcessor::typeId, [](HollowmereProcessor& self) -> juce::AudioProcessorEditor*
                                      {
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        // The brightest channel, 48 of 255, is a brightness of about 0.19; lowering it to 0.1
        // scales the colour to about 17, 20, 26. This maker does its own cast instead of calling
        // seedLook() because it needs the look again for refreshComponentColors(), which must
        // follow buildColors() to work from the new colours.
        look->buildColors(juce::Colour(32, 37, 48).withBrightness(0.1f));
        look->refreshComponentColors();
    }
    auto* editor = self.InternalPlugin::createEditor();
    // The picture scales freely: no upper size and no fixed aspect.
    if (auto* constrainer = editor->getConstrainer())
    {
        // The limit is 10000 in each direction. JUCE reads an aspect ratio of 0 as none, so width
        // and height can then be dragged independently.
        constrainer->setMaximumSize(10000, 10000);
        constrainer->setFixedAspectRatio(0.0);
    }
    return editor; });
    nativeEditor<SarnwickProcessor, SarnwickUI>();
    editorWindow<SarnwickProcessor>(SarnwickProcessor::typeId, [](SarnwickProcessor& self) -> juce::AudioProcessorEditor*
                                    {
    // The colour is asked from the processor each time a window opens, so two instances can open
    // with different looks.
    seedLook(self.getEditorSeedColour());

    auto* editor = self.InternalPlugin::createEditor();
    if (auto* window = dynamic_cast<AP_Editor*>(editor))
    {
        auto& frame = window->getFrame();
        if (auto* ui = dynamic_cast<SarnwickUI*>(frame.getEffectComponent()))
        {
            // The button belongs to the effect's UI but is shown in the frame. It is added to the
            // toolbar list and also made a child of the frame; as a JUCE component has one parent,
            // this takes it out of any parent it had, and its position then counts from the frame.
            frame.toolbarItems.add(&ui->getSyncButton());
            frame.addAndMakeVisible(ui->getSyncButton());
        }
        // This sits outside the inner check, so the bar is shown for any AP_Editor, even if its
        // effect component is not a SarnwickUI.
        frame.setModBarVisible(true);
    }
    return editor; });
    nativeEditor<MultiBandEQProcessor, MultiBandEQ_UI>();
    nativeEditor<GraphicEQProcessor, GraphicEQUI>();
    // The equaliser is registered under productEqualiserKey instead of its class's typeId. The UI
    // maker below must use the same key, or the window and its content would be looked up under
    // different entries.
    editorWindow<OvlinEQAP>(EditorMakers::productEqualiserKey, [](OvlinEQAP& self) -> juce::AudioProcessorEditor*
                            {
    seedLook(seedOfOvlinEQAP);

    auto* editor = self.InternalPlugin::createEditor();
    if (auto* frame = dynamic_cast<AP_Editor*>(editor))
        frame->getFrame().showRecMods(true);
    return editor; });
    nativeEditorMade<OvlinEQAP>(EditorMakers::productEqualiserKey, [](OvlinEQAP& self) -> juce::Component*
                                { return new OvlinEditor(&self); });
}
} // namespace

void registerEditors()
{
    // Static, so repeated calls find it set and return at once. It is set before the work begins,
    // which also makes a nested call during registration return instead of starting over.
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The frame maker is general: it takes any UI component with its processor and wraps them in
    // an AP_Editor, without an effect's key.
    EditorMakers::setFrameMaker([](juce::Component* nativeUI, InternalPlugin& processor) -> juce::AudioProcessorEditor*
                                { return new AP_Editor(nativeUI, &processor); });
    registerEffectEditors();

    // The modulation strip, link viewer and modulator editors, the account window and the library's
    // panels of the frame.
    registerModulationUI();

    EditorMakers::setToastFunction([](const juce::String& text)
                                   { displayMessageWindow(text); });
    // The maker returns nothing, so the caller gets no pointer to the new window and cannot
    // address it afterwards.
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
