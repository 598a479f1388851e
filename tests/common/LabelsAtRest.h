#pragma once

// A slider's label shows the parameter's value for a moment after a change (or while the pointer
// enters) and a timer of its own brings its name back. A picture taken for the names has to wait
// for that: a fixed wait is too short on a slow machine (an instrumented build), where the first
// picture would show values instead of names.

#include "common/PictureChecks.h"

namespace ovlin::test
{
// Whether every label that `root` shows (see pictures::forEachShownLabel) is at rest: no slider
// label among them has its value timer running.
inline bool labelsAtRest(const juce::Component& root)
{
    bool rest = true;
    pictures::forEachShownLabel(root, [&](const juce::Label& label)
                                {
                                    if (auto* named = dynamic_cast<const NameAndValueLabel*>(&label); named != nullptr && named->isTimerRunning())
                                        rest = false; });
    return rest;
}
} // namespace ovlin::test
