/*
 * Splits the input into parallel bands with a low-pass and a high-pass at each crossover, scales
 * each band by a ramped gain and adds the bands up again. A new Q is turned into coefficients
 * outside the audio callback and left in a pending set, which the next block copies into the
 * filters; gains are read from their parameters in each block. The response curve comes from the
 * same coefficient functions and the same sum, so it follows what the bank does. Preparation
 * creates the filters and sizes the pending set, so rebuilds do nothing before it.
 */
#include "dsp/filters/processors/GraphicEQProcessor.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "parameters/AudioThread.h"

#include <cmath>
#include <complex>

namespace
{
// The conversion depends on the parameter's range and skew, so both have to be set before this is
// called.
void setInitialPlainValue(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

// Turns the six values b0, b1, b2, a0, a1, a2 into the five a JUCE second-order filter stores, b0,
// b1, b2, a1, a2, by dividing through by a0. The a0 at index 3 must not be 0.
template <typename Array6>
std::array<float, 5> normalise(const Array6& c)
{
    const float a0 = c[3];
    return {c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0};
}

// Evaluates a normalised biquad at one point. The 1.0 in the denominator is the a0 that normalise
// divided out.
std::complex<double> responseOf(const std::array<float, 5>& c, std::complex<double> zInverse)
{
    const auto z2 = zInverse * zInverse;
    return ((double) c[0] + (double) c[1] * zInverse + (double) c[2] * z2) / (1.0 + (double) c[3] * zInverse + (double) c[4] * z2);
}
} // namespace

//==================================================================================================
GraphicEQProcessor::GraphicEQProcessor(int numBandsToUse)
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      numBands(juce::jmax(0, numBandsToUse))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    // Gives the curve its full length from the start, as zeros until the first refresh.
    responseCurve.insertMultiple(0, 0.0f, numCurvePoints);

    // Q is later looked up by index, so the order in which parameters are added matters: mix, Q,
    // then one gain per band.
    const auto mixId = mixParam.getId();
    auto* mix = addMidiParam(std::make_unique<MidiParam>(mixId.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : mixId, mixParam));
    mix->setDefaultValue(1.0f, true);
    mix->updateValue(1.0f, false);

    auto* q = addMidiParam(std::make_unique<MidiParam>("Q", juce::NormalisableRange<float>(0.0f, 1.0f)));
    q->setRange(0.1f, maxQ);
    q->setSkewFactorFromMidPoint(defaultQ);
    q->setDefaultValue(defaultQ, false);
    setInitialPlainValue(*q, defaultQ);

    for (int b = 0; b < numBands; ++b)
    {
        const juce::String hz((int) getBandFrequency(b));
        // The identifier keeps the band's number as a float ("0.0Band 21" becomes "00Band21").
        auto* gain = addMidiParam(std::make_unique<MidiParam>(juce::String((float) b, 1) + "Band " + hz, juce::NormalisableRange<float>(0.0f, 1.0f)));
        gain->setName("Freq " + hz);
        gain->setUnits("dB");
        gain->setRange(minGainDb, maxGainDb);
        gain->setSkewFactorFromMidPoint(0.0);
        gain->setDefaultValue(defaultGainDb, false);
        // Starts at 0 dB, a factor of 1, independently of the default set above.
        setInitialPlainValue(*gain, 0.0f);
        // Grows in step with the gain parameters, so one band number serves both.
        bands.add(new EQBand());
    }

    initParams();
    // Listens to its own change messages, which is how a rebuild requested on an audio thread gets
    // to the message thread.
    addChangeListener(this);
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    shutdown();
    removeChangeListener(this);
}

const juce::String GraphicEQProcessor::getName() const
{
    return "Graphic Equalizer";
}

void GraphicEQProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback(source);
    // The exchange reads and clears the flag in one step. Several Q changes before one message
    // cost a single rebuild, and a request made during the rebuild sets the flag again for the
    // next message.
    if (source == this && rebuildWanted.exchange(false))
        rebuildAllBands();
}

void GraphicEQProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    // The analyser runs inside this processor, so the play head is handed on to it here.
    analyser.setPlayHead(newPlayHead);
}

// This is the upper edge of a band, where it crosses over to the next one. With 10 bands, band 0
// ends at 0.1 of the mel range and band 9 is fixed at 20000 Hz.
float GraphicEQProcessor::getBandFrequency(int band) const noexcept
{
    if (band >= numBands - 1)
        return 20000.0f;
    return AudioSpectrumMel.convertFrom0to1((float) (band + 1) / (float) juce::jmax(1, numBands));
}

float GraphicEQProcessor::getQ() const
{
    const float q = getMidiParam(qParamIndex)->getParamValue();
    // A non-finite Q would spread into the coefficients of every crossover.
    return std::isfinite(q) ? juce::jlimit(minQ, maxQ, q) : defaultQ;
}

float GraphicEQProcessor::gainFromDb(float dB) noexcept
{
    if (!(dB > minGainDb))
        return 0.0f; // -100 dB and below (and NaN) is silence
    // The floor lies 1 dB below the limit tested above, so a value that passed the test keeps its
    // true gain: -20 dB gives 0.1.
    return juce::Decibels::decibelsToGain(dB, minGainDb - 1.0f);
}

void GraphicEQProcessor::setGain(int band, float dB)
{
    // A band number out of range is ignored.
    if (auto* p = juce::isPositiveAndBelow(band, numBands) ? getBandParam(band) : nullptr)
        p->setParamValue(dB);
}

void GraphicEQProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    if (index != qParamIndex)
        return;

    // Posting could block on an audio thread (a host automating "Q" from its callback): the base
    // defers its change message to the message thread, and the rebuild follows it there.
    if (AudioThread::isCurrent())
    {
        rebuildWanted = true;
        return;
    }

    // The rebuild reads Q when it runs, not the value of this call, so a burst of changes ends on
    // the newest setting.
    callAsyncWhileAlive([](InternalPlugin& plugin)
                        {
                            auto* self = static_cast<GraphicEQProcessor*>(&plugin);
                            self->rebuildAllBands(); });
}

//==================================================================================================
GraphicEQProcessor::Biquad GraphicEQProcessor::lowPassCoefficients(double rate, float frequency, float q)
{
    return normalise(juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass(rate, frequency, q));
}

GraphicEQProcessor::Biquad GraphicEQProcessor::highPassCoefficients(double rate, float frequency, float q)
{
    return normalise(juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(rate, frequency, q));
}

void GraphicEQProcessor::prepareToPlay_internal(double newSampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, newSampleRate, blockSize);
    sampleRate = (int) newSampleRate;

    // Filters exist from the first preparation on; their coefficient objects are only ever
    // written in place afterwards.
    for (int c = 0; c + 1 < numBands; ++c)
        for (int k = 0; k < 2; ++k)
        {
            // Crossover c owns the low-pass of band c and the high-pass of band c + 1, one of each
            // per channel. Three bands thus have two crossovers; the first band has no high-pass
            // and the last no low-pass.
            auto& lp = bands.getUnchecked(c)->lowPass[(size_t) k];
            auto& hp = bands.getUnchecked(c + 1)->highPass[(size_t) k];
            // Passes audio unchanged at first, but as a full second-order set, so the five values
            // that takePendingCoefficients writes already have their storage.
            if (lp == nullptr)
                lp = std::make_unique<juce::dsp::IIR::Filter<float>>(new juce::dsp::IIR::Coefficients<float>(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
            if (hp == nullptr)
                hp = std::make_unique<juce::dsp::IIR::Filter<float>>(new juce::dsp::IIR::Coefficients<float>(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
        }
    // rebuildAllBands compares this size with the band count and returns early until the two
    // agree.
    pendingLowPass.resize((size_t) juce::jmax(0, numBands - 1));
    pendingHighPass.resize((size_t) juce::jmax(0, numBands - 1));

    rebuildAllBands();
    // Audio is stopped: the new set goes in now, from cleared states.
    takePendingCoefficients();
    resetFilterStates();
    const int rampLength = (int) std::floor(sampleRate * gainRampSeconds);
    for (int b = 0; b < numBands; ++b)
    {
        auto& gain = bands.getUnchecked(b)->gain;
        gain.reset(rampLength);
        // Current and target value are set together, so playback starts at the chosen gains
        // without a ramp.
        gain.setCurrentAndTargetValue(gainFromDb(getBandParam(b)->getParamValue()));
    }

    analyser.prepareToPlay(newSampleRate, blockSize);
    // Allocated here at the announced block size, so that blocks up to that length need no memory
    // while audio runs.
    accumulator.setSize(2, juce::jmax(1, blockSize));
    bandScratch.setSize(2, juce::jmax(1, blockSize));
}

void GraphicEQProcessor::rebuildAllBands()
{
    // Fewer than two bands have no crossover to compute. An early return here also leaves the
    // response curve as it was.
    if (numBands < 2 || sampleRate <= 0 || pendingLowPass.size() + 1 != (size_t) numBands)
        return;

    const float q = getQ();
    {
        // Held for the whole set, so the audio thread cannot copy coefficients of which some
        // belong to the old Q and some to the new.
        const juce::ScopedLock sl(pendingLock);
        for (int c = 0; c + 1 < numBands; ++c)
        {
            const float f = getBandFrequency(c);
            pendingLowPass[(size_t) c] = lowPassCoefficients(sampleRate, f, q);
            pendingHighPass[(size_t) c] = highPassCoefficients(sampleRate, f, q);
        }
        pendingReady.store(true, std::memory_order_release);
    }
    // Runs after the lock is released: the curve takes many evaluations, and holding the lock that
    // long would keep the audio thread from its new set.
    refreshReponseCurve();
}

void GraphicEQProcessor::takePendingCoefficients() noexcept
{
    if (!pendingReady.load(std::memory_order_acquire))
        return;

    // A try, not a wait, because this runs in the audio callback.
    const juce::ScopedTryLock tl(pendingLock);
    if (!tl.isLocked())
        return; // a rebuild is writing: its set arrives with the next block

    const int rampLength = (int) std::floor(sampleRate * gainRampSeconds);
    for (int c = 0; c + 1 < numBands; ++c)
        for (int k = 0; k < 2; ++k)
        {
            // The values are copied into the existing coefficient objects, so nothing is
            // allocated, and the filter states stay, so the sound carries on through a change of
            // Q.
            auto* lp = bands.getUnchecked(c)->lowPass[(size_t) k].get();
            auto* hp = bands.getUnchecked(c + 1)->highPass[(size_t) k].get();
            if (lp != nullptr)
                std::copy_n(pendingLowPass[(size_t) c].begin(), 5, lp->coefficients->getRawCoefficients());
            if (hp != nullptr)
                std::copy_n(pendingHighPass[(size_t) c].begin(), 5, hp->coefficients->getRawCoefficients());
        }
    for (auto* band : bands)
        band->gain.reset(rampLength); // lands on its target, no ramp under way
    // Cleared while the lock is still held. After the release, a rebuild could slip in between and
    // have its fresh set marked as taken.
    pendingReady.store(false, std::memory_order_release);
}

void GraphicEQProcessor::resetFilterStates() noexcept
{
    for (auto* band : bands)
        for (int k = 0; k < 2; ++k)
        {
            if (auto* lp = band->lowPass[(size_t) k].get())
                lp->reset();
            if (auto* hp = band->highPass[(size_t) k].get())
                hp->reset();
        }
}

void GraphicEQProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int s = buffer.getNumSamples();
    const int m = juce::jmin(2, buffer.getNumChannels());
    if (s != accumulator.getNumSamples())
    {
        // Both are overwritten below: keeping their content would make a longer block reallocate.
        accumulator.setSize(2, s, false, false, true);
        bandScratch.setSize(2, s, false, false, true);
    }
    accumulator.clear();
    if (s <= 0 || m <= 0)
        return;

    // Once per block and ahead of the bands, so all of them run on the same set.
    takePendingCoefficients();

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands.getUnchecked(b);
        band.gain.setTargetValue(gainFromDb(getBandParam(b)->getParamValue()));
        const float g0 = band.gain.getCurrentValue();
        // Moves the ramp on by the whole block, so g0 and g1 are the gains at its two ends. The
        // mix below draws a straight line between them, so a ramp that would finish inside the
        // block reaches its target at the block's end.
        band.gain.skip(s);
        const float g1 = band.gain.getCurrentValue();
        // Both ends must be 0, since a band fading in starts at 0 and one fading out ends there.
        // The filters of a skipped band do not run and keep their states.
        if (g0 == 0.0f && g1 == 0.0f)
            continue;

        for (int ch = 0; ch < m; ++ch)
        {
            float* data = bandScratch.getWritePointer(ch);
            // Each band starts from the input, not from the band before. The buffer therefore must
            // not be overwritten until the band loop is done.
            juce::FloatVectorOperations::copy(data, buffer.getReadPointer(ch), s);
            juce::dsp::AudioBlock<float> block(&data, 1, (size_t) s);
            const juce::dsp::ProcessContextReplacing<float> context(block);
            // The two filters run in series on the same scratch data. A missing one at either end
            // of the bank is passed over, and a single band has neither, so just its gain applies.
            for (auto* filter : {band.lowPass[(size_t) ch].get(), band.highPass[(size_t) ch].get()})
                if (filter != nullptr)
                {
                    filter->process(context);
                    filter->snapToZero();
                }
            accumulator.addFromWithRamp(ch, 0, data, s, g0, g1);
        }
    }

    // A non-finite input leaves the filters non-finite for good unless they start afresh; the
    // road silences this block.
    float probe = 0.0f;
    for (int ch = 0; ch < m; ++ch)
    {
        buffer.copyFrom(ch, 0, accumulator, ch, 0, s);
        const auto range = juce::FloatVectorOperations::findMinAndMax(accumulator.getReadPointer(ch), s);
        // Finite extremes cancel exactly, as in 5 - 5 + 7 - 7 = 0. An infinite or NaN extreme
        // makes the sum NaN, which the negated comparison below catches.
        probe += range.getStart() - range.getStart() + range.getEnd() - range.getEnd();
    }
    if (!(probe == 0.0f))
        resetFilterStates();

    // Comes last, so the analyser sees the equalised signal.
    analyser.processBlock(buffer, midi);
}

//==================================================================================================
void GraphicEQProcessor::refreshReponseCurve()
{
    responseCurve.resize(numCurvePoints);
    // An early return below leaves a curve of zeros at full length.
    responseCurve.fill(0.0f);
    if (numBands < 1)
        return;

    // The rate the bank runs at; before preparation the shared internal rate.
    const double rate = sampleRate > 0 ? (double) sampleRate : (double) getSharedData().getInternalSampleRate();
    if (!(rate > 0.0))
        return;

    const float q = getQ();
    // Computed into local lists, so the curve touches neither the pending set nor the running
    // filters and needs no lock.
    std::vector<Biquad> lowPass, highPass;
    for (int c = 0; c + 1 < numBands; ++c)
    {
        lowPass.push_back(lowPassCoefficients(rate, getBandFrequency(c), q));
        highPass.push_back(highPassCoefficients(rate, getBandFrequency(c), q));
    }

    // The magnitude of the complex sum of the bands, as the bank adds them up.
    for (int k = 0; k < numCurvePoints; ++k)
    {
        // Counting from k + 1 puts the last point on the top of the mel range and the first just
        // above its bottom.
        const double f = AudioSpectrumMel.convertFrom0to1((float) (k + 1) / (float) numCurvePoints);
        // One sample of delay at frequency f, as a point on the unit circle. At 48000 Hz, 12000 Hz
        // is a quarter turn, which gives -j.
        const auto zInverse = std::polar(1.0, -juce::MathConstants<double>::twoPi * f / rate);
        std::complex<double> sum;
        for (int b = 0; b < numBands; ++b)
        {
            // Kept complex up to the sum, because neighbouring bands overlap with different
            // phases: two parts of 0.5 in opposite phase cancel to 0, while their magnitudes would
            // add up to 1.
            std::complex<double> h = gainFromDb(getBandParam(b)->getParamValue());
            if (b + 1 < numBands)
                h *= responseOf(lowPass[(size_t) b], zInverse);
            // The list is indexed by crossover, so the high-pass of band b is entry b - 1.
            if (b > 0)
                h *= responseOf(highPass[(size_t) b - 1], zInverse);
            sum += h;
        }
        // Stored as a linear factor, not in decibels: 1 means unchanged level.
        responseCurve.set(k, (float) std::abs(sum));
    }
}

juce::Component* GraphicEQProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(GraphicEQProcessor::typeId, *this);
}
