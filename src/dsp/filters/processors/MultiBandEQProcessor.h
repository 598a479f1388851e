#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <complex>

// A four-band crossover equaliser: a tree of fourth-order crossovers (two cascaded Butterworth
// state-variable stages each) at "Freq Lo", "Freq Hi" and their geometric mean splits the signal
// into "Low", "Mid", "Mid Hi" and "Hi", which are scaled and summed. Crossovers and gains ramp
// over 20 ms; coefficients follow a crossover ramp sample by sample. The multiband compressor, the
// reverb and the overdrive embed it as their band splitter or tone control.
//
// Parameter array: 0 a linked copy of "Mix", 1..4 the band gains in dB (-80..6), 5 "Freq Lo" and
// 6 "Freq Hi" in Hz.
//
// Threads. processBlock_internal on the audio thread, which also refreshes the response curve
// when a target changes; the editor reads the curve (plain floats) on the message thread.
class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 5;
    static constexpr int numBands = 4;
    static constexpr int firstGainParam = 1, freqLoParam = 5, freqHiParam = 6;
    static constexpr float minGainDb = -80.0f, maxGainDb = 6.0f, silenceDb = -100.0f;
    static constexpr float lowestCrossoverHz = 20.0f, highestLowCrossoverHz = 18000.0f, highestCrossoverHz = 20000.0f;
    static constexpr float minCrossoverGapHz = 10.0f;
    static constexpr float maxCrossoverFraction = 0.45f; // of the sample rate
    static constexpr double rampSeconds = 0.02;
    static constexpr int numCurvePoints = 256;
    static constexpr float butterworthDamping = 0.70710677f;

    // One stereo topology-preserving state-variable stage.
    struct CrossoverStage
    {
        double sampleRate = 44100.0;
        float g = 0.0f;
        float R = butterworthDamping;
        float further = 1.0f; // written with the others, not used in filtering
        float s1[2] = {0.0f, 0.0f}, s2[2] = {0.0f, 0.0f};

        void setFrequency(float fc) noexcept;
        void reset() noexcept;
        // One sample of channel ch: low-pass and high-pass outputs.
        inline void step(int ch, float x, float& lp, float& hp) noexcept
        {
            hp = (x - (2.0f * R + g) * s1[ch] - s2[ch]) / (1.0f + 2.0f * R * g + g * g);
            const float bp = g * hp + s1[ch];
            lp = g * bp + s2[ch];
            s1[ch] = g * hp + bp;
            s2[ch] = g * bp + lp;
        }
        // The stage's responses at a frequency: the bilinear image of the analogue prototype.
        void response(double frequency, std::complex<double>& lp, std::complex<double>& hp) const noexcept;
    };

    struct Crossovers
    {
        float lo, hi, mid;
    };
    // Keeps the crossovers within 20 Hz..20 kHz and at least 10 Hz apart.
    static Crossovers clampCrossovers(float lo, float hi) noexcept;
    // g = tan(w / 2 fs) of a crossover at fc, kept below 0.45 of the rate.
    static float stageCoefficient(float fc, double rate) noexcept;

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override;
    // Defined with the editor, in the interface library.
    juce::Component* createNativeUI() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Audio thread, instead of processBlock_internal: writes the four band signals of the
    // stereo input ("Low", "Mid", "Mid Hi", "Hi"; same stages and crossover ramps, no band gains)
    // into bands[0..3], each at least two channels by the input's length. The multiband
    // compressor splits its input this way.
    void splitIntoBands(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* const bands[numBands]);

    void rebuildFilters();
    // The exact response of the stage tree at the targets, 256 linear magnitudes on the mel axis.
    void refreshReponseCurve();

    const CrossoverStage& getStage(int index) const noexcept { return stages[(size_t) index]; }
    MidiParam* getGainParam(int band) const noexcept { return getMidiParam(firstGainParam + band); }

    FFTProcessor analyser;
    std::array<float, numCurvePoints> responseCurve{};

private:
    static float gainFromDb(float dB) noexcept;
    void setStageFrequencies(float lo, float hi) noexcept;
    void resetStates() noexcept;
    void aimCrossovers() noexcept;
    void resetIfNonFinite() noexcept;
    // One sample of channel ch through the stage tree.
    inline void splitSample(int ch, float x, float& low, float& mid, float& midHi, float& hi) noexcept
    {
        auto& st = stages;
        float lp0, hp0, lowHalf, highHalf, unused;
        st[0].step(ch, x, lp0, hp0);
        st[1].step(ch, lp0, lowHalf, unused);
        st[2].step(ch, hp0, unused, highHalf);

        float lp3, hp3;
        st[3].step(ch, lowHalf, lp3, hp3);
        st[4].step(ch, lp3, low, unused);
        st[5].step(ch, hp3, unused, mid);

        float lp6, hp6;
        st[6].step(ch, highHalf, lp6, hp6);
        st[7].step(ch, lp6, midHi, unused);
        st[8].step(ch, hp6, unused, hi);
    }

    juce::SharedResourcePointer<MySharedData> sharedData;
    // 0-2 at the middle crossover, 3-5 at the low one, 6-8 at the high one.
    std::array<CrossoverStage, 9> stages;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBands> gains;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqLo, freqHi;
    double sampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiBandEQProcessor)
};
