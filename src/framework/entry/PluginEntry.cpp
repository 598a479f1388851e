#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/InternalPluginInstance.h"
#include "ui/RegisterEditors.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in holds the engine and the editors together: the editors say how each processor
    // gets its editor before the first processor exists.
    registerEditors();
    auto processor = makeInternalPlugin<OvlinEQAP>();
    processor->setAsMasterProcessor();
    return processor.release();
}
