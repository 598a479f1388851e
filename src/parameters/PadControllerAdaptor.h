#pragma once

#include "parameters/MidiParam.h"

// Lets a grid of pads on a MIDI pad controller play parameters. A pad controller sends one note per
// pad; the adaptor knows the grid's layout (rows x columns, the note of the bottom-left pad, notes
// rising along a row and then row by row, one channel) and turns "this pad plays that parameter"
// into an ordinary note mapping of the parameter, so the pad follows the parameter's button mode
// like any mapped note (toggle, momentary, or velocity in mode 0) and is stored with the
// parameter's scene.
//
// Message thread.
class PadControllerAdaptor
{
public:
    struct Layout
    {
        int rows = 4, columns = 4;
        int firstNote = 36; // the bottom-left pad (C1, where most pad controllers start)
        int channel = 10;   // 1..16
    };

    PadControllerAdaptor() = default;
    explicit PadControllerAdaptor(const Layout& layout);

    // Refused (false) for a grid that does not fit into notes 0..127 or a channel outside 1..16.
    bool setLayout(const Layout& layout);
    const Layout& getLayout() const noexcept { return layout; }
    int getNumPads() const noexcept { return layout.rows * layout.columns; }

    // The note of a pad (row 0 at the bottom), -1 outside the grid.
    int getNoteForPad(int row, int column) const noexcept;
    // The pad index (row * columns + column) a note plays, -1 when the note is not a pad's.
    int getPadForNote(int noteNumber) const noexcept;

    // Maps the pad's note to the parameter; false for a pad outside the grid, a null parameter or a
    // note the parameter has already.
    bool assignPad(int row, int column, MidiParam* param) const;

private:
    static bool isValid(const Layout& layout) noexcept;

    Layout layout;
};
