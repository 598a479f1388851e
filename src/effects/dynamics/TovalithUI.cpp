/*
 * Builds the editor of a dynamics effect and keeps its controls in step with the processor. User
 * actions on the child components write to parameters, to two preset properties or to the
 * processor's band-only flag. In the other direction, change messages from the processor and from
 * the morph panel only set a flag and trigger one asynchronous update, which then runs refreshUI()
 * or hands the chosen bank to the curve editor. refreshUI() rereads the processor and the preset,
 * and it acts only once the editor has a window and a size. The band strip goes its own way: it
 * reads the crossover parameters afresh in each paint and mouse handler.
 */
#include "effects/dynamics/TovalithUI.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "effects/dynamics/DetectorButtonsUI.h"
#include "effects/dynamics/TovalithAP.h"
#include "modulation/ui/ModDrawing.h"
#include "ui/editor/HeaderPainting.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// These keys are shared by the morph panel and refreshUI(). Both read them with false as the
// default, so a preset that lacks them opens on bank A with morphing off.
const juce::String bankBProperty{"bankB"};
const juce::String morphEnabledProperty{"morphEnabled"};

// Gives null when the component's look is of another class, and both callers then leave their
// buttons without images. They call it during construction, while the component has no parent
// whose look it could inherit.
StyleSheet* lookOf(juce::Component& c)
{
    return dynamic_cast<StyleSheet*>(&c.getLookAndFeel());
}

bool refreshGateOpen(const juce::Component& c, const MySharedData& shared)
{
    auto* peer = c.getPeer();
    // The order matters: the peer is tested for null before its handle is asked for. A component
    // that is not in a window yet, or has no area, keeps the gate shut.
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && c.getTopLevelComponent() != nullptr && shared.uiAlive.load() && c.getWidth() > 0 && c.getHeight() > 0;
}
} // namespace

//==================================================================================================
TovalithUI::ControlContainer::ControlContainer(TovalithAP* processor)
{
    // Keeps the panel above its siblings even when the editor brings the graphs to the front in
    // its small layout.
    setAlwaysOnTop(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    for (int index : {TovalithAP::driveIndex, TovalithAP::attackIndex, TovalithAP::releaseIndex, TovalithAP::smoothIndex})
        addAndMakeVisible(knobs.add(new QM_Slider(processor->getMidiParam(index))));
    // Comes after the knobs are added because a change of size calls resized(), which places them.
    // The editor later replaces the position but keeps this size.
    setBounds(10, 10, 200, 75);
}

TovalithUI::ControlContainer::~ControlContainer()
{
    knobs.clear();
}

void TovalithUI::ControlContainer::mouseDown(const juce::MouseEvent& e)
{
    // The false raises the panel over the other floating one without taking the keyboard focus.
    // The dragger must be started here, since mouseDrag() moves the panel relative to the point
    // recorded now.
    toFront(false);
    dragger.startDraggingComponent(this, e);
}

void TovalithUI::ControlContainer::mouseDrag(const juce::MouseEvent& e)
{
    // No constrainer is passed, so the panel may be dragged partly out of the editor.
    dragger.dragComponent(this, e, nullptr);
}

void TovalithUI::ControlContainer::resized()
{
    // 2 px apart from each neighbour rather than 4: at 200 wide a knob is then 46 wide, room for
    // its longest value ("100 ms") in the label font.
    const int q = getWidth() / 4;
    // At 200 wide q is 50, so the four knobs start at x = 2, 52, 102 and 152 and the last one ends
    // at 198. The top of 20 clears the 17 px header.
    for (int k = 0; k < knobs.size(); ++k)
        knobs[k]->setBounds(2 + k * q, 20, q - 4, getHeight() - 24);
}

void TovalithUI::ControlContainer::paint(juce::Graphics& g)
{
    refreshColors();
    paintHeader(g, this, "Controls", juce::Rectangle<int>(0, 0, getWidth(), juce::jmin(getHeight(), 17)).toFloat());
    // The title shows faintly through the panel.
    g.fillAll(findColour(StyleSheet::backgroundColourId).withAlpha(0.75f));
    // Drawn last so that the translucent fill above does not dim it.
    paintShine(g, this);
}

//==================================================================================================
TovalithUI::MorphContainer::MorphContainer(TovalithAP* p)
    : morphSlider(p->getMidiParam(TovalithAP::morphIndex)), processor(p)
{
    setAlwaysOnTop(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible(morphSlider);

    const bool b = (bool) processor->getPresetProperty(bankBProperty, false);
    for (auto* button : {&bankAButton, &bankBButton})
    {
        addAndMakeVisible(*button);
        button->setColour(juce::TextButton::textColourOnId, juce::Colours::black);
        button->setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour(juce::TextButton::buttonOnColourId, juce::Colours::white);
    }
    // The saved bank is shown without notification. Otherwise onClick would run and write the
    // preset property back while the panel is still being built.
    bankAButton.setToggleState(!b, juce::dontSendNotification);
    bankBButton.setToggleState(b, juce::dontSendNotification);
    bankAButton.onClick = [this]
    { selectBank(0); };
    bankBButton.onClick = [this]
    { selectBank(1); };

    addAndMakeVisible(morphSwitch);
    // The fifth image is the one for the switched-on state, so the gold icon shows while morphing
    // is on.
    if (auto* look = lookOf(*this))
        morphSwitch.setImages(&look->powerIcon, nullptr, nullptr, nullptr, &look->powerGoldIcon);
    // The button flips its state before onClick runs, which is why the handler below can pass
    // getToggleState() as the new setting.
    morphSwitch.setClickingTogglesState(true);
    morphSwitch.setToggleState((bool) processor->getPresetProperty(morphEnabledProperty, false), juce::dontSendNotification);
    morphSwitch.onClick = [this]
    { setMorphEnabled(morphSwitch.getToggleState()); };
    setBounds(10, 10, 120, 75);
}

TovalithUI::MorphContainer::~MorphContainer() = default;

// The two buttons are not in a radio group, so both are set by hand, and any bank other than 0
// counts as B. The buttons and the property are updated before the message goes out because the
// listener asks getSelectedBank(), which looks at button A. Besides the clicks, refreshUI() calls
// this to return to bank A.
void TovalithUI::MorphContainer::selectBank(int bank)
{
    bankAButton.setToggleState(bank == 0, juce::dontSendNotification);
    bankBButton.setToggleState(bank != 0, juce::dontSendNotification);
    processor->setPresetProperty(bankBProperty, bank != 0);
    sendChangeMessage();
}

// Stores the switch in the preset and enables or disables the morph parameter along with the
// controls that depend on it. It leaves the chosen bank alone; the return to bank A happens in
// refreshUI().
void TovalithUI::MorphContainer::setMorphEnabled(bool on)
{
    processor->setPresetProperty(morphEnabledProperty, on);
    if (auto* morph = processor->getMidiParam(TovalithAP::morphIndex))
        morph->setEnabled(on);
    // The switch itself is not in this list, so it can still be clicked to turn morphing back on.
    // The casts give the three different classes one common pointer type.
    for (juce::Component* c : {(juce::Component*) &bankAButton, (juce::Component*) &bankBButton, (juce::Component*) &morphSlider})
        c->setEnabled(on);
}

void TovalithUI::MorphContainer::mouseDown(const juce::MouseEvent& e)
{
    toFront(false);
    dragger.startDraggingComponent(this, e);
}

void TovalithUI::MorphContainer::mouseDrag(const juce::MouseEvent& e)
{
    dragger.dragComponent(this, e, nullptr);
}

void TovalithUI::MorphContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    morphSwitch.setBounds(2, 2, 18, 18);
    // The knob is placed first because both bank buttons take their x from it. At 120 x 75 it
    // spans x = 35 to 85, with A from 6 to 26 and B from 89 to 109.
    morphSlider.setBounds(w / 2 - 25, 20, 50, h - 28);
    bankAButton.setBounds(morphSlider.getX() - 29, h / 2, 20, 20);
    bankBButton.setBounds(morphSlider.getRight() + 4, h / 2, 20, 20);
}

void TovalithUI::MorphContainer::paint(juce::Graphics& g)
{
    refreshColors();
    paintHeader(g, this, "Morph", juce::Rectangle<int>(0, 0, getWidth(), juce::jmin(getHeight(), 17)).toFloat());
    g.fillAll(findColour(StyleSheet::backgroundColourId).withAlpha(0.75f));
    paintShine(g, this);
}

//==================================================================================================
TovalithUI::FFTBand::FFTBand(TovalithAP* p) : processor(p) {}

TovalithUI::FFTBand::~FFTBand() = default;

void TovalithUI::FFTBand::resized()
{
    processor->bandAnalyser.setResMs(analysisMs, true);
    // Only whole columns count: a strip 636 wide gives 636 / 6 = 106 levels.
    const int n = getWidth() / columnWidth;
    bandLevels.resize(n);
    bandPeaks.resize(n);
    // A column covers other frequencies after a change of width, so old peaks are cleared rather
    // than left to fade in the wrong place.
    bandPeaks.fill(0.0f);
}

juce::String TovalithUI::FFTBand::labelFor(float hz)
{
    // Fractions are cut off, not rounded: 15000 gives "15k", and 1500 would give "1k".
    if (hz >= 1000.0f)
        return juce::String((int) (hz / 1000.0f)) + "k";
    return juce::String((int) hz);
}

void TovalithUI::FFTBand::paint_line_at(juce::Graphics& g, float hz, bool labelled)
{
    // The mel conversion turns the frequency into a fraction of the range from 20 Hz to 20 kHz,
    // which is then scaled to the strip's width.
    const float x = (float) getWidth() * convertSpectrumNormalized_Mel(20.0f, 20000.0f, hz);
    const int h = getHeight();
    const auto text = findColour(StyleSheet::textColourId);
    const int xi = (int) x;
    if (!labelled)
    {
        g.setColour(text.withAlpha(0.1f));
        g.drawVerticalLine(xi, 2.0f, (float) (h - 2));
        return;
    }
    // A labelled line is stronger and stops 12 px above the bottom, where its text sits in a 40 px
    // box centred on the line.
    g.setColour(text.withAlpha(0.3f));
    g.drawVerticalLine(xi, 2.0f, (float) (h - 12));
    g.setFont(juce::Font(9.0f, juce::Font::italic));
    g.drawText(labelFor(hz), juce::Rectangle<int>(xi - 20, h - 12, 40, 12), juce::Justification::centred, true);
}

void TovalithUI::FFTBand::paint(juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    g.fillAll(deep.withAlpha(0.25f));

    const int n = bandLevels.size();
    const float* spectrum = processor->bandAnalyser.getMelSpectrum(n, true);
    // When the analyser returns null the previous levels stay, so the columns hold instead of
    // dropping to nothing.
    if (spectrum != nullptr)
        for (int i = 0; i < n; ++i)
            bandLevels.set(i, spectrum[i]);
    // A louder level is taken at once, while a quieter one is reached by decay. With peakDecay at
    // 0.66, a peak of 1.0 followed by silence reads 0.66, 0.44, 0.29 in the next paints. The fall
    // is counted in paints, not in time, so a faster repaint rate shortens it.
    for (int i = 0; i < bandPeaks.size(); ++i)
    {
        const float fresh = i < bandLevels.size() ? bandLevels[i] : 0.0f;
        bandPeaks.set(i, juce::jmax(bandPeaks[i] * peakDecay, fresh));
    }

    // Guards the division by W below.
    if (W > 0)
    {
        juce::ColourGradient columns(juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, (float) W, 0.0f, false);
        for (int d = 0; d < W; d += columnWidth)
        {
            const int i = d / columnWidth;
            // If the width is not a multiple of 6, this loop takes one step more than there are
            // peaks, and that last narrow column reads as 0.
            const float v = i < bandPeaks.size() ? bandPeaks[i] : 0.0f;
            // Turns the level into decibels above a floor of -48 dB, with zero handled apart
            // because its logarithm is infinite. A level of 1.0 gives 0 + 48 = 48 and full
            // opacity, -24 dB gives 24 and half opacity, and anything at or below -48 dB is
            // transparent.
            const float e = v > 0.0f ? juce::jmax(20.0f * std::log10(v), -100.0f) + 48.0f : -52.0f;
            const float alpha = juce::jlimit(0.0f, 1.0f, e / 48.0f);
            const double at = (double) d / (double) W;
            // The hue turns once around the colour wheel over the whole width. Each stop sits at
            // its column's left edge, so neighbouring columns blend into each other.
            columns.addColour(at, juce::Colours::purple.withRotatedHue((float) at).withAlpha(alpha));
        }
        g.setGradientFill(columns);
        g.fillAll();
    }

    // Fades the columns out towards the bottom, from no cover at a quarter of the height to full
    // background at three quarters. It has to come before the frequency lines so that their labels
    // stay readable.
    g.setGradientFill(juce::ColourGradient(deep.withAlpha(0.0f), 0.0f, (float) (H / 4), deep, 0.0f, (float) (3 * H / 4), false));
    g.fillAll();

    for (float hz : {20.0f, 40.0f, 100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 1000.0f, 2000.0f, 3000.0f, 4000.0f,
                     5000.0f, 6000.0f, 7000.0f, 8000.0f, 10000.0f, 15000.0f, 20000.0f})
        paint_line_at(g, hz, hz == 100.0f || hz == 1000.0f || hz == 10000.0f);

    auto* loParam = processor->getMidiParam(TovalithAP::loCrossoverIndex);
    auto* hiParam = processor->getMidiParam(TovalithAP::hiCrossoverIndex);
    // Both values serve as fractions of the strip's width: at 636 wide, a lower crossover of 0.25
    // lies at x = 159.
    const float lo = loParam->getParamValueProp(), hi = hiParam->getParamValueProp();
    const float w = (float) W, h = (float) H;
    const auto accent = findColour(StyleSheet::accentColourId).withAlpha(0.5f);
    // At 0 the band reaches the left end, so there is nothing to darken and no edge to draw. The
    // upper crossover is treated likewise at 1.
    if (lo > 0.0f)
    {
        g.setColour(deep.withAlpha(0.75f));
        g.fillRect(0.0f, 0.0f, w * lo, h);
        g.setColour(accent);
        g.drawVerticalLine((int) (w * lo), 0.0f, h);
    }
    if (hi < 1.0f)
    {
        g.setColour(deep.withAlpha(0.75f));
        g.fillRect(w * hi, 0.0f, w - w * hi, h);
        g.setColour(accent);
        g.drawVerticalLine((int) (w * hi), 0.0f, h);
    }
    // The frame would have no width or a negative one if the two crossovers met or crossed.
    if (hi > lo)
    {
        g.setColour(accent);
        g.drawRect(juce::Rectangle<float>(w * lo, 0.0f, (hi - lo) * w, h), 1.0f);
    }
    paintShine(g, this);
}

// Picks the cursor for the place under the mouse. This is more than a hint, because mouseDrag()
// reads the cursor back to decide which crossovers move.
void TovalithUI::FFTBand::mouseMove(const juce::MouseEvent& e)
{
    const float w = (float) getWidth();
    const float loX = w * processor->getMidiParam(TovalithAP::loCrossoverIndex)->getParamValueProp();
    const float hiX = w * processor->getMidiParam(TovalithAP::hiCrossoverIndex)->getParamValueProp();
    const float x = (float) e.getPosition().x;
    auto cursor = juce::MouseCursor::NormalCursor;
    // The lower edge is tested first, so it wins where both edges lie within the 10 px grab
    // distance.
    if (std::abs(x - loX) <= (float) edgeGrabDistance)
        cursor = juce::MouseCursor::LeftEdgeResizeCursor;
    else if (std::abs(x - hiX) <= (float) edgeGrabDistance)
        cursor = juce::MouseCursor::RightEdgeResizeCursor;
    else if (loX < x && x < hiX)
        cursor = juce::MouseCursor::DraggingHandCursor;
    setMouseCursor(cursor);
}

void TovalithUI::FFTBand::mouseDown(const juce::MouseEvent&)
{
    // The start values are kept because mouseDrag() works from the whole distance since the press.
    // Adding that distance to the current values would count the earlier movement again with each
    // event.
    dragStartLo = processor->getMidiParam(TovalithAP::loCrossoverIndex)->getValue();
    dragStartHi = processor->getMidiParam(TovalithAP::hiCrossoverIndex)->getValue();
}

void TovalithUI::FFTBand::mouseDrag(const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    auto* loParam = processor->getMidiParam(TovalithAP::loCrossoverIndex);
    auto* hiParam = processor->getMidiParam(TovalithAP::hiCrossoverIndex);
    // Sideways, the full strip width equals the full range of 1. Vertically 400 px do, so dragging
    // 40 px down inside the band gives dy = 0.1 and moves the lower crossover down and the upper
    // one up by 0.1 each.
    const float dx = (float) e.getDistanceFromDragStartX() / (float) getWidth();
    const float dy = (float) e.getDistanceFromDragStartY() / widthDragPixels;
    const auto cursor = getMouseCursor();
    // With the hand cursor both blocks below run, with an edge cursor just one, and with the
    // normal cursor neither.
    const bool hand = cursor == juce::MouseCursor(juce::MouseCursor::DraggingHandCursor);
    if (hand || cursor == juce::MouseCursor(juce::MouseCursor::LeftEdgeResizeCursor))
    {
        loParam->startGesture();
        // Keeps the lower crossover at least 0.01 below the upper one. The jmax stops the limit
        // from going negative when the upper value is under 0.01, since jlimit needs its bounds in
        // order.
        const float top = juce::jmax(0.0f, hiParam->getValue() - minimumGap);
        loParam->updateValue(juce::jlimit(0.0f, top, dragStartLo + dx - dy), true);
    }
    if (hand || cursor == juce::MouseCursor(juce::MouseCursor::RightEdgeResizeCursor))
    {
        hiParam->startGesture();
        // The upper crossover is limited against the lower one as it stands after the block above,
        // so the order of the two blocks matters.
        const float bottom = juce::jmin(1.0f, loParam->getValue() + minimumGap);
        hiParam->updateValue(juce::jlimit(bottom, 1.0f, dragStartHi + dx + dy), true);
    }
    repaint();
}

void TovalithUI::FFTBand::mouseUp(const juce::MouseEvent&)
{
    processor->getMidiParam(TovalithAP::loCrossoverIndex)->endGesture();
    processor->getMidiParam(TovalithAP::hiCrossoverIndex)->endGesture();
}

//==================================================================================================
TovalithUI::TovalithUI(TovalithAP* p)
    : processor(p),
      curveGraph(p),
      historyGraph(p),
      inMeter(&p->inputTap, "In"),
      outMeter(&p->outputTap, "Out"),
      autoReleaseButton(p->getMidiParam(TovalithAP::autoReleaseIndex)),
      autoMakeupButton(p->getMidiParam(TovalithAP::autoMakeupIndex)),
      limiterControl(&p->getTransferLimiter()),
      controlContainer(p),
      morphContainer(p),
      bandView(p)
{
    getProperties().set("miniview", true);
    addAndMakeVisible(bandView);

    // The position in this array must equal the parameter index, because refreshUI() and resized()
    // pick sliders with the processor's index constants.
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        slider->style = 7;
        addAndMakeVisible(slider);
    }

    addAndMakeVisible(inMeter);
    inMeter.addSliderParam(processor->getMidiParam(TovalithAP::preGainIndex), false);
    addAndMakeVisible(outMeter);
    outMeter.addSliderParam(processor->getMidiParam(TovalithAP::postGainIndex), false);

    // Before the host has a rate the panel converts the limiter's lengths with the effect's own.
    limiterControl.fallbackSampleRate = [this]
    { return processor->getSampleRate(); };
    addAndMakeVisible(limiterControl);

    for (int index : {(int) TovalithAP::mixIndex, (int) TovalithAP::attackIndex, (int) TovalithAP::releaseIndex})
        sliders[index]->forceKnob = true;

    const int leftAndRight = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    addAndMakeVisible(autoReleaseButton);
    autoReleaseButton.setConnectedEdges(leftAndRight);
    autoReleaseButton.setTooltip("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    addAndMakeVisible(autoMakeupButton);
    autoMakeupButton.setConnectedEdges(leftAndRight);
    autoMakeupButton.setTooltip("Auto Makeup \nAutomatically adjust output gain");

    // The callback writes the parameter and then refreshes, so both buttons take their state from
    // the parameter rather than from the click.
    dynamicsui::setUpDetectorButtons(*this, peakButton, rmsButton, [this](float usePeak)
                                     {
                                         processor->getMidiParam(TovalithAP::usePeakIndex)->setValue(usePeak);
                                         refreshUI(); });

    if (auto* look = lookOf(*this))
    {
        // These can be locals because setImages() makes its own copies.
        juce::DrawablePath off, on;
        for (auto* image : {&off, &on})
        {
            image->setPath(look->speakerIcon.getPath());
            image->setStrokeType(juce::PathStrokeType(1.5f));
        }
        off.setStrokeFill(juce::Colours::grey);
        off.setFill(juce::Colours::transparentBlack);
        on.setStrokeFill(juce::Colours::gold);
        on.setFill(juce::Colours::goldenrod);
        bandOnlyButton.setImages(&off, nullptr, nullptr, nullptr, &on);
    }
    addAndMakeVisible(bandOnlyButton);
    // The band-only switch is a flag on the processor rather than a parameter, so it is stored and
    // read directly.
    bandOnlyButton.onClick = [this]
    { processor->bandOnly.store(bandOnlyButton.getToggleState()); };
    bandOnlyButton.setToggleState(processor->bandOnly.load(), juce::dontSendNotification);
    bandOnlyButton.getProperties().set("square", true);
    bandOnlyButton.setClickingTogglesState(true);
    bandOnlyButton.setTooltip("Mute unselected audio");

    addAndMakeVisible(curveGraph);
    addAndMakeVisible(historyGraph);
    addAndMakeVisible(controlContainer);
    // The floating panels are added last and are always on top, so they lie over the graphs.
    addAndMakeVisible(morphContainer);

    processor->addChangeListener(this);
    morphContainer.addChangeListener(this);
    refreshUI();

    // The panels end up 8 px apart around the middle of the 700 px editor, with their lower edges
    // at 446. resized() never moves them, so the place the user drags them to survives a change of
    // size.
    morphContainer.setTopLeftPosition(346 - morphContainer.getWidth(), 446 - morphContainer.getHeight());
    controlContainer.setTopLeftPosition(354, 446 - controlContainer.getHeight());
    // Must follow the creation of all children, since it leads to resized(), which places them.
    setSize(editorWidth, editorHeight);
}

TovalithUI::~TovalithUI()
{
    processor->removeChangeListener(this);
    morphContainer.removeChangeListener(this);
    // Cancelled after both listeners are removed, so that no late message can trigger another
    // update on an editor that is being destroyed.
    cancelPendingUpdate();
}

bool TovalithUI::canRefresh() const
{
    return refreshGateOpen(*this, *sharedData);
}

// Several messages before the next update fold into one, because each merely sets its flag again.
// The flags are separate so that picking a bank does not cause a full refresh. Other sources are
// ignored.
void TovalithUI::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == processor)
        refreshPending = true;
    else if (source == &morphContainer)
        bankChangePending = true;
    else
        return;
    triggerAsyncUpdate();
}

void TovalithUI::handleAsyncUpdate()
{
    if (refreshPending)
    {
        // Cleared before the work, so a request that arrives during the refresh is kept for the
        // next update.
        refreshPending = false;
        refreshUI();
    }
    if (bankChangePending)
    {
        bankChangePending = false;
        const int bank = morphContainer.getSelectedBank();
        // The curve editor is told only when the bank really differs, so a second click on the
        // same button leaves it alone.
        if (bank != curveGraph.getSelectedBank())
            curveGraph.setSelectedBank(bank);
    }
}

void TovalithUI::refreshUI()
{
    // A call made while the editor is being constructed ends here, since there is no window or
    // size yet.
    if (!canRefresh())
        return;

    // Release is set by hand only while auto release is off, and the output gain below follows
    // auto makeup in the same way. The meter may have no slider, hence the null check there.
    sliders[TovalithAP::releaseIndex]->setEnabled(processor->getMidiParam(TovalithAP::autoReleaseIndex)->getParamValue() == 0.0f);
    if (auto* post = outMeter.getSlider())
        post->setEnabled(processor->getMidiParam(TovalithAP::autoMakeupIndex)->getParamValue() == 0.0f);

    historyGraph.setVisible(true);
    curveGraph.setVisible(true);
    bandOnlyButton.setToggleState(processor->bandOnly.load(), juce::dontSendNotification);

    const bool peak = processor->getMidiParam(TovalithAP::usePeakIndex)->getValue() != 0.0f;
    rmsButton.setToggleState(!peak, juce::dontSendNotification);
    peakButton.setToggleState(peak, juce::dontSendNotification);
    peakButton.setVisible(false);
    rmsButton.setVisible(false);

    // Covers every index from drive to smooth, so a parameter inserted between them is shown too.
    for (int i = TovalithAP::driveIndex; i <= TovalithAP::smoothIndex; ++i)
        sliders[i]->setVisible(true);
    autoReleaseButton.setVisible(true);

    const bool morphOn = (bool) processor->getPresetProperty(morphEnabledProperty, false);
    // The state is set without notification, so a refresh does not run setMorphEnabled() and write
    // to the preset.
    morphContainer.morphSwitch.setToggleState(morphOn, juce::dontSendNotification);
    morphContainer.bankAButton.setEnabled(morphOn);
    morphContainer.bankBButton.setEnabled(morphOn);
    // Without morphing only bank A is heard and edited; a preset that chose B is brought back.
    if (!morphOn && (!morphContainer.bankAButton.getToggleState() || (bool) processor->getPresetProperty(bankBProperty, false)))
        morphContainer.selectBank(0);

    resized();
    repaint();
}

void TovalithUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Too small for either layout, so the children keep the bounds they had.
    if (W < 150 || H < 100)
        return;

    // The small layout. The history starts 17 px left of the editor, which clips its left margin,
    // and then it and the curve are raised over the controls left at their old bounds. The curve
    // is raised last so that it ends up above the history.
    if (W < editorWidth || H < 400)
    {
        historyGraph.setBounds(-17, 0, W + 17, H);
        historyGraph.toFront(false);
        // The separator position is asked for after setBounds() because it belongs to the
        // history's current size. The history starts at y = 0 here, so no offset is needed.
        const int top = (int) (historyGraph.getSeparatorY() + 10.0f);
        curveGraph.setBounds(0, top, W, H - top);
        curveGraph.setVisible(true);
        curveGraph.toFront(false);
        return;
    }

    // The right-hand 60 px form a column stacked from top to bottom, each part placed from the one
    // above. At 700 x 450 the column starts at x = 640, the meters run from y = 42 to 247, makeup
    // from 251 to 266, mix from 270 to 320, and the limiter takes the remaining 126 px from 324.
    const int c = W - 60;
    bandView.setBounds(0, 0, c - 4, 30);
    bandView.toFront(false);
    bandOnlyButton.setBounds(c + 20, 5, 20, 20);
    historyGraph.setBounds(0, 38, c - 4, H - 34);
    // Undoes the raising done by the small layout, so the history lies behind the curve and the
    // controls again.
    historyGraph.toBack();
    const int y0 = historyGraph.getY() + 4;
    inMeter.setBounds(c, y0, 30, H / 2 - 20);
    outMeter.setBounds(c + 30, y0, 30, H / 2 - 20);
    autoMakeupButton.setBounds(c + 30, outMeter.getBottom() + 4, 30, 15);
    auto* mix = sliders[TovalithAP::mixIndex];
    mix->setBounds(c, autoMakeupButton.getBottom() + 4, 60, 50);
    const int limiterTop = mix->getBottom() + 4;
    limiterControl.setBounds(c, limiterTop, W - c, H - limiterTop);

    // The separator is measured inside the history, so the history's own y is added to get editor
    // coordinates. The curve then starts 10 px below the separator and ends 10 px above the
    // history's lower edge, over two thirds of its width.
    const float top = (float) historyGraph.getY() + historyGraph.getSeparatorY() + 10.0f;
    const float bottom = (float) historyGraph.getBottom() - 10.0f;
    curveGraph.setBounds(historyGraph.getX() + 20, (int) top, historyGraph.getWidth() * 2 / 3, (int) (bottom - top));
}

void TovalithUI::paint(juce::Graphics& g)
{
    // Small editors get no divider or headings.
    if (getHeight() < 300 || getWidth() < 300)
        return;
    refreshColors();
    g.setColour(findColour(StyleSheet::panelColourId));
    g.drawHorizontalLine(bandView.getBottom() + 4, 0.0f, (float) getWidth());
    // The heading sits in the 12 px directly above the curve and disappears together with it.
    if (curveGraph.isVisible())
        paintHeader2(g, this, "Response", juce::Rectangle<int>(curveGraph.getX(), curveGraph.getY() - 12, curveGraph.getWidth(), 12).toFloat());
    if (peakButton.isVisible())
        paintHeader2(g, this, "Detector", juce::Rectangle<int>(peakButton.getX(), peakButton.getY() - 12, 2 * peakButton.getWidth(), 12).toFloat());
}
