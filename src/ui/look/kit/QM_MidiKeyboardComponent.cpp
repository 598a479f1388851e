/*
 * Draws a piano keyboard and turns mouse, wheel and computer-key input into scrolling and into
 * notes in a juce::MidiKeyboardState. Mouse events are mapped to a note by xyToNote, then
 * updateNoteUnderMouse tracks a hovered and a held note for each mouse source; mapped keys go
 * through keyStateChanged, which keeps its own set of held notes. The pressed look comes from the
 * state, whose notices make timerCallback look for keys to repaint. Drawing and hit testing share
 * the geometry of getKeyPosition, shifted by xOffset. A new size, range, key width or whole first
 * key runs resized, which settles firstKey, the buttons and xOffset together.
 */
#include "ui/look/kit/QM_MidiKeyboardComponent.h"

#include <cmath>

using KeyColours = juce::MidiKeyboardComponent;

//==================================================================================================
QM_MidiKeyboardUpDownButton::QM_MidiKeyboardUpDownButton(QM_MidiKeyboardComponent& o, int d) : juce::Button({}), owner(o), delta(d) {}

void QM_MidiKeyboardUpDownButton::clicked()
{
    owner.scrollByOctave(delta);
}

// Drawing goes back to the owner's virtual drawUpDownButton, so a subclass of the keyboard can
// restyle both buttons in one place.
void QM_MidiKeyboardUpDownButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    owner.drawUpDownButton(g, getWidth(), getHeight(), isMouseOver, isButtonDown, delta > 0);
}

//==================================================================================================
QM_MidiKeyboardComponent::QM_MidiKeyboardComponent(juce::MidiKeyboardState& s, Orientation o)
    : state(s), orientation(o), scrollDown(*this, -1), scrollUp(*this, 1)
{
    // -1 means no note. Both arrays get one slot per mouse source here and keep that length, which
    // the unchecked reads further down rely on.
    mouseOverNotes.insertMultiple(0, -1, maxMouseSources);
    mouseDownNotes.insertMultiple(0, -1, maxMouseSources);

    for (auto* b : {&scrollDown, &scrollUp})
    {
        // An opaque component promises to cover its whole area when painted, so drawUpDownButton
        // has to keep filling its background first.
        b->setOpaque(true);
        // Added hidden; resized shows the buttons once there is something to scroll to.
        addChildComponent(b);
    }

    // The position in the string is the semitone offset: 'a' is 0, 'w' is 1, 'k' is 12 and ';' is
    // 16. With the default base octave of 6 these keys play notes 72 to 88.
    const char keys[] = "awsedftgyhujkolp;";
    for (int i = 0; keys[i] != 0; ++i)
        setKeyPressForNote(juce::KeyPress(keys[i], 0, 0), i);

    setOpaque(true);
    setWantsKeyboardFocus(true);
    // The state calls this object from here until the destructor unregisters it, and the keyboard
    // holds it by reference, so the state must outlive the keyboard.
    state.addListener(this);
    startTimer(statePollIntervalMs);
}

QM_MidiKeyboardComponent::~QM_MidiKeyboardComponent()
{
    state.removeListener(this);
}

//==================================================================================================
void QM_MidiKeyboardComponent::setKeyWidth(float w)
{
    // NaN, infinity, zero and negative widths leave the old width in place; with a width of 0 no
    // key could be drawn or hit.
    if (!std::isfinite(w) || w <= 0.0f)
        return;
    keyWidth = w;
    resized();
}

void QM_MidiKeyboardComponent::setOrientation(Orientation o)
{
    if (orientation != o)
    {
        orientation = o;
        resized();
    }
}

void QM_MidiKeyboardComponent::setAvailableRange(int lowest, int highest)
{
    lowest = juce::jlimit(0, 127, lowest);
    highest = juce::jlimit(0, 127, highest);
    // A reversed range is read as the same notes given the other way round.
    if (lowest > highest)
        std::swap(lowest, highest);

    if (lowest != rangeStart || highest != rangeEnd)
    {
        rangeStart = lowest;
        rangeEnd = highest;
        // Pulls the first key into the new range before the layout uses it: a first key of 48
        // becomes 60 when the range changes to 60..72.
        firstKey = juce::jlimit((float) rangeStart, (float) rangeEnd, firstKey);
        resized();
    }
}

void QM_MidiKeyboardComponent::setLowestVisibleKey(int note)
{
    setLowestVisibleKeyFloat((float) note);
}

void QM_MidiKeyboardComponent::setLowestVisibleKeyFloat(float note)
{
    if (!std::isfinite(note))
        return;
    note = juce::jlimit((float) rangeStart, (float) rangeEnd, note);
    if (note == firstKey)
        return;

    // A move within the same whole key is stored without a new layout, so small wheel steps add
    // up: with 16-pixel keys, deltas of 0.02 take 48 to 48.32, 48.64, 48.96 and 49.28, and only
    // the last step lays the keys out again.
    const bool wholeKeyChanged = (int) note != (int) firstKey;
    firstKey = note;
    if (wholeKeyChanged)
    {
        // Change messages arrive asynchronously and are merged, so listeners read the firstKey
        // that resized has settled on, even if it corrects the value again.
        sendChangeMessage();
        resized();
    }
}

// This only permits scrolling: resized still hides the buttons when the whole range fits. Without
// permission the view goes back to rangeStart.
void QM_MidiKeyboardComponent::setScrollButtonsVisible(bool shouldScroll)
{
    if (canScroll != shouldScroll)
    {
        canScroll = shouldScroll;
        resized();
    }
}

void QM_MidiKeyboardComponent::setMidiChannel(int channel)
{
    channel = juce::jlimit(1, 16, channel);
    if (channel != midiChannel)
    {
        // Must run before the channel changes: note-offs go out on midiChannel, so held notes
        // would otherwise be released on the wrong channel and keep sounding on the old one.
        resetAnyKeysInUse();
        midiChannel = channel;
    }
}

void QM_MidiKeyboardComponent::setMidiChannelsToDisplay(int mask)
{
    // A different mask can change which keys count as down without any note notice, so the flag is
    // raised by hand for the next timer tick.
    midiInChannelMask = mask;
    shouldCheckState = true;
}

void QM_MidiKeyboardComponent::setVelocity(float v, bool useMousePosition)
{
    // A non-finite velocity keeps the old value, while the mouse position flag is taken over in
    // either case.
    velocity = std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : velocity;
    useMousePositionForVelocity = useMousePosition;
}

void QM_MidiKeyboardComponent::setOctaveForMiddleC(int octave)
{
    octaveNumForMiddleC = octave;
    repaint();
}

void QM_MidiKeyboardComponent::setKeyPressBaseOctave(int octave)
{
    keyMappingOctave = octave;
}

void QM_MidiKeyboardComponent::setKeyPressForNote(const juce::KeyPress& key, int offset)
{
    // Each offset has at most one key. keyPresses and keyPressNotes are parallel arrays, so an
    // entry is added to or removed from both at the same index.
    removeKeyPressForNote(offset);
    keyPresses.add(key);
    keyPressNotes.add(offset);
}

void QM_MidiKeyboardComponent::removeKeyPressForNote(int offset)
{
    // Runs backwards so that a removal doesn't shift entries still to be visited.
    for (int i = keyPressNotes.size(); --i >= 0;)
        if (keyPressNotes.getUnchecked(i) == offset)
        {
            keyPressNotes.remove(i);
            keyPresses.remove(i);
        }
}

void QM_MidiKeyboardComponent::clearKeyMappings()
{
    // Release first: once the mappings are gone, keyStateChanged can no longer notice that a held
    // key went up.
    resetAnyKeysInUse();
    keyPresses.clear();
    keyPressNotes.clear();
}

//==================================================================================================
void QM_MidiKeyboardComponent::getKeyPosition(int note, float kw, int& x, int& w) const
{
    // Seven white keys make an octave; notePos and widths are in units of one white key. Note 61
    // at 16 pixels starts at 5 * 7 * 16 + 0.58 * 16 = 569 and is 11 wide, so it straddles the
    // border between notes 60 and 62 at 576.
    const int octave = note / 12;
    const int semitone = note % 12;
    x = juce::roundToInt((float) octave * 7.0f * kw + notePos[semitone] * kw);
    w = juce::roundToInt(widths[semitone] * kw);
}

void QM_MidiKeyboardComponent::getKeyPos(int note, int& x, int& w) const
{
    // Both positions come from the virtual getKeyPosition, so an override moves drawing and hit
    // testing alike. With rangeStart 36, 16-pixel keys and xOffset 0, note 48 lies at 448 - 336 =
    // 112.
    getKeyPosition(note, keyWidth, x, w);
    int rx = 0, rw = 0;
    getKeyPosition(rangeStart, keyWidth, rx, rw);
    x -= rx + xOffset;
}

int QM_MidiKeyboardComponent::getKeyStartPosition(int note) const
{
    int x = 0, w = 0;
    getKeyPos(note, x, w);
    return x;
}

juce::Rectangle<int> QM_MidiKeyboardComponent::getWhiteNotePos(int note) const
{
    int p = 0, w = 0;
    getKeyPos(note, p, w);
    // Low notes are at the left when horizontal, at the top when facing left and at the bottom
    // when facing right, which is why the last case measures from the height.
    switch (orientation)
    {
        case horizontalKeyboard:
            return {p, 0, w, getHeight()};
        case verticalKeyboardFacingLeft:
            return {0, p, getWidth(), w};
        case verticalKeyboardFacingRight:
            return {0, getHeight() - p - w, getWidth(), w};
    }
    return {};
}

juce::Rectangle<int> QM_MidiKeyboardComponent::getBlackNotePos(int note) const
{
    int p = 0, w = 0;
    getKeyPos(note, p, w);
    // Black keys start from the back edge of the keyboard: the top when horizontal, the right side
    // when facing left, the left side when facing right. xyToNote has to use the same edges.
    switch (orientation)
    {
        case horizontalKeyboard:
            return {p, 0, w, blackNoteLength};
        case verticalKeyboardFacingLeft:
            return {getWidth() - blackNoteLength, p, blackNoteLength, w};
        case verticalKeyboardFacingRight:
            return {0, getHeight() - p - w, blackNoteLength, w};
    }
    return {};
}

int QM_MidiKeyboardComponent::xyToNote(juce::Point<int> pos, float& v)
{
    // The false makes points over a child component count as outside, so a press on a scroll
    // button never reaches the key beneath it.
    if (!reallyContains(pos, false))
    {
        v = 0.0f;
        return -1;
    }

    // Turns the point into horizontal terms: x runs along the keys from low to high notes, y from
    // the back edge to the front.
    juce::Point<int> p;
    switch (orientation)
    {
        case horizontalKeyboard:
            p = pos;
            break;
        case verticalKeyboardFacingLeft:
            p = {pos.y, getWidth() - pos.x};
            break;
        case verticalKeyboardFacingRight:
            p = {getHeight() - pos.y, pos.x};
            break;
    }
    // Adding xOffset makes x relative to the start of rangeStart, independent of scrolling.
    return remappedXYToNote(p + juce::Point<int>(xOffset, 0), v);
}

int QM_MidiKeyboardComponent::remappedXYToNote(juce::Point<int> pos, float& v) const
{
    const auto findIn = [&](const int* notes, int count) -> int
    {
        // Starts at the C at or below rangeStart: for 41 that is 36, and notes 36 to 40 are then
        // skipped by the range check.
        for (int octave = 12 * (rangeStart / 12); octave <= rangeEnd; octave += 12)
            for (int i = 0; i < count; ++i)
            {
                const int note = octave + notes[i];
                if (note < rangeStart || note > rangeEnd)
                    continue;
                int kx = 0, kw = 0;
                getKeyPos(note, kx, kw);
                // Undoes the shift made by getKeyPos, since pos.x is not scrolled either.
                kx += xOffset;
                if (pos.x >= kx && pos.x < kx + kw)
                    return note;
            }
        return -1;
    };

    // Black keys lie on top of the white ones, so they are tried first, but only within their
    // depth. The velocity grows from 0 at the back edge towards 1 at the front of whichever key is
    // hit.
    if (pos.y < blackNoteLength)
        if (const int note = findIn(blackNotes, (int) std::size(blackNotes)); note >= 0)
        {
            v = (float) pos.y / (float) blackNoteLength;
            return note;
        }

    if (const int note = findIn(whiteNotes, (int) std::size(whiteNotes)); note >= 0)
    {
        // At least 1, so that a keyboard without depth doesn't divide by zero.
        v = (float) pos.y / (float) juce::jmax(1, crossSize());
        return note;
    }

    v = 0.0f;
    return -1;
}

void QM_MidiKeyboardComponent::repaintNote(int note)
{
    // The range starts at 0 or above, so the -1 for no note is dropped here and callers needn't
    // test for it. The white rectangle spans the full depth and so covers a black key as well.
    if (note >= rangeStart && note <= rangeEnd)
        repaint(getWhiteNotePos(note));
}

//==================================================================================================
void QM_MidiKeyboardComponent::sendNoteOn(int note, float v)
{
    state.noteOn(midiChannel, note, v);
}

void QM_MidiKeyboardComponent::sendNoteOff(int note)
{
    state.noteOff(midiChannel, note, 0.0f);
}

void QM_MidiKeyboardComponent::updateNoteUnderMouse(const juce::MouseEvent& e, bool isDown)
{
    updateNoteUnderMouse(e.getPosition(), isDown, e.source.getIndex());
}

// Moves one mouse source to a new position. With isDown the held note follows the pointer from key
// to key; without it a held note is released, which is how mouseUp ends a note.
void QM_MidiKeyboardComponent::updateNoteUnderMouse(juce::Point<int> pos, bool isDown, int sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= maxMouseSources)
        return;

    float positionVelocity = 0.0f;
    const int newNote = xyToNote(pos, positionVelocity);
    const int oldNote = mouseOverNotes.getUnchecked(sourceIndex);
    const int held = mouseDownNotes.getUnchecked(sourceIndex);

    if (newNote != oldNote)
    {
        repaintNote(oldNote);
        repaintNote(newNote);
        mouseOverNotes.set(sourceIndex, newNote);
    }

    if (isDown)
    {
        // Dragging within one key doesn't retrigger it. A press that is on no key and holds none
        // ends here too.
        if (newNote == held)
            return;
        if (held >= 0)
        {
            // The slot is cleared before the search, so contains sees only the other sources: a
            // note held by two fingers is released when the last one leaves it.
            mouseDownNotes.set(sourceIndex, -1);
            if (!mouseDownNotes.contains(held))
                sendNoteOff(held);
        }
        if (newNote >= 0)
        {
            // The set velocity scales the position: a velocity of 0.8 and a press halfway down the
            // key give 0.4.
            sendNoteOn(newNote, (useMousePositionForVelocity ? positionVelocity : 1.0f) * velocity);
            mouseDownNotes.set(sourceIndex, newNote);
        }
    }
    else if (held >= 0)
    {
        mouseDownNotes.set(sourceIndex, -1);
        if (!mouseDownNotes.contains(held))
            sendNoteOff(held);
    }
}

// Releases what computer keys and mouse sources hold, on the current channel, and forgets the
// hovered keys.
void QM_MidiKeyboardComponent::resetAnyKeysInUse()
{
    for (int note = 127; note >= 0; --note)
        if (keysPressed[note])
            sendNoteOff(note);
    keysPressed.clear();

    for (int i = maxMouseSources; --i >= 0;)
    {
        if (const int held = mouseDownNotes.getUnchecked(i); held >= 0)
        {
            sendNoteOff(held);
            mouseDownNotes.set(i, -1);
        }
        mouseOverNotes.set(i, -1);
    }
}

void QM_MidiKeyboardComponent::mouseMove(const juce::MouseEvent& e)
{
    updateNoteUnderMouse(e, false);
}

void QM_MidiKeyboardComponent::mouseDrag(const juce::MouseEvent& e)
{
    // The velocity is needed only for the call; this lookup serves the mouseDraggedToKey hook, and
    // updateNoteUnderMouse does its own.
    float v = 0.0f;
    const int note = xyToNote(e.getPosition(), v);
    if (note >= 0)
        mouseDraggedToKey(note, e);
    updateNoteUnderMouse(e, true);
}

void QM_MidiKeyboardComponent::mouseDown(const juce::MouseEvent& e)
{
    float v = 0.0f;
    const int note = xyToNote(e.getPosition(), v);
    // A subclass can return false from mouseDownOnKey to keep this press from playing.
    if (note >= 0 && mouseDownOnKey(note, e))
        updateNoteUnderMouse(e, true);
}

void QM_MidiKeyboardComponent::mouseUp(const juce::MouseEvent& e)
{
    updateNoteUnderMouse(e, false);
}

void QM_MidiKeyboardComponent::mouseEnter(const juce::MouseEvent& e)
{
    updateNoteUnderMouse(e, false);
}

void QM_MidiKeyboardComponent::mouseExit(const juce::MouseEvent& e)
{
    updateNoteUnderMouse(e, false);
}

void QM_MidiKeyboardComponent::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float amount = 0.0f;
    // A sideways movement wins on a horizontal keyboard. Otherwise a positive deltaY moves towards
    // lower notes when facing left, where they are at the top, and towards higher notes in the
    // other two orientations.
    if (isHorizontal() && wheel.deltaX != 0.0f)
        amount = wheel.deltaX;
    else
        amount = orientation == verticalKeyboardFacingLeft ? wheel.deltaY : -wheel.deltaY;

    if (!std::isfinite(amount))
        return;
    setLowestVisibleKeyFloat(firstKey - amount * keyWidth);
}

bool QM_MidiKeyboardComponent::keyStateChanged(bool)
{
    bool used = false;
    for (int i = keyPresses.size(); --i >= 0;)
    {
        // Offsets can lead past the MIDI range: base octave 10 with offset 16 gives 136, which is
        // skipped.
        const int note = 12 * keyMappingOctave + keyPressNotes.getUnchecked(i);
        if (note < 0 || note > 127)
            continue;
        if (keyPresses.getReference(i).isCurrentlyDown())
        {
            // This runs on any key change and looks at all mappings, so keysPressed is what keeps
            // a key that stays down from starting its note again.
            if (!keysPressed[note])
            {
                keysPressed.setBit(note);
                state.noteOn(midiChannel, note, velocity);
                used = true;
            }
        }
        else if (keysPressed[note])
        {
            keysPressed.clearBit(note);
            sendNoteOff(note);
            used = true;
        }
    }
    return used;
}

void QM_MidiKeyboardComponent::focusLost(FocusChangeType)
{
    // Without the focus the key-up events no longer arrive here, so notes still held would hang.
    resetAnyKeysInUse();
}

void QM_MidiKeyboardComponent::scrollByOctave(int delta)
{
    const int k = (int) firstKey;
    // Goes to the nearest C in the given direction: from 50 down to 48 or up to 60, from 48 down
    // to 36 or up to 60. At 0 going down, -1 / 12 truncates to 0 and the key stays.
    setLowestVisibleKey(delta < 0 ? ((k - 1) / 12) * 12 : (k / 12 + 1) * 12);
}

//==================================================================================================
void QM_MidiKeyboardComponent::handleNoteOn(juce::MidiKeyboardState*, int, int, float)
{
    shouldCheckState = true;
}

void QM_MidiKeyboardComponent::handleNoteOff(juce::MidiKeyboardState*, int, int, float)
{
    shouldCheckState = true;
}

void QM_MidiKeyboardComponent::timerCallback()
{
    // The flag is cleared before the state is read, so a notice that arrives during the comparison
    // raises it again for the next tick.
    if (!shouldCheckState.exchange(false))
        return;

    ++stateComparisons;
    for (int note = rangeStart; note <= rangeEnd; ++note)
    {
        // Compares with the last recorded look, so a note that went on and off between two ticks
        // causes no repaint here.
        const bool on = state.isNoteOnForChannels(midiInChannelMask, note);
        if (keysCurrentlyDrawnDown[note] != on)
        {
            keysCurrentlyDrawnDown.setBit(note, on);
            repaintNote(note);
            ++stateRepaints;
        }
    }
}

//==================================================================================================
int QM_MidiKeyboardComponent::keyEnd() const
{
    // The end of the last key in view coordinates, so the result depends on the current xOffset.
    int x = 0, w = 0;
    getKeyPos(rangeEnd, x, w);
    return x + w;
}

void QM_MidiKeyboardComponent::resized()
{
    const int width = getWidth(), height = getHeight();
    // Without a size the layout is left alone. At length 0 the search for the last first key would
    // find nothing, and firstKey would fall back to rangeStart.
    if (width <= 0 || height <= 0)
        return;
    ++layouts;

    const int length = lengthAlongKeys();
    blackNoteLength = juce::roundToInt((float) crossSize() * blackKeyDepthRatio);

    const int end = keyEnd();
    // When the whole range fits, the view returns to its start. Both positions contain xOffset, so
    // the difference is the plain length of all keys.
    if ((int) firstKey != rangeStart && end - getKeyStartPosition(rangeStart) <= length)
    {
        firstKey = (float) rangeStart;
        sendChangeMessage();
        repaint();
    }

    const bool showButtons = canScroll && (rangeStart < (int) firstKey || end > length + 2 * xOffset);
    scrollDown.setVisible(showButtons);
    scrollUp.setVisible(showButtons);
    // Has to be reset before keyEnd is called again below, where the full length from rangeStart
    // is wanted.
    xOffset = 0;

    if (showButtons)
    {
        // Views shorter than 24 pixels split their length between the buttons: 20 pixels give 10
        // each.
        const int s = juce::jmin(length / 2, maxScrollButtonSize);
        switch (orientation)
        {
            // scrollDown sits at the low-note end in each orientation, so the two swap places when
            // facing right.
            case horizontalKeyboard:
                scrollDown.setBounds(0, 0, s, height);
                scrollUp.setBounds(width - s, 0, s, height);
                break;
            case verticalKeyboardFacingLeft:
                scrollDown.setBounds(0, 0, width, s);
                scrollUp.setBounds(0, height - s, width, s);
                break;
            case verticalKeyboardFacingRight:
                scrollDown.setBounds(0, height - s, width, s);
                scrollUp.setBounds(0, 0, width, s);
                break;
        }

        float unused = 0.0f;
        // Finds the highest first key that still leaves the view filled. For the full range at 16
        // pixels a key (1200 in all), a length of 200 and buttons of 12, the point is 24 - 200 +
        // 1200 = 1024. Note 109 covers it, so last is 110, which starts at 1024; the final key
        // then ends at 188, where scrollUp begins.
        const int last = remappedXYToNote({2 * s - length + keyEnd(), 0}, unused) + 1;
        if (last < (int) firstKey)
        {
            firstKey = (float) juce::jlimit(rangeStart, rangeEnd, last);
            sendChangeMessage();
        }

        int fx = 0, fw = 0, rx = 0, rw = 0;
        getKeyPosition((int) firstKey, keyWidth, fx, fw);
        getKeyPosition(rangeStart, keyWidth, rx, rw);
        // Puts the first key right after scrollDown: for key 48 with rangeStart 0, 16-pixel keys
        // and a 12-pixel button, xOffset is 448 - 12 = 436 and the key starts at 12.
        xOffset = fx - rx - s;
    }
    else
    {
        firstKey = (float) rangeStart;
    }
    repaint();
}

void QM_MidiKeyboardComponent::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(KeyColours::whiteNoteColourId));

    const auto lineColour = findColour(KeyColours::keySeparatorLineColourId);
    const auto textColour = findColour(KeyColours::textLabelColourId);
    const auto blackColour = findColour(KeyColours::blackNoteColourId);

    // The last octave starts at 120 and reaches 131; the range check drops the notes above 127.
    // White keys come first because the shadow and the black keys go over them.
    for (int octave = 0; octave < 128; octave += 12)
        for (int white : whiteNotes)
        {
            const int note = octave + white;
            // Reads the state itself, not keysCurrentlyDrawnDown, which serves only the comparison
            // in timerCallback.
            if (note >= rangeStart && note <= rangeEnd)
                drawWhiteNote(note, g, getWhiteNotePos(note).toFloat(), state.isNoteOnForChannels(midiInChannelMask, note),
                              mouseOverNotes.contains(note), lineColour, textColour);
        }

    const int width = getWidth(), height = getHeight();
    const auto end = (float) keyEnd();
    const auto depth = (float) shadowDepth;
    // Sets a gradient that fades from the back edge over shadowDepth pixels. It draws nothing
    // itself; the fill call that follows does.
    const auto shadowAt = [&](juce::Colour from)
    {
        switch (orientation)
        {
            case horizontalKeyboard:
                g.setGradientFill(juce::ColourGradient(from, 0.0f, 0.0f, from.withAlpha(0.0f), 0.0f, depth, false));
                break;
            case verticalKeyboardFacingLeft:
                g.setGradientFill(juce::ColourGradient(from, (float) width - 1.0f, 0.0f, from.withAlpha(0.0f), (float) width - depth, 0.0f, false));
                break;
            case verticalKeyboardFacingRight:
                g.setGradientFill(juce::ColourGradient(from, 0.0f, 0.0f, from.withAlpha(0.0f), depth, 0.0f, false));
                break;
        }
    };

    // This first shadow is forced to full strength and falls on the white keys only, since the
    // black ones aren't drawn yet.
    shadowAt(blackColour.withAlpha(1.0f));
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect(0.0f, 0.0f, end, depth);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect((float) width - depth, 0.0f, depth, end);
            break;
        case verticalKeyboardFacingRight:
            g.fillRect(0.0f, 0.0f, depth, end);
            break;
    }

    g.setColour(lineColour);
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect(0.0f, (float) height - 1.0f, end, 1.0f);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect(0.0f, 0.0f, 1.0f, end);
            break;
        case verticalKeyboardFacingRight:
            g.fillRect((float) width - 1.0f, 0.0f, 1.0f, end);
            break;
    }

    for (int octave = 0; octave < 128; octave += 12)
        for (int black : blackNotes)
        {
            const int note = octave + black;
            if (note >= rangeStart && note <= rangeEnd)
                drawBlackNote(note, g, getBlackNotePos(note).toFloat(), state.isNoteOnForChannels(midiInChannelMask, note),
                              mouseOverNotes.contains(note), blackColour);
        }

    // The second shadow keeps the colour's own alpha and lies over all keys. fillAll without a
    // colour fills with the gradient just set.
    shadowAt(blackColour);
    g.fillAll();
}

void QM_MidiKeyboardComponent::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                             juce::Colour lineColour, juce::Colour textColour)
{
    auto c = findColour(KeyColours::whiteNoteColourId);
    // A pressed white key takes the overlay colour in place of its own, while drawBlackNote blends
    // the two.
    if (isDown)
        c = findColour(KeyColours::keyDownOverlayColourId);
    if (isOver)
        c = c.overlaidWith(findColour(KeyColours::mouseOverKeyOverlayColourId));
    // The hue drifts with the position in the view, not with the note: at x = 300 it has turned by
    // 0.02. Vertical keys all start at x = 0 and keep their colour.
    g.setColour(c.withRotatedHue(area.getX() * hueDriftPerPixel));
    g.fillRect(area);

    const auto text = getWhiteNoteText(note);
    if (text.isNotEmpty() && area.getHeight() > 10.0f)
    {
        // The base getWhiteNoteText names only keys wider than 14 pixels, where 0.9 * 14 is
        // already 12.6, so the cap of 12 applies; the smaller size matters for a subclass that
        // labels narrower keys.
        const auto fontHeight = juce::jmin(12.0f, keyWidth * 0.9f);
        g.setColour(textColour);
        g.setFont(juce::Font(fontHeight).withHorizontalScale(0.8f));
        // Puts the name at the front edge, which the black keys don't reach.
        const auto justification = isHorizontal()                              ? juce::Justification::centredBottom
                                   : orientation == verticalKeyboardFacingLeft ? juce::Justification::centredLeft
                                                                               : juce::Justification::centredRight;
        g.drawFittedText(text, area.withTrimmedLeft(2.0f).withTrimmedTop(2.0f).withTrimmedRight(2.0f).withTrimmedBottom(2.0f).toNearestInt(),
                         justification, 1);
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour(lineColour);
    // Each key draws the separator on its low-note side, so neighbours share one line.
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect(x, y, 1.0f, h);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect(x, y, w, 1.0f);
            break;
        case verticalKeyboardFacingRight:
            g.fillRect(x, y + h - 1.0f, w, 1.0f);
            break;
    }

    // The last key has no higher neighbour, so it closes the row itself, one pixel outside its own
    // area.
    if (note == rangeEnd)
    {
        switch (orientation)
        {
            case horizontalKeyboard:
                g.fillRect(x + w, y, 1.0f, h);
                break;
            case verticalKeyboardFacingLeft:
                g.fillRect(x, y + h, w, 1.0f);
                break;
            case verticalKeyboardFacingRight:
                g.fillRect(x, y - 1.0f, w, 1.0f);
                break;
        }
    }
}

void QM_MidiKeyboardComponent::drawBlackNote(int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                             juce::Colour noteFillColour)
{
    auto c = noteFillColour;
    if (isDown)
        c = c.overlaidWith(findColour(KeyColours::keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith(findColour(KeyColours::mouseOverKeyOverlayColourId));
    g.setColour(c);
    g.fillRect(area);

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // In the vertical orientations h is the key's thickness, so narrow keys there stay flat,
    // without outline or highlight.
    if (h < 10.0f)
        return;

    // A pressed key gets an outline and no raised highlight, which makes it look pushed in.
    if (isDown)
    {
        g.setColour(noteFillColour);
        g.drawRect(area, 1.0f);
        return;
    }

    g.setColour(c.withMultipliedBrightness(1.6f));
    // The brighter face is inset by an eighth of the smaller side, at least 1 pixel, and stops an
    // eighth short of the front edge. A key of 11 by 72 gets an inset of 1.375 and a face 8.25
    // wide and 63 long.
    const auto i = juce::jmax(1.0f, juce::jmin(w, h) / 8.0f);
    switch (orientation)
    {
        case horizontalKeyboard:
            g.fillRect(x + i, y, w - 2.0f * i, 7.0f * h / 8.0f);
            break;
        case verticalKeyboardFacingLeft:
            g.fillRect(x + w / 8.0f, y + i, w - w / 8.0f, h - 2.0f * i);
            break;
        case verticalKeyboardFacingRight:
            g.fillRect(x, y + i, 7.0f * w / 8.0f, h - 2.0f * i);
            break;
    }
}

juce::String QM_MidiKeyboardComponent::getWhiteNoteText(int note)
{
    // Only the C of each octave is named. With octaveNumForMiddleC at 3, note 60 reads C3.
    if (note % 12 == 0 && keyWidth > minKeyWidthForNames)
        return juce::MidiMessage::getMidiNoteName(note, true, true, octaveNumForMiddleC);
    return {};
}

void QM_MidiKeyboardComponent::drawUpDownButton(juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp)
{
    g.fillAll(findColour(juce::KeyboardComponentBase::upDownButtonBackgroundColourId));

    // In full clockwise turns of an arrow pointing right: 0.25 points down, 0.5 left and 0.75 up.
    // Higher notes lie downwards when facing left, so the up button's arrow points down there.
    float turn = 0.0f;
    switch (orientation)
    {
        case horizontalKeyboard:
            turn = movesOctavesUp ? 0.0f : 0.5f;
            break;
        case verticalKeyboardFacingLeft:
            turn = movesOctavesUp ? 0.25f : 0.75f;
            break;
        case verticalKeyboardFacingRight:
            turn = movesOctavesUp ? 0.75f : 0.25f;
            break;
    }

    juce::Path arrow;
    arrow.addTriangle(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    // Rotates about the middle of the unit square; the fit below then scales the arrow with its
    // proportions kept, leaving a margin of 1 pixel.
    arrow.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::twoPi * turn, 0.5f, 0.5f));

    g.setColour(findColour(juce::KeyboardComponentBase::upDownButtonArrowColourId)
                    .withAlpha(isButtonPressed ? 1.0f : (isMouseOver ? 0.6f : 0.4f)));
    g.fillPath(arrow, arrow.getTransformToScaleToFit(1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}

void QM_MidiKeyboardComponent::lookAndFeelChanged()
{
    // A colour set on the component itself takes precedence over its look and feel, so the default
    // look's white is copied again whenever the look changes.
    setColour(KeyColours::whiteNoteColourId, juce::LookAndFeel::getDefaultLookAndFeel().findColour(KeyColours::whiteNoteColourId));
}
