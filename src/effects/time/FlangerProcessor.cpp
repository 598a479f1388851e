/*
 * Mixes a block with a copy read from a moving point in a delay ring. The constructor lays out the
 * parameters and ties the rate and shape controls to the embedded LFO; processBlock_internal cuts
 * the host's block into pieces that fit the work buffers. For a piece, processPiece renders the
 * LFO first, then reads, feeds back and writes the ring, widens the wet pair, feeds the scope
 * queues and mixes. Write position, last depth and scope counter carry over, so pieces must run in
 * order.
 */
#include "effects/time/FlangerProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"

#include <cmath>

namespace
{
constexpr float depthMinMs = 0.1f, depthMaxMs = 20.0f, initialDepthMs = 5.0f;
constexpr float feedbackMax = 50.0f, initialFeedback = 5.0f;
constexpr float freeRateMin = 0.1f, freeRateMax = 10.0f, defaultRateHz = 0.17f;
// The range is 1/64 to 4, and the skew puts 0.25 at the middle of the travel: ((0.25 - 0.015625) /
// 3.984375) ^ 0.24465 is 0.5.
constexpr float syncedRateMin = 0.015625f, syncedRateMax = 4.0f, syncedRateSkew = 0.24465054f;
constexpr float spreadMax = 200.0f, initialSpread = 150.0f;
constexpr float wetDryGain = 0.5f;
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setParamValue(1.0f);
    lfo.loadDefaultPresetOnPrepare = false;
    delayRing.clear();
    wetBuffer.clear();

    auto generator = lfo.getWaveGenerator();
    generator->waveType = 0;

    auto* mix = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    timefx::setInitialPlainValue(*mix, 100.0f);

    // Created as "Amp" but shown as "Depth". It is a delay time in milliseconds, separate from the
    // LFO's own amplitude, which holdLfoAmplitude deals with.
    auto* depth = addMidiParam(std::make_unique<MidiParam>("Amp", juce::NormalisableRange<float>(0.0f, 1.0f)));
    depth->setName("Depth");
    depth->setUnits("ms");
    depth->setMaxRange(depthMinMs, depthMaxMs);
    depth->setRange(depthMinMs, depthMaxMs);
    timefx::setInitialPlainValue(*depth, initialDepthMs);
    depth->setDefaultValue(initialDepthMs, false);

    auto* feedback = addMidiParam(std::make_unique<MidiParam>("Feedback", juce::NormalisableRange<float>(0.0f, 1.0f)));
    feedback->setUnits("%");
    feedback->setMaxRange(0.0f, feedbackMax);
    feedback->setRange(0.0f, feedbackMax);
    timefx::setInitialPlainValue(*feedback, initialFeedback);
    feedback->setDefaultValue(initialFeedback, false);

    auto* freq = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::freqIndex), "Freq"));
    freq->setUnits("Hz");
    freq->setMaxRange(freeRateMin, freeRateMax);
    freq->setRange(freeRateMin, freeRateMax);
    timefx::setInitialNormalised(*freq, 0.1f);
    freq->setDefaultValue(defaultRateHz, false);
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(syncedRateMin, syncedRateMax, 0.0f, syncedRateSkew), 0, false);

    addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::warpIndex), "Warp"));
    addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::toneIndex), "Tone"));
    addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::toneDepthIndex), lfo.getMidiParam(WaveGenProcessor::toneDepthIndex)->getId()));

    auto* spread = addMidiParam(std::make_unique<MidiParam>("Spread", juce::NormalisableRange<float>(0.0f, 1.0f)));
    spread->setUnits("%");
    spread->setRange(0.0f, spreadMax);
    spread->setDefaultValue(0.5f, true);
    timefx::setInitialPlainValue(*spread, initialSpread);

    generator->stereo = false;
    holdLfoAmplitude();

    // Asking for a queue the first time allocates: both are fetched here, not on the audio thread.
    scopeLeft = getLockFreeQueue(0);
    scopeRight = getLockFreeQueue(1);

    initParams();
    constructionScope.reset();
}

FlangerProcessor::~FlangerProcessor()
{
    shutdown();
}

// The LFO's amplitude is no control of the flanger; the block keeps it at 1 (the bare wave).
void FlangerProcessor::holdLfoAmplitude()
{
    auto* amp = lfo.getMidiParam(WaveGenProcessor::ampIndex);
    amp->setMaxRange(0.0f, 1.0f);
    amp->setRange(0.0f, 1.0f);
    amp->setUnits("");
}

void FlangerProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    lfo.setPlayHead(newPlayHead);
}

void FlangerProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    const int block = juce::jmax(1, blockSize);
    wetBuffer.setSize(2, block);
    wetBuffer.clear();
    // Two seconds, 96000 samples at 48 kHz. The floor of 4 gives the cubic four distinct
    // neighbours; processPiece returns early on a shorter ring.
    delayRing.setSize(2, juce::jmax(4, (int) (sampleRate + sampleRate)));
    delayRing.clear();
    writePosition = 0.0f;
    lastDepthSamples = 0.0f;
    lfoBuffer.setSize(2, block);
    lfoBuffer.clear();
    lfoMidi.ensureSize(256);
    lfo.prepareToPlay(sampleRate, block);
}

void FlangerProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // A piece is no longer than the smaller work buffer, so a host block above the prepared size
    // is split instead of growing a buffer on the audio thread.
    const int capacity = juce::jmin(wetBuffer.getNumSamples(), lfoBuffer.getNumSamples());
    if (capacity <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void FlangerProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    const float feedbackPercent = getMidiParam(feedbackIndex)->getParamValue();
    const float depthMs = getMidiParam(depthIndex)->getParamValue();
    auto* amp = lfo.getMidiParam(WaveGenProcessor::ampIndex);
    // The sweep below counts on the LFO's full swing; a smaller amplitude would keep the delay
    // from reaching either end of its range.
    if (amp->getParamValue() != 1.0f)
        amp->updateValue(1.0f, false);

    juce::AudioBuffer<float> lfoPiece(lfoBuffer.getArrayOfWritePointers(), 2, 0, n);
    lfo.processBlock(lfoPiece, lfoMidi);
    wetBuffer.clear(0, n);

    const int length = delayRing.getNumSamples();
    if (length < 4 || channels <= 0)
        return;

    // A NaN or infinity would circulate in the feedback path, so the ring is emptied and the piece
    // silenced. The LFO has already run, so the sweep keeps moving meanwhile.
    if (timefx::hasNonFinite(buffer, n))
    {
        delayRing.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, n);
    }

    const float rate = (float) preparedRate;
    // Half the depth in samples, because the LFO swings to both sides of the centre. With 5 ms at
    // 48 kHz target is 120 and base is 72, so the delay runs from 72 samples (LFO at 1) to 312
    // (LFO at -1), which is 1.5 to 6.5 ms.
    const float target = depthMs * rate / 1000.0f * 0.5f;
    const float fb = feedbackPercent / 100.0f;
    const float base = rate * (float) sweepBaseMs / 1000.0f;
    const float L = (float) length;
    const float* lfoSignal = lfoPiece.getReadPointer(0);

    float* ring[2] = {delayRing.getWritePointer(0), delayRing.getWritePointer(1)};
    float* wet[2] = {wetBuffer.getWritePointer(0), wetBuffer.getWritePointer(1)};
    float* io[2] = {buffer.getWritePointer(0), buffer.getWritePointer(channels > 1 ? 1 : 0)};

    for (int i = 0; i < n; ++i)
    {
        // Depth changes glide over the piece from the previous target, since a sudden jump of the
        // read position would click.
        const float f = lastDepthSamples + (target - lastDepthSamples) * ((float) i / (float) n);
        const float li = lfoSignal[i];
        float r = std::fmod(writePosition - (base + f - f * li), L);
        if (r < 0.0f)
            r += L;
        const float k = std::floor(r);
        const float t = r - k;
        // A tiny negative r plus L can round to L itself, so the index is wrapped once more before
        // use.
        const int b = (((int) k % length) + length) % length;
        const int im1 = (b + length - 1) % length, i1 = (b + 1) % length, i2 = (b + 2) % length;
        const int w = (int) std::fmod(writePosition, L);
        for (int c = 0; c < channels; ++c)
        {
            // Cubic between y0 and y1: t = 0 gives y0 and t = 1 gives y1, so the output stays
            // continuous as the read head passes from one sample to the next.
            const float ym1 = ring[c][im1], y0 = ring[c][b], y1 = ring[c][i1], y2 = ring[c][i2];
            const float a1 = 0.5f * (y1 - ym1);
            const float a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
            const float a3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
            const float v = y0 + t * (a1 + t * (a2 + t * a3));
            wet[c][i] = v;
            // The ring takes the input plus the delayed sound just read; with feedback limited to
            // 50 %, a trip round is scaled by at most 0.5.
            ring[c][w] = v * fb + io[c][i];
        }
        writePosition += 1.0f;
    }
    lastDepthSamples = target;
    // Wrapped after the piece to keep the float small: beyond 2^24 it could no longer count single
    // samples.
    writePosition = std::fmod(writePosition, L);

    if (channels == 2)
    {
        // A factor of 1 leaves both sides as they are, 0 folds them to mono and 2 doubles their
        // difference. Wet samples 0.2 and 0.6 have mid 0.4 and side 0.2, so a factor of 2 gives 0
        // and 0.8.
        const float spread = 2.0f * getMidiParam(spreadIndex)->getParamValueProp();
        for (int i = 0; i < n; ++i)
        {
            const float mid = (wet[0][i] + wet[1][i]) * 0.5f;
            const float side = (wet[1][i] - wet[0][i]) * 0.5f;
            wet[0][i] = mid - spread * side;
            wet[1][i] = mid + spread * side;
        }
    }

    // Sent after the spread and before the dry signal joins, so the scope gets the wet pair alone.
    // With n = 512 and a counter of 3, count is 50, the samples taken are 3, 13 and so on up to
    // 493, and the counter becomes 5.
    const int k = scopeCounter;
    if (n - k >= scopeDecimation)
    {
        const int count = (n - k) / scopeDecimation;
        for (int j = 0; j < count; ++j)
        {
            const int idx = (k % scopeDecimation) + j * scopeDecimation;
            scopeLeft->writeTo(wet[0] + idx, 1);
            scopeRight->writeTo(wet[channels > 1 ? 1 : 0] + idx, 1);
        }
    }
    scopeCounter = (k + n) % scopeDecimation;

    for (int c = 0; c < channels; ++c)
    {
        buffer.applyGain(c, 0, n, wetDryGain);
        buffer.addFrom(c, 0, wetBuffer, c, 0, n, wetDryGain);
    }
}

void FlangerProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    if (tree.isValid() && tree.getChildWithName(WaveGenProcessor::sceneChildName).isValid())
        lfo.loadScene(tree);
    // Set again after the load, so the amplitude range stays 0 to 1 and feedback stays within 50 %
    // whatever ranges the scene brought.
    holdLfoAmplitude();
    auto* feedback = getMidiParam(feedbackIndex);
    feedback->setMaxRange(0.0f, feedbackMax);
    feedback->setRange(0.0f, feedbackMax);
}

void FlangerProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    lfo.saveScene(tree);
}

juce::AudioProcessorEditor* FlangerProcessor::createEditor()
{
    return createEditorFromMaker(FlangerProcessor::typeId);
}

juce::Component* FlangerProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(FlangerProcessor::typeId, *this);
}
