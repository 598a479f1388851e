#pragma once

#include "ui/editor/AP_Layout.h"

// The host-visible editor window of every processor: the frame around the effect's own component,
// the window's size, scale and mini view, the look's seed colour and the window size kept in the
// product's settings, "Live" presses turned into "Enabled" gestures, and keys handed on. Message
// thread only; the host deletes it before the processor.
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    static constexpr float snapBackScale = 0.985f;
    static constexpr float maxScale = 2.5f, miniScale = 0.25f;
    static constexpr float tallestFraction = 0.95f;

    // Takes ownership of `component`, which must not be null.
    AP_Editor(juce::Component* component, InternalPlugin* processor);
    ~AP_Editor() override;

    void setRenderer(int index);
    void setToolbarVisible(bool shouldBeVisible) { frame.setToolbarVisible(shouldBeVisible); }

    // The seed colour text the settings may hold: eight hexadecimal digits, else nothing.
    static std::optional<juce::Colour> parseSeedColour(const juce::var& stored);
    // A stored width as a whole number above 0, else nothing.
    static std::optional<int> parseStoredWidth(const juce::var& stored);
    // A stored window scale: a finite number from miniScale to maxScale, else nothing.
    static std::optional<double> parseStoredScale(const juce::var& stored);

    // The height the window takes at scale s: the scaled frame and a 4-pixel margin below it.
    int wantedHeightAt(double s) const noexcept;
    // Whether a height a host chose at scale s keeps the whole scaled frame in view: anything from
    // the frame's own scaled height (what a host that keeps the frame's aspect ratio gives) to the
    // height with the margin scaled as well. Within that band the host's height stands.
    bool isHeightAcceptedAt(double s, int height) const noexcept;

    AP_Layout& getFrame() noexcept { return frame; }
    juce::TextButton& getD2DToggle() noexcept { return d2dToggle; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

private:
    // Keeps the frame's aspect ratio for hosts that ask for it, but maps any size it is given to
    // the window's own size for that scale, so that a size a host asks for and then asks for again
    // comes back unchanged: a plain fixed-aspect constrainer widens the window on each return trip
    // because the margin below the frame does not scale.
    class ScaleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit ScaleConstrainer(AP_Editor& e) : editor(e) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;

    private:
        AP_Editor& editor;
    };

    bool isMiniViewComponent() const;
    void selectSecondEngine();
    // The size the settings keep when the window closes: the last one the window held for at
    // least settleMs. A host may hand the view a stale size while taking it down (JUCE's LV2
    // host sends the embedded view's last known size as it is removed); that is not a size the
    // user chose.
    juce::Rectangle<int> sizeToKeep() const;
    static constexpr juce::uint32 settleMs = 150;

    InternalPlugin* processor;
    ScaleConstrainer scaleConstrainer{*this};
    AP_Layout frame;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton d2dToggle{"D2D"};
    bool liveGesture = false;
    // In a host's embedding window (LV2 on Linux), looks a few times after opening, and after each
    // change of the editor's size (the strip opening or closing), whether the host's window shows
    // all of the editor and, when it does not, has the host size it again.
    class EmbeddingCheck : public juce::Timer
    {
    public:
        explicit EmbeddingCheck(juce::Component& c) : owner(c) {}
        void start() { startTimer(firstMs); }
        void timerCallback() override;
        static constexpr int firstMs = 150, lastMs = 2400;

    private:
        juce::Component& owner;
    };
    EmbeddingCheck embeddingCheck{*this};
    juce::Rectangle<int> heldSize, settledSize;
    juce::uint32 heldSinceMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AP_Editor)
};
