#pragma once

#include "ui/look/PixelRows.h"

#include "dsp/filters/processors/OvlinEQAP.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/XY_Graph.h"

#include <functional>
#include <vector>

// The equaliser's frequency graph. Frequency runs across on the mel axis (20 Hz .. 20 kHz), gain
// runs up in dB on an axis that fits itself to the curves, and every band in use is a handle to
// press, drag and double-click. Under the handles: each band's and the combined response, the
// live input, output and difference spectra (rendered by their views' own threads) and a grid.
//
// It takes the processor it is given and nothing of the editor around it, so other editors can
// show it on their own equaliser (onFocusChange tells them when the focused band moved).
//
// A band's gain is drawn on a fixed 48 dB scale (its normalised value g stands for 48 g - 24 dB)
// whatever the parameter's own range, so every band type lines up on one axis.
//
// Message thread only; the analysers' spectra reach it through the views.
class ParaFreqGraph : public XY_Graph, public juce::ChangeBroadcaster
{
public:
    static constexpr float hitRadius = 16.0f;
    static constexpr int holdPictures = 30;
    static constexpr int minHeightForFftButton = 101;
    // The analysis lengths of the options panel's three length choices.
    static constexpr int analysisLengthsMs[3] = {50, 100, 250};

    explicit ParaFreqGraph(OvlinEQAP* processor);
    ~ParaFreqGraph() override;

    // Focuses a band (or none with -1): the processor follows, the axes bind to the band's
    // frequency and gain, and a change message goes out.
    void setFocusedFilter(int band);
    int getFocusedFilter() const noexcept { return focusedBand; }

    // A band's set point (set) or its live point with modulation (not set), in pixels.
    juce::Point<float> getFilterXY(int band, bool set);
    // The row of a band's current gain.
    float getFilterY(int band);
    float getGainforY(float y);
    float pixelXToParam(float x) override;
    float pixelYToParam(float y) override;

    juce::String getName() { return "Magnitude"; }

    void refreshGraph() override;
    // The picture starts from the look's deep background: opaque unless the look made it see-through.
    bool hasOpaquePicture() const override;
    void paintInfo(juce::Graphics& g) override;
    const juce::Image* getKeptInfo(std::uint64_t& generation) override;
    bool getChangedRowsFrom(int& top) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // The right-click menu of the focused band: its frequency's and its gain's parameter menus as
    // two submenus (see FreqGraphMenuCallback for the ids).
    juce::PopupMenu getBandMenu();

    // Restyles the three views for a display choice and a colour choice of the options panel.
    void styleViews(int displayChoice, int colourChoice);

    // Called on every focus change while set.
    std::function<void()> onFocusChange;

    //==============================================================================================
    // The dB axis and what the last picture drew (tests and the benchmark read them).
    float getAxisTop() const noexcept { return axisTop; }
    float getAxisBottom() const noexcept { return axisBottom; }
    int getHoldCount() const noexcept { return holdCount; }
    // Fits the axis to the processor's current curves and handles, as one picture does.
    void fitAxis();
    // The combined curve in pixels as the last picture stroked it.
    const juce::Path& getDrawnCombinedCurve() const noexcept { return drawnCombined; }
    // Which bands' curves the last picture drew.
    const std::vector<int>& getDrawnCurves() const noexcept { return drawnCurves; }
    const juce::Path& getCombinedCurve() const noexcept { return combinedCurve; }
    // Pictures that started from the kept picture of background, glow, handles and curves.
    int getKeptLayerReuses() const noexcept { return keptReuses; }
    // Off, a picture that reuses the kept layer copies all of its rows back and draws the spectra
    // again even when they are the ones it shows already (for tests).
    void setPartialKeptCopyAllowed(bool allowed) noexcept { partialKeptCopyAllowed = allowed; }
    // Pictures that reused the kept layer under spectra the picture already showed, and so left
    // it as it was (counted among the kept layer's reuses).
    int getUnchangedPictures() const noexcept { return unchangedPictures; }

    // The grid's lines: the pixel position and its label.
    struct GridLine
    {
        float position;
        juce::String label;
        bool operator==(const GridLine&) const = default;
    };
    std::vector<GridLine> getFrequencyLines();
    std::vector<GridLine> getGainLines();
    // Where a grid line's label is drawn, at labelFontHeight: a frequency's right of its line (left
    // of it where the graph's edge leaves too little room), a gain's above its line at the left.
    static constexpr float labelFontHeight = 12.0f;
    juce::Rectangle<float> frequencyLabelBox(const GridLine& line) const;
    juce::Rectangle<float> gainLabelBox(const GridLine& line) const;

    juce::TextButton& getFftButton() noexcept { return fftButton; }
    FFTGraphView::GraphOptions& getOptions() noexcept { return options; }
    FFTGraphView& getInputView() noexcept { return inputView; }
    FFTGraphView& getOutputView() noexcept { return outputView; }
    FFTGraphView& getDifferenceView() noexcept { return differenceView; }
    OvlinEQAP* getProcessor() const noexcept { return processor; }

private:
    OvlinEQAP* processor;
    int focusedBand = -1;
    juce::TextButton fftButton{"fft", "info"};
    juce::Path combinedCurve;
    FFTGraphView::GraphOptions options;
    FFTGraphView inputView, outputView, differenceView;
    float axisTop = 24.0f, axisBottom = -24.0f;
    int holdCount = holdPictures;

    juce::Image glowLayer;
    bool glowUsed = false;
    // What the glow layer was drawn from: a picture with the same redraws nothing into it.
    struct GlowSource
    {
        int band;
        bool focused;
        juce::uint32 colour;
        juce::Point<float> live;
        juce::Path curve;
        bool operator==(const GlowSource& o) const
        {
            return band == o.band && focused == o.focused && colour == o.colour && live == o.live && curve == o.curve;
        }
    };
    std::vector<GlowSource> glowSources;
    juce::AffineTransform glowTransform;
    // The graph's size at the last picture, to tell a resize in progress.
    juce::Point<int> lastPictureSize;
    float glowZero = 0.0f;
    juce::Path drawnCombined;
    std::vector<int> drawnCurves;

    // The picture up to the spectra (background, glow, handles and curves), kept while nothing
    // it shows changes: over live spectra a picture then starts as a copy of it.
    struct BandLook
    {
        int band;
        bool enabled, focused;
        juce::uint32 colour;
        juce::Point<float> live, set;
        juce::Path curve;
        bool operator==(const BandLook&) const = default;
    };
    struct KeptSource
    {
        int width = 0, height = 0;
        juce::uint32 background = 0, text = 0;
        juce::AffineTransform toPixels;
        float zero = 0.0f;
        std::vector<BandLook> bands;
        juce::Path combined;
        bool operator==(const KeptSource&) const = default;
    };
    // The grid and its labels, drawn once per size, axis and colour and blended over each picture.
    struct InfoSource
    {
        int width = 0, height = 0;
        juce::uint32 text = 0;
        std::vector<GridLine> frequencies, gains;
        bool operator==(const InfoSource&) const = default;
    };
    juce::Image infoLayer;
    ovlin::look::PixelRuns infoRuns;
    std::uint64_t infoGeneration = 0;
    // What the last two pictures drew over the kept layer: the first row the spectra reached in
    // each, and whether the last one reused the kept layer of the one before.
    int spectraTop = 0, previousSpectraTop = 0;
    bool pictureReusedKept = false, pictureMade = false;
    // Whether the picture (images[0]) holds the kept layer in every row above spectraTop.
    bool pictureHoldsKept = false, partialKeptCopyAllowed = true;
    // The views' picture generations the picture's spectra were drawn at (the display choice with
    // them): over the same kept layer, a picture at the same ones is the picture there already.
    struct SpectraSource
    {
        int display = -1;
        std::uint64_t input = 0, output = 0, difference = 0;
        bool operator==(const SpectraSource&) const = default;
    };
    SpectraSource drawnSpectra;
    // The last picture found nothing new to draw and left the picture as it was.
    bool pictureUnchanged = false;
    int unchangedPictures = 0;
    // Draws the kept grid and labels again when what they show or the size changed.
    void updateInfoLayer();
    InfoSource infoSource;
    void drawInfo(juce::Graphics& g, juce::Colour text, const std::vector<GridLine>& frequencies, const std::vector<GridLine>& gains);

    juce::Image keptLayer;
    KeptSource keptSource;
    bool keptValid = false;
    int keptReuses = 0;

    // A press on a handle started a drag that has not ended.
    bool dragging = false;
    // Moves the focused band's set point under the pointer (its real value, inverted or not).
    void moveBandTo(juce::Point<float> p);
    // The axis the current curves and handles ask for, before any holding or easing.
    void axisTargets(float& top, float& bottom) const;

    bool isSetBand(int band) const;
    MidiParam* freqParam(int band) const;
    MidiParam* gainParam(int band) const;
    float axisRange() const noexcept;
    float yForNormalisedGain(float g) const;
    juce::AffineTransform curveTransform() const;
    // Gives the three views the focused band's highlight (its colour, its place, its slope's width).
    void highlightViews(int band, juce::Colour colour, juce::Point<float> live);
    void strokeCurve(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width);
    // Draws a band's handles and curve (`draw` off: only what the picture tells the views and
    // tests: the drawn-curve list and the focused band's highlight).
    void drawBand(juce::Graphics& g, int band, const juce::AffineTransform& toPixels, bool draw = true);
    // Fills the band's curve with its glow into the half-size glow layer.
    void addGlow(int band, const juce::AffineTransform& toPixels);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParaFreqGraph)
};
