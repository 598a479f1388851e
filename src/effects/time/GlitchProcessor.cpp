/*
 * Records the input into a ring of two measures while the transport plays and, on steps drawn by
 * chance, replays a stretch of it as a repeating glitch. For a piece, processPiece follows the
 * measure length, writes the ring, lets checkBoundaryTrigger pick a segment, renders the repeats,
 * and sends them through filter, envelope and wet level before adding them to the dry signal.
 * sequencer.lastStep says whether a glitch plays: a step index, or -1 for none. The separate
 * member lastStep remembers the last step examined.
 */
#include "effects/time/GlitchProcessor.h"

#include "framework/EditorMakers.h"
#include "effects/time/TimeEffectHelpers.h"
#include "modulation/WaveGenMod.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float lengthMin = 0.015625f, lengthMax = 1.0f, lengthMid = 0.2f, lengthInitial = 0.5f;
constexpr float repeatsMax = 16.0f, repeatsInitial = 8.0f;
constexpr float decayMaxDb = 3.0f, decayInitialDb = 0.2f;
constexpr float pitchRange = 12.0f, pitchRampInitial = 50.0f;
constexpr int allSemitones = 4095;
constexpr int lfoFirstFilterParam = 7;
constexpr float silentDb = -100.0f;
// The pitch ramp moves the rate this fraction of "Pitch Ramp" towards home within a block.
constexpr double rampPerBlock = 0.02;
constexpr float maxRate = 4.0f;

void makePercent(MidiParam& p, float initial)
{
    p.setMaxRange(0.0f, 100.0f);
    p.setRange(0.0f, 100.0f);
    p.setUnits("%");
    timefx::setInitialPlainValue(p, initial);
}

// -6 dB gives about 0.5; -100 dB or less gives exact silence, where the formula would still leave
// 0.00001.
float dbToGainOrSilence(float db)
{
    return db <= silentDb ? 0.0f : std::pow(10.0f, db / 20.0f);
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    glitchBuffer.clear();
    INTERNAL_PLUGIN_TYPE = typeId;

    filter.enabledParam.setParamValue(1.0f);
    filter.setFilterType((FilterType) 3);
    filter.loadDefaultPresetOnPrepare = false;
    mixParam.updateValue(1.0f, false);

    // Parameters are found by index, so the order of these calls is fixed: 0 to 10 here, the
    // filter copies at 11 to 21, the envelope copies at 22 to 25.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    addMidiParam(std::make_unique<MidiParam>("Dry", dryNode.volumeParam));
    addMidiParam(std::make_unique<MidiParam>("Wet", wetNode.volumeParam));

    auto* length = addMidiParam(std::make_unique<MidiParam>("Length", juce::NormalisableRange<float>(0.0f, 1.0f)));
    juce::NormalisableRange<float> lengthRange(lengthMin, lengthMax);
    lengthRange.setSkewForCentre(lengthMid);
    length->setQProps(beatQuantized, lengthRange, 0, false);
    length->setBeatQuant(BeatQuantizations::straight);
    length->setMaxRange(lengthMin, lengthMax);
    length->setRange(lengthMin, lengthMax);
    length->setSkewFactorFromMidPoint(lengthMid);
    timefx::setInitialPlainValue(*length, lengthInitial);
    length->setUnits("meas");
    length->setCustomPrefix("1/");
    length->setDefaultValue(0.5f, true);

    auto* repeats = addMidiParam(std::make_unique<MidiParam>("Repeats", juce::NormalisableRange<float>(0.0f, 1.0f)));
    repeats->setMaxRange(1.0f, repeatsMax);
    repeats->setRange(1.0f, repeatsMax);
    repeats->setWholeNumbers(true);
    timefx::setInitialPlainValue(*repeats, repeatsInitial);
    repeats->setDefaultValue(0.5f, true);

    auto* decay = addMidiParam(std::make_unique<MidiParam>("Decay", juce::NormalisableRange<float>(0.0f, 1.0f)));
    decay->setMaxRange(0.0f, decayMaxDb);
    decay->setRange(0.0f, decayMaxDb);
    decay->setUnits("dB");
    timefx::setInitialPlainValue(*decay, decayInitialDb);
    decay->setDefaultValue(0.5f, true);

    auto* pan = addMidiParam(std::make_unique<MidiParam>("Pan", wetNode.panParam));
    const auto fullPan = pan->getMaxRange();
    pan->setRange(fullPan.start, fullPan.end);

    for (const char* name : {"Reverse Chance", "Pitch Chance"})
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        makePercent(*p, 0.0f);
        p->setDefaultValue(0.5f, true);
    }

    auto* shift = addMidiParam(std::make_unique<MidiParam>("Pitch Shift", juce::NormalisableRange<float>(0.0f, 1.0f)));
    shift->setMaxRange(-pitchRange, pitchRange);
    shift->setRange(-pitchRange, pitchRange);
    shift->setQProps(pitchQuantized, juce::NormalisableRange<float>(-pitchRange, pitchRange, 0.0f, 1.0f), 0, false);
    shift->setPitchQuant(allSemitones);
    shift->setUnits("semis");
    timefx::setInitialPlainValue(*shift, 0.0f);
    shift->setDefaultValue(0.5f, true);

    auto* ramp = addMidiParam(std::make_unique<MidiParam>("Pitch Ramp", juce::NormalisableRange<float>(0.0f, 1.0f)));
    makePercent(*ramp, pitchRampInitial);
    ramp->setDefaultValue(0.0f, true);

    for (int k = 0; k < 11; ++k)
    {
        auto& source = *filter.getMidiParam(k);
        const auto name = "Filter " + source.getName(0);
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, source));
        p->setName(name);
    }
    getMidiParam(firstFilterParam + lfoFirstFilterParam)->setName("Filter LFO F");

    // The filter's LFO controls drive the effect's own LFO modulator on the filter cutoff.
    if (auto mod = getOrCreateModFor(AutoMod::LFO, filter.getMidiParam(2)))
    {
        mod->builtIn = true;
        if (auto* lfo = dynamic_cast<WaveGenMod*>(mod.get()))
        {
            // The filter's slots 7 to 10, which are the effect's 18 to 21, are linked to these in
            // order; where a target is null the slot stays a plain copy of the filter's parameter.
            MidiParam* targets[] = {lfo->freqParam, lfo->ampParam, lfo->skewParam, lfo->phaseParam};
            for (int k = 0; k < 4; ++k)
                if (targets[k] != nullptr)
                    getMidiParam(firstFilterParam + lfoFirstFilterParam + k)->linkToParam(targets[k], true, true);
        }
    }

    struct EnvelopeCopy
    {
        const char* createdAs;
        const char* shownAs;
        MidiParam* source;
        float defaultNormalised;
    };
    // Created under a prefixed name and only then renamed, because the glitch already has a
    // parameter created as "Decay".
    const EnvelopeCopy copies[] = {{"ADSR Attack", "Attack", envelope.attackParam, 0.0f},
                                   {"ADSR Decay", "Decay", envelope.decayParam, 0.5f},
                                   {"ADSR Sustain", "Sustain", envelope.sustainParam, 1.0f},
                                   {"ADSR Release", "Release", envelope.releaseParam, 1.0f}};
    for (const auto& c : copies)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(c.createdAs, *c.source));
        p->setName(c.shownAs);
        p->setDefaultValue(c.defaultNormalised, true);
    }

    initParams();
    constructionScope.reset();
}

juce::AudioProcessorEditor* GlitchProcessor::createEditor()
{
    return createEditorFromMaker(GlitchProcessor::typeId);
}

juce::Component* GlitchProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(GlitchProcessor::typeId, *this);
}

GlitchProcessor::~GlitchProcessor()
{
    shutdown();
    ringStore.release();
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const double rate = const_cast<GlitchProcessor*>(this)->getSharedData().getInternalSampleRate();
    const int ring = ringLength.load();
    if (rate <= 0.0 || ring <= 0)
        return 0.0;
    // Taken modulo the ring because a segment may cross its end. The tail is this span times the
    // repeats: 48000 samples with 8 repeats at 48 kHz give 8 seconds.
    const int span = ((segmentEnd.load() - segmentStart.load()) % ring + ring) % ring;
    return span * (double) getMidiParam(repeatsIndex)->getParamValue() / rate;
}

// Returns a fraction from 0 to below 1 in spite of the name: where the read head stands within one
// measure, which is half the ring. Position 120000 with a measure of 96000 gives 0.25. A host that
// reports no tempo is accepted; a tempo of zero or less gives 0.
float GlitchProcessor::getPlayPosPercent()
{
    const auto position = getSharedData().getPlayHead().getLastPosition();
    const auto bpm = position.getBpm();
    if ((bpm.hasValue() && *bpm <= 0.0) || getSharedData().getInternalSampleRate() <= 0.0f)
        return 0.0f;
    const int m = getRingLength() / 2;
    if (m <= 0)
        return 0.0f;
    return std::fmod(getReadPosition(), (float) m) / (float) m;
}

// Returns null as long as the store has no published set, so callers must check.
const juce::AudioBuffer<float>* GlitchProcessor::getPublishedRing() const noexcept
{
    const auto* set = ringStore.published();
    return set != nullptr ? &set->buffers[0] : nullptr;
}

void GlitchProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    filter.setPlayHead(newPlayHead);
    filter.analyser.setPlayHead(newPlayHead);
}

void GlitchProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    capacity = juce::jmax(1, blockSize);
    glitchBuffer.setSize(2, capacity, false, false, true);
    glitchBuffer.clear();
    ringStore.prepare(juce::jmax(2 * capacity, 2 * timefx::measureLengthForPreparation(*this, sampleRate)));
    // Zero differs from a real length, so the first followMeasure clears the ring and adopts the
    // length of two measures.
    ringLength = 0;
    filter.loadDefaultPresetOnPrepare = false;
    filter.prepareToPlay(sampleRate, capacity);
    envelope.setSampleRate((int) sampleRate);
}

// Keeps the ring two measures long. If the store lacks room for the wanted length, the old length
// stays in use and the next piece tries again.
void GlitchProcessor::followMeasure()
{
    const int wanted = 2 * timefx::measureLengthSamples(*this, preparedRate);
    ringStore.ensure(wanted);
    if (wanted == ringLength.load() || wanted > ringStore.capacity())
        return;
    // A new measure: the ring starts empty at its new length.
    ringStore.buffer(0).clear();
    ringLength = wanted;
    // Positions are folded into the new length so that they stay valid indices: when 192000
    // samples become 160000, a write head at 170000 goes on at 10000.
    writePosition = writePosition.load() % wanted;
    segmentStart = segmentStart.load() % wanted;
    segmentEnd = segmentEnd.load() % wanted;
    readPosition = std::fmod(readPosition.load(), (float) wanted);
}

// Ends the running glitch through sequencer.lastStep but leaves the member lastStep alone, so a
// new one has to wait until the write head is in another step.
void GlitchProcessor::clearAfterNonFinite()
{
    if (ringStore.hasRoom())
        ringStore.buffer(0).clear();
    glitchBuffer.clear();
    sequencer.lastStep = -1;
    envelope.stopPlaying(false);
}

void GlitchProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    if (capacity <= 0 || buffer.getNumChannels() <= 0 || !ringStore.hasRoom())
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

// Draws once for each new sixteenth of a measure and returns early while the step is unchanged.
// The result travels through shared state: processPiece compares sequencer.lastStep and
// segmentStart before and after the call to notice a new segment.
void GlitchProcessor::checkBoundaryTrigger()
{
    const int ring = ringLength.load(std::memory_order_relaxed);
    const float mf = (float) (ring / 2);
    // mf is one measure. At 48 kHz and 120 BPM in 4/4 it is 96000 samples, so a step is 6000 long
    // and a write head at 25000 is in step 4.
    const int stepLength = (int) (0.0625f * mf);
    if (stepLength <= 0 || ring <= 1)
        return;
    const int step = (writePosition.load(std::memory_order_relaxed) / stepLength) % numSteps;
    if (step == lastStep)
        return;
    lastStep = step;

    const int k = step % sequencer.probabilities.size();
    const float p = sequencer.probabilities[k];
    const float r = sequencer.random.nextFloat();
    // nextFloat() stays below 1, so a probability of 1 triggers on every draw and 0 on none; a NaN
    // counts as a miss. A miss also stops the envelope of a glitch still sounding.
    if (!(p > r))
    {
        envelope.stopPlaying(true);
        return;
    }
    sequencer.lastStep.store(k, std::memory_order_relaxed);

    const float lengthMeasures = getMidiParam(lengthIndex)->getParamValue();
    // Counted in output samples. segmentLength multiplies it by the rate, so a pass at rate 2
    // covers twice as much of the ring in the same time.
    const int lengthSamples = (int) (lengthMeasures * mf);
    envelope.startPlaying(true, nullptr);

    float rate = getMidiParam(reverseChanceIndex)->getParamValueProp() < random.nextFloat() ? 1.0f : -1.0f;
    playbackRate = targetRate = rate;
    if (getMidiParam(pitchChanceIndex)->getParamValueProp() > random.nextFloat())
    {
        // A pitch hit replaces the whole rate, direction included, so a pitched glitch plays
        // forwards: +12 semitones give 2, -12 give 0.5.
        rate = (float) std::pow(2.0, getMidiParam(pitchShiftIndex)->getParamValue() / 12.0);
        playbackRate = targetRate = rate;
    }

    // A segment as long as the ring is cut one sample short, so its end stays distinct from its start.
    const int segmentLength = juce::jmin(ring - 1, (int) (std::abs(rate) * (float) lengthSamples));
    int start = (int) ((float) step * mf * 0.0625f);
    int end = (segmentLength + start) % ring;
    const int w = writePosition.load(std::memory_order_relaxed);
    // The second case is a segment that crosses the ring's end, where end is smaller than start.
    const bool inside = (end > start && start < w && w < end) || (end < start && (w > start || w < end));
    if (inside)
    {
        // The write head would overwrite this segment during playback, so the segment moves by one
        // measure, to older material at the same place in the bar. In step 4 with Length 0.5 and
        // the head at 25000, 24000 to 72000 becomes 120000 to 168000.
        const int twoMeasures = (int) (mf + mf);
        start = (int) ((float) start + mf) % twoMeasures;
        end = (int) ((float) end + mf) % twoMeasures;
    }
    segmentStart.store(start, std::memory_order_relaxed);
    segmentEnd.store(end, std::memory_order_relaxed);
    repeatCount = 0;
    readPosition.store((float) (rate > 0.0f ? start : end), std::memory_order_relaxed);
}

void GlitchProcessor::processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    // Non-finite input would replay from the ring for ever: it is silenced and the ring cleared.
    if (timefx::hasNonFinite(buffer, n))
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* x = buffer.getWritePointer(ch);
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(x[i]))
                    x[i] = 0.0f;
        }
        clearAfterNonFinite();
    }

    followMeasure();
    const int ring = ringLength.load(std::memory_order_relaxed);
    if (ring <= 1)
        return;
    auto& ringBuffer = ringStore.buffer(0);
    const float mf = (float) (ring / 2);

    int start = segmentStart.load(std::memory_order_relaxed);
    int end = segmentEnd.load(std::memory_order_relaxed);
    int span = end - start;
    if (span < 0)
        span += ring;
    float fadeLength = (float) span / 10.0f;

    juce::AudioBuffer<float> glitch(glitchBuffer.getArrayOfWritePointers(), 2, 0, n);
    glitch.clear();

    if (getSharedData().getPlayHead().getLastPosition().getIsPlaying())
    {
        const int w = writePosition.load(std::memory_order_relaxed) % ring;
        const int first = juce::jmin(n, ring - w);
        for (int ch = 0; ch < channels; ++ch)
        {
            ringBuffer.copyFrom(ch, w, buffer, ch, 0, first);
            if (n > first)
                ringBuffer.copyFrom(ch, 0, buffer, ch, first, juce::jmin(n - first, ring));
        }
        // The head moves on by the whole piece before a sample is rendered, so a change of step
        // shows at the piece's first sample.
        writePosition.store((w + n) % ring, std::memory_order_relaxed);
    }
    else
    {
        // A stopped transport records nothing and parks the head at 0, so recording resumes at the
        // start of the ring. A glitch under way goes on playing what the ring holds.
        writePosition.store(0, std::memory_order_relaxed);
    }

    const double ramp = getMidiParam(pitchRampIndex)->getParamValueProp();
    const float decayDb = getMidiParam(decayIndex)->getParamValue();
    const int repeats = (int) getMidiParam(repeatsIndex)->getParamValue();
    const float edgeLimit = (float) (preparedRate / 50.0);
    float lastRate = playbackRate;
    bool rateComputed = false;
    float position = readPosition.load(std::memory_order_relaxed);
    const float* ringData[2] = {ringBuffer.getReadPointer(0), ringBuffer.getReadPointer(1)};

    for (int i = 0; i < n; ++i)
    {
        const int stepBefore = sequencer.lastStep.load(std::memory_order_relaxed);
        const int startBefore = segmentStart.load(std::memory_order_relaxed);
        checkBoundaryTrigger();
        if (sequencer.lastStep.load(std::memory_order_relaxed) != stepBefore || segmentStart.load(std::memory_order_relaxed) != startBefore || i == 0)
        {
            // A new glitch may have started: take its segment and read head.
            start = segmentStart.load(std::memory_order_relaxed);
            end = segmentEnd.load(std::memory_order_relaxed);
            position = readPosition.load(std::memory_order_relaxed);
        }
        if (sequencer.lastStep.load(std::memory_order_relaxed) < 0)
            continue;

        // Each finished pass lowers the level by Decay: at 0.2 dB the third pass has repeatCount 2
        // and plays at -0.4 dB, a gain of about 0.955.
        const float x = -(float) repeatCount * decayDb;
        repeatGain = repeatCount == 0 ? 1.0f : dbToGainOrSilence(x);
        const float home = targetRate < 0.0f ? -1.0f : 1.0f;
        // Drifts towards normal speed in the glitch's own direction. Over a piece it covers ramp *
        // 0.02 of the distance: from 2 with a ramp of 0.5 it ends near 1.99.
        float rate = (float) (playbackRate + ((double) i * (home - playbackRate) * (ramp * rampPerBlock)) / n);
        rate = juce::jlimit(-maxRate, maxRate, rate);
        position += rate;
        lastRate = rate;
        rateComputed = true;

        const float d = juce::jmin(std::abs(position - (float) start), std::abs(position - (float) end));
        const float f = juce::jmin(fadeLength, edgeLimit);
        float edge = 1.0f;
        // The fade is linear in decibels: silence on the edge, -50 dB halfway in, full level from
        // f samples onwards. With f = 0 the condition is false, so there is no division by zero.
        if (f > d)
            edge = dbToGainOrSilence((1.0f - d / f) * silentDb);

        // The window is one step of the rate wide, because the position rarely lands exactly on
        // the edge. It is tested before the wrap below, as a reverse pass towards start 0 ends on
        // a negative position.
        const bool passDone = (rate >= 0.0f && (float) end <= position && position <= (float) end + rate) || (rate < 0.0f && (float) start + rate <= position && position < (float) start);
        if (passDone)
        {
            ++repeatCount;
            // The next pass takes its span from a rate moved by the full ramp fraction: 2 with a
            // ramp of 0.5 gives 1.5, so the segment shrinks from 2 to 1.5 times Length. start
            // stays where it is and end moves.
            rate = (float) (playbackRate + (home - playbackRate) * ramp);
            lastRate = rate;
            const float lengthMeasures = getMidiParam(lengthIndex)->getParamValue();
            const int segmentLength = juce::jmin(ring - 1, (int) (std::abs(rate) * std::trunc(lengthMeasures * mf)));
            end = (segmentLength + ring + start) % ring;
            segmentEnd.store(end, std::memory_order_relaxed);
            position = (float) (targetRate > 0.0f ? start : end);
            if (repeatCount >= repeats)
            {
                sequencer.lastStep.store(-1, std::memory_order_relaxed);
                continue;
            }
        }

        if (position >= (float) ring)
            position -= (float) ring;
        else if (position < 0.0f)
            position += (float) ring;
        // The position becomes an array index, so one that a single wrap did not bring into range,
        // or a NaN, falls back to 0.
        if (!(position >= 0.0f && position < (float) ring))
            position = 0.0f;

        const int a = (int) position;
        // The ring's last sample is interpolated with itself, which avoids a read past the end.
        const int b = a + 1 < ring ? a + 1 : a;
        const float frac = position - (float) a;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float v = ringData[ch][a] + frac * (ringData[ch][b] - ringData[ch][a]);
            glitch.setSample(ch, i, v * edge * repeatGain);
        }
    }
    readPosition.store(position, std::memory_order_relaxed);
    if (rateComputed)
        playbackRate = lastRate;

    // Filter and envelope run on silent pieces too, so a filter's ringing and the envelope's
    // release can finish after the last repeat.
    filter.processBlock(glitch, midi);
    dryNode.processAudio(buffer);
    envelope.applyToBlock(glitch);
    wetNode.processAudio(glitch);

    for (int ch = 0; ch < channels; ++ch)
        buffer.addFrom(ch, 0, glitch, ch, 0, n);

    // Non-finite values held in the filter's state would spoil the following pieces as well, so
    // the filter is reset together with the ring.
    if (timefx::hasNonFinite(buffer, n))
    {
        buffer.clear();
        clearAfterNonFinite();
        filter.reset();
    }
}

// Repeats the constructor's limits after a scene load, so that stored ranges cannot widen them.
// The audio code relies on them: 12 semitones give a rate of 2, well inside maxRate.
void GlitchProcessor::imposeRanges()
{
    auto* repeats = getMidiParam(repeatsIndex);
    repeats->setMaxRange(1.0f, repeatsMax);
    repeats->setRange(1.0f, repeatsMax);
    repeats->setWholeNumbers(true);

    auto* shift = getMidiParam(pitchShiftIndex);
    shift->setMaxRange(-pitchRange, pitchRange);
    shift->setRange(-pitchRange, pitchRange);
    shift->setUnits("semis");
    shift->setQProps(pitchQuantized, juce::NormalisableRange<float>(-pitchRange, pitchRange, 0.0f, 1.0f), 0, false);
    shift->setPitchQuant(allSemitones);

    auto* length = getMidiParam(lengthIndex);
    length->setBeatQuant(BeatQuantizations::straight);
    length->setSkewFactorFromMidPoint(lengthMid);
    length->setMaxRange(lengthMin, lengthMax);
    length->setRange(lengthMin, lengthMax);
    length->setUnits("meas");
    length->setCustomPrefix("1/");
    length->setDefaultValue(0.5f, true);
}

void GlitchProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    // An invalid tree leaves filter and sequencer untouched, while the ranges below are imposed in
    // either case.
    if (tree.isValid())
    {
        filter.loadFromTree(tree);
        sequencer.loadScene(tree);
    }
    imposeRanges();
}

void GlitchProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    if (!tree.isValid())
        return;
    filter.saveToTree(tree);
    sequencer.saveScene(tree);
}
