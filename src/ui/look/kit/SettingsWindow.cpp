/*
 * Draws and runs two self-deleting windows: a settings panel wrapped around one content component,
 * and a fading message toast. The panel takes its size from the content, so a change in the
 * content's bounds leads back through the layout code, and the content's hiding or deletion leads
 * to a deferred delete of the panel. Clicks and a focus-polling timer both detach the panel
 * through one routine, which also enters it in a file-wide list; the destructor and the bulk close
 * take panels out of that list. The toast runs from its timer alone: the first tick shows it and
 * starts the fade, and a later one deletes it.
 */
#include "ui/look/kit/SettingsWindow.h"

namespace
{
// The settings windows that are on the desktop (message thread).
juce::Array<SettingsWindow*>& activeSettingsWindows()
{
    static juce::Array<SettingsWindow*> windows;
    return windows;
}

// Tiny windows would give negative sizes once the insets are subtracted: a width of 2 less 3
// becomes 0 here instead of -1.
juce::Rectangle<float> nonNegative(float x, float y, float w, float h)
{
    return {x, y, juce::jmax(0.0f, w), juce::jmax(0.0f, h)};
}
} // namespace

//==================================================================================================
SettingsWindow::SettingsWindow(juce::String windowTitle, juce::Component* contentComponent, float contentScale)
    : content(contentComponent)
{
    setName("Settings Window");
    scale = contentScale * juce::Desktop::getInstance().getGlobalScaleFactor();

    if (content != nullptr)
    {
        addAndMakeVisible(*content);
        content->addComponentListener(this);
    }
    title = windowTitle;

    closeButton.setButtonText("X");
    closeButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this]
    { deleteSoon(); };
    addAndMakeVisible(closeButton);

    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        desktopButton.setImages(&look->framedSquareIcon);
    desktopButton.onClick = [this]
    { placeOnDesktop(); };
    addAndMakeVisible(desktopButton);

    setOpaque(false);
    setVisible(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    startTimer(checkIntervalMs);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    // Called by hand because no size has been set yet; this first pass derives the window's size
    // from the content.
    resized();
}

SettingsWindow::~SettingsWindow()
{
    activeSettingsWindows().removeAllInstancesOf(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    // Must come before the content member is destroyed, or the content's destruction would call
    // componentBeingDeleted() on this half-destroyed window.
    if (content != nullptr)
        content->removeComponentListener(this);
}

void SettingsWindow::deleteSoon()
{
    setVisible(false);
    // The safe pointer turns null if the window is deleted before the message arrives, so a second
    // queued call or an earlier closeAllSettingsWindows() leaves nothing to delete twice.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<SettingsWindow>(this)]
                                    { delete safe.getComponent(); });
}

void SettingsWindow::placeOnDesktop()
{
    if (isOnDesktop())
        return;

    // It stays where it was on screen rather than jumping to its parent-relative position.
    const auto onScreen = getScreenPosition();
    // The screen position has to be read before this, while the parent still defines it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
    setTopLeftPosition(onScreen);

    addToDesktop(juce::ComponentPeer::windowIsTemporary, nullptr);
    activeSettingsWindows().addIfNotAlreadyThere(this);
    toFront(true);
    // The move leaves the size unchanged, so layout is run explicitly to hide the desktop button
    // now that isOnDesktop() is true.
    resized();
}

void SettingsWindow::closeAllSettingsWindows()
{
    // A floating window has no owner but itself (placing it on the desktop took it out of its
    // overlay), so closing it deletes it: a window only taken off the desktop would float out again
    // at its next check and would keep the shared data, and with it the last settings save, alive.
    const auto windows = activeSettingsWindows();
    // The loop walks a copy and the list is emptied first, because each destructor removes its
    // window from the shared list and would shift the entries under the loop.
    activeSettingsWindows().clear();
    for (auto* w : windows)
    {
        w->stopTimer();
        w->removeFromDesktop();
        delete w;
    }
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        content->setTransform(juce::AffineTransform::scale(scale));
        // The transform scales the position too, so it is divided out beforehand: at scale 2 the
        // content is put at (2, 14) and appears at (4, 28), just below the title bar with a 4
        // pixel margin.
        content->setTopLeftPosition((int) (4.0f / scale), (int) (28.0f / scale));

        // Content of 300 x 200 at scale 1.5 gives a window of 458 x 332.
        const int w = (int) ((float) content->getWidth() * scale + 8.0f);
        const int h = (int) ((float) content->getHeight() * scale + (float) titleHeight + 8.0f);
        if (w != getWidth() || h != getHeight())
        {
            // The nested call finds the size already matching and goes on to place the buttons, so
            // this pass can stop.
            setSize(w, h); // lays out again
            return;
        }
    }

    closeButton.setBounds(getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds(closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible(!isOnDesktop());
}

// Lets the window follow content that resizes itself. The buttons are ignored, since resized()
// moves them and that must not recentre the window.
void SettingsWindow::childBoundsChanged(juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;
    // The following layout corrects the height to the content height x scale + 32.
    centreWithSize((int) ((float) content->getWidth() * scale + 8.0f), (int) ((float) content->getHeight() * scale + (float) titleHeight + 4.0f));
}

void SettingsWindow::componentVisibilityChanged(juce::Component& component)
{
    // isVisible() is the content's own flag, so deleteSoon() hiding the window does not lead back
    // here.
    if (&component == content.get() && !component.isVisible())
        deleteSoon();
}

void SettingsWindow::componentBeingDeleted(juce::Component& component)
{
    // The owner deleted the content behind our back: forget it rather than delete it twice.
    if (&component == content.get())
    {
        content.release();
        deleteSoon();
    }
}

void SettingsWindow::mouseDown(const juce::MouseEvent& e)
{
    // Only presses on the panel itself with y from 0 to 29 count as the title bar.
    if (e.getMouseDownY() > 29 || e.eventComponent != this)
        return;
    // Detaching comes first so that the drag starts on the desktop window; a plain click is
    // therefore enough to float the panel out.
    placeOnDesktop();
    dragger.startDraggingComponent(this, e);
}

void SettingsWindow::mouseDrag(const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent(this, e, nullptr);
}

void SettingsWindow::timerCallback()
{
    // Both conditions are needed: a host sharing this process can be in the foreground while no
    // JUCE component has the focus.
    const bool focused = juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr;
    if (focused || isOnDesktop())
        return;
    placeOnDesktop();
    stopTimer();
}

void SettingsWindow::paint(juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto bg = findColour(StyleSheet::backgroundColourId);
    g.setColour(bg);
    g.fillRoundedRectangle(nonNegative(1.0f, 1.0f, w - 2.0f, h - 2.0f), 4.0f);

    const auto c1 = bg.withMultipliedBrightness(1.35f).withRotatedHue(0.0f);
    // The hue shift grows with width: 450 pixels turn it by 0.03 of the colour circle.
    const auto c2 = bg.withMultipliedBrightness(0.75f).withRotatedHue(w / 15000.0f);
    g.setGradientFill(juce::ColourGradient(c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(nonNegative(1.5f, 1.5f, w - 3.0f, h - 3.0f), 4.0f, 1.5f);
    // The same two colours swapped, on a ring slightly further out, give the border a bevelled
    // look.
    g.setGradientFill(juce::ColourGradient(c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(nonNegative(0.75f, 0.75f, w - 1.5f, h - 1.5f), 4.0f, 1.5f);

    const auto outline = findColour(StyleSheet::outlineColourId);
    g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.6f), 0.0f, 0.0f, outline.withAlpha(0.33f), 0.0f, (float) titleHeight, false));
    g.fillRoundedRectangle(nonNegative(0.0f, 0.0f, w, (float) titleHeight), 4.0f);

    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(15.0f));
    g.drawText(title, 0, 0, getWidth(), titleHeight, juce::Justification::centred, true);

    g.setColour(outline);
    g.drawRect(getLocalBounds(), 1);
}

//==================================================================================================
DisplayWindow::DisplayWindow(juce::String messageText, bool)
    : text(std::move(messageText))
{
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    animator = std::make_unique<juce::ComponentAnimator>();

    toFront(true);
    setAlwaysOnTop(true);

    // One line at 15 px a character; a very long text is capped to the display.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                          ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                          : juce::Rectangle<int>(0, 0, 1024, 768);
    // Ten characters give 230 pixels; on the 1024 pixel fallback area the cap takes effect from 63
    // characters.
    const int w = juce::jmin(15 * text.length() + 80, area.getWidth());
    setBounds(area.withSizeKeepingCentre(w, height));
    setVisible(true);
    startTimer(tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    // Passing false leaves the component where it is instead of jumping it to its final bounds.
    if (animator != nullptr)
        animator->cancelAllAnimations(false);
}

void DisplayWindow::timerCallback()
{
    // The timer and the animator are members, so neither can call into a toast that is gone; a
    // toast deleted at shutdown mid-fade stops both with itself.
    const juce::WeakReference<DisplayWindow> self(this);

    if (!isOnDesktop())
    {
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        const auto b = getBounds();
        // Insetting by a quarter keeps the centre: a 230 x 60 toast shrinks to 115 x 30, offset by
        // (57, 15).
        const juce::Rectangle<int> shrunk(b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2);
        animator->animateComponent(this, shrunk, 0.0f, fadeMs, false, 0.1, 1.0);
    }

    if (self == nullptr)
        return;

    ticks += 1.0f;
    // Nothing may touch a member after the delete, so it stays the last statement.
    if (!animator->isAnimating(this))
        delete this;
}

void DisplayWindow::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // At tick 0 the hue is turned by 0.2 of the circle, at tick 5 by about 0.13, and at tick 15 by
    // nothing.
    const float k = 1.0f - ticks / 15.0f;
    const float turn = 0.2f * k;

    const auto outline = findColour(StyleSheet::outlineColourId).withRotatedHue(turn);
    juce::ColourGradient gradient(outline.withMultipliedBrightness(0.8f * k), (float) (w / 3), (float) (h / 3),
                                  outline.withMultipliedBrightness(0.5f * k), (float) w, (float) h, true);
    g.setGradientFill(gradient);
    g.fillAll();

    const auto contrast = findColour(StyleSheet::contrastColourId).withRotatedHue(turn);
    // Only the colour stops are replaced; the gradient keeps its points and radial shape.
    gradient.clearColours();
    gradient.addColour(0.0, contrast);
    gradient.addColour(1.0, contrast.withMultipliedBrightness(1.6f));
    g.setGradientFill(gradient);
    g.drawRect(getLocalBounds(), 1);

    g.setColour(findColour(StyleSheet::textColourId).withRotatedHue(turn));
    // The font follows the animated height, from 30 pixels at full size towards 15.
    g.setFont(juce::Font((float) h * 0.5f, juce::Font::bold));
    // Text wider than the capped box is squeezed horizontally, down to a tenth of its width, to
    // stay on one line.
    g.drawFittedText(text, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}

//==================================================================================================
void displayMessageWindow(juce::String text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        new DisplayWindow(text, true);
        return;
    }
    // The text is captured by value because the caller may have returned before the toast is made.
    juce::MessageManager::callAsync([text]
                                    { new DisplayWindow(text, true); });
}
