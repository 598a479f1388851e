#pragma once

#include "parameters/RecentMidiMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Recent MIDI input of the whole process, listed newest first in 22 px rows. Clicking a row selects
// it, and the parameter editor learns whichever message is selected.
//
// Message thread. Its 100 ms timer reads what the audio threads pushed into RecentMidiMessages
// since the last read.
class MidiMonitor : public juce::Component, private juce::Timer
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int refreshIntervalMs = 100;
    // The list keeps at most this many messages.
    static constexpr int maxMessages = RecentMidiMessages::capacity;

    // Starts with an empty selection and the timer running.
    MidiMonitor();
    ~MidiMonitor() override;

    // The selected message; a default juce::MidiMessage (which is neither a note nor a
    // controller) while nothing is selected.
    juce::MidiMessage getSelectedMessage() const { return selectedMessage; }
    bool hasSelectedMessage() const noexcept { return hasSelection; }

    // The listed messages, newest first.
    int getNumMessages() const noexcept { return messages.size(); }
    juce::MidiMessage getMessage(int row) const { return messages[row]; }

    // Reads new messages from the ring (the timer calls it); repaints when there were any.
    void refresh();

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    void timerCallback() override { refresh(); }
    juce::Colour colourOr(int colourId, juce::Colour fallback) const;

    juce::SharedResourcePointer<RecentMidiMessages> recentMessages;
    std::uint64_t nextIndex = 0;
    juce::Array<juce::MidiMessage> messages;
    juce::MidiMessage selectedMessage;
    bool hasSelection = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiMonitor)
};
