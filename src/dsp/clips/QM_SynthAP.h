#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class SlideManager;

// What the MPE synthesiser needs of the processor that owns it. The processor owns the instrument
// and the chord glide manager, and drives the manager's timer once per block. Interface only: this
// header stays free of code.
class QM_SynthAP
{
public:
    virtual ~QM_SynthAP() = default;

    virtual bool isPolyphonic() const = 0;
    // Chord glides are collected while this is below 1.
    virtual float getGlide() const = 0;
    // The master channel's pitch wheel, 0..1.
    virtual float getMasterBend() const = 0;
    virtual void setMasterBend(float bend) = 0;
    virtual juce::MPEInstrument& getMPEInstrument() = 0;
    virtual SlideManager& getSlideManager() = 0;
};
