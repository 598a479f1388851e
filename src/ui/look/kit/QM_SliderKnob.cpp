/*
 * Draws the rotary face from four SVG layers: track, body, fixed highlights and highlights that
 * turn with the knob. refreshSVGs parses the texts from layerSources, gives the layers fresh
 * working copies, marks them dirty and has the shared cache turn the body art into a set of
 * pre-rotated frames. On a repaint paint_rotary_SVG works from bottom to top and calls
 * paint_render_layer only for a layer whose dirty flag, colour or step calls for it, otherwise
 * reusing the image. The body is picked from the shared frames, then scaled and tinted into an
 * image of the slider's own.
 */
#include "ui/look/kit/QM_Slider.h"

#include "OvlinBinaryData.h"

#include <cmath>

namespace
{
juce::Image newLayerImage(int width, int height)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, width), juce::jmax(1, height), true);
    return image;
}

// The art gives brightness and transparency, the slider the hue and saturation.
void recolour(juce::Image& image, juce::Colour c)
{
    if (!image.isValid())
        return;
    // JUCE images are handles to shared pixels and this writes in place, so a caller with a handle
    // from the shared cache has to pass a copy.
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            // With c at hue 0.6 and saturation 0.8, a grey pixel of brightness 0.4 and alpha 0.5
            // keeps those two and takes the hue and saturation. The brightness and alpha of c
            // itself do not reach the result.
            const auto pixel = data.getPixelColour(x, y);
            if (pixel.getAlpha() != 0)
                data.setPixelColour(x, y, c.withBrightness(pixel.getBrightness()).withAlpha(pixel.getFloatAlpha()));
        }
}

juce::String binaryText(const char* data, int size)
{
    return juce::String::fromUTF8(data, size);
}
} // namespace

// Renders both frame sets once; later calls return at once, whatever they pass. An invalid source
// still fills its set, with transparent frames, and built is set all the same.
void SharedKnobCache::build(const juce::Image& bodyImage, const juce::Image& spareImage, float start, float range)
{
    if (built)
        return;
    const auto renderSet = [start, range](std::array<juce::Image, numFrames>& frames, const juce::Image& source)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            juce::Image frame(juce::Image::ARGB, frameSize, frameSize, true);
            if (source.isValid())
            {
                juce::Graphics g(frame);
                g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
                // Dividing by numFrames - 1 puts a frame on both ends: i = 0 gives start and the
                // last i gives start + range.
                const float angle = start + (float) i / (float) (numFrames - 1) * range;
                // The turn is about the centre of a frameSize square and nothing is scaled, so the
                // source has to be frameSize wide and high.
                g.drawImageTransformed(source, juce::AffineTransform::rotation(angle, frameSize / 2.0f, frameSize / 2.0f));
            }
            frames[(size_t) i] = frame;
        }
    };
    renderSet(knobFrames, bodyImage);
    renderSet(spareFrames, spareImage);
    built = true;
    ++buildCount;
}

// Entry i is loaded into knobLayers[i], so the order here has to match the layer constants. The
// array is made on the first call and handed out by reference; a text changed later is read by
// refreshSVGs only when forced or while the track has no source.
std::array<juce::String, 4>& QM_Slider::layerSources()
{
    static std::array<juce::String, 4> sources{binaryText(OvlinBinary::knob_track_svg, OvlinBinary::knob_track_svgSize),
                                               binaryText(OvlinBinary::knob_svg, OvlinBinary::knob_svgSize),
                                               binaryText(OvlinBinary::knob_highlights_svg, OvlinBinary::knob_highlights_svgSize),
                                               binaryText(OvlinBinary::knob_highlights_rot_svg, OvlinBinary::knob_highlights_rot_svgSize)};
    return sources;
}

// Parsing happens when forced or while the track layer, tested on behalf of all four, has no
// source. The copying further down runs on every call, so refreshSVGs(false) also serves to mark
// loaded layers for a new rendering.
void QM_Slider::refreshSVGs(bool force)
{
    if (force || knobLayers[trackLayer].source == nullptr)
    {
        const auto& texts = layerSources();
        for (size_t i = 0; i < knobLayers.size(); ++i)
        {
            // An empty text, like one that does not parse, leaves the layer with the drawable it
            // had.
            if (texts[i].isEmpty())
                continue;
            if (auto xml = juce::parseXML(texts[i]))
                if (auto drawable = juce::Drawable::createFromSVG(*xml))
                {
                    knobLayers[i].source = std::move(drawable);
                    knobLayers[i].dirty = true;
                }
        }
    }

    for (auto& layer : knobLayers)
        if (layer.source != nullptr)
        {
            layer.working = layer.source->createCopy();
            layer.dirty = true;
        }

    auto& body = knobLayers[bodyLayer];
    if (body.working != nullptr)
    {
        if (body.image.getWidth() != SharedKnobCache::frameSize || body.image.getHeight() != SharedKnobCache::frameSize)
            body.image = newLayerImage(SharedKnobCache::frameSize, SharedKnobCache::frameSize);
        body.image.clear(body.image.getBounds());
        juce::Graphics g(body.image);
        body.working->drawWithin(g, {0.0f, 0.0f, (float) SharedKnobCache::frameSize, (float) SharedKnobCache::frameSize},
                                 juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, 1.0f);
    }
    // Only the first slider painted in the process fills the cache; the frames are grey, so
    // every slider can recolour them.
    knobCache->build(body.working != nullptr ? body.image : juce::Image(), juce::Image(), knobStartAngle, knobSweep);
}

void QM_Slider::paint_render_layer(int index, juce::Rectangle<float> area, float angle, juce::Colour colour)
{
    auto& layer = knobLayers[(size_t) index];
    // Each layer image is as large as the slider and made again only when the slider's size
    // changes.
    if (layer.image.getWidth() != getWidth() || layer.image.getHeight() != getHeight())
        layer.image = newLayerImage(getWidth(), getHeight());
    layer.image.clear(layer.image.getBounds());
    ++layer.renderCount;
    if (layer.working == nullptr)
        return;

    juce::Graphics g(layer.image);
    switch (index)
    {
        case trackLayer:
        {
            layer.outline = layer.working->getOutlineAsPath();
            const auto transform = juce::RectanglePlacement(juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                       .getTransformToFit(layer.working->getDrawableBounds(), area);
            auto outline = layer.outline;
            outline.applyTransform(transform);
            // The silhouette is filled first so that translucent parts of the track have a ground.
            // recolour runs over this fill as well, so only the brightness and alpha of the
            // background colour survive.
            g.setColour(findColour(StyleSheet::deepBackgroundColourId));
            g.fillPath(outline);
            layer.working->draw(g, 1.0f, transform);
            break;
        }
        case bodyLayer:
            g.setColour(colour);
            g.fillEllipse(area.reduced(10.0f));
            layer.working->drawWithin(g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, 1.0f);
            return;
        case highlightsLayer:
        {
            const auto screen = getScreenBounds();
            juce::Rectangle<int> monitor = screen;
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(screen))
                monitor = display->totalArea;
            // The light is taken to hang at the top middle of the monitor: 0 is straight up and
            // the angle grows clockwise. A slider centred 540 pixels left of the middle and 540
            // below the top gets atan2(540, 540), an eighth of a turn. With no display found, the
            // slider's own bounds stand in and the angle is 0.
            const float lightAngle = std::atan2((float) (monitor.getX() + monitor.getWidth() / 2 - (screen.getX() + screen.getWidth() / 2)),
                                                (float) ((screen.getY() + screen.getHeight() / 2) - monitor.getY()));
            const auto bounds = layer.working->getDrawableBounds();
            const int bw = juce::roundToInt(bounds.getWidth()), bh = juce::roundToInt(bounds.getHeight());
            if (bw <= 0 || bh <= 0)
                break;
            juce::Image turned = newLayerImage(bw, bh);
            {
                // The inner scope ends this Graphics before turned is read. The art is moved to
                // the origin first so that it turns about its own centre.
                juce::Graphics tg(turned);
                layer.working->draw(tg, 1.0f,
                                    juce::AffineTransform::translation(-bounds.getX(), -bounds.getY())
                                        .rotated(lightAngle, (float) bw / 2.0f, (float) bh / 2.0f));
            }
            g.drawImageWithin(turned, juce::roundToInt(area.getX()), juce::roundToInt(area.getY()), juce::roundToInt(area.getWidth()),
                              juce::roundToInt(area.getHeight()), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
            break;
        }
        case rotatingHighlightLayer:
        {
            const auto* body = knobLayers[bodyLayer].working.get();
            const auto bounds = body != nullptr ? body->getDrawableBounds() : layer.working->getDrawableBounds();
            const float bw = (float) juce::roundToInt(bounds.getWidth()), bh = (float) juce::roundToInt(bounds.getHeight());
            if (bw <= 0.0f || bh <= 0.0f)
                break;
            // Scale, then move, then turn about the area's centre; another order would shift the
            // pivot. Body art 200 wide in an area 50 wide gives a scale of 0.25.
            const auto transform = juce::AffineTransform::scale(area.getWidth() / bw, area.getHeight() / bh)
                                       .translated(area.getX(), area.getY())
                                       .rotated(angle, area.getCentreX(), area.getCentreY());
            layer.working->draw(g, 1.0f, transform);
            break;
        }
        default:
            return;
    }
    recolour(layer.image, colour);
}

void QM_Slider::paint_rotary_SVG(juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr || labelOnly || getWidth() < 26 || getHeight() < 26)
        return;
    const float pos = p->getValue();
    if (!std::isfinite(pos))
        return;
    const float m = p->getVisualModValue();
    auto* value = p->getParam();

    if (knobLayers[trackLayer].source == nullptr && knobLayers[trackLayer].working == nullptr)
        refreshSVGs(false);

    const float angle = angleFor(pos);
    knobAngle = angle;
    const auto valueColour = drawnColour.withBrightness(0.35f + 0.65f * pos);

    // The margins leave 4 pixels above the square and at least 14 below. A 72 by 82 slider gets D
    // = 64 and x0 = 4, then inset = 8, K = 48 and a body area starting at (12, 12).
    const int D = juce::jmin(getWidth() - 8, getHeight() - 18);
    if (D < 10)
        return;
    // paint sets 6 on choosing the knob; 5 here records that the value and size tests were passed
    // and the knob is drawn.
    lastFace = 5;
    const int x0 = getWidth() / 2 - D / 2;
    const juce::Rectangle<float> square((float) x0, 4.0f, (float) D, (float) D);

    auto& track = knobLayers[trackLayer];
    if (track.dirty || track.cachedColour != drawnColourDarker.getARGB())
    {
        paint_render_layer(trackLayer, square, angle, drawnColourDarker);
        track.cachedColour = drawnColourDarker.getARGB();
        track.dirty = false;
    }
    if (track.working != nullptr)
    {
        g.drawImageAt(track.image, 0, 0);

        const ArcKey key{angle, (float) x0, 4.0f, (float) D};
        // The arc is rebuilt only when its geometry changes; its colour is applied at fill time
        // and needs no place in the key.
        if (!(key == valueArcKey))
        {
            valueArc.clear();
            valueArc.addPieSegment(square, angleFor(0.0f), angle, 0.8f);
            valueArcKey = key;
            ++valueArcBuilds;
        }
        g.setColour(value->isRecording() ? juce::Colours::red.withAlpha(0.5f) : valueColour);
        g.fillPath(valueArc);

        const auto current = p->getCurrentRange();
        const auto full = p->getMaxRange();
        if (current.start != full.start || current.end != full.end)
        {
            const float q0 = juce::jlimit(0.0f, 1.0f, full.convertTo0to1(current.start));
            const float q1 = juce::jlimit(0.0f, 1.0f, full.convertTo0to1(current.end));
            juce::Path range;
            range.addPieSegment(square, angleFor(q0), angleFor(q1), 0.8f);
            g.setColour(juce::Colours::yellow.withAlpha(0.3f));
            g.fillPath(range);
        }

        // Trail values are offsets from the modulated position, so base is added to them. With
        // base 0.5, a sample from -0.2 to 0.7 covers 0.3 to 1.0 after clamping, and a share of 0.9
        // at full fade gives alpha 0.05.
        const float base = juce::jlimit(0.0f, 1.0f, pos + m);
        const auto modColour = value->getModColour();
        drawTrail(g, [&](float mn, float mx, float share, float fade)
                  {
                      const float lo = juce::jmax(mn + base, 0.0f);
                      const float hi = juce::jmin(mx + base, 1.0f);
                      if (lo < hi)
                      {
                          juce::Path segment;
                          segment.addPieSegment(square, angleFor(lo), angleFor(hi), 0.7f);
                          g.setColour(modColour.withAlpha(juce::jlimit(0.0f, 1.0f, (share * 0.05f + 0.005f) * fade)));
                          g.fillPath(segment);
                      } });

        if (pos != base)
        {
            MidiParam* master = p;
            for (int guard = 0; guard < 32 && master->getMasterParameter() != nullptr && master->getMasterParameter() != master; ++guard)
                master = master->getMasterParameter();
            const auto c = master->getColour();
            const float a0 = juce::jmin(angle, angleFor(base)), a1 = juce::jmax(angle, angleFor(base));
            juce::Path inner, outer;
            inner.addPieSegment(square, a0, a1, 0.45f);
            outer.addPieSegment(square, a0, a1, 0.8f);
            g.setColour(c.withAlpha(0.5f));
            g.fillPath(inner);
            g.setColour(c);
            g.strokePath(outer, juce::PathStrokeType(1.0f));
        }
    }

    // Images are drawn with the alpha of the last colour set, so without this the body could come
    // out as faint as the arcs.
    g.setOpacity(1.0f);
    const float inset = (float) D * 0.125f;
    const float K = juce::jmax((float) D - 2.0f * inset, 0.0f);
    const juce::Rectangle<float> bodyArea((float) x0 + inset, 4.0f + inset, K, K);

    // Turns the angle into a step from 0 to 127 across the sweep: a quarter of it gives 31.75 and
    // so 32. The body needs the clamped f as an array index, while the turning highlight compares
    // the raw step.
    const int unclamped = juce::roundToInt((angle - knobStartAngle) / knobSweep * 127.0f);
    const int f = juce::jlimit(0, SharedKnobCache::numFrames - 1, unclamped);
    auto& body = knobLayers[bodyLayer];
    if (f != body.cachedFrame || drawnColour.getARGB() != body.cachedColour)
    {
        body.cachedFrame = f;
        body.cachedColour = drawnColour.getARGB();
        const auto& frame = knobCache->knobFrames[(size_t) f];
        const int size = juce::roundToInt(K);
        if (!frame.isValid() || size <= 0)
            body.frameImage = {};
        else
        {
            // rescaled hands back the same shared pixels when the size already fits, so that case
            // needs createCopy; otherwise recolour would tint the cached frame for every slider.
            body.frameImage = size == SharedKnobCache::frameSize ? frame.createCopy()
                                                                 : frame.rescaled(size, size, juce::Graphics::highResamplingQuality);
            recolour(body.frameImage, drawnColour);
        }
    }
    if (body.frameImage.isValid())
        g.drawImageAt(body.frameImage, juce::roundToInt(bodyArea.getX()), juce::roundToInt(bodyArea.getY()));

    auto& highlights = knobLayers[highlightsLayer];
    if (highlights.dirty || highlights.cachedColour != drawnColour.getARGB())
    {
        paint_render_layer(highlightsLayer, bodyArea, angle, drawnColour);
        highlights.cachedColour = drawnColour.getARGB();
        highlights.dirty = false;
    }
    g.drawImageAt(highlights.image, 0, 0);

    auto& rotating = knobLayers[rotatingHighlightLayer];
    // Movement within one step reuses the image; a new step renders the highlight at the exact
    // angle, not at the rounded one.
    if (rotating.dirty || unclamped != rotating.cachedFrame || drawnColour.getARGB() != rotating.cachedColour)
    {
        rotating.cachedFrame = unclamped;
        rotating.cachedColour = drawnColour.getARGB();
        rotating.dirty = false;
        paint_render_layer(rotatingHighlightLayer, bodyArea, angle, drawnColour);
    }
    g.drawImageAt(rotating.image, 0, 0);
}
