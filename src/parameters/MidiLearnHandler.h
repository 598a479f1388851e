#pragma once

#include "parameters/MidiParam.h"
#include "parameters/RecentMidiMessages.h"
#include "parameters/StoppableTimer.h"

#include <functional>
#include <juce_events/juce_events.h>

// Incoming MIDI for one processor's parameters: learning and the values of mapped parameters.
//
// The processor's road calls processBlock once per block with the block's MIDI. For each message
// (in the order of the buffer) every armed parameter learns it, and every parameter with a
// matching mapping takes its value (MidiParam::handleIncomingMidi); the message that a parameter
// learns does not also move it. Messages that cannot be mapped (system exclusive, truncated, stray
// data bytes, other channel messages) and messages on a channel a mapping does not name change
// nothing. The block's channel messages also go to the process's RecentMidiMessages for the
// monitor.
//
// Threads. processBlock runs on the audio thread and is real-time safe: it reads raw bytes (no
// juce::MidiMessage is built), stores values in atomics, parks learned mappings in lock-free
// slots and only try-locks the mappings. Everything that may allocate, lock or post a message —
// adopting learned mappings, telling the host, the owner, linked parameters and listeners — is
// done on the message thread by deliverPendingChanges, which a timer of this handler runs every
// 20 ms between start() and stop().
//
// The parameter list belongs to the owner and must stay valid while the timer runs: the owner
// starts the handler once the list and everything the notifications reach are complete, stops it
// before any of them goes (the handler's destructor stops it too, which is late when the
// parameters are members of a derived object), and does not change the list while audio runs.
// Hosts build and delete instances on threads of their own while the timer runs on the message
// thread: stop() waits for a delivery in progress, and none starts after it.
class MidiLearnHandler
{
public:
    static constexpr int deliveryIntervalMs = 20;

    // The delivery timer starts with start().
    explicit MidiLearnHandler(const juce::Array<MidiParam*>& parameters);
    ~MidiLearnHandler();

    // Start and stop the delivery timer; any thread. stop() returns once no delivery is running.
    void start() { deliveryTimer.start(deliveryIntervalMs); }
    void stop() { deliveryTimer.stop(); }
    bool isRunning() const noexcept { return deliveryTimer.isRunning(); }

    // Audio thread, once per block. With feedMonitor false the messages do not reach the monitor's
    // ring (embedded processors see the same MIDI as their owner).
    void processBlock(const juce::MidiBuffer& midi, bool feedMonitor = true) noexcept;

    // Message thread. Adopts learned mappings and delivers the notifications of values that MIDI
    // changed since the last call.
    void deliverPendingChanges();

    RecentMidiMessages& getRecentMessages() noexcept { return *recentMessages; }

    // Message thread: runs after each delivery, for the owner's own deferred notifications.
    std::function<void()> onDelivery;

private:
    const juce::Array<MidiParam*>& params;
    juce::SharedResourcePointer<RecentMidiMessages> recentMessages;
    StoppableTimer deliveryTimer{[this]
                                 { deliverPendingChanges(); }};

    JUCE_DECLARE_NON_COPYABLE(MidiLearnHandler)
};
