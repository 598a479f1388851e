#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Two drawing recipes that the modulator editors (and some effect editors) share. Each exists
// once here so the look of every graph stays the same.
namespace moddraw
{
// A faint light spot off the component's centre, on the side that faces the middle of the
// monitor the component is on, with a faint dark rim. Fills the whole component.
void paintShine(juce::Graphics& g, juce::Component* c);

// Fills the area between `curve` (already scaled into the component) and the horizontal line at
// `baselineY`, fading towards the baseline, then strokes the curve 1.5 px wide. Draws nothing on
// components under 20 x 10 or for an empty curve.
void fillAndStrokeCurve(juce::Graphics& g, juce::Component* c, const juce::Path& curve, float baselineY);
} // namespace moddraw

using moddraw::fillAndStrokeCurve;
using moddraw::paintShine;
