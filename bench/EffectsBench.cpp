#include "EffectBenchSupport.h"

#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "dsp/filters/processors/SarnwickProcessor.h"

#include <memory>
#include <string>

// The swept filter, the graphic equaliser and the crossover equaliser, in stereo sample frames at
// 48 kHz in blocks of 512, each run as an embedded processor through the road (not master, so no
// oversampling; the swept filter runs its own modulation, as its owners let it).
namespace
{
using namespace ovlin::bench::effects;

enum class Setup
{
    sweptLfo,
    sweptAudioRate,
    graphicFlat,
    graphicHalfSilent,
    crossoverAtRest,
    crossoverRamping
};

const juce::AudioBuffer<float>& noiseSource()
{
    static const juce::AudioBuffer<float> source = makeNoise(2, 0.1f);
    return source;
}

std::unique_ptr<InternalPlugin> build(Setup setup)
{
    switch (setup)
    {
        case Setup::sweptLfo:
        case Setup::sweptAudioRate:
        {
            auto fx = std::make_unique<SarnwickProcessor>();
            fx->ownModulation = true;
            fx->setTopology(linearSVF);
            fx->getFilterParam(3)->setParamValue(24.0f);
            if (setup == Setup::sweptAudioRate)
                fx->getOrCreateModFor(AutoMod::AUDIO, fx->getFilterParam(0));
            return fx;
        }
        case Setup::graphicFlat:
        case Setup::graphicHalfSilent:
        {
            auto eq = std::make_unique<GraphicEQProcessor>();
            for (int b = 0; b < eq->getNumBands(); ++b)
                eq->setGain(b, setup == Setup::graphicHalfSilent && b % 2 == 0 ? -100.0f : 0.0f);
            return eq;
        }
        case Setup::crossoverAtRest:
        case Setup::crossoverRamping:
            return std::make_unique<MultiBandEQProcessor>();
    }
    return nullptr;
}

void run(long numUnits, Setup setup)
{
    auto fx = build(setup);
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(rate, blockSize);
    auto* freqLo = setup == Setup::crossoverRamping ? fx->getMidiParam(MultiBandEQProcessor::freqLoParam) : nullptr;

    juce::AudioBuffer<float> work(2, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    long block = 0;
    for (long done = 0; done < numUnits; done += blockSize, ++block)
    {
        // A new target every other block: the 20 ms ramp is always under way.
        if (freqLo != nullptr && block % 2 == 0)
            freqLo->setParamValue((block / 2) % 2 == 0 ? 2000.0f : 200.0f);
        work.makeCopyOf(noiseSource(), true);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    const std::pair<Setup, const char*> rowsToRun[] = {
        {Setup::sweptLfo, "Sarnwick model 13 slope 24, LFO running"},
        {Setup::sweptAudioRate, "Sarnwick model 13 slope 24, audio-rate Freq"},
        {Setup::graphicFlat, "Graphic EQ 31 bands at 0 dB"},
        {Setup::graphicHalfSilent, "Graphic EQ 31 bands, 16 at -100 dB"},
        {Setup::crossoverAtRest, "MultiBand EQ at rest"},
        {Setup::crossoverRamping, "MultiBand EQ, Freq Lo ramping"},
    };
    ovlin::bench::effects::registerRows(rowsToRun, run);
    return true;
}();
} // namespace
