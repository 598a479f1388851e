/*
 * Keeps the window's size, the frame's scale and the stored settings in step. The frame has its
 * own unscaled size, and the window's width divided by the frame's width gives the scale used
 * throughout. The constructor restores colour and size, resized() turns the window's size into a
 * transform or a mini view, and childBoundsChanged() brings a change in the frame's size back into
 * resized(). The constrainer and resized() share wantedHeightAt() and isHeightAcceptedAt(), so
 * that they agree on which heights may stand. The destructor writes back the last size that
 * lasted, not necessarily the last one received.
 */
#include "ui/editor/AP_Editor.h"
#include "ui/editor/EmbeddedWindow.h"

namespace
{
// Null when the default look is not a StyleSheet, so callers check the result before using it.
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

std::optional<juce::Colour> AP_Editor::parseSeedColour(const juce::var& stored)
{
    // Only what juce::Colour::toString writes: eight hexadecimal digits of ARGB.
    const auto text = stored.toString();
    // Checked first because fromString skips characters that are not hexadecimal and would make
    // some colour out of almost any text. A missing setting gives empty text and fails here too.
    if (text.length() != 8 || !text.containsOnly("0123456789abcdefABCDEF"))
        return std::nullopt;
    return juce::Colour::fromString(text);
}

// Takes a number set in this session as well as the text of a settings file: 812.7 gives 812 and
// "812" gives 812, while "812.5" and "-5" give nothing.
std::optional<int> AP_Editor::parseStoredWidth(const juce::var& stored)
{
    if (stored.isInt() || stored.isInt64() || stored.isDouble())
    {
        const double v = (double) stored;
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined.
        if (std::isfinite(v) && v > 0.0 && v < (double) std::numeric_limits<int>::max())
            return (int) v;
        return std::nullopt;
    }
    // A settings file read back gives text; only plain whole numbers count.
    const auto text = stored.toString().trim();
    // Nine digits are at most 999999999, which fits an int, so getIntValue cannot overflow.
    if (text.isEmpty() || text.length() > 9 || !text.containsOnly("0123456789"))
        return std::nullopt;
    const int v = text.getIntValue();
    return v > 0 ? std::optional<int>(v) : std::nullopt;
}

std::optional<double> AP_Editor::parseStoredScale(const juce::var& stored)
{
    double v = 0.0;
    if (stored.isInt() || stored.isInt64() || stored.isDouble())
        v = (double) stored;
    else
    {
        // A settings file read back gives text: a plain decimal number only.
        const auto text = stored.toString().trim();
        // The first and last point have the same index when there is one point or none, so "1.5"
        // and "2" pass and "1.2.3" does not. Signs and exponents are refused as well.
        if (text.isEmpty() || text.length() > 20 || !text.containsOnly("0123456789.") || text.indexOfChar('.') != text.lastIndexOfChar('.'))
            return std::nullopt;
        v = text.getDoubleValue();
    }
    // Both ends are allowed: 0.25 and 2.5 are exact as floats, so comparing them as doubles moves
    // neither limit.
    if (!std::isfinite(v) || v < (double) miniScale || v > (double) maxScale)
        return std::nullopt;
    return v;
}

// The frame's bounds are the ones before its transform, so the scale is applied once. A frame
// whose bottom is at 400 gives 604 at scale 1.5; fractions are cut off.
int AP_Editor::wantedHeightAt(double s) const noexcept
{
    return (int) ((float) (frame.getY() + frame.getHeight()) * (float) s + 4.0f);
}

// With the frame's bottom at 400, scale 1.5 accepts 600 to 606 and scale 1 accepts 400 to 404. The
// result of wantedHeightAt() lies within this band, which is what stops resized() from correcting
// its own correction.
bool AP_Editor::isHeightAcceptedAt(double s, int height) const noexcept
{
    const double scaledFrame = (double) (frame.getY() + frame.getHeight()) * s;
    return (double) height >= std::floor(scaledFrame) && (double) height <= std::ceil(scaledFrame + 4.0 * juce::jmax(1.0, s));
}

// Take a frame 800 wide with its bottom at 400, and no mini view. A request for 1200 x 600 stays
// as it is, and 1200 x 700 becomes 1200 x 604. Sizes below the frame's own are left to the base
// class, which applies the limits and the fixed aspect ratio.
void AP_Editor::ScaleConstrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    const int frameW = editor.frame.getWidth(), frameH = editor.frame.getHeight();
    // Without a frame size there is no scale to work out, and the divisions below would be by
    // zero.
    if (frameW <= 0 || frameH <= 0)
    {
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        return;
    }
    if (bounds.isEmpty())
    {
        // No size yet: the limits' smallest, with the margin when that is the frame's own size.
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        if (const double s = (double) bounds.getWidth() / (double) frameW; s >= (double) snapBackScale)
            bounds.setHeight(editor.wantedHeightAt(s));
        return;
    }
    // A height that shows the whole frame at the width's scale stands. Otherwise the scale
    // follows the width, or the height when only the height is dragged.
    const bool heightOnly = (top || bottom) && !(left || right);
    // The width is limited before the scale is taken from it, so the height below is worked out
    // for a width the window may really have.
    const int limitedW = juce::jlimit(getMinimumWidth(), getMaximumWidth(), bounds.getWidth());
    double s = (double) limitedW / (double) frameW;
    int w = limitedW, h = bounds.getHeight();
    if (s < (double) snapBackScale && !heightOnly)
    {
        // Below the frame's own size only a mini view goes, and it keeps the frame's aspect ratio.
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        return;
    }
    if (!(s >= (double) snapBackScale && editor.isHeightAcceptedAt(s, h)))
    {
        if (heightOnly)
        {
            // The reverse of wantedHeightAt(): a height of 604 over a frame bottom of 400 gives
            // 1.5. The lower limit keeps a drag of the top or bottom edge alone from leading into
            // the mini view.
            s = juce::jlimit((double) snapBackScale, (double) maxScale, (double) (h - 4) / (double) (editor.frame.getY() + frameH));
            w = juce::jlimit(getMinimumWidth(), getMaximumWidth(), juce::roundToInt(s * frameW));
            // The scale is taken again from the whole-pixel width, since resized() will derive it
            // from that width too.
            s = (double) w / (double) frameW;
        }
        h = editor.wantedHeightAt(s);
    }
    // The edge opposite the dragged one stays in place: dragging the left edge keeps the right one
    // where it was, and dragging the top keeps the bottom.
    const int x = left ? bounds.getRight() - w : bounds.getX();
    const int y = top ? bounds.getBottom() - h : bounds.getY();
    bounds = {x, y, w, h};
}

// The order matters: the frame reaches its minimum size first, the limits and aspect ratio are
// taken from it, and only then is a stored size applied.
AP_Editor::AP_Editor(juce::Component* component, InternalPlugin* p)
    : juce::AudioProcessorEditor(*p), processor(p), frame(component, p)
{
    addAndMakeVisible(frame);
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    // There is usually no peer yet, in which case this does nothing and parentHierarchyChanged()
    // makes the choice later.
    selectSecondEngine();

    auto settings = sharedData->getSettingsFor(processor->getName());
    // The default look is shared by all editors in the process, so only the master processor's
    // editor recolours it. With no stored colour the current one is used as the seed.
    if (processor->isMasterProcessor() && settings.isValid())
    {
        const auto current = juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).toString();
        if (const auto seed = parseSeedColour(settings.getProperty("UISeedColor", current)))
            if (auto* look = defaultLook())
            {
                look->buildColors(*seed);
                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    d2dToggle.setClickingTogglesState(true);
    d2dToggle.setColour(juce::TextButton::buttonOnColourId, juce::Colours::green);
    d2dToggle.setColour(StyleSheet::outlineColourId, juce::Colours::green);
    addChildComponent(d2dToggle);

    // The limits, the aspect ratio and every scale below divide by or multiply the frame's size,
    // so it must be final before they are computed.
    if (frame.getWidth() < AP_Layout::minNaturalWidth)
        frame.setSize(AP_Layout::minNaturalWidth, frame.getHeight());
    if (frame.getHeight() < AP_Layout::minNaturalHeight)
        frame.setSize(frame.getWidth(), AP_Layout::minNaturalHeight);

    const float w = (float) frame.getWidth(), h = (float) frame.getHeight();
    const bool mini = isMiniViewComponent();
    // A frame of 800 x 400 may go from 200 x 100 to 2000 x 1000 when it has a mini view, otherwise
    // from 800 x 400.
    if (mini)
        scaleConstrainer.setSizeLimits((int) (miniScale * w), (int) (miniScale * h), (int) (maxScale * w), (int) (maxScale * h));
    else
        scaleConstrainer.setSizeLimits((int) w, (int) h, (int) (maxScale * w), (int) (maxScale * h));
    const double aspect = (double) w / (double) h;
    scaleConstrainer.setFixedAspectRatio(aspect);
    setConstrainer(&scaleConstrainer);
    setResizable(true, true);
    // Without a stored size the window takes the smallest its limits give.
    if (mini)
        setSize(scaleConstrainer.getMinimumWidth(), scaleConstrainer.getMinimumHeight());
    else
        setSize((int) w, wantedHeightAt(1.0));

    // The scale the window was left at gives its width again; the height it was left at stands
    // when it still shows the whole frame at that scale (a host may have kept the frame's aspect
    // ratio), so that the window opens at the very size it was closed at.
    std::optional<int> width(frame.getWidth());
    std::optional<int> height;
    if (settings.isValid())
    {
        // A missing width means scale 1. An unusable one gives no value, and the default size set
        // above then stays unless a stored scale replaces it.
        width = parseStoredWidth(settings.getProperty("width", frame.getWidth()));
        // The scale wins over the width, so the window keeps its zoom even if the frame's own size
        // has changed since: 1.5 with a frame 800 wide gives 1200.
        if (const auto scale = parseStoredScale(settings.getProperty("scale", {})))
            width = juce::roundToInt(*scale * w);
        height = parseStoredWidth(settings.getProperty("height", {}));
    }
    if (width.has_value())
    {
        const double s = (double) *width / (double) w;
        // At 1200 over 800 a stored height of 600 is kept, while 700 or no height at all becomes
        // the wanted one.
        if (s >= (double) snapBackScale)
            setSize(*width, height.has_value() && isHeightAcceptedAt(s, *height) ? *height : wantedHeightAt(s));
        else
            setSize(*width, (int) (*width / aspect));
        int tallest = 0;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax(tallest, display.userArea.getHeight());
        // A window taller than the tallest display is cut to 95 percent of it with the frame's
        // aspect ratio. For 1000 pixels and an aspect of 2 that is 1900 x 950, a height resized()
        // accepts as it is.
        if (tallest > 0 && getHeight() > tallest)
            setSize((int) (aspect * tallestFraction * tallest), (int) (tallestFraction * tallest));
        // setSize does not call resized() when the size is unchanged, so the frame is laid out
        // here in either case.
        frame.resized();
    }

    if (processor->wrapperType == juce::AudioProcessor::wrapperType_LV2)
        embeddingCheck.start();

    processor->PingUsageStats();
    // Listening to nested children as well is what lets mouseDown() and mouseUp() see presses on
    // the effect's own controls.
    removeMouseListener(this);
    addMouseListener(this, true);
}

AP_Editor::~AP_Editor()
{
    removeMouseListener(this);
    auto settings = sharedData->getSettingsFor(processor->getName());
    if (settings.isValid())
    {
        settings.setProperty("UISeedColor", juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).toString(), nullptr);
        auto* look = defaultLook();
        settings.setProperty("contrast", look != nullptr ? look->contrastSetting : 0.0f, nullptr);
        settings.setProperty("sat", look != nullptr ? look->satSetting : 0.0f, nullptr);
        // Width, height and scale all come from this one size, so that they match when the next
        // editor reads them.
        const auto kept = sizeToKeep();
        settings.setProperty("width", kept.getWidth(), nullptr);
        settings.setProperty("height", kept.getHeight(), nullptr);
        if (frame.getWidth() > 0)
            settings.setProperty("scale", (double) kept.getWidth() / (double) frame.getWidth(), nullptr);
    }
    // The base class holds a pointer to the constrainer, a member that is destroyed before it.
    setConstrainer(nullptr);
    // An editor closed in the middle of a press gets no mouseUp(), so the gesture the host was
    // told of is ended here.
    if (liveGesture)
        processor->enabledParam.endGesture();
}

// The effect's component opts in through its "miniview" property; without the property or the
// component there is no mini view.
bool AP_Editor::isMiniViewComponent() const
{
    auto* c = frame.getEffectComponent();
    return c != nullptr && (bool) c->getProperties().getWithDefault("miniview", false);
}

void AP_Editor::selectSecondEngine()
{
    // Only a peer that offers a choice has a second engine; on Linux there is one.
    if (auto* peer = getPeer(); peer != nullptr && peer->getAvailableRenderingEngines().size() > 1)
        peer->setCurrentRenderingEngine(1);
}

// Only -1 has an effect; other values leave the engine as it is.
void AP_Editor::setRenderer(int index)
{
    if (index == -1)
        selectSecondEngine();
}

void AP_Editor::EmbeddingCheck::timerCallback()
{
    if (auto* peer = owner.getPeer(); peer != nullptr && ovlin::embedding::isClippedByParent(peer->getNativeHandle()))
        ovlin::embedding::resendConfiguration(peer->getNativeHandle());
    // The waits double from 150 to 2400 ms, which makes five looks in about 4.7 seconds. Calling
    // start() again begins anew at 150.
    const int next = getTimerInterval() * 2;
    if (next > lastMs)
        stopTimer();
    else
        startTimer(next);
}

void AP_Editor::parentHierarchyChanged()
{
    // The peer belongs to the window the editor is placed in, so the choice is repeated whenever
    // that may have changed.
    selectSecondEngine();
}

void AP_Editor::mouseDown(const juce::MouseEvent&)
{
    // The flag keeps a second press from opening another gesture, so that starts and ends stay
    // paired.
    if (processor->liveParam.getParamValue() != 1.0f || liveGesture)
        return;
    liveGesture = true;
    // The gesture opens before the value changes, so the host sees the change as part of it;
    // mouseUp() likewise sets 0 before ending it.
    processor->enabledParam.startGesture();
    processor->enabledParam.setParamValue(1.0f);
}

void AP_Editor::mouseUp(const juce::MouseEvent&)
{
    if (processor->liveParam.getParamValue() != 1.0f || !liveGesture)
        return;
    liveGesture = false;
    processor->enabledParam.setParamValue(0.0f);
    processor->enabledParam.endGesture();
}

void AP_Editor::paint(juce::Graphics&)
{
    sharedData->markUiAlive();
}

// The effect's component is asked first. Of the rest, "A" has a one-letter description and is
// consumed, while "spacebar" and key combinations are longer and go on to the host.
bool AP_Editor::keyPressed(const juce::KeyPress& key)
{
    if (auto* c = frame.getEffectComponent(); c != nullptr && c->keyPressed(key))
        return true;
    // Plain characters are ours, so that typing into the editor does not reach the host's shortcuts.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged(bool isKeyDown)
{
    return frame.keyStateChanged(isKeyDown);
}

juce::Rectangle<int> AP_Editor::sizeToKeep() const
{
    // The unsigned subtraction stays right when the millisecond counter wraps round to 0.
    const bool heldLongEnough = juce::Time::getMillisecondCounter() - heldSinceMs >= settleMs;
    // If 1200 x 604 stood for a minute and 800 x 404 arrives 20 ms before closing, 1200 x 604 is
    // kept. When no earlier size has settled, the current one has to do.
    return heldLongEnough || settledSize.isEmpty() ? getLocalBounds() : settledSize;
}

void AP_Editor::resized()
{
    if (const auto now = juce::Time::getMillisecondCounter(); getLocalBounds() != heldSize)
    {
        // The size being replaced counts as settled only if it lasted, so the passing sizes of a
        // drag do not overwrite the last steady one.
        if (!heldSize.isEmpty() && now - heldSinceMs >= settleMs)
            settledSize = heldSize;
        heldSize = getLocalBounds();
        heldSinceMs = now;
        // JUCE's LV2 host can miss a size the editor asks for after opening as well.
        if (processor->wrapperType == juce::AudioProcessor::wrapperType_LV2 && isShowing())
            embeddingCheck.start();
    }
    if (frame.getWidth() <= 0 || frame.getHeight() <= 0)
        return;
    // The frame's own size changes when a strip or row opens in it, so the ratio is renewed on
    // every pass.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio((double) frame.getWidth() / (double) frame.getHeight());
    // Only the width sets the scale; the height is then accepted or corrected to fit it.
    const float s = (float) getWidth() / (float) frame.getWidth();
    if (s >= snapBackScale)
    {
        frame.setMiniView(false);
        // Changing the transform or the frame's size comes back through childBoundsChanged() and
        // runs this method again inside the call. It settles because setting the same value again
        // changes nothing.
        frame.setTransform(juce::AffineTransform::scale(s));
        frame.resized();
        // A height the host chose that shows the whole scaled frame stands; any other one
        // becomes the scaled frame with its margin.
        if (!isHeightAcceptedAt(s, getHeight()))
            setSize(getWidth(), wantedHeightAt(s));
    }
    else if (isMiniViewComponent())
    {
        // A mini view is not scaled: the frame gives its component the editor's whole area
        // instead.
        frame.setMiniView(true);
        frame.setTransform({});
        frame.resized();
    }
    else
    {
        // Too small and without a mini view, so the window returns to the frame's size: 700 over
        // 800 is 0.875 and goes back to 800, while 790 is 0.9875 and is kept as a scale.
        frame.setTransform({});
        frame.resized();
        setSize(frame.getWidth(), wantedHeightAt(1.0));
    }
    if (sharedData->debugUI.load())
    {
        d2dToggle.setVisible(true);
        d2dToggle.setBounds(15, 40, 60, 30);
        d2dToggle.toFront(false);
    }
    else
    {
        d2dToggle.setVisible(false);
    }
    // The glow depends on the window's place and the scale, which can change while the frame's own
    // bounds do not.
    frame.setBackgroundStale();
}

void AP_Editor::childBoundsChanged(juce::Component* child)
{
    // The toggle is a child too, and resized() sets its bounds; reacting to it would start
    // needless further passes.
    if (child == &frame)
        resized();
}
