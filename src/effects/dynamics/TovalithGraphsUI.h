#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "modulation/Curve.h"
#include "ui/look/kit/SyncRepaintComponent.h"

class TovalithAP;

// The transfer-curve editor of the dynamics effect: one bank's curve on a plane of detected input
// level (across) and output level (up), both -60..0 dB on a warped scale, with the live
// (input, output) readings as a fading trail, two level strips at the edges, a dB grid, the other
// bank as a ghost while morphing is on and the morphed curve. Nodes are added by double-clicking
// empty space, moved by dragging, removed by double-clicking them or with Delete/Backspace;
// dragging between two nodes bends their segment. Every edit goes straight into the processor's
// curve and rebuilds its response table.
//
// Message thread only. Node access takes the bank curve's own lock; the processor's display
// queues are read here as their only reader.
class CurveGraph : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater,
                   public juce::KeyListener
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numBins = 60;
    static constexpr int hitRadius = 10;
    static constexpr int stripWidth = 4;

    explicit CurveGraph(TovalithAP* processor);
    ~CurveGraph() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshCurve(); }

    // Makes `bank` the edited one; the curve shown so far becomes the ghost.
    void setSelectedBank(int bank);
    int getSelectedBank() const noexcept { return selectedBank; }
    // Rebuilds the curve path and the processor's table of the edited bank.
    void refreshCurve();

    // Pixel position of the edited bank's node at index (the last node beyond the end).
    float get_control_x(int index) const;
    float get_control_y(int index) const;

    // The warped axis: 0 at 0 dB, 1 at floorDb.
    float warp(float dB) const noexcept;
    // Pixel to node coordinates (each limited to 0..1).
    juce::Point<float> toNode(juce::Point<float> pixel) const noexcept;

    // Index of the selected node in the edited bank, -1 when none is selected (or it has left).
    int getSelectedNodeIndex() const;
    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    const juce::Path& getOtherCurvePath() const noexcept { return otherCurvePath; }
    const juce::Path& getMorphPath() const noexcept { return morphPath; }
    // Whether the last paint drew the morphed curve and the ghost.
    bool morphPathDrawn() const noexcept { return lastPaintDrewMorph; }
    bool ghostDrawn() const noexcept { return lastPaintDrewGhost; }
    const juce::Image& getTrailImage() const noexcept { return trailImage; }

    const float floorDb = -60.0f;
    const float axisPower = 1.5f;

private:
    Curve* editedCurve() const;
    int hitNode(juce::Point<int> p) const;
    void paintMorphPath(juce::Graphics& g);
    void paintInfo(juce::Graphics& g);
    void paintTrail();
    void paintNodes(juce::Graphics& g);

    TovalithAP* processor;
    Curve::ControlNode* selectedNode = nullptr;
    int selectedBank = -1;
    juce::Point<float> mouseDownPos;
    juce::Image trailImage{juce::Image::ARGB, 400, 400, true};
    // Where the trail is copied while it is shrunk; kept so no frame allocates.
    juce::Image trailScratch{juce::Image::ARGB, 400, 400, true};
    juce::Path curvePath, otherCurvePath, morphPath;
    juce::Array<float> envelopeRing, bandOutRing;
    int ringPos = 0;
    std::array<float, numBins> inputBins{}, outputBins{};
    juce::ColourGradient inputStrip, outputStrip;
    bool lastPaintDrewMorph = false, lastPaintDrewGhost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveGraph)
};

// The scrolling history of the dynamics effect, newest column at the right: the gain change above
// an adjustable separator, the input and output levels below it on the curve editor's vertical
// scale (which the effect's editor lays over this level area). An overlay ("i") adds the grid,
// labels, the separator's grip and, while a button is held or the transport stands, a readout of
// the column under the pointer. The history advances only while the transport plays and no
// button is held. Each refresh shifts the kept picture and draws only the new columns.
//
// Message thread only; the processor's level and gain queues are read here as their only reader.
class HistoryGraph : public SyncRepaintComponent
{
public:
    static constexpr float defaultSeparatorProp = 0.15f;
    static constexpr float minSeparatorProp = 0.1f, maxSeparatorProp = 0.7f;
    static constexpr int separatorGrabWidth = 30, separatorGrabDistance = 10;

    // Sets how fast the history runs: dragging right or up raises the processor's history rate.
    class ZoomButton : public juce::Component
    {
    public:
        static constexpr float ratePerPixel = 50.0f;

        explicit ZoomButton(TovalithAP* p) : processor(p) {}
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

    private:
        TovalithAP* processor;
        float dragStartRate = 0.0f;
    };

    explicit HistoryGraph(TovalithAP* processor);
    ~HistoryGraph() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override { draggingSeparator = false; }
    void lookAndFeelChanged() override { redrawAll = true; }
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Takes the new values from the queues and brings the picture up to date (from paint).
    void refreshGraph();
    void paintInfo(juce::Graphics& g);

    // Geometry for the current size.
    float getSeparatorY() const noexcept { return separatorProp * (float) getHeight(); }
    float levelToY(float dB) const noexcept;
    float gainToY(float dB) const noexcept;
    float getSeparatorProp() const noexcept { return separatorProp; }

    int getHistoryLength() const noexcept { return historyLength; }
    int getHistoryPos() const noexcept { return historyPos; }
    const juce::Array<float>& getInputHistory() const noexcept { return inputHistory; }
    const juce::Array<float>& getOutputHistory() const noexcept { return outputHistory; }
    const juce::Array<float>& getGainHistory() const noexcept { return gainHistory; }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    bool isRedrawPending() const noexcept { return redrawAll; }
    // Columns the last refresh drew (0 when it drew nothing).
    int getLastDrawnColumns() const noexcept { return lastDrawnColumns; }

    ZoomButton& getZoomButton() noexcept { return zoomButton; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }

    const float floorDb = -60.0f;

private:
    bool canRefresh() const;
    bool nearSeparator(juce::Point<int> p) const;
    float ringValue(const juce::Array<float>& ring, int index) const noexcept;

    TovalithAP* processor;
    juce::Image historyImage{juce::Image::ARGB, 400, 400, true};
    juce::Array<float> inputHistory, outputHistory, gainHistory;
    int historyLength = 500;
    int historyPos = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool redrawAll = true;
    float separatorProp = defaultSeparatorProp;
    bool draggingSeparator = false;
    int lastDrawnColumns = 0;
    ZoomButton zoomButton;
    juce::TextButton infoButton{"i", "info"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HistoryGraph)
};
