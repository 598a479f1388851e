#include "dsp/filters/OvlinEQAP.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new OvlinEQAP();
    processor->setAsMasterProcessor();
    return processor;
}
