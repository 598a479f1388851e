#pragma once

#include "framework/InternalPlugin.h"
#include "parameters/MidiParam.h"
#include "ui/graphs/GraphSupport.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Base of the graphs that show two parameters at once and set both by dragging: X runs across,
// Y runs up. A derived graph renders its picture into one of two bounded off-screen images in
// refreshGraph(); the child canvas repaints in step with the display, stretches the current image
// over the graph and draws markers for where the parameters and their modulation sit.
//
// Parameters and the plug-in are held by weak reference: once deleted they read as unbound.
// Message thread only; the values shown are read lock-free from the parameters' shared values.
class XY_Graph : public ColorShiftingComponent
{
public:
    static constexpr int maxImageWidth = 1280;
    static constexpr int maxImageHeight = 720;
    static constexpr int initialImageSize = 500;

    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas(XY_Graph& owner);
        void paint(juce::Graphics& g) override;
        void resized() override;

        // Whether the opaque middle stands in front of the canvas (for tests).
        bool isMiddleShown() const noexcept { return middle.isVisible(); }
        juce::Rectangle<int> getMiddleBounds() const noexcept { return middle.getBounds(); }
        // Off, the canvas paints all of itself as it would without the middle (for tests).
        void setMiddleAllowed(bool allowed);
        // Off, every blank repaints the whole canvas (for tests).
        void setPartialRepaintAllowed(bool allowed) { partialAllowed = allowed; }
        // Blanks that repainted only the rows below the top the spectra reached, and the first
        // row the last paint composed afresh (0: all of them).
        int getPartialRepaints() const noexcept { return partialRepaints; }
        int getLastComposedRow() const noexcept { return lastComposedRow; }
        int getWholeComposes() const noexcept { return wholeComposes; }
        // What the canvas keeps to paint from, and the same composed afresh from the picture the
        // last paint used (for tests); whether a picture made at a blank still waits for its paint.
        const juce::Image& getComposite() const noexcept { return composite; }
        juce::Image composeAfresh();
        bool hasPictureAhead() const noexcept { return pictureAhead; }

    protected:
        // With everything above the spectra the same as in the last picture, the blank makes the
        // picture and repaints only the rows from the first one that changed.
        juce::Rectangle<int> getLiveArea() override;

    private:
        // The middle of the faded picture, which the fade leaves opaque, painted by a child in
        // front of the canvas: JUCE then paints nothing behind it there (neither the canvas's
        // own paint nor the backgrounds of the frame and panels holding it), and the picture
        // lands there as a plain copy. Shown only while the picture is opaque there and drawn
        // one to one; it takes no mouse and no focus.
        class OpaqueMiddle : public juce::Component
        {
        public:
            explicit OpaqueMiddle(GraphCanvas& c);
            void paint(juce::Graphics& g) override;

        private:
            GraphCanvas& canvas;
        };
        void updateMiddle();
        bool middleWanted() const;

        // The picture, the markers and labels and the sheen: onto g, or (into set) into that image
        // of the canvas at the display's pixel scale. Into the image, from row `fromRow` down when
        // the kept overlay is used (it returns true then, with `fromRow` 0 if the overlay was made
        // anew; false when it drew all rows).
        bool paintLayers(juce::Graphics& g, juce::Image* into, bool enabled, int& fromRow);
        // Whether the kept overlay stands for the info and the sheen as they are now.
        bool overlayIsCurrent();
        void paintMarks(juce::Graphics& g, bool enabled);
        // Blends the frame's light into the faded picture's opaque middle where nothing painted
        // after the canvas covers it, and tells the frame so (one to one only); where the middle
        // child stands, the child does this as it paints.
        void takeFrameLight(juce::Image& image, int fromRow);
        // Tells the frame which parts of `within` (canvas coordinates) take its light here and
        // returns the light, with `offset` the canvas's place in it; null when none is handed over.
        const juce::Image* takeFrameLightParts(const juce::RectangleList<int>& within, juce::RectangleList<int>& parts, juce::Point<int>& offset);

        // The kept info with the sheen blended over it, made again when either changes; null
        // when the info is not kept.
        const juce::Image* keptOverlay(bool enabled, const juce::Image& light);

        XY_Graph& owner;
        ovlin::graphs::ScreenSheenCache sheen;
        juce::Image overlay;
        const juce::Image* overlayInfo = nullptr;
        std::uint64_t overlayInfoGeneration = 0, overlaySheenGeneration = 0, overlayMakes = 0, overlayMadeAt = 0;
        // What the canvas draws before it is faded, kept from paint to paint.
        juce::Image composite;
        OpaqueMiddle middle{*this};
        bool middleUpdatePosted = false;
        bool middleAllowed = true;
        // The picture made at the last blank (not yet painted) and the first row it changed; the
        // composite is whole when every row holds what composing the last picture gives.
        bool pictureAhead = false, compositeWhole = false, partialAllowed = true;
        int pendingRow = 0, partialRepaints = 0, lastComposedRow = 0, lastPictureIndex = 0, wholeComposes = 0;
        // A paint whose clip left out rows the picture it showed had changed (a repaint of a
        // widget over the graph, which made a picture of its own): the window holds an older
        // picture there, so the next blank repaints every row, whatever the pictures differ in.
        bool windowBehind = false;
    };

    XY_Graph(InternalPlugin* plugin, int xIndex, int yIndex);
    ~XY_Graph() override;

    void linkXY(MidiParam* x, MidiParam* y);
    void linkXY(InternalPlugin* plugin, int xIndex, int yIndex);

    virtual void refreshGraph() = 0;
    // Whether every picture refreshGraph draws is opaque (an opaque background under everything).
    virtual bool hasOpaquePicture() const { return false; }
    virtual bool isGraphEnabled();
    virtual void paintInfo(juce::Graphics&) {}
    // The info as a kept ARGB overlay at the graph's size, when paintInfo one to one draws exactly
    // it, with a generation that changes whenever it is drawn anew; null otherwise.
    virtual const juce::Image* getKeptInfo(std::uint64_t& generation)
    {
        juce::ignoreUnused(generation);
        return nullptr;
    }
    // After a picture: whether it differs from the picture before it only from row `top` down
    // (false when it may differ anywhere).
    virtual bool getChangedRowsFrom(int& top)
    {
        juce::ignoreUnused(top);
        return false;
    }
    virtual float pixelXToParam(float x);
    virtual float pixelYToParam(float y);
    virtual float paramToPixelX(float v);
    virtual float paramToPixelY(float v);

    void refreshCanvas();
    void paint_XY_Indicators(juce::Graphics& g);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics&) override {}
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }
    InternalPlugin* getPlugin() const { return plugin.get(); }
    GraphCanvas& getCanvas() noexcept { return *canvas; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }
    const juce::Image& getImage(int index) const noexcept { return images[index & 1]; }
    int getCurrentImageIndex() const noexcept { return currentImage; }
    bool hasPicture() const noexcept { return hasPictureFlag; }
    float getFps() const noexcept { return fps; }
    // How many times the canvas called refreshGraph (tests and the benchmark count them).
    int getRefreshCount() const noexcept { return refreshCount; }

    bool indicatorFlag = true;
    bool infoFlag = true;

protected:
    juce::SharedResourcePointer<MySharedData> graphSharedData;
    juce::WeakReference<InternalPlugin> plugin;
    juce::Time lastFrameTime{0};
    float fps = 0.0f;
    juce::WeakReference<MidiParam> xParam, yParam, triggerParam;
    juce::Image images[2];
    int currentImage = 0;
    bool hasPictureFlag = false;
    juce::TextButton infoButton{"i"};
    std::unique_ptr<GraphCanvas> canvas;
    int refreshCount = 0;

    // The image the canvas does not show now (derived graphs draw into it).
    juce::Image& backImage() noexcept { return images[1 - currentImage]; }
    juce::Image& frontImage() noexcept { return images[currentImage]; }
    void setCurrentImage(int index) noexcept { currentImage = index & 1; }

private:
    void bindByIndex(InternalPlugin* p, int xIndex, int yIndex);
    void setFromPosition(juce::Point<float> p);

    JUCE_DECLARE_WEAK_REFERENCEABLE(XY_Graph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XY_Graph)
};
