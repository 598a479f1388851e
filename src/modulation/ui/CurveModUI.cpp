/*
 * Shows a drawn-curve modulator as a curve editor with its controls below. A timer runs for the
 * editor's lifetime and copies the modulator's play position into the curve, where the curve
 * editor reads it when it paints.
 */
#include "modulation/ui/CurveModUI.h"

#include "modulation/ui/ADSRModUI.h"

CurveModUI::CurveModUI(CurveMod* c)
    : AutoModUI(c), curveMod(c), curveEditor(&c->getCurve()), length(c->lengthParam), loop(c->loopModeParam), sync(c->syncParam),
      range(c->rangeParam)
{
    addAndMakeVisible(curveEditor);
    for (auto* control : {&length, &loop, &sync, &range})
        addAndMakeVisible(control);
    labelKnob(sync, {});
    labelKnob(range, {});
    labelKnob(loop, {});
    length.labelOnly = true;

    length.setTooltip("Length: Adjust the duration of the curve sweep (bars/beats).");
    loop.setTooltip("Loop: repeat the curve continuously, or play once (one-shot).");
    sync.setTooltip("Sync: Lock the curve to host tempo.");
    range.setTooltip("Mode: +/- for bipolar output, + for unipolar output.");
    startTimerHz(playheadHz);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    curveEditor.setBounds(4, 0, w - 8, (int) (0.6f * (float) h));
    // In a very narrow slot only the curve editor is laid out; the controls keep their earlier
    // bounds.
    if (w <= 39)
        return;
    const int top = curveEditor.getBottom() + 4;
    // At 200 x 100 the curve is 60 high, top is 64 and r is 36. Loop then spans x 110 to 164,
    // ending where sync and range begin.
    const int r = h - top;
    length.setBounds(0, top, r, r);
    // The loop knob reaches half a square into the empty space on its left, so its two-word name
    // fits under it.
    loop.setBounds(w - 2 * r - r / 2, top, r + r / 2, r);
    sync.setBounds(w - r, top, r, r / 2);
    range.setBounds(w - r, top + r / 2, r, r / 2);
}

void CurveModUI::timerCallback()
{
    if (curveMod != nullptr)
    {
        // Clamped to 0..1, the range of the curve's x axis.
        curveMod->getCurve().playheadPosition.store(juce::jlimit(0.0f, 1.0f, finiteOr(curveMod->getCurrentPercentage())));
        ++playheadWrites;
    }
    curveEditor.repaint();
}
