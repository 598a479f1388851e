/*
 * Crushes audio in pieces that fit the prepared buffers: each piece is copied to a stereo work
 * buffer, rounded to a coarse grid and held in groups of samples. Gaussian noise is made beside
 * it, passed through the embedded filter and added, so the filter shapes the noise and not the
 * crushed signal. Stereo width comes last before the result returns to the caller's buffer. The
 * filter's controls appear here as copies, and an LFO held in filterLfo sweeps the copied
 * frequency; construction and scene loading both restore that link.
 */
#include "effects/dynamics/BitCrusherProcessor.h"

#include "framework/EditorMakers.h"

#include "framework/InternalPluginFactory.h"
#include "modulation/WaveGenMod.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float noiseMinDb = -100.0f, noiseMaxDb = 0.0f, noiseMidDb = -20.0f, initialNoiseDb = -60.0f;
constexpr float bitsMin = 2.0f, bitsMax = 32.0f, bitsMid = 16.0f;
constexpr float rateMin = 1.0f, rateMax = 200.0f, rateMid = 10.0f;
constexpr float spreadMax = 200.0f, initialSpread = 150.0f;
// Box-Muller needs ln(u1) finite: draws at or below the smallest normal float are drawn again.
constexpr float smallestUniform = 1.1754944e-38f;

// Callers give the parameter its range first, because the conversion to a normalised value depends
// on it.
void setPlain(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

juce::String identifierOr(const MidiParam& param)
{
    const auto id = param.getId();
    return id.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : id;
}

// A view of the first n samples of a buffer's first two channels (no allocation).
juce::AudioBuffer<float> firstSamples(juce::AudioBuffer<float>& buffer, int n)
{
    // The view shares the buffer's memory, so writes through it land in the buffer. The buffer
    // must outlive it and hold at least two channels and n samples.
    return juce::AudioBuffer<float>(buffer.getArrayOfWritePointers(), 2, 0, n);
}
} // namespace

//==================================================================================================
BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      scopeLeft(new LockFreeQueue()),
      scopeRight(new LockFreeQueue()),
      noiseRandom(juce::Random::getSystemRandom().nextInt64())
{
    // Parameters are later fetched by index, so the order of the addMidiParam calls below is
    // fixed: seven of the crusher's own, then the filter's copies.
    INTERNAL_PLUGIN_TYPE = typeId;

    addMidiParam(std::make_unique<MidiParam>(identifierOr(enabledParam), enabledParam));
    auto* mix = addMidiParam(std::make_unique<MidiParam>(identifierOr(mixParam), mixParam));
    mix->setDefaultValue(0.5f, true);

    auto* noise = addMidiParam(std::make_unique<MidiParam>("Noise", juce::NormalisableRange<float>(0.0f, 1.0f)));
    noise->setRange(noiseMinDb, noiseMaxDb);
    noise->setSkewFactorFromMidPoint(noiseMidDb);
    noise->setUnits("dB");
    noise->setDefaultValue(0.5f, true);
    // The starting value is set apart from the default: a new crusher begins at -60 dB, whatever a
    // return to default gives.
    setPlain(*noise, initialNoiseDb);

    auto* bits = addMidiParam(std::make_unique<MidiParam>("Bits", juce::NormalisableRange<float>(0.0f, 1.0f)));
    bits->setRange(bitsMin, bitsMax);
    bits->setSkewFactorFromMidPoint(bitsMid);
    bits->setWholeNumbers(true);
    bits->setDefaultValue(0.5f, true);
    // Starts at the coarsest grid, 2 bits or steps of 0.25.
    setPlain(*bits, bitsMin);

    auto* rate = addMidiParam(std::make_unique<MidiParam>("Rate Reduction", juce::NormalisableRange<float>(0.0f, 1.0f)));
    rate->setName("Rate Redux");
    rate->setRange(rateMin, rateMax);
    rate->setSkewFactorFromMidPoint(rateMid);
    rate->setWholeNumbers(true);
    rate->setDefaultValue(0.25f, true);
    // Starts at 1, where no sample is held.
    setPlain(*rate, rateMin);

    auto* noiseMode = addMidiParam(std::make_unique<MidiParam>("Noise Mode", juce::NormalisableRange<float>(0.0f, 1.0f)));
    noiseMode->setWholeNumbers(true);
    noiseMode->setButtonMode(1);
    noiseMode->setDefaultValue(1.0f, true);
    noiseMode->updateValue(1.0f, false);

    auto* spread = addMidiParam(std::make_unique<MidiParam>("Spread", juce::NormalisableRange<float>(0.0f, 1.0f)));
    spread->setRange(0.0f, spreadMax);
    spread->setUnits("%");
    spread->setDefaultValue(0.5f, true);
    setPlain(*spread, initialSpread);

    for (int i = 0; i < numFilterParams; ++i)
    {
        auto* source = filter.getMidiParam(i);
        // The prefix keeps the filter's copies apart from the crusher's own parameters, such as
        // "Enabled" and "Mix", which the filter has too.
        const auto name = "Filter " + source->getHostName();
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, *source));
        p->setName(name);
    }

    // The crusher's own LFO sweeps the filter frequency; 13..16 are its controls, 17 stays the
    // filter's LFO phase.
    filterLfo = getOrCreateModFor(AutoMod::LFO, getMidiParam(filterFreqIndex));
    if (auto* lfo = dynamic_cast<WaveGenMod*>(filterLfo.get()))
    {
        lfo->builtIn = true;
        // The order is that of the four controls from firstLfoIndex on. loadScene() uses the same
        // order and must change with it.
        MidiParam* targets[] = {lfo->freqParam, lfo->ampParam, lfo->skewParam, lfo->phaseParam};
        for (int i = 0; i < 4; ++i)
            getMidiParam(firstLfoIndex + i)->linkToParam(targets[i], true, true);
    }
    linkLfoToFilterFrequency();

    addParamGroup(firstFilterIndex + 1, firstFilterIndex + 9, "Filter");

    noiseBuffer.clear();
    workBuffer.clear();
    // Gives the array a length before any preparation, since the shortest of the three noise and
    // work buffers sets the piece length.
    noiseSamples.insertMultiple(0, 0.0f, initialBlockSize);

    filter.loadDefaultPresetOnPrepare = false;
    widener.loadDefaultPresetOnPrepare = false;
    widener.alwaysMix = true;

    initParams();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // Runs while the filter, widener and buffers still exist, since members are destroyed only
    // after this body.
    shutdown();
}

const juce::String BitCrusherProcessor::getName() const
{
    return "BitCrusher";
}

// Nothing is freed here; the buffers keep their size until the next preparation.
void BitCrusherProcessor::releaseResources()
{
}

juce::AudioProcessorEditor* BitCrusherProcessor::createEditor()
{
    return createEditorFromMaker(BitCrusherProcessor::typeId);
}

void BitCrusherProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    // The filter and widener are run by this class and not by the host, so they get the play head
    // only through this call.
    filter.setPlayHead(newPlayHead);
    widener.setPlayHead(newPlayHead);
}

void BitCrusherProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    // At least 1: with empty buffers the piece length would be zero and the loop in
    // processBlock_internal would never advance.
    const int size = juce::jmax(1, blockSize);
    filter.prepareToPlay(sampleRate, size);
    widener.prepareToPlay(sampleRate, size);
    noiseBuffer.setSize(2, size);
    noiseBuffer.clear();
    workBuffer.setSize(2, size);
    workBuffer.clear();
    // clearQuick keeps the storage, and refilling from empty makes the length exactly size, even
    // when the new size is smaller.
    noiseSamples.clearQuick();
    noiseSamples.insertMultiple(0, 0.0f, size);
}

//==================================================================================================
AutoMod::Ptr BitCrusherProcessor::getFilterLfo() const
{
    // loadScene() can put another modulator in this place, so a caller that holds on to the result
    // should ask again after a load.
    return filterLfo;
}

void BitCrusherProcessor::linkLfoToFilterFrequency()
{
    if (filterLfo == nullptr)
        return;
    // Exactly one link to the filter frequency, at the crusher's depth: one the list already holds
    // is reused, extra ones go.
    auto* frequency = getMidiParam(filterFreqIndex);
    if (!filterLfo->isLinkedTo(frequency))
        filterLfo->addLink(frequency, lfoDepth);
    bool kept = false;
    const auto links = filterLfo->getLinks();
    // Walks down from the end, so removing link i leaves the lower indices valid. With links to
    // the frequency at 1 and 3, number 3 is kept and number 1 goes.
    for (int i = links.size(); --i >= 0;)
    {
        auto* target = links.getReference(i).param.get();
        // Compares the underlying parameters, so a link made through another MidiParam for the
        // same parameter counts as well.
        if (target == nullptr || target->getParam() != frequency->getParam())
            continue;
        if (kept)
            filterLfo->removeLink(i);
        kept = true;
    }
    // Fetched again because removals shift the indices. The depth is set here too, since a reused
    // link may carry another one.
    const auto remaining = filterLfo->getLinks();
    for (int i = 0; i < remaining.size(); ++i)
        if (auto* target = remaining.getReference(i).param.get(); target != nullptr && target->getParam() == frequency->getParam())
            filterLfo->setLinkDepth(i, lfoDepth);
}

//==================================================================================================
void BitCrusherProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // The crusher's own rate: set once it is prepared, whoever owns it.
    if (getInternalSampleRate() <= 0.0 || buffer.getNumChannels() == 0)
        return;

    // Longer blocks than prepared go through in pieces, so no buffer grows on the audio thread.
    const int capacity = juce::jmin(workBuffer.getNumSamples(), noiseBuffer.getNumSamples(), noiseSamples.size());
    // With a capacity of 512, a block of 1200 samples goes through as 512, 512 and 176.
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += capacity)
        crushPiece(buffer, start, juce::jmin(capacity, total - start), midi);
}

// Requires n to fit the work and noise buffers. The start offset applies to the caller's buffer
// only; the internal buffers are used from sample 0 each time.
void BitCrusherProcessor::crushPiece(juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi)
{
    const int inputChannels = buffer.getNumChannels();

    // Channel 1 takes channel 0 for a mono block. Non-finite input is taken as silence, so nothing
    // non-finite reaches the noise or the filter's state.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* in = buffer.getReadPointer(juce::jmin(ch, inputChannels - 1), start);
        float* out = workBuffer.getWritePointer(ch);
        for (int k = 0; k < n; ++k)
            out[k] = std::isfinite(in[k]) ? in[k] : 0.0f;
    }

    const float noiseDb = getMidiParam(noiseIndex)->getParamValue();
    // -20 dB gives 0.1 and -60 dB gives 0.001. At or below noiseOffDb the gain is exactly zero,
    // and no random numbers are drawn.
    const float noiseGain = noiseDb > noiseOffDb ? juce::jlimit(0.0f, 1.0f, std::pow(10.0f, noiseDb / 20.0f)) : 0.0f;
    // The grid step is 2 to the power of minus bits. At 2 bits it is 0.25, so 0.6 becomes 0.5 and
    // -0.6 becomes -0.5.
    const float q = 1.0f / std::pow(2.0f, getMidiParam(bitsIndex)->getParamValue());
    const int hold = (int) getMidiParam(rateIndex)->getParamValue();

    // Crush: toward zero onto the grid, then hold each group's first sample.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = workBuffer.getWritePointer(ch);
        for (int k = 0; k < n; ++k)
            x[k] -= std::fmod(x[k], q);
        // Works in place because the first sample of a group is never changed. With a hold of 3,
        // samples 4 and 5 both take the value of sample 3. Groups are counted from the start of
        // the piece.
        if (hold >= 2)
            for (int k = 0; k < n; ++k)
                if (const int offset = k % hold; offset != 0)
                    x[k] = x[k - offset];
    }

    // Noise, following the crushed left channel in "Noise Mode".
    auto noise = firstSamples(noiseBuffer, n);
    // Cleared each time because the noise is added to it, and because the filter still runs on
    // this buffer, as silence, when the noise is off.
    noise.clear();
    const bool follows = getMidiParam(noiseModeIndex)->getParamValue() != 0.0f;
    // One scratch array serves both channels in turn: each channel's draws are added to the noise
    // buffer before the next overwrites them, so left and right get different noise.
    float* gaussian = noiseSamples.getRawDataPointer();
    for (int ch = 0; ch < 2; ++ch)
    {
        if (noiseGain > 0.0f)
        {
            // Each pass turns two uniform draws into two Gaussian samples. For an odd n the last
            // pass stores just the cosine half, which keeps the write inside the array.
            for (int k = 0; k < n; k += 2)
            {
                float u1 = noiseRandom.nextFloat();
                while (u1 <= smallestUniform)
                    u1 = noiseRandom.nextFloat();
                const float u2 = noiseRandom.nextFloat();
                // With u1 = 0.5 and u2 = 0.25, m is about 1.177 and the angle a quarter turn, so
                // the pair is about 0 and 1.177.
                const float m = std::sqrt(-2.0f * std::log(u1));
                const float angle = juce::MathConstants<float>::twoPi * u2;
                gaussian[k] = m * std::cos(angle);
                if (k + 1 < n)
                    gaussian[k + 1] = m * std::sin(angle);
            }
            noise.addFrom(ch, 0, gaussian, n, noiseGain);
        }
        // Both channels are scaled by the crushed left one, so a silent left input silences the
        // noise on both sides. This must come before the noise is added to the work buffer.
        if (follows)
            juce::FloatVectorOperations::multiply(noise.getWritePointer(ch), workBuffer.getReadPointer(0), n);
    }

    // The filter section's own "Enabled" and "Mix" apply through its blend, which owners run.
    filter.processBlock(noise, midi);
    filter.mixToBuffer(noise);
    for (int ch = 0; ch < 2; ++ch)
        workBuffer.addFrom(ch, 0, noise, ch, 0, n);

    // Stereo width.
    const float w = 2.0f * getMidiParam(spreadIndex)->getValue();
    float* left = workBuffer.getWritePointer(0);
    float* right = workBuffer.getWritePointer(1);
    // At 100 % w is 1 and neither branch runs. Above that the widener takes the excess: 150 %
    // gives w = 1.5, and its first two parameters are set to 0.5, written only when they differ.
    if (w > 1.0f)
    {
        for (int i = 0; i < 2; ++i)
            if (auto* p = widener.getMidiParam(i); p != nullptr && p->getValue() != w - 1.0f)
                p->updateValue(w - 1.0f, false);
        auto piece = firstSamples(workBuffer, n);
        widener.processBlock(piece, midi);
    }
    else if (w != 1.0f)
    {
        // Scales the difference between the channels and keeps their mean. At w = 0 both become
        // the mean; at w = 0.5 a pair of 1 and 0 becomes 0.75 and 0.25.
        for (int k = 0; k < n; ++k)
        {
            const float mid = (left[k] + right[k]) * 0.5f;
            const float side = (right[k] - left[k]) * 0.5f;
            left[k] = mid - w * side;
            right[k] = mid + w * side;
        }
    }

    // Scope: every tenth sample, in step across blocks.
    if (n - scopeOffset >= scopeDecimation)
    {
        const int count = (n - scopeOffset) / scopeDecimation;
        const int first = scopeOffset % scopeDecimation;
        for (int i = 0; i < count; ++i)
        {
            const int k = first + i * scopeDecimation;
            scopeLeft->writeTo(left + k, 1);
            scopeRight->writeTo(right + k, 1);
        }
    }
    scopeOffset = (scopeOffset + n) % scopeDecimation;

    // A mono buffer gets the left result only.
    buffer.copyFrom(0, start, workBuffer, 0, 0, n);
    if (inputChannels > 1)
        buffer.copyFrom(1, start, workBuffer, 1, 0, n);
}

juce::Component* BitCrusherProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(BitCrusherProcessor::typeId, *this);
}

void BitCrusherProcessor::saveScene(juce::ValueTree tree)
{
    // A child of its own keeps the filter's properties from mixing with the crusher's. ValueTree
    // is a shared handle, so the child ends up in the caller's tree although the tree is passed by
    // value.
    auto child = tree.getOrCreateChildWithName("filter", nullptr);
    filter.saveToTree(child);
}

void BitCrusherProcessor::loadScene(juce::ValueTree tree)
{
    // A scene without this child gets an empty one, so the filter is still loaded, just from a
    // tree with nothing in it.
    auto child = tree.getOrCreateChildWithName("filter", nullptr);
    filter.loadFromTree(child);

    // "Bits" keeps its one range (2..32), so a saved depth above 24 comes back as it was.
    getMidiParam(rateIndex)->setRange(rateMin, rateMax);

    auto lfo = getOrCreateModFor(AutoMod::LFO, getMidiParam(filterFreqIndex));
    if (lfo != nullptr && lfo != filterLfo)
    {
        // A modulator other than the one the controls drive took over: they follow it.
        lfo->builtIn = true;
        // Must be set before linkLfoToFilterFrequency() below, which works on filterLfo.
        filterLfo = lfo;
        if (auto* wave = dynamic_cast<WaveGenMod*>(lfo.get()))
        {
            MidiParam* targets[] = {wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam};
            for (int i = 0; i < 4; ++i)
                getMidiParam(firstLfoIndex + i)->linkToParam(targets[i], true, true);
        }
    }
    // Runs even when the modulator is unchanged, since the loaded state may hold extra links or
    // another depth.
    linkLfoToFilterFrequency();

    {
        // Sized at the internal block size, which a preparation changes under this lock.
        const juce::ScopedLock prepared(modPreparationLock);
        // Brings the states in step with the modulators first, because the lookup below uses a
        // modulator's index to find its state.
        AutoMod::syncStatesArray(modList.states, modList.mods, modList.lock, modList.stateLock, getInternalBlockSize());
        const ModListLock::ScopedLockType sl(modList.lock);
        const ModListLock::ScopedLockType ssl(modList.stateLock);
        // The index is -1 when the LFO is not in the list; no state is then touched.
        const int index = modList.mods.indexOf(filterLfo.get());
        if (auto* state = index >= 0 ? modList.states[index].get() : nullptr)
            state->active = true;
    }
    // Sent after the locks are released. JUCE delivers it later on the message thread, so
    // listeners see the finished scene.
    sendChangeMessage();
}
