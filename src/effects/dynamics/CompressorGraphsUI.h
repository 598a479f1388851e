#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "framework/MySharedData.h"
#include "ui/look/kit/SyncRepaintComponent.h"

class CompressorProcessor;

// The compressor's static curve over -60..0 dB in and out, with the recent (detector, output)
// pairs as a fading trail, level strips at both edges, the threshold line and a marker with the
// gain change of the newest pair. Pressing sets "Threshold" from the row and "Ratio" from the
// column; dragging moves both.
//
// Message thread only. The graph is the only reader of the compressor's detectorLevelQueue and
// outputLevelQueue, so one compressor shows one curve at a time.
class TransferCurve : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numCells = 60;
    static constexpr int minSize = 30;

    explicit TransferCurve(CompressorProcessor* compressor);
    ~TransferCurve() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Both axes: 0 at 0 dB, 1 at -60 dB on a 1.5-power scale.
    float get_dB_for_prop(float p) const;
    float get_prop_for_db(float dB) const;
    float get_dB_for_X(float x) const;
    float get_X_for_db(float dB) const;
    float get_dB_for_Y(float y) const;
    float get_Y_for_db(float dB) const;
    void refreshCurve();
    void paintInfo(juce::Graphics&) {}

    // What tests read.
    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    const juce::Array<float>& getInputBar() const noexcept { return inputBar; }
    const juce::Array<float>& getOutputBar() const noexcept { return outputBar; }
    int getReadPosition() const noexcept { return readPosition; }
    bool isShowingB() const noexcept { return showingB; }
    const juce::Image& getImageA() const noexcept { return imageA; }
    int getNumBarStops() const noexcept { return inputBarGradient.getNumColours(); }
    juce::Point<float> getMarker() const noexcept { return marker; }

private:
    CompressorProcessor* compressor;
    juce::Image imageA, imageB;
    bool showingB = false;
    juce::Array<float> inputLevels, outputLevels;
    int readPosition = 0;
    juce::Array<float> inputBar, outputBar;
    juce::ColourGradient inputBarGradient, outputBarGradient;
    float minDb = -60.0f;
    float skew = 1.5f;
    juce::Path curvePath;
    // The marker's place as proportions (input across, output down); kept when a paint reads no pair.
    juce::Point<float> marker{0.0f, 1.0f};
    bool hasMarker = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TransferCurve)
};

// The compressor's recent history scrolling right to left: the input and output RMS levels over
// the lower (level) area, the gain change over the upper (gain) area, and behind them the level
// area shaded from the gain law around the threshold. While its "i" toggle is on or the pointer is
// pressed it overlays grids, labels, the threshold line and the separator grip, and readouts when
// the history stands still. Dragging the threshold line sets "Threshold", dragging the separator
// (with "i" on) shares the height, and the zoom handle sets the compressor's meterRate.
//
// Message thread only; the only reader of historyInQueue, historyOutQueue and gainDbQueue.
class CompHistGraph : public SyncRepaintComponent
{
public:
    static constexpr int minSize = 30;
    static constexpr int initialHistory = 500;

    // The zoom handle in the top right corner: dragging right or up raises meterRate.
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton(CompressorProcessor* compressor);
        ~ZoomButton() override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        // Half the icon's side for the current rate.
        float getIconHalfSize() const;

    private:
        CompressorProcessor* compressor;
        float dragStartRate = 0.0f;
    };

    explicit CompHistGraph(CompressorProcessor* compressor);
    ~CompHistGraph() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void triggerRefresh() { needsRedraw = true; }
    float getThresholdY() const;
    float get_Y_for_dB(float dB) const;
    float get_dB_for_Y(int y) const;
    float get_Y_for_GR(float gainDb) const;
    void refreshGraph();
    void paintInfo(juce::Graphics& g);

    // The background's alpha factor for a row's level (mode, threshold and law as now).
    float getShadeFactor(float levelDb) const;

    bool needsRedraw = true;
    float separator = 0.33f;

    // What tests read.
    int getHistorySize() const noexcept { return historySize; }
    int getWritePosition() const noexcept { return writePosition; }
    const juce::Array<float>& getInputHistory() const noexcept { return inputHistory; }
    const juce::Array<float>& getGainHistory() const noexcept { return gainHistory; }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }
    ZoomButton& getZoomButton() noexcept { return zoomButton; }
    // The level and gain label values the last overlay drew.
    const juce::Array<int>& getDrawnLevelLabels() const noexcept { return drawnLevelLabels; }
    const juce::Array<int>& getDrawnGainLabels() const noexcept { return drawnGainLabels; }
    const juce::Array<int>& getDrawnGainGrid() const noexcept { return drawnGainGrid; }
    const juce::StringArray& getDrawnReadouts() const noexcept { return drawnReadouts; }

private:
    float thresholdDb() const;
    bool isLive() const;
    bool mouseHeld() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    CompressorProcessor* compressor;
    juce::Image historyImage;
    juce::Array<float> inputHistory, outputHistory, gainHistory;
    int historySize = initialHistory;
    int writePosition = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    float minDb = -60.0f;
    float dragStartThreshold = -1.0f;
    bool draggingSeparator = false;
    // The pointer's column from its last event over the graph; -1 once it has left.
    int pointerX = -1;
    ZoomButton zoomButton;
    juce::TextButton infoButton{"i"};

    juce::Array<int> drawnLevelLabels, drawnGainLabels, drawnGainGrid;
    juce::StringArray drawnReadouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompHistGraph)
};
