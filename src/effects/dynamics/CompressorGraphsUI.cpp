/*
 * Draws two live pictures of a compressor: its input/output curve with level dots on top, and a
 * scrolling history of input, output and gain. Both take their data from the processor's queues
 * while painting, copy it into rings of their own and turn dB into pixels through small mapping
 * functions. The mouse handlers use the inverse mappings to turn a pointer position back into a
 * threshold, so each pair of mappings has to be changed together. Parts that barely change between
 * paints, the dot trail and the history, are kept in images.
 */
#include "effects/dynamics/CompressorGraphsUI.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "modulation/ui/ModDrawing.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// Gives null when the component uses some other look, so callers have to check.
StyleSheet* lookOf(juce::Component& c)
{
    return dynamic_cast<StyleSheet*>(&c.getLookAndFeel());
}

// Zero and negative levels skip the logarithm and give -100, which is also the lowest result for
// tiny levels. A level of 0.5 gives about -6.
float linearToDb(float level)
{
    return level > 0.0f ? juce::jmax(-100.0f, 20.0f * std::log10(level)) : -100.0f;
}

// The gain law's amount for a level in dB (silence at -100 dB and below).
float lawFor(const CompressorProcessor& c, float dB)
{
    // The law takes a linear level: -20 dB goes in as 0.1, and -100 dB or less as exactly 0.
    return c.getGainTargetFor(dB > -100.0f ? std::pow(10.0f, dB / 20.0f) : 0.0f);
}

bool isUpwardMode(int mode)
{
    return mode == CompressorProcessor::compressUp || mode == CompressorProcessor::expandUp;
}

// The stop positions for the picture: the colours change at the threshold's row.
juce::ColourGradient thresholdGradient(float h, float p, std::initializer_list<juce::Colour> colours)
{
    juce::ColourGradient gradient;
    gradient.point1 = {0.0f, 0.0f};
    gradient.point2 = {0.0f, h};
    gradient.isRadial = false;
    // The positions have to rise, so p must stay more than 0.03 away from both ends; refreshGraph
    // limits it to 0.1..0.9. At most five colours fit.
    const double positions[5] = {0.0, p - 0.03, p, p + 0.03, 1.0};
    int k = 0;
    for (auto c : colours)
        gradient.addColour(positions[k++], c);
    return gradient;
}
} // namespace

// Nothing here keeps the pointer, so the new graph belongs to the caller.
TransferCurve* CompressorProcessor::createGraph()
{
    return new TransferCurve(this);
}

//==================================================================================================
TransferCurve::TransferCurve(CompressorProcessor* c)
    : compressor(c),
      imageA(juce::Image::ARGB, 400, 400, true),
      imageB(juce::Image::ARGB, 400, 400, true)
{
    // The level rings hold linear levels, so 0 is silence; the bar cells hold the brightness of
    // each cell, 0 being dark.
    inputLevels.insertMultiple(0, 0.0f, ringSize);
    outputLevels.insertMultiple(0, 0.0f, ringSize);
    inputBar.insertMultiple(0, 0.0f, numCells);
    outputBar.insertMultiple(0, 0.0f, numCells);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

TransferCurve::~TransferCurve() = default;

// Share of the scale measured from 0 dB: 0 dB gives 0 and minDb gives 1, with levels outside
// limited to those ends. With skew 2 a quarter of minDb gives 0.5, so levels near 0 dB get more
// room.
float TransferCurve::get_prop_for_db(float dB) const
{
    const float p = juce::jlimit(0.0f, 1.0f, juce::jlimit(minDb, 0.0f, dB) / minDb);
    return skew == 1.0f ? p : std::pow(p, 1.0f / skew);
}

// Inverse of get_prop_for_db, using the reciprocal exponent: with skew 2 a share of 0.5 gives back
// a quarter of minDb.
float TransferCurve::get_dB_for_prop(float p) const
{
    return minDb * std::pow(juce::jlimit(0.0f, 1.0f, p), skew);
}

// The horizontal axis runs from minDb at the left to 0 dB at the right, hence the 1 - share; the
// vertical one has 0 dB at the top and uses the share as it is.
float TransferCurve::get_X_for_db(float dB) const
{
    return (float) getWidth() * (1.0f - get_prop_for_db(dB));
}

float TransferCurve::get_dB_for_X(float x) const
{
    // The lower limit of 1 avoids dividing by zero while the component has no size.
    return get_dB_for_prop(1.0f - x / (float) juce::jmax(1, getWidth()));
}

float TransferCurve::get_Y_for_db(float dB) const
{
    return (float) getHeight() * get_prop_for_db(dB);
}

float TransferCurve::get_dB_for_Y(float y) const
{
    return get_dB_for_prop(y / (float) juce::jmax(1, getHeight()));
}

void TransferCurve::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < minSize || h < minSize)
        return;
    // Rescaling rather than recreating the images keeps the trail already drawn, stretched to the
    // new size.
    imageA = imageA.rescaled(w, h, juce::Graphics::lowResamplingQuality);
    imageB = imageB.rescaled(w, h, juce::Graphics::lowResamplingQuality);

    // Only the stop positions matter here: paint recolours every stop.
    inputBarGradient = juce::ColourGradient(juce::Colours::grey, 0.0f, (float) h, juce::Colours::grey, 0.0f, 0.0f, false);
    // Together with the two end stops this makes numCells + 1 stops, from the bottom edge up. Stop
    // k later takes the brightness of cell k, and the one left over at the top stays transparent.
    for (int i = 1; i < numCells; ++i)
        inputBarGradient.addColour((double) i / numCells, juce::Colours::green);
    outputBarGradient = inputBarGradient;
}

void TransferCurve::refreshCurve()
{
    const int w = getWidth(), h = getHeight();
    curvePath.clear();
    // The first two fix the path's bounds to the whole component.
    curvePath.startNewSubPath(0.0f, 0.0f);
    curvePath.startNewSubPath((float) w, (float) h);
    curvePath.startNewSubPath(0.0f, (float) h);
    for (int x = 0; x < w; ++x)
    {
        const float d = get_dB_for_X((float) x);
        // The law's amount is subtracted, so a positive one lowers the output: 6 at an input of
        // -12 dB plots -18 dB.
        const float out = d - lawFor(*compressor, d);
        curvePath.lineTo((float) x, (float) h * get_prop_for_db(out));
    }
}

void TransferCurve::paint(juce::Graphics& g)
{
    refreshColors();
    // Rebuilt on each paint, so a changed parameter shows without the graph listening for it.
    refreshCurve();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour(StyleSheet::accentColourId);
    const auto outline = findColour(StyleSheet::outlineColourId);

    g.fillAll(findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.66f));

    // Shades the half under the diagonal, which is the line where output equals input.
    juce::Path below;
    below.addTriangle(0.0f, h, w, 0.0f, w, h);
    g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.15f), w / 2, h / 2, outline.withAlpha(0.0f), 0.5f * w + 0.05f * h, 0.5f * h + 0.05f * w, false));
    g.fillPath(below);

    // The two images swap roles on each paint. The older picture is faded, shrunk slightly towards
    // a point near the bottom centre and copied into the cleared one, and new dots go on top, so
    // old dots recede and die away. An image can't serve as both source and target of that copy,
    // hence two.
    auto& source = showingB ? imageB : imageA;
    auto& dest = showingB ? imageA : imageB;
    source.multiplyAllAlphas(0.9f);
    dest.multiplyAllAlphas(0.9f);
    dest.clear(dest.getBounds());
    juce::Graphics dg(dest);
    {
        dg.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        const float cx = (float) dest.getWidth() / 2, cy = 0.9f * (float) dest.getHeight();
        dg.drawImageTransformed(source, juce::AffineTransform::scale(0.995f, 0.995f, cx, cy));
    }

    // Local pointers make sure the count and the read below use the same queues. With either one
    // missing n stays 0, and the old trail goes on fading.
    LockFreeQueue::Ptr inQueue = compressor->detectorLevelQueue, outQueue = compressor->outputLevelQueue;
    int n = 0;
    if (inQueue != nullptr && outQueue != nullptr)
    {
        n = juce::jmin(inQueue->getNumReady(), outQueue->getNumReady(), ringSize);
        inQueue->readToArray(&inputLevels, readPosition);
        outQueue->readToArray(&outputLevels, readPosition);
    }

    const float yT = h * get_prop_for_db(compressor->getMidiParam(CompressorProcessor::thresholdIndex)->getParamValue());
    const float iw = (float) dest.getWidth(), ih = (float) dest.getHeight();
    for (int i = 0; i < n; ++i)
    {
        const int k = (readPosition + i) % ringSize;
        // The decay runs once per level received, not once per paint, so the bars fade with the
        // amount of data: ten levels bring a cell from 1 down to about 0.74.
        for (int c = 0; c < numCells; ++c)
        {
            inputBar.getReference(c) *= 0.97f;
            outputBar.getReference(c) *= 0.97f;
        }
        const float pin = get_prop_for_db(linearToDb(inputLevels[k]));
        const float pout = get_prop_for_db(linearToDb(outputLevels[k]));
        // Louder levels light higher cells: 0 dB goes to cell 59, half the scale to 29 and minDb
        // to 0.
        inputBar.set((int) (59.0f * (1.0f - pin)), 1.0f);
        outputBar.set((int) (59.0f * (1.0f - pout)), 1.0f);
        // Runs from 0 for the oldest level to 1 for the newest, which makes newer dots slightly
        // stronger. A single level counts as newest, which also avoids dividing by zero.
        const float t = n > 1 ? (float) i / (float) (n - 1) : 1.0f;
        const float dotY = ih * pout;
        // The hue turns by 0.03 for each 40 pixels between the dot and the threshold's row.
        dg.setColour(accent.withAlpha(0.33f * (0.9f + 0.1f * t)).withRotatedHue(0.03f * std::abs(dotY - yT) / 40.0f));
        dg.fillEllipse(iw * (1.0f - pin) - 2.0f, dotY - 2.0f, 4.0f, 4.0f);
        // Stored as shares of the width and height, so the marker stays in place when the
        // component is resized. The last level of the batch wins and remains if the next paint has
        // no data.
        marker = {1.0f - pin, pout};
        hasMarker = true;
    }

    // Without stops (before the first resize) there is nothing to fill the strips with.
    if (inputBarGradient.getNumColours() >= 2)
    {
        for (int k = 0; k < inputBarGradient.getNumColours(); ++k)
        {
            const float a = k < numCells ? inputBar[k] : 0.0f;
            const float b = k < numCells ? outputBar[k] : 0.0f;
            inputBarGradient.setColour(k, accent.withAlpha(a).withRotatedHue(0.2f * a));
            outputBarGradient.setColour(k, accent.withAlpha(b).withRotatedHue(0.2f * b));
        }
        dg.setGradientFill(inputBarGradient);
        dg.fillRect(0.0f, 0.0f, 4.0f, ih);
        auto right = outputBarGradient;
        dg.setGradientFill(right);
        dg.fillRect(iw - 4.0f, 0.0f, 4.0f, ih);
    }

    g.setColour(outline);
    g.strokePath(curvePath, juce::PathStrokeType(1.75f));

    // Moves on by the number of levels drawn, so the next batch follows this one round the ring.
    readPosition = (readPosition + n) % ringSize;

    g.setOpacity(1.0f);
    // Shows the picture finished by the previous paint; the one just drawn becomes the source
    // after the swap.
    g.drawImage(source, 0, 0, getWidth(), getHeight(), 0, 0, source.getWidth(), source.getHeight());
    showingB = !showingB;

    if (hasMarker)
    {
        const float a = marker.x, b = marker.y;
        const float x = w * a, y = h * b;
        g.setColour(accent.withAlpha(0.5f).withRotatedHue(0.1f * a));
        g.fillEllipse(x - 3.5f, y - 3.5f, 7.0f, 7.0f);
        g.setColour(accent.withAlpha(1.0f).withRotatedHue(0.12f * a));
        g.drawEllipse(x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
        // Joins the diagonal to the marker, so the line's length is the change in level. An input
        // share a of 0.75 starts it at a quarter of the height, and it vanishes when output equals
        // input.
        g.drawLine(x, h * (1.0f - a), x, y, 2.0f);
    }

    g.setColour(outline.withAlpha(0.66f));
    g.drawLine(4.0f, yT, w - 4.0f, yT, 1.75f);
}

// Opens a gesture on both parameters, which mouseUp closes; the two have to stay paired, or the
// host sees an edit that doesn't end. Height sets the threshold and distance from the left the
// ratio.
void TransferCurve::mouseDown(const juce::MouseEvent& e)
{
    auto* threshold = compressor->getMidiParam(CompressorProcessor::thresholdIndex);
    auto* ratio = compressor->getMidiParam(CompressorProcessor::ratioIndex);
    threshold->startGesture();
    threshold->setParamValue(get_dB_for_Y((float) e.y));
    ratio->startGesture();
    ratio->updateValue(juce::jlimit(0.0f, 1.0f, (float) e.x / (float) juce::jmax(1, getWidth())), true);
}

void TransferCurve::mouseDrag(const juce::MouseEvent& e)
{
    auto* threshold = compressor->getMidiParam(CompressorProcessor::thresholdIndex);
    auto* ratio = compressor->getMidiParam(CompressorProcessor::ratioIndex);
    // The pointer can leave the component during a drag, so both shares are limited to 0..1.
    threshold->updateValue(juce::jlimit(0.0f, 1.0f, 1.0f - (float) e.y / (float) juce::jmax(1, getHeight())), true);
    ratio->updateValue(juce::jlimit(0.0f, 1.0f, (float) e.x / (float) juce::jmax(1, getWidth())), true);
}

void TransferCurve::mouseUp(const juce::MouseEvent&)
{
    compressor->getMidiParam(CompressorProcessor::thresholdIndex)->endGesture();
    compressor->getMidiParam(CompressorProcessor::ratioIndex)->endGesture();
}

//==================================================================================================
CompHistGraph::ZoomButton::ZoomButton(CompressorProcessor* c) : compressor(c) {}

CompHistGraph::ZoomButton::~ZoomButton() = default;

void CompHistGraph::ZoomButton::mouseDown(const juce::MouseEvent&)
{
    // Kept so that the drag works from the rate at the press; adding the total distance to the
    // current rate would count earlier movement again.
    dragStartRate = compressor->meterRate.load();
}

void CompHistGraph::ZoomButton::mouseDrag(const juce::MouseEvent& e)
{
    constexpr float ratePerPixel = 200.0f;
    // Right and up both raise the rate, since y grows downwards: 10 pixels right and 5 up add
    // 3000, before the limits.
    const float rate = dragStartRate + ratePerPixel * (float) e.getDistanceFromDragStartX() - ratePerPixel * (float) e.getDistanceFromDragStartY();
    compressor->meterRate.store(juce::jlimit(CompressorProcessor::minMeterRate, CompressorProcessor::maxMeterRate, rate));
    repaint();
}

float CompHistGraph::ZoomButton::getIconHalfSize() const
{
    // The icon shows the rate by its size: half the icon is 0.25 of the width at a rate of 100 and
    // 0.48 at 2100.
    return (float) getWidth() * (0.25f + 0.23f * (compressor->meterRate.load() - 100.0f) / 2000.0f);
}

void CompHistGraph::ZoomButton::paint(juce::Graphics& g)
{
    auto* look = lookOf(*this);
    if (look == nullptr)
        return;
    const float w = (float) getWidth();
    const float s = getIconHalfSize();
    look->zoomInIcon.drawWithin(g, {w * 0.5f - s, w * 0.5f - s, 2.0f * s, 2.0f * s}, juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==================================================================================================
CompHistGraph::CompHistGraph(CompressorProcessor* c)
    : compressor(c), historyImage(juce::Image::ARGB, 400, 400, true), zoomButton(c)
{
    inputHistory.insertMultiple(0, -60.0f, initialHistory);
    outputHistory.insertMultiple(0, -60.0f, initialHistory);
    gainHistory.insertMultiple(0, 1.0f, initialHistory);

    infoButton.setTooltip("info");
    infoButton.setClickingTogglesState(true);
    infoButton.setColour(juce::TextButton::buttonColourId, juce::Colours::lightblue);
    infoButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    infoButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible(infoButton);
    // The info switch and the separator are restored from the compressor's settings and written
    // back by the destructor, so they outlive this component; the compressor has to outlive it
    // too.
    infoButton.setToggleState((bool) compressor->getSettings().getProperty("infoEnabled", true), juce::dontSendNotification);
    addAndMakeVisible(zoomButton);
    separator = (float) (double) compressor->getSettings().getProperty("graph_separator_prop", 0.33);
    setEdgeFadeEnabled(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

CompHistGraph::~CompHistGraph()
{
    compressor->setSetting("infoEnabled", infoButton.getToggleState());
    compressor->setSetting("graph_separator_prop", (double) separator);
}

float CompHistGraph::thresholdDb() const
{
    return compressor->getMidiParam(CompressorProcessor::thresholdIndex)->getParamValue();
}

// Levels fill the part below the separator, with 0 dB 10 pixels under it and minDb 4 above the
// bottom. At height 300 and separator 0.33 that is row 109 to 296, and an eighth of minDb lands a
// quarter of the way down, near row 156, as the power 2/3 spreads out the loud end.
float CompHistGraph::get_Y_for_dB(float dB) const
{
    const float s = separator * (float) getHeight();
    const float t = s + 10.0f;
    const float span = (float) getHeight() - t - 4.0f;
    return t + span * std::pow(juce::jlimit(0.0f, 1.0f, dB / minDb), 2.0f / 3.0f);
}

// Inverse of get_Y_for_dB, with the power 1.5. Rows outside the level part are limited to its
// ends, and a part with no height gives 0 dB instead of dividing by zero. The row is cut to a
// whole pixel, so the two agree only to within one.
float CompHistGraph::get_dB_for_Y(int y) const
{
    const float s = separator * (float) getHeight();
    const float t = s + 10.0f;
    const float span = (float) getHeight() - t - 4.0f;
    if (span <= 0.0f)
        return 0.0f;
    const float row = std::trunc(juce::jlimit(t, t + span, (float) y));
    return minDb * std::pow(juce::jlimit(0.0f, 1.0f, (row - t) / span), 1.5f);
}

float CompHistGraph::getThresholdY() const
{
    return get_Y_for_dB(thresholdDb());
}

// The scale above the separator follows the threshold: its lower end is 1.5 times the threshold,
// or -3 dB if that is lower. With a threshold of -20 and the separator at 100, the end is -30 dB,
// and a gain of -3.75 dB lands at row 24. The -3 also keeps the divisor from being zero at a
// threshold of 0.
float CompHistGraph::get_Y_for_GR(float gainDb) const
{
    const float s = separator * (float) getHeight();
    const float floorDb = juce::jmin(1.5f * thresholdDb(), -3.0f);
    const float p = juce::jlimit(0.0f, 1.0f, juce::jlimit(floorDb, 0.0f, gainDb) / floorDb);
    return juce::jlimit(0.0f, s, 4.0f + (s - 20.0f) * std::pow(p, 2.0f / 3.0f));
}

// Keeps refreshGraph from consuming queues or drawing when there is no window or size to draw for.
bool CompHistGraph::isLive() const
{
    auto* peer = getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

bool CompHistGraph::mouseHeld() const
{
    return isMouseButtonDown(false);
}

void CompHistGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < minSize || h < minSize)
        return;
    if (historyImage.getWidth() != w || historyImage.getHeight() != h)
    {
        historyImage = historyImage.rescaled(w, h, juce::Graphics::lowResamplingQuality);
    }
    // One ring entry per pixel column. The index arithmetic in refreshGraph and paintInfo depends
    // on the ring length being equal to the width.
    historySize = w;
    inputHistory.clearQuick();
    outputHistory.clearQuick();
    gainHistory.clearQuick();
    inputHistory.insertMultiple(0, -60.0f, w);
    outputHistory.insertMultiple(0, -60.0f, w);
    gainHistory.insertMultiple(0, 0.0f, w);
    // The rings start over with the new width, so the next value arrives at their start.
    writePosition = 0;
    zoomButton.setBounds(w - 25, 3, 22, 22);
    infoButton.setBounds(w - 50, 4, 22, 22);
    repaint();
}

// Moves new values from the queues into the rings, then scrolls the image left and draws just the
// new columns, so the cost follows the amount of new data. A changed separator or look sets
// needsRedraw, which draws all columns again from the rings.
void CompHistGraph::refreshGraph()
{
    if (!isLive())
        return;
    // Holding the mouse or stopping the transport freezes the picture so that it can be inspected;
    // the queues aren't read then, but a pending redraw still goes through.
    const bool frozen = mouseHeld() || !sharedData->getPlayHead().isPlaying();
    if (frozen && !needsRedraw)
        return;

    LockFreeQueue::Ptr inQueue = compressor->historyInQueue, outQueue = compressor->historyOutQueue, gainQueue = compressor->gainDbQueue;
    if (inQueue == nullptr || outQueue == nullptr || gainQueue == nullptr)
        return;
    if (!(inQueue->getNumReady() > 3 || needsRedraw))
        return;

    int n = 0;
    if (!frozen)
    {
        const int a = inQueue->readToArray(&inputHistory, writePosition);
        const int b = gainQueue->readToArray(&gainHistory, writePosition);
        const int c = outQueue->readToArray(&outputHistory, writePosition);
        // All three rings share one write position, so it advances by the smallest of the three
        // counts.
        n = juce::jmin(a, b, c);
        writePosition = (writePosition + n) % historySize;
    }

    const int W = historyImage.getWidth(), H = historyImage.getHeight();
    int c = n;
    if (needsRedraw)
    {
        // A full redraw covers every column, whatever number of values has just arrived.
        c = W;
        needsRedraw = false;
    }
    if (c <= 0)
        return;

    // Moves the old columns left by c to free the right edge, which is cleared before drawing
    // because the fills are partly transparent.
    if (c < W)
        historyImage.moveImageSection(0, 0, c, 0, W - c, H);
    historyImage.clear({W - juce::jmin(W, c), 0, juce::jmin(W, c), H});

    juce::Path inPath, outPath, gainPath;
    // The paths begin one column before the new ones, at the last rows drawn, so the lines join
    // the older part without a gap.
    const float x0 = (float) (W - c - 1);
    inPath.startNewSubPath(x0, lastInputY);
    outPath.startNewSubPath(x0, lastOutputY);
    gainPath.startNewSubPath(x0, lastGainY);
    for (int k = 1; k <= c; ++k)
    {
        // Counts back from the write position, which has already moved on. With 400 columns,
        // position 5 and c 10, the first step reads entry 395 for column 390 and the last reads
        // entry 4 for column 399. The remainder can be negative in C++, hence the correction.
        int e = (writePosition - c + k - 1) % historySize;
        if (e < 0)
            e += historySize;
        const float x = (float) (W - c + k - 1);
        lastInputY = get_Y_for_dB(inputHistory[e]);
        lastOutputY = get_Y_for_dB(outputHistory[e]);
        lastGainY = get_Y_for_GR(gainHistory[e]);
        inPath.lineTo(x, lastInputY);
        outPath.lineTo(x, lastOutputY);
        gainPath.lineTo(x, lastGainY);
    }

    // Closes a copy of the line along the bottom edge; the original stays open, so stroking it
    // draws no frame.
    auto filled = [H](const juce::Path& line)
    {
        juce::Path fill(line);
        const auto b = line.getBounds();
        fill.lineTo(b.getRight(), (float) H);
        fill.lineTo(b.getX(), (float) H);
        fill.closeSubPath();
        return fill;
    };
    const auto inFill = filled(inPath), outFill = filled(outPath);

    refreshColors();
    const float h = (float) getHeight();
    // Limited so that the stops around the threshold stay in order in thresholdGradient.
    const float p = juce::jlimit(0.1f, 0.9f, getThresholdY() / h);
    const auto panel = findColour(StyleSheet::panelColourId);
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    const auto outline = findColour(StyleSheet::outlineColourId);
    const auto accent = findColour(StyleSheet::accentColourId);
    const auto A = panel.withRotatedHue(-0.07f).withMultipliedSaturation(0.8f);
    const auto B = outline.withRotatedHue(0.02f).withAlpha(1.0f);
    const juce::PathStrokeType stroke(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    juce::Graphics g(historyImage);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.setGradientFill(thresholdGradient(h, p, {A.withMultipliedBrightness(0.4f), A.withMultipliedBrightness(0.3f), A.withMultipliedBrightness(0.1f), A.withMultipliedBrightness(0.0f), deep.withAlpha(0.0f)}));
    g.fillPath(inFill);
    g.setGradientFill(thresholdGradient(h, p, {A.withMultipliedBrightness(0.5f), A.withMultipliedBrightness(0.9f), A.withMultipliedBrightness(1.2f), A, A.withMultipliedBrightness(0.0f)}));
    g.strokePath(inPath, stroke);
    if (isUpwardMode(compressor->compressorMode.load()))
        g.setGradientFill(thresholdGradient(h, p, {B.interpolatedWith(juce::Colours::white, 0.75f).withAlpha(0.6f), B.withMultipliedBrightness(1.1f).withAlpha(0.5f), B.withMultipliedBrightness(0.9f).withAlpha(0.3f), panel.withAlpha(0.4f), deep.withAlpha(0.0f)}));
    else
        g.setGradientFill(thresholdGradient(h, p, {B.withRotatedHue(-0.02f), B.withRotatedHue(-0.02f).withMultipliedBrightness(1.2f), B, B.withRotatedHue(0.07f).withMultipliedBrightness(0.33f).withAlpha(0.5f), deep.withAlpha(0.5f)}));
    g.fillPath(outFill);
    g.setGradientFill(thresholdGradient(h, p, {B.withBrightness(0.8f).withRotatedHue(0.07f), B.withBrightness(0.8f).withRotatedHue(0.03f), B.withBrightness(1.0f), B.withBrightness(0.5f).withRotatedHue(-0.1f), deep.withAlpha(0.0f)}));
    g.strokePath(outPath, stroke);
    const float s = separator * h;
    g.setGradientFill(juce::ColourGradient(accent, 0.0f, 0.0f, accent.withRotatedHue(0.1f).withMultipliedLightness(1.5f), 0.0f, s, false));
    g.strokePath(gainPath, juce::PathStrokeType(0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// Gives the strength of the background shade at level L, with the same arithmetic as the loop in
// paint, so a change to one belongs in both. Short of the threshold it peaks where the law's
// amount equals K. Beyond it, it fades as the amount grows: with T -20, M 15 and an amount of 5, E
// is 1/3 and D is 0.25, giving 2/3 x 0.5, about 0.33.
float CompHistGraph::getShadeFactor(float L) const
{
    const int mode = compressor->compressorMode.load();
    const float T = thresholdDb();
    // The amount at the threshold itself, kept at 1 or more because it is a divisor below.
    const float K = juce::jlimit(1.0f, 6.0f, std::abs(lawFor(*compressor, T)));
    // The amount at the far end of the scale: -60 dB for the upward modes, which act below the
    // threshold, and 0 dB for the others.
    const float M = juce::jlimit(1.0f, 60.0f, std::abs(lawFor(*compressor, isUpwardMode(mode) ? -60.0f : 0.0f)));
    const float g = lawFor(*compressor, L);
    const float D = T != 0.0f ? juce::jmin(std::abs(g / T), 1.0f) : 0.001f;
    const float E = juce::jmin(std::abs(g) / M, 1.0f);
    const float C = 1.0f - juce::jmin(std::abs(g - K) / K, 1.0f);
    const bool sideA = isUpwardMode(mode) ? L > T : L < T;
    if (sideA)
        return C;
    return (1.0f - E) * (1.0f - juce::jmin(2.0f * D, 1.0f));
}

void CompHistGraph::paint(juce::Graphics& g)
{
    // Brings the history image up to date before it is drawn further down.
    refreshGraph();
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    const auto accent = findColour(StyleSheet::accentColourId);
    g.fillAll(deep);

    const int mode = compressor->compressorMode.load();
    const float T = thresholdDb();
    const float K = juce::jlimit(1.0f, 6.0f, std::abs(lawFor(*compressor, T)));
    const float M = juce::jlimit(1.0f, 60.0f, std::abs(lawFor(*compressor, isUpwardMode(mode) ? -60.0f : 0.0f)));
    const float s = separator * h;
    if (h - s > 0.0f)
    {
        juce::ColourGradient shade(deep.withAlpha(0.0f), 0.0f, s, deep.withAlpha(0.0f), 0.0f, h, false);
        // Samples the law every 5 rows, and the gradient blends between the samples.
        for (float y = s; y < h; y += 5.0f)
        {
            const float L = get_dB_for_Y((int) y);
            const float gl = lawFor(*compressor, L);
            const float D = T != 0.0f ? juce::jmin(std::abs(gl / T), 1.0f) : 0.001f;
            const float E = juce::jmin(std::abs(gl) / M, 1.0f);
            const float C = 1.0f - juce::jmin(std::abs(gl - K) / K, 1.0f);
            const bool sideA = isUpwardMode(mode) ? L > T : L < T;
            const auto colour = sideA ? accent.withRotatedHue(-0.2f * E).withMultipliedAlpha(C).withMultipliedBrightness(0.8f)
                                      : accent.withRotatedHue(-0.5f * D).withMultipliedAlpha(1.0f - E).withMultipliedAlpha(1.0f - juce::jmin(2.0f * D, 1.0f));
            // The limits keep these stops between the transparent ones at both ends.
            shade.addColour(juce::jlimit(0.01, 0.99, (double) ((y - s) / (h - s))), colour);
        }
        g.setGradientFill(shade);
        g.fillAll();
    }

    g.setOpacity(1.0f);
    g.drawImageAt(historyImage, 0, 0);
    paintInfo(g);
    paintShine(g, this);
    juce::ignoreUnused(w);
}

void CompHistGraph::paintInfo(juce::Graphics& g)
{
    // These lists record what this pass really draws, so they are emptied even when the method
    // returns early.
    drawnLevelLabels.clearQuick();
    drawnGainLabels.clearQuick();
    drawnGainGrid.clearQuick();
    drawnReadouts.clearQuick();
    const bool held = mouseHeld();
    if (!infoButton.getToggleState() && !held)
        return;
    const int w = getWidth();
    const float wf = (float) w, h = (float) getHeight();
    const float s = separator * h;
    const float T = thresholdDb();
    const auto background = findColour(StyleSheet::backgroundColourId);
    const auto text = findColour(StyleSheet::textColourId);
    const auto accent = findColour(StyleSheet::accentColourId);
    const auto outline = findColour(StyleSheet::outlineColourId);
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);

    const int x = pointerX;
    if ((held || !sharedData->getPlayHead().isPlaying()) && x > 0 && historySize > 0)
    {
        // Finds the ring entry drawn in the pointer's column, matching refreshGraph: with width
        // 400 and write position 5, column 399 gives entry 4, the newest, and column 390 gives
        // 395.
        const int e = ((x + historySize + writePosition - w) % historySize + historySize) % historySize;
        g.setFont(12.0f);
        struct Readout
        {
            const char* label;
            float value;
            float row;
            juce::Colour colour;
        };
        const Readout readouts[3] = {{"IN ", inputHistory[e], get_Y_for_dB(inputHistory[e]), text.withMultipliedBrightness(1.2f)},
                                     {"OUT ", outputHistory[e], get_Y_for_dB(outputHistory[e]), text.withMultipliedBrightness(1.2f)},
                                     {"GR ", gainHistory[e], get_Y_for_GR(gainHistory[e]), accent.withMultipliedBrightness(1.2f)}};
        for (const auto& r : readouts)
        {
            const int row = (int) r.row;
            g.setColour(background.withAlpha(0.6f));
            g.fillRoundedRectangle((float) (x + 3), (float) row, 80.0f, 20.0f, 6.0f);
            g.setColour(r.colour);
            g.fillEllipse((float) (x - 2), (float) (row - 2), 4.0f, 4.0f);
            const auto label = juce::String(r.label) + juce::String(r.value, 1) + " dB";
            g.drawText(label, x + 3, row, 80, 20, juce::Justification::centred, true);
            drawnReadouts.add(label);
        }
    }

    g.setColour(text.withAlpha(0.66f));
    const float yT = std::trunc(getThresholdY());
    g.drawLine(4.0f, yT, wf - 4.0f, yT);

    g.setColour(background.withAlpha(0.8f));
    g.fillRect(0.0f, 0.0f, wf, juce::jmin(h, 22.0f));
    g.setFont(10.0f);

    g.setColour(deep);
    g.drawLine(0.0f, s, wf, s, 6.0f);
    g.setColour(juce::Colours::lightblue.withAlpha(0.7f));
    g.drawLine(2.0f, s - 2.0f, 10.0f, s - 3.0f);
    g.drawLine(2.0f, s + 2.0f, 10.0f, s + 3.0f);
    g.drawLine(2.0f, s, 18.0f, s);
    g.drawLine(10.0f, s - 3.0f, 18.0f, s - 2.0f);
    g.drawLine(10.0f, s + 3.0f, 18.0f, s + 2.0f);

    static constexpr int gridValues[] = {0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60};
    // Lines at 0, 1 and 3 and then at each doubling are the stronger ones.
    auto drawGrid = [&](auto rowFor, float limit)
    {
        int lastStrong = 3;
        for (int v : gridValues)
        {
            if ((float) v > limit)
                break;
            float alpha = 0.1f;
            if (v <= 3)
                alpha = 0.2f;
            else if (v == 2 * lastStrong)
            {
                // Each strong line sets the next one to look for, so 6, 12, 24 and 48 come out
                // strong and 9, 18, 36 and 60 weak.
                alpha = 0.2f;
                lastStrong = v;
            }
            g.setColour(outline.withAlpha(alpha));
            const float y = rowFor((float) -v);
            g.drawLine(4.0f, y, wf - 4.0f, y);
            // Tells the two grids apart by their limit: the gain grid gets at most 60, the level
            // grid 1000, so the list holds gain lines alone.
            if (limit < 61.0f)
                drawnGainGrid.add(v);
        }
    };
    drawGrid([this](float d)
             { return get_Y_for_dB(d); },
             1000.0f);

    auto drawLabels = [&](std::initializer_list<int> values, auto rowFor, float below, juce::Array<int>& drawn)
    {
        float remembered = 0.0f;
        for (int v : values)
        {
            if ((float) v >= below)
                break;
            const float y = rowFor((float) -v) - 10.0f;
            // Skips a label 10 pixels or less below the last one drawn, so that numbers don't
            // overlap when the scale is squeezed. A remembered row of 0 means none has been drawn
            // yet.
            if (remembered == 0.0f || y > remembered + 10.0f)
            {
                g.drawText(juce::String(v), 0, (int) y, 20, 20, juce::Justification::centred, true);
                remembered = y;
                drawn.add(v);
            }
        }
    };
    g.setColour(text);
    drawLabels(
        {0, 1, 3, 6, 12, 24, 48, 60}, [this](float d)
        { return get_Y_for_dB(d); },
        1000.0f, drawnLevelLabels);

    // Follows the lower end of get_Y_for_GR: a threshold of -20 gives 30, so the lines stop at 24
    // and those beyond the scale don't pile up at its end.
    const float R = juce::jlimit(6.0f, 60.0f, -1.5f * T);
    drawGrid([this](float d)
             { return get_Y_for_GR(d); },
             R);
    g.setColour(accent.withMultipliedBrightness(1.2f));
    drawLabels(
        {1, 3, 6, 12, 24, 48}, [this](float d)
        { return get_Y_for_GR(d); },
        R, drawnGainLabels);

    if (held)
    {
        g.setColour(text);
        g.drawText(juce::String(T), 0, (int) getThresholdY(), 20, 20, juce::Justification::centred, true);
    }
}

void CompHistGraph::mouseExit(const juce::MouseEvent&)
{
    pointerX = -1;
}

void CompHistGraph::mouseMove(const juce::MouseEvent& e)
{
    pointerX = e.x;
    const float s = separator * (float) getHeight();
    const bool onThreshold = std::abs((float) e.y - getThresholdY()) < 10.0f;
    // The separator can be grabbed just at its handle, in the left 30 pixels, and while the info
    // is switched on; mouseDown uses the same test.
    const bool onSeparator = infoButton.getToggleState() && std::abs((float) e.y - s) < 10.0f && e.x < 30;
    setMouseCursor(onThreshold || onSeparator ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseDown(const juce::MouseEvent& e)
{
    pointerX = e.x;
    const float s = separator * (float) getHeight();
    // The threshold is tested first, so it wins where both lines are within reach. A stored value
    // other than -1 tells mouseDrag that a threshold drag is on.
    if (std::abs((float) e.y - getThresholdY()) < 10.0f)
        dragStartThreshold = compressor->getMidiParam(CompressorProcessor::thresholdIndex)->getValue();
    else if (infoButton.getToggleState() && std::abs((float) e.y - s) < 10.0f && e.x < 30)
        draggingSeparator = true;
}

void CompHistGraph::mouseDrag(const juce::MouseEvent& e)
{
    pointerX = e.x;
    if (draggingSeparator)
    {
        separator = juce::jlimit(0.1f, 0.7f, (float) e.y / (float) juce::jmax(1, getHeight()));
        // The separator shifts both scales, so the columns already in the image no longer fit and
        // have to be drawn again, even while the picture is frozen.
        needsRedraw = true;
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    else if (dragStartThreshold != -1.0f)
    {
        // Follows the pointer's row directly, so the line jumps to the pointer when a drag begins
        // a few pixels off it.
        compressor->getMidiParam(CompressorProcessor::thresholdIndex)->setParamValue(get_dB_for_Y(e.y));
    }
}

void CompHistGraph::mouseUp(const juce::MouseEvent&)
{
    dragStartThreshold = -1.0f;
    draggingSeparator = false;
}

void CompHistGraph::lookAndFeelChanged()
{
    // The history image holds colours of the old look, so it has to be drawn again in full.
    needsRedraw = true;
}
