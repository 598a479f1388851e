#pragma once

#include "framework/MySharedData.h"
#include "ui/look/SharedTicks.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The beat within the bar as a row of cells that light up from the left. Looks at the transport
// every 50 ms and repaints when the cells it shows change. Message thread; it only reads the
// shared transport's last position record.
class MetronomeDisplay : public juce::Component
{
public:
    static constexpr int repaintIntervalMs = 50;

    MetronomeDisplay();
    ~MetronomeDisplay() override;

    // How many cells a position lights: beat + 1, or 0 when nothing is drawn (a tempo of 0, a
    // numerator below 1, a negative position).
    static int litCells(const juce::AudioPlayHead::PositionInfo& position);
    static int numCells(const juce::AudioPlayHead::PositionInfo& position);

    void paint(juce::Graphics& g) override;

    // One look at the transport (the ticks call it).
    void tick();
    // Repaints the ticks asked for (tests).
    int getTickRepaints() const noexcept { return tickRepaints; }
    const ovlin::look::Ticks& getTicks() const noexcept { return ticks; }

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    // The cells lit and in the bar at the last repaint a tick asked for (-1: none asked yet).
    int askedLit = -1, askedCells = -1;
    int tickRepaints = 0;
    ovlin::look::Ticks ticks{*this, repaintIntervalMs, [this]
                             { tick(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MetronomeDisplay)
};

// The toolbar's tempo control: "Tap" for tap tempo, an editable tempo field and the beat display.
// It writes the tempo into the shared transport and shows the transport's tempo. Message thread.
class MetronomeWidget : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    static constexpr int timerIntervalMs = 50;
    static constexpr double minBpm = 20.0, maxBpm = 300.0;
    // A first tap waits this long for its second.
    static constexpr double tapTimeoutMs = 2000.0;

    MetronomeWidget();
    ~MetronomeWidget() override;

    // A typed or tapped tempo limited to 20 .. 300; a text that is no number, or not a number,
    // reads as 0.
    static double limitBpm(double bpm);
    static double parseTempoText(const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void labelTextChanged(juce::Label* label) override;
    // Follows the transport's tempo and lets a lone tap lapse; every 50 ms.
    void timerCallback();
    const ovlin::look::Ticks& getTicks() const noexcept { return ticks; }

    juce::Label& getTempoField() noexcept { return tempoField; }
    juce::TextButton& getTapButton() noexcept { return tapButton; }
    MetronomeDisplay& getDisplay() noexcept { return display; }
    bool isTapPending() const noexcept { return firstTapMs != 0.0; }

    // Milliseconds of the high-resolution counter; tests replace it.
    std::function<double()> clock = []
    { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void restoreTapColours();

    juce::Label tempoField;
    juce::TextButton tapButton{"Tap"};
    MetronomeDisplay display;
    juce::SharedResourcePointer<MySharedData> sharedData;
    double shownBpm = 120.0;
    double firstTapMs = 0.0;
    ovlin::look::Ticks ticks{*this, timerIntervalMs, [this]
                             { timerCallback(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MetronomeWidget)
};
