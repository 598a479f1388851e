/*
 * Measures modulation and delay effects processing quiet stereo noise. Static initialisation
 * registers one row per entry of a setup table; when a row runs, run() builds a new effect from
 * the entry's factory, prepares it and feeds it blocks until the requested frames are covered.
 * Construction and preparation are therefore part of the measured time, and no effect state passes
 * from one run to the next.
 */
#include "Bench.h"

#include "effects/time/AudioVisualAP.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <functional>
#include <memory>
#include <string>

// The modulation and delay effects, in stereo sample frames at 48 kHz in blocks of 512, each run
// as an embedded processor through the road (not master: no oversampling, no modulators).
namespace
{
constexpr long unitsPerRun = 1L << 18;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Takes a value in the parameter's own units and converts it through the parameter's range,
// because setValueNotifyingHost() expects a normalised 0 to 1 value.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// Fixed-seed noise within plus or minus 0.1, made once on first use and shared by the rows.
const juce::AudioBuffer<float>& noiseSource()
{
    static const juce::AudioBuffer<float> source = []
    {
        juce::AudioBuffer<float> b(2, blockSize);
        juce::Random random(4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
        return b;
    }();
    return source;
}

// Holds a factory instead of a processor, so nothing is constructed at registration and each run
// starts with a new effect.
struct Setup
{
    const char* label;
    std::function<std::unique_ptr<InternalPlugin>()> build;
};

// Builds the effect and applies the optional settings while its concrete type is still known, then
// hands it back as the base type. An empty configure leaves the defaults.
template <typename Effect>
std::unique_ptr<InternalPlugin> make(std::function<void(Effect&)> configure = {})
{
    auto fx = makeInternalPlugin<Effect>();
    if (configure)
        configure(*fx);
    return fx;
}

void run(long numUnits, const Setup& setup)
{
    auto fx = setup.build();
    // Cleared before prepareToPlay(), so that the values set by the factory are the ones measured.
    fx->loadDefaultPresetOnPrepare = false;
    // The rate is filled in only while it still reads zero, so one that is already in place is
    // kept. This has to come before the effect is prepared.
    if (fx->getSharedData().getInternalSampleRate() == 0.0f)
        fx->getSharedData().setHostSampleRate(rate);
    fx->prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    // Works in whole blocks: the row's 1 << 18 frames are exactly 512 of them, while a count of
    // 1000 would process 1024.
    for (long done = 0; done < numUnits; done += blockSize)
    {
        // The effect overwrites the buffer, so each block starts again from the same noise.
        work.makeCopyOf(noiseSource(), true);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    // Must be static: the row functions keep pointers to these entries and run long after this
    // lambda has returned.
    static const Setup setups[] = {
        {"Chorus defaults", []
         { return make<ChorusProcessor>(); }},
        {"Chorus depth 100 %", []
         { return make<ChorusProcessor>([](auto& p)
                                        { setPlain(p, ChorusProcessor::depthIndex, 100.0f); }); }},
        {"Vibrato defaults", []
         { return make<VibratoProcessor>(); }},
        {"Vibrato depth 100 %", []
         { return make<VibratoProcessor>([](auto& p)
                                         { setPlain(p, VibratoProcessor::depthIndex, 100.0f); }); }},
        {"Flanger defaults", []
         { return make<FlangerProcessor>(); }},
        {"Flanger feedback 50 %", []
         { return make<FlangerProcessor>([](auto& p)
                                         { setPlain(p, FlangerProcessor::feedbackIndex, 50.0f); }); }},
        {"Tremolo defaults", []
         { return make<TremoloProcessor>(); }},
        {"Delay both taps sounding, feedback 50 %", []
         { return make<DelayProcessor>([](auto& p)
                                       {
            // Tap parameters are laid out nine per tap, so tap 0 starts at firstTapParam and tap 1
            // at firstTapParam + 9. A change in the number of parameters per tap has to be matched
            // here.
            for (int t = 0; t < 2; ++t)
            {
                setPlain(p, p.firstTapParam + 9 * t + DelayProcessor::tapLevel, 0.0f);
                setPlain(p, p.firstTapParam + 9 * t + DelayProcessor::tapFeedback, 50.0f);
            } }); }},
        {"Stereoizer width 1, 200-8000 Hz", []
         { return make<StereoizerProcessor>([](auto& p)
                                            {
            setPlain(p, StereoizerProcessor::widthIndex, 1.0f);
            setPlain(p, StereoizerProcessor::minFreqIndex, 200.0f);
            setPlain(p, StereoizerProcessor::maxFreqIndex, 8000.0f); }); }},
        {"AudioVisual analyser", []
         { return make<AudioVisualAP>(); }},
    };
    for (const auto& setup : setups)
    {
        // The loop variable is a reference, so this is the address of the array entry itself and
        // stays valid after the loop.
        const Setup* s = &setup;
        ovlin::bench::rows().push_back({std::string(setup.label) + ", 48 kHz, block 512", [s](long n)
                                        { run(n, *s); },
                                        rate, unitsPerRun});
    }
    return true;
}();
} // namespace
