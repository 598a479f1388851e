/*
 * Controls the recording of modulation on a processor: a toggle switches it on and off, two knobs
 * set its length and sync parameters, and a clear button removes the recorded sequences. The
 * record button also draws a ring that follows the playhead whenever the processor has a sequence
 * modulator. A null processor is accepted throughout, leaving the buttons without effect and the
 * knobs without a parameter.
 */
#include "modulation/ui/AutomationRecorder.h"

#include "framework/InternalPlugin.h"
#include "modulation/SeqMod.h"
#include "modulation/ui/ModUISupport.h"
#include "ui/look/kit/QM_Slider.h"

AutomationRecorder::RecButton::RecButton(InternalPlugin* p) : juce::DrawableButton("Rec", juce::DrawableButton::ImageFitted), processor(p)
{
    if (auto* look = modui::defaultLook())
    {
        auto off = std::make_unique<juce::DrawablePath>(look->recordIcon);
        auto on = std::make_unique<juce::DrawablePath>(look->recordIcon);
        on->setFill(juce::Colours::red);
        // setImages copies the drawables, so the local ones may go at the end of this block. The
        // last argument is the image for the toggled-on state.
        setImages(off.get(), nullptr, nullptr, nullptr, on.get());
    }
    setClickingTogglesState(true);
    startTimer(100);
}

AutomationRecorder::RecButton::~RecButton()
{
    stopTimer();
}

bool AutomationRecorder::RecButton::hasRing() const
{
    if (processor == nullptr)
        return false;
    // The lock is held for the whole walk, so the list cannot change under the loop.
    const ModListLock::ScopedLockType sl(processor->modList.lock);
    for (auto* m : processor->modList.mods)
        if (m != nullptr && m->getType() == AutoMod::SEQ)
            return true;
    return false;
}

float AutomationRecorder::RecButton::ringPhase() const
{
    const auto position = shared->getPlayHead().getPosition();
    if (!position.hasValue())
        return 0.0f;
    const auto ppq = position->getPpqPosition();
    if (!ppq.hasValue())
        return 0.0f;
    // One turn lasts four quarter notes: position 6 gives 1.5 and a phase of 0.5. Using floor
    // keeps the phase in range before the start too, where -1 gives 0.75.
    const double quarterBars = *ppq * 0.25;
    return (float) (quarterBars - std::floor(quarterBars));
}

juce::Colour AutomationRecorder::RecButton::ringColour() const
{
    // While recording, the brightness climbs from 0.4 towards 0.8 over each turn and then drops
    // back.
    if (processor != nullptr && processor->isRecordingMods())
        return juce::Colours::orange.withBrightness(0.4f + 0.4f * ringPhase());
    return juce::Colours::grey.withBrightness(0.4f);
}

void AutomationRecorder::RecButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::DrawableButton::paintButton(g, highlighted, down);
    if (!hasRing())
        return;
    const float phase = ringPhase();
    if (phase <= 0.0f)
        return;
    juce::Path ring;
    const auto r = getLocalBounds().toFloat();
    // The segment starts at the top and runs clockwise, so a phase of 0.25 fills a quarter. The
    // 0.66 cuts out the centre and leaves the button's icon visible.
    ring.addPieSegment(r, 0.0f, juce::MathConstants<float>::twoPi * phase, 0.66f);
    g.setColour(ringColour());
    g.fillPath(ring);
}

//==================================================================================================
AutomationRecorder::AutomationRecorder(InternalPlugin* p) : processor(p), recordButton(p)
{
    // The click has already flipped the toggle when this runs, so it passes on the new state.
    recordButton.onClick = [this]
    {
        if (processor != nullptr)
            processor->setRecordMods(recordButton.getToggleState());
    };
    clearButton.onClick = [this]
    { clearRecorded(); };
    addAndMakeVisible(recordButton);
    addAndMakeVisible(clearButton);

    lengthKnob = std::make_unique<QM_Slider>(processor != nullptr ? &processor->recordLengthParam : nullptr);
    syncKnob = std::make_unique<QM_Slider>(processor != nullptr ? &processor->recordSyncParam : nullptr);
    for (auto [knob, name] : {std::pair{lengthKnob.get(), "Len"}, std::pair{syncKnob.get(), "sync"}})
    {
        if (knob->getName() != name)
        {
            knob->setName(name);
            knob->refreshLabel();
        }
        addAndMakeVisible(knob);
    }
    setAlwaysOnTop(true);
}

AutomationRecorder::~AutomationRecorder() = default;

void AutomationRecorder::clearRecorded()
{
    if (processor == nullptr)
        return;
    // Runs from the end so that a removal does not shift the entries still to be visited. The
    // counted pointer keeps each modulator alive through its own removal. Sequences that were not
    // recorded stay.
    for (int i = processor->modList.size() - 1; i >= 0; --i)
    {
        AutoMod::Ptr m = processor->modList.getMod(i);
        if (auto* seq = dynamic_cast<SeqMod*>(m.get()); seq != nullptr && seq->wasRecorded())
        {
            processor->removeMod(i);
            processor->sendChangeMessage();
        }
    }
}

void AutomationRecorder::resized()
{
    const int W = getWidth(), H = getHeight();
    if (H > W)
    {
        const int c = H / 2;
        recordButton.setBounds(0, 0, c, c);
        clearButton.setBounds(c, 0, c, c);
        lengthKnob->setBounds(0, c, c, c);
        syncKnob->setBounds(c, c, c, c);
        return;
    }
    // A single row with a pixel free above and below. At H = 30 the squares are 28 wide and start
    // at x = 12, 40, 69 and 98. The lower bound avoids a negative size when H is under 2.
    const int s = juce::jmax(0, H - 2);
    recordButton.setBounds(12, 1, s, s);
    clearButton.setBounds(recordButton.getRight(), 1, s, s);
    lengthKnob->setBounds(clearButton.getRight() + 1, 1, s, s);
    syncKnob->setBounds(lengthKnob->getRight() + 1, 1, s, s);
}
