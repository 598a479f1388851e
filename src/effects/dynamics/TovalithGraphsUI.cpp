/*
 * Draws and edits the effect's static gain curves, and shows a scrolling history of its levels.
 * The curve editor maps node positions to pixels through one warped dB axis; mouse and key edits
 * change the selected bank's nodes under that curve's lock, then a refresh sorts them, rebuilds
 * the response table and resamples the drawn path. Painting also drains the processor's display
 * queues: the curve editor takes envelope and band readings for its fading trail, while the
 * history view takes input, output and gain readings into rings and draws just the new columns
 * into a scrolling image. Both views need a size of at least 30 by 30 pixels before their images
 * are set up.
 */
#include "effects/dynamics/TovalithGraphsUI.h"

#include "effects/dynamics/TovalithAP.h"
#include "modulation/ui/ModDrawing.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// Node coordinates are level dB = 60 v - 60 on both axes.
constexpr float nodeSpan = 60.0f;
constexpr float silentDb = -100.0f;

// Amplitude to dB, floored at silentDb. Zero, negative and NaN input fail the v > 0 test and give
// the floor too, so log10 never sees them; 0.1 gives -20.
float linearToDb(float v) noexcept
{
    return v > 0.0f ? juce::jmax(silentDb, 20.0f * std::log10(v)) : silentDb;
}

// Wraps a ring index into 0..n-1, also for negative a: C++ keeps the sign of the dividend, so -3 %
// 10 is -3 and becomes 7. A ring of no length gives 0 instead of a division by zero.
int positiveModulo(int a, int n) noexcept
{
    if (n <= 0)
        return 0;
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// The grid of both views: 0, -1 and -3 dB strong; then of the rest every value that doubles the
// last strong one is strong as well, the others faint.
template <typename Draw>
void forEachGridLevel(Draw&& draw)
{
    for (float v : {0.0f, 1.0f, 3.0f})
        draw(-v, 0.2f);
    float lastStrong = 3.0f;
    for (float v : {6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f})
    {
        // Starting from 3, this makes 6, 12, 24 and 48 strong and leaves 9, 18, 36 and 60 faint.
        // Small whole numbers are exact in float, so the equality test is reliable.
        const bool strong = v == 2.0f * lastStrong;
        if (strong)
            lastStrong = v;
        draw(-v, strong ? 0.2f : 0.1f);
    }
}

// Read as a preset property, whereas the two names below are keys into the plugin settings.
const juce::Identifier morphEnabledProperty{"morphEnabled"};
const juce::Identifier infoEnabledSetting{"infoEnabled"};
const juce::Identifier separatorSetting{"graph_separator_prop"};
} // namespace

// The caller owns the returned editor. It keeps a plain pointer to the processor and still uses it
// in its destructor, so it must be deleted before the processor.
CurveGraph* TovalithAP::createGraph()
{
    return new CurveGraph(this);
}

//==================================================================================================
CurveGraph::CurveGraph(TovalithAP* p) : processor(p)
{
    // Both rings are filled to their full length up front, so paintTrail can index the whole range
    // 0..ringSize-1 from the first frame.
    envelopeRing.insertMultiple(0, 0.0f, ringSize);
    bandOutRing.insertMultiple(0, 0.0f, ringSize);
    setWantsKeyboardFocus(true);
    addKeyListener(this);
    processor->addChangeListener(this);
}

CurveGraph::~CurveGraph()
{
    // The processor would otherwise keep calling a listener that no longer exists.
    processor->removeChangeListener(this);
    removeKeyListener(this);
}

// Null until a bank has been chosen, which first happens in resized(), so callers test the result
// before they use it.
Curve* CurveGraph::editedCurve() const
{
    return selectedBank < 0 ? nullptr : &processor->getCurve(selectedBank);
}

// Maps a level to a distance from the 0 dB edge: 0 at 0 dB, 1 at floorDb, bent by the power
// 1/axisPower. Levels outside that range are clamped, so a drawn point cannot leave the view.
// toNode applies the inverse power, and the two must be changed together.
float CurveGraph::warp(float dB) const noexcept
{
    const float c = juce::jlimit(floorDb, 0.0f, dB);
    const float r = c / floorDb;
    return axisPower == 1.0f ? r : std::pow(r, 1.0f / axisPower);
}

// Inverse of the mapping in get_control_x and get_control_y. The right and top edges are 0 dB, so
// a pixel there gives tx or ty 0 and a node value of (0 + 60) / 60 = 1. Positions outside the
// component are clamped, which keeps a node dragged past the border on the edge.
juce::Point<float> CurveGraph::toNode(juce::Point<float> pixel) const noexcept
{
    // A component without size yet counts as one pixel, which avoids dividing by zero.
    const float w = (float) juce::jmax(1, getWidth()), h = (float) juce::jmax(1, getHeight());
    const float tx = juce::jlimit(0.0f, 1.0f, 1.0f - pixel.x / w);
    const float ty = juce::jlimit(0.0f, 1.0f, pixel.y / h);
    auto power = [this](float t)
    { return axisPower == 1.0f ? t : std::pow(t, axisPower); };
    return {(floorDb * power(tx) + nodeSpan) / nodeSpan, (floorDb * power(ty) + nodeSpan) / nodeSpan};
}

// Pixel position of a node of the edited curve. The index is clamped to the existing nodes, and
// with no curve or no nodes the result is 0, so a 0 alone does not prove that a node is there.
float CurveGraph::get_control_x(int index) const
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return 0.0f;
    // This lock is re-entrant for the same thread. hitNode, paintNodes and mouseDrag rely on that,
    // as they call this while already holding it.
    const juce::ScopedLock sl(curve->getLock());
    const int n = curve->getNumNodes();
    if (n == 0)
        return 0.0f;
    const auto* node = curve->getNode(juce::jlimit(0, n - 1, index));
    return (float) getWidth() * (1.0f - warp(nodeSpan * node->x - nodeSpan));
}

float CurveGraph::get_control_y(int index) const
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return 0.0f;
    const juce::ScopedLock sl(curve->getLock());
    const int n = curve->getNumNodes();
    if (n == 0)
        return 0.0f;
    const auto* node = curve->getNode(juce::jlimit(0, n - 1, index));
    return (float) getHeight() * warp(nodeSpan * node->y - nodeSpan);
}

// Finds the selection by comparing addresses and does not dereference selectedNode. A pointer that
// is no longer in the curve, for example after the nodes were replaced, gives -1, so callers ask
// here before they write through it.
int CurveGraph::getSelectedNodeIndex() const
{
    auto* curve = editedCurve();
    if (curve == nullptr || selectedNode == nullptr)
        return -1;
    const juce::ScopedLock sl(curve->getLock());
    for (int i = 0; i < curve->getNumNodes(); ++i)
        if (curve->getNode(i) == selectedNode)
            return i;
    return -1;
}

// Tests a square of hitRadius pixels to each side of the node, not a circle. Where nodes overlap,
// the one with the lowest index wins. Callers that go on to use the index hold the curve's lock
// around both steps, so that it still names the same node.
int CurveGraph::hitNode(juce::Point<int> p) const
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return -1;
    const juce::ScopedLock sl(curve->getLock());
    for (int i = 0; i < curve->getNumNodes(); ++i)
        if (std::abs((int) get_control_x(i) - p.x) <= hitRadius && std::abs((int) get_control_y(i) - p.y) <= hitRadius)
            return i;
    return -1;
}

void CurveGraph::setSelectedBank(int bank)
{
    if (bank == selectedBank)
        return;
    selectedBank = juce::jlimit(0, TovalithAP::numBanks - 1, bank);
    // The selected node belongs to the curve being left, so it must not be carried over to the
    // other bank.
    selectedNode = nullptr;
    // The outgoing curve becomes the ghost that paint() draws behind the new one. This has to
    // happen before refreshCurve clears the path.
    if (!curvePath.isEmpty())
        otherCurvePath = curvePath;
    refreshCurve();
}

// Rebuilds everything derived from the edited nodes: their order, the bank's response table and
// the drawn path. Each edit has to end here, because changing a node alone reaches neither the
// sound nor the picture.
void CurveGraph::refreshCurve()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // These two lone points draw nothing but stretch the path's bounds to the whole component.
    // When the path later serves as the ghost, scaleToFit therefore maps the old component area
    // onto the new one, instead of blowing the curve itself up to fill the view.
    curvePath.startNewSubPath(0.0f, 0.0f);
    curvePath.startNewSubPath(w, h);
    if (w > 0.0f && h > 0.0f && !otherCurvePath.isEmpty())
        otherCurvePath.scaleToFit(0.0f, 0.0f, w, h, false);

    auto* curve = editedCurve();
    // Leaves the path with just its two anchor points, which Path::isEmpty() counts as empty, so
    // the next paint() tries again.
    if (curve == nullptr || processor->isLoadingOrSaving())
        return;

    // Held across sorting, table rebuild and sampling, so that the table and the drawn path
    // describe the same set of nodes.
    const juce::ScopedLock sl(curve->getLock());
    if (curve->getNumNodes() == 0)
        return;
    // A drag may have carried a node past its neighbour; the selection follows the node.
    curve->sortNodes();
    processor->rebuildResponseLUT(selectedBank);

    const int n = processor->lutSize;
    float lastX = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Runs from 0 to just below 1; with 1000 entries the last sample is at 0.999. Samples are
        // even in dB, so they are uneven in pixels once warp() bends the axis.
        const float t = (float) i / (float) n;
        const float v = curve->getValueAt(t, false);
        // The left edge is the quietest input: t = 0 gives floorDb, warp 1 and px 0.
        const float px = w * (1.0f - warp(floorDb * (1.0f - t)));
        const float py = h * warp(floorDb * (1.0f - v));
        if (i == 0)
        {
            curvePath.startNewSubPath(px, py);
            lastX = px;
        }
        else if (px > lastX + 1.0f || i == n - 1)
        {
            // Points less than a pixel or so apart are skipped to keep the path short, but the
            // last sample is added regardless so that the curve reaches its end.
            curvePath.lineTo(px, py);
            lastX = px;
        }
    }
    repaint();
}

// Draws the blended curve by asking the processor for the gain at each level, so the line shows
// what the gain computer finds and not a separate interpolation of the two drawn paths.
void CurveGraph::paintMorphPath(juce::Graphics& g)
{
    lastPaintDrewMorph = false;
    auto* morph = processor->getMidiParam(TovalithAP::morphIndex);
    if (morph == nullptr || !morph->isEnabled())
        return;
    const float m = morph->getParamValueProp();
    // At either end one bank acts alone, so there is no blend to show.
    if (m == 0.0f || m == 1.0f)
        return;

    const int w = getWidth();
    const float h = (float) getHeight();
    morphPath.clear();
    morphPath.startNewSubPath(0.0f, 0.0f);
    morphPath.startNewSubPath((float) w, h);
    for (int x = 0; x < w; x += 2)
    {
        const float t = juce::jlimit(0.0f, 1.0f, 1.0f - (float) x / (float) w);
        // Undoes warp() for this column: t is 1 at the left edge and 0 at the right, and the power
        // turns it back into an input level in dB.
        const float lin = floorDb * (axisPower == 1.0f ? t : std::pow(t, axisPower));
        const float a = lin > silentDb ? std::pow(10.0f, lin / 20.0f) : 0.0f;
        const float gain = processor->getGainTargetFor(a, m);
        // Output level is input level plus gain, both in dB. For an input of -40 dB, a is 0.01;
        // with a gain of -6 dB the point is drawn at -46 dB.
        const float y = h * warp(lin + gain);
        if (x == 0)
            morphPath.startNewSubPath(0.0f, y);
        else
            morphPath.lineTo((float) x, y);
    }
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.5f).withMultipliedSaturation(0.5f));
    g.strokePath(morphPath, juce::PathStrokeType(1.25f));
    lastPaintDrewMorph = true;
}

void CurveGraph::paintInfo(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto outline = findColour(StyleSheet::outlineColourId);
    forEachGridLevel([&](float dB, float alpha)
                     {
                         const float y = h * warp(dB);
                         g.setColour(outline.withAlpha(alpha));
                         g.drawLine(4.0f, y, w - 4.0f, y, 1.0f); });
}

// Fades the trail, draws the readings that arrived since the last frame and the two level strips.
void CurveGraph::paintTrail()
{
    const int w = trailImage.getWidth(), h = trailImage.getHeight();
    // Applied once per frame, so after ten frames an old dot keeps about a third of its opacity
    // (0.9 to the tenth is 0.35).
    trailImage.multiplyAllAlphas(0.9f);
    // The image is redrawn from a copy because it cannot be source and target at once. The copy is
    // cleared first, since drawing blends over whatever was left there.
    trailScratch.clear(trailScratch.getBounds());
    {
        juce::Graphics copy(trailScratch);
        copy.drawImageAt(trailImage, 0, 0);
    }
    trailImage.clear(trailImage.getBounds());
    juce::Graphics tg(trailImage);
    {
        tg.saveState();
        tg.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // Shrinks the old trail slightly towards a point at the middle, nine tenths of the way
        // down, so that fading dots drift there.
        tg.drawImageTransformed(trailScratch, juce::AffineTransform::scale(0.995f, 0.995f, (float) w * 0.5f, (float) h * 0.9f));
        tg.restoreState();
    }

    // The smaller of the two counts, so that each step of the loop below has both an envelope and
    // a band output reading to pair up.
    const int n = juce::jmin(processor->envelopeQueue->getNumReady(), processor->bandOutQueue->getNumReady());
    processor->envelopeQueue->readToArray(&envelopeRing, ringPos);
    processor->bandOutQueue->readToArray(&bandOutRing, ringPos);

    const auto accent = findColour(StyleSheet::accentColourId);
    for (int k = 0; k < n; ++k)
    {
        const int j = (ringPos + k) % ringSize;
        for (int b = 0; b < numBins; ++b)
        {
            // The decay runs per reading, not per frame, so its speed follows the rate at which
            // readings arrive. A bin falls to half after about 138 of them.
            inputBins[(size_t) b] *= 0.995f;
            outputBins[(size_t) b] *= 0.995f;
        }
        const float lin = linearToDb(envelopeRing[j]);
        const float lout = linearToDb(bandOutRing[j]);
        const float qi = warp(lin), qo = warp(lout);
        // A level of 0 dB lands in bin 59 and floorDb or less in bin 0; the limit keeps the index
        // valid if numBins is smaller.
        inputBins[(size_t) juce::jlimit(0, numBins - 1, (int) (59.0f * (1.0f - qi)))] = 1.0f;
        outputBins[(size_t) juce::jlimit(0, numBins - 1, (int) (59.0f * (1.0f - qo)))] = 1.0f;
        // Uses the same axes as the curve, with input across and output down, so the dots can be
        // compared directly with the drawn line.
        const float x = (float) w * (1.0f - qi), y = (float) h * qo;
        // Later readings are slightly stronger: the first gets 0.27 and the last 0.3. A single
        // reading is handled apart because n - 1 would be a zero divisor.
        const float alpha = n == 1 ? 0.3f : 0.3f * (0.9f + 0.1f * (float) k / (float) (n - 1));
        tg.setColour(accent.withAlpha(alpha).withRotatedHue(0.05f * (x / 300.0f + y / 300.0f)));
        tg.fillEllipse(x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    }

    // Stop s of the gradient belongs to bin s, counted from the bottom. There is one stop more
    // than there are bins, at the top end, and it is set transparent. Before the first valid
    // resized() the gradients may have no stops, and nothing is drawn.
    for (int s = 0; s < inputStrip.getNumColours() && s <= numBins; ++s)
    {
        const float in = s < numBins ? inputBins[(size_t) s] : 0.0f;
        const float out = s < numBins ? outputBins[(size_t) s] : 0.0f;
        inputStrip.setColour(s, accent.withAlpha(in).withRotatedHue(-0.1f * in));
        outputStrip.setColour(s, accent.withAlpha(out).withRotatedHue(-0.1f * out));
    }
    if (inputStrip.getNumColours() > 0)
    {
        tg.setGradientFill(inputStrip);
        tg.fillRect(0, 0, stripWidth, h);
        tg.setGradientFill(outputStrip);
        tg.fillRect(w - stripWidth, 0, stripWidth, h);
    }
    // Moved on after the loop, which still counts from the old position.
    ringPos = (ringPos + n) % ringSize;
}

void CurveGraph::paintNodes(juce::Graphics& g)
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return;
    const juce::ScopedLock sl(curve->getLock());
    const int count = curve->getNumNodes();
    const auto text = findColour(StyleSheet::textColourId);
    const auto accent = findColour(StyleSheet::accentColourId);
    const bool buttonDown = isMouseButtonDown();
    const auto mouse = getMouseXYRelative();
    const bool over = isMouseOver();
    const float h = (float) getHeight();
    for (int i = 0; i < count; ++i)
    {
        const float x = get_control_x(i), y = get_control_y(i);
        const auto colour = curve->getNode(i) == selectedNode ? accent : text;
        g.setColour(colour);
        g.fillEllipse(x - 3.0f, y - 3.0f, 6.0f, 6.0f);
        g.setColour(colour.withAlpha(0.66f));
        g.drawEllipse(x - 3.0f, y - 3.0f, 6.0f, 6.0f, 2.0f);

        // The last node is paired with itself. Its segment has no width, so the half-open hover
        // test below cannot match it.
        const int next = juce::jmin(i + 1, count - 1);
        const float x2 = get_control_x(next), y2 = get_control_y(next);
        // While the button is down the segment is chosen by where the press began, not by the
        // current position, so the handle stays with the segment being bent even when the mouse
        // leaves it.
        const bool pressedInSegment = buttonDown && x <= mouseDownPos.x && mouseDownPos.x <= x2;
        const bool hoveredSegment = !buttonDown && over && (float) mouse.x >= x && (float) mouse.x < x + (x2 - x) && mouse.y >= 0 && (float) mouse.y < h;
        if (!pressedInSegment && !hoveredSegment)
            continue;
        const auto* node = curve->getNode(i);
        // The handle sits halfway across, at the fraction curve_y of the height between the nodes.
        // With y = 100, y2 = 40 and curve_y = 0.25 it is at 85; mouseDrag computes the same
        // fraction backwards.
        const juce::Point<float> handle(x + (x2 - x) * 0.5f, y + (y2 - y) * node->curve_y);
        g.setColour(accent.withBrightness(0.75f).withMultipliedSaturation(0.5f));
        g.drawEllipse(handle.x - 2.0f, handle.y - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour(accent.withAlpha(0.25f));
        g.drawLine(handle.x, handle.y, x, y, 1.5f);
        g.drawLine(handle.x, handle.y, x2, y2, 1.5f);
    }
}

void CurveGraph::paint(juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    g.setGradientFill(juce::ColourGradient(deep.withAlpha(0.85f), 0.2f * w, 0.0f, deep.withAlpha(0.55f), w, 0.0f, false));
    g.fillAll();

    // Catches a path that was not built yet or whose refresh was cut short by loading or saving.
    // This can rebuild the response table from within a paint.
    if (curvePath.isEmpty())
        refreshCurve();

    const auto outline = findColour(StyleSheet::outlineColourId);
    {
        juce::Path below;
        // The half below the diagonal from bottom left to top right, which is the line where
        // output equals input. The gradient runs at right angles to it: (w, -h) and (0.05 h, 0.05
        // w) have a dot product of 0.
        below.addTriangle(0.0f, h, w, 0.0f, w, h);
        g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.25f), w * 0.5f, h * 0.5f, outline.withAlpha(0.0f),
                                               w * 0.5f + 0.05f * h, h * 0.5f + 0.05f * w, false));
        g.fillPath(below);
    }

    lastPaintDrewMorph = lastPaintDrewGhost = false;
    // A disabled editor shows just the background. The display queues are not read on this path
    // either.
    if (!isEnabled())
        return;

    paintTrail();
    // Images are drawn with the context's current opacity, so it is reset after the translucent
    // fills.
    g.setOpacity(1.0f);
    g.drawImage(trailImage, getLocalBounds().toFloat());

    if ((bool) processor->getPresetProperty(morphEnabledProperty.toString(), false))
    {
        g.setColour(outline.withAlpha(0.33f));
        g.strokePath(otherCurvePath, juce::PathStrokeType(1.5f));
        lastPaintDrewGhost = true;
    }
    g.setColour(outline);
    g.strokePath(curvePath, juce::PathStrokeType(1.85f));
    paintMorphPath(g);
    paintNodes(g);
    paintInfo(g);
    paintShine(g, this);
}

void CurveGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    // Happens at the first usable size, since sampling a curve into pixels needs one. Both banks'
    // tables get rebuilt on the way.
    if (selectedBank == -1)
    {
        // Bank B's curve is drawn first so that it becomes the ghost of bank A.
        for (int bank : {1, 0})
        {
            selectedBank = bank;
            if (!curvePath.isEmpty())
                otherCurvePath = curvePath;
            refreshCurve();
        }
    }
    refreshCurve();
    // The trail is stretched to the new size and so survives a resize. The scratch image can start
    // blank because paintTrail overwrites it on each frame.
    trailImage = trailImage.rescaled(w, h, juce::Graphics::lowResamplingQuality);
    trailScratch = juce::Image(juce::Image::ARGB, w, h, true);

    for (auto* strip : {&inputStrip, &outputStrip})
    {
        *strip = juce::ColourGradient(juce::Colours::transparentBlack, 0.0f, (float) h, juce::Colours::transparentBlack, 0.0f, 0.0f, false);
        // Together with the two end stops this makes numBins + 1. The green is a placeholder that
        // paintTrail replaces before the strips are drawn.
        for (int k = 1; k < numBins; ++k)
            strip->addColour((double) k / (double) numBins, juce::Colours::green);
    }
}

//==================================================================================================
// Mouse and keys.
void CurveGraph::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(hitNode(e.getPosition()) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

// Decides what a following drag will do: with a node hit the drag moves it, and without one it
// bends the segment around the press position.
void CurveGraph::mouseDown(const juce::MouseEvent& e)
{
    mouseDownPos = e.getPosition().toFloat();
    selectedNode = nullptr;
    auto* curve = editedCurve();
    if (curve == nullptr)
        return;
    const juce::ScopedLock sl(curve->getLock());
    const int hit = hitNode(e.getPosition());
    if (hit >= 0)
        selectedNode = curve->getNode(hit);
}

void CurveGraph::mouseDrag(const juce::MouseEvent& e)
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return;
    const auto pos = e.getPosition().toFloat();
    {
        const juce::ScopedLock sl(curve->getLock());
        // Looked up again on each move, because the node may have been removed from the curve
        // since the press.
        if (getSelectedNodeIndex() >= 0)
        {
            const auto node = toNode(pos);
            selectedNode->x = node.x;
            selectedNode->y = node.y;
        }
        else
        {
            selectedNode = nullptr;
            const int count = curve->getNumNodes();
            for (int j = 0; j + 1 < count; ++j)
            {
                const float xj = get_control_x(j), xk = get_control_x(j + 1);
                if (!(xj <= mouseDownPos.x && mouseDownPos.x <= xk))
                    continue;
                const float yj = get_control_y(j), yk = get_control_y(j + 1);
                auto* node = curve->getNode(j);
                // The bend is set by height alone; the horizontal part stays at the middle, where
                // paintNodes draws the handle.
                node->curve_x = 0.5f;
                // Two nodes at one height give no segment height to measure against.
                if (yk != yj)
                    node->curve_y = juce::jlimit(0.0f, 1.0f, (pos.y - yj) / (yk - yj));
            }
        }
    }
    refreshCurve();
}

// Double-clicking empty space adds a node and selects it; double-clicking a node removes it. The
// press before this call has normally selected the node already through mouseDown, so the branch
// that merely selects is the exception.
void CurveGraph::mouseDoubleClick(const juce::MouseEvent& e)
{
    auto* curve = editedCurve();
    if (curve == nullptr)
        return;
    {
        const juce::ScopedLock sl(curve->getLock());
        const int hit = hitNode(e.getPosition());
        if (hit >= 0)
        {
            auto* node = curve->getNode(hit);
            if (node != selectedNode)
                selectedNode = node;
            else if (curve->getNumNodes() > 1) // a bank keeps at least one node
            {
                // Cleared before the removal so that the selection does not point at a node that
                // is gone.
                selectedNode = nullptr;
                curve->removeNode(hit);
            }
        }
        else
        {
            const auto at = toNode(e.getPosition().toFloat());
            // Both bend values start at 0.5, which puts the handle at the centre of the segment.
            // The index comes from addNode because the curve decides where the node goes.
            const int index = curve->addNode(Curve::ControlNode{false, at.x, at.y, 0.5f, 0.5f, 1});
            selectedNode = curve->getNode(index);
        }
    }
    refreshCurve();
}

bool CurveGraph::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    auto* curve = editedCurve();
    const bool deleteKey = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
    if (curve != nullptr && deleteKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        bool removed = false;
        {
            const juce::ScopedLock sl(curve->getLock());
            const int index = getSelectedNodeIndex();
            if (index >= 0 && curve->getNumNodes() > 1)
            {
                selectedNode = nullptr;
                removed = curve->removeNode(index);
            }
        }
        // Refreshed after the inner scope has released the lock; refreshCurve takes it again
        // itself.
        if (removed)
            refreshCurve();
    }
    // While it has the focus the editor takes every key.
    return true;
}

//==================================================================================================
HistoryGraph::HistoryGraph(TovalithAP* p) : processor(p), zoomButton(p)
{
    addAndMakeVisible(infoButton);
    infoButton.setClickingTogglesState(true);
    infoButton.setColour(juce::TextButton::buttonColourId, juce::Colours::lightblue);
    infoButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    infoButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    auto settings = processor->getSettings();
    // Restores the saved state without notifying, so this does not count as a click.
    infoButton.setToggleState((bool) settings.getProperty(infoEnabledSetting, true), juce::dontSendNotification);
    // Gain rests at 0 dB, meaning no change, while the levels rest at the bottom of the scale.
    for (auto* ring : {&inputHistory, &outputHistory, &gainHistory})
        ring->insertMultiple(0, ring == &gainHistory ? 0.0f : floorDb, historyLength);
    addAndMakeVisible(zoomButton);
    const float stored = (float) (double) settings.getProperty(separatorSetting, (double) defaultSeparatorProp);
    // The limit alone would let a NaN through, since both of its comparisons fail, so a stored
    // value that is not finite is replaced by the default.
    separatorProp = std::isfinite(stored) ? juce::jlimit(minSeparatorProp, maxSeparatorProp, stored) : defaultSeparatorProp;
    setOpaque(true);
}

HistoryGraph::~HistoryGraph()
{
    processor->setSetting(infoEnabledSetting.toString(), infoButton.getToggleState());
    processor->setSetting(separatorSetting.toString(), (double) separatorProp);
}

// Places a level in the area below the separator with 10 pixels of margin at either end. The power
// 2/3 gives loud levels more room: an eighth of the way down in dB is drawn a quarter of the way
// down the area. Levels above 0 dB stay at the top.
float HistoryGraph::levelToY(float dB) const noexcept
{
    const float h = (float) getHeight();
    const float top = getSeparatorY() + 10.0f;
    const float area = h - top - 10.0f;
    const float r = juce::jlimit(0.0f, 1.0f, dB / floorDb);
    return top + area * std::pow(r, 2.0f / 3.0f);
}

// Places a gain of -60..60 dB in the area above the separator, with boost upwards. For a separator
// at 120, 0 dB gives 0.5 * 100 + 4 = 54 and 6 dB gives 49. The result is kept between the top and
// the separator.
float HistoryGraph::gainToY(float dB) const noexcept
{
    const float s = getSeparatorY();
    const float g = dB < -60.0f ? 1.0f : 1.0f - (juce::jmin(dB, 60.0f) + 60.0f) / 120.0f;
    return juce::jlimit(0.0f, s, g * (s - 20.0f) + 4.0f);
}

float HistoryGraph::ringValue(const juce::Array<float>& ring, int index) const noexcept
{
    return index >= 0 && index < ring.size() ? ring[index] : 0.0f;
}

bool HistoryGraph::canRefresh() const
{
    auto* peer = getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

// Moves new readings from the queues into the rings and draws their columns into historyImage, one
// pixel per reading. It runs from paint(), so the history advances just as often as the view is
// painted.
void HistoryGraph::refreshGraph()
{
    lastDrawnColumns = 0;
    if (!canRefresh())
        return;
    // Holding the mouse freezes the picture so that values can be read off. A full redraw is still
    // let through and works from the rings alone, without touching the queues.
    const bool paused = isMouseButtonDown() || !sharedData->getPlayHead().isPlaying();
    if (paused && !redrawAll)
        return;

    // Counted references keep the queues alive for the refresh.
    LockFreeQueue::Ptr inputQueue = processor->inputLevelQueue, gainQueue = processor->gainQueue, outputQueue = processor->outputLevelQueue;
    // New columns are drawn in batches of at least ten readings, unless a full redraw was asked
    // for.
    if (!(inputQueue->getNumReady() > 9 || redrawAll))
        return;

    int b = 0;
    if (!paused)
    {
        const int ni = inputQueue->readToArray(&inputHistory, historyPos);
        const int ng = gainQueue->readToArray(&gainHistory, historyPos);
        const int no = outputQueue->readToArray(&outputHistory, historyPos);
        // The three traces share one position, so it moves on by the smallest count, for which all
        // of them have a reading.
        b = juce::jmin(ni, ng, no);
        historyPos = positiveModulo(historyPos + b, historyLength);
    }

    const int wi = historyImage.getWidth(), hi = historyImage.getHeight();
    int cols = b;
    if (redrawAll)
    {
        cols = wi;
        redrawAll = false;
    }
    // With a width of 600 and 12 new columns, columns 12..599 move to 0..587, and 588..599 are
    // cleared for the new part.
    if (cols > 0 && cols < wi)
        historyImage.moveImageSection(0, 0, cols, 0, wi - cols, hi);
    if (cols > 0)
        historyImage.clear({wi - juce::jmin(wi, cols), 0, juce::jmin(wi, cols), hi});
    lastDrawnColumns = cols;
    if (cols <= 0)
        return;

    juce::Path input, output, gain;
    // One column before the new part, at the heights where the last refresh ended, so the pieces
    // join without a gap.
    const float startX = (float) (wi - cols - 1);
    input.startNewSubPath(startX, lastInputY);
    output.startNewSubPath(startX, lastOutputY);
    gain.startNewSubPath(startX, lastGainY);
    for (int k = 0; k < cols; ++k)
    {
        // The newest reading, at historyPos - 1, falls on the rightmost column. This relies on the
        // rings being as long as the image is wide, which resized() sees to.
        const int j = positiveModulo(historyPos - cols + k, historyLength);
        const float x = (float) (wi - cols + k);
        lastInputY = levelToY(ringValue(inputHistory, j));
        lastOutputY = levelToY(ringValue(outputHistory, j));
        lastGainY = gainToY(ringValue(gainHistory, j));
        input.lineTo(x, lastInputY);
        output.lineTo(x, lastOutputY);
        gain.lineTo(x, lastGainY);
    }
    // Closes a copy of the trace down to the image's bottom edge for filling. The trace itself
    // stays open, so that stroking it draws no sides or base.
    auto closedDown = [hi](const juce::Path& trace)
    {
        juce::Path area(trace);
        const auto bounds = trace.getBounds();
        area.lineTo(bounds.getRight(), (float) hi);
        area.lineTo(bounds.getX(), (float) hi);
        area.closeSubPath();
        return area;
    };
    const auto inputArea = closedDown(input), outputArea = closedDown(output);

    const float t = juce::jlimit(0.1f, 0.99f, (processor->transferOutDb.load() + 60.0f) / 60.0f);
    // Moves the colour bands with the output level. At -30 dB t is 0.5 and u is 0.8; across the
    // whole range u stays between 0.72 and about 0.9, so the stops at u - 0.03 and u + 0.03 remain
    // in order inside 0..1.
    const double u = 0.7 + 0.2 * t;
    const float h = (float) getHeight();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    const auto P = findColour(StyleSheet::panelColourId).withRotatedHue(-0.07f).withMultipliedSaturation(0.8f);
    const auto outline = findColour(StyleSheet::outlineColourId);
    const auto Q = outline.withRotatedHue(0.02f).withAlpha(0.5f);
    const auto R = outline.withRotatedHue(0.06f).withLightness(0.6f);

    juce::ColourGradient bands(juce::Colours::black, 0.0f, 0.0f, juce::Colours::black, 0.0f, h, false);
    bands.addColour(u - 0.03, juce::Colours::black);
    bands.addColour(u, juce::Colours::black);
    bands.addColour(u + 0.03, juce::Colours::black);
    // Reuses the one gradient for four fills. Callers pass exactly five colours, in the order of
    // the stops from top to bottom.
    auto recolour = [&bands](std::initializer_list<juce::Colour> stops)
    {
        int i = 0;
        for (auto c : stops)
            bands.setColour(i++, c);
    };

    juce::Graphics g(historyImage);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    const juce::PathStrokeType traceStroke(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    recolour({P.withMultipliedBrightness(0.4f), P.withMultipliedBrightness(0.3f), P.withMultipliedBrightness(0.1f), P.withMultipliedBrightness(0.0f), deep.withAlpha(0.0f)});
    g.setGradientFill(bands);
    g.fillPath(inputArea);

    recolour({P.withMultipliedBrightness(0.5f).withRotatedHue(0.1f).withLightness(0.8f), P.withMultipliedBrightness(0.9f).withRotatedHue(0.05f),
              P.withMultipliedBrightness(1.3f), P.withMultipliedBrightness(1.0f), P.withMultipliedBrightness(0.0f)});
    g.setGradientFill(bands);
    g.strokePath(input, traceStroke);

    recolour({Q.withRotatedHue(-0.02f), Q.withRotatedHue(-0.02f).withMultipliedBrightness(1.2f), Q,
              Q.withRotatedHue(0.07f).withMultipliedBrightness(0.4f).withAlpha(0.25f), deep.withAlpha(0.25f)});
    g.setGradientFill(bands);
    g.fillPath(outputArea);

    recolour({R.withBrightness(0.8f).withRotatedHue(0.07f), R.withBrightness(0.8f).withRotatedHue(0.03f), R.withBrightness(1.0f),
              R.withBrightness(0.6f).withRotatedHue(-0.1f), deep.withAlpha(0.0f)});
    g.setGradientFill(bands);
    g.strokePath(output, traceStroke);

    const auto accent = findColour(StyleSheet::accentColourId);
    g.setGradientFill(juce::ColourGradient(accent, 0.0f, 0.0f, accent.withRotatedHue(0.1f).withMultipliedLightness(1.5f), 0.0f, getSeparatorY(), false));
    g.strokePath(gain, juce::PathStrokeType(0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void HistoryGraph::paint(juce::Graphics& g)
{
    // Comes first so that the image drawn further down already holds the newest columns.
    refreshGraph();
    refreshColors();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    // The component is declared opaque, so it has to cover its whole area itself; the history
    // image is transparent wherever no trace lies.
    g.fillAll(deep);

    const float level = processor->outputTap.getOutputLevel(-1);
    // Level in dB above -60; silence gives -40, the same as silentDb + 60. A level of 0.1 gives
    // 40, and so a glow strength l of about 0.67.
    const float o = level > 0.0f ? juce::jmax(silentDb, 20.0f * std::log10(level)) + 60.0f : -40.0f;
    const float l = juce::jlimit(0.0f, 1.0f, o / 60.0f);
    juce::ColourGradient glow(deep.withAlpha(0.0f), 0.0f, getSeparatorY(), deep.withAlpha(0.0f), 0.0f, (float) getHeight(), false);
    glow.addColour(0.5, findColour(StyleSheet::panelColourId).withBrightness(0.6f).withSaturation(0.7f).withRotatedHue(0.1f * l).withMultipliedLightness(1.0f + 0.3f * l).withAlpha(0.66f));
    g.setGradientFill(glow);
    g.fillAll();

    g.setOpacity(1.0f);
    g.drawImageAt(historyImage, 0, 0);
    paintInfo(g);
    paintShine(g, this);
}

void HistoryGraph::paintInfo(juce::Graphics& g)
{
    const bool buttonDown = isMouseButtonDown();
    if (!infoButton.getToggleState() && !buttonDown)
        return;
    const int W = getWidth(), H = getHeight();
    const float w = (float) W;
    const float S = getSeparatorY();
    const auto text = findColour(StyleSheet::textColourId);
    const auto accent = findColour(StyleSheet::accentColourId);
    const auto outline = findColour(StyleSheet::outlineColourId);
    const auto background = findColour(StyleSheet::backgroundColourId);

    const bool stopped = !sharedData->getPlayHead().isPlaying();
    const int mx = getMouseXYRelative().x;
    // The readout follows the mouse while the history stands still, that is with the button held
    // or with playback stopped.
    if ((buttonDown || (stopped && isMouseOver())) && mx > 0)
    {
        // The same column-to-ring mapping as in refreshGraph, so the values shown belong to the
        // column under the mouse.
        const int j = positiveModulo(mx + historyLength + historyPos - W, historyLength);
        g.setFont(12.0f);
        struct Row
        {
            const char* label;
            float value, y;
            juce::Colour dot;
        };
        const float in = ringValue(inputHistory, j), out = ringValue(outputHistory, j), gr = ringValue(gainHistory, j);
        const Row rows[] = {{"IN ", in, levelToY(in), text.withMultipliedBrightness(1.2f)},
                            {"OUT ", out, levelToY(out), text.withMultipliedBrightness(1.2f)},
                            {"GR ", gr, gainToY(gr), accent.withMultipliedBrightness(1.2f)}};
        for (const auto& row : rows)
        {
            const int y = (int) row.y;
            const juce::Rectangle<int> box(mx + 3, y, 80, 20);
            g.setColour(background.withAlpha(0.6f));
            g.fillRoundedRectangle(box.toFloat(), 6.0f);
            g.setColour(row.dot);
            g.fillEllipse((float) mx - 2.0f, (float) y - 2.0f, 4.0f, 4.0f);
            g.drawText(juce::String(row.label) + juce::String(row.value, 1) + " dB", box, juce::Justification::centred, true);
        }
    }

    g.setColour(background.withAlpha(0.8f));
    g.fillRect(0, 0, W, juce::jmin(H, 22));
    g.setFont(10.0f);

    g.setColour(findColour(StyleSheet::deepBackgroundColourId));
    g.drawLine(0.0f, S, w, S, 6.0f);
    g.setColour(juce::Colours::lightblue.withAlpha(0.7f));
    // Each row is x1, y1, x2, y2, with the y values counted from the separator.
    const float grip[][4] = {{2, -2, 10, -3}, {2, 2, 10, 3}, {2, 0, 18, 0}, {10, -3, 18, -2}, {10, 3, 18, 2}};
    for (const auto& line : grip)
        g.drawLine(line[0], S + line[1], line[2], S + line[3], 1.0f);

    forEachGridLevel([&](float dB, float alpha)
                     {
                         const float y = levelToY(dB);
                         g.setColour(outline.withAlpha(alpha));
                         g.drawLine(4.0f, y, w - 4.0f, y, 1.0f); });

    g.setColour(text);
    bool anyLabel = false;
    float lastLabelY = 0.0f;
    for (int v : {0, 1, 3, 6, 12, 24, 48, 60})
    {
        const float y = levelToY(-(float) v) - 10.0f;
        // The power scale crowds the quiet labels together, so one that would sit within 10 pixels
        // of the last one drawn is left out.
        if (anyLabel && !(y > lastLabelY + 10.0f))
            continue;
        g.drawText(juce::String(v), juce::Rectangle<float>(0.0f, y, 20.0f, 20.0f), juce::Justification::centred, true);
        anyLabel = true;
        lastLabelY = y;
    }

    for (float v : {3.0f, -3.0f})
    {
        g.setColour(outline.withAlpha(0.2f));
        const float y = gainToY(v);
        g.drawLine(4.0f, y, w - 4.0f, y, 1.0f);
    }
    g.setColour(outline.withAlpha(0.1f));
    for (float v : {6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f})
        for (float sign : {-1.0f, 1.0f})
        {
            const float y = gainToY(sign * v);
            g.drawLine(4.0f, y, w - 4.0f, y, 1.0f);
        }

    g.setColour(accent.withMultipliedBrightness(1.2f));
    const float middle = gainToY(0.0f);
    float lastNegative = middle, lastPositive = middle;
    // The formula of gainToY without its clamp at the top, so that a label which would fall above
    // the view can be told apart and gets -10, which the positive branch rejects. The last 10
    // pixels centre the 20-pixel text box on its line.
    auto labelY = [S](float dB)
    {
        const float g = dB < -60.0f ? 1.0f : 1.0f - (juce::jmin(dB, 60.0f) + 60.0f) / 120.0f;
        const float unlimited = g * (S - 20.0f) + 4.0f;
        return unlimited < 0.0f ? -10.0f : juce::jmin(unlimited, S) - 10.0f;
    };
    for (int v : {1, 3, 6, 12, 24, 48, 60})
    {
        const float yn = labelY(-(float) v);
        // Labels work outwards from the 0 dB line and are dropped when too close. With S at 200
        // the middle is 94: -12 would sit at 102 and is left out, while -24 at 120 is drawn.
        if (lastNegative == 0.0f || yn > lastNegative + 10.0f)
        {
            g.drawText("-" + juce::String(v), juce::Rectangle<float>(0.0f, yn, 20.0f, 20.0f), juce::Justification::centred, true);
            lastNegative = yn;
        }
        const float yp = labelY((float) v);
        if (yp < lastPositive - 10.0f && yp > 0.0f)
        {
            g.drawText(juce::String(v), juce::Rectangle<float>(0.0f, yp, 20.0f, 20.0f), juce::Justification::centred, true);
            lastPositive = yp;
        }
    }
}

void HistoryGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 30 || H < 30)
        return;
    historyImage = historyImage.rescaled(W, H, juce::Graphics::lowResamplingQuality);
    // Ring length and image width have to stay equal, because each column stands for one ring
    // entry. The stored readings are dropped here; the old picture remains, stretched, until it
    // scrolls away or is redrawn.
    historyLength = W;
    for (auto* ring : {&inputHistory, &outputHistory, &gainHistory})
    {
        ring->resize(W);
        ring->fill(ring == &gainHistory ? 0.0f : floorDb);
    }
    // The old position may lie beyond the end of a shorter ring.
    historyPos = positiveModulo(historyPos, W);
    zoomButton.setBounds(W - 25, 3, 22, 22);
    infoButton.setBounds(W - 50, 4, 22, 22);
    repaint();
}

bool HistoryGraph::nearSeparator(juce::Point<int> p) const
{
    // The separator can be grabbed just while the info display is switched on, and then near its
    // left end, where the grip is drawn.
    return infoButton.getToggleState() && std::abs((float) p.y - getSeparatorY()) < (float) separatorGrabDistance && p.x < separatorGrabWidth;
}

void HistoryGraph::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(nearSeparator(e.getPosition()) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void HistoryGraph::mouseDown(const juce::MouseEvent& e)
{
    if (nearSeparator(e.getPosition()))
        draggingSeparator = true;
}

void HistoryGraph::mouseDrag(const juce::MouseEvent& e)
{
    if (!draggingSeparator || getHeight() <= 0)
        return;
    separatorProp = juce::jlimit(minSeparatorProp, maxSeparatorProp, (float) e.getPosition().y / (float) getHeight());
    // Each trace height depends on the separator, so the whole image is out of date. The flag also
    // gets the refresh past the pause that the held mouse button causes.
    redrawAll = true;
    // The editor moves the curve editor onto the new level area.
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}

//==================================================================================================
void HistoryGraph::ZoomButton::mouseDown(const juce::MouseEvent&)
{
    dragStartRate = processor->historyRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag(const juce::MouseEvent& e)
{
    // The distances count from the start of the drag, so they are added to the rate stored in
    // mouseDown; adding them to the current rate would pile up with each move. Dragging right or
    // up raises the rate.
    const float rate = dragStartRate + ratePerPixel * (float) e.getDistanceFromDragStartX() - ratePerPixel * (float) e.getDistanceFromDragStartY();
    processor->historyRate.store(juce::jlimit(TovalithAP::historyRateMin, TovalithAP::historyRateMax, rate));
    repaint();
}

void HistoryGraph::ZoomButton::paint(juce::Graphics& g)
{
    auto* look = dynamic_cast<StyleSheet*>(&getLookAndFeel());
    if (look == nullptr)
        return;
    const float w = (float) getWidth();
    const float z = (processor->historyRate.load() - 100.0f) / 2000.0f;
    // Half the icon's side, growing with the rate. The default of 600 gives z = 0.25 and about
    // 0.31 w; even at 2000 it is about 0.47 w, so the icon stays inside the button.
    const float s = w * (0.25f + 0.23f * z);
    look->zoomInIcon.drawWithin(g, {w * 0.5f - s, w * 0.5f - s, 2.0f * s, 2.0f * s}, juce::RectanglePlacement::stretchToFit, 1.0f);
}
