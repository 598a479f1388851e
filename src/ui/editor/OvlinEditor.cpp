/*
 * Runs the equaliser's editor: a response graph, a floating panel for the focused band and a side
 * column with mix, meter and limiter. The processor holds the focused band, and the panel's
 * controls write straight to it. Change messages from the processor and the graph come back to the
 * editor, which shows the panel and points it at the new band when the focus moves. The panel has
 * a single set of controls that is rebound to whichever band is focused. Refreshes first pass a
 * gate and do nothing when it refuses. The column's width is animated by a timer whose steps rerun
 * the layout.
 */
#include "ui/editor/OvlinEditor.h"

#include "ui/graphs/GraphSupport.h"

namespace
{
// Null when the application's default look is some other class; callers test for that and then
// leave the icons out.
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

struct TypeItem
{
    const char* text;
    int id;
    // A pointer to a member, so the constant tables can name an icon without holding a StyleSheet;
    // it is applied to a look only when the icon is needed.
    juce::DrawablePath StyleSheet::*icon;
};

// The ids are cast to FilterType when one is chosen. The menu order differs from the id order
// (Peak, 7, stands before the shelves, 5 and 6), so look entries up by id and never by position.
const TypeItem standardTypes[] = {{"LP", 1, &StyleSheet::lowPassIcon}, {"HP", 2, &StyleSheet::highPassIcon}, {"BP", 3, &StyleSheet::bandPassIcon}, {"Notch", 4, &StyleSheet::notchIcon}, {"Peak", 7, &StyleSheet::peakIcon}, {"LS", 5, &StyleSheet::lowShelfIcon}, {"HS", 6, &StyleSheet::highShelfIcon}};
const TypeItem morphTypes[] = {{"LP-BP-HP", 9, &StyleSheet::lpBpHpIcon},
                               {"LP-Notch-HP", 10, &StyleSheet::lpNotchHpIcon},
                               {"LS-Peak-HS", 11, &StyleSheet::lsPeakHsIcon}};

// The icons of the filter types 1..7 in id order.
juce::DrawablePath StyleSheet::*iconForType(int type)
{
    for (const auto& t : standardTypes)
        if (t.id == type)
            return t.icon;
    // Other ids, the morph types 9 to 11 among them, end here, and the band menu then shows the
    // item without an icon.
    return nullptr;
}

bool offersMorphTypes(int topology) { return topology == metamorphFilter || topology == morphFilter; }

// While a model swap is pending the requested model counts, not the one still in use. Otherwise
// the panel would fall back to the old model when it refreshes right after a choice.
int topologyOf(const CreativeFilter& band)
{
    return band.swapPending.load() ? band.pendingModelNumber.load() : band.currentModelNumber.load();
}

// The band chooser's result: focus the chosen band. The combo may be gone by then.
void myMenuCallback(int result, juce::Component::SafePointer<OvlinEditor::FilterSelectorCombo> combo)
{
    auto* c = combo.getComponent();
    if (c == nullptr)
        return;
    // Menu ids are the band index plus one because JUCE reports a dismissed menu as 0: choosing
    // the item "3" gives result 3 and focuses band index 2.
    if (result != 0)
        c->getProcessor()->setFocusedBand(result - 1);
    // Reached after a dismissed menu as well, so the combo closes its popup on either outcome.
    c->hidePopup();
    c->repaint();
}
} // namespace

//==================================================================================================
// Channel mode button.
void OvlinEditor::FilterBandControls::ChannelModeButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 6.0f || h < 6.0f)
        return;

    if (w > 9.0f && h > 9.0f)
    {
        juce::Colour c;
        if (getToggleState() || (bool) getProperties().getWithDefault("alwaysOn", false))
            c = findColour(juce::TextButton::buttonOnColourId);
        else
        {
            c = findColour(juce::TextButton::buttonColourId);
            c = c.withSaturation(juce::jmin(c.getSaturation(), 0.33f));
        }
        if (over || down)
            c = c.brighter(0.2f);
        if (!isEnabled())
            c = c.withMultipliedSaturation(0.33f).withMultipliedAlpha(0.33f).withMultipliedBrightness(0.25f);
        // The hue drifts with the button's position. In a 220 wide band panel this button sits at
        // 176, 6, which turns the hue by 182 / 15000, about 0.012 of the circle.
        c = c.withRotatedHue((float) (getX() + getY()) / 15000.0f);
        c = c.withAlpha(juce::jmin(c.getFloatAlpha(), 0.45f));
        g.setGradientFill(juce::ColourGradient(c, w / 2.0f, 0.0f, c.withAlpha(0.0f), w / 2.0f, juce::jmax(w / 2.0f, h), false));
        const auto face = getLocalBounds().toFloat().reduced(1.0f);
        if ((bool) getProperties().getWithDefault("square", false))
            g.fillRect(face);
        else
            g.fillRoundedRectangle(face, h / 3.0f - 2.0f);
    }

    const float r = 0.3f * h;
    const juce::Point<float> centres[2] = {{w / 2.0f - r / 2.0f, h / 2.0f}, {w / 2.0f + r / 2.0f, h / 2.0f}};
    // Mode 0 dims the right circle, mode 1 the left, and mode 2 keeps both bright. The weight
    // scales the alphas set below, so the fill is 0.2 for a bright circle and 0.05 for a dim one.
    const float weights[2] = {mode == 1 ? 0.25f : 1.0f, mode == 0 ? 0.25f : 1.0f};
    for (int i = 0; i < 2; ++i)
    {
        const float a = weights[i];
        const auto colour = findColour(StyleSheet::textColourId).withAlpha(a).withMultipliedBrightness(1.1f);
        const auto circle = juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(centres[i]);
        g.setColour(colour.withAlpha(0.2f * a));
        g.fillEllipse(circle);
        g.setColour(colour.brighter(0.5f).withAlpha(0.6f * a));
        g.drawEllipse(circle, 1.0f);
    }
}

//==================================================================================================
// Band panel.
const OvlinEditor::FilterBandControls::Model OvlinEditor::FilterBandControls::models[12] = {
    {"Modern", 13}, {"Analog", 1}, {"Warm", 2}, {"Dark", 7}, {"Vintage Ladder", 11}, {"Modern Ladder", 12}, {"Formant", 15}, {"Comb", 9}, {"Robot", 10}, {"Chord", 8}, {"Metamorph", 14}, {"Mirror", 16}};

OvlinEditor::FilterBandControls::FilterBandControls(OvlinEQAP* p) : processor(p)
{
    // The panel needs a look of its own because refreshUI rebuilds its colours from the focused
    // band; doing that to the default look would recolour everything else that uses it.
    ownLook = std::make_unique<StyleSheet>();
    setLookAndFeel(ownLook.get());

    static const char* const names[] = {"Freq", "Res", "Drive", "Slope"};
    // The first band's parameters are only a starting point; refreshUI rebinds the four knobs to
    // the focused band.
    for (int i = 0; i < 4; ++i)
    {
        knobs[i] = std::make_unique<QM_Slider>(processor->getMidiParam(OvlinEQAP::firstBandParam + i));
        knobs[i]->setName(names[i]);
        // Always a knob, so a drag moves it relative to where the press began.
        knobs[i]->forceKnob = true;
        addAndMakeVisible(*knobs[i]);
    }

    if (auto* look = defaultLook())
    {
        // DrawableButton makes its own copies of the images, so these may go at the end of the
        // block.
        auto off = look->powerIcon.createCopy();
        auto on = look->powerGoldIcon.createCopy();
        enableButton.setImages(off.get(), nullptr, nullptr, nullptr, on.get());
    }
    enableButton.setClickingTogglesState(true);
    addAndMakeVisible(enableButton);
    addAndMakeVisible(removeButton);

    // Must not run past 7: iconForType would return a null member pointer, which cannot be applied
    // to the look.
    if (auto* look = defaultLook())
        for (int id = 1; id <= 7; ++id)
            typeChooser.addIconItem(look->*iconForType(id), id, {});
    addAndMakeVisible(typeChooser);

    // A combo box keeps id 0 for "nothing selected", so topology values are stored plus one.
    // "Modern" is topology 13 and item 14, and onChange takes the one off again.
    for (const auto& m : models)
        modelChooser.addItem(m.text, m.topology + 1);
    modelChooser.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(modelChooser);
    addAndMakeVisible(channelButton);

    // The handlers look the band up when they run instead of capturing one, since the focus can
    // move while the panel lives. With no band focused they change nothing.
    enableButton.onClick = [this]
    {
        const int f = focused();
        if (f < 0)
            return;
        processor->getBand(f)->bandEnabled = enableButton.getToggleState();
        processor->refreshResponseCurves(getWidth());
    };
    removeButton.onClick = [this]
    {
        const int f = focused();
        if (f < 0)
            return;
        processor->getBand(f)->bandSet = false;
        // A band's parameters form one consecutive block, so band index 2 starts at firstBandParam
        // plus twice paramsPerBand. Only modulation links into that block are dropped.
        processor->removeModLinksForParamRange(OvlinEQAP::firstBandParam + OvlinEQAP::paramsPerBand * f, OvlinEQAP::paramsPerBand);
        processor->refreshResponseCurves(getWidth());
    };
    typeChooser.onChange = [this]
    {
        const int f = focused();
        if (f < 0)
            return;
        processor->setBandType(f, (FilterType) getSelectedType());
        processor->getBand(f)->curveDirty = true;
        processor->refreshResponseCurves(curvePointsInUse());
    };
    modelChooser.onChange = [this]
    {
        const int f = focused();
        if (f < 0)
            return;
        processor->setBandTopology(f, (FilterTopologyType) (modelChooser.getSelectedId() - 1), true);
        processor->getBand(f)->curveDirty = true;
        processor->refreshResponseCurves(curvePointsInUse());
        // The processor announces no model change of its own: the type set follows from here.
        refreshUI();
    };
    channelButton.onClick = [this]
    {
        const int f = focused();
        if (f < 0)
            return;
        auto& mode = channelButton.mode;
        // Clicks go round left only (0), right only (1) and both (2), so no click switches both
        // channels off. refreshUI translates the two flags back into the mode, and the two
        // mappings must stay in step.
        mode = (mode + 1) % 3;
        channelButton.repaint();
        processor->getBand(f)->leftChannel = mode == 0 || mode == 2;
        processor->getBand(f)->rightChannel = mode == 1 || mode == 2;
        processor->refreshResponseCurves(getWidth());
    };

    refreshUI();
    processor->addChangeListener(this);
}

OvlinEditor::FilterBandControls::~FilterBandControls()
{
    // A component has to let go of its look before the look is destroyed, and ownLook belongs to
    // this panel. The next line calls the processor, so the processor must outlive the panel.
    setLookAndFeel(nullptr);
    processor->removeChangeListener(this);
    for (auto& k : knobs)
        k.reset();
}

int OvlinEditor::FilterBandControls::focused() const
{
    const int f = processor->getFocusedBand();
    // Callers test only for a negative result before they index a band, so an index past the last
    // band must become -1 as well.
    return f >= 0 && f < OvlinEQAP::numBands ? f : -1;
}

int OvlinEditor::FilterBandControls::curvePointsInUse() const
{
    // The point count the graph last computed the curves with.
    return (int) processor->getFreqResponse(-1).getBounds().getRight();
}

// Returns the item's id, not its position. An index outside the list gives 0, which can stand for
// "nothing selected" because the ids in both tables start at 1.
int OvlinEditor::FilterBandControls::getSelectedType() const
{
    const int i = typeChooser.selectedIndex;
    return i >= 0 && i < typeChooser.getNumItems() ? typeChooser.getItemId(i) : 0;
}

// Sets the index and repaints without calling onChange, so showing a type is not taken for a
// user's choice. An id missing from the list leaves the selection as it was.
void OvlinEditor::FilterBandControls::selectType(int id)
{
    for (int i = 0; i < typeChooser.getNumItems(); ++i)
        if (typeChooser.getItemId(i) == id)
        {
            if (typeChooser.selectedIndex != i)
            {
                typeChooser.selectedIndex = i;
                typeChooser.repaint();
            }
            return;
        }
}

void OvlinEditor::FilterBandControls::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;

    const int f = focused();
    if (f >= 0)
    {
        auto* band = processor->getBand(f);
        const auto c = band->colour;
        ownLook->buildColors(c);

        enableButton.setColour(juce::TextButton::buttonColourId, c.withMultipliedBrightness(0.5f));
        enableButton.setColour(juce::TextButton::buttonOnColourId, c);
        enableButton.setColour(juce::TextButton::textColourOnId, c.withMultipliedBrightness(2.5f));
        enableButton.setColour(juce::TextButton::textColourOffId, c);
        enableButton.setToggleState(band->bandEnabled.load(), juce::dontSendNotification);

        const bool left = band->leftChannel.load(), right = band->rightChannel.load();
        // A band with neither flag set also shows as mode 1; the next click then moves to mode 2
        // and turns both channels on.
        channelButton.mode = left && right ? 2 : (left ? 0 : 1);
        channelButton.repaint();

        const int t = topologyOf(*band);
        if (t != shownModel || getSelectedType() != (int) band->getFilterType())
        {
            shownModel = t;
            // Sent without notification: onChange would set the topology on the processor again
            // and call back into refreshUI.
            modelChooser.setSelectedId(t + 1, juce::dontSendNotification);
            selectType((int) band->getFilterType());
            topologyChanged();
        }

        {
            // Scenes relabel these parameters on the load thread under the band lock: the
            // display names change under it here too. Nothing under it waits for this thread.
            const juce::ScopedLock bandScope(processor->getBandLock());
            for (int i = 0; i < 4; ++i)
                if (auto* p = processor->getBandParam(f, i))
                    p->setName(band->getParamName(i));
        }
        for (int i = 0; i < 4; ++i)
            if (auto* p = processor->getBandParam(f, i))
                knobs[i]->setMidiParam(p, true);

        // Passes on only the colours that were set on the panel itself; the chooser finds the
        // others through its look.
        for (auto id : {juce::ComboBox::backgroundColourId, juce::ComboBox::textColourId, juce::ComboBox::arrowColourId})
            if (isColourSpecified(id))
                modelChooser.setColour(id, findColour(id));
        modelChooser.repaint();
    }
    resized();
    repaint();
}

void OvlinEditor::FilterBandControls::topologyChanged()
{
    const int f = focused();
    // Read before the list is cleared, because an empty list would make getSelectedType return 0
    // and lose the choice.
    int a = getSelectedType();
    typeChooser.clear();
    if (f < 0)
        return;
    auto* band = processor->getBand(f);

    // The model decides which set is offered: the three morph types for the two morphing
    // topologies, the seven standard ones for the rest.
    const bool morph = offersMorphTypes(topologyOf(*band));
    juce::Array<int> ids;
    if (auto* look = defaultLook())
    {
        auto fill = [&](const auto& set)
        {
            for (const auto& t : set)
            {
                typeChooser.addIconItem(look->*(t.icon), t.id, t.text);
                ids.add(t.id);
            }
        };
        if (morph)
            fill(morphTypes);
        else
            fill(standardTypes);
    }
    // After a change of model the old choice may be absent from the new set. "LP", id 1, is not
    // among the morph types, so it gives way to morphLpBpHp.
    if (a == 0 || !ids.contains(a))
        a = morph ? (int) morphLpBpHp : (int) lowPass;
    // With the index at -1, selectType sees a difference and repaints even if the choice lands on
    // the same position as before the rebuild.
    typeChooser.selectedIndex = -1;
    selectType(a);
    // Refreshing the parameters moves them to their defaults, so it happens only when the type
    // really changes: showing a band must leave its sound alone.
    if (a != (int) band->getFilterType())
    {
        band->setFilterType((FilterType) a);
        processor->refreshBandParams(f);
    }
}

void OvlinEditor::FilterBandControls::resized()
{
    // At 220 wide the model chooser spans 28 to 138, the type icon 142 to 172, the channel button
    // 176 to 196 and the remove button 200 to 217. Below about 183 wide the 0.4 w minimum takes
    // over and this row no longer fits exactly.
    const int w = getWidth();
    enableButton.setBounds(4, 6, 20, 20);
    // The chooser takes the room the row leaves (never less than 0.4 w), so that a model name
    // such as "Metamorph" shows unsquashed at 220 wide.
    modelChooser.setBounds(28, 6, juce::jmax((int) (0.4f * (float) w), w - 110), 20);
    typeChooser.setBounds(modelChooser.getRight() + 4, 6, 30, 20);
    channelButton.setBounds(typeChooser.getRight() + 4, 6, 20, 20);
    removeButton.setBounds(w - 20, 3, 17, 17);
    int x = 4;
    for (auto& k : knobs)
    {
        k->setBounds(x, 28, 44, 44);
        x = k->getRight() + 4;
    }
}

void OvlinEditor::FilterBandControls::paint(juce::Graphics& g)
{
    const int f = focused();
    auto c = f >= 0 ? processor->getBand(f)->colour : juce::Colours::darkgrey;
    c = c.withMultipliedSaturation(0.5f);
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient grad(c.withMultipliedBrightness(0.5f), 0.0f, 0.0f, c.withMultipliedAlpha(0.5f), 0.0f, bounds.getHeight(), false);
    g.setGradientFill(grad);
    g.fillRoundedRectangle(bounds, 8.0f);
    juce::ColourGradient edge(c, 0.0f, 0.0f, c.withMultipliedAlpha(0.5f), 0.0f, bounds.getHeight(), false);
    g.setGradientFill(edge);
    g.drawRoundedRectangle(bounds.reduced(0.75f), 8.0f, 1.5f);
}

void OvlinEditor::FilterBandControls::mouseDown(const juce::MouseEvent& e) { dragger.startDraggingComponent(this, e); }

void OvlinEditor::FilterBandControls::mouseDrag(const juce::MouseEvent& e)
{
    if (getParentComponent() == nullptr)
        return;
    // However far the panel is dragged, 20 pixels stay in view past the top, left or bottom edge
    // and 50 past the right, so there is something left to grab.
    constrainer.setMinimumOnscreenAmounts(20, 20, 20, 50);
    dragger.dragComponent(this, e, &constrainer);
}

//==================================================================================================
// Band chooser.
OvlinEditor::FilterSelectorCombo::FilterSelectorCombo(const juce::String& name, OvlinEQAP* p) : QM_ComboBox(name, nullptr), processor(p)
{
}

// Lists each band whether or not its bandSet flag is on. Disabled bands are drawn almost grey but
// can still be chosen.
juce::PopupMenu OvlinEditor::FilterSelectorCombo::getBandMenu()
{
    juce::PopupMenu menu;
    auto* look = defaultLook();
    for (int i = 0; i < OvlinEQAP::numBands; ++i)
    {
        auto* band = processor->getBand(i);
        auto c = band->colour;
        if (!band->bandEnabled.load())
            c = c.withMultipliedSaturation(0.05f);
        juce::PopupMenu::Item item(juce::String(i + 1));
        item.itemID = i + 1;
        item.colour = c;
        item.isTicked = i == processor->getFocusedBand();
        if (auto icon = iconForType((int) band->getFilterType()); icon != nullptr && look != nullptr)
        {
            // The look's icon is shared, so only its path is copied into a new drawable that can
            // take this band's colour. The menu item then owns that drawable.
            auto drawable = std::make_unique<juce::DrawablePath>();
            drawable->setPath((look->*icon).getPath());
            drawable->setStrokeType(juce::PathStrokeType(1.5f));
            drawable->setStrokeFill(c);
            drawable->setFill(c.withMultipliedAlpha(0.2f));
            item.image = std::move(drawable);
        }
        menu.addItem(std::move(item));
    }
    return menu;
}

void OvlinEditor::FilterSelectorCombo::showPopup()
{
    getBandMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                                [safe = juce::Component::SafePointer<FilterSelectorCombo>(this)](int result)
                                { myMenuCallback(result, safe); });
}

void OvlinEditor::FilterSelectorCombo::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ComboBox::backgroundColourId));
    const int f = processor->getFocusedBand();
    const auto box = getLocalBounds().toFloat().reduced(2.0f);
    if (f < 0 || f >= OvlinEQAP::numBands)
    {
        g.setColour(juce::Colours::grey);
        g.drawText("filter", getLocalBounds(), juce::Justification::centred);
        return;
    }
    const auto c = processor->getBand(f)->colour;
    g.setColour(c);
    g.drawEllipse(box, 1.5f);
    g.setColour(c.withAlpha(0.3f));
    g.fillEllipse(box);
    g.setColour(c);
    g.drawText(juce::String(f + 1), box, juce::Justification::centred);
}

//==================================================================================================
// The editor.
OvlinEditor::OvlinEditor(OvlinEQAP* p)
    : processor(p), graph(p), mixKnob(p->getMidiParam(0)), bandChooser("Filter Select", p), limiterPanel(&p->outputLimiter), bandPanel(p),
      meter(&p->outputTap, {})
{
    setName("Para EQ UI");
    getProperties().set("miniview", true);
    // Before the first preparation the shared object knows no rate; the processor may.
    limiterPanel.fallbackSampleRate = [p]
    { return p->getInternalSampleRate(); };

    processor->addChangeListener(this);
    setRepaintsOnMouseActivity(true);
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus(true);

    addAndMakeVisible(mixKnob);
    bandPanel.setSize(220, 80);
    bandPanel.setAlwaysOnTop(true);
    // An x of -1 marks the panel as not yet placed. refreshUI and changeListenerCallback both test
    // for it, so keep the three in step; until it is placed the panel stays hidden.
    bandPanel.setTopLeftPosition(-1, -1);
    addChildComponent(bandPanel);
    addAndMakeVisible(graph);
    columnButton.setClickingTogglesState(true);
    // A click only sets the target and starts the timer. During a running animation the steps
    // simply carry on from the current width towards the new target.
    columnButton.onClick = [this]
    {
        if (columnButton.getToggleState())
        {
            columnTarget = wideColumn;
            columnButton.setButtonText(">>");
        }
        else
        {
            columnTarget = narrowColumn;
            columnButton.setButtonText("<<");
        }
        startTimerHz(animationHz);
    };
    addAndMakeVisible(columnButton);
    bandChooser.setTextWhenNothingSelected("filter");
    addAndMakeVisible(bandChooser);
    meter.addSliderParam(processor->getMidiParam(OvlinEQAP::postGainParamIndex), false);
    addAndMakeVisible(meter);
    addAndMakeVisible(limiterPanel);

    graph.addChangeListener(this);
    focusAtOpening = processor->getFocusedBand();
    // Runs resized, which lays out the children, so it comes after they have been added and set
    // up.
    setSize(800, 400);
    refreshUI();
}

OvlinEditor::~OvlinEditor()
{
    stopTimer();
    graph.removeChangeListener(this);
    // A broadcaster keeps plain pointers to its listeners, so the editor must take itself off
    // before it goes, while the processor still exists.
    processor->removeChangeListener(this);
}

// Each step covers a fifth of the remaining way, which alone would never quite arrive. A gap of
// 100 pixels shrinks to 80, 64, 51.2 and so on; after 24 steps it is under 0.5, and the next call
// snaps to the target, stops the timer and lays out a last time.
void OvlinEditor::timerCallback()
{
    ++animationSteps;
    if (std::abs(columnTarget - columnWidth) < 0.5f)
    {
        columnWidth = columnTarget;
        stopTimer();
    }
    else
        columnWidth += 0.2f * (columnTarget - columnWidth);
    resized();
}

void OvlinEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // The mini view shows the graph alone: the column's controls are hidden, not just covered,
    // so that nothing of them (their labels included) is left outside or under the graph.
    const bool mini = w < miniWidth || h < miniHeight;
    for (juce::Component* c : {(juce::Component*) &mixKnob, (juce::Component*) &meter, (juce::Component*) &limiterPanel, (juce::Component*) &columnButton})
        c->setVisible(!mini);
    if (mini)
    {
        graph.setBounds(0, 0, w, h);
        // The band panel is marked always on top, so it stays above the graph even now.
        graph.toFront(false);
        return;
    }
    bandChooser.setBounds(0, h - 24, 20, 20);
    bandChooser.setVisible(false);
    graph.setBounds(0, 0, (int) ((float) w - columnWidth - 4.0f), h);
    const int x = graph.getRight() + 4;
    const int cw = w - x - 4;
    // The heights add up to the graph's. At 400 high the mix knob takes 0 to 80, the meter 84 to
    // 244 and the limiter 248 to 380, where the 20 pixel button begins. The 28 taken off the
    // limiter is that button plus the two 4 pixel gaps.
    const int gh = graph.getHeight();
    mixKnob.setBounds(x, graph.getY(), cw, gh / 5);
    meter.setBounds(x, mixKnob.getBottom() + 4, cw, 2 * gh / 5);
    // The meter's slider names itself across the top of the meter; the narrow column has no room
    // for "Volume", so the name (and the value it shows for a moment) waits for the wide column.
    if (auto* s = meter.getSlider())
    {
        auto& label = s->getLabel();
        const bool nameFits = label.getFont().getStringWidthFloat(label.getNameText()) <= (float) cw;
        s->showLabels = nameFits;
        label.setVisible(s->isVisible() && nameFits);
    }
    limiterPanel.setBounds(x, meter.getBottom() + 4, cw, 2 * gh / 5 - 28);
    columnButton.setBounds(graph.getRight() + 4, graph.getBottom() - 20, 20, 20);
}

void OvlinEditor::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;

    const int f = processor->getFocusedBand();
    // In an editor 400 high the 80 pixel panel is placed at 4, 316, against the lower left corner.
    if (f != -1 && bandPanel.getX() == -1)
    {
        // Placed once, the first time a band is focused; the user may drag it anywhere after.
        bandPanel.setTopLeftPosition(4, getHeight() - bandPanel.getHeight() - 4);
        bandPanel.setVisible(true);
    }
    // changeListenerCallback has already recorded the band and refreshed the panel when it calls
    // here, so this serves callers that have not, such as the constructor. It does not record the
    // band itself.
    if (f != lastFocusedBand)
    {
        bandPanel.refreshUI();
        limiterPanel.refreshUI();
        ++panelRefreshes;
    }
    resized();
    repaint();
}

void OvlinEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // A change that arrives while the editor cannot refresh (not on screen yet) is not taken as
    // shown: the band stays unrecorded, so the first click on it opens its panel.
    if (!ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;
    // Suppose the editor opened with band 0 focused and its panel has not been shown. A processor
    // message with 0 still focused is ignored and not recorded, so a later click on band 0 in the
    // graph gets through. So does a processor message once the focus has moved to band 3.
    const int f = processor->getFocusedBand();
    if (f == lastFocusedBand)
        return;
    // The processor starts with a band focused that nobody chose. Until its panel has been shown,
    // the processor's own news (a state, a preset list arriving) opens it only when the focus
    // moved; a click in the graph always does.
    if (source != &graph && bandPanel.getX() == -1 && f == focusAtOpening)
        return;
    // Recorded before refreshUI runs, so its focus test finds no difference and the panel is not
    // refreshed twice. If the focus went to -1, the panel stays where it is: refreshUI shows it
    // but never hides it.
    lastFocusedBand = f;
    graph.setFocusedFilter(f);
    bandPanel.refreshUI();
    ++panelRefreshes;
    refreshUI();
}
