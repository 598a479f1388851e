/*
 * Builds and runs the editor for a compressor: it ties knobs, buttons and graphs to the
 * processor's parameters and atomics, and arranges them in one of three views. The processor holds
 * the state: click handlers write to it and then call refreshUI, which reads it back and sets
 * toggle lights, visibility and enablement before calling resized. The view is chosen by the
 * toggle states of the input and response buttons, with the history view shown when both are off.
 * resized places the shared side columns and hands the rest to one layout method per view, or to a
 * reduced layout when the window is small. paint runs last in that chain, because it draws titles
 * around wherever the visible children ended up.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DetectorButtonsUI.h"
#include "ui/editor/HeaderPainting.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// Yields null when the component's current look is not a StyleSheet, so callers must test the
// result before using its icons.
StyleSheet* lookOf(juce::Component& c)
{
    return dynamic_cast<StyleSheet*>(&c.getLookAndFeel());
}

using CP = CompressorProcessor;

// Button edge flags are bits, so OR-ing them marks both sides as joined to a neighbour.
const int leftAndRight = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;

// Casts truncate toward zero, and each value is cut separately, so a right edge can land short of
// the float sum. For x = 2.7 and w = 3.6 the box runs from 2 to 5, not to 6.3.
juce::Rectangle<int> box(float x, float y, float w, float h)
{
    return {(int) x, (int) y, (int) w, (int) h};
}
} // namespace

//==================================================================================================
CompressorUI::ShaperLED::ShaperLED(std::atomic<float>* source) : levelSource(source)
{
    // The interval is in milliseconds, giving about 20 ticks a second.
    startTimer(50);
}

void CompressorUI::ShaperLED::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A null source reads as level 0, which the brightness call below turns into black, so the LED
    // looks unlit.
    const float level = levelSource != nullptr ? levelSource->load() : 0.0f;
    g.setColour(findColour(StyleSheet::accentColourId).interpolatedWith(juce::Colours::lightgreen, 0.33f).withBrightness(level));
    g.fillEllipse(0.0f, 0.0f, w, h);
    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.5f));
    // The outline is centred on its path, so a 1.2 pixel stroke inset by 1 reaches to 0.4 pixels
    // from the edge and is not clipped.
    g.drawEllipse(1.0f, 1.0f, w - 2.0f, h - 2.0f, 1.2f);
}

//==================================================================================================
CompressorUI::CompressorUI(CompressorProcessor* c)
    : compressor(c),
      historyGraph(c),
      inMeter(&c->inputTap, "In"),
      outMeter(&c->outputTap, "Out"),
      autoReleaseButton(c->getMidiParam(CP::autoReleaseIndex)),
      enableEQButton(c->getMidiParam(CP::enableEqIndex)),
      autoMakeupButton(c->getMidiParam(CP::autoMakeupIndex)),
      shaperLED(&c->shaperLevel),
      eqGraph(&c->detectorEQ),
      bandControls(&c->detectorEQ)
{
    // The initialiser list has already dereferenced the processor pointer, so it must not be null.
    // Handlers and child widgets keep pointers into it, so it must also outlive this editor.
    getProperties().set("miniview", true);
    setUpViewButtons();

    // One slider is added for each parameter, in order, so an index into sliders is the same as
    // the parameter index. Code such as sliders[CP::ratioIndex] depends on this, so nothing else
    // may be inserted into the array. A slider that no layout method gives bounds keeps a zero
    // size and does not show.
    for (int i = 0; i < compressor->getNumParams(); ++i)
    {
        auto* s = sliders.add(new QM_Slider(compressor->getMidiParam(i)));
        s->style = 7;
        addAndMakeVisible(s);
    }

    // These two calls come after the slider loop because the routing setup already reaches into
    // sliders for the stereo link control.
    setUpModeButtons();
    setUpRoutingButtons();

    addAndMakeVisible(inMeter);
    inMeter.addSliderParam(compressor->getMidiParam(CP::preGainIndex), false);
    sidechainCombo.addItem("Main (1 & 2)", 1);
    sidechainCombo.addItem("Sidechain (3 & 4)", 2);
    // Selection goes by item index, 0 or 1, while the IDs above are 1 and 2 because JUCE reserves
    // ID 0 for no selection. Any non-zero parameter value selects the sidechain item.
    sidechainCombo.setSelectedItemIndex(compressor->getMidiParam(CP::sidechainIndex)->getParamValue() != 0.0f ? 1 : 0, juce::dontSendNotification);
    sidechainCombo.onChange = [this]
    {
        compressor->getMidiParam(CP::sidechainIndex)->setValue(sidechainCombo.getSelectedItemIndex() != 0 ? 1.0f : 0.0f);
    };
    addAndMakeVisible(sidechainCombo);
    addAndMakeVisible(outMeter);
    outMeter.addSliderParam(compressor->getMidiParam(CP::postGainIndex), false);
    eqGraph.onFocusChange = [] {};
    addAndMakeVisible(eqGraph);
    addAndMakeVisible(bandControls);

    for (int index : {(int) CP::attackIndex, (int) CP::releaseIndex, (int) CP::mixIndex})
        sliders[index]->forceKnob = true;

    setUpParameterButtons();

    // Must happen before setSize below, since the resulting call to resized dereferences the
    // curve.
    transferCurve.reset(compressor->createGraph());
    addAndMakeVisible(*transferCurve);

    compressor->getMidiParam(CP::ratioIndex)->setCustomPrefix(":1");

    addAndMakeVisible(historyGraph);
    auditionButton.setClickingTogglesState(true);
    // The button has already flipped its state when onClick runs, so the new state is what gets
    // stored.
    auditionButton.onClick = [this]
    { compressor->audition.store(auditionButton.getToggleState()); };
    addAndMakeVisible(auditionButton);
    addChildComponent(shaperLED);

    compressor->getMidiParam(CP::thresholdIndex)->addChangeListener(this);
    compressor->addChangeListener(this);
    // The editor has no window peer during construction, so this call returns at once. The first
    // layout comes from setSize, which triggers resized. The size equals the full-size limits and
    // resized compares with a strict less-than, so the full layout is used rather than the mini
    // one.
    refreshUI();
    setSize(fullWidth, fullHeight);
}

CompressorUI::~CompressorUI()
{
    // The keys must match those read in setUpViewButtons, which is how the chosen view survives
    // closing and reopening the editor.
    compressor->setSetting("viewRespOpts", responseButton.getToggleState());
    compressor->setSetting("viewHistFull", historyButton.getToggleState());
    compressor->setSetting("viewInOpts", inputButton.getToggleState());
    // Both registrations from the constructor are undone here, so that a later change message
    // cannot call into a destroyed editor.
    compressor->getMidiParam(CP::thresholdIndex)->removeChangeListener(this);
    compressor->removeChangeListener(this);
    sliders.clear();
}

void CompressorUI::setUpViewButtons()
{
    // One row per view button. The icon is a pointer to a StyleSheet member, so the table can be
    // built before it is known whether the current look is a StyleSheet at all.
    struct View
    {
        juce::DrawableButton* button;
        juce::DrawablePath StyleSheet::*icon;
        juce::Colour offStroke, offFill, onStroke, onFill, buttonColour, onColour;
        bool toggles;
    };
    const View views[3] = {
        {&inputButton, &StyleSheet::trayArrowRightIcon, juce::Colours::lightgreen.withAlpha(0.6f), juce::Colours::transparentBlack, juce::Colours::lightgreen, juce::Colours::transparentBlack, juce::Colours::green.withMultipliedBrightness(0.1f), juce::Colours::green, true},
        {&responseButton, &StyleSheet::gearIcon, juce::Colours::lightblue.withAlpha(0.6f), juce::Colours::black, juce::Colours::lightblue, juce::Colours::darkblue, juce::Colours::blue.withMultipliedBrightness(0.1f), juce::Colours::blue, true},
        {&historyButton, &StyleSheet::levelTraceIcon, juce::Colours::gold.withAlpha(0.6f), juce::Colours::transparentBlack, juce::Colours::gold, juce::Colours::transparentBlack, juce::Colours::gold.withMultipliedBrightness(0.1f), juce::Colours::gold.withMultipliedBrightness(0.66f), false},
    };
    auto* look = lookOf(*this);
    for (const auto& v : views)
    {
        // Without a StyleSheet the buttons get no images but are still coloured, wired and shown.
        if (look != nullptr)
        {
            auto* off = new juce::DrawablePath();
            auto* on = new juce::DrawablePath();
            icons.add(off);
            icons.add(on);
            for (auto* image : {off, on})
            {
                image->setPath((look->*(v.icon)).getPath());
                image->setStrokeType(juce::PathStrokeType(1.0f));
            }
            off->setStrokeFill(v.offStroke);
            off->setFill(v.offFill);
            on->setStrokeFill(v.onStroke);
            on->setFill(v.onFill);
            // The null arguments are the over, down and disabled images, for which JUCE falls back
            // on the normal one. The fifth image is used while the button is toggled on.
            v.button->setImages(off, nullptr, nullptr, nullptr, on);
        }
        v.button->setColour(juce::DrawableButton::backgroundColourId, v.buttonColour);
        v.button->setColour(juce::DrawableButton::backgroundOnColourId, v.onColour);
        v.button->getProperties().set("square", true);
        v.button->setClickingTogglesState(v.toggles);
        addAndMakeVisible(*v.button);
    }
    // Input and response exclude each other: switching one on clears the other, while switching it
    // off leaves both off and so returns to the history view. The silent setToggleState keeps the
    // other button's onClick from running and refreshing a second time.
    inputButton.onClick = [this]
    {
        if (inputButton.getToggleState())
            responseButton.setToggleState(false, juce::dontSendNotification);
        refreshUI();
    };
    responseButton.onClick = [this]
    {
        if (responseButton.getToggleState())
            inputButton.setToggleState(false, juce::dontSendNotification);
        refreshUI();
    };
    // This button does not toggle on click, so the handler sets its state itself. Clearing the
    // other two is what actually selects the history view, since the layout code tests only those.
    historyButton.onClick = [this]
    {
        inputButton.setToggleState(false, juce::dontSendNotification);
        responseButton.setToggleState(false, juce::dontSendNotification);
        historyButton.setToggleState(true, juce::dontSendNotification);
        refreshUI();
    };
    historyButton.setToggleState(true, juce::dontSendNotification);
    // A setting that was never saved falls back to false, so a first opening has input and
    // response both off and starts in the history view.
    auto settings = compressor->getSettings();
    historyButton.setToggleState((bool) settings.getProperty("viewHistFull", false), juce::dontSendNotification);
    responseButton.setToggleState((bool) settings.getProperty("viewRespOpts", false), juce::dontSendNotification);
    inputButton.setToggleState((bool) settings.getProperty("viewInOpts", false), juce::dontSendNotification);
}

void CompressorUI::setUpModeButtons()
{
    struct Mode
    {
        juce::TextButton* button;
        juce::Colour onColour;
    };
    for (const auto& m : {Mode{&compressButton, juce::Colours::green}, Mode{&expandButton, juce::Colours::teal}, Mode{&upButton, juce::Colours::orange}, Mode{&downButton, juce::Colours::brown}})
    {
        m.button->setColour(juce::TextButton::buttonOnColourId, m.onColour);
        m.button->getProperties().set("square", true);
        addAndMakeVisible(*m.button);
    }
    // Each pair keeps the other pair's choice: the mode is (direction, compress or expand).
    compressButton.onClick = [this]
    {
        compressor->setMode(downButton.getToggleState() ? CP::compressDown : CP::compressUp);
        refreshUI();
    };
    expandButton.onClick = [this]
    {
        compressor->setMode(downButton.getToggleState() ? CP::expandDown : CP::expandUp);
        refreshUI();
    };
    upButton.onClick = [this]
    {
        compressor->setMode(compressButton.getToggleState() ? CP::compressUp : CP::expandUp);
        refreshUI();
    };
    downButton.onClick = [this]
    {
        compressor->setMode(compressButton.getToggleState() ? CP::compressDown : CP::expandDown);
        refreshUI();
    };
}

void CompressorUI::setUpRoutingButtons()
{
    // Each row names the atomic a button writes and the detector it selects: 0 for mid, 1 for
    // side. The two buttons of a pair share one atomic, so choosing one replaces the other, and
    // refreshUI then turns the other's light off.
    struct Route
    {
        juce::TextButton* button;
        const char* tooltip;
        int edge;
        std::atomic<int>* member;
        int value;
    };
    const Route routes[4] = {{&midByMidButton, "Use Mid to compress Mid", juce::Button::ConnectedOnBottom, &compressor->midCompBy, 0},
                             {&midBySideButton, "Use Side to compress Mid", juce::Button::ConnectedOnBottom, &compressor->midCompBy, 1},
                             {&sideByMidButton, "Use Mid to compress Side", juce::Button::ConnectedOnTop, &compressor->sideCompBy, 0},
                             {&sideBySideButton, "Use Side to compress Side", juce::Button::ConnectedOnTop, &compressor->sideCompBy, 1}};
    const bool ms = compressor->useMidSideMode.load();
    for (const auto& r : routes)
    {
        auto* button = r.button;
        button->setClickingTogglesState(true);
        button->setConnectedEdges(r.edge);
        button->getProperties().set("square", true);
        button->setTooltip(r.tooltip);
        auto* member = r.member;
        const int value = r.value;
        // The captures are copies because the table and loop variable are gone by the time a click
        // arrives. Only the pointers' targets, a member button and an atomic in the processor,
        // live on.
        button->onClick = [this, button, member, value]
        {
            // Off means no detector channel compresses that signal.
            member->store(button->getToggleState() ? value : 2);
            refreshUI();
        };
        addChildComponent(*button);
        button->setVisible(ms);
    }
    // The link slider and the routing buttons occupy the same row in the input view, so they are
    // shown as alternatives.
    sliders[CP::stereoLinkIndex]->setVisible(!ms);

    midSideButton.setClickingTogglesState(true);
    midSideButton.getProperties().set("square", true);
    midSideButton.getProperties().set("alwaysOn", true);
    midSideButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::darkblue);
    midSideButton.onClick = [this]
    {
        compressor->useMidSideMode.store(midSideButton.getToggleState());
        refreshUI();
    };
    addAndMakeVisible(midSideButton);
}

void CompressorUI::setUpParameterButtons()
{
    addAndMakeVisible(enableEQButton);
    enableEQButton.setTooltip("Enable EQ in the detector");
    enableEQButton.setColour(StyleSheet::outlineColourId, juce::Colours::yellowgreen);
    enableEQButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    addAndMakeVisible(autoReleaseButton);
    autoReleaseButton.setConnectedEdges(leftAndRight);
    autoReleaseButton.setTooltip("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    addAndMakeVisible(autoMakeupButton);
    autoMakeupButton.setConnectedEdges(leftAndRight);
    autoMakeupButton.setTooltip("Auto Makeup \nAutomatically adjust output gain");

    struct Shaper
    {
        juce::TextButton* button;
        const char* tooltip;
        int index;
    };
    // These three buttons mirror whether their parameter is enabled, not its value. The handler
    // passes 1 as the value whichever way the button went, and the enabled flag alone carries on
    // or off.
    for (const auto& s : {Shaper{&softButton, "Soft Clip\nClip the output to avoid distortion", CP::softClipIndex},
                          Shaper{&tradButton, "Saturate\nEnable Traditional saturation", CP::saturationIndex},
                          Shaper{&tapeButton, "Saturate\nEnable tape saturation", CP::tanhSaturationIndex}})
    {
        auto* button = s.button;
        auto* param = compressor->getMidiParam(s.index);
        button->setConnectedEdges(leftAndRight);
        button->getProperties().set("square", true);
        button->setTooltip(s.tooltip);
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::gold);
        button->setColour(StyleSheet::outlineColourId, juce::Colours::gold);
        button->setClickingTogglesState(true);
        button->setToggleState(param->isEnabled(), juce::dontSendNotification);
        button->onClick = [button, param]
        {
            param->setEnabled(button->getToggleState());
            param->updateValue(1.0f, true, 0.0);
        };
        addChildComponent(*button);
    }

    // The callback only writes the parameter. refreshUI then lights one button and clears the
    // other from that single value, so the pair cannot show both or neither.
    dynamicsui::setUpDetectorButtons(*this, peakButton, rmsButton, [this](float usePeak)
                                     {
                                         compressor->getMidiParam(CP::usePeakIndex)->setValue(usePeak);
                                         refreshUI(); });
}

// Tells whether the editor is in a real window with a non-zero size. The order matters: the peer
// is tested for null before its native handle is asked for.
bool CompressorUI::isLive() const
{
    auto* peer = getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

// Two sources are registered, the processor and its threshold parameter. Both lead to a full
// refresh, but only the threshold also marks the history graph for redrawing.
void CompressorUI::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == compressor->getMidiParam(CP::thresholdIndex))
        historyGraph.needsRedraw = true;
    refreshUI();
}

// Copies processor state into the widgets. Toggle changes are made without notification, because a
// click handler fired from here would write to the processor and call this method again. When the
// editor is not live nothing is updated, so callers cannot assume the widgets have changed.
void CompressorUI::refreshUI()
{
    if (!isLive())
        return;
    const bool ms = compressor->useMidSideMode.load();
    const bool resp = responseButton.getToggleState();
    const bool in = inputButton.getToggleState();

    // The manual release knob is disabled while auto release is on, and the output gain knob
    // likewise during auto makeup. The output meter may have no slider, hence the null test.
    sliders[CP::releaseIndex]->setEnabled(compressor->getMidiParam(CP::autoReleaseIndex)->getParamValue() == 0.0f);
    if (auto* knob = outMeter.getSlider())
        knob->setEnabled(compressor->getMidiParam(CP::autoMakeupIndex)->getParamValue() == 0.0f);

    for (auto* b : {&compressButton, &expandButton, &upButton, &downButton})
        b->setVisible(resp);
    sidechainCombo.setVisible(in);
    const int mode = compressor->compressorMode.load();
    // Relies on the two compress modes being numbered 0 and 1. The unsigned cast makes one
    // comparison cover both ends: 1 counts as compress, 2 as expand, and -1 wraps to a huge number
    // and also counts as expand.
    compressButton.setToggleState((unsigned) mode < 2u, juce::dontSendNotification);
    expandButton.setToggleState(!((unsigned) mode < 2u), juce::dontSendNotification);
    upButton.setToggleState(mode == CP::compressUp || mode == CP::expandUp, juce::dontSendNotification);
    // Written as the negation of the line above, so exactly one of up and down is lit for whatever
    // mode is stored.
    downButton.setToggleState(!(mode == CP::compressUp || mode == CP::expandUp), juce::dontSendNotification);

    midSideButton.setVisible(in);
    midSideButton.setToggleState(ms, juce::dontSendNotification);
    for (auto* b : {&midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton})
        b->setVisible(ms && in);
    // The value 2, stored when a lit routing button is switched off, matches neither test, so both
    // buttons of that pair go dark.
    const int midBy = compressor->midCompBy.load(), sideBy = compressor->sideCompBy.load();
    midByMidButton.setToggleState(midBy == 0, juce::dontSendNotification);
    midBySideButton.setToggleState(midBy == 1, juce::dontSendNotification);
    sideByMidButton.setToggleState(sideBy == 0, juce::dontSendNotification);
    sideBySideButton.setToggleState(sideBy == 1, juce::dontSendNotification);
    sliders[CP::stereoLinkIndex]->setVisible(in && !ms);
    // The non-ASCII bytes go through CharPointer_UTF8 because a juce::String built from a plain
    // char pointer expects ASCII.
    midSideButton.setButtonText(ms ? juce::String("Mid ") + juce::String(juce::CharPointer_UTF8("\xe2\x80\xa2")) + " Side"
                                   : juce::String("Left ") + juce::String(juce::CharPointer_UTF8("\xe2\x80\xa2")) + " Right");

    historyGraph.setVisible(true);
    eqGraph.setVisible(in);
    bandControls.setVisible(in);
    enableEQButton.setVisible(in);
    transferCurve->setVisible(resp);

    const bool peak = compressor->getMidiParam(CP::usePeakIndex)->getValue() != 0.0f;
    peakButton.setToggleState(peak, juce::dontSendNotification);
    rmsButton.setToggleState(!peak, juce::dontSendNotification);

    auditionButton.setVisible(in);
    for (juce::Component* c : {(juce::Component*) &peakButton, (juce::Component*) &rmsButton, (juce::Component*) sliders[CP::kneeIndex], (juce::Component*) sliders[CP::lookaheadIndex]})
        c->setVisible(resp);

    for (juce::Component* c : {(juce::Component*) &softButton, (juce::Component*) &tradButton, (juce::Component*) &tapeButton, (juce::Component*) &shaperLED})
        c->setVisible(false);

    // Called directly because a change of view alters the layout without altering the size, so
    // JUCE would not call it. It has to follow the visibility changes above: in a small window the
    // curve was just hidden with the response view off, and resized_mini shows it again.
    resized();
    // Needed because the titles drawn in paint depend on which children are visible.
    repaint();
}

// Reduced layout with the history graph over the full area and the transfer curve below its
// separator. The graph starts 17 pixels off the left edge and is widened by the same amount, so
// its right edge still meets w. With h = 200 and a separator of 0.5, the curve starts at 110 and
// is 90 high.
void CompressorUI::resized_mini()
{
    const int w = getWidth(), h = getHeight();
    historyGraph.setBounds(-17, 0, w + 17, h);
    historyGraph.toFront(false);
    const int t = (int) (historyGraph.separator * (float) h + 10.0f);
    transferCurve->setBounds(0, t, w, h - t);
    transferCurve->setVisible(true);
    // Raised after the history graph, which would otherwise cover it.
    transferCurve->toFront(false);
}

void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the children keep their previous bounds.
    if (w < 150 || h < 100)
        return;
    // Being short in either direction is enough to select the mini layout.
    if (w < fullWidth || h < fullHeight)
    {
        resized_mini();
        return;
    }
    // The width is treated as twelve columns; the outer two hold the meters and view buttons, and
    // the graphs sit between them.
    const float u = (float) w / 12.0f;
    const bool resp = responseButton.getToggleState(), in = inputButton.getToggleState();

    // Undoes the forced visibility from resized_mini when the window grows back to full size.
    transferCurve->setVisible(resp);
    inMeter.setBounds(box(u / 6, 4, 2 * u / 3, (float) h / 2));
    responseButton.setBounds(box(u / 3 + 10, (float) h - 44, 2 * u / 3 - 15, 20));
    inputButton.setBounds(box(u / 3 + 10, (float) h - 24, 2 * u / 3 - 15, 20));
    // The input view gives these controls no bounds, so they are hidden there instead of staying
    // where the last view put them.
    for (int index : {(int) CP::thresholdIndex, (int) CP::ratioIndex, (int) CP::attackIndex, (int) CP::releaseIndex})
        sliders[index]->setVisible(!in);
    autoReleaseButton.setVisible(!in);
    // The makeup button and mix knob below are stacked from this meter's bottom edge, so it must
    // be placed first.
    outMeter.setBounds(box((float) w - 5 * u / 6, 4, 2 * u / 3, (float) h / 2));
    autoMakeupButton.setBounds(box((float) w - 5 * u / 6, (float) outMeter.getBottom() + 4, 2 * u / 3, 15));
    sliders[CP::mixIndex]->setBounds(box((float) w - 5 * u / 6, (float) autoMakeupButton.getBottom() + 4, 2 * u / 3, 50));

    if (!in && !resp)
        layoutHistoryView(w, h, u);
    if (in)
        layoutInputView(w, h, u);
    if (resp)
        layoutResponseView(w, h, u);
}

void CompressorUI::layoutHistoryView(int w, int, float u)
{
    historyGraph.setBounds(box(u, 0, (float) w - 2 * u, (float) getHeight()));
    // The graph fills the full height here, so it goes behind the knobs that lie on top of it.
    historyGraph.toBack();
    // Knob size follows the graph's width plus height. For w = 1200 and h = 600 the graph is 1000
    // by 600, so k is 133 and the knobs start at x = 334, 467, 600 and 706. Release begins at 0.8
    // of a knob past attack, so those two boxes overlap slightly.
    const int k = (historyGraph.getWidth() + historyGraph.getHeight()) / 12;
    const int y = historyGraph.getBottom() - k - 4;
    const int c = w / 2;
    sliders[CP::thresholdIndex]->setBounds(c - 2 * k, y, k, k);
    sliders[CP::ratioIndex]->setBounds(c - k, y, k, k);
    sliders[CP::attackIndex]->setBounds(c, y, k, k - 10);
    auto* release = sliders[CP::releaseIndex];
    release->setBounds(box((float) c + 0.8f * (float) k, (float) y, (float) k, (float) (k - 10)));
    autoReleaseButton.setBounds(release->getX() + release->getWidth() / 4, release->getBottom() - 3, release->getWidth() / 2, 15);
    const int xs = (int) ((float) w - u - 8), sw = (int) ((u + 8) / 3), sy = release->getBottom() - 15;
    softButton.setBounds(xs, sy, sw, 20);
    tradButton.setBounds(softButton.getRight(), sy, sw, 20);
    tapeButton.setBounds(tradButton.getRight(), sy, sw, 20);
    shaperLED.setBounds(w - 12, sy - 13, 9, 9);
}

void CompressorUI::layoutInputView(int w, int h, float u)
{
    const int twoThirds = 2 * h / 3;
    historyGraph.setBounds(box(u, 0, (float) w - 2 * u, (float) twoThirds));
    historyGraph.toBack();
    // The 18 pixel gap leaves room for the 12 pixel title that paint draws above the filter graph.
    // For h = 600 the history graph ends at 400 and the filter graph runs from 418 to 585.
    const int b = twoThirds + 18;
    eqGraph.setBounds(box(3 * u + 4, (float) b, 8 * u - 8, (float) (h - b - 15)));
    bandControls.setBounds(box(3 * u + 4, (float) h - 19, 8 * u - 4, 15));
    enableEQButton.setBounds(eqGraph.getX() + 5, eqGraph.getY() + 5, 15, 15);
    enableEQButton.toFront(false);
    const float x0 = u + 4, cw = 2 * u - 8;
    sidechainCombo.setBounds(box(x0, (float) eqGraph.getY(), cw, 15));
    auditionButton.setBounds(box(x0, (float) sidechainCombo.getBottom(), cw, 15));
    // The extra 23 pixels hold the title painted above this button.
    midSideButton.setBounds(box(x0, (float) auditionButton.getBottom() + 23, cw, 15));
    const float row = (float) midSideButton.getBottom();
    sliders[CP::stereoLinkIndex]->setBounds(box(x0, row, cw, 15));
    // The buttons form a grid in the second and third thirds of the column. The first third stays
    // empty because paint writes the row labels there, one button width to the left.
    midByMidButton.setBounds(box(x0 + cw / 3, row, cw / 3, 15));
    midBySideButton.setBounds(box(x0 + 2 * cw / 3, row, cw / 3, 15));
    sideByMidButton.setBounds(box(x0 + cw / 3, row + 15, cw / 3, 15));
    sideBySideButton.setBounds(box(x0 + 2 * cw / 3, row + 15, cw / 3, 15));
    const int xs = (int) ((float) w - u - 8), sw = (int) ((u + 8) / 3), sy = (int) (8 * u);
    softButton.setBounds(xs, sy, sw, 20);
    tradButton.setBounds(softButton.getRight(), sy, sw, 20);
    tapeButton.setBounds(tradButton.getRight(), sy, sw, 20);
    shaperLED.setBounds(w - 12, sy - 13, 9, 9);
}

void CompressorUI::layoutResponseView(int w, int h, float u)
{
    historyGraph.setBounds(box(u, 0, (float) w - 2 * u, (float) (h - 84)));
    historyGraph.toBack();
    // Lines the curve's box up with the history graph's level scale, its top at 0 dB and its
    // bottom at -60 dB. The graph must have its new bounds before this, since the curve is placed
    // from them.
    const float l0 = historyGraph.get_Y_for_dB(0.0f), l60 = historyGraph.get_Y_for_dB(-60.0f);
    transferCurve->setBounds(box((float) historyGraph.getX() + 20, (float) historyGraph.getY() + l0, 0.66f * (float) historyGraph.getWidth(), l60 - l0));
    const int k = (historyGraph.getWidth() + historyGraph.getHeight()) / 15;
    const float kf = (float) k;
    // All controls beneath hang from the curve's bottom edge, and several are placed from the knob
    // before them, so the order of these statements matters.
    const float r = (float) transferCurve->getBottom();
    sliders[CP::lookaheadIndex]->setBounds(box(u + 16, r + 16, kf, kf - 10));
    auto* knee = sliders[CP::kneeIndex];
    knee->setBounds(box(u + 16 + 0.8f * kf, r + 16, kf, kf - 10));
    auto* threshold = sliders[CP::thresholdIndex];
    threshold->setBounds(box((float) knee->getRight() + 8, r + 8, kf, kf));
    auto* ratio = sliders[CP::ratioIndex];
    ratio->setBounds(box((float) threshold->getX() + 0.9f * kf, r + 8, kf, kf));
    auto* attack = sliders[CP::attackIndex];
    attack->setBounds(box((float) ratio->getRight() + 8, r + 16, kf, kf - 10));
    auto* release = sliders[CP::releaseIndex];
    release->setBounds(box((float) attack->getX() + 0.75f * kf, r + 16, kf, kf - 10));
    autoReleaseButton.setBounds(release->getX() + release->getWidth() / 4, release->getBottom() - 3, release->getWidth() / 2, 15);
    const int x4 = 3 * w / 4;
    const int bw = (int) (u - 4);
    const int ri = (int) r;
    // Two by two grid, with compress above down and expand above up. The 20 pixel offset, like the
    // 16 before the detector pair, leaves space for a painted title.
    compressButton.setBounds(x4, ri + 20, bw, 15);
    expandButton.setBounds(x4 + bw, ri + 20, bw, 15);
    downButton.setBounds(x4, ri + 35, bw, 15);
    upButton.setBounds(x4 + bw, ri + 35, bw, 15);
    peakButton.setBounds(x4, downButton.getBottom() + 16, bw, 15);
    rmsButton.setBounds(x4 + bw, downButton.getBottom() + 16, bw, 15);
    const int xs = (int) ((float) w - u - 8), sw = (int) ((u + 8) / 3), sy = peakButton.getY();
    softButton.setBounds(xs, sy, sw, 20);
    tradButton.setBounds(softButton.getRight(), sy, sw, 20);
    tapeButton.setBounds(tradButton.getRight(), sy, sw, 20);
    shaperLED.setBounds(w - 12, sy - 13, 9, 9);
}

void CompressorUI::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 300 || h < 300)
        return;
    refreshColors();
    const float u = (float) w / 12.0f;
    // The panel is measured from the response button, so it follows the layout. For h = 600 that
    // button is at 556, and the panel runs from 532 to 600, enclosing the title and both view
    // buttons.
    const float R = (float) responseButton.getY();
    g.setColour(findColour(StyleSheet::panelColourId));
    g.fillRoundedRectangle(u / 3, R - 24, 2 * u / 3 + 20, 68, 4.0f);
    g.fillRect(u, 0.0f, (float) w - 2 * u, (float) h);
    paintHeader2(g, this, "Views", {u / 3, R - 20, 2 * u / 3, 15});

    const juce::String viewName = inputButton.getToggleState() ? "Input" : responseButton.getToggleState() ? "Response"
                                                                                                           : "";
    if (viewName.isNotEmpty())
    {
        // Restores the unrotated context at the end of this block; without it the titles drawn
        // below would be turned as well.
        juce::Graphics::ScopedSaveState state(g);
        // A quarter turn anticlockwise about a point near the bottom left corner. The text's left
        // edge, 2.5 pixels right of the pivot, ends up 2.5 above it, so the name reads upward
        // along the left margin.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, 11.5f, (float) h - 11.5f));
        g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.5f));
        g.setFont(juce::Font(15.0f, juce::Font::italic));
        g.drawText(viewName, 14, h - 19, 68, 15, juce::Justification::centredLeft, true);
    }

    // Draws a title in the 12 pixels above a control, and only while that control is visible. A
    // width factor of 2 stretches it across a pair of equally wide buttons.
    auto header = [&](const juce::Component& c, const juce::String& title, int widthFactor)
    {
        if (c.isVisible())
            paintHeader2(g, this, title, juce::Rectangle<int>(c.getX(), c.getY() - 12, c.getWidth() * widthFactor, 12).toFloat());
    };
    header(compressButton, "Mode", 2);
    header(sidechainCombo, "Trigger", 1);
    header(eqGraph, "Input Filter", 1);
    header(midSideButton, "Stereo", 1);
    header(peakButton, "Detector", 2);

    // One button stands for all four, because refreshUI shows and hides them together.
    if (midByMidButton.isVisible())
    {
        g.setColour(findColour(StyleSheet::textColourId));
        g.setFont(juce::Font(10.0f, juce::Font::italic));
        const int bw = midByMidButton.getWidth();
        g.drawText("M -> ", midByMidButton.getX() - bw, midByMidButton.getY(), bw, 15, juce::Justification::centred, true);
        g.drawText("S  -> ", sideByMidButton.getX() - bw, sideByMidButton.getY(), bw, 15, juce::Justification::centred, true);
    }
}
