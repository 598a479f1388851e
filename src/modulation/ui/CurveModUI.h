#pragma once

#include "modulation/CurveMod.h"
#include "modulation/ui/AutoModUI.h"
#include "modulation/ui/CurveEditor.h"
#include "ui/look/kit/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor a slot shows for a drawn-curve modulator: the curve editor above the length, loop,
// sync and range controls. Its 30 Hz timer moves the curve's playhead to the play position.
class CurveModUI : public AutoModUI, public juce::Timer
{
public:
    static constexpr int playheadHz = 30;

    explicit CurveModUI(CurveMod* curveMod);
    ~CurveModUI() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;

    CurveEditor& getCurveEditor() noexcept { return curveEditor; }
    QM_Slider& getLength() noexcept { return length; }
    QM_Slider& getLoop() noexcept { return loop; }
    QM_Slider& getSync() noexcept { return sync; }
    QM_Slider& getRange() noexcept { return range; }
    int getPlayheadWrites() const noexcept { return playheadWrites; }

private:
    CurveMod* curveMod;
    CurveEditor curveEditor;
    QM_Slider length, loop, sync, range;
    int playheadWrites = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveModUI)
};
