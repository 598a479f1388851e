/*
 * Lays out the toolbar, the effect's component and the optional rows at a fixed unscaled size, and
 * paints a glow over them. resized() works out the frame's size from its contents and sets it,
 * which the parent can follow to resize the window. A paint runs in three steps that share state:
 * paint() opens it, children may claim areas through takeLightFor(), and paintOverChildren() draws
 * the glow everywhere else and closes it. The timer watches the parameters and the window's
 * position and asks for repaints. Panels and the modulation strip come from makers installed from
 * outside, and the frame works without them.
 */
#include "ui/editor/AP_Layout.h"

#include "ui/editor/Screen.h"
#include "ui/look/kit/SettingsWindow.h"

#include <array>

namespace
{
// Created at first use, so installing a maker does not depend on the order in which globals are
// initialised.
AP_Layout::ModStripMaker& modStripMaker()
{
    static AP_Layout::ModStripMaker maker;
    return maker;
}

// Indexed by the Panel value itself, so those values must stay within 0 to 2.
std::array<AP_Layout::PanelMaker, 3>& panelMakers()
{
    static std::array<AP_Layout::PanelMaker, 3> makers;
    return makers;
}

StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// Without an icon, as when the default look is not a StyleSheet, the button simply keeps no image.
void setIcon(juce::DrawableButton& button, juce::DrawablePath* icon)
{
    if (icon != nullptr)
        button.setImages(icon);
}
} // namespace

// Read once, in the constructor: a frame that already exists keeps the strip it has, or none.
// Panel makers differ in that they are looked up at each opening.
void AP_Layout::setModStripMaker(ModStripMaker maker)
{
    modStripMaker() = std::move(maker);
}

void AP_Layout::setPanelMaker(Panel panel, PanelMaker maker)
{
    panelMakers()[(size_t) panel] = std::move(maker);
}

bool AP_Layout::hasPanelMaker(Panel panel)
{
    return (bool) panelMakers()[(size_t) panel];
}

// Inside a host the audio device is the host's business, so the settings are offered only when
// running standalone or outside a plug-in wrapper.
bool AP_Layout::offersAudioSettings()
{
    const auto type = juce::PluginHostType::getPluginLoadedAs();
    return type == juce::AudioProcessor::wrapperType_Standalone || type == juce::AudioProcessor::wrapperType_Undefined;
}

// The processor is used in the initialiser list, before the assertion, so it must not be null.
// Everything resized() places has to exist before the setSize at the end, which triggers the first
// layout.
AP_Layout::AP_Layout(juce::Component* effectComponent, InternalPlugin* p)
    : component(effectComponent),
      notification(p),
      enabledButton(&p->enabledParam),
      liveButton(&p->liveParam),
      processor(p)
{
    jassert(component != nullptr && processor != nullptr);
    Screen::registerAsKitOverlay();
    auto* look = defaultLook();

    addChildComponent(notification);
    addChildComponent(metronome);
    addAndMakeVisible(enabledButton);
    addAndMakeVisible(liveButton);
    // "Enabled" decides whether the effect's controls take input.
    enabledButton.onPress = [this]
    {
        // Any value other than 0 counts as enabled. The component is checked because it is
        // released in the destructor.
        if (component != nullptr)
            component->setEnabled(processor->enabledParam.getParamValue() != 0.0f);
    };

    // A missing maker and a maker that returns null both leave modStrip null, and the later code
    // tests for that.
    if (auto& maker = modStripMaker())
        modStrip = maker(processor);
    // Added hidden; resized() shows it according to the automation toggle.
    if (modStrip != nullptr)
        addChildComponent(*modStrip);

    setIcon(automationToggle, look != nullptr ? &look->modulationIcon : nullptr);
    automationToggle.setClickingTogglesState(true);
    automationToggle.setTooltip("Automation & Mods");
    automationToggle.setColour(juce::TextButton::buttonOnColourId, juce::Colours::purple);
    automationToggle.setColour(juce::TextButton::textColourOffId, juce::Colours::purple);
    automationToggle.setColour(juce::TextButton::textColourOnId, juce::Colours::purple.withMultipliedLightness(2.0f));
    // The layout reads the toggle's state, shows or hides the strip and changes the frame's height
    // to match. The favourites star works the same way.
    automationToggle.onClick = [this]
    { resized(); };
    addAndMakeVisible(automationToggle);

    favourites = std::make_unique<PresetQuickLaunch>(processor);
    addChildComponent(*favourites);

    starShape.setPath([]
                      {
                          juce::Path star;
                          star.addStar({10.0f, 10.0f}, 5, 5.0f, 10.0f, 0.0f);
                          return star; }());
    starShape.setFill(juce::FillType(juce::Colours::transparentBlack));
    starShape.setStrokeFill(juce::FillType(juce::Colours::yellow));
    starShape.setStrokeThickness(2.0f);
    favouritesStar.setImages(&starShape);
    favouritesStar.setClickingTogglesState(true);
    favouritesStar.onClick = [this]
    { resized(); };
    addAndMakeVisible(favouritesStar);

    presetChooser = std::make_unique<PresetsComboBox>(processor);
    addAndMakeVisible(*presetChooser);

    nextButton.setTooltip("Next Preset");
    nextButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    nextButton.setToggleState(true, juce::dontSendNotification);
    prevButton.setTooltip("Previous Preset");
    prevButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    prevButton.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(prevButton);
    addAndMakeVisible(nextButton);

    setIcon(menuButton, look != nullptr ? &look->playIcon : nullptr);
    menuButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setToggleState(true, juce::dontSendNotification);
    menuButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha(0.0f));
    setIcon(saveButton, look != nullptr ? &look->folderPlusIcon : nullptr);
    saveButton.setTooltip("Save preset");
    saveButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setToggleState(true, juce::dontSendNotification);
    setIcon(browseButton, look != nullptr ? &look->menuIcon : nullptr);
    browseButton.setTooltip("Browse presets");
    browseButton.setConnectedEdges(juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setToggleState(true, juce::dontSendNotification);
    setIcon(refreshButton, look != nullptr ? &look->refreshIcon : nullptr);
    refreshButton.setTooltip("Refresh\nRefresh this preset from the server");
    refreshButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setWantsKeyboardFocus(false);
    refreshButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    refreshButton.onClick = [this]
    { processor->refreshPreset(); };
    for (auto* b : {&browseButton, &saveButton, &refreshButton, &menuButton})
        addAndMakeVisible(*b);
    // Run again from the timer, so a panel maker installed later still enables its button.
    refreshPanelButtons();

    debugButton.setColour(juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::orange);

    tooltipWindow.setWantsKeyboardFocus(false);
    tooltipWindow.setOpaque(false);

    // The buttons with an onClick of their own are left out; these go through buttonClicked(). The
    // destructor must remove the listener from the same set.
    for (auto* b : std::initializer_list<juce::Button*>{&nextButton, &prevButton, &browseButton, &saveButton, &menuButton, &debugButton})
        b->addListener(this);
    processor->addListener(this);
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);

    // Taken before the component is laid out, because resized() gives it this size from then on. A
    // component smaller than the minimum is enlarged to it.
    naturalWidth = (float) juce::jmax(minNaturalWidth, component->getWidth());
    naturalHeight = (float) juce::jmax(minNaturalHeight, component->getHeight());
    addAndMakeVisible(*component);
    // Messages must lie above the effect's component, which was added last and would otherwise
    // cover them.
    notification.toFront(false);
    // Only a first size: resized() at once corrects it to include the toolbar and margins, so a
    // component 800 wide gives a frame 808 wide.
    setSize((int) naturalWidth, (int) naturalHeight);
}

AP_Layout::~AP_Layout()
{
    // Listeners go first, so that no callback reaches a frame that is partly taken down.
    processor->removeListener(this);
    for (auto* b : std::initializer_list<juce::Button*>{&nextButton, &prevButton, &browseButton, &saveButton, &menuButton, &debugButton})
        b->removeListener(this);
    // What other code may have added (a colour shifter still open) goes with its own timer.
    presetChooser.reset();
    favourites.reset();
    modStrip.reset();
    outMeter.reset();
    inMeter.reset();
    component.reset();
}

//==================================================================================================
void AP_Layout::setToolbarVisible(bool shouldBeVisible)
{
    // Hides the preset controls and the star only; the Enabled, Live, automation and menu buttons
    // stay, and the toolbar keeps its height.
    toolbarVisible = shouldBeVisible;
    resized();
}

void AP_Layout::showRecMods(bool shouldShow)
{
    // Only the button is hidden. Its state is untouched, so a strip that is open stays open.
    automationToggle.setVisible(shouldShow);
}

void AP_Layout::setModBarVisible(bool shouldBeVisible)
{
    // Set without a notification, so that the layout runs from here and not from a click handler
    // as well.
    automationToggle.setToggleState(shouldBeVisible, juce::dontSendNotification);
    resized();
}

void AP_Layout::showAutomation(MidiParam*, int)
{
    setModBarVisible(true);
}

// Meters are only ever added, once each; passing false does not remove one that exists.
void AP_Layout::showAudioLevels(bool in, bool out)
{
    auto make = [this](std::unique_ptr<AudioLevelIndicator>& meter, AudioNode& node, const char* name)
    {
        meter = std::make_unique<AudioLevelIndicator>(&node, name);
        // The size is set before the layout runs, because resized() places toolbar items by their
        // own width and height.
        meter->setSize(7, 20);
        meter->setVisible(true);
        toolbarItems.add(meter.get());
        addAndMakeVisible(*meter);
    };
    if (in && inMeter == nullptr)
        make(inMeter, processor->inputTap, "In");
    if (out && outMeter == nullptr)
        make(outMeter, processor->outputTap, "Out");
    resized();
}

void AP_Layout::toggleDebugUI()
{
    // The flag lives in the shared data, so other frames and editors see the new value at their
    // next layout.
    frameSharedData->debugUI.store(!frameSharedData->debugUI.load());
    // The component's bounds may well stay the same, so it is told directly to look at the flag
    // again.
    if (component != nullptr)
        component->resized();
    resized();
}

// The component takes the parent's size while the frame keeps its own: the editor still divides by
// the frame's width to tell when the window is large enough to leave the mini view.
void AP_Layout::resized_mini()
{
    if (component == nullptr)
        return;
    if (auto* parent = getParentComponent())
        component->setBounds(0, 0, parent->getWidth(), parent->getHeight());
    // Brought to the front to cover the toolbar, which is not hidden.
    component->toFront(false);
}

float AP_Layout::calculateScaleFactor(juce::Graphics& g)
{
    // Read anew at each paint, since the window can move to a screen with another scale. The glow
    // methods use the stored value.
    physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return physicalScale;
}

// Returns false and opens nothing when there is no maker or the maker gives no component.
bool AP_Layout::openPanel(Panel panel, const juce::String& title)
{
    auto& maker = panelMakers()[(size_t) panel];
    if (!maker)
        return false;
    auto made = maker(processor);
    if (made == nullptr)
        return false;
    // The component is handed over with release(), and the frame keeps no pointer to the window or
    // to the panel.
    new Screen(new SettingsWindow(title, made.release(), panelScale));
    return true;
}

void AP_Layout::launchAudioSettings()
{
    if (!offersAudioSettings())
        return;
    new Screen(new SettingsWindow("Audio & Midi", new AudioSettingsLayout(frameSharedData->getDeviceManager()), panelScale));
}

void AP_Layout::launchAccountUI()
{
    openPanel(Panel::account, "My Account");
}

void AP_Layout::refreshPanelButtons()
{
    browseButton.setEnabled(hasPanelMaker(Panel::presetBrowser));
    saveButton.setEnabled(hasPanelMaker(Panel::presetSave));
}

//==================================================================================================
void AP_Layout::resized()
{
    // The normal layout would set the component back to its natural size, so the mini view leaves
    // before it.
    if (miniView)
    {
        resized_mini();
        return;
    }
    if (component == nullptr)
        return;

    for (auto* c : std::initializer_list<juce::Component*>{presetChooser.get(), &nextButton, &prevButton, &refreshButton, &browseButton, &saveButton, &favouritesStar})
        c->setVisible(toolbarVisible);

    const int w = getWidth();
    constexpr int y = 2, s = buttonSize;
    enabledButton.setBounds(4, y, s, s);
    liveButton.setBounds(25, y, s, s);
    automationToggle.setBounds(liveButton.getRight() + 16, y, s, s);
    // Items follow one another from left to right, each starting where the previous one ends.
    int x = automationToggle.getRight() + 8;
    for (auto* item : toolbarItems)
        if (item != nullptr)
        {
            item->setBounds(x, y, item->getWidth(), item->getHeight());
            x = item->getRight();
        }
    // Centred on the frame: at a width of 808 it runs from 354 to 454. The buttons beside it are
    // placed from its edges, so it has to come first.
    presetChooser->setBounds((int) ((float) w / 2.0f - 50.0f), y, 100, s);
    prevButton.setBounds(presetChooser->getX() - s, y, s, s);
    nextButton.setBounds(presetChooser->getRight(), y, s, s);
    browseButton.setBounds(nextButton.getRight() + 4, y, s, s);
    saveButton.setBounds(browseButton.getRight(), y, s, s);
    refreshButton.setBounds(saveButton.getRight(), y, s, s);
    favouritesStar.setBounds(refreshButton.getRight() + 8, y, s, s);
    menuButton.setBounds(w - 25, y, s, s);
    if (metronome.isVisible())
        metronome.setBounds(menuButton.getX() - metronomeWidth, y, metronomeWidth, s);

    if (frameSharedData->debugUI.load())
    {
        addAndMakeVisible(debugButton);
        debugButton.setBounds(w - 40, 30, 35, 21);
        debugButton.setAlwaysOnTop(true);
        component->resized();
    }
    else
    {
        debugButton.setVisible(false);
    }

    favourites->setVisible(favouritesStar.getToggleState());
    // The top of the effect's component: just below the toolbar, or 2 pixels below the favourites
    // row when that is open.
    int y0 = toolbarHeight;
    if (favourites->isVisible())
    {
        favourites->setBounds(4, toolbarHeight, w - 8, favouritesHeight);
        y0 = favourites->getBottom() + 2;
    }

    // Always the natural size, whatever the window's: scaling is left to a transform on the frame.
    component->setBounds(4, y0, (int) naturalWidth, (int) naturalHeight);

    // The component's bottom and a margin of 4. An open strip instead starts 6 below the component
    // and ends 2 above the frame's edge.
    int height = component->getBottom() + 4;
    const bool stripShown = modStrip != nullptr && automationToggle.getToggleState();
    if (modStrip != nullptr)
        modStrip->setVisible(stripShown);
    if (stripShown)
    {
        modStrip->setBounds(4, component->getBottom() + 6, w - 8, modStripHeight);
        height = modStrip->getBottom() + 2;
    }

    const int width = component->getWidth() + 8;
    // setSize runs this method again from inside the call. Neither target depends on the current
    // size, so the second pass finds both equal, places the notification and ends; this outer pass
    // then has nothing left to do.
    if (width != getWidth() || height != getHeight())
    {
        setSize(width, height);
        return;
    }
    notification.setBounds(getLocalBounds());
}

// When the effect or the favourites row changes its own bounds, the layout puts it back in place.
// Bounds of all zeros are ignored, and so is the mini view, where resized_mini() sets the bounds.
void AP_Layout::childBoundsChanged(juce::Component* child)
{
    if (child != nullptr && (child == component.get() || child == favourites.get()))
        if (!miniView && child->getBounds() != juce::Rectangle<int>())
            resized();
}

//==================================================================================================
void AP_Layout::paint(juce::Graphics& g)
{
    // Areas left over from a paint that did not reach paintOverChildren() would cut holes in this
    // one's glow.
    lightTaken.clear();
    // Opens the span in which takeLightFor() gives out the glow; paintOverChildren() closes it.
    inOwnPaint = true;
    ++paintCount;
    // Has to come before the children paint, because takeLightFor() decides by this scale.
    calculateScaleFactor(g);
    refreshColors();
    g.fillAll(findColour(StyleSheet::backgroundColourId));
}

// Live comes before a switched-off Enabled. When the effect is on and Live is off the colour is
// transparent, so the strip under the toolbar disappears. A parameter without its own colour
// source gives white.
juce::Colour AP_Layout::glowColour() const
{
    const float e = processor->enabledParam.getParamValue();
    const float l = processor->liveParam.getParamValue();
    auto colourOf = [](const MidiParam& p)
    { return p.getParam() != nullptr ? p.getParam()->getColor() : juce::Colours::white; };
    if (l != 0.0f)
        return colourOf(processor->liveParam);
    if (e == 0.0f)
        return colourOf(processor->enabledParam);
    return juce::Colours::transparentBlack;
}

void AP_Layout::renderGlow()
{
    // The glow is soft, so it is drawn small and stretched: a frame 808 wide uses 404 pixels, or
    // 202 on a screen with scale 2 or more. The two paint methods repeat this choice, and if they
    // differed the glow would be rendered again at each paint.
    const float s = physicalScale >= 2.0f ? 0.25f : 0.5f;
    const int iw = juce::jmax(1, (int) ((float) getWidth() * s));
    const int ih = juce::jmax(1, (int) ((float) getHeight() * s));
    glowImage = juce::Image(juce::Image::ARGB, iw, ih, true);
    ++glowRenderCount;

    const auto bounds = getBounds().toFloat();
    const auto c = bounds.getCentre();
    const auto m = getParentMonitorArea().toFloat().getCentre();
    const auto q = getScreenBounds().toFloat().getCentre();
    // The light's centre moves from the frame's centre half the way towards the monitor's. With
    // the monitor's centre at x 960 and the window's at 660 it lies 150 to the right, before
    // scaling. This is why moving the window makes the glow stale.
    const auto p1 = ((m - q) * 0.5f + c) * s;
    const auto p2 = p1 + c * s;
    const float w = (float) getWidth();
    // Narrow frames get a weaker glow: nothing up to a width of 500, 0.25 at 650 and the full 0.5
    // from 800.
    const float a = w > 799.0f ? 0.5f : (w < 500.0f ? 0.0f : (w - 500.0f) * 0.5f / 300.0f);
    const auto bg = findColour(StyleSheet::backgroundColourId);
    juce::ColourGradient gradient(juce::Colours::white.withAlpha(0.01f), p1, bg.withAlpha(a).withMultipliedBrightness(0.5f).withRotatedHue(0.1f), p2, true);
    gradient.addColour(0.5, bg.withAlpha(0.025f));
    gradient.addColour(0.8, bg.withAlpha(a * 0.66f).withRotatedHue(0.05f));
    juce::Graphics ig(glowImage);
    ig.setGradientFill(gradient);
    ig.fillAll();
    backgroundStale = false;

    // The old enlarged image is dropped first, so at other scales its absence sends painting back
    // to the small one.
    glowEnlarged = {};
    if (physicalScale == 1.0f && getWidth() > 0 && getHeight() > 0)
    {
        // Drawn over transparent pixels, the stretched glow is exactly what a repaint would blend.
        glowEnlarged = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics eg(glowEnlarged);
        eg.drawImage(glowImage, getLocalBounds().toFloat());
        // The grain goes over the glow here once: blending the two layers ahead gives what blending
        // them one after the other over the frame gives (to a level of rounding), and a repaint
        // then costs one plain blend instead of a second, tiled pass over the whole area.
        grainInGlow = frameSharedData->grainImage.isValid();
        if (grainInGlow)
        {
            eg.setTiledImageFill(frameSharedData->grainImage, 0, 0, grainOpacity);
            eg.fillAll();
        }
    }
}

void AP_Layout::paintOverChildren(juce::Graphics& g)
{
    const float e = processor->enabledParam.getParamValue();
    const float l = processor->liveParam.getParamValue();
    const float w = (float) getWidth(), h = (float) getHeight();
    // A switched-off effect is dimmed from 24 pixels down, which leaves the top of the toolbar
    // clear. The height is kept from going negative in a very low frame.
    if (e == 0.0f)
    {
        g.setColour(findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.33f));
        g.fillRect(juce::Rectangle<float>(0.0f, 24.0f, w, juce::jmax(0.0f, h - 24.0f)));
    }

    const auto c = glowColour();
    const float b = (float) liveButton.getBottom() + 1.0f;
    // The gradient runs from the frame's top although the strip is only its last 10 pixels,
    // because the ring around the buttons is drawn with the same fill. It fades to nothing at the
    // strip's lower edge.
    juce::ColourGradient gradient(c.withAlpha(0.25f), 0.0f, 0.0f, c.withAlpha(0.0f), 0.0f, b + 10.0f, false);
    gradient.addColour(0.5, c);
    gradient.addColour(0.7, c);
    g.setGradientFill(gradient);
    g.fillRect(juce::Rectangle<float>(0.0f, b, w, 10.0f));

    juce::Rectangle<float> ring;
    // Live puts the ring around both buttons, a switched-off effect around Enabled alone, and
    // otherwise there is none.
    if (l != 0.0f)
        ring = enabledButton.getBounds().getUnion(liveButton.getBounds()).toFloat().withHeight((float) enabledButton.getHeight());
    else if (e == 0.0f)
        ring = enabledButton.getBounds().toFloat();
    if (!ring.isEmpty())
        g.drawRoundedRectangle(ring.expanded(2.0f), 8.0f, 2.25f);

    const float s = physicalScale >= 2.0f ? 0.25f : 0.5f;
    // Only the width is compared, so a change that leaves it equal has to be announced through
    // backgroundStale.
    if (backgroundStale || !glowImage.isValid() || glowImage.getWidth() != juce::jmax(1, (int) (w * s)))
        renderGlow();
    g.setOpacity(1.0f);
    // The enlarged image is drawn pixel for pixel, so it must match both the scale and the frame's
    // current size.
    const bool enlargedUsed = glowEnlarged.isValid() && physicalScale == 1.0f && glowEnlarged.getBounds() == getLocalBounds();
    // What children blended themselves (their glow, with its grain) is left out.
    juce::Graphics::ScopedSaveState state(g);
    // Without this the claimed areas would get the glow twice, once from the child and once from
    // here.
    for (const auto& r : lightTaken)
        g.excludeClipRegion(r);
    lightTaken.clear();
    // From here on a child that paints on its own gets no image from takeLightFor().
    inOwnPaint = false;
    if (enlargedUsed)
        g.drawImageAt(glowEnlarged, 0, 0);
    else
        g.drawImage(glowImage, getLocalBounds().toFloat());

    // Skipped when the grain is already part of the enlarged glow, as it would be laid on twice.
    // It is halved from scale 2 and left out above 2.5.
    if (frameSharedData->grainImage.isValid() && physicalScale <= 2.5f && !(enlargedUsed && grainInGlow))
    {
        g.setTiledImageFill(frameSharedData->grainImage, 0, 0, physicalScale >= 2.0f ? 0.5f * grainOpacity : grainOpacity);
        g.fillAll();
    }
}

// Returns the glow for a child to blend itself and shrinks `area`, in the frame's coordinates, to
// the part it may cover. The child must then really draw that part, because paintOverChildren()
// leaves it out. Null means that the frame draws the glow as usual. The image is also returned
// when the area ends up empty, but then nothing is claimed.
const juce::Image* AP_Layout::takeLightFor(juce::Rectangle<int>& area)
{
    const float s = physicalScale >= 2.0f ? 0.25f : 0.5f;
    // Only children painting as part of the frame's own paint: a picture of the child alone has
    // no frame to leave the light out.
    if (!inOwnPaint || !lightHandOver || processor->enabledParam.getParamValue() == 0.0f || physicalScale != 1.0f || isTransformed())
        return nullptr;
    // The first child to ask may come before paintOverChildren() has rendered anything for this
    // size, so the same test is made here.
    if (backgroundStale || !glowImage.isValid() || glowImage.getWidth() != juce::jmax(1, (int) ((float) getWidth() * s)))
        renderGlow();
    // A child blends a single image, so it must match the frame's size and already hold the grain
    // if there is any.
    if (!glowEnlarged.isValid() || glowEnlarged.getBounds() != getLocalBounds() || (frameSharedData->grainImage.isValid() && !grainInGlow))
        return nullptr;
    // The toolbar's light strip and the buttons' ring go under the glow: a child above them could
    // not blend the glow in the right order, so the area starts below both.
    int top = liveButton.getBottom() + 1 + 11;
    top = juce::jmax(top, enabledButton.getBottom() + 4);
    area = area.getIntersection(getLocalBounds().withTop(top));
    if (!area.isEmpty())
    {
        lightTaken.addWithoutMerging(area);
        ++lightHandOvers;
    }
    return &glowEnlarged;
}

//==================================================================================================
bool AP_Layout::keyPressed(const juce::KeyPress& key)
{
    return component != nullptr && component->keyPressed(key);
}

bool AP_Layout::keyStateChanged(bool isKeyDown)
{
    // While text is being typed the keys belong to the text field, so no parameter is told of a
    // release.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    for (auto* param : processor->getAllMidiParams())
    {
        if (param == nullptr)
            continue;
        const auto key = param->getMappedKey();
        // The event does not say which key changed, so each mapped key that is up now is reported
        // as released, even if it was up before. A key code of 0 means that nothing is mapped.
        if (key.getKeyCode() != 0 && !key.isCurrentlyDown())
            param->handleKeyPress(key, false);
    }
    return component != nullptr && component->keyStateChanged(isKeyDown);
}

void AP_Layout::buttonClicked(juce::Button* button)
{
    if (button == &menuButton)
        showMenu();
    else if (button == &saveButton)
    {
        openPanel(Panel::presetSave, "Save Preset");
        resized();
    }
    else if (button == &browseButton)
        openPanel(Panel::presetBrowser, processor->getName() + " Presets");
    else if (button == &nextButton)
        processor->nextPreset();
    else if (button == &prevButton)
        processor->prevPreset();
    repaint();
}

void AP_Layout::timerCallback()
{
    const float e = processor->enabledParam.getParamValue();
    const float l = processor->liveParam.getParamValue();
    // The order gives the priority: Live is 2 even when Enabled is 0, then off is 1, recording is
    // 3 and idle is 0. A repaint is asked for only when this number changes.
    const int state = l == 1.0f ? 2 : (e == 0.0f ? 1 : (processor->isRecordingMods() ? 3 : 0));
    if (state != highlightState)
    {
        highlightState = state;
        repaint();
    }
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    refreshPanelButtons();
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        const auto position = top->getScreenPosition();
        // The glow is placed by where the window stands on its monitor, so a move makes it stale.
        // Comparing with the last position avoids rendering it again at each tick.
        if (position != lastScreenPosition)
        {
            lastScreenPosition = position;
            backgroundStale = true;
            repaint();
        }
    }
}

void AP_Layout::showMenu()
{
    // The menu returns at once and answers later, when the frame may be gone. The safe pointer
    // then gives null to the callback instead of a dangling pointer.
    buildFrameMenu(*this).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&menuButton),
                                        [safe = juce::Component::SafePointer<AP_Layout>(this)](int id)
                                        { myMenuCallback(id, safe.getComponent()); });
}
