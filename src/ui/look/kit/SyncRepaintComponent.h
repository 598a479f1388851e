#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <utility>
#include <vector>

// Makes a component's picture fade out near its borders. The fade is a share of the shorter side,
// 40 px at most; one mask per size is kept, and each frame scales only the faded pixels near the
// border of the component's own picture in place. Message thread.
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    static constexpr float defaultFadeFraction = 0.03f;
    static constexpr int maxFadeWidth = 40;
    // Size of the process-wide mask the per-size masks are scaled from.
    static constexpr int sharedMaskSize = 128;

    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    void applyEffect(juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;
    // Fades an ARGB picture where it is, with the mask of its size (made when the size changes);
    // from a row on, only that row and those below it.
    void fadeInPlace(juce::Image& image, int fromRow = 0);

    // The fade width for a picture of w x h: min(trunc(w f), trunc(h f)), at most 40.
    static int fadeWidthFor(int width, int height, float fraction);
    // Scales each premultiplied pixel of `image` (ARGB) by the mask value v: 255 keeps it, 0 clears
    // it, anything else multiplies the four channels by (v + 1) / 256.
    static void applyMask(juce::Image& image, const juce::Image& mask);
    // Builds the process-wide 128 x 128 mask: 0 at the border, rising in ten soft steps to 255.
    static juce::Image makeSharedMask();

    float fadeFraction = defaultFadeFraction;

    // How often the cached mask was rebuilt (a size or fraction change).
    int getMaskBuildCount() const noexcept { return maskBuilds; }
    const juce::Image& getCachedMask() const noexcept { return cachedMask; }
    // The largest centred rectangle (the bounds less one inset all round) where the mask of a
    // w x h picture is 255, so a fade leaves those pixels as they are; the mask is made for that
    // size if it is not the cached one. Empty when there is none.
    juce::Rectangle<int> keptAreaFor(int w, int h);

private:
    void rebuildMask(int w, int h);
    static int sharedKeptInset(const juce::Image& shared);
    void findKeptSpans();
    // applyMask with the cached mask, skipping each row's run of kept pixels.
    void applyCachedMask(juce::Image& image, int fromRow = 0) const;

    juce::Image cachedMask;
    // Per row of the cached mask: the columns [first, second) where it is 255 (empty: none).
    std::vector<std::pair<int, int>> keptSpans;
    int cachedWidth = 0, cachedHeight = 0;
    float cachedFraction = 0.0f;
    int maskBuilds = 0;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EdgeFadeFilter)
};

// A frame that blends a light of its own over everything it holds once its children have painted.
// A child with opaque pixels may blend that light into its own picture for a part of itself; the
// frame then leaves that part out of its light for the rest of the current paint. Over opaque
// pixels both orders give the same pixels, and the child's blend costs less than JUCE's. Message
// thread, only from within a paint of the frame.
class OverlayLightSource
{
public:
    virtual ~OverlayLightSource() = default;
    // The light at the frame's own size, one to one (null when it cannot be handed over now), and
    // in `area` (frame coordinates) what part of it the child must blend itself; the frame shrinks
    // or empties `area` to what it can leave out.
    virtual const juce::Image* takeLightFor(juce::Rectangle<int>& area) = 0;
};

// One window's vertical blanks as the components that repaint on them see them. A blank that
// comes late after a blank at which any of them asked for a repaint means that frame took longer
// than a blank. JUCE's message loop on Linux goes on taking messages as long as its queue holds
// one, and its timer thread posts the next blank as soon as a late frame is done (and posts again
// every 300 ms of a frame that takes longer, so such a frame leaves blanks queued behind it), so
// frames that always overran would keep the loop from ever reading the window system's events
// (the editor would stop answering the mouse). After such a frame none of the window's components
// asks for anything for as long as the frame overran: the queued blanks pass as short frames, the
// queue empties and the loop gets out. Message thread.
class BlankClock
{
public:
    // The clock of the window `component` is on (its own `fallback` while it has no window).
    static BlankClock& of(juce::Component* component, BlankClock& fallback);

    // A blank reached a component at `now` seconds; `lastSeen` is the component's own record of
    // the blank it saw last (-1 at first), updated here. Every component of the window sees each
    // blank once, so one that sees a second call within the blank it saw last begins the next.
    void noteCall(double now, int& lastSeen) noexcept;
    // Whether the window's components hold off at the current blank: it came late after a
    // repaint, or the frame before it overran by more than the time since.
    bool isHeld() const noexcept { return held; }
    // A component of the window asks for a repaint at the current blank.
    void noteRepaintAsked() noexcept { askedNow = true; }

    // The blank's usual spacing, measured after blanks that asked for nothing (0 until then).
    double getTypicalGap() const noexcept { return typicalGap; }
    // After a repaint, a gap more than this many times the usual one counts as late.
    static constexpr double lateFactor = 1.5;
    // The longest spacing of blanks a display gives (20 a second), in seconds.
    static constexpr double longestSpacing = 0.05;

private:
    int blank = 0;
    double blankStart = -1.0, typicalGap = 0.0, holdUntil = -1.0;
    bool askedNow = false, held = false;
};

// When a component whose picture changes all the time may ask for a repaint, one vertical blank at
// a time: at most `rate` times a second, and never while its window's clock holds off.
// Message thread.
class BlankPacer
{
public:
    // One blank at `now` seconds: true when a repaint is due (it then counts as made at `now`).
    bool repaintDue(BlankClock& clock, double now, float rate) noexcept;
    // Notes a blank that asks for no repaint (a disabled component's).
    void noteBlank(BlankClock& clock, double now) noexcept { clock.noteCall(now, lastSeen); }

    double getLastRepaintTime() const noexcept { return lastRepaintTime; }

    // The clock of a component that has no window.
    BlankClock ownClock;

private:
    double lastRepaintTime = 0.0;
    int lastSeen = -1;
};

// A component that repaints in step with the display's vertical blank, paced by a BlankPacer, for
// graphs and meters whose data other threads produce. Its blanks also raise the
// process-wide uiAlive flag, even while it is disabled; a disabled one asks for no repaints.
// Message thread.
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    static constexpr float defaultRate = 40.0f;

    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    // One vertical blank. JUCE's attachment gives no timestamp, so the step reads the
    // high-resolution clock itself; the argument is not used.
    void vb_update(double timestamp);

    // Puts the edge fade on (the component becomes non-opaque) or takes any component effect off.
    // The first call in the process, whatever the argument, builds the shared fade mask.
    // byPaint: no component effect; the component's paint draws its picture into an image of its
    // own and fades it with getEdgeFade().fadeInPlace (for a component that repaints all of itself
    // often: it spares the picture JUCE would make and clear for the effect on every paint).
    void setEdgeFadeEnabled(bool enabled, bool byPaint = false);
    bool isEdgeFadeByPaint() const noexcept { return fadeByPaint; }

    EdgeFadeFilter& getEdgeFade() noexcept { return edgeFade; }
    double getLastRepaintTime() const noexcept { return pacer.getLastRepaintTime(); }

protected:
    // The part of the component that changes from blank to blank (all of it unless a component
    // knows better): the blanks repaint only that.
    virtual juce::Rectangle<int> getLiveArea() { return getLocalBounds(); }

public:
    float rate = defaultRate;

private:
    EdgeFadeFilter edgeFade;
    bool fadeByPaint = false;
    juce::VBlankAttachment vblank;
    BlankPacer pacer;
    juce::SharedResourcePointer<MySharedData> syncSharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SyncRepaintComponent)
};

// The same pacing for a component that derives from another framework class: it repaints the
// target from the target's vertical blank, paced as above, and asks for nothing
// while the shared noGraphPainting switch is on. Lives exactly as long as its target (a base or a
// member of it). Message thread.
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy(juce::Component* target);
    ~SyncRepaintProxy();

    // One blank at `timestamp` seconds. The attachment passes the high-resolution clock's reading.
    void vb_update(double timestamp);

    double getLastRepaintTime() const noexcept { return pacer.getLastRepaintTime(); }

    float rate = SyncRepaintComponent::defaultRate;

private:
    juce::VBlankAttachment vblank;
    BlankPacer pacer;
    juce::Component* target;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE(SyncRepaintProxy)
};
