#pragma once

#include "modulation/WaveGenerator.h"
#include "ui/look/kit/QM_ComboBox.h"

#include <memory>

// The wave picker: the generator's six wave types, each with an icon and its name. It remembers
// the type it shows and broadcasts a change message when the user picks one (who acts on it is
// up to the listener). Message thread.
class WaveformComboBox : public QM_IconComboBox
{
public:
    explicit WaveformComboBox(juce::String name);
    ~WaveformComboBox() override;

    void setWaveGenerator(std::shared_ptr<WaveGenerator> generator);
    std::shared_ptr<WaveGenerator> getWaveGenerator() const { return generator; }

    // Shows `type` (0..5) without broadcasting.
    void showWaveType(int type);
    int getWaveType() const noexcept { return waveType; }

    // A small icon of a wave type, in a 0..10 box.
    static juce::Path makeWaveIcon(int type);

private:
    std::shared_ptr<WaveGenerator> generator;
    int waveType = WaveGenerator::sine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformComboBox)
};
