/*
 * Builds and runs the column of MIDI source buttons, with one curve editor and one link button
 * serving whichever modulator is focused. rebuild() copies the processor's MIDI list into
 * builtFor, focuses its first entry and creates the controls; from then on onSourceClicked() moves
 * the focus and hands the editor another curve. Link mode and its modulator live in the shared
 * data, so the link button mirrors them. A listener on the whole desktop sees presses outside the
 * panel too, which is how a knob elsewhere gets linked.
 */
#include "modulation/ui/MidiModPanel.h"

#include "framework/InternalPlugin.h"
#include "modulation/MidiMod.h"
#include "modulation/ui/CurveEditor.h"
#include "modulation/ui/ModLinking.h"
#include "modulation/ui/ModRow.h"
#include "modulation/ui/ModUISupport.h"
#include "ui/look/kit/QM_Slider.h"

const char* const MidiModPanel::sourceNames[numSources] = {"Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release"};

namespace
{
// The index is a position in sourceNames, so 5 (Release) lands in the default case. The pointer
// refers to an icon the style sheet owns; rebuild() therefore takes recoloured copies and leaves
// the original alone.
const juce::DrawablePath* sourceIcon(StyleSheet& look, int index)
{
    switch (index)
    {
        case 0:
            return &look.barArrowDownIcon;
        case 1:
            return &look.verticalArrowsIcon;
        case 2:
            return &look.horizontalArrowsIcon;
        case 3:
            return &look.arrowUpIcon;
        case 4:
            return &look.noteIcon;
        default:
            return &look.ringIcon;
    }
}
} // namespace

MidiModPanel::MidiModPanel(InternalPlugin* p) : processor(p)
{
    modui::styleCollapseButton(collapseButton);
    collapseButton.onClick = [this]
    {
        collapsed = collapseButton.getToggleState();
        collapseButton.setButtonText(collapsed ? "<<" : ">>");
        layoutRow();
    };
    addAndMakeVisible(collapseButton);

    modui::styleLinkButton(linkButton, "Link this MIDI mod to a slider or knob");
    linkButton.onClick = [this]
    {
        if (focused == nullptr)
            return;
        // The shared focus is set whether the button went on or off. The update that follows reads
        // both shared values back, so the button ends up showing what was stored.
        shared->linkMode.store(linkButton.getToggleState());
        shared->linkColour = findColour(StyleSheet::textColourId);
        shared->setFocusedMod(focused.get());
        updateLinkButtonVisibility();
    };
    addChildComponent(linkButton);

    juce::Desktop::getInstance().addGlobalMouseListener(&globalPresses);
}

MidiModPanel::~MidiModPanel()
{
    // The listener is a member, so it must leave the desktop's list before it is destroyed. The
    // editor goes next, while focused still holds the modulator whose curve it was given.
    juce::Desktop::getInstance().removeGlobalMouseListener(&globalPresses);
    sourceButtons.clear();
    curveEditor.reset();
}

bool MidiModPanel::needsRebuild() const
{
    if (processor == nullptr)
        return false;
    const auto comparison = processor->midiModList.compareWith(builtFor);
    // A busy comparison counts as no change: the present controls stay and a later call asks
    // again.
    if (comparison == ModList::Comparison::busy)
        return false;
    // An empty list would match the empty builtFor, so the built flag is what forces the first
    // pass.
    return !built || comparison == ModList::Comparison::differs;
}

void MidiModPanel::rebuild()
{
    if (processor == nullptr || !needsRebuild())
        return;
    ++rebuilds;

    if (curveEditor != nullptr)
        removeChildComponent(curveEditor.get());
    // The editor works on a curve of the focused modulator, so it goes before focused and builtFor
    // drop their references.
    curveEditor.reset();
    sourceButtons.clear();
    focused = nullptr;
    {
        // The lock covers only the copying; the controls are then built from counted references
        // without holding it.
        const ModListLock::ScopedLockType sl(processor->midiModList.lock);
        builtFor.clear();
        builtFor.addArray(processor->midiModList.mods);
    }
    // Set ahead of the early returns, so an empty list counts as built and is not rebuilt at each
    // call.
    built = true;

    if (builtFor.isEmpty())
    {
        resized();
        return;
    }
    auto* first = dynamic_cast<MidiMod*>(builtFor[0].get());
    if (first == nullptr)
    {
        resized();
        return;
    }
    focused = first;
    curveEditor = std::make_unique<CurveEditor>(&first->getCurve());
    addAndMakeVisible(*curveEditor);

    auto* look = modui::defaultLook();
    for (int i = 0; i < numSources; ++i)
    {
        auto* b = sourceButtons.add(new juce::DrawableButton(sourceNames[i], juce::DrawableButton::ImageFitted));
        b->setButtonText(sourceNames[i]);
        b->setTooltip(juce::String(sourceNames[i]) + " Modulation Source");
        b->setClickingTogglesState(true);
        if (look != nullptr)
        {
            auto normal = modui::iconCopyFilled(*sourceIcon(*look, i), juce::Colours::white.withAlpha(0.6f));
            auto on = modui::iconCopyFilled(*sourceIcon(*look, i), juce::Colours::purple);
            // The button copies the images it is given, so the local ones may die here. The last
            // one shows while the button is toggled on.
            b->setImages(normal.get(), nullptr, nullptr, nullptr, on.get());
        }
        b->onClick = [this, i]
        { onSourceClicked(i); };
        addAndMakeVisible(b);
    }
    updateButtonStates();
    resized();
}

void MidiModPanel::updateButtonStates()
{
    auto* midi = dynamic_cast<MidiMod*>(focused.get());
    if (midi == nullptr)
        return;
    // The lit button follows the modulator's own type, not the last click. A click on the lit
    // button toggles it off by itself, and this turns it back on without firing onClick.
    for (int i = 0; i < sourceButtons.size(); ++i)
        sourceButtons[i]->setToggleState(i == (int) midi->getMidiType(), juce::dontSendNotification);
}

void MidiModPanel::updateLinkButtonVisibility()
{
    if (focused == nullptr)
    {
        linkButton.setVisible(false);
        return;
    }
    linkButton.setVisible(!collapsed);
    // Both tests are needed: link mode may be on for a modulator focused in another panel.
    linkButton.setToggleState(shared->linkMode.load() && shared->focusedMod.get() == focused.get(), juce::dontSendNotification);
}

AutoMod* MidiModPanel::getFocusedMod() const
{
    return focused.get();
}

void MidiModPanel::onSourceClicked(int index)
{
    if (processor != nullptr)
    {
        AutoMod::Ptr m;
        {
            // The counted reference is taken under the lock, so the modulator outlives it. An
            // index past the end gives null, and the focus stays where it was.
            const ModListLock::ScopedLockType sl(processor->midiModList.lock);
            m = processor->midiModList.mods[index];
        }
        if (auto* midi = dynamic_cast<MidiMod*>(m.get()))
        {
            focused = m;
            if (curveEditor != nullptr)
                curveEditor->setCurve(&midi->getCurve());
            shared->setFocusedMod(midi);
        }
    }
    if (focused == nullptr)
    {
        linkButton.setVisible(false);
        return;
    }
    updateButtonStates();
    updateLinkButtonVisibility();
}

void MidiModPanel::layoutRow()
{
    resized();
    if (auto* row = ModRow::findIn(getParentComponent()))
        row->resized();
}

void MidiModPanel::setCollapsed(bool shouldBeCollapsed)
{
    collapsed = shouldBeCollapsed;
    collapseButton.setToggleState(shouldBeCollapsed, juce::dontSendNotification);
    layoutRow();
}

void MidiModPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    if (collapsed)
    {
        collapseButton.setBounds(W - 18, 2, 16, 16);
        // Children are hidden, not deleted, so the focus and the curve are still there on
        // expanding.
        if (curveEditor != nullptr)
            curveEditor->setVisible(false);
        for (auto* b : sourceButtons)
            b->setVisible(false);
        linkButton.setVisible(false);
        return;
    }
    collapseButton.setBounds(W - 19, 2, 17, 17);
    linkButton.setBounds(2, 2, 16, 16);
    updateLinkButtonVisibility();
    if (focused == nullptr || sourceButtons.isEmpty())
        return;

    const int w = juce::jmax(W - 8, 0);
    // For a 200 x 158 panel, w is 192, a is 132 - 8 = 124, f is 20 and s is 20: six square cells
    // from y = 30 to 150. The editor then starts at x = 28, is 164 wide and runs from y = 34 to
    // 150, level with the last cell.
    const int a = juce::jmax(H - 26, 8) - 8;
    const int f = a / 6;
    const int s = juce::jmin(w, f);
    for (int i = 0; i < sourceButtons.size(); ++i)
    {
        const juce::Rectangle<int> cell(4, 30 + i * f, s, f);
        sourceButtons[i]->setBounds(cell.reduced(juce::jmin(2, s / 2), juce::jmin(2, f / 2)));
        sourceButtons[i]->setVisible(true);
    }
    if (curveEditor != nullptr)
    {
        curveEditor->setBounds(s + 8, 34, juce::jmax(w - s - 8, 0), juce::jmax(H - 26, 16) - 16);
        curveEditor->setVisible(true);
    }
}

void MidiModPanel::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const auto text = findColour(StyleSheet::textColourId);
    g.setFont(modui::stripFont());
    if (collapsed)
    {
        g.setColour(findColour(StyleSheet::outlineColourId));
        g.fillRoundedRectangle(r, 3.0f);
        juce::Graphics::ScopedSaveState save(g);
        // The text box has the strip's height as its width, so after a quarter turn about the
        // shared centre the word runs up the strip.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, r.getCentreX(), r.getCentreY()));
        g.setColour(text.withAlpha(0.5f));
        const auto area = juce::Rectangle<float>(0.0f, 0.0f, r.getHeight(), r.getWidth()).withCentre(r.getCentre());
        g.drawText("MIDI", area, juce::Justification::centred, false);
        return;
    }
    g.setColour(findColour(StyleSheet::outlineColourId).withBrightness(0.25f));
    g.fillRoundedRectangle(r, 3.0f);
    g.setColour(text.withAlpha(0.6f));
    const int H = getHeight();
    g.drawText("MIDI", juce::Rectangle<int>(2, 2, juce::jmax(getWidth() - 4, 0), H < 20 ? H - 4 : 16),
               juce::Justification::centred, true);
}

void MidiModPanel::handleGlobalMouseDown(const juce::MouseEvent& e)
{
    if (collapsed)
    {
        // This button's own click handles it. Expanding on the press as well would let that click
        // collapse the panel again.
        if (e.originalComponent == &collapseButton)
            return;
        collapsed = false;
        collapseButton.setToggleState(false, juce::dontSendNotification);
        layoutRow();
        return;
    }
    // Another handler of this press may have ended link mode already: the button follows.
    if (!shared->linkMode.load())
    {
        updateLinkButtonVisibility();
        return;
    }
    AutoMod::Ptr f = shared->focusedMod.get();
    if (f == nullptr)
        return;
    auto* slider = modlinking::findSlider(e.originalComponent);
    if (slider == nullptr)
        return;
    // A slider inside this panel is not linked to the modulator the panel is editing.
    if (slider->findParentComponentOfClass<MidiModPanel>() == this && f == focused)
        return;
    if (!modlinking::handleLinkPress(e, f))
        return;
    // With a link modifier held, link mode stays on so several knobs can be linked in a row;
    // otherwise one successful link ends it.
    if (!modlinking::anyLinkModifier(e.mods))
    {
        shared->linkMode.store(false);
        shared->setFocusedMod(nullptr);
        linkButton.setToggleState(false, juce::dontSendNotification);
    }
    updateLinkButtonVisibility();
}

void MidiModPanel::GlobalPresses::mouseUp(const juce::MouseEvent&)
{
    modlinking::notePressEnded();
}
