/*
 * Times a single-band and a multiband compressor by pushing one fixed noise block through them
 * again and again. A static initialiser registers the rows, and each row later calls run with its
 * Setup. Then build makes and configures a fresh processor, run prepares it, and the loop
 * processes whole blocks until the requested frames are covered.
 */
#include "EffectBenchSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <memory>
#include <string>

// The compressor in its main configurations and the multiband compressor, in stereo sample frames
// at 48 kHz in blocks of 512, through the road as embedded processors (no oversampling), and the
// compressor's defaults once more as a master (2x oversampled).
namespace
{
using namespace ovlin::bench::effects;
using C = CompressorProcessor;

enum class Setup
{
    defaults,
    peakLookaheadLinked,
    midSideBothRoutes,
    autoReleaseAutoMakeup,
    detectorEqualiser,
    sidechainFourChannels,
    defaultsMaster,
    multiband
};

// Both buffers are made on the first call, whichever is asked for. makeNoise reseeds and fills
// channel by channel, so the first two channels of the four match the stereo pair.
const juce::AudioBuffer<float>& noiseSource(int channels)
{
    static const juce::AudioBuffer<float> stereo = makeNoise(2, 0.5f), four = makeNoise(4, 0.5f);
    return channels == 4 ? four : stereo;
}

std::unique_ptr<InternalPlugin> build(Setup setup)
{
    if (setup == Setup::multiband)
        return makeInternalPlugin<MBandCompressorProcessor>();

    auto comp = makeInternalPlugin<C>();
    auto on = [&comp](int index)
    { comp->getMidiParam(index)->updateValue(1.0f); };
    switch (setup)
    {
        case Setup::peakLookaheadLinked:
            on(C::usePeakIndex);
            comp->getMidiParam(C::lookaheadIndex)->setParamValue(10.0f);
            comp->getMidiParam(C::stereoLinkIndex)->setParamValue(100.0f);
            break;
        case Setup::midSideBothRoutes:
            comp->useMidSideMode = true;
            comp->midCompBy = 0;
            comp->sideCompBy = 1;
            break;
        case Setup::autoReleaseAutoMakeup:
            on(C::autoReleaseIndex);
            on(C::autoMakeupIndex);
            break;
        case Setup::detectorEqualiser:
            on(C::enableEqIndex);
            break;
        case Setup::sidechainFourChannels:
            on(C::sidechainIndex);
            break;
        case Setup::defaultsMaster:
            comp->setAsMasterProcessor();
            break;
        // Only the plain defaults arrive here, since multiband has returned above.
        default:
            break;
    }
    return comp;
}

void run(long numUnits, Setup setup)
{
    auto fx = build(setup);
    // Must come before prepareToPlay: a preset loaded there could replace the values build has
    // just set.
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(rate, blockSize);
    const int channels = setup == Setup::sidechainFourChannels ? 4 : 2;
    juce::AudioBuffer<float> work(channels, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    // Counts frames, not blocks, and rounds up: 524288 frames make 1024 blocks, while 1000 would
    // make 2.
    for (long done = 0; done < numUnits; done += blockSize)
    {
        // processBlock works in place, so without a fresh copy the next block would compress its
        // own output.
        work.makeCopyOf(noiseSource(channels), true);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    // The array may be local because registerRows copies each setup and label into its row.
    const std::pair<Setup, const char*> rowsToRun[] = {
        {Setup::defaults, "Compressor defaults (RMS, no lookahead)"},
        {Setup::peakLookaheadLinked, "Compressor peak, lookahead 10 ms, link 100 %"},
        {Setup::midSideBothRoutes, "Compressor mid/side, both routes"},
        {Setup::autoReleaseAutoMakeup, "Compressor auto release and auto makeup"},
        {Setup::detectorEqualiser, "Compressor detector EQ on (4 default bands)"},
        {Setup::sidechainFourChannels, "Compressor sidechain, 4 channels"},
        {Setup::defaultsMaster, "Compressor defaults as master (2x oversampled)"},
        {Setup::multiband, "Multiband Compressor defaults"},
    };
    ovlin::bench::effects::registerRows(rowsToRun, run);
    return true;
}();
} // namespace
