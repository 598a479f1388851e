#pragma once

#include "dsp/filters/SimpleLimiter.h"
#include "framework/MySharedData.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <functional>
#include <optional>

// A narrow panel that switches and sets a SimpleLimiter and shows how hard it limits: a power
// switch, a vertical bar for the threshold (-12 .. -3 dB) in which a gold bar hangs down as far as
// the gain reduction goes (the full bar at 24 dB), and two small knobs setting attack and release
// in ms. It sets the limiter directly rather than through parameters, and only when the
// user moves a control: showing the panel leaves the limiter's settings as they are.
//
// The limiter's lengths are in samples; the panel converts them with the process's internal
// sample rate, or with the fallback rate its owner gives when no rate is known yet. Without
// either the knobs stay where they are and nothing is written.
//
// Message thread. The limiter's fields are atomics that its audio thread reads; its current gain
// is read here while the audio thread writes it.
class LimiterControl : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    static constexpr double minThresholdDb = -12.0, maxThresholdDb = -3.0;
    static constexpr double minAttackMs = 0.1, maxAttackMs = 20.0;
    static constexpr double minReleaseMs = 5.0, maxReleaseMs = 2500.0;
    // The reduction that fills the bar.
    static constexpr float fullBarDb = 24.0f;

    // The limiter must outlive the panel.
    explicit LimiterControl(SimpleLimiter* limiter);
    ~LimiterControl() override;

    // Brings the controls to the limiter's settings (behind the usual refresh gate).
    void refreshUI();
    void resized() override;
    void paint(juce::Graphics& g) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }
    // Shows the limiter's settings once the panel first reaches the screen.
    void parentHierarchyChanged() override;

    // The rate used when the shared object knows none (for example the owning processor's own).
    std::function<double()> fallbackSampleRate;
    // The rate lengths are converted with; 0 when none is known.
    double getSampleRate() const;

    // How much of the bar the current reduction fills (0..1); 0 while the limiter is off.
    float getReductionProportion() const;
    // The gold bar's rectangle as the last paint drew it (empty when none was drawn).
    juce::Rectangle<float> getLastBarBounds() const noexcept { return lastBar; }
    int getPaintCount() const noexcept { return paintCount; }

    juce::DrawableButton& getEnableButton() noexcept { return enableButton; }
    juce::Slider& getLevelSlider() noexcept { return levelSlider; }
    juce::Slider& getAttackKnob() noexcept { return attackKnob; }
    juce::Slider& getReleaseKnob() noexcept { return releaseKnob; }
    SimpleLimiter* getLimiter() const noexcept { return limiter; }

protected:
    // Only the reduction bar moves between blanks; it lies inside the level slider. Empty (no
    // repaint) while the bar the window shows is the one a paint would draw now.
    juce::Rectangle<int> getLiveArea() override;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::DrawableButton enableButton{"enable", juce::DrawableButton::ImageFitted};
    juce::Slider levelSlider, attackKnob, releaseKnob;
    SimpleLimiter* limiter;
    juce::Rectangle<float> lastBar;
    int paintCount = 0;
    bool refreshedOnScreen = false;

    // What the reduction bar looks like: drawn or not, where, in which colour.
    struct Bar
    {
        bool drawn = false;
        juce::Rectangle<float> area;
        juce::uint32 argb = 0;
        bool operator==(const Bar&) const = default;
    };
    Bar currentBar() const;
    // The bar the last paint that covered the whole live area drew; none once a paint covered
    // only a part of it (the window may then show two bars' pixels).
    std::optional<Bar> shownBar;

    void setupKnob(juce::Slider& knob, double min, double max);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LimiterControl)
};
