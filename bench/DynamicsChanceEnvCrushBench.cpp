/*
 * Times three small dynamics effects on a repeated noise block while a simulated host transport
 * runs. The rows are registered during static initialisation, and each one builds its own
 * processor when it runs. The order in run matters: configure, prepare, then for each block move
 * the transport, refill the input and process.
 */
#include "EffectBenchSupport.h"

#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <memory>
#include <string>

// The chance gate, the envelope follower and the bit crusher, in stereo sample frames at 48 kHz in
// blocks of 512, each run as an embedded processor through the road (no oversampling; the crusher
// runs its own modulation where its LFO sweeps).
namespace
{
using namespace ovlin::bench::effects;

enum class Setup
{
    gateDefaults,
    gateFiring,
    followerModeOff,
    followerModeOn,
    crusherConstructed,
    crusherLight,
    crusherLfoSweeping
};

const juce::AudioBuffer<float>& noiseSource()
{
    static const juce::AudioBuffer<float> source = makeNoise(2, 0.1f);
    return source;
}

// Setups for the same effect share a case and differ only in the values set inside it. run uses
// the result unchecked, so a new Setup needs a case here or it gets the null at the end.
std::unique_ptr<InternalPlugin> build(Setup setup)
{
    switch (setup)
    {
        case Setup::gateDefaults:
        case Setup::gateFiring:
        {
            auto gate = makeInternalPlugin<GaterProcessor>();
            // With a probability of 1 on all steps the outcome no longer hangs on chance. The
            // defaults row keeps the sequencer as constructed.
            if (setup == Setup::gateFiring)
                for (int s = 0; s < ProbabilitySequencer::numSteps; ++s)
                    gate->sequencer.probabilities.set(s, 1.0f);
            return gate;
        }
        case Setup::followerModeOff:
        case Setup::followerModeOn:
        {
            auto follower = makeInternalPlugin<EnvFollowerProcessor>();
            follower->enabledParam.setParamValue(1.0f);
            // Written for both rows, so the off row does not depend on the parameter's default.
            follower->getMidiParam(EnvFollowerProcessor::modeIndex)->setParamValue(setup == Setup::followerModeOn ? 1.0f : 0.0f);
            return follower;
        }
        case Setup::crusherConstructed:
        case Setup::crusherLight:
        case Setup::crusherLfoSweeping:
        {
            auto crusher = makeInternalPlugin<BitCrusherProcessor>();
            if (setup == Setup::crusherLight)
            {
                crusher->getMidiParam(BitCrusherProcessor::bitsIndex)->setParamValue(8.0f);
                crusher->getMidiParam(BitCrusherProcessor::rateIndex)->setParamValue(4.0f);
                crusher->getMidiParam(BitCrusherProcessor::noiseIndex)->setParamValue(-40.0f);
                crusher->getMidiParam(BitCrusherProcessor::noiseModeIndex)->setParamValue(1.0f);
                crusher->getMidiParam(BitCrusherProcessor::spreadIndex)->setParamValue(50.0f);
            }
            if (setup == Setup::crusherLfoSweeping)
            {
                crusher->ownModulation = true;
                crusher->getMidiParam(BitCrusherProcessor::firstLfoIndex + 1)->setValue(1.0f);
            }
            return crusher;
        }
    }
    return nullptr;
}

void run(long numUnits, Setup setup)
{
    auto fx = build(setup);
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    // The loop drives this play head directly, in place of a host.
    auto& transport = fx->getSharedData().getPlayHead();
    long block = 0;
    // The block counter restarts at zero with each run, so repeated runs see the same transport
    // positions.
    for (long done = 0; done < numUnits; done += blockSize, ++block)
    {
        // The transport moves one sixteenth per block, so every block draws.
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying(true);
        // A quarter note is 1.0, so the steps are 0.25: blocks 0, 1 and 5 get 0.01, 0.26 and 1.26.
        // The 0.01 keeps the position just past the boundary, where rounding cannot drop it into
        // the previous sixteenth. This runs far faster than music, as a block lasts only about
        // 10.7 ms.
        position.setPpqPosition(0.25 * (double) block + 0.01);
        transport.followHost(position);
        // Restores the input that the previous processBlock call overwrote in place.
        work.makeCopyOf(noiseSource(), true);
        fx->processBlock(work, midi);
    }
}

const bool registered = []
{
    const std::pair<Setup, const char*> rowsToRun[] = {
        {Setup::gateDefaults, "Chance Gate defaults"},
        {Setup::gateFiring, "Chance Gate, every sixteenth firing"},
        {Setup::followerModeOff, "Envelope Follower, Mode off"},
        {Setup::followerModeOn, "Envelope Follower, Mode on"},
        {Setup::crusherConstructed, "BitCrusher constructed (Bits 2, Rate 1, Noise -60 dB, Spread 150 %)"},
        {Setup::crusherLight, "BitCrusher Bits 8, Rate 4, Noise -40 dB, Noise Mode, Spread 50 %"},
        {Setup::crusherLfoSweeping, "BitCrusher, filter LFO sweeping"},
    };
    ovlin::bench::effects::registerRows(rowsToRun, run);
    return true;
}();
} // namespace
