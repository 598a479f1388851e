#pragma once

#include "parameters/MidiParam.h"
#include "parameters/ParamLinkableComponent.h"
#include "ui/look/kit/ColorShiftingComponent.h"

// The kit's on/off control, bound to one parameter that it switches between 0 and 1 as a toggle
// or as a momentary button. It draws the shared button face with the parameter's icon (or name),
// glows while MIDI learn is armed or the parameter is automated, and opens the parameter's learn
// menu on a right-click. The parameter is held weakly: once it is gone the button draws nothing
// and ignores the mouse. Message thread, except waitForKeyPress.
class QM_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    static constexpr int toggleMode = 1;
    static constexpr int momentaryMode = 2;
    static constexpr int minimumDrawnSize = 10;

    explicit QM_Button(MidiParam* param);
    ~QM_Button() override;

    // Re-colours the face and the glow from the parameter; only once the button is on screen and
    // the interface is alive.
    void refreshUI();

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }

    // Stored shortcuts never act on the button: both decline every key.
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override { return false; }

    // Makes the bound parameter a toggle (momentary = false) or a momentary button over 0..1.
    void setAsButton(bool momentary);

    // The bound parameter; with none bound, a new "button" parameter over 0..1 that the button
    // owns. Never null.
    MidiParam* getMidiParam();
    void setMidiParam(MidiParam* param);

    void setConnectedEdges(int edges);
    int getConnectedEdges() const noexcept { return connectedEdges; }

    void addShortcut(const juce::KeyPress& key);
    void clearShortcuts() {}
    bool isShortcutPressed() const { return false; }
    const juce::Array<juce::KeyPress>& getShortcuts() const noexcept { return shortcuts; }

    // The colour the icon (or name) is drawn in: the parameter's colour kept bright on a dark look
    // (main colour brightness below 0.5) and dark on a light one, greyer when off.
    static juce::Colour iconColourFor(juce::Colour paramColour, float lookBrightness, bool on, bool hasIcon, bool altOffColour);

    // Shows "Please Press a Key" in the message toast; any thread but the audio thread.
    static void waitForKeyPress();

    std::function<void()> onPress;

protected:
    // The bound parameter when it still exists and has a value object, else null.
    MidiParam* liveParam() const;

    juce::SharedResourcePointer<MySharedData> buttonSharedData;
    juce::GlowEffect glow;

private:
    juce::Array<juce::KeyPress> shortcuts;
    int connectedEdges = 12;
    juce::WeakReference<MidiParam> param;
    // The parameter made by getMidiParam when none was bound.
    std::unique_ptr<MidiParam> ownParam;
    // The component the shortcuts' key listener was added to.
    juce::Component::SafePointer<juce::Component> keyListenerTarget;

    JUCE_DECLARE_WEAK_REFERENCEABLE(QM_Button)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_Button)
};
