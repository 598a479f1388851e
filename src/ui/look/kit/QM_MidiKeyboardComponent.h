#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

class QM_MidiKeyboardComponent;

// One of the keyboard's two octave scroll buttons (delta -1 moves down, +1 up).
class QM_MidiKeyboardUpDownButton : public juce::Button
{
public:
    QM_MidiKeyboardUpDownButton(QM_MidiKeyboardComponent& owner, int delta);

    void clicked() override;
    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    int getDelta() const noexcept { return delta; }

private:
    QM_MidiKeyboardComponent& owner;
    int delta;
};

// A piano keyboard in the program's look. Clicks, drags and mapped computer keys play notes into a
// juce::MidiKeyboardState; every note the state reports as on is drawn down. The state's notices
// may come from any thread (the audio thread too): they only raise a flag, which a 50 ms timer on
// the message thread turns into one comparison and a repaint of the keys that changed. Everything
// else runs on the message thread.
class QM_MidiKeyboardComponent : public ColorShiftingComponent,
                                 public juce::MidiKeyboardState::Listener,
                                 public juce::ChangeBroadcaster,
                                 public juce::Timer
{
public:
    enum Orientation
    {
        horizontalKeyboard = 0,
        verticalKeyboardFacingLeft = 1,
        verticalKeyboardFacingRight = 2
    };

    static constexpr int statePollIntervalMs = 50;
    // One entry per mouse input source index; sources beyond these play nothing.
    static constexpr int maxMouseSources = 10;
    static constexpr float blackKeyDepthRatio = 0.7f;
    static constexpr int maxScrollButtonSize = 12;
    static constexpr int shadowDepth = 10;
    static constexpr float hueDriftPerPixel = 1.0f / 15000.0f;
    // White keys narrower than this (pixels) carry no note names.
    static constexpr float minKeyWidthForNames = 14.0f;

    static constexpr int whiteNotes[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int blackNotes[] = {1, 3, 6, 8, 10};
    static constexpr float notePos[] = {0.0f, 0.58f, 1.0f, 1.72f, 2.0f, 3.0f, 3.51f, 4.0f, 4.65f, 5.0f, 5.79f, 6.0f};
    static constexpr float widths[] = {1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f};

    QM_MidiKeyboardComponent(juce::MidiKeyboardState& state, Orientation orientation);
    ~QM_MidiKeyboardComponent() override;

    void setKeyWidth(float widthInPixels);
    void setOrientation(Orientation newOrientation);
    void setAvailableRange(int lowestNote, int highestNote);
    void setLowestVisibleKey(int noteNumber);
    void setLowestVisibleKeyFloat(float noteNumber);
    void setScrollButtonsVisible(bool canScroll);
    void setMidiChannel(int midiChannelNumber);
    void setMidiChannelsToDisplay(int midiChannelMask);
    void setVelocity(float velocity, bool useMousePositionForVelocity);
    void setOctaveForMiddleC(int octaveNumForMiddleC);
    void setKeyPressBaseOctave(int newOctaveNumber);

    void setKeyPressForNote(const juce::KeyPress& key, int midiNoteOffsetFromC);
    void removeKeyPressForNote(int midiNoteOffsetFromC);
    void clearKeyMappings();

    // Geometry, in pixels along the keys. getKeyPosition gives the key's start from note 0;
    // getKeyPos and getKeyStartPosition give it in the view (from rangeStart, less xOffset).
    virtual void getKeyPosition(int midiNoteNumber, float keyWidth, int& x, int& w) const;
    void getKeyPos(int midiNoteNumber, int& x, int& w) const;
    int getKeyStartPosition(int midiNoteNumber) const;
    juce::Rectangle<int> getWhiteNotePos(int midiNoteNumber) const;
    juce::Rectangle<int> getBlackNotePos(int midiNoteNumber) const;
    int xyToNote(juce::Point<int> pos, float& mousePositionVelocity);
    int remappedXYToNote(juce::Point<int> pos, float& mousePositionVelocity) const;
    void repaintNote(int midiNoteNumber);

    void updateNoteUnderMouse(const juce::MouseEvent& e, bool isDown);
    void updateNoteUnderMouse(juce::Point<int> pos, bool isDown, int sourceIndex);
    void resetAnyKeysInUse();

    // Message-thread timer: compares the state with what is drawn when a note notice came in.
    void timerCallback() override;
    void handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    virtual void drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                               juce::Colour lineColour, juce::Colour textColour);
    virtual void drawBlackNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                               juce::Colour noteFillColour);
    virtual juce::String getWhiteNoteText(int midiNoteNumber);
    virtual void drawUpDownButton(juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp);
    virtual bool mouseDownOnKey(int, const juce::MouseEvent&) { return true; }
    virtual void mouseDraggedToKey(int, const juce::MouseEvent&) {}

    // One octave down (-1) or up (+1), as the scroll buttons do.
    void scrollByOctave(int delta);

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType) override;
    void colourChanged() override { repaint(); }
    void lookAndFeelChanged() override;

    float getKeyWidth() const noexcept { return keyWidth; }
    Orientation getOrientation() const noexcept { return orientation; }
    int getMidiChannel() const noexcept { return midiChannel; }
    float getVelocity() const noexcept { return velocity; }
    int getRangeStart() const noexcept { return rangeStart; }
    int getRangeEnd() const noexcept { return rangeEnd; }
    float getLowestVisibleKey() const noexcept { return firstKey; }
    int getBlackNoteLength() const noexcept { return blackNoteLength; }
    int getXOffset() const noexcept { return xOffset; }
    int getKeyMappingOctave() const noexcept { return keyMappingOctave; }
    int getNoteUnderMouse(int sourceIndex) const { return mouseOverNotes[sourceIndex]; }
    int getNoteHeldByMouse(int sourceIndex) const { return mouseDownNotes[sourceIndex]; }
    QM_MidiKeyboardUpDownButton& getScrollButton(int delta) { return delta < 0 ? scrollDown : scrollUp; }
    // Counters of the cached work: state comparisons run and keys repainted by them.
    int getStateComparisonCount() const noexcept { return stateComparisons; }
    int getStateRepaintCount() const noexcept { return stateRepaints; }
    int getLayoutCount() const noexcept { return layouts; }

private:
    bool isHorizontal() const noexcept { return orientation == horizontalKeyboard; }
    int lengthAlongKeys() const { return isHorizontal() ? getWidth() : getHeight(); }
    int crossSize() const { return isHorizontal() ? getHeight() : getWidth(); }
    int keyEnd() const;
    void sendNoteOn(int note, float v);
    void sendNoteOff(int note);

    juce::MidiKeyboardState& state;
    int xOffset = 0;
    int blackNoteLength = 1;
    float keyWidth = 16.0f;
    Orientation orientation;
    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    float velocity = 1.0f;
    juce::Array<int> mouseOverNotes, mouseDownNotes;
    juce::BigInteger keysPressed, keysCurrentlyDrawnDown;
    std::atomic<bool> shouldCheckState{false};
    int rangeStart = 0, rangeEnd = 127;
    float firstKey = 48.0f;
    bool canScroll = true;
    bool useMousePositionForVelocity = true;
    QM_MidiKeyboardUpDownButton scrollDown, scrollUp;
    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;
    int keyMappingOctave = 6;
    int octaveNumForMiddleC = 3;

    int stateComparisons = 0, stateRepaints = 0, layouts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_MidiKeyboardComponent)
};
