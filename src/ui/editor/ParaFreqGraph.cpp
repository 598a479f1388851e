/*
 * Shows the equaliser's curves over the spectra and lets bands be added, focused and dragged
 * there. A press or double click turns the pointer position into a band's frequency and gain;
 * refreshGraph then reads curves and parameters back from the processor, fits the gain axis and
 * composes the picture. axisTop and axisBottom serve both drawing and pointer mapping, so a handle
 * stays under the pointer only while both directions use the same values. Background, glow,
 * handles and curves are kept in one layer that is copied back while its inputs are equal, and the
 * spectra are painted over it last. The grid and its labels live in a second kept layer of their
 * own.
 */
#include "ui/editor/ParaFreqGraph.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/editor/ParamMenu.h"
#include "ui/graphs/GraphSupport.h"
#include "ui/look/WindowRenderer.h"

#include <cstring>
#include "ui/look/StyleSheet.h"

#include <algorithm>

namespace
{
// A stored choice of the options panel: whole numbers 0..2, else the fallback.
int storedChoice(const juce::var& v, int fallback)
{
    // A missing property, a string or a bool ends here, so only numbers are converted.
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;
    // Range and wholeness are tested on the double, before the cast, because casting an
    // out-of-range double to int is undefined. 1.0 gives 1; 1.5, -1 and 3 give the fallback.
    const double d = (double) v;
    if (!std::isfinite(d) || d != std::floor(d) || d < 0.0 || d > 2.0)
        return fallback;
    return (int) d;
}

// Needed inside jlimit calls: NaN fails both of jlimit's comparisons and would come out unchanged.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Where a parameter's value really sits in 0..1. getValue() and updateValue() mirror the position
// while the parameter is inverted for MIDI; the graph draws and drags the band itself.
float realPosition(const MidiParam& p)
{
    const float v = p.getValue();
    return p.isOrientationInverted() ? 1.0f - v : v;
}

// The inverse of realPosition: for an inverted parameter 0.8 is written as 0.2, which realPosition
// reads back as 0.8.
void setRealPosition(MidiParam& p, float position)
{
    p.updateValue(p.isOrientationInverted() ? 1.0f - position : position, true, 0.0);
}

juce::ColourGradient gradientOf(juce::Colour from, juce::Colour to)
{
    return juce::ColourGradient(from, 0.0f, 0.0f, to, 1.0f, 0.0f, false);
}
} // namespace

// The processor is neither owned nor copied. Its analysers feed the views and the destructor
// writes settings to it, so it must not be null and must outlive the graph.
ParaFreqGraph::ParaFreqGraph(OvlinEQAP* p)
    : XY_Graph(p, 1, 2), processor(p), options(&p->outputAnalyser), inputView(&p->inputAnalyser), outputView(&p->outputAnalyser),
      differenceView(&p->differenceAnalyser)
{
    differenceView.differenceFlag = true;
    infoButton.setVisible(true);
    indicatorFlag = false;
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);

    fftButton.setClickingTogglesState(true);
    fftButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    addAndMakeVisible(fftButton);
    // The panel is placed at each click because resized() can have moved the button since. The
    // button has already toggled when this runs, so its state says whether to show the panel.
    fftButton.onClick = [this]
    {
        options.setBounds(fftButton.getRight() + 4, fftButton.getY(), 166, 200);
        options.setVisible(fftButton.getToggleState());
        options.toFront(false);
    };
    // Added without being made visible; it appears once the button is toggled on.
    addChildComponent(options);
    options.callback = [this](int display, int colour)
    { styleViews(display, colour); };

    // The choices of the last graph, written by the destructor. Anything unusable falls back to
    // display 1, colour 2 and length 1.
    auto settings = processor->getSettings();
    options.displayChoice = storedChoice(settings.getProperty("fft_display"), 1);
    options.colourChoice = storedChoice(settings.getProperty("fft_color"), 2);
    options.lengthChoice = storedChoice(settings.getProperty("fft_length"), 1);
    options.refreshUI();

    // storedChoice guarantees 0..2 here, which is what makes the unchecked index valid; a wider
    // range there needs a longer table.
    const int ms = analysisLengthsMs[options.lengthChoice];
    for (auto* analyser : {&processor->inputAnalyser, &processor->outputAnalyser, &processor->differenceAnalyser})
        analyser->setResMs((float) ms, true);

    styleViews(options.displayChoice, options.colourChoice);
    // The axes stay on parameters 1 and 2 until a band is focused: every drag starts with a
    // press that focuses the band under the pointer first.
    focusedBand = 0;
}

ParaFreqGraph::~ParaFreqGraph()
{
    if (processor != nullptr)
    {
        // Saved once, at the end of the graph's life, under the keys the constructor reads.
        processor->setSetting("fft_display", options.displayChoice);
        processor->setSetting("fft_color", options.colourChoice);
        processor->setSetting("fft_length", options.lengthChoice);
    }
    removeChildComponent(&options);
    removeChildComponent(&fftButton);
}

//==================================================================================================
bool ParaFreqGraph::isSetBand(int band) const
{
    // The range test comes first, so -1 for "no band" never reaches getBand.
    return band >= 0 && band < OvlinEQAP::numBands && processor->getBand(band)->bandSet.load();
}

// Within a band's parameters index 0 is the frequency and 1 the gain. The result can be null,
// which the position methods below test for.
MidiParam* ParaFreqGraph::freqParam(int band) const { return processor->getBandParam(band, 0); }
MidiParam* ParaFreqGraph::gainParam(int band) const { return processor->getBandParam(band, 1); }

// A collapsed or reversed axis counts as 48 dB, so the divisions by this value cannot meet zero or
// flip the picture.
float ParaFreqGraph::axisRange() const noexcept
{
    const float r = axisTop - axisBottom;
    return r < 1.0f ? 48.0f : r;
}

float ParaFreqGraph::yForNormalisedGain(float g) const
{
    return (1.0f - (48.0f * g - 24.0f - axisBottom) / axisRange()) * (float) getHeight();
}

// A pointer dragged past either side is held at that edge, and a graph without width gives 0.
float ParaFreqGraph::pixelXToParam(float x)
{
    return getWidth() > 0 ? juce::jlimit(0.0f, 1.0f, finiteOr(x / (float) getWidth(), 0.0f)) : 0.0f;
}

// Inverts yForNormalisedGain: with the axis at -24..28.8 and a height of 528, y = 288 gives 24 /
// 48 = 0.5. The axis can reach beyond 24 dB, so the result is clamped; a value that is not finite
// becomes 0.5, that is 0 dB.
float ParaFreqGraph::pixelYToParam(float y)
{
    if (getHeight() <= 0)
        return 0.0f;
    const float v = ((1.0f - y / (float) getHeight()) * axisRange() + axisBottom + 24.0f) / 48.0f;
    return juce::jlimit(0.0f, 1.0f, finiteOr(v, 0.5f));
}

// In dB and not clamped, unlike pixelYToParam, so rows in the headroom above 24 dB give more than
// 24.
float ParaFreqGraph::getGainforY(float y)
{
    return getHeight() > 0 ? (1.0f - y / (float) getHeight()) * axisRange() + axisBottom : 0.0f;
}

float ParaFreqGraph::getFilterY(int band)
{
    auto* g = gainParam(band);
    return g != nullptr ? yForNormalisedGain(g->getParamValueProp()) : 0.0f;
}

// With `set` the point comes from the parameters' 0..1 positions, otherwise from their current
// values; drawBand shows the first as the large circle and the second as the small one. Frequency
// goes through Hz in both cases, so both are placed by the same mel axis. A missing parameter
// gives the origin.
juce::Point<float> ParaFreqGraph::getFilterXY(int band, bool set)
{
    auto* f = freqParam(band);
    auto* g = gainParam(band);
    if (f == nullptr || g == nullptr)
        return {};
    if (set)
    {
        const float hz = f->maxRangeFrom0to1(juce::jlimit(0.0f, 1.0f, realPosition(*f)));
        return {paramToPixelX(AudioSpectrumMel.convertTo0to1(hz)), yForNormalisedGain(realPosition(*g))};
    }
    return {paramToPixelX(AudioSpectrumMel.convertTo0to1(f->getParamValue())), yForNormalisedGain(g->getParamValueProp())};
}

//==================================================================================================
void ParaFreqGraph::setFocusedFilter(int band)
{
    // Also ends the recursion if a callback below focuses the same band again, since focusedBand
    // is assigned before any of them run.
    if (band == focusedBand)
        return;
    focusedBand = band;
    processor->setFocusedBand(band);
    if (onFocusChange)
        onFocusChange();
    // Without a valid band the axes stay linked to the previous one. The link comes after
    // onFocusChange, so during that callback getXParam() and getYParam() still belong to the band
    // focused before.
    if (band >= 0 && band < OvlinEQAP::numBands)
        linkXY(freqParam(band), gainParam(band));
    sendChangeMessage();
}

void ParaFreqGraph::mouseDown(const juce::MouseEvent& e)
{
    // A press on the graph closes the options panel. The button is reset without a notification so
    // that its onClick does not run.
    options.setVisible(false);
    fftButton.setToggleState(false, juce::dontSendNotification);
    // Cleared so that setFocusedFilter does its whole work even for the band that was focused
    // already, and so that mouseDrag does nothing after a press that misses.
    focusedBand = -1;

    const auto p = e.getPosition().toFloat();
    // A hair of tolerance for the float round trip of a handle's position through the mel axis.
    const float radius = hitRadius + 0.01f;
    // Either circle of a band can be grabbed. The loop stops at the first hit, so where handles
    // overlap the lowest band number wins.
    int hit = -1;
    for (int b = 0; b < OvlinEQAP::numBands && hit < 0; ++b)
        if (isSetBand(b) && (p.getDistanceFrom(getFilterXY(b, true)) <= radius || p.getDistanceFrom(getFilterXY(b, false)) <= radius))
            hit = b;
    if (hit < 0)
        return;

    // Must come before the gestures and the move, which work on whatever parameters the axes are
    // linked to.
    setFocusedFilter(hit);
    // Both gestures begin before moveBandTo writes the first value, so the jump to the pointer
    // belongs to them.
    if (auto* x = getXParam())
        x->startGesture();
    if (auto* y = getYParam())
        y->startGesture();
    // From here until mouseUp fitAxis does not ease the axis back in.
    dragging = true;
    moveBandTo(p);

    if (e.mods.isPopupMenu())
    {
        const auto at = e.getScreenPosition();
        // The menu returns at once and its callback may come after the graph is gone; the
        // SafePointer is then null and the result is dropped.
        getBandMenu().showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({at.x, at.y, 1, 1}),
                                    [safe = juce::Component::SafePointer<ParaFreqGraph>(this)](int result)
                                    {
                                        if (auto* graph = safe.getComponent())
                                            FreqGraphMenuCallback(result, graph);
                                    });
    }
    // Follows the move, so listeners read the new values. JUCE merges change messages still
    // pending, so the one from setFocusedFilter does not cause a second round.
    sendChangeMessage();
}

// Both submenus come from the same builder, so their item ids could coincide; different offsets
// let the callback tell a frequency item from a gain item. The names are cut to ten characters.
juce::PopupMenu ParaFreqGraph::getBandMenu()
{
    juce::PopupMenu menu;
    auto* x = getXParam();
    auto* y = getYParam();
    if (x != nullptr)
        menu.addSubMenu(x->getDisplayName().substring(0, 10), offsetMenuIds(getMidiParamMenu(x), 10000, 100000), true, nullptr, false, 1);
    if (y != nullptr)
        menu.addSubMenu(y->getDisplayName().substring(0, 10), offsetMenuIds(getMidiParamMenu(y), 20000, 200000), true, nullptr, false, 2);
    return menu;
}

void ParaFreqGraph::mouseDrag(const juce::MouseEvent& e)
{
    // The last press hit no band, so the axes still belong to an earlier one and must not be
    // moved.
    if (focusedBand == -1)
        return;
    setMouseCursor(juce::MouseCursor::NoCursor);
    moveBandTo(e.position);
    sendChangeMessage();
}

void ParaFreqGraph::mouseUp(const juce::MouseEvent& e)
{
    // Lets fitAxis narrow the axis again once its hold has run out.
    dragging = false;
    XY_Graph::mouseUp(e);
}

// Writes the linked parameters from a pointer position. Without a frequency parameter nothing
// moves; without a gain parameter only the frequency does.
void ParaFreqGraph::moveBandTo(juce::Point<float> p)
{
    auto* x = getXParam();
    auto* y = getYParam();
    if (x == nullptr)
        return;
    setRealPosition(*x, pixelXToParam(p.x));
    if (y == nullptr)
        return;
    // The new gain may widen the axis, which the next picture does at once; the pointer is then
    // mapped again through the widened axis, so that the handle lands under it in that picture.
    for (int pass = 0; pass < 16; ++pass)
    {
        // With the axis at -24..28.8, a pointer on the bottom row writes 0, or -24 dB. axisTargets
        // then asks for -26.4 and 29.04, the axis widens, and the second pass again clamps to 0,
        // finds no more room needed and stops.
        setRealPosition(*y, pixelYToParam(p.y));
        float top = 0.0f, bottom = 0.0f;
        axisTargets(top, bottom);
        if (!(top > axisTop || bottom < axisBottom))
            break;
        // Each end only moves outwards here, so a pass cannot undo the room an earlier one made.
        // The pass limit ends the loop even if the targets keep growing.
        axisTop = juce::jmax(axisTop, top);
        axisBottom = juce::jmin(axisBottom, bottom);
        holdCount = holdPictures;
    }
}

void ParaFreqGraph::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Both positions are taken before any parameter is written, through the axis the user clicked
    // on.
    const float nx = pixelXToParam(e.position.x);
    const float ny = pixelYToParam(e.position.y);
    focusedBand = -1;

    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        if (!isSetBand(b))
            continue;
        // A double click close to a set band focuses it instead of adding another on top: within
        // 0.05 of the frequency range and 10 pixels of its height.
        auto* f = freqParam(b);
        if (f != nullptr && std::abs(realPosition(*f) - nx) < 0.05f && std::abs(e.position.y - getFilterY(b)) < 10.0f)
        {
            focusedBand = b;
            sendChangeMessage();
            return;
        }
    }

    // Takes the lowest unset band. When all of them are set the loop runs out and nothing is
    // added.
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        if (isSetBand(b))
            continue;
        auto* band = processor->getBand(b);
        band->bandSet = true;
        band->bandEnabled = true;
        // The new band starts at the click, and the parameters are written before the focus
        // callbacks so that those read the new place.
        if (auto* f = freqParam(b))
            setRealPosition(*f, nx);
        if (auto* g = gainParam(b))
            setRealPosition(*g, ny);
        focusedBand = b;
        processor->setFocusedBand(b);
        // The axes follow the new band, as a focus change through setFocusedFilter gives them.
        linkXY(freqParam(b), gainParam(b));
        if (onFocusChange)
            onFocusChange();
        sendChangeMessage();
        return;
    }
}

void ParaFreqGraph::resized()
{
    // The pictures are cleared to the new size.
    pictureHoldsKept = false;
    XY_Graph::resized();
    for (auto* view : {&inputView, &outputView, &differenceView})
        view->setSize(getWidth(), getHeight());
    // Placed from infoButton's bounds, so it follows that button; on a low graph it is hidden.
    fftButton.setBounds(infoButton.getRight(), infoButton.getY(), 20, 20);
    fftButton.setVisible(getHeight() >= minHeightForFftButton);
}

//==================================================================================================
void ParaFreqGraph::styleViews(int display, int colour)
{
    // Each view carries its own copy of the choices, brought in line here. Which views run comes
    // from `options`, while the arguments pick fades and gradients, so `options` must hold the new
    // choices before the call. An argument outside 0..2 leaves the fades or gradients as they are.
    for (auto* view : {&inputView, &outputView, &differenceView})
    {
        view->options.displayChoice = options.displayChoice;
        view->options.colourChoice = options.colourChoice;
        view->options.lengthChoice = options.lengthChoice;
    }

    // Only the views the picture blends render; the others' threads rest until chosen.
    inputView.setShown(options.displayChoice == 1);
    outputView.setShown(options.displayChoice == 0 || options.displayChoice == 1);
    differenceView.setShown(options.displayChoice == 2);

    if (display == 0)
        outputView.setFadeMultiple(0.9f);
    else if (display == 1)
    {
        inputView.setFadeMultiple(0.0f);
        outputView.setFadeMultiple(0.5f);
    }
    else if (display == 2)
        differenceView.setFadeMultiple(0.85f);

    if (colour == 0)
    {
        const auto base = juce::Colours::purple.withSaturation(0.7f).withBrightness(0.45f);
        auto grad = gradientOf(base.withAlpha(0.0f), base.withRotatedHue(0.95f));
        // The hue turns with the position, 0.2 of a turn at 0.2 of the gradient and so on. The end
        // stops at 0.95 because a full turn would be the starting hue again.
        for (float stop : {0.2f, 0.4f, 0.6f, 0.8f})
            grad.addColour(stop, base.withRotatedHue(stop));
        outputView.setGradient(grad);
        differenceView.setGradient(grad);
    }
    else if (colour == 1)
    {
        const auto outline = findColour(StyleSheet::outlineColourId);
        const auto m = outline.withMultipliedSaturation(0.66f).withBrightness(0.6f);
        auto dim = gradientOf(m.withAlpha(0.0f), m.withAlpha(0.0f));
        // The ends are fully transparent, so the colour fades in over the first twentieth and out
        // over the last.
        dim.addColour(0.05, m.withMultipliedBrightness(0.5f));
        dim.addColour(0.95, m.withMultipliedBrightness(0.5f));
        inputView.setGradient(dim);
        differenceView.setGradient(dim);
        auto full = gradientOf(m.withAlpha(0.0f), m.withAlpha(0.0f));
        full.addColour(0.05, m);
        full.addColour(0.95, m);
        outputView.setGradient(full);
    }
    else if (colour == 2 && focusedBand >= 0 && focusedBand < OvlinEQAP::numBands)
    {
        const auto grad = gradientOf(processor->getBand(focusedBand)->colour, findColour(StyleSheet::panelColourId));
        for (auto* view : {&inputView, &outputView, &differenceView})
            view->setGradient(grad);
    }
}

// Works out the axis the content needs without changing the current one, so moveBandTo can ask
// before the next picture exists.
void ParaFreqGraph::axisTargets(float& t, float& b) const
{
    // The curve is in dB with y growing upwards, so the rectangle's bottom, its largest y, is the
    // highest gain. The top is at least 24 even for an empty or broken curve; the lower end
    // follows the handles alone.
    const auto bounds = combinedCurve.getBounds();
    t = juce::jmax(finiteOr(bounds.getBottom(), 24.0f), 24.0f);
    b = -24.0f;
    for (int i = 0; i < OvlinEQAP::numBands; ++i)
    {
        if (!isSetBand(i))
            continue;
        if (auto* gain = gainParam(i))
        {
            // A tenth beyond the handle's gain, so the circle is not cut by the edge: 24 dB asks
            // for 26.4 and -24 dB for -26.4.
            const float g = 1.1f * (48.0f * finiteOr(realPosition(*gain), 0.5f) - 24.0f);
            t = juce::jmax(t, g);
            b = juce::jmin(b, g);
        }
    }
    // Headroom of a tenth of the span: with no band beyond the defaults, 24 becomes 24 + 4.8 =
    // 28.8.
    t += 0.1f * (t - b);
}

// Widens at once and narrows slowly, so content is not cut off and the scale does not jitter.
// Narrowing starts only after holdPictures pictures in which the targets lay inside the axis.
void ParaFreqGraph::fitAxis()
{
    float t = 0.0f, b = 0.0f;
    axisTargets(t, b);

    if (t > axisTop || b < axisBottom)
    {
        axisTop = t;
        axisBottom = b;
        holdCount = holdPictures;
    }
    else if ((t == axisTop && b == axisBottom) || dragging)
        // While a handle is dragged the axis only widens: easing in under the pointer would
        // move the handle away from it.
        holdCount = holdPictures;
    else if (holdCount > 0)
        --holdCount;
    else
    {
        // Covers a tenth of the way per picture: from 31.44 towards 28.8 the next value is 31.176.
        // Within 0.01 it lands exactly on the target; without that the equality test above might
        // not be met, and a slowly changing transform would keep the kept layer from being reused.
        auto ease = [](float current, float target)
        {
            const float next = 0.9f * current + 0.1f * target;
            return std::abs(next - target) < 0.01f ? target : next;
        };
        axisTop = ease(axisTop, t);
        axisBottom = ease(axisBottom, b);
    }
}

juce::AffineTransform ParaFreqGraph::curveTransform() const
{
    // An empty curve has no width; a span of 1 avoids dividing by zero.
    const auto bounds = combinedCurve.getBounds();
    const float span = bounds.getWidth() > 0.0f ? bounds.getWidth() : 1.0f;
    const float sx = (float) getWidth() / span;
    // Must agree with yForNormalisedGain or the handles leave their curves. At a height of 528 on
    // -24..28.8 this is 10 pixels per dB, which puts 0 dB at 288 in both.
    const float sy = (float) getHeight() / axisRange();
    // x from the curve's left edge to the right; y flipped so that the top of the axis is row 0.
    return juce::AffineTransform(sx, 0.0f, -sx * bounds.getX(), 0.0f, -sy, sy * axisTop);
}

// The background is laid down first and everything else is blended over it, so an opaque
// background makes the whole picture opaque.
bool ParaFreqGraph::hasOpaquePicture() const
{
    return findColour(StyleSheet::deepBackgroundColourId).isOpaque();
}

void ParaFreqGraph::refreshGraph()
{
    // Cleared before the gate, so that after a refused call getChangedRowsFrom does not report on
    // an older picture.
    pictureMade = false;
    pictureUnchanged = false;
    if (!ovlin::graphs::passesRefreshGate(*this, *graphSharedData))
        return;

    setCurrentImage(0);
    auto& image = images[0];
    const auto background = findColour(StyleSheet::deepBackgroundColourId);
    const auto textColour = findColour(StyleSheet::textColourId);

    // The order matters: the curves are recomputed, the combined one is fetched, and only then is
    // the axis fitted, because axisTargets reads that curve's bounds. Every transform and handle
    // position below depends on the fitted axis.
    processor->refreshResponseCurves(image.getWidth());
    combinedCurve = processor->getFreqResponse(-1);
    fitAxis();
    // The difference view gets the same ends, so its values line up with the curves.
    differenceView.diffLowest = axisBottom;
    differenceView.diffHighest = axisTop;

    const auto toPixels = curveTransform();
    const float zero = (1.0f - (0.0f - axisBottom) / axisRange()) * (float) getHeight();
    const juce::Point<int> size(getWidth(), getHeight());
    // True when the size differs from the last picture's and there is a glow to stretch. It must
    // be worked out before lastPictureSize is overwritten.
    const bool resizing = size != lastPictureSize && glowLayer.isValid() && glowUsed;
    lastPictureSize = size;

    // Everything the picture shows below the spectra.
    KeptSource source;
    source.width = image.getWidth();
    source.height = image.getHeight();
    source.background = background.getARGB();
    source.text = textColour.getARGB();
    source.toPixels = toPixels;
    source.zero = zero;
    source.combined = combinedCurve;
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
        if (isSetBand(b))
        {
            // A disabled band's curve is not drawn, so an empty path stands for it and changes to
            // that curve do not force a new layer.
            const bool enabled = processor->getBand(b)->bandEnabled.load();
            source.bands.push_back({b, enabled, b == focusedBand, processor->getBand(b)->colour.getARGB(), getFilterXY(b, false), getFilterXY(b, true),
                                    enabled ? processor->getFreqResponse(b) : juce::Path()});
        }

    juce::Graphics g(image);
    // Drawing is in component coordinates while the image may have another pixel size; the
    // transform bridges the two.
    g.addTransform(juce::AffineTransform::scale((float) image.getWidth() / (float) juce::jmax(1, getWidth()),
                                                (float) image.getHeight() / (float) juce::jmax(1, getHeight())));
    // Every input of the kept layer must match. The format matters because the rows are copied as
    // raw ARGB pixels.
    const bool reuse = keptValid && !resizing && keptLayer.getBounds() == image.getBounds() && image.getFormat() == juce::Image::ARGB && source == keptSource;
    pictureReusedKept = reuse;
    if (reuse)
    {
        ++keptReuses;
        // The copied pixels need no drawing, but the list of drawn curves and the views' highlight
        // must still be brought up to date, hence drawBand with draw off.
        drawnCurves.clear();
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            if (isSetBand(b))
                drawBand(g, b, toPixels, false);
        // Read before the views are painted (a pass that lands meanwhile changes them again).
        const SpectraSource spectra{options.displayChoice, inputView.getPictureGeneration(), outputView.getPictureGeneration(), differenceView.getPictureGeneration()};
        if (pictureHoldsKept && partialKeptCopyAllowed && spectra == drawnSpectra)
        {
            // The views have not changed since the picture was drawn over this same layer (their
            // passes come less often than the pictures): the picture is the one there already.
            drawnCombined = combinedCurve;
            // Kept current on this early way out as well, as at the end of a full picture.
            drawnCombined.applyTransform(toPixels);
            pictureUnchanged = true;
            pictureMade = true;
            ++unchangedPictures;
            return;
        }
        drawnSpectra = spectra;
        // The same background, glow, handles and curves as the last picture: copied. The picture
        // still holds them above the first row the last picture's spectra reached, so only the
        // rows from there down are copied back.
        const int firstRow = pictureHoldsKept && partialKeptCopyAllowed ? juce::jlimit(0, image.getHeight(), spectraTop) : 0;
        // Copied row by row because the two images may pad their lines differently.
        const juce::Image::BitmapData src(keptLayer, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst(image, juce::Image::BitmapData::writeOnly);
        for (int y = firstRow; y < image.getHeight(); ++y)
            std::memcpy(dst.getLinePointer(y), src.getLinePointer(y), (size_t) image.getWidth() * sizeof(juce::PixelARGB));
    }
    else
    {
        if (background.isOpaque() && image.getFormat() == juce::Image::ARGB)
        {
            // An opaque fill replaces every pixel: written row by row, as the fill would leave them.
            const juce::PixelARGB pixel = background.getPixelARGB();
            juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < image.getHeight(); ++y)
            {
                auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
                std::fill(line, line + image.getWidth(), pixel);
            }
        }
        else
        {
            juce::Graphics::ScopedSaveState state(g);
            g.resetToDefaultState();
            g.fillAll(background);
        }

        // Half size in both directions, but at least one pixel.
        const int lw = juce::jmax(1, image.getWidth() / 2), lh = juce::jmax(1, image.getHeight() / 2);
        std::vector<GlowSource> sources;
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            if (isSetBand(b) && processor->getBand(b)->bandEnabled.load())
                sources.push_back({b, b == focusedBand, processor->getBand(b)->colour.getARGB(), getFilterXY(b, false), processor->getFreqResponse(b)});
        // The glow only changes with the curves, the handles, the focus and the axis.
        const bool glowKept = glowLayer.getWidth() == lw && glowLayer.getHeight() == lh && sources == glowSources && toPixels == glowTransform && zero == glowZero;
        // While the graph is being resized (the column's animation gives it a new width at every
        // picture) the last glow is enlarged to the new size instead: it is drawn in proportion to the
        // graph, so stretched it lands where a new one would, and the first picture at a size that
        // stays draws it afresh.
        if (resizing && !glowKept)
            glowSources.clear();
        else if (!glowKept)
        {
            // addGlow blends onto what is there, so the layer must start clear, whether it is new
            // or used again.
            if (glowLayer.getWidth() != lw || glowLayer.getHeight() != lh)
                glowLayer = juce::Image(juce::Image::ARGB, lw, lh, true);
            else
                glowLayer.clear(glowLayer.getBounds());
            // addGlow sets it for each enabled band; with none, the blend below is skipped.
            glowUsed = false;
            for (int b = 0; b < OvlinEQAP::numBands; ++b)
                if (isSetBand(b))
                    addGlow(b, toPixels);
            // Stored together with the transform and zero line it was drawn for, since glowKept
            // compares all three.
            glowSources = std::move(sources);
            glowTransform = toPixels;
            glowZero = zero;
        }
        // Under every handle and line.
        if (glowUsed)
            ovlin::graphs::blendEnlarged(image, glowLayer);
        drawnCurves.clear();
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            if (isSetBand(b))
                drawBand(g, b, toPixels);

        // Stroked last, so the combined curve lies over the bands' handles and curves.
        auto combinedInPixels = combinedCurve;
        combinedInPixels.applyTransform(toPixels);
        strokeCurve(g, combinedInPixels, textColour.withAlpha(0.66f), 1.3f);

        // A picture drawn while the graph is being resized (with a stretched glow) is not kept.
        keptValid = !resizing && image.getFormat() == juce::Image::ARGB;
        drawnSpectra = {options.displayChoice, inputView.getPictureGeneration(), outputView.getPictureGeneration(), differenceView.getPictureGeneration()};
        if (keptValid)
        {
            if (keptLayer.getBounds() != image.getBounds() || !keptLayer.isValid())
                keptLayer = juce::Image(juce::Image::ARGB, image.getWidth(), image.getHeight(), false);
            // Taken before the spectra are painted: the layer must not contain them, or each reuse
            // would show old spectra under the new ones.
            const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dst(keptLayer, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < image.getHeight(); ++y)
                std::memcpy(dst.getLinePointer(y), src.getLinePointer(y), (size_t) image.getWidth() * sizeof(juce::PixelARGB));
            // Changed only along with the pixels, so the description and the layer cannot drift
            // apart.
            keptSource = std::move(source);
        }
    }
    drawnCombined = combinedCurve;
    drawnCombined.applyTransform(toPixels);

    // The views' images are smaller than the picture; they are enlarged by repeating pixels
    // straight into it, which keeps a picture within its time at the largest size.
    int top = image.getHeight();
    switch (options.displayChoice)
    {
        case 0:
            top = outputView.paintInto(image);
            break;
        case 1:
            // The smaller row is the one higher up, so everything above it is free of both
            // spectra.
            top = juce::jmin(inputView.paintInto(image), outputView.paintInto(image));
            break;
        case 2:
            top = differenceView.paintInto(image);
            break;
        default:
            break;
    }
    // The earlier top is needed too: rows the last spectra covered and the new ones do not have
    // also changed.
    previousSpectraTop = spectraTop;
    spectraTop = top;
    pictureMade = true;
    // Above `top` the picture is the kept layer as it stands (reused, or just copied from it).
    pictureHoldsKept = keptValid;
}

// Tells a caller from which row down it must repaint. False means the whole picture has to be
// taken as changed, and `top` is then left untouched.
bool ParaFreqGraph::getChangedRowsFrom(int& top)
{
    // Over the same kept layer, a picture differs from the one before only where the spectra of
    // either drew; the picture is at the graph's size here (the caller checks).
    if (!pictureMade || !pictureReusedKept || images[0].getWidth() != getWidth() || images[0].getHeight() != getHeight())
        return false;
    // If the last spectra began at row 200 and the new ones at 240, rows from 200 down changed. An
    // unchanged picture gives the image height, that is no rows.
    top = pictureUnchanged ? images[0].getHeight() : juce::jmin(spectraTop, previousSpectraTop);
    return true;
}

void ParaFreqGraph::strokeCurve(juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    // A curve is a few hundred straight pieces: the picture's own span routine strokes it for a
    // fraction of JUCE's stroke and edge table (round joints instead of mitred ones).
    auto& image = images[0];
    // The routine writes to the image and does not see the transform on `g`, so path and width are
    // scaled here. The fallback draws through `g`, which already scales.
    const float sx = (float) image.getWidth() / (float) juce::jmax(1, getWidth()), sy = (float) image.getHeight() / (float) juce::jmax(1, getHeight());
    // The same colour at both ends, because the routine takes a gradient.
    const juce::ColourGradient flat(colour, 0.0f, 0.0f, colour, 1.0f, 0.0f, false);
    if (!ovlin::graphs::strokePolylineInto(image, path, juce::AffineTransform::scale(sx, sy), flat, 1.0f, width * juce::jmin(sx, sy)))
    {
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(width));
    }
}

// With `draw` off nothing is painted; only drawnCurves and the highlight are updated, with the
// results a drawing call would give.
void ParaFreqGraph::drawBand(juce::Graphics& g, int b, const juce::AffineTransform& toPixels, bool draw)
{
    auto* band = processor->getBand(b);
    const bool enabled = band->bandEnabled.load();
    const auto c = enabled ? band->colour : band->colour.withSaturation(0.0f).withAlpha(0.66f);
    const auto live = getFilterXY(b, false);
    const auto set = getFilterXY(b, true);
    const auto c2 = c.withRotatedHue(0.07f).withMultipliedAlpha(0.5f);
    if (!draw)
    {
        if (enabled)
            drawnCurves.push_back(b);
        // For the focused band c3 further down equals c2, so both ways set the same highlight.
        if (enabled && b == focusedBand)
            highlightViews(b, c2, live);
        return;
    }

    g.setColour(c);
    const auto small = juce::Rectangle<float>(8.0f, 8.0f).withCentre(live);
    g.drawEllipse(small, 1.2f);
    g.setColour(c.withMultipliedAlpha(0.5f));
    g.fillEllipse(small);

    const auto big = juce::Rectangle<float>(12.0f, 12.0f).withCentre(set);
    g.setColour(c2);
    g.drawEllipse(big, 1.6f);
    const auto fill = c2.withMultipliedAlpha(0.66f);
    g.setColour(fill);
    g.fillEllipse(big);

    // The connecting line is left out when the circles coincide, which also avoids dividing by
    // zero. At a distance of 50 it runs from 6 to 36 pixels from the small circle's centre, clear
    // of both circles.
    const float d = live.getDistanceFrom(set);
    if (d > 0.0f)
    {
        const auto dir = set - live;
        g.setColour(fill);
        g.drawLine(juce::Line<float>(live + dir * (6.0f / d), live + dir * ((d - 14.0f) / d)), 1.0f);
    }

    // A disabled band shows its greyed handles but no curve and no highlight.
    if (!enabled)
        return;
    drawnCurves.push_back(b);

    const bool focused = b == focusedBand;
    const auto c3 = focused ? c2 : c2.withMultipliedAlpha(0.3f).withMultipliedBrightness(0.6f).withMultipliedSaturation(0.8f);
    auto path = processor->getFreqResponse(b);
    path.applyTransform(toPixels);

    // Only the focused band's own curve is stroked; the other enabled ones show through their glow
    // and the combined curve.
    if (focused)
    {
        strokeCurve(g, path, c3.withAlpha(0.5f), 1.0f);
        highlightViews(b, c3, live);
    }
}

// Marks the focused band's region in the spectra, as fractions of the width.
void ParaFreqGraph::highlightViews(int b, juce::Colour c3, juce::Point<float> live)
{
    const auto* slope = processor->getBandParam(b, 3);
    const float s = slope != nullptr ? finiteOr(slope->getParamValue(), 12.0f) : 12.0f;
    // Steeper slopes give a narrower region: 12 gives 0.875 * 0.25 + 0.07 = 0.28875, and 48 gives
    // 0.5 * 0.25 + 0.07 = 0.195.
    const float halfWidth = ((s / -12.0f) * 0.125f + 1.0f) * 0.25f + 0.07f;
    const float centre = getWidth() > 0 ? live.x / (float) getWidth() : 0.0f;
    for (auto* view : {&inputView, &outputView, &differenceView})
        view->setHighlight(c3, centre, halfWidth);
}

void ParaFreqGraph::addGlow(int b, const juce::AffineTransform& toPixels)
{
    auto* band = processor->getBand(b);
    if (!band->bandEnabled.load())
        return;
    const auto c2 = band->colour.withRotatedHue(0.07f).withMultipliedAlpha(0.5f);
    const auto c3 = b == focusedBand ? c2 : c2.withMultipliedAlpha(0.3f).withMultipliedBrightness(0.6f).withMultipliedSaturation(0.8f);
    const auto live = getFilterXY(b, false);
    auto path = processor->getFreqResponse(b);
    path.applyTransform(toPixels);

    const float zero = (1.0f - (0.0f - axisBottom) / axisRange()) * (float) getHeight();
    // The gradient's centre rises above the picture by as much as the handle stands above the 0 dB
    // line: a handle at 188 with zero at 288 gives -100. For a cut it stays on the top row.
    const float cy = juce::jmin(0.0f, std::trunc(live.y - zero));
    // The glow is soft, so it goes into the half-size layer (a quarter of the pixels to shade);
    // path and gradient are scaled themselves, which keeps the gradient untransformed and cheap.
    const float sx = (float) glowLayer.getWidth() / (float) juce::jmax(1, getWidth());
    const float sy = (float) glowLayer.getHeight() / (float) juce::jmax(1, getHeight());
    path.applyTransform(juce::AffineTransform::scale(sx, sy));
    // Radial: it fades to nothing at a radius reaching from the centre down to the bottom edge.
    juce::ColourGradient glow(c3.withAlpha(0.4f), live.x * sx, cy * sy, c3.withAlpha(0.0f), live.x * sx, (float) getHeight() * sy, true);
    glow.addColour(0.33, c3.withAlpha(0.3f));
    glow.addColour(0.66, c3.withAlpha(0.075f));
    juce::Graphics lg(glowLayer);
    lg.setGradientFill(glow);
    lg.fillPath(path);
    glowUsed = true;
}

//==================================================================================================
std::vector<ParaFreqGraph::GridLine> ParaFreqGraph::getFrequencyLines()
{
    static const int freqs[] = {50, 200, 500, 1000, 2000, 5000, 10000, 15000};
    std::vector<GridLine> lines;
    for (int f : freqs)
    {
        // Lines on or beyond the edges are dropped. Labels from 1000 up are whole thousands, so
        // 15000 reads "15k".
        const float x = paramToPixelX(AudioSpectrumMel.convertTo0to1((float) f));
        if (x > 0.0f && x < (float) getWidth())
            lines.push_back({x, f < 1000 ? juce::String(f) : juce::String(f / 1000) + "k"});
    }
    return lines;
}

std::vector<ParaFreqGraph::GridLine> ParaFreqGraph::getGainLines()
{
    std::vector<GridLine> lines;
    // Written as a negation so that a NaN top also gives no lines.
    if (!(axisTop >= -24.0f))
        return lines;
    // Every 6 dB from -24 up. On an axis of -24..28.8 the line for -24 falls on the bottom edge
    // and is dropped, leaving -18 to 24.
    for (int v = -24; (float) v <= axisTop; v += 6)
    {
        const float y = (1.0f - ((float) v - axisBottom) / axisRange()) * (float) getHeight();
        if (y > 0.0f && y < (float) getHeight())
            lines.push_back({y, juce::String(v)});
    }
    return lines;
}

void ParaFreqGraph::paintInfo(juce::Graphics& g)
{
    // One to one the kept grid lands pixel for pixel; scaled it is drawn afresh, sharp.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || getWidth() <= 0 || getHeight() <= 0)
    {
        drawInfo(g, findColour(StyleSheet::textColourId), getFrequencyLines(), getGainLines());
        return;
    }
    // Brings infoLayer and infoRuns up to date together, so the two ways of drawing below show the
    // same grid.
    updateInfoLayer();
    // Mostly clear: through the window's renderer only its drawn pixels are blended.
    if (auto* rows = dynamic_cast<WindowRenderer*>(&g.getInternalContext()); rows != nullptr && rows->drawRuns(infoRuns, 0, 0))
        return;
    g.drawImageAt(infoLayer, 0, 0);
}

void ParaFreqGraph::updateInfoLayer()
{
    const auto text = findColour(StyleSheet::textColourId);
    // Size, colour and lines, with their positions and labels, decide the whole layer; if they are
    // equal it is left alone.
    InfoSource source{getWidth(), getHeight(), text.getARGB(), getFrequencyLines(), getGainLines()};
    if (source == infoSource && infoLayer.getWidth() == getWidth() && infoLayer.getHeight() == getHeight())
        return;
    if (infoLayer.getWidth() != getWidth() || infoLayer.getHeight() != getHeight())
        infoLayer = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
    else
        infoLayer.clear(infoLayer.getBounds());
    {
        // The inner block ends the Graphics object before the pixels are read below, so that its
        // drawing is complete by then.
        juce::Graphics lg(infoLayer);
        drawInfo(lg, text, source.frequencies, source.gains);
    }
    infoRuns.takeFrom(infoLayer);
    infoSource = std::move(source);
    // Grows with each redraw, so a caller of getKeptInfo can tell a changed layer from one it
    // already has.
    ++infoGeneration;
}

// The image stays owned by the graph, and a later update redraws or replaces it. Without an area
// the result is null and `generation` is not written.
const juce::Image* ParaFreqGraph::getKeptInfo(std::uint64_t& generation)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return nullptr;
    updateInfoLayer();
    generation = infoGeneration;
    return &infoLayer;
}

juce::Rectangle<float> ParaFreqGraph::frequencyLabelBox(const GridLine& line) const
{
    return ovlin::graphs::frequencyLabelBox(line.position, line.label, juce::Font(labelFontHeight), (float) getWidth(), (float) getHeight());
}

juce::Rectangle<float> ParaFreqGraph::gainLabelBox(const GridLine& line) const
{
    // A little wider than the values' two digits so that "-12" keeps its sign.
    return {0.0f, line.position - 14.0f, 22.0f, labelFontHeight};
}

void ParaFreqGraph::drawInfo(juce::Graphics& g, juce::Colour text, const std::vector<GridLine>& frequencies, const std::vector<GridLine>& gains)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setFont(labelFontHeight);
    for (const auto& line : frequencies)
    {
        g.setColour(text.withAlpha(0.1f));
        g.drawVerticalLine((int) line.position, 0.0f, h);
        g.setColour(text.withAlpha(0.45f));
        const auto box = frequencyLabelBox(line);
        // The label may sit on either side of its line; aligning it towards the line keeps the
        // text next to it.
        const bool leftOfLine = box.getRight() <= line.position;
        g.drawText(line.label, box, leftOfLine ? juce::Justification::centredRight : juce::Justification::centredLeft);
    }
    // The value is drawn in a box at the left edge that starts 14 pixels above its line.
    for (const auto& line : gains)
    {
        g.setColour(text.withAlpha(0.1f));
        g.drawHorizontalLine((int) line.position, 0.0f, w);
        g.setColour(text.withAlpha(0.45f));
        g.drawText(line.label, gainLabelBox(line), juce::Justification::centredRight);
    }
}
