#pragma once

#include "modulation/WaveGenMod.h"
#include "modulation/ui/AutoModUI.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/look/kit/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor a slot shows for an LFO: the oscillator's wave, whose horizontal drags set the rate
// and vertical drags the depth, above the frequency, amplitude, skew and phase knobs with sync
// and range stacked at the right. The graph shares the oscillator's generator, so it keeps the
// generator alive while it shows it.
class WaveGenModUI : public AutoModUI
{
public:
    static constexpr int numKnobs = 6;

    explicit WaveGenModUI(WaveGenMod* lfo);
    ~WaveGenModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool refreshUI() const { return refreshGate(); }

    WaveGeneratorGraph& getGraph() noexcept { return graph; }
    // 0 "Freq", 1 "Amp", 2 "Skew", 3 "Phase", 4 "Sync", 5 "Range".
    QM_Slider& getKnob(int index) noexcept { return *knobs[(size_t) index]; }

private:
    WaveGenMod* lfo;
    QM_Slider freq, amp, skew, phase, sync, range;
    std::array<QM_Slider*, numKnobs> knobs{&freq, &amp, &skew, &phase, &sync, &range};
    WaveGeneratorGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveGenModUI)
};
