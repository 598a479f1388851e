/*
 * At static initialisation this adds its rows to the benchmark's list, and nothing is built until
 * a row runs. A run turns its Setup value into a fresh, configured processor through build,
 * prepares it, then pushes noise through it block by block until the requested number of frames is
 * reached. The two setups that need an impulse share one file, written the first time either of
 * them is built.
 */
#include "EffectBenchSupport.h"

#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/OverdriveProcessor.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

// The convolution (3 s impulse, blocks of 512 and 64), the impulse-response reverb's whole chain,
// the algorithmic reverb (defaults and with its filter LFO), the overdrive ("Fatten" only, and all
// four harmonic shapers at 50 %) and the saturator (limit and filter on), in stereo sample frames at
// 48 kHz through the road as embedded processors.
namespace
{
using namespace ovlin::bench::effects;

// Each value needs a case in build and an entry in the row table; one without its own case falls
// through to default and measures the saturator.
enum class Setup
{
    convolution,
    impulseReverb,
    reverbDefaults,
    reverbFilterLfo,
    overdriveFatten,
    overdriveAllShapers,
    saturator
};

// A 3 s stereo impulse of decaying noise at 48 kHz, written once into the temporary folder.
const juce::File& impulseFile()
{
    // The static local makes the lambda run once per process, so later builds reuse the file
    // without writing it again.
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("ovlin-bench-impulse.wav");
        const int length = (int) (3.0 * rate);
        juce::AudioBuffer<float> b(1, length);
        juce::Random random(21);
        // The fixed seed gives the same impulse in every process. The envelope falls from 0.5 at
        // the first frame to about 0.068 (0.5 times e^-2) at the last.
        for (int i = 0; i < length; ++i)
            b.setSample(0, i, 0.5f * std::exp(-2.0f * (float) i / (float) length) * (2.0f * random.nextFloat() - 1.0f));
        // A FileOutputStream appends to an existing file, so an impulse left by an earlier run has
        // to go first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        if (auto* stream = new juce::FileOutputStream(f); stream->openedOk())
        {
            // On success the writer owns the stream and deletes it; when no writer is made,
            // ownership stays here, hence the explicit delete. The writer's destruction at the end
            // of this block completes the WAV header before the file is read.
            std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, rate, 1, 32, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer(b, 0, length);
            else
                delete stream;
        }
        else
            delete stream;
        return f;
    }();
    return file;
}

// Returns the processor configured but not yet prepared; runWithBlock does the preparing.
std::unique_ptr<InternalPlugin> build(Setup setup)
{
    switch (setup)
    {
        case Setup::convolution:
        {
            auto cp = makeInternalPlugin<ConvolutionProcessor>();
            cp->loadImpulseFromFile(impulseFile());
            return cp;
        }
        case Setup::impulseReverb:
        {
            auto hm = makeInternalPlugin<HollowmereProcessor>();
            hm->loadImpulseFromFile(impulseFile());
            hm->getMidiParam(HollowmereProcessor::preDelayIndex)->setParamValue(20.0f);
            return hm;
        }
        case Setup::reverbDefaults:
            return makeInternalPlugin<ReverbProcessor>();
        case Setup::reverbFilterLfo:
        {
            auto rv = makeInternalPlugin<ReverbProcessor>();
            // Modulators run only on a master or with this flag: the LFO then really sweeps.
            rv->ownModulation = true;
            // setValue takes a normalised position from 0 to 1, unlike the 20 or 50 handed to
            // setParamValue elsewhere.
            rv->getMidiParam(ReverbProcessor::firstFilterIndex + 7)->setValue(0.5f);
            rv->getMidiParam(ReverbProcessor::firstFilterIndex + 8)->setValue(0.6f);
            return rv;
        }
        case Setup::overdriveFatten:
        case Setup::overdriveAllShapers:
        {
            auto od = makeInternalPlugin<OverdriveProcessor>();
            od->enabledParam.setParamValue(1.0f);
            // The two overdrive rows differ only here: whichever amounts a row leaves alone keep
            // their defaults.
            if (setup == Setup::overdriveFatten)
                od->getMidiParam(OverdriveProcessor::fattenIndex)->setParamValue(50.0f);
            else
                for (int i = 0; i < OverdriveProcessor::numShapers; ++i)
                    od->getMidiParam(OverdriveProcessor::firstDistIndex + i)->setParamValue(50.0f);
            return od;
        }
        case Setup::saturator:
        default:
        {
            auto k = makeInternalPlugin<KelvaneProcessor>();
            k->enabledParam.setParamValue(1.0f);
            k->getMidiParam(KelvaneProcessor::limitIndex)->setValue(1.0f);
            k->getMidiParam(KelvaneProcessor::filterIndex)->setValue(1.0f);
            return k;
        }
    }
}

// Whole blocks only, so the count rounds up: 100 frames at a block of 64 process 128. The
// processor is built anew on each call, so no tail or filter state carries over from an earlier
// one.
void runWithBlock(long numUnits, Setup setup, int block)
{
    auto fx = build(setup);
    // Set before prepareToPlay, so that preparing keeps the values build has just set.
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(rate, block);
    static const juce::AudioBuffer<float> noise = makeNoise(2, 0.5f);
    juce::AudioBuffer<float> work(2, block);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += block)
    {
        // processBlock works in place, so the input is copied afresh each time; otherwise the
        // effect would be fed its own previous output.
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom(ch, 0, noise, ch, 0, block);
        fx->processBlock(work, midi);
    }
}

void run(long numUnits, Setup setup)
{
    runWithBlock(numUnits, setup, blockSize);
}

const bool registered = []
{
    const std::pair<Setup, const char*> rowsToRun[] = {
        {Setup::convolution, "Convolution, 3 s impulse"},
        {Setup::impulseReverb, "Hollowmere whole chain, 3 s impulse"},
        {Setup::reverbDefaults, "Reverb defaults"},
        {Setup::reverbFilterLfo, "Reverb with its filter LFO"},
        {Setup::overdriveFatten, "Overdrive Fatten only"},
        {Setup::overdriveAllShapers, "Overdrive four Dist amounts at 50 %"},
        {Setup::saturator, "Kelvane limit and filter on"},
    };
    registerRows(rowsToRun, run);
    // run always uses the shared block size, so the row with 64-frame blocks is added by hand with
    // its own lambda.
    ovlin::bench::rows().push_back({"Convolution, 3 s impulse, 48 kHz, block 64", [](long n)
                                    { runWithBlock(n, Setup::convolution, 64); },
                                    rate, unitsPerRun});
    return true;
}();
} // namespace
