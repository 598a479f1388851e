/*
 * Records the input into a ring one measure long, at the place given by the transport phase, and
 * cuts faded grains out of that ring. Parameter changes leave atomic requests, which the next
 * piece of audio takes before it records, so a cut works on what earlier pieces left behind. After
 * recording, the piece feeds the measure queue, gets the gate ramp and is combined with the grain
 * layer, which stays silent for now. startGrain chooses a snapped place and rebuildGrain does the
 * cutting; both depend on measureLength, which recInput updates. Blocks pass untouched until
 * prepareToPlay_internal has set the capacity.
 */
#include "effects/time/GrainProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/MeasureLoopHelpers.h"
#include "effects/time/TimeEffectHelpers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

using namespace timefx::measureloop;

namespace
{
constexpr float percentMin = 50.0f, percentMax = 200.0f, pitchSemis = 24.0f;
// Binary 1111 1111 1111: twelve set bits, one per semitone.
constexpr int allSemitones = 4095;
constexpr double rampSeconds = 0.01;
constexpr float snapFraction = 0.8f;

void makeSpeedPercent(MidiParam& p)
{
    p.setMaxRange(percentMin, percentMax);
    p.setRange(percentMin, percentMax);
    p.setUnits("%");
    timefx::setInitialPlainValue(p, percentMin);
}
} // namespace

GrainProcessor::GrainProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      measureQueue(new LockFreeQueue())
{
    INTERNAL_PLUGIN_TYPE = typeId;

    // The order in which parameters are added must match ParamIndex, because the other methods
    // look them up by that index.
    auto* trigger = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    trigger->setWholeNumbers(true);
    trigger->setButtonMode(1);
    trigger->setParamValue(1.0f);
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));

    auto addOwn = [this](const char* name, const char* shown)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setName(shown);
        return p;
    };
    makeGrainTime(*addOwn("Grain Length", "Size"), BeatQuantizations::common, false);
    makeGrainTime(*addOwn("Grain Window", "Window"), BeatQuantizations::straight, false);

    auto* pitch = addOwn("Grain Pitch", "Pitch");
    makeSpeedPercent(*pitch);
    pitch->setQProps(pitchQuantized, juce::NormalisableRange<float>(-pitchSemis, pitchSemis), 0, false);
    pitch->setPitchQuant(allSemitones);
    timefx::setInitialPlainValue(*pitch, pitchSemis);

    // Its pitch set is defined but the free "%" set stays active.
    auto* tempo = addOwn("Grain Tempo", "Tempo");
    makeSpeedPercent(*tempo);
    tempo->setQProps(pitchQuantized, juce::NormalisableRange<float>(-pitchSemis, pitchSemis), 0, false);
    // Percent units and range are set again because setQProps came in between; triggerGrainMove
    // tests these units.
    tempo->setUnits("%");
    tempo->setMaxRange(percentMin, percentMax);
    tempo->setRange(percentMin, percentMax);
    timefx::setInitialPlainValue(*tempo, percentMin);

    for (auto [name, shown] : {std::pair{"Grain Position", "Position"}, std::pair{"Fade Length", "Fade"}})
    {
        auto* p = addOwn(name, shown);
        p->setMaxRange(0.0f, 100.0f);
        p->setRange(0.0f, 100.0f);
        p->setUnits("%");
        timefx::setInitialPlainValue(*p, 0.0f);
    }

    // A linear SmoothedValue starts at 0, which would fade the dry signal in from silence; 1 means
    // an open gate and unchanged speed.
    gateRamp.setCurrentAndTargetValue(1.0f);
    speedRamp.setCurrentAndTargetValue(1.0f);
    initParams();
}

juce::AudioProcessorEditor* GrainProcessor::createEditor()
{
    return createEditorFromMaker(GrainProcessor::typeId);
}

juce::Component* GrainProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(GrainProcessor::typeId, *this);
}

GrainProcessor::~GrainProcessor()
{
    shutdown();
    store.release();
}

const juce::AudioBuffer<float>* GrainProcessor::getPublishedView() const noexcept
{
    const auto* set = store.published();
    return set != nullptr ? &set->buffers[viewSlot] : nullptr;
}

const juce::AudioBuffer<float>* GrainProcessor::getPublishedMeasure() const noexcept
{
    const auto* set = store.published();
    return set != nullptr ? &set->buffers[measureSlot] : nullptr;
}

const juce::AudioBuffer<float>* GrainProcessor::getPublishedGrain() const noexcept
{
    const auto* set = store.published();
    return set != nullptr ? &set->buffers[grainSlot] : nullptr;
}

float GrainProcessor::getRelGrainLength() const
{
    return lengthInSamples(*getMidiParam(grainLengthIndex), measureLength.load(), preparedRate);
}

float GrainProcessor::getWinLength() const
{
    return lengthInSamples(*getMidiParam(grainWindowIndex), measureLength.load(), preparedRate);
}

// Length after the speed change: 1000 samples at speed 2 give 2000. It reads the atomic copy of
// the target because the ramp itself belongs to the audio thread.
float GrainProcessor::getAbsGrainLength() const
{
    return getRelGrainLength() * speedTarget.load(std::memory_order_relaxed);
}

void GrainProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    // At least 1, since processBlock_internal takes a capacity of 0 to mean not prepared.
    capacity = juce::jmax(1, blockSize);
    // A twentieth of a second: 2400 samples at 48 kHz.
    fader.setFadeLength(juce::jmax(1, (int) (sampleRate / 20.0)));
    const int measure = timefx::measureLengthForPreparation(*this, sampleRate);
    store.prepare(measure);
    viewFeed.invalidate();
    measureLength = measure;
    grainLength = measure / 2;
    stutterBuffer.setSize(2, capacity, false, false, true);
    stutterBuffer.clear();
    if (sampleRate > 0.0)
    {
        // Room for one second of speeds; every block takes its own length of it.
        speeds.clearQuick();
        speeds.insertMultiple(0, 1.0f, (int) std::ceil(sampleRate));
    }
    // 480 steps at 48 kHz. Resetting also makes a ramp that is under way jump to its target.
    gateRamp.reset((int) std::floor(rampSeconds * sampleRate));
    speedRamp.reset((int) std::floor(rampSeconds * sampleRate));
    queuePhase = 0;
}

void GrainProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    if (index == triggerIndex)
    {
        // Trigger changes count just while liveParam is 1. Request 1 starts a grain at the record
        // position, 2 opens the gate again; 0 is kept for nothing pending.
        if (liveParam.getParamValue() == 1.0f)
            triggerRequest.store(value >= 1.0f ? 1 : 2);
    }
    else if (index == grainPitchIndex)
    {
        auto* p = getMidiParam(grainPitchIndex);
        // Twelve semitones up give 2.0, twelve down 0.5. In other units the speed stays as it was.
        if (p->getUnits() == "semis")
            speedRequest.store(std::pow(2.0f, p->getParamValue() / 12.0f));
    }
    else if (index == grainPositionIndex)
    {
        const int measure = juce::jmax(1, measureLength.load());
        // The remainder turns the top of the range, value 1, into position 0 instead of one past
        // the last sample.
        requestStartGrain(((int) ((float) measure * value)) % measure);
    }
    else if (index == fadeLengthIndex)
    {
        recutRequest.store(true);
    }
}

// Each exchange takes a request and empties its slot in one step, so it runs once; of several made
// between two pieces, the last wins. Speed goes first because the grain cuts below size themselves
// by the ramp's target, and the gate goes last because startGrain may have just closed it.
void GrainProcessor::takeRequests()
{
    // A power of two is above zero, so 0 can stand for no request.
    const float speed = speedRequest.exchange(0.0f);
    if (speed > 0.0f)
    {
        speedRamp.setTargetValue(speed);
        speedTarget.store(speed, std::memory_order_relaxed);
    }
    switch (triggerRequest.exchange(0))
    {
        case 1:
            // Must come before readPosition is zeroed: rebuildGrain fades the old grain out from
            // that position and skips the fade when it is 0.
            startGrain(-1);
            readPosition = 0.0f;
            break;
        case 2:
            gateTarget = 1.0f;
            readPosition = 0.0f;
            break;
        default:
            break;
    }
    // -1 already means the record position, so an empty slot needs a value of its own.
    const int position = startRequest.exchange(noRequest);
    if (position != noRequest)
        startGrain(position);
    if (recutRequest.exchange(false))
        rebuildGrain(false);
    gateRamp.setTargetValue(gateTarget.load());
}

void GrainProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (capacity <= 0 || buffer.getNumChannels() <= 0 || !store.hasRoom())
        return;
    // A block larger than prepared is split, so that each piece fits stutterBuffer without
    // allocating.
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void GrainProcessor::recInput(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // A changed measure keeps what is recorded; a larger one takes effect once its room arrives.
    const int wanted = timefx::measureLengthSamples(*this, preparedRate);
    store.ensure(wanted, true);
    // Until the store has room for a longer measure, recording goes on at the old length. The
    // record position is wrapped so that it lies inside the new one.
    if (wanted != measureLength.load() && wanted <= store.capacity())
    {
        measureLength = wanted;
        recordPosition = recordPosition.load() % wanted;
    }
    const int length = measureLength.load();
    auto& measure = store.buffer(measureSlot);
    // Taken from the transport rather than from the previous end, so recording follows a jump of
    // the playhead.
    int idx = (int) (timefx::measurePhase(*this) * length);
    if (idx >= length)
        idx %= length;
    writeCircular(measure, length, buffer, juce::jmin(2, buffer.getNumChannels()), idx);
    const int recorded = (idx + n) % length;
    recordPosition.store(recorded, std::memory_order_relaxed);
    viewFeed.recorded(measure, store.buffer(viewSlot), length, idx, n);
    const int half = length / 2;
    // Copies a half once the write head has passed its end. With length 96000 and n 512, an end at
    // 48312 is 312 past the middle, so the first half is copied; an end at 200 has wrapped, so the
    // second half is.
    if (length >= 2 && (recorded % half) < n)
    {
        const int offset = recorded < n ? half : 0;
        for (int ch = 0; ch < 2; ++ch)
            store.buffer(snapshotSlot).copyFrom(ch, offset, measure, ch, offset, half);
    }
}

void GrainProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (timefx::hasNonFinite(buffer, n))
    {
        // One NaN or infinity kept in the ring would come back in later grains, so the recorded
        // buffers are emptied along with cleaning the input.
        zeroNonFinite(buffer);
        for (int slot = 0; slot < 3; ++slot)
            store.buffer(slot).clear();
        viewFeed.invalidate();
    }

    takeRequests();
    // Recording and the queue come before the gate, so a closed gate mutes the dry signal but not
    // what is recorded.
    recInput(buffer);
    writeQueue(*measureQueue, buffer, measureLength.load(), queuePhase);
    applyRampOverBlock(gateRamp, buffer, n);

    // Refers to stutterBuffer's memory without owning it. Asking for write pointers also drops the
    // buffer's cleared flag, so the clear below does run.
    juce::AudioBuffer<float> grains(stutterBuffer.getArrayOfWritePointers(), 2, 0, n);
    if (!stutterBuffer.hasBeenCleared())
        stutterBuffer.clear();
    addGrains();

    if (n < 1)
        return;
    for (int ch = 0; ch < juce::jmin(2, buffer.getNumChannels()); ++ch)
    {
        // With the gate enabled the grain layer replaces the dry signal; otherwise it is added on
        // top.
        if (gateEnabled.load() || buffer.hasBeenCleared())
            buffer.copyFrom(ch, 0, grains, ch, 0, n);
        else
            buffer.addFrom(ch, 0, grains, ch, 0, n);
    }
}

void GrainProcessor::rebuildGrain(bool withFade)
{
    if (!isTriggered())
        return;
    auto& grain = store.buffer(grainSlot);
    const int oldLength = grainLength.load();
    if (withFade && readPosition.load() != 0.0f && oldLength > 0)
    {
        // The outgoing grain goes to the fader before the copy below overwrites the same slot.
        juce::AudioBuffer<float> old(grain.getArrayOfWritePointers(), 2, 0, oldLength);
        fader.addFade(readPosition.load(), old, 1.0f, speeds.isEmpty() ? 0.0f : speeds.getLast());
        readPosition = 0.0f;
    }
    const int measure = measureLength.load();
    // With 1000 samples at speed 2 in a measure of 96000, len is 2001; a longer grain is held to
    // the measure plus one.
    const int len = juce::jmin((int) std::ceil(getRelGrainLength() * speedRamp.getTargetValue()), measure) + 1;
    if (len <= 0)
        return;
    grainLength = len;
    const int start = grainStart.load();
    // grainStart may lie past the end of a measure that has since become shorter.
    if (start < 0 || start >= measure)
        return;
    copyFromCircularBuffer(grain, len, store.buffer(measureSlot), measure, start);
    const float f = getMidiParam(fadeLengthIndex)->getValue();
    // At least a millisecond, to avoid clicks, and at most half the grain, so the two ramps don't
    // overlap. At 48 kHz with len 2001, a setting of 0.5 gives 500 samples and 0 gives 48.
    const int fade = juce::jmin(len / 2, juce::jmax((int) (preparedRate / 1000.0), (int) (f * (float) len * 0.5f)));
    if (fade > 0 && !grain.hasBeenCleared())
        for (int ch = 0; ch < 2; ++ch)
        {
            grain.applyGainRamp(ch, 0, fade, 0.0f, 1.0f);
            grain.applyGainRamp(ch, len - fade, fade, 1.0f, 0.0f);
        }
}

void GrainProcessor::triggerGrainMove()
{
    auto* tempo = getMidiParam(grainTempoIndex);
    const auto units = tempo->getUnits();
    const int measure = juce::jmax(1, measureLength.load());
    // In other units the start stays put and the grain is cut again where it was.
    if (units == "meas" || units == "%")
    {
        const int moved = (int) (tempo->getParamValue() * (float) measure + (float) grainStart.load() + (float) measure);
        // The remainder of a negative number is negative in C++, hence the second wrap: -300 in a
        // measure of 1000 becomes 700.
        grainStart = ((moved % measure) + measure) % measure;
    }
    readPosition = 0.0f;
    rebuildGrain(true);
}

void GrainProcessor::startGrain(int position)
{
    const int measure = juce::jmax(1, measureLength.load());
    // Grains of up to 1/256 of a measure are ignored: 375 samples in a measure of 96000.
    if (getRelGrainLength() <= (float) (measure / 256))
        return;
    if (position == -1)
        position = recordPosition.load();
    position = ((position % measure) + measure) % measure;
    const int start = grainStart.load();
    // A place inside the current grain starts nothing: with start 1000 and a scaled length of
    // 2000, positions 1000 to 3000 are skipped.
    if (position >= start && start + (int) (getRelGrainLength() * speedRamp.getTargetValue()) >= position)
        return;
    // Snaps down to the window grid, or up when more than 0.8 of a window has passed. With a
    // window of 12000, position 20000 goes to 12000, while 23000 (0.92 of the way) goes to 24000;
    // a snap up to the measure's end wraps to 0.
    const float w = juce::jmax(1.0f, getWinLength());
    const int r = position % juce::jmax(1, (int) w);
    position -= r;
    if ((float) r / w > snapFraction)
        position = ((int) (w + (float) position)) % measure;
    grainStart = position;
    // Writes the snapped place back as a fraction of the measure, so the parameter shows where the
    // grain really starts.
    getMidiParam(grainPositionIndex)->updateValue((float) position / (float) measure, false);
    rebuildGrain(true);
    // Mutes the dry signal until a trigger release sets the target back to 1.
    if (gateEnabled.load())
        gateTarget = 0.0f;
}
