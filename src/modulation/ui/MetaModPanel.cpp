/*
 * Shows the processor's meta modulators as a collapsible grid of knobs and lets the user link them
 * to other controls. The processor's list is copied under its lock, and the knobs are rebuilt only
 * when that list has changed. Mouse presses from the whole application arrive through a global
 * listener: one on a knob of this panel focuses it, and while link mode is on, a press can link
 * the focused modulator to the slider it hits. Link mode and the focused modulator live in shared
 * data, so the link button is repeatedly brought into line with them.
 */
#include "modulation/ui/MetaModPanel.h"

#include "framework/InternalPlugin.h"
#include "modulation/MetaMod.h"
#include "modulation/ui/ModLinking.h"
#include "modulation/ui/ModRow.h"
#include "modulation/ui/ModUISupport.h"
#include "ui/look/kit/QM_Slider.h"

MetaModPanel::MetaModPanel(InternalPlugin* p) : processor(p)
{
    modui::styleCollapseButton(collapseButton);
    collapseButton.onClick = [this]
    {
        collapsed = collapseButton.getToggleState();
        collapseButton.setButtonText(collapsed ? ">>" : "<<");
        layoutRow();
    };
    addAndMakeVisible(collapseButton);

    modui::styleLinkButton(linkButton, "Link this meta knob to a slider or knob");
    linkButton.onClick = [this]
    {
        if (!validKnobIndex(focusedKnob))
            return;
        shared->linkMode.store(linkButton.getToggleState());
        shared->linkColour = findColour(StyleSheet::textColourId);
        shared->setFocusedMod(mods[focusedKnob].get());
        updateLinkButtonVisibility();
    };
    // Added hidden, since it has nothing to act on until a knob has the focus.
    addChildComponent(linkButton);

    juce::Desktop::getInstance().addGlobalMouseListener(&globalPresses);
}

MetaModPanel::~MetaModPanel()
{
    // The desktop holds a plain pointer to the listener, which must be withdrawn before the member
    // is destroyed.
    juce::Desktop::getInstance().removeGlobalMouseListener(&globalPresses);
    knobs.clear();
}

// Returns a copy that holds references, so the modulators stay alive while the caller works
// without the lock.
juce::ReferenceCountedArray<AutoMod> MetaModPanel::currentList() const
{
    juce::ReferenceCountedArray<AutoMod> list;
    if (processor == nullptr)
        return list;
    const ModListLock::ScopedLockType sl(processor->metaModList.lock);
    list.addArray(processor->metaModList.mods);
    return list;
}

bool MetaModPanel::needsRebuild() const
{
    if (processor == nullptr)
        return false;
    const auto comparison = processor->metaModList.compareWith(builtFor);
    // Comparing does not wait for a busy list; the answer is no for now, and a later call can find
    // the change.
    if (comparison == ModList::Comparison::busy)
        return false;
    // The built flag makes the first build happen even if the list is empty and so equals
    // builtFor.
    return !built || comparison == ModList::Comparison::differs;
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;
    const auto list = currentList();
    bool same = built && list.size() == builtFor.size();
    // Compares the objects themselves and their order, so a reordered list also causes a rebuild.
    for (int i = 0; same && i < list.size(); ++i)
        same = list[i] == builtFor[i];
    if (same)
        return;

    // The knobs go first, because they are attached to parameters of the modulators released next.
    knobs.clear();
    mods.clear();
    builtFor = list;
    built = true;

    for (int j = 0; j < list.size(); ++j)
    {
        auto* meta = dynamic_cast<MetaMod*>(list[j].get());
        if (meta == nullptr || meta->metaParam == nullptr)
            continue;
        // Filled together with knobs, so one index serves both arrays. The name uses the list
        // position instead: if the second of three entries is skipped, the knobs are called Meta 1
        // and Meta 3.
        mods.add(meta);
        auto* knob = knobs.add(new QM_Slider(meta->metaParam));
        knob->forceKnob = true;
        const juce::String name = "Meta " + juce::String(j + 1);
        if (knob->getName() != name)
        {
            knob->setName(name);
            knob->refreshLabel();
        }
        addAndMakeVisible(knob);
    }
    resized();
}

void MetaModPanel::layoutRow()
{
    resized();
    // Collapsing concerns the surrounding strip too, so it is laid out again as well.
    if (auto* row = ModRow::findIn(getParentComponent()))
        row->resized();
}

void MetaModPanel::setCollapsed(bool shouldBeCollapsed)
{
    collapsed = shouldBeCollapsed;
    collapseButton.setToggleState(shouldBeCollapsed, juce::dontSendNotification);
    layoutRow();
}

AutoMod* MetaModPanel::getFocusedMod() const
{
    return validKnobIndex(focusedKnob) ? mods[focusedKnob].get() : nullptr;
}

void MetaModPanel::updateLinkButtonVisibility()
{
    if (!validKnobIndex(focusedKnob))
    {
        linkButton.setVisible(false);
        return;
    }
    linkButton.setVisible(!collapsed);
    // Lit only while link mode is on for this very knob's modulator, as link mode may be on for a
    // different one. No notification is sent, so onClick does not run and change the shared state.
    linkButton.setToggleState(shared->linkMode.load() && shared->focusedMod.get() == mods[focusedKnob].get(),
                              juce::dontSendNotification);
}

void MetaModPanel::resized()
{
    const auto r = getLocalBounds();
    collapseButton.setBounds(2, 2, 16, 16);
    if (collapsed)
    {
        for (auto* k : knobs)
            k->setVisible(false);
        linkButton.setVisible(false);
        return;
    }
    const int W = r.getWidth(), H = r.getHeight(), X = r.getX(), Y = r.getY();
    linkButton.setBounds(W - 18, 2, 16, 16);

    const int n = knobs.size();
    const int b = juce::jmax(H - 8, 0);
    const int h0 = juce::jmin(b, 22);
    // Two knobs per row, rounded up: five knobs need three rows.
    const int rows = juce::jmax(1, (n + 1) / 2);
    const int c = (b - h0) / rows;
    const int d = juce::jmax(W - 8, 0) / 2;
    // Each knob is a square of 30 to 50 px, centred in its cell by f and g. With four knobs at 108
    // x 150, cells are 50 x 60 and e is 42, so f is 4 and g is 9; the first knob sits at (8, 35)
    // and the fourth at (58, 95).
    const int e = juce::jlimit(30, 50, juce::jmin(c, d) - 8);
    const int f = (d - e) / 2;
    const int g = (c - e) / 2;
    const int top = h0 + Y + 4;

    if (n > 0)
        for (int i = 0; i < n; ++i)
        {
            knobs[i]->setBounds(d * (i % 2) + X + 4 + f, c * (i / 2) + top + g, e, e);
            knobs[i]->setVisible(true);
        }

    if (validKnobIndex(focusedKnob))
        updateLinkButtonVisibility();
    else
        linkButton.setVisible(false);
}

void MetaModPanel::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const auto text = findColour(StyleSheet::textColourId);
    g.setFont(modui::stripFont());
    if (collapsed)
    {
        g.setColour(findColour(StyleSheet::outlineColourId).withBrightness(0.3f));
        g.fillRoundedRectangle(r, 3.0f);
        juce::Graphics::ScopedSaveState save(g);
        // Turns the text a quarter anticlockwise about the centre. The text box has the panel's
        // sides swapped, so after the turn it covers the panel exactly.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, r.getCentreX(), r.getCentreY()));
        g.setColour(text.withAlpha(0.5f));
        const auto area = juce::Rectangle<float>(0.0f, 0.0f, r.getHeight(), r.getWidth()).withCentre(r.getCentre());
        g.drawText("META", area, juce::Justification::centred, false);
        return;
    }
    g.setColour(findColour(StyleSheet::outlineColourId).withBrightness(0.25f));
    g.fillRoundedRectangle(r, 3.0f);
    if (validKnobIndex(focusedKnob) && focusedKnob < knobs.size() && knobs[focusedKnob]->isVisible())
    {
        g.setColour(text.withAlpha(0.15f));
        g.fillRoundedRectangle(knobs[focusedKnob]->getBounds().expanded(2).toFloat(), 3.0f);
    }
    g.setColour(text.withAlpha(0.5f));
    g.drawText("META", juce::Rectangle<int>(0, 4, getWidth(), juce::jmin(getHeight(), 14)), juce::Justification::centred, true);
}

void MetaModPanel::handleGlobalMouseDown(const juce::MouseEvent& e)
{
    if (collapsed)
    {
        // The button's own click expands the panel. Clearing its toggle state here first would
        // make that click collapse the panel again.
        if (e.originalComponent == &collapseButton)
            return;
        collapsed = false;
        collapseButton.setToggleState(false, juce::dontSendNotification);
        layoutRow();
        return;
    }

    const int own = knobs.indexOf(modlinking::findSlider(e.originalComponent));
    if (own >= 0)
    {
        focusedKnob = own;
        AutoMod* knobMod = validKnobIndex(own) ? mods[own].get() : nullptr;
        // Outside link mode a press on a knob only moves the focus, which decides what the link
        // button will link.
        if (!shared->linkMode.load())
        {
            if (knobMod != nullptr)
                shared->setFocusedMod(knobMod);
            updateLinkButtonVisibility();
            repaint();
            return;
        }
        // While linking, a press on the focused modulator's own knob is not passed on as a link
        // target. A different meta knob falls through and can be one.
        if (knobMod != nullptr && shared->focusedMod.get() == knobMod)
        {
            updateLinkButtonVisibility();
            repaint();
            return;
        }
    }

    // Another handler of this press may have ended link mode already: the button follows.
    if (!shared->linkMode.load())
    {
        updateLinkButtonVisibility();
        return;
    }
    // The counted pointer keeps the modulator alive throughout the link handling, even if the
    // shared focus changes.
    AutoMod::Ptr focused = shared->focusedMod.get();
    if (focused == nullptr)
        return;
    if (!modlinking::handleLinkPress(e, focused))
        return;
    // With a link modifier held, link mode stays on so that several controls can be linked in a
    // row; otherwise one handled press ends it and clears the focus.
    if (!modlinking::anyLinkModifier(e.mods))
    {
        shared->linkMode.store(false);
        shared->setFocusedMod(nullptr);
        linkButton.setToggleState(false, juce::dontSendNotification);
    }
    updateLinkButtonVisibility();
}

void MetaModPanel::GlobalPresses::mouseUp(const juce::MouseEvent&)
{
    modlinking::notePressEnded();
}
