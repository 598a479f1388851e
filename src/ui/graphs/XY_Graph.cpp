/*
 * Shows a graph's picture with parameter markers, an info layer and a sheen over it, and lets a
 * drag on it set two parameters. A subclass draws in refreshGraph, which runs either in
 * getLiveArea, ahead of the paint so that just the changed rows need repainting, or in the
 * canvas's paint. The canvas then composes the layers into a kept image, applies the edge fade and
 * the frame's light, and puts it on the window. Its opaque middle child shows the inner part of
 * that same image. The flags and row numbers shared by these steps must agree, or old rows stay
 * visible.
 */
#include "ui/graphs/XY_Graph.h"

#include "ui/graphs/GraphSupport.h"
#include "ui/look/WindowRenderer.h"

#include <cstring>

namespace
{
float clamp01(float v) { return juce::jlimit(0.0f, 1.0f, std::isfinite(v) ? v : 0.0f); }

// The colour of the head of a parameter's chain of master parameters.
juce::Colour headColour(MidiParam* p)
{
    // The count ends the walk after 64 steps, so a chain that loops back on itself cannot hang a
    // paint.
    int guard = 0;
    while (p != nullptr && p->getMasterParameter() != nullptr && guard++ < 64)
        p = p->getMasterParameter();
    return p != nullptr ? p->getColour() : juce::Colours::white;
}

// The larger excursion in either direction: a maximum of 0.2 and a minimum of -0.5 give 0.5.
float reachOf(const ParameterValueObject* v)
{
    return v == nullptr ? 0.0f : juce::jmax(std::abs(v->getAudioModMax()), std::abs(v->getAudioModMin()));
}
} // namespace

//==================================================================================================
XY_Graph::GraphCanvas::GraphCanvas(XY_Graph& o) : owner(o)
{
    setInterceptsMouseClicks(false, false);
    // The canvas draws all of itself at up to forty pictures a second: it fades its own kept
    // image rather than have the component effect make and clear a new one for every paint.
    setEdgeFadeEnabled(true, true);
    addChildComponent(middle);
}

// Being opaque, the middle spares the framework from painting what lies behind it. In return its
// paint must cover every pixel of its bounds. It takes no clicks or focus, as it is purely a way
// of drawing the canvas.
XY_Graph::GraphCanvas::OpaqueMiddle::OpaqueMiddle(GraphCanvas& c) : canvas(c)
{
    setOpaque(true);
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    setAccessible(false);
}

void XY_Graph::GraphCanvas::OpaqueMiddle::paint(juce::Graphics& g)
{
    // When both are painted the canvas goes first, being the parent, so the composite holds the
    // new picture by now.
    const auto& picture = canvas.composite;
    if (!picture.isValid() || canvas.getWidth() <= 0 || canvas.getHeight() <= 0)
    {
        g.fillAll(canvas.findColour(StyleSheet::deepBackgroundColourId).withAlpha(1.0f));
        return;
    }
    // One to one this is a whole-pixel move, which the window's renderer copies.
    const float sx = (float) canvas.getWidth() / (float) picture.getWidth(), sy = (float) canvas.getHeight() / (float) picture.getHeight();
    const auto placed = juce::AffineTransform::scale(sx, sy).translated((float) -getX(), (float) -getY());

    // The frame's light over the middle, blended as the picture lands (the picture is opaque
    // here, so this is the light blended into the picture and the picture copied).
    juce::RectangleList<int> parts;
    juce::Point<int> offset;
    const auto* light = picture.getWidth() == canvas.getWidth() && picture.getHeight() == canvas.getHeight()
                            ? canvas.takeFrameLightParts(juce::RectangleList<int>(getBoundsInParent()), parts, offset)
                            : nullptr;
    if (light == nullptr || parts.isEmpty())
    {
        g.drawImageTransformed(picture, placed);
        return;
    }
    parts.offsetAll(-getX(), -getY());
    // Leads from the middle's coordinates to the frame's: with the canvas at (100, 40) in the
    // frame and the middle at (6, 6) in the canvas, this is (106, 46), so the light is drawn at
    // (-106, -46).
    const auto lightOrigin = offset + getPosition();
    // The renderer can blend picture and light in one pass. Where the context is another kind, or
    // the call declines, the picture is drawn first and the light over it, clipped to the granted
    // parts.
    if (auto* rows = dynamic_cast<WindowRenderer*>(&g.getInternalContext()); rows != nullptr && rows->drawImageWithLight(picture, placed, *light, lightOrigin, parts))
        return;
    g.drawImageTransformed(picture, placed);
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(parts);
    g.setOpacity(1.0f);
    g.drawImageAt(*light, -lightOrigin.x, -lightOrigin.y);
}

// The middle needs a window, the canvas's own edge fade, an opaque picture and a scale of 1. At
// another scale the composite's pixels would not match the window's one to one.
bool XY_Graph::GraphCanvas::middleWanted() const
{
    auto* peer = getPeer();
    if (peer == nullptr || !middleAllowed || !isEdgeFadeByPaint() || !owner.hasOpaquePicture() || getWidth() <= 0 || getHeight() <= 0)
        return false;
    const float scale = juce::Component::getApproximateScaleFactorForComponent(const_cast<GraphCanvas*>(this)) * (float) peer->getPlatformScaleFactor();
    return std::abs(scale - 1.0f) < 1.0e-4f;
}

void XY_Graph::GraphCanvas::updateMiddle()
{
    middleUpdatePosted = false;
    const bool wanted = middleWanted();
    // Just the area the edge fade leaves untouched may be opaque; the faded rim has to let the
    // background through.
    const auto area = wanted ? getEdgeFade().keptAreaFor(getWidth(), getHeight()) : juce::Rectangle<int>();
    middle.setBounds(area);
    middle.setVisible(wanted && !area.isEmpty());
    // Other children of the canvas stay in front of the middle.
    middle.toBack();
}

void XY_Graph::GraphCanvas::setMiddleAllowed(bool allowed)
{
    middleAllowed = allowed;
    updateMiddle();
}

void XY_Graph::GraphCanvas::resized()
{
    updateMiddle();
}

// Makes or takes over the picture, composes it with its overlays, fades the edges and draws the
// result. The order matters: rows are composed first, then faded, then lit, and the image index
// moves on once the composed picture's index has been noted.
void XY_Graph::GraphCanvas::paint(juce::Graphics& g)
{
    if (getPeer() == nullptr)
        return;

    const bool enabled = owner.isGraphEnabled();
    // The rows the last blank's picture changed; a picture made here may differ anywhere.
    const bool madeAtBlank = pictureAhead && enabled;
    int fromRow = madeAtBlank ? pendingRow : 0;
    pictureAhead = false;
    if (!enabled && owner.hasPictureFlag)
    {
        // The frozen picture is copied at every blank: into the image already there when it fits,
        // so that a disabled graph allocates nothing per frame.
        auto& from = owner.images[0];
        auto& into = owner.images[1];
        // Overwriting in place needs equal size and format, separate pixels and no other holder of
        // the target; an image elsewhere sharing those pixels would otherwise change as well.
        if (into.isValid() && into.getBounds() == from.getBounds() && into.getFormat() == from.getFormat() && into.getPixelData() != from.getPixelData() && into.getReferenceCount() == 1)
        {
            const juce::Image::BitmapData src(from, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData dst(into, juce::Image::BitmapData::writeOnly);
            const size_t rowBytes = (size_t) (src.width * src.pixelStride);
            for (int y = 0; y < src.height; ++y)
                std::memcpy(dst.getLinePointer(y), src.getLinePointer(y), rowBytes);
        }
        else
        {
            into = from.createCopy();
        }
    }
    else if (enabled && !madeAtBlank)
    {
        owner.refreshGraph();
        ++owner.refreshCount;
        owner.hasPictureFlag = true;
    }

    const int w = getWidth(), h = getHeight();
    // What this paint puts on the window: the clip's rows. Rows the picture changed outside the
    // clip keep an older picture in the window until a paint covers them.
    const auto clip = g.getClipBounds();
    const auto noteWhatTheWindowShows = [&](int changedFrom)
    {
        const auto all = getLocalBounds();
        // A clip over the whole canvas brings the window up to date. A smaller one leaves the flag
        // as it was if it covers all changed rows: with 100 rows changed from 60 on, a full-width
        // clip from row 50 down is enough.
        windowBehind = !clip.contains(all) && (windowBehind || !clip.contains(all.withTop(juce::jlimit(0, h, changedFrom))));
    };
    if (!isEdgeFadeByPaint() || w <= 0 || h <= 0)
    {
        noteWhatTheWindowShows(0);
        // Nothing was composed on this path, so the composite must not serve as a base for a later
        // partial paint.
        compositeWhole = false;
        int all = 0;
        paintLayers(g, nullptr, enabled, all);
        if (enabled)
            owner.currentImage = 1 - owner.currentImage;
        return;
    }

    // At the display's pixel scale, as the component effect's picture would be.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A canvas 300 wide at a scale of 1.5 gets a composite 450 pixels wide.
    const int pw = juce::jmax(1, juce::roundToInt((float) w * scale)), ph = juce::jmax(1, juce::roundToInt((float) h * scale));
    if (composite.getWidth() != pw || composite.getHeight() != ph)
    {
        // The new image is not cleared and holds arbitrary pixels, so marking it incomplete forces
        // every row to be written.
        composite = juce::Image(juce::Image::ARGB, pw, ph, false);
        compositeWhole = false;
    }
    // Rows above fromRow are kept from the last paint, which works just when that composite was
    // complete and has one pixel for each canvas unit.
    if (!compositeWhole || pw != w || ph != h)
        fromRow = 0;
    // paintLayers may lower fromRow to 0 itself, and reports true just on its one-pass route. The
    // other routes write the whole image, so the row is set to 0 to match.
    compositeWhole = paintLayers(g, &composite, enabled, fromRow) && pw == w && ph == h;
    if (!compositeWhole)
        fromRow = 0;
    noteWhatTheWindowShows(fromRow);
    // The blank asked for fewer rows than had to be composed: the rest follows at the next blank.
    if (madeAtBlank && pendingRow > 0 && fromRow == 0)
        repaint();
    lastComposedRow = fromRow;
    // Noted before the index flips below, so that composeAfresh can find the picture this
    // composite was made from.
    lastPictureIndex = owner.currentImage;
    wholeComposes += fromRow == 0 ? 1 : 0;
    if (enabled)
        owner.currentImage = 1 - owner.currentImage;

    // Rows above fromRow were faded when they were composed; fading them again would make them
    // more transparent with each paint.
    getEdgeFade().fadeInPlace(composite, fromRow);
    if (pw == w && ph == h)
        takeFrameLight(composite, fromRow);
    // The middle follows what this paint found (a new scale, a background that is no longer
    // opaque), outside the paint.
    if (!middleUpdatePosted && (middle.isVisible() != middleWanted() || (middle.isVisible() && (pw != w || ph != h))))
    {
        middleUpdatePosted = true;
        // Changing a child's bounds or visibility asks for repaints, so it waits until the paint
        // is over. The weak pointer covers a canvas deleted in the meantime, and the posted flag
        // keeps a second call from being queued.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<GraphCanvas>(this)]
                                        {
                                            if (safe != nullptr)
                                                safe->updateMiddle(); });
    }
    juce::Graphics::ScopedSaveState state(g);
    // The composite is in physical pixels; undoing the display scale draws it one to one.
    g.addTransform(juce::AffineTransform::scale(1.0f / scale));
    g.drawImageAt(composite, 0, 0, false);
}

// Returns the area to repaint for the next picture, or an empty one when nothing changed. When it
// returns the picture may already be made, with pictureAhead telling paint to use it.
juce::Rectangle<int> XY_Graph::GraphCanvas::getLiveArea()
{
    const auto all = getLocalBounds();
    // Unless all of this holds, a partial repaint has no complete composite to build on; the whole
    // area is returned and the picture is left for paint to make.
    if (!partialAllowed || !compositeWhole || !middle.isVisible() || composite.getBounds() != all || !owner.isGraphEnabled() || !sheen.isKeptFor(*this))
        return all;
    // The picture is made here, so that the repaint can be asked for just the rows it changed.
    owner.refreshGraph();
    ++owner.refreshCount;
    owner.hasPictureFlag = true;
    int top = 0;
    // The rows reported by the graph are enough just when the overlay is unchanged and the window
    // shows the last picture throughout. Otherwise all rows count as changed.
    if (!owner.getChangedRowsFrom(top) || !overlayIsCurrent() || windowBehind)
        top = 0;
    top = juce::jlimit(0, getHeight(), top);
    // The same picture as the one the window shows, and none waiting for its paint: no repaint.
    if (top >= getHeight() && !pictureAhead)
        return {};
    // If a picture is still waiting for its paint, its rows are owed too: rows from 40 and then
    // from 60 leave 40 pending.
    pendingRow = pictureAhead ? juce::jmin(pendingRow, top) : top;
    pictureAhead = true;
    if (pendingRow == 0)
        return all;
    ++partialRepaints;
    return all.withTop(pendingRow);
}

// Builds the last painted picture again from its layers, every row and with the edge fade but
// without the frame's light, leaving the kept composite untouched.
juce::Image XY_Graph::GraphCanvas::composeAfresh()
{
    juce::Image fresh(juce::Image::ARGB, juce::jmax(1, composite.getWidth()), juce::jmax(1, composite.getHeight()), false);
    if (!composite.isValid())
        return fresh;
    const int current = owner.currentImage;
    const auto seen = overlayMadeAt;
    owner.currentImage = lastPictureIndex;
    // paintLayers wants a context but does not draw through it when it is given an image.
    juce::Graphics unused(fresh);
    int all = 0;
    paintLayers(unused, &fresh, owner.isGraphEnabled(), all);
    getEdgeFade().fadeInPlace(fresh, 0);
    // What the paints compose is left as it was.
    owner.currentImage = current;
    overlayMadeAt = seen;
    return fresh;
}

// Tells whether the kept overlay still matches what it was made from: the same info image at the
// same generation and the same sheen generation. Markers rule it out, since they move between
// pictures.
bool XY_Graph::GraphCanvas::overlayIsCurrent()
{
    if ((owner.isGraphEnabled() && owner.indicatorFlag) || !owner.infoFlag || !overlay.isValid())
        return false;
    std::uint64_t generation = 0;
    const auto* info = owner.getKeptInfo(generation);
    return info != nullptr && info == overlayInfo && generation == overlayInfoGeneration && sheen.getGeneration() == overlaySheenGeneration;
}

// Stacks picture, marks and sheen, straight onto the context or into the given image. True means
// the kept overlay was used and rows above fromRow were left alone; false means everything was
// drawn.
bool XY_Graph::GraphCanvas::paintLayers(juce::Graphics& g, juce::Image* into, bool enabled, int& fromRow)
{
    const auto& picture = owner.images[owner.currentImage];
    if (into == nullptr)
    {
        g.drawImage(picture, getLocalBounds().toFloat());
        paintMarks(g, enabled);
        sheen.paint(g, *this);
        return false;
    }

    auto& image = *into;
    const bool sameSize = picture.isValid() && picture.getFormat() == juce::Image::ARGB && picture.getBounds() == image.getBounds();
    const bool oneToOne = image.getWidth() == getWidth() && image.getHeight() == getHeight() && image.getFormat() == juce::Image::ARGB;
    const juce::Image* light = oneToOne ? sheen.keptImageFor(*this) : nullptr;
    if (sameSize && light != nullptr)
        if (const auto* over = keptOverlay(enabled, *light); over != nullptr)
        {
            // An overlay made anew (the labels or the sheen changed since the blank) is composed
            // into every row.
            if (overlayMadeAt != overlayMakes)
                fromRow = 0;
            overlayMadeAt = overlayMakes;
            // Nothing over the picture changes from picture to picture (the labels and the sheen,
            // kept as one overlay): it lands in the pass that copies the picture.
            const juce::Image::BitmapData src(picture, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData top(*over, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dst(image, juce::Image::BitmapData::writeOnly);
            for (int y = juce::jmax(0, fromRow); y < image.getHeight(); ++y)
                ovlin::look::composeRow(reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(y)),
                                        reinterpret_cast<const juce::PixelARGB*>(top.getLinePointer(y)), image.getWidth());
            return true;
        }

    if (sameSize)
    {
        // Drawn over the cleared picture of the effect, the picture's pixels would land as they
        // are: copied row by row instead, which leaves nothing to clear.
        const juce::Image::BitmapData src(picture, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            std::memcpy(dst.getLinePointer(y), src.getLinePointer(y), (size_t) image.getWidth() * sizeof(juce::PixelARGB));
    }
    else
    {
        // Picture and target differ in size or format, for instance when the picture is capped at
        // the maximum image size, so it is stretched. Drawing blends, hence the clear first.
        image.clear(image.getBounds());
        juce::Graphics ig(image);
        ig.addTransform(juce::AffineTransform::scale((float) image.getWidth() / (float) getWidth(), (float) image.getHeight() / (float) getHeight()));
        ig.drawImage(picture, getLocalBounds().toFloat());
    }
    {
        // Through the window's renderer: kept overlays drawn at whole pixels blend by rows.
        WindowRenderer context(image, {}, juce::RectangleList<int>(image.getBounds()));
        juce::Graphics ig(context);
        ig.addTransform(juce::AffineTransform::scale((float) image.getWidth() / (float) getWidth(), (float) image.getHeight() / (float) getHeight()));
        paintMarks(ig, enabled);
    }
    if (oneToOne)
        sheen.blendPrepared(image, *this, light != nullptr);
    else
        sheen.blendInto(image, *this);
    return false;
}

const juce::Image* XY_Graph::GraphCanvas::keptOverlay(bool enabled, const juce::Image& light)
{
    // Markers move from picture to picture; only the info can be kept.
    if ((enabled && owner.indicatorFlag) || !owner.infoFlag)
        return nullptr;
    std::uint64_t generation = 0;
    const auto* info = owner.getKeptInfo(generation);
    // The rows are combined pixel by pixel, so the info and the sheen must both have exactly the
    // canvas's size.
    if (info == nullptr || info->getFormat() != juce::Image::ARGB || info->getBounds() != getLocalBounds() || light.getBounds() != getLocalBounds())
        return nullptr;
    if (overlay.getBounds() != getLocalBounds() || overlayInfo != info || overlayInfoGeneration != generation || overlaySheenGeneration != sheen.getGeneration())
    {
        if (overlay.getBounds() != getLocalBounds())
            overlay = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), false);
        const juce::Image::BitmapData marks(*info, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData shine(light, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst(overlay, juce::Image::BitmapData::writeOnly);
        // The sheen goes over the labels, the same order as when the layers are painted one by
        // one.
        for (int y = 0; y < getHeight(); ++y)
            ovlin::look::composeRow(reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(marks.getLinePointer(y)),
                                    reinterpret_cast<const juce::PixelARGB*>(shine.getLinePointer(y)), getWidth());
        overlayInfo = info;
        overlayInfoGeneration = generation;
        overlaySheenGeneration = sheen.getGeneration();
        ++overlayMakes;
    }
    return &overlay;
}

// Works out where the canvas may blend the enclosing frame's light itself and claims those parts
// from the source. `parts` comes back in canvas coordinates, and adding `offset` gives the
// frame's. A null result or empty parts mean there is nothing to blend.
const juce::Image* XY_Graph::GraphCanvas::takeFrameLightParts(const juce::RectangleList<int>& within, juce::RectangleList<int>& parts, juce::Point<int>& offset)
{
    parts.clear();
    auto* source = findParentComponentOfClass<OverlayLightSource>();
    auto* frame = dynamic_cast<juce::Component*>(source);
    if (source == nullptr || frame == nullptr || owner.graphSharedData->debugUI.load())
        return nullptr;
    // The light must reach the window pixel for pixel, and nothing between here and the frame may
    // repaint the picture through an effect or a transparency.
    for (juce::Component* c = this; c != frame; c = c->getParentComponent())
        if (c == nullptr || c->isTransformed() || c->getAlpha() != 1.0f || c->getComponentEffect() != nullptr)
            return nullptr;

    // The middle the edge fade keeps whole (its mask's corners are soft, so the inset is read off
    // them), less everything painted after the canvas over it.
    const auto& mask = getEdgeFade().getCachedMask();
    const int w = getWidth(), h = getHeight();
    if (mask.getWidth() != w || mask.getHeight() != h)
        return nullptr;
    int inset = 0;
    // All four corners are tested along their diagonals. On a 100 by 60 canvas whose mask is soft
    // for the pixels 0 to 5, the inset becomes 6 and leaves 88 by 48. If no inset passes, it stops
    // at 30 and the area is empty.
    auto kept = [&](int k)
    {
        return mask.getPixelAt(k, k).getAlpha() == 255 && mask.getPixelAt(w - 1 - k, k).getAlpha() == 255 && mask.getPixelAt(k, h - 1 - k).getAlpha() == 255 && mask.getPixelAt(w - 1 - k, h - 1 - k).getAlpha() == 255;
    };
    while (2 * inset < juce::jmin(w, h) && !kept(inset))
        ++inset;
    juce::RectangleList<int> area(within);
    area.clipTo(getLocalBounds().reduced(inset));
    for (int i = 0; i < getNumChildComponents(); ++i)
        if (auto* child = getChildComponent(i); child != &middle && child->isVisible())
            area.subtract(child->getBounds().expanded(1));
    // At every level up to the frame, siblings later in the child order are painted above this
    // branch. The light would wrongly end up beneath them, so their bounds are cut out with a
    // pixel to spare.
    for (juce::Component* c = this; c != frame; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        for (int i = parent->getIndexOfChildComponent(c) + 1; i < parent->getNumChildComponents(); ++i)
            if (auto* above = parent->getChildComponent(i); above->isVisible())
                area.subtract(getLocalArea(parent, above->getBounds()).expanded(1));
    }

    offset = frame->getLocalPoint(this, juce::Point<int>());
    const juce::Image* light = nullptr;
    for (const auto& part : area)
    {
        auto taken = part + offset;
        // The part is offered in frame coordinates, and what `taken` holds after the call is what
        // gets recorded. A null answer ends the loop but keeps the parts already granted.
        const auto* given = source->takeLightFor(taken);
        if (given == nullptr)
            break;
        light = given;
        if (!taken.isEmpty())
            parts.addWithoutMerging(taken - offset);
    }
    return light;
}

void XY_Graph::GraphCanvas::takeFrameLight(juce::Image& image, int fromRow)
{
    // Where the middle stands in front it takes the light itself, as its pixels land in the window.
    juce::RectangleList<int> own(getLocalBounds());
    if (middle.isVisible())
        own.subtract(middle.getBounds());
    juce::RectangleList<int> parts;
    juce::Point<int> offset;
    const auto* light = takeFrameLightParts(own, parts, offset);
    if (light == nullptr || parts.isEmpty())
        return;
    juce::Image::BitmapData dst(image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(*light, juce::Image::BitmapData::readOnly);
    // Rows not composed afresh hold their light already (the frame still leaves them out).
    for (const auto& part : parts)
        for (int y = juce::jmax(part.getY(), fromRow); y < part.getBottom(); ++y)
            ovlin::graphs::blendRow(reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(part.getX(), y)),
                                    reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(part.getX() + offset.x, y + offset.y)), part.getWidth());
}

void XY_Graph::GraphCanvas::paintMarks(juce::Graphics& g, bool enabled)
{
    // The info is painted after the markers and so lies over them; a disabled graph shows no
    // markers.
    if (enabled && owner.indicatorFlag)
        owner.paint_XY_Indicators(g);
    if (owner.infoFlag)
        owner.paintInfo(g);
}

//==================================================================================================
XY_Graph::XY_Graph(InternalPlugin* p, int xIndex, int yIndex)
{
    // Small clear images give the canvas something valid to draw before the first layout.
    for (auto& image : images)
        image = juce::Image(juce::Image::ARGB, initialImageSize, initialImageSize, true, juce::NativeImageType());

    bindByIndex(p, xIndex, yIndex);

    infoButton.setClickingTogglesState(true);
    infoButton.setToggleState(true, juce::dontSendNotification);
    infoButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    infoButton.setColour(juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    infoButton.onClick = [this]
    {
        infoFlag = infoButton.getToggleState();
        repaint();
    };
    addChildComponent(infoButton);

    // The canvas keeps a reference to this object and reads its images, so it is made after them.
    // At the back, it leaves the info button and later children in front.
    canvas = std::make_unique<GraphCanvas>(*this);
    addAndMakeVisible(*canvas);
    canvas->toBack();
}

XY_Graph::~XY_Graph()
{
    // The canvas goes first because it refers to the owner's images and parameters.
    canvas.reset();
    removeChildComponent(&infoButton);
    triggerParam = nullptr;
    yParam = nullptr;
    xParam = nullptr;
    plugin = nullptr;
}

void XY_Graph::bindByIndex(InternalPlugin* p, int xIndex, int yIndex)
{
    plugin = p;
    xParam = nullptr;
    yParam = nullptr;
    // One index of -1 leaves both axes unbound, whereas an index out of range drops just its own
    // axis: with 3 parameters, (1, 7) binds x and leaves y null.
    if (p == nullptr || xIndex == -1 || yIndex == -1)
        return;
    auto at = [p](int i) -> MidiParam*
    { return i >= 0 && i < p->getNumParams() ? p->getMidiParam(i) : nullptr; };
    xParam = at(xIndex);
    yParam = at(yIndex);
}

void XY_Graph::linkXY(MidiParam* x, MidiParam* y)
{
    // The plugin set earlier stays, so its enabled parameter still counts in isGraphEnabled.
    xParam = x;
    yParam = y;
}

void XY_Graph::linkXY(InternalPlugin* p, int xIndex, int yIndex) { bindByIndex(p, xIndex, yIndex); }

bool XY_Graph::isGraphEnabled()
{
    if (!isEnabled())
        return false;
    // A plugin switched off disables the graph whatever its parameters say. Without a complete
    // pair of parameters the graph counts as enabled.
    if (auto* p = plugin.get())
        if (p->enabledParam.getParamValue() == 0.0f)
            return false;
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x != nullptr && y != nullptr && x->getParam() != nullptr && y->getParam() != nullptr)
        return x->isEnabled() && y->isEnabled();
    return true;
}

// On a graph 200 by 100 the point (50, 25) becomes (0.25, 0.75), and the two functions below turn
// that back into the point. Positions outside clamp to the edge and a size of zero gives 0.
float XY_Graph::pixelXToParam(float x) { return getWidth() > 0 ? clamp01(x / (float) getWidth()) : 0.0f; }
float XY_Graph::pixelYToParam(float y) { return getHeight() > 0 ? clamp01(1.0f - y / (float) getHeight()) : 0.0f; }
float XY_Graph::paramToPixelX(float v) { return clamp01(v) * (float) getWidth(); }
float XY_Graph::paramToPixelY(float v) { return (1.0f - clamp01(v)) * (float) getHeight(); }

void XY_Graph::refreshCanvas()
{
    if (canvas != nullptr)
        canvas->repaint();
}

// Paints, from back to front, the trail of recent audio-rate offsets, the circle at the
// unmodulated values, and a line and second circle where modulation has moved them.
void XY_Graph::paint_XY_Indicators(juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x == nullptr || y == nullptr)
        return;

    const bool bigEnough = getWidth() >= 10 && getHeight() >= 10;
    auto* vx = x->getParam();
    auto* vy = y->getParam();

    // Audio-rate modulation trail: the recent offsets around the modulated position.
    if (vx != nullptr && vy != nullptr && (vx->getAudioModHistoryCount() > 0 || vy->getAudioModHistoryCount() > 0))
    {
        const float bx = clamp01(x->getValue() + x->getVisualModValue());
        const float by = clamp01(y->getValue() + y->getVisualModValue());
        const float rx = reachOf(vx), ry = reachOf(vy);
        juce::Colour c = vy->getModColour();
        if (rx > 0.0f && ry > 0.0f)
            c = vx->getModColour().interpolatedWith(vy->getModColour(), 0.5f);
        else if (rx > 0.0f)
            c = vx->getModColour();
        const auto dot = juce::Colour::fromHSV(c.getHue(), c.getSaturation(), 0.75f * c.getLightness(), 1.0f);

        const int nx = vx->getAudioModHistoryCount(), ny = vy->getAudioModHistoryCount();
        const int n = juce::jmax(nx, ny);
        // At most the 48 latest entries are shown: a count of 100 starts at entry 52, a count of
        // 10 at entry 0. The slot is then wrapped into the history's size.
        const int k = juce::jmin(n, 48);
        constexpr int ring = ParameterValueObject::audioModHistorySize;
        for (int i = 0; i < k; ++i)
        {
            const int slot = ((n - k + i) % ring + ring) % ring;
            const float ox = nx > 0 ? vx->getAudioModHistoryValue(slot) : 0.0f;
            const float oy = ny > 0 ? vy->getAudioModHistoryValue(slot) : 0.0f;
            if (ox == 0.0f && oy == 0.0f)
                continue;
            const juce::Point<float> pt(paramToPixelX(clamp01(bx + ox)), paramToPixelY(clamp01(by + oy)));
            // Runs from 0 for the oldest entry towards 1 for the newest. The oldest gets an
            // opacity of 0.02 and a scale of 2.9, so older dots are fainter and wider.
            const float t = (float) i / (float) k;
            const float a = 0.02f + 0.08f * t;
            const float s = 2.5f + 0.4f * (1.0f - t);
            const float diameters[] = {16.0f * s, 11.0f * s, 7.0f * s, 4.0f * s};
            // Four discs stacked from wide and faint to small and strong make one dot with a soft
            // edge.
            const float alphas[] = {0.3f * a, 0.6f * a, 0.85f * a, a};
            for (int r = 0; r < 4; ++r)
            {
                g.setColour(dot.withAlpha(alphas[r]));
                g.fillEllipse(juce::Rectangle<float>(diameters[r], diameters[r]).withCentre(pt));
            }
        }
    }

    // Where the parameters sit without modulation.
    const juce::Point<float> b(paramToPixelX(x->getValue()), paramToPixelY(y->getValue()));
    const auto accent = findColour(StyleSheet::accentColourId);
    if (bigEnough)
    {
        const auto circle = juce::Rectangle<float>(10.0f, 10.0f).withCentre(b);
        g.setColour(accent.withAlpha(0.6f));
        g.fillEllipse(circle);
        g.setColour(accent);
        g.drawEllipse(circle, 1.3f);
    }

    // Where modulation moves them.
    const juce::Point<float> m(paramToPixelX(clamp01(x->getValue() + x->getVisualModValue())),
                               paramToPixelY(clamp01(y->getValue() + y->getVisualModValue())));
    const float d = b.getDistanceFrom(m);
    // The modulated marker fades in between 8 and 16 pixels of distance, so small movements add no
    // clutter: at 12 pixels f is 0.5.
    const float f = juce::jlimit(0.0f, 1.0f, (d - 8.0f) / 8.0f);
    auto link = headColour(x).interpolatedWith(headColour(y), 0.5f);
    link = link.withMultipliedAlpha(0.33f * f);
    // Each end is pulled in by 7 pixels to clear the circles of radius 5, so the line needs more
    // than 14 pixels to have a length. That also keeps the division away from zero.
    if (d > 14.0f)
    {
        const auto dir = (m - b) / d;
        g.setColour(link);
        g.drawLine(juce::Line<float>(b + dir * 7.0f, m - dir * 7.0f), 1.0f);
    }
    if (d > 8.0f && bigEnough)
    {
        const auto circle = juce::Rectangle<float>(10.0f, 10.0f).withCentre(m);
        g.setColour(link.withMultipliedAlpha(0.6f));
        g.fillEllipse(circle);
        g.setColour(link);
        g.drawEllipse(circle, 1.3f);
    }
}

void XY_Graph::setFromPosition(juce::Point<float> p)
{
    // The y value is set just when there is an x parameter, in step with the gestures that
    // mouseDown starts and mouseUp ends.
    if (auto* x = xParam.get())
    {
        x->updateValue(pixelXToParam(p.x), true, 0.0);
        if (auto* y = yParam.get())
            y->updateValue(pixelYToParam(p.y), true, 0.0);
    }
}

void XY_Graph::mouseDown(const juce::MouseEvent& e)
{
    if (auto* x = xParam.get())
    {
        // The gesture opens before the first value and stays open during the drag, so that a host
        // can treat the whole movement as one edit.
        x->startGesture();
        x->updateValue(pixelXToParam(e.position.x), true, 0.0);
        if (auto* y = yParam.get())
        {
            y->startGesture();
            y->updateValue(pixelYToParam(e.position.y), true, 0.0);
        }
    }
    if (auto* t = triggerParam.get())
    {
        t->startGesture();
        t->updateValue(1.0f, true, 0.0);
    }
}

void XY_Graph::mouseDrag(const juce::MouseEvent& e)
{
    setMouseCursor(juce::MouseCursor::NoCursor);
    setFromPosition(e.position);
}

void XY_Graph::mouseUp(const juce::MouseEvent&)
{
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    if (auto* x = xParam.get())
    {
        x->endGesture();
        if (auto* y = yParam.get())
            y->endGesture();
    }
    if (auto* t = triggerParam.get())
        t->endGesture();
}

void XY_Graph::paintOverChildren(juce::Graphics& g)
{
    // The debug switch first: isShowing asks the X server whether the window is minimised, a
    // round trip on every paint otherwise.
    if (!graphSharedData->debugUI.load() || getWidth() < 50 || getHeight() < 50 || !isShowing())
        return;
    // The rate is not measured while a mouse button is down; the last figure stays. A gap of 0.025
    // seconds gives 40.
    if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const auto now = juce::Time::getCurrentTime();
        const double seconds = (now - lastFrameTime).inSeconds();
        fps = seconds > 0.0 ? (float) (1.0 / seconds) : 0.0f;
        lastFrameTime = now;
    }
    if (fps > 1.0f)
    {
        g.setColour(juce::Colours::white);
        g.setFont(30.0f);
        g.drawText("FPS " + juce::String((int) fps), juce::Rectangle<int>(10, 35, 100, 30), juce::Justification::centredLeft);
    }
}

void XY_Graph::resized()
{
    // Below this size the images keep their old dimensions. Above the maximum they stay at the cap
    // and the canvas stretches them.
    if (getWidth() >= 41 && getHeight() >= 11)
    {
        const int w = juce::jmin(getWidth(), maxImageWidth), h = juce::jmin(getHeight(), maxImageHeight);
        const auto bg = findColour(StyleSheet::backgroundColourId);
        for (auto& image : images)
        {
            // The picture is redrawn whole, so the old one is not resampled into the new size.
            if (image.getWidth() != w || image.getHeight() != h || !image.isValid())
                image = juce::Image(juce::Image::ARGB, w, h, false, juce::NativeImageType());
            image.clear(image.getBounds(), bg);
        }
    }
    if (canvas != nullptr)
    {
        // New bounds make the canvas place its opaque middle again.
        canvas->setBounds(getLocalBounds());
        canvas->toBack();
    }
    infoButton.setBounds(0, 0, 20, 20);
}
