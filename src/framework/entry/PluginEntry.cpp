#include "dsp/filters/OvlinEQAP.h"
#include "framework/InternalPluginInstance.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = makeInternalPlugin<OvlinEQAP>();
    processor->setAsMasterProcessor();
    return processor.release();
}
