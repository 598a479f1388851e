#pragma once

#include "framework/InternalPlugin.h"
#include "ui/look/SharedTicks.h"
#include "ui/look/kit/ColorShiftingComponent.h"

// A transparent layer over the whole editor frame that shows a small box with an animated message
// while the processor or its web client is busy (" Uploading ", " Saving " or the processor's
// status message), with a progress bar when the processor reports progress. It never takes a
// click. It holds the processor weakly: once the processor is gone it does nothing. Message thread.
class NotificationScreen : public ColorShiftingComponent
{
public:
    static constexpr int timerIntervalMs = 100;
    static constexpr int maxBoxWidth = 210, maxBoxHeight = 90;

    explicit NotificationScreen(InternalPlugin* processor);
    ~NotificationScreen() override;

    // The text the box shows now; empty when nothing is drawn.
    juce::String getMessageText() const;
    // The box inside a banner of that size.
    static juce::Rectangle<int> getBoxBounds(int width, int height);
    int getDotCounter() const noexcept { return dotCounter; }
    // Dot steps since construction, for tests of the animation rate.
    int getStepCount() const noexcept { return stepCount; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    // Shows or hides the banner and steps its dots; every 100 ms.
    void timerCallback();
    const ovlin::look::Ticks& getTicks() const noexcept { return ticks; }

private:
    juce::WeakReference<InternalPlugin> processor;
    int dotCounter = 0;
    int stepCount = 0;
    ovlin::look::Ticks ticks{*this, timerIntervalMs, [this]
                             { timerCallback(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NotificationScreen)
};
