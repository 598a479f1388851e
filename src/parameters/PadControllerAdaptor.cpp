/*
 * Numbers a grid of pads row by row as consecutive MIDI notes on one channel and maps a pad's note
 * to a parameter. A new layout replaces the current one only after passing the validity check.
 */
#include "parameters/PadControllerAdaptor.h"

PadControllerAdaptor::PadControllerAdaptor(const Layout& newLayout)
{
    setLayout(newLayout);
}

bool PadControllerAdaptor::isValid(const Layout& l) noexcept
{
    return l.rows > 0 && l.columns > 0 && l.rows <= 128 && l.columns <= 128 && l.firstNote >= 0 && l.firstNote + l.rows * l.columns <= 128 && l.channel >= 1 && l.channel <= 16;
}

bool PadControllerAdaptor::setLayout(const Layout& newLayout)
{
    if (!isValid(newLayout))
        return false;

    layout = newLayout;
    return true;
}

int PadControllerAdaptor::getNoteForPad(int row, int column) const noexcept
{
    if (!juce::isPositiveAndBelow(row, layout.rows) || !juce::isPositiveAndBelow(column, layout.columns))
        return -1;
    // With firstNote 36 and 4 columns, row 1, column 2 gives 36 + 4 + 2 = 42.
    return layout.firstNote + row * layout.columns + column;
}

int PadControllerAdaptor::getPadForNote(int noteNumber) const noexcept
{
    const int pad = noteNumber - layout.firstNote;
    return juce::isPositiveAndBelow(pad, getNumPads()) ? pad : -1;
}

bool PadControllerAdaptor::assignPad(int row, int column, MidiParam* param) const
{
    const int note = getNoteForPad(row, column);
    if (param == nullptr || note < 0)
        return false;

    // The velocity must not be 0, because MIDI treats such a note-on as a note-off.
    MidiMessageParsed mapping(juce::MidiMessage::noteOn(layout.channel, note, (juce::uint8) 127), juce::String());
    return param->mapMidiCommand(mapping);
}
