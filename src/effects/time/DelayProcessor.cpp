/*
 * Plays the input back as two independent echoes mixed with the dry signal. processPiece handles
 * at most one prepared block at a time: it stores the input in both taps' rings, scales the dry
 * signal in place, then for each sounding tap reads a block from behind the write position, feeds
 * it back, filters it and adds it to the output. Several of these steps overwrite their own
 * source, so their order matters. Gains from the previous piece are kept so that changes are
 * ramped. The order in which the constructor adds parameters fixes the indices used by processing,
 * scenes and the window.
 */
#include "effects/time/DelayProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"
#include "modulation/AutoMod.h"

#include <cmath>

namespace
{
constexpr float levelMinDb = -80.0f, levelMaxDb = 0.0f;
constexpr double mixSkew = 3.0;
constexpr float wetDefaultNormalised = 0.7f;
constexpr float tapLevelDefaultDb = -6.0f, tapLevelInitialDb = -10.0f, tapLevelMidDb = -12.0f;
// At the ceiling the feedback factor is 0.97, still below 1, so a repeat comes back quieter than
// the one before it and the loop dies away.
constexpr float feedbackMaxPercent = 97.0f, feedbackInitialPercent = 0.5f;
constexpr float timeMin = 0.015625f, timeMax = 1.0f, timeDefault = 0.25f, timeMid = 0.25f;
constexpr float panMax = 100.0f;
constexpr float lfoSecondLinkDepth = 0.5f;
constexpr float tap1FreqHz = 3000.0f, tap2FreqHz = 18000.0f, tap2ResNormalised = 0.2f;
constexpr float tap1Time = 0.5f, tap2Time = 0.25f;
constexpr float reloadedFreqHz = 8000.1f;
constexpr double silentBelowDb = -100.0;
constexpr int midiCopyBytes = 4096;

// A level of -20 dB gives 0.1, and the bottom of the level range, -80 dB, still gives 0.0001.
// Exact zero needs -100 dB or less, which lies outside that range.
float dbToGain(float db)
{
    return db > silentBelowDb ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

// Adds (or copies) src into dst over n samples of a ring of `length`, starting at `start`,
// with a gain ramp from g0 to g1.
void rampIntoRing(float* ring, int length, int start, const float* src, int n, float g0, float g1, bool add)
{
    // The ramp stops one step short of g1: with n = 4, from 0 to 1, the gains are 0, 0.25, 0.5 and
    // 0.75. A following block that starts at g1 then joins without a repeated value. The start
    // must already lie inside the ring, as only the running position is wrapped.
    const float step = n > 0 ? (g1 - g0) / (float) n : 0.0f;
    int pos = start;
    for (int i = 0; i < n; ++i)
    {
        const float v = src[i] * (g0 + step * (float) i);
        ring[pos] = add ? ring[pos] + v : v;
        if (++pos >= length)
            pos = 0;
    }
}
} // namespace

//==================================================================================================
DelayProcessor::DelayLine::DelayLine()
{
    // A JUCE AudioBuffer created with a size holds undefined samples until it is cleared.
    delayBuffer.clear();
    blockBuffer.clear();
}

DelayProcessor::DelayLine::~DelayLine()
{
    shutdown();
    delayBuffer.setSize(0, 0);
    blockBuffer.setSize(0, 0);
}

// Must run after processPiece has advanced writePosition by m, since subtracting m is what finds
// the start of the current input. The block goes to that start less Offset, while a read lies Time
// + Offset behind, so a repeat comes round again after Time alone.
void DelayProcessor::DelayLine::addFeedback(float gain, int m)
{
    const int length = delayBuffer.getNumSamples();
    if (length <= 0)
        return;
    // With a length of 480000, writePosition at 512 after the advance, an offset of 1000 and m =
    // 512, the result is 479000, near the end of the ring. The next line brings a negative
    // remainder back into range.
    const int target = (int) std::fmod(length + writePosition - offsetSamples - m, (double) length);
    const int start = (target % length + length) % length;
    const int channels = juce::jmin(delayBuffer.getNumChannels(), blockBuffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        rampIntoRing(delayBuffer.getWritePointer(ch), length, start, blockBuffer.getReadPointer(ch), m, lastFeedbackGain, gain, true);
    lastFeedbackGain = gain;
}

void DelayProcessor::DelayLine::processFilter(juce::MidiBuffer& midi, int m)
{
    // This buffer refers to blockBuffer's own memory, so the filter works in place and
    // processPiece finds the result in blockBuffer. Limiting it to m samples keeps leftovers from
    // a longer piece out of the filter.
    juce::AudioBuffer<float> piece(blockBuffer.getArrayOfWritePointers(), blockBuffer.getNumChannels(), 0, m);
    processBlock(piece, midi);
}

//==================================================================================================
DelayProcessor::DelayProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setParamValue(1.0f);
    // Wet and Dry are applied in processPiece; the inherited mixParam is put at 1 here and again
    // by loadScene.
    mixParam.updateValue(1.0f, false);
    lastProcessTime = juce::Time::currentTimeMillis();

    // This becomes index 0, Wet 1 and Dry 2, and each tap then adds nine in the order of TapParam.
    // processPiece and loadScene fetch Wet and Dry by number and getTapParam computes the rest, so
    // inserting or reordering a parameter shifts those lookups.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));

    auto makeLevel = [this](const char* name, float defaultNormalised)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setMaxRange(levelMinDb, levelMaxDb);
        p->setRange(levelMinDb, levelMaxDb);
        p->setUnits("dB");
        p->setSkewFactor(mixSkew);
        p->setDefaultValue(defaultNormalised, true);
        return p;
    };
    makeLevel("Wet", wetDefaultNormalised);
    makeLevel("Dry", 1.0f);

    for (int t = 0; t < numTaps; ++t)
    {
        const juce::String number(t + 1);
        auto* tap = taps.add(new DelayLine());

        auto* level = addMidiParam(std::make_unique<MidiParam>("Gain " + number, juce::NormalisableRange<float>(0.0f, 1.0f)));
        level->setName("Mix " + number);
        level->setRange(levelMinDb, levelMaxDb);
        level->setUnits("dB");
        level->setSkewFactorFromMidPoint(tapLevelMidDb);
        level->setDefaultValue(tapLevelDefaultDb, false);
        timefx::setInitialPlainValue(*level, tapLevelInitialDb);

        auto* feedback = addMidiParam(std::make_unique<MidiParam>("Feedback " + number, juce::NormalisableRange<float>(0.0f, 1.0f)));
        feedback->setRange(0.0f, feedbackMaxPercent);
        feedback->setUnits("%");
        feedback->setDefaultValue(0.0f, true);
        timefx::setInitialPlainValue(*feedback, feedbackInitialPercent);

        auto* time = addMidiParam(std::make_unique<MidiParam>("Time " + number, juce::NormalisableRange<float>(0.0f, 1.0f)));
        time->setQProps(beatQuantized, juce::NormalisableRange<float>(timeMin, timeMax), 0, false);
        time->setBeatQuant(BeatQuantizations::common);
        time->setSkewFactorFromMidPoint(timeMid);
        time->setDefaultValue(timeDefault, false);
        timefx::setInitialPlainValue(*time, t == 0 ? tap1Time : tap2Time);

        auto* offset = addMidiParam(std::make_unique<MidiParam>("Offset " + number, juce::NormalisableRange<float>(0.0f, 1.0f)));
        offset->setQProps(beatQuantized, juce::NormalisableRange<float>(0.0f, 1.0f), 0, false);
        offset->setBeatQuant(BeatQuantizations::common);
        offset->setDefaultValue(0.0f, true);
        timefx::setInitialPlainValue(*offset, 0.0f);

        auto* pan = addMidiParam(std::make_unique<MidiParam>("Pan " + number, juce::NormalisableRange<float>(0.0f, 1.0f)));
        pan->setRange(-panMax, panMax);
        pan->setUnits("%");
        pan->setDefaultValue(0.5f, true);
        timefx::setInitialPlainValue(*pan, 0.0f);

        struct Proxy
        {
            const char* createdAs;
            const char* shownAs;
        };
        // The order follows the filter's controls 0 to 3 and must match tapFreq to tapFilterShape,
        // because refreshPerTapFilterParams and the window address them as tapFreq + k. Creating
        // the third as "Filter Gain 1" keeps it distinct from the tap's level, which was created
        // as "Gain 1" and then renamed "Mix 1".
        const Proxy proxies[] = {{"Sweep ", "Freq "}, {"Res ", "Res "}, {"Filter Gain ", "Gain "}, {"Filter Shape ", "Shape "}};
        MidiParam* freqProxy = nullptr;
        for (int k = 0; k < 4; ++k)
        {
            auto* p = addMidiParam(std::make_unique<MidiParam>(proxies[k].createdAs + number, *tap->getFilterParam(k)));
            p->setName(proxies[k].shownAs + number);
            if (k == 0)
                freqProxy = p;
            else
                timefx::setInitialNormalised(*p, 0.5f);
        }

        if (auto lfo = getOrCreateModFor(AutoMod::LFO, freqProxy))
        {
            lfo->builtIn = true;
            lfo->addLink(freqProxy, lfoSecondLinkDepth);
        }

        tap->lastFeedbackGain = 0.0f;
        tap->lastLeftGain = tap->lastRightGain = 0.0;
        tap->writePosition = 0.0;
        tap->delaySamples = tap->lastDelaySamples = 1000.0;

        tap->enabledParam.setParamValue(1.0f);
        tap->setFilterType((FilterType) 3);
        tap->loadDefaultPresetOnPrepare = false;
        tap->addChangeListener(this);
        for (int k = 0; k < 4; ++k)
            tap->getFilterParam(k)->addChangeListener(this);
    }

    // These run after the loop because they override the common starting values tap by tap: the
    // first tap starts at half a measure and 3000 Hz, the second at a quarter and 18000 Hz. With a
    // two-second measure the echoes come after 1 s and 0.5 s.
    timefx::setInitialPlainValue(*getTapParam(0, tapFreq), tap1FreqHz);
    timefx::setInitialPlainValue(*getTapParam(0, tapTime), tap1Time);
    timefx::setInitialPlainValue(*getTapParam(1, tapFreq), tap2FreqHz);
    timefx::setInitialNormalised(*getTapParam(1, tapRes), tap2ResNormalised);
    timefx::setInitialPlainValue(*getTapParam(1, tapTime), tap2Time);

    initParams();
    // The scope was opened in the initialiser list, so it spans the creation of the taps and all
    // the parameters and closes only after initParams.
    constructionScope.reset();
}

// Undoes the constructor's registrations while the taps still exist; the taps array deletes them
// only after this body has run.
DelayProcessor::~DelayProcessor()
{
    shutdown();
    for (auto* tap : taps)
    {
        tap->removeChangeListener(this);
        for (int k = 0; k < 4; ++k)
            tap->getFilterParam(k)->removeChangeListener(this);
    }
}

void DelayProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    for (auto* tap : taps)
        tap->setPlayHead(newPlayHead);
}

void DelayProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    // The largest piece processPiece will see. The block buffers and the tap filters are sized to
    // it, and processBlock_internal refuses to run while it is still 0.
    capacity = juce::jmax(1, blockSize);
    // Ten seconds at 48 kHz is 480000 samples. The minimum of 1 keeps the later modulo operations
    // from dividing by zero when the rate is 0.
    const int length = juce::jmax(1, (int) (bufferSeconds * sampleRate));
    for (auto* tap : taps)
    {
        // Resizing only on a change avoids a needless allocation; the clear below is needed either
        // way, since old echoes would otherwise survive a new prepare.
        if (tap->delayBuffer.getNumSamples() != length)
            tap->delayBuffer.setSize(2, length);
        tap->delayBuffer.clear();
        if (tap->blockBuffer.getNumSamples() != capacity)
            tap->blockBuffer.setSize(2, capacity);
        tap->blockBuffer.clear();
        tap->writePosition = 0.0;
        tap->loadDefaultPresetOnPrepare = false;
        tap->prepareToPlay(sampleRate, capacity);
    }
    // Reserves space ahead of time so that copying ordinary MIDI blocks on the audio thread need
    // not allocate.
    midiCopy.ensureSize(midiCopyBytes);
    lastProcessTime = juce::Time::currentTimeMillis();
}

// With a two-second measure, 0.25 meas gives 500 ms; 4 Hz gives 250 ms. Zero Hz yields infinity,
// which recalculateDelayTimes turns into the limit. A unit that matches none of the three is taken
// as milliseconds already.
double DelayProcessor::toMilliseconds(const MidiParam& param, double secondsPerMeasure) const
{
    const double v = param.getParamValue();
    const auto units = param.getUnits();
    if (units == "meas")
        return v * secondsPerMeasure * 1000.0;
    if (units == "Hz")
        return 1000.0 / v;
    if (units == "sec")
        return v * 1000.0;
    return v;
}

// Runs at the start of every piece, so a change of tempo or time takes effect with the next one.
// At 48 kHz perMs is 48, and half of a two-second measure becomes 1000 ms, or 48000 samples.
void DelayProcessor::recalculateDelayTimes()
{
    const double perMs = preparedRate / 1000.0;
    const double measure = timefx::secondsPerMeasure(*this);
    for (int t = 0; t < taps.size(); ++t)
    {
        auto* tap = taps[t];
        const double length = tap->delayBuffer.getNumSamples();
        // The block raises a shorter delay to its own length, so the offset leaves room for one.
        const double maxTotal = juce::jmax(0.0, length - capacity);
        const double maxOffset = juce::jmax(0.0, maxTotal - capacity);
        double offset = toMilliseconds(*getTapParam(t, tapOffset), measure) * perMs;
        double delay = toMilliseconds(*getTapParam(t, tapTime), measure) * perMs;
        // The offset is limited first and the delay gets what is left. With a ring of 480000 and a
        // capacity of 512, the total may reach 479488 and the offset 478976. A larger total would
        // make the read run into the input block just written over the oldest samples.
        offset = std::isfinite(offset) ? juce::jlimit(0.0, maxOffset, offset) : maxOffset;
        delay = std::isfinite(delay) ? juce::jlimit(0.0, maxTotal - offset, delay) : maxTotal - offset;
        tap->offsetSamples = offset;
        tap->delaySamples = delay;
    }
}

void DelayProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A decaying feedback loop drifts into denormal values, which can slow the processor down
    // greatly.
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    if (total == 0 || taps.isEmpty() || taps[0]->delayBuffer.getNumSamples() == 0 || capacity <= 0 || buffer.getNumChannels() <= 0)
        return;

    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void DelayProcessor::processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    recalculateDelayTimes();

    const auto now = juce::Time::currentTimeMillis();
    // After a gap of 501 ms or more between pieces the rings are emptied below, so echoes from
    // before the pause do not sound when processing resumes.
    const bool paused = now - lastProcessTime >= pauseClearMs;
    lastProcessTime = now;
    // A non-finite input would circulate in the stores: they start over with silence instead.
    const bool nonFinite = timefx::hasNonFinite(buffer, n);
    if (nonFinite)
        for (int ch = 0; ch < channels; ++ch)
            buffer.clear(ch, 0, n);
    for (auto* tap : taps)
    {
        if (paused || nonFinite)
            tap->delayBuffer.clear();
        if (nonFinite)
            tap->blockBuffer.clear();

        // Both rings take the input here, before the dry ramp scales the same buffer and before
        // the taps add their echoes to it. Done later, the store would follow the Dry setting and
        // one tap would record the other's output.
        const int length = tap->delayBuffer.getNumSamples();
        const int s = ((int) tap->writePosition % length + length) % length;
        for (int ch = 0; ch < juce::jmin(channels, tap->delayBuffer.getNumChannels()); ++ch)
        {
            // A block that crosses the end is copied in two parts: with a length of 480000, s =
            // 479800 and n = 512, 200 samples go to the end and 312 to the start.
            const int first = juce::jmin(n, length - s);
            tap->delayBuffer.copyFrom(ch, s, buffer, ch, 0, first);
            if (n > first)
                tap->delayBuffer.copyFrom(ch, 0, buffer, ch, first, n - first);
        }
    }

    const float dryGain = dbToGain(getMidiParam(2)->getParamValue());
    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGainRamp(ch, 0, n, lastDryGain, dryGain);
    lastDryGain = dryGain;

    const float wetGain = dbToGain(getMidiParam(1)->getParamValue());

    for (int t = 0; t < taps.size(); ++t)
    {
        auto* tap = taps[t];
        const int length = tap->delayBuffer.getNumSamples();
        const float level = dbToGain(getTapParam(t, tapLevel)->getParamValue()) * wetGain;
        // The level already includes Wet, so a tap at -80 dB with Wet at -30 dB has about
        // 0.0000032 and is skipped. Skipping also leaves out the filter and the feedback, so
        // repeats stop building while new input is still stored.
        if (level < skipLevel)
        {
            // The store keeps pace with the input; the tap fades in again when it sounds.
            tap->writePosition = (double) (((int) tap->writePosition + n) % length);
            tap->lastLeftGain = tap->lastRightGain = 0.0;
            tap->lastFeedbackGain = 0.0f;
            continue;
        }

        const float p = getTapParam(t, tapPan)->getValue();
        // A delay shorter than the piece would read input that has not yet received this piece's
        // feedback. At 48 kHz a 5 ms time is 240 samples, which a piece of 512 raises to 512.
        if (n > tap->delaySamples)
            tap->delaySamples = n;

        // Two lengths are added so the sum stays positive before the modulo. With a length of
        // 480000, a write position of 1000, a delay of 48000 and no offset, the sum is 913000 and
        // the read starts at 433000. This has to use the write position before it advances on the
        // line after next.
        const long long rawRead = (long long) (2.0 * length + tap->writePosition - tap->delaySamples - tap->offsetSamples);
        const int r = (int) (((rawRead % length) + length) % length);
        tap->writePosition = (double) (((int) tap->writePosition + n) % length);

        // A changed delay makes the read position jump, so that piece fades in from zero; with an
        // unchanged delay the gain stays at 1 throughout.
        const float g0 = tap->delaySamples == tap->lastDelaySamples ? 1.0f : 0.0f;
        for (int ch = 0; ch < tap->blockBuffer.getNumChannels(); ++ch)
        {
            const float* src = tap->delayBuffer.getReadPointer(ch);
            float* dst = tap->blockBuffer.getWritePointer(ch);
            const float step = (1.0f - g0) / (float) n;
            int pos = r;
            for (int i = 0; i < n; ++i)
            {
                dst[i] = src[pos] * (g0 + step * (float) i);
                if (++pos >= length)
                    pos = 0;
            }
        }
        tap->lastDelaySamples = tap->delaySamples;

        // The filter overwrites blockBuffer, so the feedback must be taken from it first.
        tap->addFeedback(getTapParam(t, tapFeedback)->getParamValue() / 100.0f, n);

        // Each tap gets a fresh copy because processBlock may alter the MIDI buffer it is given,
        // and the other tap and the caller still need the events.
        midiCopy.clear();
        midiCopy.addEvents(midi, 0, n, 0);
        tap->processFilter(midiCopy, n);

        const float pc = juce::jlimit(0.0f, 1.0f, p);
        // The normalised pan of 0.5 leaves both sides at full gain, and moving away lowers only
        // the opposite side: 0.75 gives left 0.5 and right 1.
        const float left = pc <= 0.5f ? 1.0f : 2.0f * (1.0f - pc);
        const float right = pc >= 0.5f ? 1.0f : 2.0f * pc;

        const double leftGain = left * wetGain * level;
        buffer.addFromWithRamp(0, 0, tap->blockBuffer.getReadPointer(0), n, (float) tap->lastLeftGain, (float) leftGain);
        tap->lastLeftGain = leftGain;
        if (channels > 1)
        {
            const double rightGain = right * wetGain * level;
            buffer.addFromWithRamp(1, 0, tap->blockBuffer.getReadPointer(1), n, (float) tap->lastRightGain, (float) rightGain);
            tap->lastRightGain = rightGain;
        }
    }
}

// A control for which the filter gives no description keeps its present name and range. The tap
// number is added to the name here, and the window shows the filter's name without it.
void DelayProcessor::refreshPerTapFilterParams()
{
    for (int t = 0; t < taps.size(); ++t)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto d = taps[t]->getFilter().getParamMeta(k);
            if (d.isEmpty())
                continue;
            auto* p = getMidiParam(firstTapParam + paramsPerTap * t + (int) tapFreq + k);
            p->setName(d.name + " " + juce::String(t + 1));
            p->setUnits(d.units);
            p->setMaxRange(d.minimum, d.maximum);
            p->setRange(d.minimum, d.maximum);
            // A negative midpoint, or one the parameter refuses, falls back to a linear scale, so
            // no skew from the previous filter type remains.
            if (!(d.skewMidPoint >= 0.0f && p->setSkewFactorFromMidPoint(d.skewMidPoint)))
                p->setSkewFactor(1.0);
            p->setDefaultValue(d.defaultValue, false);
        }
    }
}

// Only a tap or one of its filter controls triggers the relabelling, but every change is passed on
// to this delay's own listeners, after the new names are in place.
void DelayProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback(source);
    bool fromTap = false;
    for (auto* tap : taps)
    {
        if (source == tap)
            fromTap = true;
        for (int k = 0; k < 4; ++k)
            if (source == tap->getFilterParam(k))
                fromTap = true;
    }
    if (fromTap)
        refreshPerTapFilterParams();
    sendChangeMessage();
}

void DelayProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    for (int t = 0; t < taps.size(); ++t)
    {
        // The children are numbered from 0, "filter0" and "filter1", unlike the parameter names,
        // which count from 1. loadScene looks for the same names.
        auto child = tree.getOrCreateChildWithName("filter" + juce::String(t), nullptr);
        taps[t]->saveToTree(child);
    }
}

void DelayProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    if (!tree.isValid())
        return;

    auto* wet = getMidiParam(1);
    auto* dry = getMidiParam(2);
    const auto oldMix = tree.getChildWithName("Mix");
    // A "Mix" child holds a percentage: 25 sets Wet to 0.25 of its travel, and values outside 0 to
    // 100 are limited.
    if (oldMix.isValid() && oldMix.hasProperty("value"))
        wet->updateValue(juce::jlimit(0.0f, 1.0f, (float) oldMix.getProperty("value") / 100.0f), true);

    // The dB range starts at -80, so a start of 0 means the load has left Wet with another range.
    // Both levels then get their dB range, skew and defaults back.
    if (wet->getCurrentRange().start == 0.0f)
    {
        for (auto* level : {wet, dry})
        {
            level->setMaxRange(levelMinDb, levelMaxDb);
            level->setRange(levelMinDb, levelMaxDb);
            level->setUnits("dB");
            level->setSkewFactor(mixSkew);
        }
        wet->setDefaultValue(wetDefaultNormalised, true);
        dry->setDefaultValue(1.0f, true);
    }

    for (int t = 0; t < taps.size(); ++t)
    {
        getTapParam(t, tapRes)->getParam()->resetToMaxRange();
        auto* freq = getTapParam(t, tapFreq);
        freq->setMaxRange(20.0f, 20000.0f);
        freq->setRange(20.0f, 20000.0f);
        freq->setUnits("Hz");
        freq->setParamValue(reloadedFreqHz);
        freq->setDefaultValue(0.5f, true);
        taps[t]->analyser.enabledParam.setParamValue(1.0f);
    }
    mixParam.updateValue(1.0f, true);

    // Each tap's own state goes last, so the frequency it stores wins over the reset above (its
    // load thread applies it after this returns).
    for (int t = 0; t < taps.size(); ++t)
    {
        auto* tap = taps[t];
        // Starting from zero makes the tap's output fade in on the next piece instead of jumping
        // to the level of the new scene.
        tap->lastLeftGain = tap->lastRightGain = 0.0;
        auto child = tree.getChildWithName("filter" + juce::String(t));
        // A damaged filter state is refused by the tap (loadFromTree checks it) and changes nothing.
        if (child.isValid())
            tap->loadFromTree(child);
        else
            tap->loadFromTree(tree);
    }
}

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    return createEditorFromMaker(DelayProcessor::typeId);
}

juce::Component* DelayProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(DelayProcessor::typeId, *this);
}
