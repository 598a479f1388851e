/*
 * Records the input into a circular buffer one measure long and, while triggered, loops a faded
 * grain cut from it at a variable speed, mixed with the gated dry signal. Parameter changes only
 * leave requests behind; processPiece collects them at the start of the next piece, so the grain
 * is moved and cut there. Within a piece the order matters: measure length, trigger and requests
 * come first, then recording, then playback. grainStart, grainLength and readPosition describe the
 * current loop and are shared by nearly all methods.
 */
#include "effects/time/StutterProcessor.h"

#include "framework/EditorMakers.h"
#include "effects/time/MeasureLoopHelpers.h"
#include "effects/time/TimeEffectHelpers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

using namespace timefx::measureloop;

namespace
{
constexpr float freqPercentMin = 50.0f, freqPercentMax = 200.0f, pitchSemis = 24.0f;
constexpr int allSemitones = 4095;
constexpr float moveMax = 4.0f, moveSkew = 0.25f;
constexpr double speedRampSeconds = 0.01, gateRampSeconds = 0.01, dynamicsRampSeconds = 0.05;
constexpr float dynamicsMin = 0.125f, dynamicsMax = 8.0f;
// The window snaps to the next start beyond this fraction of it.
constexpr float snapFraction = 0.8f;
// The fastest reading speed: +24 semitones (or 200 %) with room for the ramp.
constexpr int maxSpeed = 4;

void makePercent(MidiParam& p)
{
    p.setMaxRange(0.0f, 100.0f);
    p.setRange(0.0f, 100.0f);
    p.setUnits("%");
    timefx::setInitialPlainValue(p, 0.0f);
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      measureQueue(new LockFreeQueue())
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledIsOwnControl = true;

    // The parameters are fetched by index later, so their order of creation is fixed: a new one
    // put in between would shift all that follow.
    auto* trigger = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    trigger->setButtonMode(1);
    trigger->setWholeNumbers(true);
    trigger->setMaxRange(0.0f, 1.0f);
    trigger->setRange(0.0f, 1.0f);
    trigger->updateValue(1.0f, false);
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));

    auto addOwn = [this](const char* name, const char* shown)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setName(shown);
        return p;
    };

    makeGrainTime(*addOwn("Grain Length", "Size"), BeatQuantizations::common, true);
    makeGrainTime(*addOwn("Grain Window", "Window"), BeatQuantizations::straight, true);

    auto* freq = addOwn("Grain Freq", "Freq");
    freq->setMaxRange(freqPercentMin, freqPercentMax);
    freq->setRange(freqPercentMin, freqPercentMax);
    freq->setUnits("%");
    timefx::setInitialPlainValue(*freq, freqPercentMin);
    freq->setQProps(pitchQuantized, juce::NormalisableRange<float>(-pitchSemis, pitchSemis), 0, false);
    freq->setPitchQuant(allSemitones);
    // The free set's 50 clamped into the pitch set.
    timefx::setInitialPlainValue(*freq, pitchSemis);
    freq->setDefaultValue(0.0f, false);

    auto* move = addOwn("Grain Move", "Move");
    move->setMaxRange(-moveMax, moveMax);
    move->setRange(-moveMax, moveMax);
    move->setUnits("%");
    move->setQProps(beatQuantized, juce::NormalisableRange<float>(-moveMax, moveMax, 0.0f, moveSkew, true), 0, false);
    move->setBeatQuant(BeatQuantizations::common);
    timefx::setInitialPlainValue(*move, 0.0f);
    move->setDefaultValue(0.0f, false);

    makePercent(*addOwn("Grain Position", "Position"));
    makePercent(*addOwn("Fade Length", "Fade"));

    addMidiParam(std::make_unique<MidiParam>("Thru", thruNode.volumeParam))->setDefaultValue(0.0f, false);
    addMidiParam(std::make_unique<MidiParam>("Stutters", stutterNode.volumeParam))->setDefaultValue(0.0f, false);

    // Starts with the dry gate open, no level correction and the recorded speed, so the first
    // block does not ramp in from zero.
    gateRamp.setCurrentAndTargetValue(1.0f);
    dynamicsGain.setCurrentAndTargetValue(1.0f);
    speedRamp.setCurrentAndTargetValue(1.0f);
    initParams();
}

juce::AudioProcessorEditor* StutterProcessor::createEditor()
{
    return createEditorFromMaker(StutterProcessor::typeId);
}

juce::Component* StutterProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(StutterProcessor::typeId, *this);
}

StutterProcessor::~StutterProcessor()
{
    shutdown();
    // The buffers go only after shutdown has returned.
    store.release();
}

// Null until the store has published a set. The buffer belongs to the store, so the caller must
// not keep the pointer beyond it.
const juce::AudioBuffer<float>* StutterProcessor::getPublishedView() const noexcept
{
    const auto* set = store.published();
    return set != nullptr ? &set->buffers[viewSlot] : nullptr;
}

const juce::AudioBuffer<float>* StutterProcessor::getPublishedMeasure() const noexcept
{
    const auto* set = store.published();
    return set != nullptr ? &set->buffers[measureSlot] : nullptr;
}

float StutterProcessor::getRelGrainLength() const
{
    return lengthInSamples(*getMidiParam(grainLengthIndex), measureLength.load(), preparedRate);
}

float StutterProcessor::getWinLength() const
{
    return lengthInSamples(*getMidiParam(grainWindowIndex), measureLength.load(), preparedRate);
}

// Converts the grain's length as heard into the amount of recording it uses: 1000 output samples
// at speed 2 read 2000 recorded ones.
float StutterProcessor::getAbsGrainLength() const
{
    return getRelGrainLength() * speedTarget.load(std::memory_order_relaxed);
}

float StutterProcessor::speedForFreq() const
{
    const auto* p = getMidiParam(grainFreqIndex);
    const float v = p->getParamValue();
    // In its free "%" units the value is a percentage of the recorded speed.
    if (p->getUnits() == "%")
        return v / 100.0f;
    // Otherwise the value is in semitones, 12 to a doubling: +12 gives 2, 0 gives 1 and -24 gives
    // 0.25.
    return std::pow(2.0f, v / 12.0f);
}

// The one source of the grain's length: processPiece compares its result with grainLength to
// notice a change, and rebuildGrain cuts to it. 1000 samples at speed 1.5 give 1501. The extra
// sample is added after the limit, so the longest grain is one measure plus one.
int StutterProcessor::grainLengthFor(float speedTarget) const
{
    // A grain never consumes more than one measure of recording.
    const int measure = measureLength.load();
    return juce::jmin((int) std::ceil(getRelGrainLength() * speedTarget), measure) + 1;
}

void StutterProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    capacity = juce::jmax(1, blockSize);
    resampler.prepareToPlay((int) sampleRate);
    // Crossfades last a twentieth of a second, which is 2400 samples at 48 kHz, and at least one
    // sample.
    fader.setFadeLength(juce::jmax(1, (int) (sampleRate / 20.0)));

    const int measure = timefx::measureLengthForPreparation(*this, sampleRate);
    store.prepare(measure);
    viewFeed.invalidate();
    measureLength = measure;
    grainLength = measure / 2;
    // Holds the most one piece can read. At speed 4 a piece of 512 uses 2048 samples, plus a
    // fraction and the extra sample, which fits into 2056.
    sourceBlock.setSize(2, maxSpeed * capacity + 8, false, false, true);
    sourceBlock.clear();
    stutterBuffer.setSize(2, capacity, false, false, true);
    stutterBuffer.clear();

    if (sampleRate > 0.0)
    {
        // Room for one second of speeds; every block takes its own length of it.
        speeds.clearQuick();
        speeds.insertMultiple(0, 1.0f, (int) std::ceil(sampleRate));
    }
    // Also covers a sample rate of zero, where nothing was inserted, and blocks longer than one
    // second.
    speeds.ensureStorageAllocated(capacity + 1);

    gateRamp.reset((int) std::floor(gateRampSeconds * sampleRate));
    speedRamp.reset((int) std::floor(speedRampSeconds * sampleRate));
    dynamicsGain.reset((int) std::floor(dynamicsRampSeconds * sampleRate));
    queuePhase = 0;
}

void StutterProcessor::clearRecording()
{
    for (int slot = 0; slot < 3; ++slot)
        store.buffer(slot).clear();
    viewFeed.invalidate();
}

// Adopts a new measure length when tempo or meter changes. If the store cannot hold it yet, the
// old length stays in use and the next piece asks again.
void StutterProcessor::followMeasure()
{
    const int wanted = timefx::measureLengthSamples(*this, preparedRate);
    store.ensure(wanted);
    if (wanted == measureLength.load() || wanted > store.capacity())
        return;
    // The old recording was laid out for another length, so its positions no longer match the beat
    // and it is dropped.
    clearRecording();
    measureLength = wanted;
    grainLength = wanted / 2;
    // Brings the positions back inside the new measure: going from 96000 to 48000 samples, 70000
    // becomes 22000.
    recordPosition = recordPosition.load() % wanted;
    grainStart = grainStart.load() % wanted;
    readPosition = 0.0f;
}

// May run on any thread that moves a parameter, so it touches no audio buffers and only posts
// requests.
void StutterProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    if (index == triggerIndex)
    {
        // Kept apart from the request below, because an off and on between two blocks would
        // otherwise look like a trigger that never moved.
        if (value < 1.0f)
            triggerReleased.store(true);
        // 1 asks for a start and 2 for a stop. There is a single slot, so of several changes
        // between two blocks only the last one counts.
        if (liveParam.getParamValue() == 1.0f)
            triggerRequest.store(value >= 1.0f ? 1 : 2);
    }
    else if (index == grainPositionIndex)
    {
        const int measure = juce::jmax(1, measureLength.load());
        // A value of 1 gives exactly one measure, which the remainder turns into position 0.
        requestStartGrain(((int) ((float) measure * value)) % measure);
    }
}

// Each request is exchanged for an empty one, so it is acted on once. Returns true if a start was
// asked for, even when startGrain declined to move the grain.
bool StutterProcessor::takeRequests()
{
    bool pressed = false;
    switch (triggerRequest.exchange(0))
    {
        case 1:
            // The grain moves to the record position; the block cuts it there.
            startGrain(-1);
            pressed = true;
            break;
        case 2:
            gateTarget = 1.0f;
            readPosition = 0.0f;
            break;
        default:
            break;
    }
    const int position = startRequest.exchange(noRequest);
    if (position != noRequest)
    {
        const int before = grainStart.load();
        startGrain(position);
        // A grain at a new place is cut at once, over a crossfade.
        if (grainStart.load() != before)
            rebuildGrain(true);
    }
    // Comes last because both requests above can change gateTarget.
    gateRamp.setTargetValue(gateTarget.load());
    return pressed;
}

void StutterProcessor::releaseLoop()
{
    // What the loop was playing goes on as a tail instead of stopping mid-grain, and the dry signal
    // comes back (a gate closed by a start would otherwise keep it muted).
    const int len = grainLength.load();
    const float position = readPosition.load();
    // A read position of 0 counts as nothing playing, so no tail is started.
    if (len > 0 && position != 0.0f)
    {
        juce::AudioBuffer<float> current(store.buffer(grainSlot).getArrayOfWritePointers(), 2, 0, len);
        fader.addFade(position, current, 1.0f, speeds.isEmpty() ? 0.0f : speeds.getLast());
    }
    readPosition = 0.0f;
    gateTarget = 1.0f;
}

void StutterProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Without a prepared store the input passes through untouched.
    if (capacity <= 0 || buffer.getNumChannels() <= 0 || !store.hasRoom())
        return;
    // stutterBuffer holds capacity samples, so a longer host block is worked through in pieces of
    // at most that size.
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void StutterProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    // Non-finite input never reaches the recording.
    if (timefx::hasNonFinite(buffer, n))
    {
        zeroNonFinite(buffer);
        clearRecording();
        readPosition = 0.0f;
    }

    // Has to come before everything that uses a position, since all of them are taken modulo the
    // measure length.
    followMeasure();
    const bool triggered = isTriggered();
    const bool released = triggerReleased.exchange(false);
    // Before takeRequests: this opens the gate, and a start request taken afterwards must still be
    // able to close it.
    if (wasTriggered && !triggered)
        releaseLoop();
    const bool pressed = takeRequests();
    // A trigger turned on (also off and on again between two blocks) loops the latest recording:
    // the grain cut before may be long stale, or empty when nothing was recorded yet. A loop that
    // is playing hands its continuation to the crossfade.
    if (triggered && (!wasTriggered || pressed || released))
    {
        rebuildGrain(true);
        readPosition = 0.0f;
    }
    wasTriggered = triggered;

    // The target is set before the lengths are compared, because rebuildGrain cuts for the speed
    // the ramp is heading to and not for its current value.
    speedRamp.setTargetValue(speedForFreq());
    speedTarget.store(speedRamp.getTargetValue(), std::memory_order_relaxed);
    // Catches any change of size, pitch or measure length. While the trigger is off rebuildGrain
    // does nothing, so the difference simply remains until the next start.
    if (grainLengthFor(speedRamp.getTargetValue()) != grainLength.load())
        rebuildGrain(true);

    // Measured before the gate, so a muted dry signal still serves as the reference for the loop's
    // loudness.
    const double inLevel = meanRms(buffer, n);

    const int length = measureLength.load();
    auto& measure = store.buffer(measureSlot);
    auto& snapshot = store.buffer(snapshotSlot);
    // The write position comes from the measure phase, not from a running counter, so the
    // recording stays aligned to the beat. A phase of 0.5 in 96000 samples writes at 48000.
    int idx = (int) (timefx::measurePhase(*this) * length);
    if (idx >= length)
        idx %= length;
    writeCircular(measure, length, buffer, channels, idx);
    const int recorded = (idx + n) % length;
    recordPosition.store(recorded, std::memory_order_relaxed);
    viewFeed.recorded(measure, store.buffer(viewSlot), length, idx, n);
    const int half = length / 2;
    // True when this piece has just completed a half of the measure. With a length of 96000 and
    // pieces of 512, ending at 48200 copies the first half, and ending at 100, just after the
    // wrap, copies the second. The snapshot therefore holds completed halves that the recorder is
    // not overwriting.
    if (length >= 2 && (recorded % half) < n)
    {
        const int offset = recorded < n ? half : 0;
        for (int ch = 0; ch < 2; ++ch)
            snapshot.copyFrom(ch, offset, measure, ch, offset, half);
    }

    // Taken ahead of the gate, so the queue receives the input even while the dry signal is muted.
    writeQueue(*measureQueue, buffer, length, queuePhase);
    applyRampOverBlock(gateRamp, buffer, n);
    thruNode.processAudio(buffer);

    juce::AudioBuffer<float> loop(stutterBuffer.getArrayOfWritePointers(), 2, 0, n);
    loop.clear();
    if (triggered)
    {
        float position = readPosition.load(std::memory_order_relaxed);
        // The fraction is carried from piece to piece; starting on a whole sample each time would
        // make a small jump at every boundary.
        const float frac = position - std::trunc(position);
        speeds.resize(n);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // Each speed is also the distance the reader moves for that output sample, so their
            // sum is the recording used by the piece.
            const float s = speedRamp.getNextValue();
            speeds.setUnchecked(i, s);
            sum += s;
        }
        // For 512 samples at speed 1.5 and a fraction of 0.25, the sum is 768 and 770 samples are
        // gathered.
        const int need = juce::jmin(sourceBlock.getNumSamples(), (int) std::ceil(frac + sum) + 1);
        auto& grain = store.buffer(grainSlot);
        int copied = 0;
        int at = grainLength.load() > 0 ? (int) std::fmod(position, (float) grainLength.load()) : 0;
        // Unrolls the looping grain into one straight run for the resampler. The length is read
        // again on every pass because triggerGrainMove may cut a grain of another size. At least
        // one sample is copied each time, so the loop ends.
        while (copied < need && grainLength.load() > 0)
        {
            const int len = grainLength.load();
            at = juce::jlimit(0, len - 1, at);
            const int run = juce::jmin(len - at, need - copied);
            for (int ch = 0; ch < 2; ++ch)
                sourceBlock.copyFrom(ch, copied, grain, ch, at, run);
            copied += run;
            at += run;
            if (at >= len)
            {
                triggerGrainMove();
                at = 0;
            }
        }
        juce::AudioBuffer<float> source(sourceBlock.getArrayOfWritePointers(), 2, 0, juce::jmax(1, need));
        resampler.resample_Using_Freq_Array(&source, loop, speeds, frac, (float) (frac + sum));
        const int len = juce::jmax(1, grainLength.load());
        readPosition.store(std::fmod(readPosition.load(std::memory_order_relaxed) + (float) sum, (float) len), std::memory_order_relaxed);
    }

    // Runs without a trigger too, so that the tail left by releaseLoop can finish.
    fader.processFades(loop);

    if (dynamicsEnabled.load())
    {
        const double outLevel = meanRms(loop, n);
        // Both silent: the target stays where it was.
        if (outLevel > 0.0)
            dynamicsGain.setTargetValue(juce::jlimit(dynamicsMin, dynamicsMax, (float) (inLevel / outLevel)));
        else if (inLevel > 0.0)
            dynamicsGain.setTargetValue(dynamicsMax);
        applyRampOverBlock(dynamicsGain, loop, n);
        loudnessMatch.store(dynamicsGain.getCurrentValue(), std::memory_order_relaxed);
    }

    stutterNode.processAudio(loop);

    for (int ch = 0; ch < channels; ++ch)
    {
        // A buffer marked as cleared holds only silence, so copying gives the same result as
        // adding.
        if (buffer.hasBeenCleared())
            buffer.copyFrom(ch, 0, loop, ch, 0, n);
        else
            buffer.addFrom(ch, 0, loop, ch, 0, n);
    }

    // The piece goes out silent. The recording and the resampler's filters are reset as well,
    // because both would carry the bad values into later pieces.
    if (timefx::hasNonFinite(buffer, n))
    {
        buffer.clear();
        clearRecording();
        loop.clear();
        resampler.resetFilters();
        readPosition = 0.0f;
    }
}

// Cuts the grain anew from the recording at grainStart and fades its edges. With withFade set, a
// loop in progress is first handed to the fader and reading restarts at 0. Does nothing while the
// trigger is off.
void StutterProcessor::rebuildGrain(bool withFade)
{
    if (!isTriggered())
        return;
    auto& grain = store.buffer(grainSlot);
    const int oldLength = grainLength.load();
    if (withFade && readPosition.load() != 0.0f && oldLength > 0)
    {
        // Must use the old length and come before the copy below, which overwrites this buffer.
        juce::AudioBuffer<float> old(grain.getArrayOfWritePointers(), 2, 0, oldLength);
        fader.addFade(readPosition.load(), old, 1.0f, speeds.isEmpty() ? 0.0f : speeds.getLast());
        readPosition = 0.0f;
    }

    const int len = grainLengthFor(speedRamp.getTargetValue());
    if (len <= 0)
        return;
    const float f = getMidiParam(fadeLengthIndex)->getValue();
    // Fades never overlap: at most half the grain, the 1 ms minimum included.
    const int fade = juce::jmin(len / 2, juce::jmax((int) (preparedRate / 1000.0), (int) (f * (float) len * 0.5f)));

    const int measure = measureLength.load();
    const int start = grainStart.load();
    const int recorded = recordPosition.load();
    // When the recorder stands inside the wanted span, the live measure has new audio before that
    // point and audio from a measure ago after it, which would be heard as a seam. The snapshot is
    // used then.
    const auto& source = (start <= recorded && recorded <= start + len) ? store.buffer(snapshotSlot) : store.buffer(measureSlot);
    grainLength = len;
    copyFromCircularBuffer(grain, len, source, measure, start);

    if (fade > 0)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Both ends reach zero, so the loop's wrap from last to first sample does not click.
            grain.applyGainRamp(ch, 0, fade, 0.0f, 1.0f);
            grain.applyGainRamp(ch, len - fade, fade, 1.0f, 0.0f);
        }
}

// Called each time the reader passes the grain's end. With no move set the same grain repeats;
// otherwise it is cut again, so it also picks up newer recording.
void StutterProcessor::triggerGrainMove()
{
    auto* move = getMidiParam(grainMoveIndex);
    const float m = move->getParamValue();
    if (m == 0.0f)
        return;
    if (move->getUnits() == "meas")
    {
        const int measure = juce::jmax(1, measureLength.load());
        const float g = getMidiParam(grainLengthIndex)->getParamValue();
        // The step is a multiple of the grain's length. A move of 1 with a grain of 0.25 measures,
        // in 96000 samples, takes a start of 10000 to 34000. The double remainder in the next line
        // keeps backward moves from going negative.
        const int moved = (int) ((float) grainStart.load() + m * g * (float) measure + (float) measure);
        grainStart = ((moved % measure) + measure) % measure;
    }
    rebuildGrain(true);
}

// Chooses where the grain begins but does not cut it; callers do that. A position of -1 means the
// current record position.
void StutterProcessor::startGrain(int position)
{
    const int measure = juce::jmax(1, measureLength.load());
    // Grains of at most a 256th of the measure are not moved: 375 samples in a measure of 96000.
    if (getRelGrainLength() <= (float) (measure / 256))
        return;
    if (position == -1)
        position = recordPosition.load();
    position = ((position % measure) + measure) % measure;
    const int start = grainStart.load();
    // A position already covered by the current grain keeps that grain where it is.
    if (position >= start && start + (int) (getRelGrainLength() * speedRamp.getTargetValue()) >= position)
        return;

    const float w = juce::jmax(1.0f, getWinLength());
    // Snaps down to the start of the window, or up to the next one past 0.8 of it. With a window
    // of 24000, position 40000 goes to 24000, while 43500 is 0.8125 of the way and goes to 48000.
    const int r = position % juce::jmax(1, (int) w);
    position -= r;
    if ((float) r / w > snapFraction)
        position = ((int) (w + (float) position)) % measure;
    grainStart = position;
    getMidiParam(grainPositionIndex)->updateValue((float) position / (float) measure, false);
    // Mutes the dry signal under the loop; releaseLoop or a stop request opens it again.
    if (gateEnabled.load())
        gateTarget = 0.0f;
}

void StutterProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    auto* move = getMidiParam(grainMoveIndex);
    const auto full = move->getMaxRange();
    // Set after the base class has loaded the scene, so the full range of "Move" is what remains.
    move->setRange(full.start, full.end);
}
