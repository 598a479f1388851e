/*
 * Renders a drifting, fading spectrum picture on a thread of its own and paints the latest one on
 * request. Each pass copies the analyser's bands, turns them into held peaks and an outline, draws
 * a faded copy of the front image plus the new spectrum into the back image, and swaps the two
 * under the lock. The painting side reads the front image, outline and gradient under that same
 * lock. A resize replaces the images and raises a generation number, by which a running pass sees
 * that its result is stale. The options panel for the view and a bevel path helper follow.
 */
#include "ui/graphs/FFTGraphView.h"

#include "ui/graphs/GraphSupport.h"

#include <time.h>
#include "framework/ThreadStop.h"

namespace
{
// Counts the calling thread's processor time, so time spent waiting is left out. Use the
// difference of two readings taken on the same thread.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// Pictures are half the display's size: a side of 800 gives 400. The first test keeps the half
// from falling under the minimum, and sides above 2047 get the maximum.
int imageSideFor(int displaySide)
{
    if (displaySide < 2 * FFTGraphView::minImageSize)
        return FFTGraphView::minImageSize;
    if (displaySide > 2047)
        return FFTGraphView::maxImageSize;
    return displaySide / 2;
}

// Moves a gradient's end points to (0, 0) and (width, 0), keeping its colours.
void spanGradient(juce::ColourGradient& g, int width)
{
    g.point1 = {0.0f, 0.0f};
    g.point2 = {(float) width, 0.0f};
}
} // namespace

//==================================================================================================
juce::ColourGradient FFTGraphView::buildSpectrumGradient()
{
    // Both ends are fully transparent, so the spectrum fades out at its edges. Between them are
    // four opaque stops, each a further 0.2 round the hue circle: i = 3 sits at 0.6 with the hue
    // turned by 0.6. The end points given here last until placeGradients moves them.
    const auto base = juce::Colours::purple.withSaturation(0.7f).withBrightness(0.65f);
    juce::ColourGradient g(base.withAlpha(0.0f), 0.0f, 0.0f, base.withRotatedHue(0.95f).withAlpha(0.0f), 500.0f, 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        g.addColour(0.2 * i, base.withRotatedHue(0.2f * (float) i).withAlpha(1.0f));
    return g;
}

FFTGraphView::FFTGraphView(FFTProcessor* a)
    : juce::Thread("FFT_Render_Thread"), options(a), analyser(a), imageGradient(buildSpectrumGradient()), displayGradient(buildSpectrumGradient())
{
    // Starting from a posted message keeps the thread from running before a constructor on the
    // message thread has finished. The weak reference is null if the view is deleted before the
    // message arrives.
    juce::WeakReference<FFTGraphView> weak(this);
    juce::MessageManager::callAsync([weak]
                                    {
                                        if (auto* view = weak.get())
                                            if (!view->isThreadRunning())
                                                view->startThread(); });
}

FFTGraphView::~FFTGraphView()
{
    // The thread uses the images, the lock and the analyser, so it has to end before any member is
    // destroyed.
    stopFlag.store(true);
    ovlin::threads::stopAndWait(*this);
    masterReference.clear();
}

void FFTGraphView::placeGradients()
{
    // Call with the lock held. The image gradient is used in picture pixels and the display
    // gradient in display pixels, hence the two widths.
    spanGradient(imageGradient, imageWidth.load());
    spanGradient(displayGradient, displayWidth.load());
}

void FFTGraphView::setSize(int width, int height)
{
    width = juce::jmax(0, width);
    height = juce::jmax(0, height);
    // Clears the picture even when the size stays the same. A width of 800 whose half lies within
    // the limits gives an image 400 wide and, within the band limits, 400 bands, one per column.
    const int iw = imageSideFor(width), ih = imageSideFor(height);
    const juce::ScopedLock sl(lock);
    displayWidth.store(width);
    displayHeight.store(height);
    imageWidth.store(iw);
    imageHeight.store(ih);
    for (auto& image : displayImages)
        image = juce::Image(juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
    // The old outlines are in the old image's coordinates and would be stretched wrongly over the
    // new one.
    outlines[0].clear();
    outlines[1].clear();
    const int bands = juce::jlimit(minBands, maxBands, iw);
    bandCount.store(bands);
    publishedHeld.assign((size_t) bands, 0.0f);
    placeGradients();
    sized.store(true);
    // Raised after the sizes are stored and still under the lock, so a pass that picked up a
    // mixture of old and new sizes fails the generation check when it tries to publish.
    sizeGeneration.fetch_add(1);
    pictureGeneration.fetch_add(1);
}

void FFTGraphView::setGradient(juce::ColourGradient gradient)
{
    const juce::ScopedLock sl(lock);
    imageGradient = gradient;
    displayGradient = gradient;
    // The caller's end points are overwritten here; just the colours and their positions count.
    placeGradients();
    pictureGeneration.fetch_add(1);
}

void FFTGraphView::setHighlight(juce::Colour colour, float centre, float halfWidth)
{
    if (options.colourChoice != 2)
        return;
    const auto dimmed = colour.withMultipliedSaturation(0.33f).withMultipliedBrightness(0.5f);
    // Centre and half width are fractions of the width. For centre 0.5 and half width 0.1 on an
    // image 400 wide, the gradient runs from 160 to 240 and peaks at 200; beyond its ends the
    // dimmed colour continues.
    auto make = [&](int width)
    {
        juce::ColourGradient g(dimmed, (centre - halfWidth) * (float) width, 0.0f, dimmed, (centre + halfWidth) * (float) width, 0.0f, false);
        g.addColour(0.5, colour);
        return g;
    };
    auto forImage = make(imageWidth.load()), forDisplay = make(displayWidth.load());
    const juce::ScopedLock sl(lock);
    // The graph gives the same highlight at every picture: only a new one changes what is drawn.
    if (forImage == imageGradient && forDisplay == displayGradient)
        return;
    imageGradient = std::move(forImage);
    displayGradient = std::move(forDisplay);
    pictureGeneration.fetch_add(1);
}

void FFTGraphView::remakeRenderBuffers(int generation)
{
    // Runs on the render thread, which works from these private copies, so a resize cannot change
    // a vector's length in the middle of a pass. The held peaks start again from zero.
    renderGeneration = generation;
    renderWidth = imageWidth.load();
    renderHeight = imageHeight.load();
    renderBands = bandCount.load();
    latest.assign((size_t) renderBands, 0.0f);
    latestCopy.assign((size_t) renderBands, 0.0f);
    held.assign((size_t) renderBands, 0.0f);
    // Two points open the shape, each band adds one and one closes it, so the pushes in a pass
    // never reallocate.
    fillPoints.reserve((size_t) renderBands + 3);
}

void FFTGraphView::run()
{
    while (!threadShouldExit() && !stopFlag.load())
    {
        const bool visible = shown.load();
        // To the next multiple of the interval on the counter every view reads (a wait never
        // returns early, so each multiple is one wake).
        const auto now = juce::Time::getMillisecondCounter();
        // With an interval of 20 ms and the counter at 1007, the wait is 13 ms, up to 1020. The
        // result is never zero: exactly on a multiple it waits a whole interval. A hidden view
        // sleeps for the idle time unless setShown wakes it.
        wait(visible ? (int) (passIntervalMs - now % (juce::uint32) passIntervalMs) : idleWaitMs);
        wakes.fetch_add(1);
        if (threadShouldExit() || stopFlag.load())
            break;
        // Visibility from before the wait counts too: a view woken from its idle sleep goes round
        // once more and draws on the next multiple. One hidden during the wait skips the pass.
        if (visible && shown.load())
            renderPass();
    }
}

void FFTGraphView::setShown(bool isShown)
{
    // The exchange makes sure that just the change from hidden to shown wakes the thread, not a
    // repeated call.
    if (shown.exchange(isShown) != isShown && isShown)
        notify();
}

bool FFTGraphView::renderPass()
{
    if (!sized.load() || analyser == nullptr)
        return false;

    // Read before the sizes. If a resize is under way, this older number no longer matches at the
    // end, the result is dropped, and the next pass remakes the buffers.
    const int generation = sizeGeneration.load();
    if (generation != renderGeneration)
        remakeRenderBuffers(generation);

    const int W = renderWidth, H = renderHeight, n = renderBands;
    // Waits until a quarter of the analyser's size is queued, for example 1024 when getSize
    // returns 4096. Such a skipped pass leaves the picture and the held peaks as they were.
    if (W < minImageSize || H < minImageSize || n == 0 || analyser->getNumReadyInQueue() < analyser->getSize() / 4)
    {
        skipped.fetch_add(1);
        return false;
    }

    const double cpuStart = threadCpuSeconds();
    const bool diff = differenceFlag.load();
    {
        // The audio thread only tries this lock, so holding it here never makes it wait.
        const juce::ScopedLock al(analyser->getAnalyserLock());
        const float* bands = diff ? analyser->getMelDiffSpec(n) : analyser->getMelSpectrum(n, true);
        // With no new spectrum, the previous readings stay in place and the pass goes on with
        // them.
        if (bands != nullptr)
            std::copy(bands, bands + n, latest.begin());
    }
    latestCopy = latest;

    for (int j = 0; j < n; ++j)
    {
        // A non-finite reading counts as no new peak, so one bad block cannot stick a band.
        const float v = std::isfinite(latest[(size_t) j]) ? latest[(size_t) j] : 0.0f;
        float& h = held[(size_t) j];
        if (!std::isfinite(h))
            h = 0.0f;
        // Peaks rise at once and fall by 0.25 a pass: a held 2.0 with a reading of 1.0 becomes
        // 1.75. In difference mode the larger magnitude wins whatever its sign, and both signs
        // sink towards zero, so -3.0 becomes -2.75.
        if (!diff)
            h = v > h ? v : juce::jmax(h - 0.25f, 0.0f);
        else if (std::abs(v) > std::abs(h))
            h = v;
        else if (h > 0.0f)
            h = juce::jmax(h - 0.25f, 0.0f);
        else if (h < 0.0f)
            h = juce::jmin(h + 0.25f, 0.0f);
    }

    const int back = 1 - frontIndex.load();
    juce::Path outline;
    outline.preallocateSpace(3 * n + 16);
    outline.startNewSubPath(0.0f, 0.0f);
    outline.startNewSubPath(0.0f, 1.0f);
    const float lowest = diffLowest.load(), highest = diffHighest.load();
    // Equal limits would divide by zero below.
    const float range = highest - lowest != 0.0f ? highest - lowest : 1.0f;
    bool started = false;
    for (int j = 0; j < n; ++j)
    {
        const float h = held[(size_t) j];
        if (std::isinf(h))
            continue;
        // The y axis points down. At H = 200 a normal band of 4 lands at 200 * (0.99 - 0.5) = 98.
        // In difference mode with limits -10 and 10, a band of 5 lands at 200 * (1 - 0.75) = 50.
        const float y = diff ? (float) H * (1.0f - (h - lowest) / range) : (float) H * (0.99f - h / 8.0f);
        // The first band opens the shape at the bottom left corner and climbs to that band's
        // height. The fill points repeat the same corners as a plain array for the row-wise fill.
        if (!started)
        {
            outline.startNewSubPath(0.0f, (float) H);
            outline.lineTo(0.0f, y);
            fillPoints.clear();
            fillPoints.push_back({0.0f, (float) H});
            fillPoints.push_back({0.0f, y});
            started = true;
        }
        outline.lineTo((float) j / (float) n * (float) W, y);
        fillPoints.push_back({(float) j / (float) n * (float) W, y});
    }
    // Band j sits at j / n of the width, so the last one stops short of the right edge; this
    // closes the shape in the bottom right corner.
    outline.lineTo((float) W, (float) H);
    if (started)
        fillPoints.push_back({(float) W, (float) H});
    else
        fillPoints.clear();

    const auto bounds = outline.getBounds();
    // An outline with no extent, or a non-finite one, leaves the front picture in place. The pass
    // still counts as done.
    if (bounds.getWidth() == 0.0f || bounds.getHeight() == 0.0f || !std::isfinite(bounds.getWidth()) || !std::isfinite(bounds.getHeight()))
    {
        cpuSeconds.store(cpuSeconds.load() + threadCpuSeconds() - cpuStart);
        passes.fetch_add(1);
        return true;
    }

    const auto age = FFTProcessor::feedClockMs() - analyser->getLastFeedTime();
    float level = activity.load();
    // Fed within the last 100 ms, the view brightens by 10 a pass up to the maximum; otherwise it
    // dims by 5 down to zero. From 30, one silent pass gives 25.
    if (age <= 100)
    {
        activeFlag.store(true);
        level = juce::jlimit(0.0f, maxLevel, level + 10.0f);
    }
    else
    {
        activeFlag.store(false);
        if (level > 0.0f)
            level = juce::jmax(0.0f, level - 5.0f);
    }
    activity.store(level);

    // The pass draws straight into the back display image: only this thread writes the display
    // images (setSize replaces them) and the painting side reads only the front one, so neither
    // image needs the lock until the two swap. The picture so far is the front image.
    juce::Image source, target;
    {
        // Copying an Image shares its pixels and keeps them alive, so drawing can go on after the
        // lock is released even if setSize replaces both images meanwhile.
        const juce::ScopedLock sl(lock);
        source = displayImages[frontIndex.load()];
        target = displayImages[back];
        renderGradient = imageGradient;
    }
    // A resize after the generation was read can leave images of another size here. One that keeps
    // the size passes this test and is caught by the generation check below.
    const bool fits = source.getWidth() == W && source.getHeight() == H && target.getBounds() == source.getBounds() && target.getFormat() == juce::Image::ARGB && source.getFormat() == juce::Image::ARGB;
    // The fade factor gets a random addition of less than 0.1 and is capped at 0.98. The drift is
    // one pixel per 200 of width: 2 for a width of 400, none below 200.
    if (fits)
    {
        // Faded, then moved d right and d up, in one pass.
        ovlin::graphs::fadeAndDrift(source, target, juce::jmin(fadeMultiple.load() + 0.1f * random.nextFloat(), 0.98f), W / 200);
        // Without a recent feed, the remaining trail turns grey.
        if (!activeFlag.load())
            target.desaturate();

        // At level zero nothing new is drawn and the old trail just fades. The opacity grows with
        // the level: at half the maximum the fill gets 0.0375. It stays faint because successive
        // passes add up in the picture.
        if (level / maxLevel > 0.0f)
        {
            // The spectrum's area is the part below its points: filled by rows of whole pixels
            // rather than through an edge table (JUCE's fill where that does not apply).
            if (diff || !ovlin::graphs::fillBelowPolylineInto(target, fillPoints, renderGradient, 0.075f * level / maxLevel))
            {
                juce::Graphics g(target);
                // The opacity must be set after the gradient, since setting a fill replaces the
                // previous one together with its opacity.
                g.setGradientFill(renderGradient);
                if (diff)
                {
                    g.setOpacity(0.1f * level / maxLevel);
                    g.strokePath(outline, juce::PathStrokeType(1.2f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));
                }
                else
                {
                    g.setOpacity(0.075f * level / maxLevel);
                    g.fillPath(outline);
                }
            }
        }
    }

    {
        const juce::ScopedLock sl(lock);
        // A resize while this pass ran: its result no longer fits the new images.
        if (fits && sizeGeneration.load() == generation)
        {
            outlines[back].swapWithPath(outline);
            // The highest point on screen has the smallest y. The loop skips the first point,
            // which is the bottom left corner, and the value stays infinite when there are no
            // points.
            float highest = std::numeric_limits<float>::infinity();
            for (size_t i = 1; i < fillPoints.size(); ++i)
                highest = juce::jmin(highest, fillPoints[i].y);
            outlineTops[back] = highest;
            publishedHeld = held;
            frontIndex.store(back);
            pictureGeneration.fetch_add(1);
        }
    }

    cpuSeconds.store(cpuSeconds.load() + threadCpuSeconds() - cpuStart);
    passes.fetch_add(1);
    return true;
}

void FFTGraphView::paintOn(juce::Graphics& g)
{
    const int dw = displayWidth.load(), dh = displayHeight.load();
    const int iw = imageWidth.load(), ih = imageHeight.load();
    if (!sized.load() || dw < 50 || dh < 50 || iw < minImageSize || ih < minImageSize)
        return;

    const juce::ScopedLock sl(lock);
    const int front = frontIndex.load();
    const auto& image = displayImages[front];
    if (!image.isValid())
        return;
    // The picture is half the display's size and soft already: stretching it with the cheap
    // filter keeps a large view's frame within its budget, wherever the view is painted.
    const juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setOpacity(1.0f);
    g.drawImage(image, 0, 0, dw, dh, 0, 0, image.getWidth(), image.getHeight());
    if (!outlines[front].isEmpty())
    {
        // The outline is in image pixels and is scaled to the display, by 2 for an image 400 wide
        // on a display of 800. The transform applies to the points before stroking, so the line
        // keeps its width of 1.2.
        g.setGradientFill(displayGradient);
        g.setOpacity(0.85f);
        g.strokePath(outlines[front], juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                     juce::AffineTransform::scale((float) dw / (float) image.getWidth(), (float) dh / (float) image.getHeight()));
    }
}

int FFTGraphView::paintInto(juce::Image& picture)
{
    // The result is the topmost row that may have been touched, or the picture's height when
    // nothing was drawn.
    const int dw = displayWidth.load(), dh = displayHeight.load();
    const int iw = imageWidth.load(), ih = imageHeight.load();
    if (!sized.load() || dw < 50 || dh < 50 || iw < minImageSize || ih < minImageSize || !picture.isValid())
        return picture.getHeight();

    const juce::ScopedLock sl(lock);
    const int front = frontIndex.load();
    const auto& image = displayImages[front];
    if (!image.isValid())
        return picture.getHeight();
    int top = ovlin::graphs::blendEnlarged(picture, image);
    if (!outlines[front].isEmpty())
    {
        // The picture may have more pixels than the display has units: 1600 for a display width of
        // 800 gives sx = 2. The gradient's points and the line width are scaled by this, while the
        // outline needs picture over image, here 4 for an image 400 wide.
        const float sx = (float) picture.getWidth() / (float) dw, sy = (float) picture.getHeight() / (float) dh;
        auto gradient = displayGradient;
        gradient.point1 = gradient.point1.transformedBy(juce::AffineTransform::scale(sx, sy));
        gradient.point2 = gradient.point2.transformedBy(juce::AffineTransform::scale(sx, sy));
        const float width = 1.2f * juce::jmin(sx, sy);
        const auto toPicture = juce::AffineTransform::scale((float) picture.getWidth() / (float) image.getWidth(), (float) picture.getHeight() / (float) image.getHeight());
        // The outline is a jagged line of a few hundred straight pieces: drawn by its own span
        // routine it costs a fraction of JUCE's stroke, whose edge table sorts every joint.
        if (!ovlin::graphs::strokePolylineInto(picture, outlines[front], toPicture, gradient, 0.85f, width))
        {
            juce::Graphics g(picture);
            g.setGradientFill(gradient);
            g.setOpacity(0.85f);
            g.strokePath(outlines[front], juce::PathStrokeType(width, juce::PathStrokeType::beveled, juce::PathStrokeType::butt), toPicture);
        }
        // The stroke reaches its width (and a pixel of smoothing) above the outline's top.
        const float outlineTop = outlineTops[front] * (float) picture.getHeight() / (float) image.getHeight();
        // An outline top at 50 with a width of 2.4 gives floor(47.6) - 2 = 45. Without a finite
        // top the whole picture counts as touched.
        if (std::isfinite(outlineTops[front]))
            top = juce::jmin(top, juce::jlimit(0, picture.getHeight(), (int) std::floor(outlineTop - width) - 2));
        else if (!outlines[front].isEmpty())
            top = 0;
    }
    return top;
}

std::vector<float> FFTGraphView::getHeldBands() const
{
    // Returns the copy made at the last swap, since the working peaks belong to the render thread
    // and change without the lock.
    const juce::ScopedLock sl(lock);
    return publishedHeld;
}

juce::Image FFTGraphView::getFrontImageCopy() const
{
    const juce::ScopedLock sl(lock);
    const auto& image = displayImages[frontIndex.load()];
    // A deep copy is needed: the front image becomes the drawing target after the next swap, and a
    // shared one would change in the caller's hands.
    return image.isValid() ? image.createCopy() : juce::Image();
}

juce::Rectangle<float> FFTGraphView::getFrontOutlineBounds() const
{
    const juce::ScopedLock sl(lock);
    return outlines[frontIndex.load()].getBounds();
}

juce::ColourGradient FFTGraphView::getDisplayGradient() const
{
    const juce::ScopedLock sl(lock);
    return displayGradient;
}

juce::ColourGradient FFTGraphView::getImageGradient() const
{
    const juce::ScopedLock sl(lock);
    return imageGradient;
}

//==================================================================================================
namespace
{
juce::Path spectrumIconPath()
{
    juce::Path p;
    p.startNewSubPath(0.0f, 10.0f);
    const float pts[][2] = {{1, 8}, {3, 0}, {5, 8}, {6, 8}, {7, 3}, {8, 8}, {12, 8}, {13, 10}};
    for (auto& pt : pts)
        p.lineTo(pt[0], pt[1]);
    p.closeSubPath();
    return p;
}

std::unique_ptr<juce::Drawable> spectrumIcon(const juce::FillType& fill)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath(spectrumIconPath());
    d->setFill(fill);
    return d;
}
} // namespace

FFTGraphView::GraphOptions::GraphOptions(FFTProcessor* a) : analyser(a)
{
    // The position in each of the three rows is the choice's number, used by the click handlers
    // and refreshUI alike. The handlers store the choice before calling back, so the callback can
    // already read it from the panel.
    const char* displayNames[] = {"Out", "In/Out", "Diff"};
    const char* lengthNames[] = {"S", "M", "L"};
    const char* colourNames[] = {"Spectrum", "Mono", "Highlight"};

    for (int i = 0; i < 3; ++i)
    {
        auto* b = displayRow.add(new juce::TextButton(displayNames[i]));
        b->onClick = [this, i]
        {
            displayChoice = i;
            if (callback)
                callback(displayChoice, colourChoice);
            refreshUI();
        };
    }

    const auto text = findColour(StyleSheet::textColourId);
    juce::ColourGradient rainbow(juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, 10.0f, 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        rainbow.addColour(0.2 * i, juce::Colours::red.withRotatedHue(0.2f * (float) i));
    juce::ColourGradient highlight(text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
    highlight.addColour(0.5, juce::Colours::orange);
    const juce::FillType fills[] = {juce::FillType(rainbow), juce::FillType(text), juce::FillType(highlight)};
    for (int i = 0; i < 3; ++i)
    {
        auto* b = new juce::DrawableButton(colourNames[i], juce::DrawableButton::ImageFitted);
        auto icon = spectrumIcon(fills[i]);
        // The button makes its own copy of the drawable, so the icon may be freed at the end of
        // the loop body.
        b->setImages(icon.get());
        colourRow.add(b);
        b->onClick = [this, i]
        {
            colourChoice = i;
            if (callback)
                callback(displayChoice, colourChoice);
            refreshUI();
        };
    }

    for (int i = 0; i < 3; ++i)
    {
        auto* b = lengthRow.add(new juce::TextButton(lengthNames[i]));
        b->onClick = [this, i]
        {
            static constexpr float lengthsMs[] = {50.0f, 100.0f, 250.0f};
            lengthChoice = i;
            // With no analyser, the button still changes the choice shown.
            if (analyser != nullptr)
                analyser->setResMs(lengthsMs[i], true);
            refreshUI();
        };
    }

    for (auto* row : {&displayRow, &colourRow, &lengthRow})
        for (auto* b : *row)
        {
            addAndMakeVisible(b);
            b->addMouseListener(this, false);
        }
    refreshUI();
}

FFTGraphView::GraphOptions::~GraphOptions()
{
    for (auto* row : {&displayRow, &colourRow, &lengthRow})
        for (auto* b : *row)
            b->removeMouseListener(this);
}

void FFTGraphView::GraphOptions::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;
    const int choices[] = {displayChoice, colourChoice, lengthChoice};
    juce::OwnedArray<juce::Button>* rows[] = {&displayRow, &colourRow, &lengthRow};
    // Lights one button per row. No notification is sent, so updating the states cannot run the
    // click handlers again.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < rows[r]->size(); ++i)
            (*rows[r])[i]->setToggleState(i == choices[r], juce::dontSendNotification);
}

void FFTGraphView::GraphOptions::resized()
{
    // A height of 156 gives c = 20 and rows at 40, 84 and 128, with gaps of 24 for the labels and
    // 8 left at the bottom. A width of 128 gives columns of 40 at 4, 44 and 84.
    const int c = (getHeight() - 36) / 6;
    const int e = (getWidth() - 8) / 3;
    const int y0 = 20 + c;
    const int y1 = y0 + c + c + 4;
    const int y2 = y1 + c + c + 4;
    const int ys[] = {y0, y1, y2};
    juce::OwnedArray<juce::Button>* rows[] = {&displayRow, &colourRow, &lengthRow};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i)
            (*rows[r])[i]->setBounds(4 + i * e, ys[r], e, c);
}

void FFTGraphView::GraphOptions::paint(juce::Graphics& g)
{
    refreshColors();
    float brighten = 1.0f;
    if (isOnDesktop())
        brighten = 1.5f;
    else if (isMouseOverOrDragging(true))
        brighten = 1.3f;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(StyleSheet::panelColourId).withMultipliedBrightness(brighten));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(findColour(StyleSheet::contrastColourId).withMultipliedBrightness(brighten));
    g.drawRoundedRectangle(bounds.reduced(1.0f), 4.0f, 1.0f);

    const auto text = findColour(StyleSheet::textColourId);
    g.setColour(text);
    g.setFont(juce::Font(15.0f, juce::Font::italic));
    g.drawText("Spectrum", juce::Rectangle<int>(0, 0, getWidth(), 20), juce::Justification::centred);
    g.setColour(text.withAlpha(0.7f));
    g.setFont(juce::Font(13.0f, juce::Font::italic));
    const char* labels[] = {"type", "color", "length"};
    juce::Button* firsts[] = {displayRow[0], colourRow[0], lengthRow[0]};
    // Labels take their height from the buttons, so they follow whatever resized has laid out.
    for (int r = 0; r < 3; ++r)
        g.drawText(labels[r], juce::Rectangle<int>(0, firsts[r]->getY() - 15, getWidth(), 15), juce::Justification::centred);
}

//==================================================================================================
juce::Path getBevelPath(juce::Component* c, Edge edge, float)
{
    juce::Path p;
    if (c == nullptr)
        return p;
    // Screen size divided by the scale gives the size in the component's own units, in which the
    // path is built.
    const float scale = juce::jmax(0.01f, juce::Component::getApproximateScaleFactorForComponent(c));
    const auto screen = c->getScreenBounds().toFloat();
    const float W = screen.getWidth() / scale, H = screen.getHeight() / scale;

    juce::Path top;
    // The outer side runs 2 units past each corner and the inner one stops 2 units short of it, so
    // neighbouring edges meet along a diagonal. The opposite edges are made by flipping or turning
    // these two shapes.
    top.startNewSubPath(-2.0f, -2.0f);
    top.lineTo(W + 2.0f, -2.0f);
    top.lineTo(W - 2.0f, 2.0f);
    top.lineTo(2.0f, 2.0f);
    top.closeSubPath();
    juce::Path left;
    left.startNewSubPath(-2.0f, -2.0f);
    left.lineTo(-2.0f, H + 2.0f);
    left.lineTo(2.0f, H - 2.0f);
    left.lineTo(2.0f, 2.0f);
    left.closeSubPath();

    switch (edge)
    {
        case topEdge:
            p = top;
            break;
        case bottomEdge:
            p = top;
            p.applyTransform(juce::AffineTransform::verticalFlip(H));
            break;
        case leftEdge:
            p = left;
            break;
        case rightEdge:
            p = left;
            p.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi, W / 2.0f, H / 2.0f));
            break;
    }

    const auto centre = screen.getCentre();
    const auto monitor = ovlin::graphs::monitorCentreFor(*c);
    // Shifts the bevel towards the monitor's centre, in proportion to the distance: a component
    // 200 wide whose centre lies 400 to the right moves it by -400 / 200 = -2. The vertical shift
    // is divided by the width too, and the minimum of 1 prevents a division by zero.
    const float ws = juce::jmax(1.0f, screen.getWidth());
    p.applyTransform(juce::AffineTransform::translation(-(centre.x - monitor.x) / ws, -(centre.y - monitor.y) / ws));
    return p;
}
