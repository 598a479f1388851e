#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/AutoMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

// One place that turns a kind into its modulator class, so the lists, the state loader and
// getOrCreateModFor all make the same thing for a kind.
AutoMod::Ptr AutoMod::createOfType(int type)
{
    switch (type)
    {
        case EMPTY:
            return new AutoMod(EMPTY);
        case LFO:
            return new WaveGenMod();
        case ENV_FOLLOW:
            return new EnvFollMod();
        case ADSR:
            return new ADSRMod();
        case SEQ:
            return new SeqMod();
        case META:
            return new MetaMod();
        case CURVE:
            return new CurveMod();
        case MIDI:
            return new MidiMod();
        case AUDIO:
            return new AudioMod();
        default:
            return nullptr;
    }
}
