/*
 * Shifts the pitch of up to two channels by moving the bins of overlapping short-time spectra.
 * phaseVocoder cuts a block into pieces; processPiece queues each in the input ring, calls runHop
 * for each channel whenever a hop of input is waiting, and then sends what the output ring holds.
 * runHop transforms the latest frame, has alterFFT build the shifted spectrum, and overlap-adds
 * the inverse transform. Spectral state is kept per channel, while the ring positions are shared,
 * so they move only after both channels have been handled. Preparation has to finish before any
 * audio is processed.
 */
#include "effects/spectral/VocoderProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float twoPi = 6.28318531f;
// Below this distance from 1 the ratio counts as no shift: bins pass with their own phases.
constexpr float unityRatioTolerance = 0.001f;
// The Hann window's square sums to 3/2 over four frames a quarter apart.
constexpr float overlapAddScale = 2.0f / 3.0f;

void fillZero(std::vector<float>& v)
{
    std::fill(v.begin(), v.end(), 0.0f);
}
} // namespace

//==================================================================================================
void VocoderChannelState::resize(int n)
{
    for (auto* v : {&frame, &outFrame, &magnitude, &phase, &lastPhase, &trueFreq, &synthMagnitude, &synthFreq, &synthPhase, &accumulator})
        v->assign((size_t) n, 0.0f);
    for (auto* s : {&spectrum, &outSpectrum})
    {
        s->resize(n);
        s->fill({});
    }
}

// Zeroes the values but keeps the sizes, so nothing is allocated and the audio thread can call it
// when a channel has to start afresh. Clearing the accumulator also drops the tails of frames
// already added.
void VocoderChannelState::clear()
{
    for (auto* v : {&frame, &outFrame, &magnitude, &phase, &lastPhase, &trueFreq, &synthMagnitude, &synthFreq, &synthPhase, &accumulator})
        fillZero(*v);
    spectrum.fill({});
    outSpectrum.fill({});
}

//==================================================================================================
Vocoder::Vocoder()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    fftEngine.loadDefaultPresetOnPrepare = false;

    // Parameters are added in the order of ParamIndex, because processPiece finds the semitones
    // through pitchShiftIndex.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    for (const char* name : {"Pitch Shift", "Pitch Shift 2"})
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setRange(-24.0f, 24.0f);
        p->setUnits("semis");
        p->setDefaultValue(0.5f, true);
        timefx::setInitialPlainValue(*p, 0.0f);
    }

    initParams();
    constructionScope.reset();
}

Vocoder::~Vocoder()
{
    shutdown();
}

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    return createEditorFromMaker(Vocoder::typeId);
}

void Vocoder::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    fftEngine.setPlayHead(newPlayHead);
}

void Vocoder::parameterValueChanged(int index, float value)
{
    // The editor lays itself out again on the change message, once the host has a rate.
    if (getSharedData().getHostSampleRate() != 0.0)
        InternalPlugin::parameterValueChanged(index, value);
}

// Takes off the nearest whole number of turns, which leaves a phase from -pi up to about pi. For x
// = 4, x / twoPi + 0.5 is 1.14, so one turn goes and -2.28 remains.
float Vocoder::wrap_phase(float x) noexcept
{
    return x - twoPi * std::floor(x / twoPi + 0.5f);
}

//==================================================================================================
void Vocoder::prepareToPlay_internal(double sampleRate, int blockSize)
{
    ready = false;
    pieceCapacity = juce::jmax(1, blockSize);
    fftEngine.prepareToPlay(sampleRate, pieceCapacity);
    // The engine settles the real size, so it is read back before anything is derived from it. A
    // block of 441 gives N = 512, a hop of 128 and a ring of 32768; the ring exceeds its minimum
    // only once N is above 8192.
    fftEngine.setResolution(juce::jmax(minFftSize, pieceCapacity), true);
    fftSize = fftEngine.getSize();
    hop = juce::jmax(1, fftSize / 4);
    ringSize = juce::jmax(minRingSize, 4 * fftSize);

    inputRing.setSize(2, ringSize);
    outputRing.setSize(2, ringSize);
    inputRing.clear();
    outputRing.clear();
    inputWritePos = inputReadPos = pendingInput = 0;
    outputWritePos = outputReadPos = outputAvailable = 0;
    paddingEmitted = 0;

    for (auto& state : channelStates)
        state.resize(fftSize);

    window.resize((size_t) fftSize);
    synthesisWindow.resize((size_t) fftSize);
    for (int k = 0; k < fftSize; ++k)
    {
        // Dividing by N, not N - 1, makes the window periodic, which the constant overlap sum
        // depends on. At k = 0 the four frames contribute 0, 0.5, 1 and 0.5; their squares add up
        // to 1.5, and the 2/3 in the synthesis window brings that to 1.
        window[(size_t) k] = 0.5f * (1.0f - std::cos(twoPi * (float) k / (float) fftSize));
        synthesisWindow[(size_t) k] = window[(size_t) k] * overlapAddScale;
    }
    scratch.assign((size_t) fftSize, 0.0f);

    // The transforms size their work arrays on first use: do that here, off the audio thread.
    auto& probe = channelStates[0];
    fftEngine.calculateFFT(scratch.data(), probe.spectrum, false);
    fftEngine.inverseFFT(probe.outFrame.data(), probe.outSpectrum);
    probe.clear();
    ready = true;
}

void Vocoder::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    phaseVocoder(buffer, midi);
}

void Vocoder::phaseVocoder(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (!ready || buffer.getNumSamples() == 0)
        return;
    // Pieces of at most the prepared block keep the rings, four transforms long at least, from
    // overflowing.
    timefx::forEachPiece(buffer, pieceCapacity, [this](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void Vocoder::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());
    const bool cleared = buffer.hasBeenCleared();

    for (int c = 0; c < channels; ++c)
    {
        float* ring = inputRing.getWritePointer(c);
        const float* in = buffer.getReadPointer(c);
        // A non-finite sample would poison four frames: it enters as silence and the channel
        // starts afresh.
        const bool damaged = !cleared && timefx::hasNonFinite(in, n);
        if (damaged)
            channelStates[(size_t) c].clear();
        // Each channel starts from the same shared position, which is advanced once after the
        // loop; moving it inside would put the second channel's samples in the wrong place.
        int pos = inputWritePos;
        for (int i = 0; i < n; ++i)
        {
            const float x = cleared ? 0.0f : in[i];
            ring[pos] = (damaged && !std::isfinite(x)) ? 0.0f : x;
            if (++pos == ringSize)
                pos = 0;
        }
    }
    inputWritePos = (inputWritePos + n) % ringSize;
    pendingInput += n;

    // Runs as many hops as the queued input allows and carries the rest over: with a hop of 128
    // and 300 samples pending, two hops run and 44 samples wait for the next piece.
    while (pendingInput >= hop)
    {
        // Twelve semitones double the ratio and -12 halve it. The parameter is read once per hop
        // and shared by the channels, so a knob movement takes effect at the next hop for both.
        const float ratio = std::pow(2.0f, getMidiParam(pitchShiftIndex)->getParamValue() / 12.0f);
        for (int c = 0; c < channels; ++c)
            runHop(c, ratio);
        inputReadPos = (inputReadPos + hop) % ringSize;
        pendingInput -= hop;
        outputWritePos = (outputWritePos + hop) % ringSize;
        outputAvailable += hop;
    }

    // The input is already in the ring, so the buffer can be reused for output. Clearing it first
    // leaves silence in channels beyond the second and in the part of the block that has no
    // finished samples yet.
    buffer.clear();
    const int h = juce::jmin(outputAvailable, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* ring = outputRing.getReadPointer(c);
        float* out = buffer.getWritePointer(c);
        // Copies in two parts where the run crosses the ring's end; the second part has length 0
        // when it does not.
        const int first = juce::jmin(h, ringSize - outputReadPos);
        std::memcpy(out, ring + outputReadPos, sizeof(float) * (size_t) first);
        std::memcpy(out + first, ring, sizeof(float) * (size_t) (h - first));
    }
    outputReadPos = (outputReadPos + h) % ringSize;
    outputAvailable -= h;

    // A block that finds fewer finished samples than it needs ends in silence. Host blocks that are
    // no multiple of the hop would keep doing that, each time cutting a gap into the signal. Once
    // H - 1 samples of such padding have gone out in all, every later block finds enough, so the
    // first shortfall tops the padding up to that at once.
    if (h < n)
    {
        paddingEmitted += n - h;
        // For 100-sample blocks with N = 128 and a hop of 32, the first block gets 96 samples and
        // 4 of padding, so 31 - 4 = 27 zeros are added. The next block makes 96 more, which gives
        // 123 for the 100 it needs.
        const int topUp = hop - 1 - paddingEmitted;
        if (topUp > 0)
        {
            // A shortfall means the ring has just been emptied, so stepping the read position back
            // only reuses places whose samples were already sent. Both ring channels are zeroed,
            // even for a mono buffer, because they share that position.
            outputReadPos = (outputReadPos - topUp + ringSize) % ringSize;
            for (int c = 0; c < 2; ++c)
            {
                float* ring = outputRing.getWritePointer(c);
                for (int i = 0, pos = outputReadPos; i < topUp; ++i, pos = (pos + 1) % ringSize)
                    ring[pos] = 0.0f;
            }
            outputAvailable += topUp;
            paddingEmitted += topUp;
        }
    }
}

void Vocoder::runHop(int channel, float ratio)
{
    auto& s = channelStates[(size_t) channel];
    const int N = fftSize, H = hop;

    float* frame = s.frame.data();
    // The frame slides left by one hop and the newest samples fill its end; the ranges overlap,
    // hence memmove. The frame stays unwindowed and the windowed copy goes to scratch, since the
    // same samples are needed again in later frames with another part of the window.
    std::memmove(frame, frame + H, sizeof(float) * (size_t) (N - H));
    const float* ring = inputRing.getReadPointer(channel);
    const int first = juce::jmin(H, ringSize - inputReadPos);
    std::memcpy(frame + (N - H), ring + inputReadPos, sizeof(float) * (size_t) first);
    std::memcpy(frame + (N - H) + first, ring, sizeof(float) * (size_t) (H - first));

    juce::FloatVectorOperations::multiply(scratch.data(), frame, window.data(), N);
    fftEngine.calculateFFT(scratch.data(), s.spectrum, false);
    // Fills outSpectrum, which the inverse transform on the next line reads; s.spectrum itself is
    // only the input here.
    alterFFT(s.spectrum, channel, ratio);
    fftEngine.inverseFFT(s.outFrame.data(), s.outSpectrum);
    juce::FloatVectorOperations::multiply(s.outFrame.data(), synthesisWindow.data(), N);

    float* acc = s.accumulator.data();
    juce::FloatVectorOperations::add(acc, s.outFrame.data(), N);
    // Input beyond float range turns the sums non-finite: the channel starts afresh, silent.
    if (timefx::hasNonFinite(acc, N))
        s.clear();

    // The first H accumulator values have now received every frame that overlaps them, so they are
    // final. They have to be copied out before the shift below, which overwrites them and opens H
    // zeros at the end for the next frame.
    float* out = outputRing.getWritePointer(channel);
    const int firstOut = juce::jmin(H, ringSize - outputWritePos);
    std::memcpy(out + outputWritePos, acc, sizeof(float) * (size_t) firstOut);
    std::memcpy(out, acc + firstOut, sizeof(float) * (size_t) (H - firstOut));

    std::memmove(acc, acc + H, sizeof(float) * (size_t) (N - H));
    std::fill(acc + (N - H), acc + N, 0.0f);
}

// Works in two passes: the first measures each bin's magnitude and true frequency and drops them
// into target bins, the second turns those sums into a spectrum with continuous phases. With a
// ratio near 1 the first pass writes the output itself and the second is skipped.
void Vocoder::alterFFT(juce::Array<std::complex<float>>& spectrum, int channel, float ratio)
{
    auto& s = channelStates[(size_t) channel];
    const int N = fftSize, H = hop;
    // The phase a sine at the centre of bin 1 gains in one hop, pi / 2 when the hop is N / 4; bin
    // j gains j times as much.
    const float binAdvance = twoPi / (float) N * (float) H;
    const bool unshifted = std::abs(ratio - 1.0f) < unityRatioTolerance;

    fillZero(s.synthMagnitude);
    fillZero(s.synthFreq);
    auto* out = s.outSpectrum.getRawDataPointer();
    std::fill(out, out + N, std::complex<float>{});
    const auto* in = spectrum.getRawDataPointer();

    for (int j = 0; j < N / 2; ++j)
    {
        const auto x = in[j];
        const float m = std::hypot(x.real(), x.imag());
        // The phase of a nearly empty bin is mostly rounding noise, so the bin is skipped and its
        // analysis state reset. Its output stays at the zero filled in above.
        if (m < silentBinMagnitude)
        {
            s.magnitude[(size_t) j] = 0.0f;
            s.phase[(size_t) j] = 0.0f;
            s.trueFreq[(size_t) j] = (float) j;
            s.lastPhase[(size_t) j] = 0.0f;
            continue;
        }
        const float phi = std::atan2(x.imag(), x.real());
        s.magnitude[(size_t) j] = m;
        s.phase[(size_t) j] = phi;
        const float deviation = phi - s.lastPhase[(size_t) j] - binAdvance * (float) j;
        // Turns the phase left over after the expected advance into a frequency in bins. A sine at
        // 10.25 bins seen in bin 10 leaves 0.39 radians, which is 0.25 bins, giving 10.25. Because
        // the phase is wrapped, the estimate stays within two bins of j.
        s.trueFreq[(size_t) j] = wrap_phase(deviation) * (float) N / (float) H / twoPi + (float) j;
        s.lastPhase[(size_t) j] = phi;

        if (unshifted)
        {
            s.synthMagnitude[(size_t) j] = m;
            s.synthFreq[(size_t) j] = s.trueFreq[(size_t) j];
            // Keeps the resynthesis phase in step while nothing is shifted, so that a later change
            // of ratio continues from the phase last put out.
            s.synthPhase[(size_t) j] = phi;
            out[j] = {m * std::cos(phi), m * std::sin(phi)};
            // The upper half mirrors the lower as conjugates, which makes the inverse transform
            // real. Bin 0 has no mirror, and bin N / 2 stays zero.
            if (j > 0)
                out[N - j] = std::conj(out[j]);
        }
        else
        {
            // Rounds to the nearest bin. At a ratio of 0.5, bins 3 and 4 both land in bin 2: their
            // magnitudes add, and the frequency of the later one stands. Targets from N / 2 up are
            // stored but not synthesised, so content shifted past the top of the spectrum is
            // dropped instead of folding back.
            const int k = (int) std::floor((float) j * ratio + 0.5f);
            if (k >= 0 && k < N)
            {
                s.synthMagnitude[(size_t) k] += m;
                s.synthFreq[(size_t) k] = s.trueFreq[(size_t) j] * ratio;
            }
        }
    }

    if (unshifted)
        return;

    for (int k = 0; k < N / 2; ++k)
    {
        const float mag = s.synthMagnitude[(size_t) k];
        if (mag == 0.0f)
        {
            out[k] = {};
            continue;
        }
        // Advances the phase from the previous hop by what the shifted frequency gains in one hop,
        // so successive frames join without jumps. Wrapping keeps the stored value small, where a
        // float is still precise. An empty bin keeps its last phase for when it sounds again.
        const float p = wrap_phase(s.synthPhase[(size_t) k] + binAdvance * s.synthFreq[(size_t) k]);
        out[k] = {mag * std::cos(p), mag * std::sin(p)};
        if (k > 0)
            out[N - k] = std::conj(out[k]);
        s.synthPhase[(size_t) k] = p;
    }
}

juce::Component* Vocoder::createNativeUI()
{
    return EditorMakers::makeNativeUI(Vocoder::typeId, *this);
}
