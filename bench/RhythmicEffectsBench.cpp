/*
 * Registers its rows during static initialisation, each pairing a label with a factory that builds
 * and configures one effect. When a row runs, the factory is called, the transport is set going,
 * the processor is prepared, and the same noise is sent through it block after block.
 */
#include "EffectBenchSupport.h"

#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <functional>
#include <memory>

// The glitch machine, ring modulator, stutter and grain effects, in stereo sample frames, each
// run as an embedded processor through the road with a playing shared transport at 120 BPM in 4/4.
namespace
{
using namespace ovlin::bench::effects;

// Takes a value in the parameter's own units and converts it, since the host-facing setter expects
// 0 to 1; in a linear range of 0 to 100, 50 would become 0.5.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

using Build = std::function<std::unique_ptr<InternalPlugin>()>;

// Builds nothing itself: it returns a factory holding a copy of configure, so each call yields a
// new effect with the same settings.
template <typename Effect>
Build make(std::function<void(Effect&)> configure = {})
{
    return [configure]
    {
        auto fx = makeInternalPlugin<Effect>();
        // Calling an empty std::function throws, and rows that measure the defaults pass none.
        if (configure)
            configure(*fx);
        return std::unique_ptr<InternalPlugin>(std::move(fx));
    };
}

void run(long numUnits, Build build)
{
    auto fx = build();
    fx->loadDefaultPresetOnPrepare = false;
    // The rate is filled in only while it is still zero; one already set is left alone.
    if (fx->getSharedData().getInternalSampleRate() == 0.0f)
        fx->getSharedData().setHostSampleRate(rate);
    // The position is handed over once, before preparing, and the loop does not send it again. At
    // 120 BPM a quarter note lasts half a second, a 4/4 bar two seconds.
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(120.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    info.setPpqPosition(0.0);
    info.setIsPlaying(true);
    fx->getSharedData().getPlayHead().followHost(info);
    fx->prepareToPlay(rate, blockSize);

    static const auto noise = makeNoise(2, 0.1f);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += blockSize)
    {
        // The copy also gives work the noise's dimensions, and true lets it keep its memory when
        // that is large enough. The loop counts blockSize frames a pass, so the noise has to be
        // that long for the count to hold.
        work.makeCopyOf(noise, true);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    static const std::pair<Build, const char*> setups[] = {
        {make<GlitchProcessor>([](auto& p)
                               { for (int k = 0; k < 16; ++k) p.sequencer.probabilities.set(k, 0.0f); }),
         "Glitch idle"},
        {make<GlitchProcessor>([](auto& p)
                               {
            // All 16 step probabilities go to 1, against 0 in the idle row, so the two rows
            // bracket the sequencer's load.
            for (int k = 0; k < 16; ++k)
                p.sequencer.probabilities.set(k, 1.0f);
            setPlain(p, GlitchProcessor::pitchChanceIndex, 100.0f);
            setPlain(p, GlitchProcessor::pitchShiftIndex, 7.0f);
            setPlain(p, GlitchProcessor::reverseChanceIndex, 50.0f); }),
         "Glitch every step, pitch +7, reverse 50 %"},
        {make<RingModProcessor>(), "RingMod stages off"},
        {make<RingModProcessor>([](auto& p)
                                {
            for (int stage : {RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex, RingModProcessor::stereoEnableIndex})
                setPlain(p, stage, 1.0f); }),
         "RingMod flanger, chorus and widener on"},
        {make<StutterProcessor>([](auto& p)
                                { setPlain(p, StutterProcessor::triggerIndex, 0.0f); }),
         "Stutter untriggered"},
        {make<StutterProcessor>([](auto& p)
                                {
            setPlain(p, StutterProcessor::grainFreqIndex, 12.0f);
            p.dynamicsEnabled = true; }),
         "Stutter triggered, +12 semitones, Dynamics"},
        {make<GrainProcessor>([](auto& p)
                              { p.gateEnabled = true; }),
         "Grain recording, Gate on"},
    };
    registerRows(setups, run);
    return true;
}();
} // namespace
