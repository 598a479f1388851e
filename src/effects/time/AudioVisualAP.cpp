/*
 * Feeds each block to a spectrum analyser and gets the history thread going without starting it
 * from the audio thread. processBlock_internal raises an atomic flag while the thread is stopped,
 * and startHistoryIfRequested, called by the timer, takes the flag down and starts the thread.
 */
#include "effects/time/AudioVisualAP.h"

#include "framework/EditorMakers.h"

AudioVisualAP::AudioVisualAP()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    analyser.loadDefaultPresetOnPrepare = false;
    analyser.setResolution(analysisSize, true);
    analyser.useSTFT = true;
    INTERNAL_PLUGIN_TYPE = typeId;
    initParams();
    startTimer.startTimer(startCheckIntervalMs);
    constructionScope.reset();
}

AudioVisualAP::~AudioVisualAP()
{
    shutdown();
    startTimer.stopTimer();
    // The history goes before the analyser it reads (members go in reverse order).
}

void AudioVisualAP::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    analyser.setPlayHead(newPlayHead);
}

void AudioVisualAP::prepareToPlay_internal(double sampleRate, int blockSize)
{
    analyser.prepareToPlay(sampleRate, blockSize);
    // The engine's own preparation picks a size from its rate; this effect's views want 4096.
    analyser.setResolution(analysisSize, true);
}

void AudioVisualAP::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Until an internal rate is set the analyser gets no audio and no thread is requested.
    if (getSharedData().getInternalSampleRate() == 0.0f)
        return;

    analyser.processBlock(buffer, midi);
    if (!history.isThreadRunning())
        historyStartRequested.store(true);
}

void AudioVisualAP::startHistoryIfRequested()
{
    // The exchange reads and clears the request in one step, so one request leads to at most one
    // start. It is used up even after shutdown, when no thread may start any more.
    if (!historyStartRequested.exchange(false) || hasShutDown())
        return;
    if (!history.isThreadRunning())
        history.startThread();
}

void AudioVisualAP::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    sendChangeMessage();
}

juce::Component* AudioVisualAP::createNativeUI()
{
    return EditorMakers::makeNativeUI(AudioVisualAP::typeId, *this);
}
