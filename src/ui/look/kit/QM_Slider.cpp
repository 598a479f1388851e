/*
 * Turns mouse input into parameter values and host gestures, and keeps the label, the layer flags
 * and the modulation history ready for painting. A press stores dragStartValue and opens a
 * gesture, drags turn pointer positions into 0..1 values measured against it, and the release
 * closes the gesture. Change messages from the bound parameter return through an async update into
 * refreshUI(), while timerCallback() polls what sends no message here: screen position, automation
 * and modulation. The parameter can vanish between two calls, so handlers fetch it afresh through
 * liveParam() and give up on null.
 */
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/Showing.h"

#include "ui/look/kit/SettingsWindow.h"
#include "ui/look/kit/ParameterEditor.h"

#include <cmath>

// The last argument clears the image, so a layer that has not been rendered yet is transparent.
QM_Slider::KnobLayer::KnobLayer()
    : image(juce::Image::ARGB, 50, 50, true)
{
}

QM_Slider::KnobLayer::~KnobLayer() = default;

QM_Slider::LinkViewerMaker& QM_Slider::linkViewerMaker()
{
    // Built on the first call, so another file can register a maker during its own static
    // initialisation. It stays empty until someone assigns to the returned reference, which is why
    // openLinkViewer() tests it before calling.
    static LinkViewerMaker maker;
    return maker;
}

QM_Slider::OverlayFunction& QM_Slider::overlayFunction()
{
    static OverlayFunction function;
    return function;
}

QM_Slider::QM_Slider(MidiParam* p)
    : label(this, "name")
{
    if (p != nullptr)
    {
        setName(p->getDisplayName());
        label.setName(p->getDisplayName());
    }
    setRepaintsOnMouseActivity(true);
    glow.setGlowProperties(0.0f, juce::Colours::lightblue);
    setOpaque(false);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(label);
    label.setJustificationType(juce::Justification::centred);
    label.setWantsKeyboardFocus(false);
    label.addListener(this);
    // takeName is false because the name was taken above. With a null `p` nothing gets bound and
    // this call names the slider "-".
    setMidiParam(p, false);
    refreshUI();
}

QM_Slider::~QM_Slider()
{
    // A parameter that was deleted first reads as null here and needs no deregistering.
    if (auto* p = param.get())
        p->removeChangeListener(this);
    label.removeListener(this);
}

// Callers may use getParam() on the result without a null check. The pointer is good for the
// current call only and must not be stored.
MidiParam* QM_Slider::liveParam() const
{
    auto* p = param.get();
    return p != nullptr && p->getParam() != nullptr ? p : nullptr;
}

// Binding the same parameter again skips the listener and value steps but still brings the name
// and label up to date, so repeated calls never register the listener twice.
void QM_Slider::setMidiParam(MidiParam* p, bool takeName)
{
    if (p != param.get())
    {
        if (auto* old = param.get())
            old->removeChangeListener(this);
        // Must be assigned before referTo(), which reads the bound parameter from here.
        param = p;
        if (p != nullptr)
        {
            p->addChangeListener(this);
            referTo(p->getParam());
        }
        refreshUI();
    }

    if (auto* bound = param.get())
    {
        if (takeName && bound->getDisplayName() != getName())
        {
            setName(bound->getDisplayName());
            refreshLabel();
        }
    }
    else if (getName() != "-")
    {
        setName("-");
        refreshLabel();
    }
    refreshLabel();
}

// A value is handed to the bound parameter when it differs from the one already there; coming from
// setMidiParam() it is the same one, so only the display and the enabled state follow. Null does
// not detach the parameter's value: it clears the slider's own name, and refreshLabel() then falls
// back to the parameter's display name.
void QM_Slider::referTo(ParameterValueObject* value)
{
    if (value != nullptr)
    {
        if (auto* p = param.get())
        {
            if (p->getParam() != value)
                p->setParam(value, true);
            refreshUI();
            setEnabled((bool) value->getEnabledValue().getValue());
        }
        return;
    }
    if (getName().isNotEmpty())
        setName({});
    refreshLabel();
}

void QM_Slider::refreshUI()
{
    auto* peer = getPeer();
    // An update that arrives while one of these conditions fails is dropped, not queued. Code that
    // needs the label right before the slider has a window has to call refreshLabel() itself, as
    // setMidiParam() does.
    if (peer == nullptr || peer->getNativeHandle() == nullptr || juce::Time::getApproximateMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr || !sliderSharedData->uiAlive.load() || getWidth() <= 0 || getHeight() <= 0)
        return;
    auto* p = liveParam();
    if (p == nullptr)
        return;
    // Without an owner or followParamName, a name that an editor gave the slider survives changes
    // of the parameter.
    if (paramOwner != nullptr || followParamName)
    {
        if (p->getDisplayName() != getName())
        {
            setName(p->getDisplayName());
            refreshLabel();
        }
        refreshLabel();
    }
    repaint();
}

void QM_Slider::refreshLabel()
{
    juce::String text = getName();
    if (text.isEmpty())
        if (auto* p = param.get())
            text = p->getDisplayName();
    label.setName(text);
    label.refreshSliderLink(this);
    // While its timer runs the label may be showing a value, so its text is left alone.
    if (!label.isTimerRunning())
        label.setText(text, juce::dontSendNotification);
    label.setVisible(showLabels);
    copyAllExplicitColoursTo(label);
}

void QM_Slider::hideLabels()
{
    // Hiding the label alone would not last: refreshLabel() and setVisible() set its visibility
    // from this flag again.
    showLabels = false;
    label.setVisible(false);
}

// Being boolean is not enough: the current range must also be exactly 0..1. In this mode a press
// toggles the value and drags are ignored.
bool QM_Slider::isButtonMode() const
{
    auto* p = liveParam();
    if (p == nullptr)
        return false;
    const auto range = p->getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f && p->getParam()->isBoolean();
}

void QM_Slider::setSkewFactor(double skew)
{
    if (auto* p = liveParam())
        p->setSkewFactor(skew);
}

double QM_Slider::valueToProportionOfLength(double value) const
{
    auto* p = liveParam();
    // jlimit() lets a NaN through, since comparisons with it are false, so non-finite input is
    // turned into 0 first.
    if (p == nullptr || !std::isfinite(value))
        return 0.0;
    return juce::jlimit(0.0, 1.0, (double) p->maxRangeTo0to1((float) value));
}

double QM_Slider::proportionOfLengthToValue(double proportion) const
{
    auto* p = liveParam();
    return p == nullptr ? 0.0 : (double) p->maxRangeFrom0to1((float) juce::jlimit(0.0, 1.0, proportion));
}

// Not a pure query: `value` is passed to the parameter and the result is what the parameter
// reports afterwards. Without a live parameter `value` comes back unchanged.
double QM_Slider::snapValue(double value, juce::Slider::DragMode)
{
    auto* p = liveParam();
    if (p == nullptr)
        return value;
    p->updateValue((float) value, true, 0.0);
    return p->getParamValue();
}

juce::String QM_Slider::getCustomPrefix() const
{
    auto* p = liveParam();
    return p != nullptr ? p->getCustomPrefix() : juce::String();
}

juce::String QM_Slider::getUnits() const
{
    auto* p = liveParam();
    return p != nullptr ? p->getUnits() : juce::String();
}

void QM_Slider::toggleInverted()
{
    if (auto* p = liveParam())
    {
        p->setInverted(!p->isInverted());
        repaint();
    }
}

//==================================================================================================
void QM_Slider::resized()
{
    // Also keeps the ratio below from dividing by zero.
    if (getWidth() == 0 || getHeight() == 0)
        return;
    const int w = getWidth(), h = getHeight();
    if (style == 7)
    {
        knobLayers[trackLayer].dirty = true;
        knobLayers[highlightsLayer].dirty = true;
        knobLayers[rotatingHighlightLayer].dirty = true;
        // -1 is no frame index, so the image cached for the old size cannot be mistaken for a
        // current one.
        knobLayers[bodyLayer].cachedFrame = -1;
        knobLayers[rotatingHighlightLayer].cachedFrame = -1;

        // Roughly square sliders get a 12 px label band under the knob: at 60 x 60 it starts at
        // min(60, 48) = 48. With labelBelow a 40 x 100 slider has it at min(40, 88) = 40, directly
        // under the knob instead of at the far bottom. Other shapes let the label cover the whole
        // slider.
        const float ratio = (float) w / (float) h;
        if (labelOnly)
            label.setBounds(0, 0, w, h);
        else if (labelBelow || forceKnob || (ratio > 0.5f && ratio < 2.0f && h >= 35))
            label.setBounds(0, juce::jmin(w, h - 12), w, 12);
        else
            label.setBounds(0, 0, w, h);
        label.setJustificationType(juce::Justification::centredBottom);
    }
    else
        label.setBounds(0, 0, w, 15);
    label.fitBorderToSlider();
    colourChanged();
}

void QM_Slider::moved()
{
    colourChanged();
    knobLayers[highlightsLayer].dirty = true;
    repaint();
}

void QM_Slider::lookAndFeelChanged()
{
    ColorShiftingComponent::lookAndFeelChanged();
    copyAllExplicitColoursTo(label);
    for (auto& layer : knobLayers)
        layer.dirty = true;
    repaint();
}

void QM_Slider::setVisible(bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible(shouldBeVisible);
    label.setVisible(shouldBeVisible && showLabels);
}

void QM_Slider::enablementChanged()
{
    setAlpha(isEnabled() ? 1.0f : 0.5f);
}

//==================================================================================================
void QM_Slider::mouseEnter(const juce::MouseEvent&)
{
    if (liveParam() == nullptr)
        return;
    label.showValue();
}

// The first matching case wins: link mode, Ctrl or Command, Alt, popup click, MIDI learn, button.
// Only a press that matches none of them opens a gesture that stays open for the drag.
void QM_Slider::mouseDown(const juce::MouseEvent& e)
{
    auto* p = liveParam();
    if (p == nullptr || !p->isEnabled() || !isEnabled())
        return;

    // Recorded before the link-mode test, so a click in link mode also counts as a touch.
    sliderSharedData->lastTouchedParam = p;
    if (isLinkModeOn())
        return;

    const auto mods = e.mods;
    // Tested before isPopupMenu() because on macOS a Ctrl-click also counts as a popup click; here
    // it opens the link viewer.
    if (mods.isCtrlDown() || mods.isCommandDown())
    {
        openLinkViewer(this, p);
        return;
    }
    if (mods.isAltDown())
    {
        // The default is already a position of the range; mapping it through the skew again
        // would land away from it on a skewed parameter.
        p->startGesture();
        p->updateValue(p->getDefaultValue(), true, 0.0);
        p->endGesture();
        return;
    }
    if (mods.isPopupMenu())
    {
        auto menu = getMidiParamMenu(p, sliderSharedData->isUserAdmin());
        auto paramMenu = getParamMenu(p);
        if (paramMenu.getNumItems() > 0)
        {
            // Under a different look and feel the cast gives null and the entry has no icon. The
            // menu takes ownership of the drawable, hence the copy.
            auto* look = dynamic_cast<StyleSheet*>(&getLookAndFeel());
            menu.addSubMenu("Parameter", paramMenu, true, look != nullptr ? look->gearIcon.createCopy() : nullptr);
        }
        menu.showMenuAsync(juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent(myMenuCallback, this));
        // The menu outlives this call; if the slider is deleted meanwhile, the callback receives a
        // null slider.
        return;
    }

    if (p->isMidiLearnEnabled())
    {
        p->mapNextMidi();
        return;
    }
    if (isButtonMode())
    {
        p->updateValue(p->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
        return;
    }
    p->startGesture();
    // Read before updateValue() changes the parameter, as relative and fine drags are measured
    // from it.
    dragStartValue = p->getValue();
    updateValue(e);
}

void QM_Slider::mouseDrag(const juce::MouseEvent& e)
{
    auto* p = liveParam();
    if (p == nullptr || !p->isEnabled() || !isEnabled() || isLinkModeOn() || isButtonMode())
        return;
    updateValue(e);
}

void QM_Slider::updateValue(const juce::MouseEvent& e)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    const float x = e.position.x, y = e.position.y;

    // Style 1 and long shapes are absolute: on a 200 x 20 bar, x = 50 gives 0.25. Otherwise the
    // drag is relative, with right and up both raising the value: from 0.2, a move of 60 px right
    // and 30 px up gives (60 + 30) / 300 + 0.2 = 0.5. forceKnob makes long shapes relative too,
    // but does not override style 1.
    float pos;
    if (style == 1)
        pos = (h - y) / h;
    else if (w >= 2.0f * h && !forceKnob)
        pos = x / w;
    else if (h >= 2.0f * w && !forceKnob)
        pos = (h - y) / h;
    else
        pos = (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / fullRangeDragPixels + dragStartValue;

    pos = juce::jlimit(0.0f, 1.0f, pos);
    if (invertedDisplay)
        pos = 1.0f - pos;

    const auto now = juce::ModifierKeys::getCurrentModifiersRealtime();
    // A held modifier cuts the distance from the drag's start to a tenth: with a start of 0.5, a
    // position of 0.9 becomes 0.54.
    if (now.isShiftDown() || now.isCtrlDown() || now.isAltDown() || now.isCommandDown())
        pos = (pos - dragStartValue) / 10.0f + dragStartValue;

    p->updateValue(pos, true, 0.0);
    setMouseCursor(juce::MouseCursor::NoCursor);
    repaint();
}

void QM_Slider::mouseUp(const juce::MouseEvent& e)
{
    auto* p = liveParam();
    if (p == nullptr || isLinkModeOn())
        return;

    const auto& names = p->getChoiceNames();
    if (!e.mouseWasDraggedSinceMouseDown() && names.size() > 0 && !e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        const int n = names.size();
        // Ids start at 1 because a dismissed menu reports 0. The integer division yields k - 1, so
        // the names keep their order: for n = 4 the indices are 3/4 = 0, 6/4 = 1, 9/4 = 2 and 12/4
        // = 3.
        for (int k = 1; k <= n; ++k)
            menu.addItem(k, names[(n - 1) * k / n]);
        // Returns at once, so the gesture below ends before the user has chosen.
        menu.showMenuAsync(juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent(enumMenuCallback, this));
    }

    p->endGesture();
    if (e.mouseWasDraggedSinceMouseDown())
    {
        // The cursor was hidden during the drag, so it reappears where the press began.
        juce::Desktop::setMousePosition(e.getMouseDownScreenPosition());
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    // Needed without a drag too, since a plain press already hides the cursor through
    // updateValue().
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void QM_Slider::mouseDoubleClick(const juce::MouseEvent&)
{
    auto* p = liveParam();
    if (p == nullptr || !isEnabled() || !label.isShowing())
        return;
    // The editor opens with the label's text, so the bare number goes in first: editorHidden()
    // ignores text that contains units.
    label.setText(juce::String(p->getParamValue()), juce::dontSendNotification);
    label.showEditor();
    repaint();
}

void QM_Slider::editorHidden(juce::Label*, juce::TextEditor& editor)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    const auto text = editor.getText();
    if (text.isEmpty() || !text.containsOnly("0123456789.-"))
        return;
    const float v = (float) text.getDoubleValue();
    // A ":1" entry is a ratio: typing 4 stores 1 - 1/4 = 0.75, and 1 stores 0.
    const float plain = p->getCustomPrefix() == ":1" ? 1.0f - 1.0f / v : v;
    // Text that passes the filter can still mean nothing (":1" of 0, a lone "-").
    if (!std::isfinite(plain))
        return;
    p->setParamValue(plain);
}

void QM_Slider::focusLost(FocusChangeType)
{
    if (auto* p = liveParam())
        p->endGesture();
}

//==================================================================================================
void QM_Slider::timerCallback()
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    if (ovlin::look::isShowingNow(*this))
    {
        // moved() reports only a move within the parent. Comparing screen positions also catches a
        // moved window or ancestor, which makes the highlights stale just the same.
        const auto screen = getScreenPosition();
        if (screen != lastScreenPosition)
        {
            lastScreenPosition = screen;
            knobLayers[highlightsLayer].dirty = true;
            repaint();
        }
    }

    if (p->isAutomating())
        repaint();

    auto* value = p->getParam();
    const float mx = value != nullptr ? value->getAudioModMax() : 0.0f;
    const float mn = value != nullptr ? value->getAudioModMin() : 0.0f;

    if (std::abs(mx) > 0.000001f || std::abs(mn) > 0.000001f)
    {
        // The trail is a ring of 48 slots, while trailCount keeps counting past them: sample 50
        // goes into slot 2.
        trailMax[(size_t) (trailCount % trailLength)] = mx;
        trailMin[(size_t) (trailCount % trailLength)] = mn;
        ++trailCount;
        frozenCount = 0;
        frozenAlpha = 0.0f;
        repaint();
    }
    else if (trailCount > 0)
    {
        // Runs once, on the first tick after modulation stops, and copies the ring oldest first.
        // With trailCount at 50, n is 48 and the copy starts at slot 2 and ends at slot 1.
        // Resetting trailCount keeps the next tick from copying again.
        const int n = juce::jmin(trailCount, trailLength);
        for (int i = 0; i < n; ++i)
        {
            const auto slot = (size_t) ((trailCount - n + i) % trailLength);
            frozenMax[(size_t) i] = trailMax[slot];
            frozenMin[(size_t) i] = trailMin[slot];
        }
        frozenCount = n;
        frozenAlpha = 1.0f;
        trailCount = 0;
        repaint();
    }

    if (frozenCount > 0)
    {
        // The fade starts in the tick that froze the trail and drops below 0.001 after 66 ticks,
        // about 2.2 s at 33 ms each.
        frozenAlpha *= 0.9f;
        if (frozenAlpha < 0.001f)
        {
            frozenCount = 0;
            frozenAlpha = 0.0f;
        }
        repaint();
    }
}

//==================================================================================================
juce::Component* QM_Slider::openLinkViewer(juce::Component* origin, MidiParam* p)
{
    auto& maker = linkViewerMaker();
    if (origin == nullptr || p == nullptr || !maker)
        return nullptr;
    auto* viewer = maker(origin, p);
    if (viewer == nullptr)
        return nullptr;

    const auto bounds = origin->getScreenBounds();
    // The maker must have given the viewer its size, as only the position is worked out here. The
    // 0 passed as centre y has no effect, because withY() replaces it.
    auto placed = viewer->getLocalBounds().withCentre({bounds.getCentreX(), 0}).withY(bounds.getBottom() + 2);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(bounds))
        placed = placed.constrainedWithin(display->userArea);
    viewer->setBounds(placed);
    viewer->setVisible(true);
    viewer->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    return viewer;
}

void QM_Slider::openParameterEditor()
{
    auto* p = liveParam();
    if (p == nullptr)
        return;
    // The slider keeps no pointer to the window, so each call creates a new one. A registered
    // overlay function receives it and the desktop placement below is skipped.
    auto* window = new SettingsWindow("Parameter", new ParameterEditor(p), 1.25f);
    if (auto& overlay = overlayFunction())
    {
        overlay(window, this);
        return;
    }
    // Without an editor frame to float over, the window goes onto the desktop, centred on the
    // display the slider is on.
    window->placeOnDesktop();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds());
    // With no display found, the window stays where placeOnDesktop() left it.
    if (display != nullptr)
        window->setCentrePosition(display->userArea.getCentre());
}
