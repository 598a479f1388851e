#include "framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The product's processor until the equaliser takes its place: the framework's road around an
// effect that leaves the audio as it is, with the base "Mix" and "Gain" published.
class PassThroughAP final : public InternalPlugin
{
public:
    PassThroughAP()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        addParam(std::make_unique<MidiParam>(mixParam.getId(), mixParam));
        addParam(std::make_unique<MidiParam>("Gain", gainParam));
        initParams();
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    float getPlugVersion() const override { return juce::String(JucePlugin_VersionString).getFloatValue(); }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new PassThroughAP();
    processor->setAsMasterProcessor();
    return processor;
}
