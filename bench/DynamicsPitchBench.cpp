/*
 * Times a curve-based dynamics effect and a pitch shifter, with the block size as part of the
 * setup. Five rows go through the shared registration at 512 samples, and one at 64 is added by
 * hand. For each, run builds the processor, prepares it for that block size, starts the transport
 * once and feeds successive slices of one noise buffer.
 */
#include "EffectBenchSupport.h"

#include "effects/dynamics/TovalithAP.h"
#include "effects/spectral/VocoderProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <memory>
#include <string>

// The transfer-curve dynamics effect and the pitch shifter, in stereo sample frames at 48 kHz, run
// as embedded processors through the road (no oversampling). The transport plays, so the
// dynamics effect feeds its display queues as it does under an open editor.
namespace
{
using namespace ovlin::bench::effects;

// semitones is read only for the pitch kind; the curve rows pass 0. The rows fill the members by
// position, so their order matters.
struct Setup
{
    enum Kind
    {
        curveDefaults,
        curveMorphAuto,
        pitch
    } kind;
    float semitones;
    int block;
};

const juce::AudioBuffer<float>& noiseSource()
{
    static const juce::AudioBuffer<float> source = makeNoise(2, 0.3f);
    return source;
}

std::unique_ptr<InternalPlugin> build(const Setup& setup)
{
    if (setup.kind == Setup::pitch)
    {
        auto vocoder = makeInternalPlugin<Vocoder>();
        vocoder->getMidiParam(Vocoder::pitchShiftIndex)->setParamValue(setup.semitones);
        return vocoder;
    }
    // Both curve rows share these crossovers, so they differ only in the three settings below.
    auto dynamics = makeInternalPlugin<TovalithAP>();
    dynamics->getMidiParam(TovalithAP::loCrossoverIndex)->setParamValue(200.0f);
    dynamics->getMidiParam(TovalithAP::hiCrossoverIndex)->setParamValue(4000.0f);
    if (setup.kind == Setup::curveMorphAuto)
    {
        dynamics->getMidiParam(TovalithAP::morphIndex)->setParamValue(50.0f);
        dynamics->getMidiParam(TovalithAP::autoReleaseIndex)->setParamValue(1.0f);
        dynamics->getMidiParam(TovalithAP::autoMakeupIndex)->setParamValue(1.0f);
    }
    return dynamics;
}

void run(long numUnits, Setup setup)
{
    auto fx = build(setup);
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(rate, setup.block);
    juce::AudioBuffer<float> work(2, setup.block);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying(true);
    // Once is enough, as only the playing flag is set and no position advances.
    fx->getSharedData().getPlayHead().followHost(position);
    for (long done = 0; done < numUnits; done += setup.block)
    {
        // The noise is 512 samples long, so a slice starts at done % 512 if it fits and at 0
        // otherwise. Blocks of 64 start at 0, 64 and so on up to 448, then wrap; blocks of 512
        // start at 0. A block must not exceed 512 samples.
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom(ch, 0, noiseSource(), ch, done % blockSize <= blockSize - setup.block ? (int) (done % blockSize) : 0, setup.block);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    const std::pair<Setup, const char*> rowsToRun[] = {
        {{Setup::curveDefaults, 0.0f, blockSize}, "Tovalith default curves, band 200..4000 Hz"},
        {{Setup::curveMorphAuto, 0.0f, blockSize}, "Tovalith Morph 50 %, AutoRelease, AutoMakeup"},
        {{Setup::pitch, 0.0f, blockSize}, "Vocoder Pitch Shift 0"},
        {{Setup::pitch, 7.0f, blockSize}, "Vocoder Pitch Shift +7"},
        {{Setup::pitch, -12.0f, blockSize}, "Vocoder Pitch Shift -12"},
    };
    registerRows(rowsToRun, run);

    // The transform follows the block: at 64 samples it is 64 points with a hop of 16.
    const Setup small{Setup::pitch, 7.0f, 64};
    // Pushed directly because registerRows would append "block 512" to the label. The lambda
    // copies small, since the row outlives this initialiser.
    ovlin::bench::rows().push_back({"Vocoder Pitch Shift +7, 48 kHz, block 64", [small](long n)
                                    { run(n, small); },
                                    rate, unitsPerRun});
    return true;
}();
} // namespace
