#pragma once

#include <juce_core/juce_core.h>

#include <complex>

class SpectrumAnalyser;

// One spectrum bin of an analysed frame.
struct FFT_Bin
{
    float magnitude = 0.0f;
    float phase = 0.0f;           // radians, atan2(im, re)
    float magnitudeChange = 0.0f; // against the previous frame
    float phaseChange = 0.0f;     // (phase - previous + 2 pi) mod 2 pi
    float phaseDeviation = 0.0f;  // (expected advance - phase change) / pi
};

// One analysed slice of audio: samples, spectrum, per-bin changes, a 128-band mel spectrum and its
// change, cepstral coefficients, and summary statistics of each. Frames are reused: the frame
// history clears one and fills it again. The transforms run through a spectrum engine the caller
// passes in (FFTProcessor::getAnalyser()), so a frame needs nothing of the processor framework.
//
// Not thread-safe: the history fills frames and views read them under the history's frames lock.
class FFT_Frame
{
public:
    static constexpr int numMelBands = 128;
    static constexpr float floorDb = -100.0f;

    // 23 statistics of one array of values, in this order.
    struct FrameStats
    {
        float sum = 0.0f;
        float maximum = 0.0f;
        float minimum = 0.0f;
        float maxIndex = -1.0f;
        float minIndex = -1.0f;
        float unused = 0.0f; // no analysis writes it
        float norm = 0.0f;
        float level = floorDb;
        float positiveLevel = floorDb;
        float energy = 0.0f;
        float variance = 0.0f;
        float standardDeviation = 0.0f;
        float centroid = -1.0f;
        float spread = -1.0f;
        float sumNearCentroid = 0.0f;
        float energyCentroid = -1.0f;
        float energySpread = -1.0f;
        float energyNearCentroid = 0.0f;
        float flatness = floorDb;
        float runningSum = 0.0f;
        float runningEnergy = 0.0f;
        float runningStandardDeviation = 0.0f;
        float meanAbsDeviationOverStd = 0.0f;
    };

    // One set of cepstral coefficients with their statistics and outlier flags.
    struct CepstrumSet
    {
        juce::Array<float> mfcc;
        FrameStats stats;
        juce::Array<bool> outliers;
    };

    explicit FFT_Frame(int resolution);

    void set_FFT_Res(int resolution, int melBands);
    void clear();
    void copyFrom(FFT_Frame* other);

    void setTimeData(juce::Array<float>& data);
    void setSpectrum(juce::Array<std::complex<float>>& newSpectrum);
    void calculateConjugate();

    void calculateOnsetSample();
    void moveOnsetForward() { calculateOnsetSample(); }
    void buildGrain(SpectrumAnalyser* engine);

    static void refreshTimeStats(const juce::Array<float>& values, FrameStats& stats);
    static void refreshStats(const juce::Array<float>& values, FrameStats& stats);
    void refreshSpectrumStats(const juce::Array<std::complex<float>>& values, FrameStats& stats) const;

    void calculateChangeFrom(FFT_Frame& previous, int hop);
    void calculateMelSpectrum(int bands, float sampleRate);
    void calculateMelChange(FFT_Frame& previous, float);
    // Twice the DCT-II of the first engine-size / 2 log-mel values, through the engine's transform.
    void calculateMFCC(SpectrumAnalyser* engine, juce::Array<float>& mel, bool second, juce::Array<float>& scratch, juce::Array<std::complex<float>>& scratchSpectrum);

    void calculateCrossCorrelation(FFT_Frame& other);
    void calculateConvolution(FFT_Frame& other);
    void calculateMelXCorrelation(FFT_Frame& other, juce::Array<std::complex<float>>& out);
    void calculatePitch(float) {}
    // Median of each bin's neighbourhood of the spectrum by magnitude (windows read the unfiltered
    // spectrum; an even window takes its upper middle value).
    void applyMedianFilter(int width);

    int getNumBins() const noexcept { return bins.size(); }

    juce::Array<float> timeData;
    juce::Array<float> onsetFunction;
    float measureStart = 0.0f, measureLength = 0.0f; // fractions of the measure
    bool fresh = true;
    juce::Array<std::complex<float>> spectrum;
    juce::Array<float> magnitudeChange;
    FrameStats spectrumStats;
    FrameStats magnitudeChangeStats;
    bool hasGrain = false;
    juce::Array<float> grain;
    juce::Array<std::complex<float>> grainSpectrum, grainConjugate;
    FrameStats grainStats;
    juce::Array<std::complex<float>> productSpectrum;
    juce::Array<float> melSpectrum, melChange;
    FrameStats melStats, melChangeStats;
    juce::Array<float> melPhases;
    CepstrumSet cepstrum, secondCepstrum;
    juce::Array<FFT_Bin> bins;
    int onsetSample = 0;

private:
    void resetContent();
};
