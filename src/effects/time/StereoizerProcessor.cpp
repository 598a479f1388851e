/*
 * Widens the stereo image by turning the input's mid into overlapping spectral frames and
 * rebuilding each frame twice, with phase offsets on the right side only. phaseStereoize mixes the
 * block to mono, calls runFrame once per hop and then takes the finished samples out of
 * outputRing. runFrame adds its two frames into that ring at outputPosition, so the ring and this
 * position are the link between the two methods. prepareToPlay_internal has to run first: it sets
 * every size the audio path relies on, and blocks pass through unchanged until it has finished.
 */
#include "effects/time/StereoizerProcessor.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "effects/time/TimeEffectHelpers.h"
#include "parameters/AudioThread.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float initialWidth = 0.5f;
constexpr float defaultMinHz = 200.0f, defaultMaxHz = 8000.0f;
constexpr float initialMinHz = 20.0f, initialMaxHz = 20000.0f;
constexpr int scopeQueueTotalSize = 1000;
constexpr float twoPi = 6.2831855f, pi = 3.1415927f;
} // namespace

StereoizerProcessor::StereoizerProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    analyser.loadDefaultPresetOnPrepare = false;

    // Every instance decorrelates differently: the phases come from a system-seeded generator.
    juce::Random random;
    // nextFloat gives 0 up to but not including 1, so each phase lies between -pi and pi. They are
    // drawn once here and stay fixed, which keeps the image steady from frame to frame.
    for (auto& phase : randomPhases)
        phase = random.nextFloat() * twoPi - pi;

    auto makeScopeQueue = []
    {
        LockFreeQueue::Ptr queue = new LockFreeQueue();
        queue->setTotalSize(scopeQueueTotalSize);
        return queue;
    };
    scopeQueueLeft = makeScopeQueue();
    scopeQueueRight = makeScopeQueue();

    // The order of these addMidiParam calls has to match ParamIndex, because runFrame and the
    // embedding effects fetch the parameters by number.
    auto* mix = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    mix->setDefaultValue(1.0f, true);

    auto* width = addMidiParam(std::make_unique<MidiParam>("Width", juce::NormalisableRange<float>(0.0f, 1.0f)));
    width->setDefaultValue(initialWidth, true);
    timefx::setInitialPlainValue(*width, initialWidth);

    // The starting band is wider than the default one: 20 Hz to 20 kHz against 200 Hz to 8 kHz.
    auto* minFreq = addMidiParam(std::make_unique<MidiParam>("Min Freq", AudioSpectrumMel));
    minFreq->setUnits("Hz");
    minFreq->setDefaultValue(defaultMinHz, false);
    timefx::setInitialPlainValue(*minFreq, initialMinHz);

    auto* maxFreq = addMidiParam(std::make_unique<MidiParam>("Max Freq", AudioSpectrumMel));
    maxFreq->setUnits("Hz");
    maxFreq->setDefaultValue(defaultMaxHz, false);
    timefx::setInitialPlainValue(*maxFreq, initialMaxHz);

    initParams();
    // The scope is created in the initialiser list and dropped here, so it spans all of the
    // parameter setup above.
    constructionScope.reset();
}

StereoizerProcessor::~StereoizerProcessor()
{
    // Runs in this destructor's body, while the members of this class still exist.
    shutdown();
}

void StereoizerProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    // Stays false until the buffers and the ring have their new sizes; phaseStereoize returns at
    // once while it is.
    ready = false;
    preparedRate = sampleRate;
    const int block = juce::jmax(1, blockSize);

    analyser.prepareToPlay(sampleRate, block);
    // The transform is the block rounded up to a power of two, within 512 to 4096: a block of 480
    // gives 512, one of 100 also gives 512, and one of 8192 gives 4096. The size is then read back
    // from the analyser, and every buffer below follows that value.
    analyser.setResolution(juce::jlimit(minFftSize, maxBins, juce::nextPowerOfTwo(block)), true);
    fftSize = analyser.getSize();
    hop = juce::jmax(1, fftSize / 4);

    monoBuffer.setSize(1, block);
    auto sized = [this](juce::Array<float>& a)
    {
        a.resize(fftSize);
        a.fill(0.0f);
    };
    sized(inputWindow);
    sized(analysisFrame);
    sized(leftFrame);
    sized(rightFrame);
    for (auto* s : {&spectrum, &leftSpectrum, &rightSpectrum})
    {
        s->resize(fftSize);
        s->fill({});
    }
    // Four frames long, so a frame written at outputPosition reaches ahead without meeting its own
    // start. A 512-point transform gets 2048 samples.
    outputRing.setSize(2, 4 * fftSize);
    outputRing.clear();
    outputPosition = 0;

    // The transforms size their work array on first use: do that here, off the audio thread.
    analyser.calculateFFT(analysisFrame.getRawDataPointer(), spectrum, false);
    analyser.inverseFFT(leftFrame.getRawDataPointer(), spectrum);
    ready = true;
}

void StereoizerProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // When the effect is disabled the buffer is left as it came, so the dry input goes through.
    if (enabledParam.getParamValue() != 0.0f)
        phaseStereoize(buffer);
}

// Forgets all audio held between blocks. outputPosition can stay, because a ring full of zeros is
// the same from any position.
void StereoizerProcessor::clearState()
{
    inputWindow.fill(0.0f);
    outputRing.clear();
}

// Makes one hop of output: slides the new mid samples into the window, transforms it, builds both
// spectra and overlap-adds the results. The first samples of the frame receive their last
// contribution here; later ones still wait for the following frames.
void StereoizerProcessor::runFrame(const float* mid, int available)
{
    const int n = fftSize;
    float* in = inputWindow.getRawDataPointer();
    // The regions overlap, so this must be memmove. With 512 points and a hop of 128, samples 128
    // to 511 move to the front and the newest samples go in from index 384.
    std::memmove(in, in + hop, sizeof(float) * (size_t) (n - hop));
    std::memcpy(in + (n - hop), mid, sizeof(float) * (size_t) juce::jmin(hop, available));

    const auto& window = analyser.getAnalyser().getWindow();
    float* frame = analysisFrame.getRawDataPointer();
    // The window multiplies a copy, because inputWindow has to keep the raw samples for the next
    // three frames.
    std::memcpy(frame, in, sizeof(float) * (size_t) n);
    if (window.size() == n)
        juce::FloatVectorOperations::multiply(frame, window.getRawDataPointer(), n);
    analyser.calculateFFT(frame, spectrum, false);

    const float minF = getMidiParam(minFreqIndex)->getParamValue();
    const float maxF = getMidiParam(maxFreqIndex)->getParamValue();
    const float w = getMidiParam(widthIndex)->getParamValue();
    // Width of one bin in Hz. At 48 kHz and 512 points it is 93.75, so with "Min Freq" at 200 the
    // first shifted bin is 3 (281.25 Hz), as bin 2 lies at 187.5 Hz.
    const float binHz = (float) preparedRate / (float) n;

    auto* s = spectrum.getRawDataPointer();
    auto* l = leftSpectrum.getRawDataPointer();
    auto* r = rightSpectrum.getRawDataPointer();
    // Only the lower half is computed; the upper half is its complex conjugate, which is what
    // makes the inverse transform real. Bin 0 has no mirror (n - 0 would be past the end), and bin
    // n / 2 is not written in this loop.
    for (int j = 0; j < n / 2; ++j)
    {
        const float m = std::abs(s[j]);
        const float p = std::arg(s[j]);
        l[j] = std::polar(m, p);
        const float freq = binHz * (float) j;
        float shifted = p;
        // Only the angle changes, so the magnitude is equal on both sides. With "Width" at 0.5 a
        // random phase of 2 rad shifts the bin by 1 rad, and the wobble adds at most 0.075 rad. At
        // width 0 both sides are identical.
        if (minF <= freq && freq <= maxF)
            shifted = p + randomPhases[(size_t) j] * w + std::sin(0.02f * (float) j + drift) * wobbleDepth * w;
        r[j] = std::polar(m, shifted);
        if (j >= 1)
        {
            l[n - j] = std::conj(l[j]);
            r[n - j] = std::conj(r[j]);
        }
    }
    // Advances per frame, not per second: a full wobble cycle takes about 3142 frames, so its
    // speed depends on the hop and the sample rate.
    drift += driftPerFrame;

    analyser.inverseFFT(leftFrame.getRawDataPointer(), leftSpectrum);
    analyser.inverseFFT(rightFrame.getRawDataPointer(), rightSpectrum);
    // The phase offsets can leave the frame's edges away from zero; this second windowing fades
    // them out so that neighbouring frames join without a step.
    if (window.size() == n)
    {
        juce::FloatVectorOperations::multiply(leftFrame.getRawDataPointer(), window.getRawDataPointer(), n);
        juce::FloatVectorOperations::multiply(rightFrame.getRawDataPointer(), window.getRawDataPointer(), n);
    }

    const int ringLength = outputRing.getNumSamples();
    auto addInto = [&](int channel, const float* src)
    {
        float* dst = outputRing.getWritePointer(channel);
        // Splits the write where the ring ends. With a ring of 2048, a position of 1920 and 512
        // samples, 128 go to the end and 384 to the beginning.
        const int first = juce::jmin(n, ringLength - outputPosition);
        juce::FloatVectorOperations::add(dst + outputPosition, src, first);
        juce::FloatVectorOperations::add(dst, src + first, n - first);
    };
    addInto(0, leftFrame.getRawDataPointer());
    addInto(1, rightFrame.getRawDataPointer());
    outputPosition = (outputPosition + hop) % ringLength;
}

// Replaces the first two channels with the widened mid; further channels are left alone. It can be
// called directly, in which case the enabled parameter is not consulted.
void StereoizerProcessor::phaseStereoize(juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    const int channels = buffer.getNumChannels();
    if (!ready || channels <= 0)
        return;

    // The road hands over at most the prepared block; any longer call runs in prepared pieces. A
    // piece is never longer than the output ring either: a prepared block past the largest
    // transform's ring (four transforms) would read and clear past its end.
    const int capacity = juce::jmin(monoBuffer.getNumSamples(), outputRing.getNumSamples());
    const int total = buffer.getNumSamples();
    if (total > capacity)
    {
        for (int start = 0; start < total; start += capacity)
        {
            // The piece refers to the caller's samples, so the result lands in place. No piece
            // exceeds capacity, so the recursion goes one level deep.
            juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), channels, start, juce::jmin(capacity, total - start));
            phaseStereoize(piece);
        }
        return;
    }

    const int n = total;
    float* mid = monoBuffer.getWritePointer(0);
    if (n > 0)
    {
        juce::FloatVectorOperations::copy(mid, buffer.getReadPointer(0), n);
        if (channels >= 2)
        {
            juce::FloatVectorOperations::add(mid, buffer.getReadPointer(1), n);
            juce::FloatVectorOperations::multiply(mid, 0.5f, n);
        }
        // A non-finite input would stay in the overlap for a whole frame: start over from silence.
        if (timefx::hasNonFinite(mid, n))
        {
            clearState();
            juce::FloatVectorOperations::clear(mid, n);
        }
    }

    for (int consumed = 0; consumed < n; consumed += hop)
        runFrame(mid + consumed, n - consumed);

    const int ringLength = outputRing.getNumSamples();
    // Steps back n samples from the write position. For a block of 512 and a hop of 128, four
    // frames have moved outputPosition by 512, so reading starts where the first of them was
    // added.
    const int start = (outputPosition + ringLength - (n % ringLength)) % ringLength;
    const int outChannels = juce::jmin(2, channels);
    for (int ch = 0; ch < outChannels; ++ch)
    {
        float* ring = outputRing.getWritePointer(ch);
        float* out = buffer.getWritePointer(ch);
        const int first = juce::jmin(n, ringLength - start);
        std::memcpy(out, ring + start, sizeof(float) * (size_t) first);
        // The ring is only ever added to, so what has been read must be zeroed or it would sound
        // again on the next lap.
        std::memset(ring + start, 0, sizeof(float) * (size_t) first);
        std::memcpy(out + first, ring, sizeof(float) * (size_t) (n - first));
        std::memset(ring, 0, sizeof(float) * (size_t) (n - first));
    }
    // A mono block carries the left output only; the right one is dropped with its share.
    if (outChannels == 1)
    {
        float* ring = outputRing.getWritePointer(1);
        const int first = juce::jmin(n, ringLength - start);
        std::memset(ring + start, 0, sizeof(float) * (size_t) first);
        std::memset(ring, 0, sizeof(float) * (size_t) (n - first));
    }

    const int c = scopeCounter;
    if (n - c >= scopeDecimation)
    {
        const int count = (n - c) / scopeDecimation;
        const float* left = buffer.getReadPointer(0);
        // A mono block feeds its single channel to both scope queues.
        const float* right = buffer.getReadPointer(juce::jmin(1, channels - 1));
        for (int k = 0; k < count; ++k)
        {
            // The highest index is c + (count - 1) * 10, which is at most n - 10, so the reads
            // stay inside the block.
            const int idx = (c % scopeDecimation) + k * scopeDecimation;
            scopeQueueLeft->writeTo(left + idx, 1);
            scopeQueueRight->writeTo(right + idx, 1);
        }
    }
    scopeCounter = (c + n) % scopeDecimation;
}

// Keeps "Min Freq" at least 0.1 below "Max Freq" in normalised units by pushing the other one. If
// the maximum drops to 0.25 while the minimum is at 0.2, the minimum goes to 0.15. Near the ends
// the limit wins: a maximum of 0.05 leaves the minimum at 0.
void StereoizerProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    auto* minFreq = getMidiParam(minFreqIndex);
    auto* maxFreq = getMidiParam(maxFreqIndex);
    if (minFreq == nullptr || maxFreq == nullptr)
        return;

    // A host moving one of them from its audio thread gets the other moved without a host
    // notification there (that takes the host's listener lock); editors still hear of it.
    const bool notifyHost = !AudioThread::isCurrent();
    if (index == maxFreqIndex && value < minFreq->getValue() + minFreqGapNormalised)
        minFreq->updateValue(juce::jlimit(0.0f, 1.0f, value - minFreqGapNormalised), notifyHost);
    else if (index == minFreqIndex && value > maxFreq->getValue() - minFreqGapNormalised)
        maxFreq->updateValue(juce::jlimit(0.0f, 1.0f, value + minFreqGapNormalised), notifyHost);
}

juce::Component* StereoizerProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(StereoizerProcessor::typeId, *this);
}
