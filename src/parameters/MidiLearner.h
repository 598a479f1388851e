#pragma once

#include <juce_events/juce_events.h>

// The part of a parameter that the outside world addresses by name: the display name, the name
// the host was given and the identifier that names the parameter's child in a scene. It will also
// hold the learned MIDI and computer-key mappings, which is why the inversion flag lives here.
//
// Every change of a name or of the inversion flag sends an asynchronous change message whose
// source is this learner (dynamic_cast it to MidiParam to reach the parameter).
//
// Message thread, like every juce::ChangeBroadcaster.
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    // The identifier a learner has until it gets a name or an id.
    static constexpr const char* noIdentifier = "none";

    MidiLearner() = default;
    ~MidiLearner() override = default;

    // Keeps only ASCII letters, digits and "_".
    static juce::String filterIdentifier(const juce::String& text);

    // The display name (may be empty).
    juce::String getName() const { return displayName; }

    // Sets the display name. A non-empty name also becomes the host name while that is still
    // empty and the identifier while that is still "none", so the first name a parameter gets
    // stays its host name and identifier.
    virtual void setName(const juce::String& newName);

    // The identifier: letters, digits and "_" only; "none" until set.
    juce::String getId() const { return identifier; }

    // Sets the identifier to `text` filtered to letters, digits and "_" (an identifier with
    // nothing left is refused and false returned). While the display name is empty it becomes
    // the unfiltered text.
    bool setId(const juce::String& text);

    // The first non-empty name this learner got; it never changes afterwards.
    juce::String getHostName() const { return hostName; }

    // MIDI inversion: a mapped controller moves the value the other way round.
    void setInverted(bool shouldBeInverted);
    bool isInverted() const noexcept { return inverted.load(std::memory_order_relaxed); }

protected:
    // For the parameter's constructors, which fix the three names before anyone listens.
    void initialiseNames(const juce::String& newHostName, const juce::String& newDisplayName, const juce::String& newIdentifier);

private:
    juce::String displayName, hostName, identifier{noIdentifier};
    // Read by the host (isOrientationInverted) and by value mapping on any thread.
    std::atomic<bool> inverted{false};

    JUCE_DECLARE_NON_COPYABLE(MidiLearner)
};
