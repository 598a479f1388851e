/*
 * Chooses the editor that matches a modulator's type and provides the base those editors share.
 * The type tag selects the case, and a cast then confirms the class before the editor is built on
 * it. The base keeps the modulator alive and answers whether a refresh may run.
 */
#include "modulation/ui/AutoModUI.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/BlankModUI.h"
#include "modulation/ui/CurveModUI.h"
#include "modulation/ui/EnvFollModUI.h"
#include "modulation/ui/ModUISupport.h"
#include "modulation/ui/SeqModUI.h"
#include "modulation/ui/WaveGenModUI.h"

AutoModUI::AutoModUI(AutoMod::Ptr modulator) : mod(std::move(modulator)) {}

AutoModUI::~AutoModUI() = default;

bool AutoModUI::refreshGate() const
{
    return modui::passesRefreshGate(*this, sharedData->uiAlive.load());
}

// The editor is created with new and not kept here, so the caller takes ownership and must handle
// null.
juce::Component* makeModulatorEditor(AutoMod& modulator)
{
    switch (modulator.getType())
    {
        // Needs no cast, as this editor is built from the base class pointer.
        case AutoMod::EMPTY:
            return new BlankModUI(&modulator);
        case AutoMod::ADSR:
            // If the tag and the actual class disagree, the cast yields null and the function
            // returns null instead of building an editor on the wrong type. The cases below follow
            // the same pattern.
            if (auto* adsr = dynamic_cast<ADSRMod*>(&modulator))
                return new ADSRModUI(adsr);
            break;
        case AutoMod::ENV_FOLLOW:
            if (auto* follower = dynamic_cast<EnvFollMod*>(&modulator))
                return new EnvFollModUI(follower);
            break;
        case AutoMod::SEQ:
            if (auto* seq = dynamic_cast<SeqMod*>(&modulator))
                return new SeqModUI(seq);
            break;
        case AutoMod::CURVE:
            if (auto* curve = dynamic_cast<CurveMod*>(&modulator))
                return new CurveModUI(curve);
            break;
        case AutoMod::AUDIO:
            if (auto* audio = dynamic_cast<AudioMod*>(&modulator))
                return new AudioModUI(audio);
            break;
        case AutoMod::LFO:
            if (auto* lfo = dynamic_cast<WaveGenMod*>(&modulator))
                return new WaveGenModUI(lfo);
            break;
        case AutoMod::META:
        case AutoMod::MIDI:
        default:
            break;
    }
    return nullptr;
}
