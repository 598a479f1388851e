/*
 * Shows the processor's modulators as a strip of slots between a META panel on the left and a MIDI
 * panel on the right. The processor's lists decide what is shown: change messages and a polling
 * timer lead to rebuildEditors, which binds the slots to the non-MIDI modulators in order, and
 * resized then animates each slot to its open or closed width. Focus and link mode live in shared
 * data, so a press in one slot can close another, and a press on a knob elsewhere can link the
 * focused modulator.
 */
#include "modulation/ui/ModRow.h"

#include "framework/InternalPlugin.h"
#include "modulation/ui/MetaModPanel.h"
#include "modulation/ui/MidiModPanel.h"
#include "modulation/ui/ModLinkViewer.h"
#include "modulation/ui/ModLinking.h"
#include "modulation/ui/ModUISupport.h"
#include "ui/look/kit/QM_Slider.h"

namespace
{
// Four short vertical strokes: the look has no such icon, so the strip draws its own.
const juce::DrawablePath& fourStrokesIcon()
{
    // Built once on first use and then shared; the strokes stand at x = 2, 6, 10 and 14, each from
    // y = 5 to 15.
    static const juce::DrawablePath icon = []
    {
        juce::DrawablePath d;
        juce::Path p;
        for (int i = 0; i < 4; ++i)
        {
            p.startNewSubPath(2.0f + 4.0f * (float) i, 5.0f);
            p.lineTo(2.0f + 4.0f * (float) i, 15.0f);
        }
        d.setPath(p);
        return d;
    }();
    return icon;
}

void animateTo(juce::Component& c, juce::Rectangle<int> target)
{
    juce::Desktop::getInstance().getAnimator().animateComponent(&c, target, 1.0f, ModRow::animationMs, false, 1.0, 0.5);
}
} // namespace

//==================================================================================================
ModRow* ModRow::findIn(juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* row = dynamic_cast<ModRow*>(c))
            return row;
    return nullptr;
}

ModRow::ModRow(InternalPlugin* p) : processor(p)
{
    viewport.setName({});
    metaPanel = std::make_unique<MetaModPanel>(processor);
    midiPanel = std::make_unique<MidiModPanel>(processor);
    addAndMakeVisible(*metaPanel);
    addAndMakeVisible(*midiPanel);
    addAndMakeVisible(viewport);
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(false, true);

    content.addAndMakeVisible(addButton);
    addButton.onClick = [this]
    {
        if (processor == nullptr)
            return;
        processor->addMod(AutoMod::EMPTY);
        newSlotIndex = processor->modList.size() - 1;
        refreshUI();
    };
    addButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set("square", true);
    addButton.getProperties().set("alwaysOn", true);
    addButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
    addButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);

    addMouseListener(this, true);

    // This rebuild waits for the message loop, and the weak reference turns it into a no-op if the
    // row has been deleted by then.
    juce::WeakReference<ModRow> weak(this);
    juce::MessageManager::callAsync(
        [weak]
        {
            if (auto* row = weak.get())
                row->rebuildEditors();
        });

    setSize(430, 210);
    if (processor != nullptr)
        processor->modListBroadcaster.addChangeListener(this);
    shared->addChangeListener(this);
    startTimer(timerMs);
    refreshUI();
}

ModRow::~ModRow()
{
    // The timer and the listeners are stopped before anything is torn down, so none of their
    // callbacks meets a half-destroyed row.
    stopTimer();
    if (processor != nullptr)
        processor->modListBroadcaster.removeChangeListener(this);
    shared->removeChangeListener(this);
    removeMouseListener(this);
    midiPanel.reset();
    metaPanel.reset();
    viewport.setViewedComponent(nullptr, false);
    const juce::ScopedLock sl(slots.getLock());
    slots.clear();
}

int ModRow::getNumSlots() const
{
    const juce::ScopedLock sl(slots.getLock());
    return slots.size();
}

ModRow::ModContainer* ModRow::getSlot(int index) const
{
    const juce::ScopedLock sl(slots.getLock());
    return slots[index];
}

// Copies the list under its lock; the counted references keep the modulators alive after the lock
// is released. Slot numbers follow this filtered copy and not modList: with A, a MIDI modulator
// and B in the list, B has index 2 in modList but belongs to slot 1.
juce::ReferenceCountedArray<AutoMod> ModRow::slotModulators() const
{
    juce::ReferenceCountedArray<AutoMod> result;
    if (processor == nullptr)
        return result;
    const ModListLock::ScopedLockType sl(processor->modList.lock);
    for (auto* m : processor->modList.mods)
        if (m != nullptr && m->getType() != AutoMod::MIDI)
            result.add(m);
    return result;
}

// Matches slots to modulators by position: a slot is re-bound where its modulator differs, missing
// slots are appended and surplus ones are dropped from the end. Going from modulators A, B, C to
// A, C re-binds slot 1 to C and removes slot 2, while slot 0 keeps its editor.
void ModRow::rebuildEditors()
{
    ++rebuilds;
    const auto mods = slotModulators();

    for (int j = 0; j < mods.size(); ++j)
    {
        AutoMod::Ptr m = mods[j];
        ModContainer* slot = nullptr;
        {
            const juce::ScopedLock sl(slots.getLock());
            slot = slots[j];
        }
        if (slot != nullptr)
        {
            if (slot->getMod() != m.get())
                slot->setMod(m);
            continue;
        }
        slot = new ModContainer(m);
        ++slotsCreated;
        {
            const juce::ScopedLock sl(slots.getLock());
            slots.add(slot);
        }
        content.addAndMakeVisible(slot);
    }

    for (;;)
    {
        // Declared outside the locked block so that the slot is deleted after the lock is
        // released, and only once the content has let go of it.
        std::unique_ptr<ModContainer> last;
        {
            const juce::ScopedLock sl(slots.getLock());
            if (slots.size() <= mods.size())
                break;
            last.reset(slots.removeAndReturn(slots.size() - 1));
        }
        content.removeChildComponent(last.get());
    }

    {
        const juce::ScopedLock sl(slots.getLock());
        for (int i = 0; i < slots.size() && i < mods.size(); ++i)
        {
            const auto c = mods[i]->colour;
            slots[i]->setColour(juce::TextButton::buttonColourId, c);
            slots[i]->setColour(StyleSheet::mainColourId, c);
            slots[i]->rebuildColours(c);
        }
    }

    // Meta modulators are added only while the list is empty, so later rebuilds do not pile up
    // more; two plugin types get four, the others two.
    if (processor != nullptr && processor->metaModList.size() == 0)
    {
        const int count = (processor->INTERNAL_PLUGIN_TYPE == 33 || processor->INTERNAL_PLUGIN_TYPE == 34) ? 4 : 2;
        for (int i = 0; i < count; ++i)
            processor->addMetaMod();
    }

    metaPanel->rebuild();
    midiPanel->rebuild();
    resized();
    repaint();
}

bool ModRow::passesRefreshGate() const
{
    return modui::passesRefreshGate(*this, shared->uiAlive.load());
}

// Brings colours and layout up to date without creating or re-binding slots. Slots and modulators
// may differ in number until the next rebuild, so the colour loop stops at the shorter of the two.
void ModRow::refreshUI()
{
    if (!passesRefreshGate())
        return;

    const auto mods = slotModulators();
    {
        const juce::ScopedLock sl(slots.getLock());
        for (auto* slot : slots)
            slot->setVisible(true);
        addButton.setVisible(true);

        if (auto* added = slots[newSlotIndex]; added != nullptr && added->getMod() != nullptr)
            added->rebuildColours(added->getMod()->colour);

        for (int i = 0; i < slots.size() && i < mods.size(); ++i)
        {
            slots[i]->setColour(juce::TextButton::buttonColourId, mods[i]->colour);
            slots[i]->setColour(StyleSheet::mainColourId, mods[i]->colour);
            slots[i]->repaint();
        }
    }
    resized();
    repaint();
}

bool ModRow::isOpen(const ModContainer& slot) const
{
    // The null check matters: without it a slot with no modulator would match an empty focus and
    // count as open.
    return slot.isPinned() || (slot.getMod() != nullptr && shared->focusedMod.get() == slot.getMod());
}

void ModRow::resized()
{
    const int W = getWidth(), H = getHeight();
    int m = 0, d = 0;
    const bool hasMeta = processor != nullptr && processor->metaModList.size() > 0;
    const bool hasMidi = processor != nullptr && processor->midiModList.size() > 0;

    metaPanel->setVisible(hasMeta);
    if (hasMeta)
    {
        m = metaPanel->isCollapsed() ? collapsedWidth : metaWidth;
        metaPanel->setBounds(0, 0, m, H);
    }
    midiPanel->setVisible(hasMidi);
    if (hasMidi)
    {
        d = midiPanel->isCollapsed() ? collapsedWidth : midiWidth;
        midiPanel->setBounds(W - d, 0, d, H);
    }

    // The panels are placed first because the viewport gets what they leave, less a gap of 4
    // pixels on each side. A width of 430 with panels of 60 and 100 leaves 430 - 60 - 100 - 8 =
    // 262, starting at x = 64.
    viewport.setBounds(m + 4, 0, juce::jmax(0, W - m - d - 8), H);
    const int V = viewport.getWidth(), VH = viewport.getHeight();

    const juce::ScopedLock sl(slots.getLock());
    int L = addButtonWidth;
    for (auto* slot : slots)
        L += isOpen(*slot) ? openWidth + slotGap : closedWidth + slotGap;

    const int contentWidth = juce::jmax(V, L);
    content.setSize(contentWidth, VH);
    // When the row is wider than the view a horizontal scroll bar is needed, and its thickness is
    // taken off the slot height so that it covers no slot.
    const int S = juce::jmax(0, V < L ? VH - viewport.getScrollBarThickness() : VH);

    // Centres the row: with V = 300 and L = 200 it starts at 50. Once L reaches V the content is L
    // wide and the row starts at 0.
    int x = contentWidth / 2 - L / 2;
    for (auto* slot : slots)
    {
        const int w = isOpen(*slot) ? openWidth : closedWidth;
        const juce::Rectangle<int> target(x, 0, w, S);
        if (slot->getBounds() != target)
        {
            auto& animator = juce::Desktop::getInstance().getAnimator();
            if (!slot->getBounds().isEmpty())
                animateTo(*slot, target);
            else
            {
                // A slot with empty bounds has not been placed yet, so it jumps to its target and
                // does not grow out of the corner.
                animator.cancelAnimation(slot, false);
                slot->setBounds(target);
                slot->resized();
            }
        }
        x += w + slotGap;
    }
    addButton.setBounds(x, 0, addButtonWidth, S);
}

void ModRow::timerCallback()
{
    if (processor == nullptr)
        return;

    // Only tries the lock, so this check never waits for another thread. A busy lock counts as no
    // difference, which leaves the question to a later tick.
    auto metaCountDiffers = [this]
    {
        const ModListLock::ScopedTryLockType tl(processor->metaModList.lock);
        return tl.isLocked() && processor->metaModList.mods.size() != metaPanel->getNumKnobs();
    };

    bool rebuild = false;
    {
        const ModListLock::ScopedTryLockType tl(processor->modList.lock);
        if (!tl.isLocked())
        {
            // A full rebuild would wait for the busy lock: only the META column catches up.
            if (metaCountDiffers())
            {
                metaPanel->rebuild();
                resized();
            }
            return;
        }

        const juce::ScopedLock sl(slots.getLock());
        // k counts the non-MIDI modulators, in the order slotModulators gives them. Too few slots
        // show up as a null slot, too many as a k below the slot count.
        int k = 0;
        for (auto* m : processor->modList.mods)
        {
            if (m == nullptr || m->getType() == AutoMod::MIDI)
                continue;
            auto* slot = slots[k++];
            if (slot == nullptr || slot->getMod() != m || !slot->hasValidEditor())
            {
                rebuild = true;
                break;
            }
        }
        if (!rebuild && k != slots.size())
            rebuild = true;
    }
    // The list and slot locks taken above are released by now, so rebuildEditors can take them
    // itself.
    if (rebuild || metaCountDiffers() || metaPanel->needsRebuild() || midiPanel->needsRebuild())
        rebuildEditors();
}

void ModRow::changeListenerCallback(juce::ChangeBroadcaster*)
{
    rebuildEditors();
}

void ModRow::mouseDown(const juce::MouseEvent& e)
{
    // The press may have landed deep inside an editor, so the walk goes up from there to the slot.
    // A press outside the slots leaves the focus alone.
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (auto* slot = dynamic_cast<ModContainer*>(c))
        {
            shared->setFocusedMod(slot->getMod());
            return;
        }
}

void ModRow::paint(juce::Graphics& g)
{
    const auto panel = findColour(StyleSheet::panelColourId);
    g.setGradientFill(juce::ColourGradient(panel.withAlpha(0.0f), 0.0f, 0.0f, panel, 0.0f, (float) getHeight(), false));
    g.fillAll();
}

//==================================================================================================
ModRow::ModContainer::ModContainer(AutoMod::Ptr modulator) : mod(std::move(modulator))
{
    if (mod != nullptr)
        mod->addChangeListener(this);

    // A look of its own lets the slot and its children take on the modulator's colour without
    // tinting the neighbouring slots.
    ownLook = new StyleSheet();
    ownLookAlive = ownLook;
    ownLook->buildColors(mod != nullptr ? mod->colour : juce::Colours::yellow);
    ownLook->setColour(StyleSheet::deepBackgroundColourId,
                       ownLook->findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.33f));
    setLookAndFeel(ownLook);

    makeEditor();

    io.setTooltip("Enable/Disable Modulator");
    clear.setTooltip("Clear/Remove Modulator");
    link.setTooltip("Link\nLink this mod to a slider or knob");
    pin.setTooltip("Pin Modulator open");
    showLinks.setTooltip("Show Links\nView all parameters linked to this modulator");
    io.setClickingTogglesState(true);
    link.setClickingTogglesState(true);
    pin.setClickingTogglesState(true);
    pin.setToggleState(true, juce::dontSendNotification);
    for (auto* b : {&io, &clear, &link, &showLinks, &pin})
    {
        b->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(*b);
    }
    rebuildColours(mod != nullptr ? mod->colour : juce::Colours::yellow);
    if (auto* look = modui::defaultLook())
    {
        auto cross = std::make_unique<juce::DrawablePath>(look->closeIcon);
        clear.setImages(cross.get());
    }

    io.onClick = [this]
    { onIOClicked(); };
    clear.onClick = [this]
    { onClearClicked(); };
    link.onClick = [this]
    { onLinkClicked(); };
    pin.onClick = [this]
    { onPinClicked(); };
    showLinks.onClick = [this]
    { onShowLinksClicked(); };

    // A press on a knob outside the slot has to be heard here too, since that is how a link gets
    // its target.
    juce::Desktop::getInstance().addGlobalMouseListener(&globalPresses);
    // Hover over the editor or a button counts as hover over the slot.
    addMouseListener(this, true);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    setColour(StyleSheet::mainColourId, mod != nullptr ? mod->colour : juce::Colours::yellow);

    io.setVisible(false);
    clear.setVisible(false);
    link.setVisible(false);
    for (auto* b : {&io, &clear, &link, &pin})
        b->setAlpha(0.0f);
    setMod(mod);
}

ModRow::ModContainer::~ModContainer()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(&globalPresses);
    removeMouseListener(this);
    juce::Desktop::getInstance().getAnimator().cancelAnimation(this, false);
    if (mod != nullptr)
        mod->removeChangeListener(this);
    // The editor goes while the slot still holds its modulator, and the look only after the
    // component has stopped using it.
    editor.reset();
    setLookAndFeel(nullptr);
    if (auto* own = look())
    {
        // Our own reference goes first: a look is deleted with no reference left to it.
        ownLookAlive = nullptr;
        delete own;
    }
}

void ModRow::ModContainer::makeEditor()
{
    if (editor != nullptr)
        removeChildComponent(editor.get());
    editor.reset();
    if (mod == nullptr)
        return;
    editor.reset(mod->getEditor());
    if (editor != nullptr)
    {
        ++editorsMade;
        addAndMakeVisible(*editor);
        editor->toBack();
    }
}

// With the modulator it already has, the slot leaves its listener registration as it is, so none
// is added twice, but the editor is still made anew and the toggles are set from the modulator.
void ModRow::ModContainer::setMod(AutoMod::Ptr modulator)
{
    if (mod != modulator)
    {
        if (mod != nullptr)
            mod->removeChangeListener(this);
        mod = std::move(modulator);
        if (mod != nullptr)
            mod->addChangeListener(this);
    }
    makeEditor();
    io.setToggleState(isActive(), juce::dontSendNotification);
    clear.setToggleState(mod != nullptr && mod->getType() != AutoMod::EMPTY, juce::dontSendNotification);
    resized();
    repaint();
}

void ModRow::ModContainer::rebuildColours(juce::Colour c)
{
    if (auto* own = look())
    {
        own->buildColors(c);
        // A component ignores a look it already has, so the look is taken off and set again to
        // make the children pick up the new colours.
        setLookAndFeel(nullptr);
        setLookAndFeel(own);
    }

    // off is a dulled form of the colour, and on lies 65 percent of the way back to it: a channel
    // of 100 in off and 200 in c gives about 165.
    const auto off = c.withBrightness(0.66f).withSaturation(0.25f);
    const auto on = off.interpolatedWith(c, 0.65f);
    if (auto* look = modui::defaultLook())
    {
        modui::setStrokedImages(io, look->powerIcon, off, on, 1.2f, 1.4f);
        modui::setStrokedImages(link, look->linkIcon, off, on, 2.3f, 2.5f);
        modui::setStrokedImages(pin, look->pinIcon, off, on, 1.5f, 1.7f);
    }
    modui::setStrokedImages(showLinks, fourStrokesIcon(), off, on, 1.5f, 1.7f);
}

bool ModRow::ModContainer::isActive() const
{
    return mod != nullptr && mod->isEnabled() && mod->getType() != AutoMod::EMPTY;
}

bool ModRow::ModContainer::isFocused() const
{
    return mod != nullptr && getRow() != nullptr && shared->focusedMod.get() == mod.get();
}

bool ModRow::ModContainer::hasValidEditor() const
{
    if (editor == nullptr)
        return false;
    // A closed slot passes with any editor, since resized hides it anyway. The checks below
    // concern open slots, and one that is still animating may be narrow for the moment.
    if (!isFocused() && !isPinned())
        return true;
    if (getWidth() <= 239 && !juce::Desktop::getInstance().getAnimator().isAnimating(const_cast<ModContainer*>(this)))
        return false;
    if (!editor->isVisible() || editor->getWidth() == 0 || editor->getHeight() == 0)
        return false;
    return editor->getAlpha() >= 0.1f;
}

bool ModRow::ModContainer::isMouseOverSlot() const
{
    // The component under each pointer, as the last mouse event left it (not a fresh query of the
    // pointer's position, which events delivered through the window's peer do not move).
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under == this || isParentOf(under))
            return true;
    return false;
}

void ModRow::ModContainer::updateButtonVisibility()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    const bool active = isActive();
    const bool builtIn = mod != nullptr && mod->builtIn;
    if (isMouseOverSlot())
    {
        for (auto* b : {&io, &clear, &link, &showLinks, &pin})
            animator.cancelAnimation(b, false);
        const bool shown = isFocused() || isPinned();
        io.setVisible(shown);
        link.setVisible(shown && active);
        showLinks.setVisible(shown && active);
        pin.setVisible(shown && active);
        // link needs an active modulator and clear an inactive one, so these two, which resized
        // puts in the same place, are not shown together here.
        clear.setVisible(shown && !active && !builtIn);
        clear.setToggleState(mod != nullptr && mod->getType() != AutoMod::EMPTY, juce::dontSendNotification);
        for (auto* b : {&io, &clear, &link, &showLinks, &pin})
            b->setAlpha(1.0f);
        return;
    }

    auto fadeOut = [&animator](juce::Component& c)
    {
        // fadeOut also hides the component, so the visibility check keeps repeated calls from
        // starting the fade again.
        if (c.isVisible() && c.getAlpha() > 0.0f)
            animator.fadeOut(&c, 500);
    };
    fadeOut(io);
    fadeOut(clear);
    // The link button goes off once its modulator has lost the focus. While it stays on for an
    // active modulator it is spared the fade.
    if (link.getToggleState() && (mod == nullptr || shared->focusedMod.get() != mod.get()))
        link.setToggleState(false, juce::dontSendNotification);
    if (!(link.getToggleState() && active))
        fadeOut(link);
    fadeOut(showLinks);
    fadeOut(pin);
}

void ModRow::ModContainer::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (H < minHeight || W < minWidth || mod == nullptr)
        return;

    const bool focused = isFocused(), active = isActive();
    auto base = findColour(StyleSheet::outlineColourId);
    base = focused ? base.withBrightness(0.4f).withSaturation(0.6f) : base.withBrightness(0.2f).withSaturation(0.3f);
    // An inactive modulator dims the base further: an unfocused brightness of 0.2 becomes 0.12.
    if (!active)
        base = base.withMultipliedSaturation(0.6f).withMultipliedBrightness(0.6f);

    g.setGradientFill(juce::ColourGradient(base, 0.0f, 0.0f, base.withBrightness(0.1f), 0.0f, (float) H, false));
    g.fillRoundedRectangle(1.0f, 1.0f, (float) W - 2.0f, (float) H - 2.0f, 4.0f);

    g.setColour(base.withLightness(0.6f).withAlpha(active ? 0.7f : 0.33f));
    g.setFont(modui::stripFont());
    g.drawText(mod->getName().toUpperCase(), 0, 4, W, 12, juce::Justification::centred, true);

    if (!focused && active && !isPinned())
    {
        auto graph = makeMiniGraph(mod->getLatestData());
        if (!graph.isEmpty())
        {
            g.setColour(mod->colour);
            g.strokePath(graph, juce::PathStrokeType(1.33f));
        }
    }
}

juce::Path ModRow::ModContainer::makeMiniGraph(const juce::Array<float>& values) const
{
    juce::Path p;
    if (values.isEmpty())
        return p;
    // The points at 1 and -1 draw nothing but stretch the bounds to the full range, so a signal of
    // 0.1 stays small and is not blown up to fill the area. Values are negated because y grows
    // downwards.
    p.startNewSubPath(0.0f, 1.0f);
    p.startNewSubPath(0.0f, -1.0f);
    p.startNewSubPath(0.0f, -values[0]);
    for (int i = 1; i < values.size(); ++i)
        p.lineTo((float) i, -values[i]);
    const auto b = p.getBounds();
    // A single value gives a path without width, which cannot be scaled and ends here. Written as
    // a negated test, the condition also catches bounds that are not numbers.
    if (!(b.getWidth() > 0.0f && b.getHeight() > 0.0f))
        return {};
    const int half = getHeight() / 2;
    // Scales each axis on its own into the lower half of the slot. At a height of 200 the area
    // runs from y = 94 to 186, so with all values between -1 and 1, a value of 0.5 lands at 94 +
    // 92 x 0.25 = 117.
    p.applyTransform(p.getTransformToScaleToFit(juce::Rectangle<float>(4.0f, (float) half - 6.0f, (float) getWidth() - 8.0f,
                                                                       (float) half - 8.0f),
                                                false));
    return p;
}

void ModRow::ModContainer::resized()
{
    const int W = getWidth(), H = getHeight();
    io.setBounds(3, 3, buttonSize, buttonSize);
    pin.setBounds(20, 3, buttonSize, buttonSize);
    showLinks.setBounds(W - 37, 3, buttonSize, buttonSize);
    link.setBounds(W - 20, 3, buttonSize, buttonSize);
    clear.setBounds(W - 20, 3, buttonSize, buttonSize);

    if (editor != nullptr)
    {
        const bool open = isFocused() || isPinned();
        editor->setVisible(open);
        if (open)
        {
            editor->setAlpha(1.0f);
            editor->repaint();
        }
        // Leaves 22 pixels above the editor and 2 below: at a height of 200 it is 176 high and
        // ends at 198. The limit of 0 keeps the size from going negative in a very small slot.
        editor->setBounds(4, 22, juce::jmax(0, W - 8), juce::jmax(0, H - 24));
    }
}

void ModRow::ModContainer::changeListenerCallback(juce::ChangeBroadcaster*)
{
    io.setToggleState(isActive(), juce::dontSendNotification);
    updateButtonVisibility();
    resized();
    repaint();
}

void ModRow::ModContainer::onIOClicked()
{
    // The button has flipped its own toggle before onClick runs, so the state read here is the
    // wanted one.
    if (mod != nullptr && mod->isEnabled() != io.getToggleState())
        mod->setEnabled(io.getToggleState());
    updateButtonVisibility();
    repaint();
}

// Works in two stages: a press on a filled slot turns its modulator into an EMPTY one and gives up
// the focus, and a press on an EMPTY slot removes it from the list. The index is looked up in
// modList because slot numbers skip MIDI modulators.
void ModRow::ModContainer::onClearClicked()
{
    auto* row = getRow();
    if (row == nullptr || mod == nullptr || mod->builtIn || row->getProcessor() == nullptr)
        return;
    auto* processor = row->getProcessor();
    const int index = processor->modList.indexOf(mod.get());
    if (mod->getType() != AutoMod::EMPTY)
    {
        if (index >= 0)
            processor->setMod(index, AutoMod::EMPTY);
        if (shared->focusedMod.get() == mod.get())
            shared->setFocusedMod(nullptr);
        // The slot may be re-bound or deleted by the rebuild: nothing after this call.
        juce::Component::SafePointer<ModRow> safeRow(row);
        row->rebuildEditors();
        return;
    }
    if (index >= 0)
        processor->removeMod(index);
}

void ModRow::ModContainer::onLinkClicked()
{
    shared->linkMode.store(link.getToggleState());
    if (mod != nullptr)
        shared->linkColour = mod->colour;
    // The modulator takes the focus whether link mode went on or off; while it is on,
    // handleGlobalMouseDown links only for the focused modulator.
    shared->setFocusedMod(mod.get());
    updateButtonVisibility();
}

void ModRow::ModContainer::onPinClicked()
{
    auto* row = getRow();
    if (row == nullptr)
        return;
    // Unpinning a focused slot must also drop the focus, or isOpen would still hold it open.
    // focusedMod is written directly here, so the row is laid out by hand.
    if (!pin.getToggleState() && mod != nullptr && shared->focusedMod.get() == mod.get())
    {
        shared->focusedMod = nullptr;
        row->resized();
    }
}

void ModRow::ModContainer::onShowLinksClicked()
{
    auto* row = getRow();
    if (row == nullptr || mod == nullptr)
        return;
    auto* viewer = new ModLinkViewer(row->getProcessor(), mod);
    viewer->setVisible(true);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // Puts the pointer 10 pixels inside the window, because the viewer closes itself when the
    // mouse stays outside: with the pointer at (500, 300) the corner is at (490, 290). The viewer
    // also deletes itself, so no pointer to it is kept.
    viewer->setBounds(mouse.x - 10, mouse.y - 10, viewer->getWidth(), viewer->getHeight());
    viewer->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    // Comes after addToDesktop because a component has to be showing before it can take the focus.
    viewer->grabKeyboardFocus();
}

void ModRow::ModContainer::handleGlobalMouseDown(const juce::MouseEvent& e)
{
    // Only a press on the slot's bare surface counts here; one on a child has that child as its
    // original component and reaches the row's mouseDown.
    if (e.originalComponent == this && getRow() != nullptr && mod != nullptr && shared->focusedMod.get() != mod.get())
    {
        shared->setFocusedMod(mod.get());
        updateButtonVisibility();
    }

    if (!shared->linkMode.load() || mod == nullptr || shared->focusedMod.get() != mod.get())
        return;
    if (!modlinking::handleLinkPress(e, mod))
        return;
    // With a modifier held, link mode stays on, so the next press can change another link.
    if (modlinking::anyLinkModifier(e.mods))
        return;

    // The button has to be off before onLinkClicked runs, since that call copies its state into
    // link mode. The same call then gives the focus back to this modulator, so the slot stays
    // open.
    shared->linkMode.store(false);
    shared->setFocusedMod(nullptr);
    link.setToggleState(false, juce::dontSendNotification);
    onLinkClicked();
    link.repaint();
    updateButtonVisibility();
}

void ModRow::ModContainer::GlobalPresses::mouseUp(const juce::MouseEvent&)
{
    // Each slot has such a listener, so one release is reported once per slot; until a release is
    // counted, claimPress treats further handlers as hearing the same press.
    modlinking::notePressEnded();
}
