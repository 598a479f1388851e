#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/InternalPluginInstance.h"
#include "framework/MySharedData.h"
#include "ui/RegisterEditors.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JucePlugin_Build_Standalone
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
// The Standalone plays through the device manager of its own window's holder; the frame's "Audio &
// Midi" panel must show that one. The holder can only be found from a file built for the
// Standalone (the editors' library is built once for every format), and not yet while it makes
// its processor, so the shared data asks for it each time it needs it.
void handOverStandaloneDevices(MySharedData& shared)
{
#if JucePlugin_Build_Standalone
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return;
    shared.setDeviceManagerSource([]() -> juce::AudioDeviceManager*
                                  {
                                      auto* holder = juce::StandalonePluginHolder::getInstance();
                                      return holder != nullptr ? &holder->deviceManager : nullptr; });
#else
    juce::ignoreUnused(shared);
#endif
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in holds the engine and the editors together: the editors say how each processor
    // gets its editor before the first processor exists.
    registerEditors();
    auto processor = makeInternalPlugin<OvlinEQAP>();
    processor->setAsMasterProcessor();
    handOverStandaloneDevices(*juce::SharedResourcePointer<MySharedData>());
    return processor.release();
}
