/*
 * Runs each enabled block through a serial chain in a private stereo work buffer, then writes the
 * result over the caller's channels. The harmonic generators work in parallel from one saturated
 * signal, and their weighted sum joins it ahead of the DC blockers, equaliser and compressor.
 * Smoothers and filter states carry on from piece to piece, while the three scratch buffers are
 * refilled for each. Preparation must come first, as it sizes those buffers and sets the ramps.
 * The equaliser and compressor are whole plugins with parameters of their own, so play head,
 * preparation and scenes are passed on to them.
 */
#include "effects/distortion/OverdriveProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"

namespace
{
// In shaper order: entry i drives shapers[i], whose harmonic order is i + 2, so "Dist B" is the
// second harmonic and "Dist E" the fifth.
const char* const distNames[OverdriveProcessor::numShapers] = {"Dist B", "Dist C", "Dist D", "Dist E"};

// The base's own "Gain" is saved under the identifier "Gain" too: the output gain keeps that host
// name but is saved under its own identifier, or each would load the other's value.
constexpr const char* postGainIdentifier = "PostGain";

float gainOf(float dB) noexcept
{
    // At or below silenceDb the gain is exactly zero, so the bottom of a dB knob mutes instead of
    // leaving a faint signal.
    return dB > InternalPlugin::silenceDb ? juce::Decibels::decibelsToGain(dB, InternalPlugin::silenceDb) : 0.0f;
}
} // namespace

// Second-order Butterworth high-pass (1/Q is the square root of 2). The numerator is c1 times 1,
// -2, 1, which sums to zero, so a constant input settles to zero output. At 48 kHz and 5 Hz, n is
// about 0.000327 and c1 about 0.99954, so the audible band passes almost unchanged.
void OverdriveProcessor::DcBlocker::setHighPass(double sampleRate, double frequency) noexcept
{
    const double n = std::tan(juce::MathConstants<double>::pi * frequency / sampleRate);
    const double invQ = std::sqrt(2.0);
    const double c1 = 1.0 / (1.0 + invQ * n + n * n);
    b0 = c1;
    b1 = -2.0 * c1;
    b2 = c1;
    a1 = 2.0 * c1 * (n * n - 1.0);
    a2 = c1 * (1.0 - invQ * n + n * n);
}

// Transposed direct form II, in place; s1 and s2 carry the history into the next call, so each
// channel needs its own instance. Feedback would keep a NaN or infinity in the state for good,
// hence the reset after the loop. The samples already written stay as they are and are caught at
// the end of processPiece.
void OverdriveProcessor::DcBlocker::process(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double in = x[i];
        const double out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        x[i] = (float) out;
    }
    if (!std::isfinite(s1) || !std::isfinite(s2))
        reset();
}

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    // The order of the addMidiParam calls below must match ParamIndex, because the rest of the
    // class finds parameters by position.
    enabledParam.setParamValue(0.0f);
    INTERNAL_PLUGIN_TYPE = typeId;

    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    auto* mix = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    mix->setDefaultValue(1.0f, true);

    auto* pre = addMidiParam(std::make_unique<MidiParam>("Pre Gain", juce::NormalisableRange<float>(0.0f, 1.0f)));
    pre->setName("Drive");
    applyPreGainRanges();
    pre->updateValue(preGainNormalised, false);

    auto* fat = addMidiParam(std::make_unique<MidiParam>("Fatten", juce::NormalisableRange<float>(0.0f, 1.0f)));
    fat->setRange(0.0f, 100.0f);
    fat->setUnits("%");
    fat->setSkewFactorFromMidPoint(fattenMidPercent);
    fat->setDefaultValue(0.0f, false);
    timefx::setInitialPlainValue(*fat, 0.0f);

    for (const char* name : distNames)
    {
        auto* dist = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        dist->setRange(0.0f, 100.0f);
        dist->setUnits("%");
        dist->setDefaultValue(0.0f, false);
        timefx::setInitialPlainValue(*dist, 0.0f);
    }

    struct Copy
    {
        MidiParam* source;
        const char* shownAs;
    };
    // These rows follow lowIndex to ratioIndex. The audio code does not read the copies: the
    // equaliser and compressor work from their own parameters, to which the copies are linked.
    const Copy copies[] = {{equaliser.getGainParam(0), "Lo"},
                           {equaliser.getGainParam(1), "Mid"},
                           {equaliser.getGainParam(2), "Mid-Hi"},
                           {equaliser.getGainParam(3), "Hi"},
                           {compressor.getMidiParam(CompressorProcessor::thresholdIndex), "Threshold"},
                           {compressor.getMidiParam(CompressorProcessor::ratioIndex), "Ratio"}};
    for (const auto& c : copies)
        addMidiParam(timefx::linkedCopy(*c.source, c.shownAs));

    auto* post = addMidiParam(std::make_unique<MidiParam>("Gain", juce::NormalisableRange<float>(0.0f, 1.0f)));
    post->setId(postGainIdentifier);
    post->setName("Post Gain");
    post->setRange(0.0f, postGainMaxDb);
    post->setUnits("dB");
    post->setDefaultValue(0.0f, false);
    timefx::setInitialPlainValue(*post, 0.0f);

    for (int i = 0; i < numShapers; ++i)
        shapers[(size_t) i].setOrder(i + 2);

    compressor.loadDefaultPresetOnPrepare = false;
    equaliser.loadDefaultPresetOnPrepare = false;
    auto host = [this](int index, float normalised)
    { compressor.getMidiParam(index)->updateValue(normalised, false); };
    // These compressor settings have no copy in this plugin's list, unlike threshold and ratio.
    // The lambda takes normalised values, whereas attack and release are given as plain ones.
    host(CompressorProcessor::autoReleaseIndex, 0.0f);
    timefx::setInitialPlainValue(*compressor.getMidiParam(CompressorProcessor::attackIndex), 15.0f);
    timefx::setInitialPlainValue(*compressor.getMidiParam(CompressorProcessor::releaseIndex), 350.0f);
    host(CompressorProcessor::softClipIndex, 0.0f);
    host(CompressorProcessor::lookaheadIndex, 0.0f);
    host(CompressorProcessor::kneeIndex, 0.5f);

    initParams();
    constructionScope.reset();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // Runs while the compressor, equaliser and shapers still exist, since members are destroyed
    // only after this body.
    shutdown();
}

// Looks "Drive" up by index, so the parameter must already be in the list. The linear place of 0
// dB in -100..24 is 100 / 124, about 0.80645, which is preGainNormalised; change it together with
// the limits.
void OverdriveProcessor::applyPreGainRanges()
{
    auto* pre = getMidiParam(preGainIndex);
    pre->setUnits("dB");
    pre->setMaxRange(preGainMinDb, preGainMaxDb);
    pre->setRange(preGainMinDb, preGainMaxDb);
    pre->setSkewFactorFromMidPoint(0.0);
    pre->setDefaultValue(preGainNormalised, true);
}

juce::Component* OverdriveProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(OverdriveProcessor::typeId, *this);
}

juce::AudioProcessorEditor* OverdriveProcessor::createEditor()
{
    return createEditorFromMaker(OverdriveProcessor::typeId);
}

void OverdriveProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    compressor.setPlayHead(newPlayHead);
    equaliser.setPlayHead(newPlayHead);
}

void OverdriveProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    // At least 1, so that cutting a block into pieces of this length can always advance.
    capacity = juce::jmax(1, blockSize);
    for (auto* b : {&shaperBuffer, &harmonicsBuffer, &workBuffer})
    {
        b->setSize(2, capacity, true, true, true);
        b->clear();
    }
    compressor.prepareToPlay(sampleRate, capacity);
    equaliser.prepareToPlay(sampleRate, capacity);
    for (auto& f : dcBlockers)
    {
        f.setHighPass(sampleRate, dcBlockerHz);
        f.reset();
    }
    // The ramp is counted in samples: 240 steps at 48 kHz, 220 at 44.1 kHz (220.5 rounded down).
    // Each smoother is then put on its target, so no ramp left from before the preparation is
    // played out.
    const int rampSteps = (int) std::floor(amountRampSeconds * sampleRate);
    for (auto& s : shapers)
        s.prepareToPlay((int) sampleRate, capacity);
    for (auto* s : {&amountSmoothers[0], &amountSmoothers[1], &amountSmoothers[2], &amountSmoothers[3], &fattenSmoother})
    {
        s->reset(rampSteps);
        s->setCurrentAndTargetValue(s->getTargetValue());
    }
}

void OverdriveProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // While disabled the samples pass untouched and nothing advances: smoothers and filter states
    // wait as they were.
    if (enabledParam.getParamValue() < 0.5f || buffer.getNumChannels() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [this, &midi](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void OverdriveProcessor::processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const int channels = juce::jmin(2, block.getNumChannels());
    // Shrinks the buffers to the piece without reallocating, so the stages that take a whole
    // buffer see exactly n samples.
    for (auto* b : {&shaperBuffer, &harmonicsBuffer, &workBuffer})
        b->setSize(2, n, false, false, true);

    const float drive = gainOf(getMidiParam(preGainIndex)->getParamValue());
    if (n > 0)
        block.applyGain(drive);

    // A mono block runs as stereo with a silent right side, and only the channels it has are
    // copied back at the end.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < channels)
            workBuffer.copyFrom(ch, 0, block, ch, 0, n);
        else
            workBuffer.clear(ch, 0, n);
    }

    fattenSmoother.setTargetValue(getMidiParam(fattenIndex)->getParamValueProp());
    // At strength 0 the curve returns x itself, so skipping it once the ramp has settled there
    // changes nothing.
    if (fattenSmoother.isSmoothing() || fattenSmoother.getCurrentValue() > 0.0f)
    {
        float* l = workBuffer.getWritePointer(0);
        float* r = workBuffer.getWritePointer(1);
        for (int i = 0; i < n; ++i)
        {
            // One smoother step serves both channels; a step for each would halve the ramp time.
            // With the smoother at 0.25, k is 3 and a sample of 0.5 becomes 4 * 0.5 / 2.5 = 0.8,
            // while 1.0 stays 1.0.
            const float k = fattenMaxK * fattenSmoother.getNextValue();
            l[i] = fatten(l[i], k);
            r[i] = fatten(r[i], k);
        }
    }

    harmonicsBuffer.clear();
    for (int s = 0; s < numShapers; ++s)
    {
        auto& smoother = amountSmoothers[(size_t) s];
        smoother.setTargetValue(juce::jlimit(0.0f, 1.0f, getMidiParam(firstDistIndex + s)->getParamValue() / 100.0f));
        // A generator is skipped only once its fade has ended, so turning a knob down to zero
        // still ramps out.
        if (!smoother.isSmoothing() && smoother.getCurrentValue() == 0.0f)
            continue;
        // The shaper works in place, so each gets a fresh copy of the saturated signal; otherwise
        // one generator would distort the output of the one before.
        for (int ch = 0; ch < 2; ++ch)
            shaperBuffer.copyFrom(ch, 0, workBuffer, ch, 0, n);
        shapers[(size_t) s].processBlock(shaperBuffer);
        const float* sl = shaperBuffer.getReadPointer(0);
        const float* sr = shaperBuffer.getReadPointer(1);
        float* hl = harmonicsBuffer.getWritePointer(0);
        float* hr = harmonicsBuffer.getWritePointer(1);
        for (int i = 0; i < n; ++i)
        {
            const float w = smoother.getNextValue();
            hl[i] += w * sl[i];
            hr[i] += w * sr[i];
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // The harmonics are added to the driven signal and do not replace it. Even orders can
        // shift the mean, so the DC blocker runs before an offset can reach the equaliser and
        // compressor.
        workBuffer.addFrom(ch, 0, harmonicsBuffer, ch, 0, n);
        dcBlockers[(size_t) ch].process(workBuffer.getWritePointer(ch), n);
    }

    equaliser.processBlock(workBuffer, midi);
    compressor.processBlock(workBuffer, midi);
    workBuffer.applyGain(gainOf(getMidiParam(postGainIndex)->getParamValue()));

    // A stage gone non-finite starts afresh rather than ringing on.
    if (timefx::hasNonFinite(workBuffer, n))
    {
        resetState();
        workBuffer.clear();
    }
    for (int ch = 0; ch < channels; ++ch)
        block.copyFrom(ch, 0, workBuffer, ch, 0, n);
}

// Leaves the amount smoothers alone, so the knob settings do not ramp in again after a reset.
void OverdriveProcessor::resetState() noexcept
{
    for (auto& f : dcBlockers)
        f.reset();
    harmonicsBuffer.clear();
    shaperBuffer.clear();
}

void OverdriveProcessor::saveScene(juce::ValueTree tree)
{
    compressor.saveToTree(tree);
    equaliser.saveToTree(tree);
}

void OverdriveProcessor::loadScene(juce::ValueTree tree)
{
    compressor.loadFromTree(tree);
    equaliser.loadFromTree(tree);
    // Applied again after loading, so "Drive" has its fixed range and midpoint whatever the scene
    // held.
    applyPreGainRanges();
}
