#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// Which side of a component a bevel strip lies along.
enum Edge
{
    topEdge = 0,
    rightEdge = 1,
    bottomEdge = 2,
    leftEdge = 3
};

// A closed strip about 4 px wide along one edge of the component (local coordinates), nudged a
// fraction of a pixel away from the screen's centre so the light seems to come from the middle.
juce::Path getBevelPath(juce::Component* component, Edge edge, float unused);

// The live spectrum of one analyser, rendered on its own thread ("FFT_Render_Thread") into
// off-screen images that fade, drift up and to the right, and lose their colour when the audio
// stops, with a crisp outline of the held bands on top. The owner calls setSize when its graph
// is resized and paintOn from its own painting.
//
// Threads: the audio thread only feeds the analyser. The render thread drains and transforms the
// analyser and does all image work, on its bands, its gradient copy and the back display image
// (which the painting side never reads); it takes the view's lock only to pick the images and copy
// the gradient, and to swap the front and back images. The message
// thread calls setSize, setGradient, setHighlight, setFadeMultiple and paintOn; setSize makes the
// display images under the lock and bumps a size generation that makes the render thread re-make
// its own buffers (and drop a pass that straddled the change). The analyser must outlive the view.
class FFTGraphView : public juce::Thread
{
public:
    // The render threads wake on the millisecond counter's multiples of this, so the views of one
    // graph (fed by the same blocks) finish their passes together and a picture between two such
    // moments shows nothing new.
    static constexpr int passIntervalMs = 20;
    static constexpr int idleWaitMs = 250;
    static constexpr int minImageSize = 20;
    static constexpr int maxImageSize = 1024;
    static constexpr int minBands = 128;
    static constexpr int maxBands = 512;
    static constexpr float maxLevel = 100.0f;

    // The panel choosing what a spectrum display shows, how it is coloured and how long an
    // analysis is. Message thread.
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions(FFTProcessor* analyser);
        ~GraphOptions() override;

        void refreshUI();
        void resized() override;
        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override { repaint(); }
        void mouseExit(const juce::MouseEvent&) override { repaint(); }

        juce::Button* getDisplayButton(int i) { return displayRow[i]; }
        juce::Button* getColourButton(int i) { return colourRow[i]; }
        juce::Button* getLengthButton(int i) { return lengthRow[i]; }

        std::function<void(int, int)> callback;
        int displayChoice = 0, colourChoice = 0, lengthChoice = 0;

    private:
        FFTProcessor* analyser;
        juce::OwnedArray<juce::Button> displayRow, colourRow, lengthRow;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GraphOptions)
    };

    static juce::ColourGradient buildSpectrumGradient();

    explicit FFTGraphView(FFTProcessor* analyser);
    ~FFTGraphView() override;

    void setSize(int width, int height);
    void setGradient(juce::ColourGradient gradient);
    void setHighlight(juce::Colour colour, float centre, float halfWidth);
    void setFadeMultiple(float multiple) { fadeMultiple.store(multiple); }
    // Whether the owner shows this view now. A hidden view's thread renders nothing and wakes only
    // every idleWaitMs (so a stop is seen in time) until it is shown again, which wakes it at once.
    void setShown(bool isShown);
    bool isShown() const noexcept { return shown.load(); }
    void paintOn(juce::Graphics& g);
    // What paintOn draws, straight into an ARGB picture that spans the display area (of any
    // size): the image is enlarged by repeating pixels and blended over the picture, which costs
    // a fraction of a transformed image fill. Returns the first picture row it may have changed
    // (the picture's height when it drew nothing).
    int paintInto(juce::Image& picture);

    void run() override;

    // Owner-set display state.
    std::atomic<bool> differenceFlag{false};
    std::atomic<float> diffLowest{-24.0f}, diffHighest{24.0f};
    GraphOptions options;

    //==============================================================================================
    // Read by tests and the benchmark.
    int getImageWidth() const noexcept { return imageWidth.load(); }
    int getImageHeight() const noexcept { return imageHeight.load(); }
    int getDisplayWidth() const noexcept { return displayWidth.load(); }
    int getDisplayHeight() const noexcept { return displayHeight.load(); }
    int getBandCount() const noexcept { return bandCount.load(); }
    float getActivityLevel() const noexcept { return activity.load(); }
    bool isActive() const noexcept { return activeFlag.load(); }
    float getFadeMultiple() const noexcept { return fadeMultiple.load(); }
    // Rendered passes, skipped passes and the render thread's CPU time spent in rendered passes.
    int getPassCount() const noexcept { return passes.load(); }
    // How often the thread woke from a wait, shown or not.
    int getWakeCount() const noexcept { return wakes.load(); }
    int getSkippedCount() const noexcept { return skipped.load(); }
    double getPassCpuSeconds() const noexcept { return cpuSeconds.load(); }
    // Changes whenever what paintInto and paintOn draw may have changed: a finished pass, a new
    // size, gradient or highlight. A picture that read it before painting the view and reads the
    // same again would paint the view exactly as it did.
    std::uint64_t getPictureGeneration() const noexcept { return pictureGeneration.load(); }
    // Copies of what the last finished pass left, taken under the lock.
    std::vector<float> getHeldBands() const;
    juce::Image getFrontImageCopy() const;
    juce::Rectangle<float> getFrontOutlineBounds() const;
    juce::ColourGradient getDisplayGradient() const;
    juce::ColourGradient getImageGradient() const;

    // One pass of the loop without the wait (the loop calls it; benchmarks may too, while the
    // thread is not running). Returns false when the pass was skipped.
    bool renderPass();

private:
    void placeGradients();
    void remakeRenderBuffers(int generation);

    FFTProcessor* const analyser;

    // Render-thread state.
    std::vector<float> latest, latestCopy, held;
    // The outline's drawn points, which the spectrum's glow fills down to the bottom.
    std::vector<juce::Point<float>> fillPoints;
    juce::ColourGradient renderGradient;
    juce::Random random;
    int renderGeneration = -1;
    int renderWidth = 0, renderHeight = 0, renderBands = 0;

    // Shared under the lock.
    juce::CriticalSection lock;
    juce::Image displayImages[2];
    juce::Path outlines[2];
    // The highest point each outline draws (its two one-point sub-paths left out); +inf when none.
    float outlineTops[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    std::vector<float> publishedHeld;
    juce::ColourGradient imageGradient, displayGradient;

    std::atomic<int> frontIndex{0};
    std::atomic<float> activity{0.0f};
    std::atomic<float> fadeMultiple{0.9f};
    std::atomic<bool> stopFlag{false}, activeFlag{true}, shown{true};
    std::atomic<int> displayWidth{300}, displayHeight{300}, imageWidth{150}, imageHeight{150};
    std::atomic<int> bandCount{0};
    std::atomic<int> sizeGeneration{0};
    std::atomic<bool> sized{false};
    std::atomic<int> passes{0}, skipped{0}, wakes{0};
    // Bumped under the lock with what paintInto reads.
    std::atomic<std::uint64_t> pictureGeneration{0};
    std::atomic<double> cpuSeconds{0.0};

    JUCE_DECLARE_WEAK_REFERENCEABLE(FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FFTGraphView)
};
