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
    bool isMiniViewComponent() const;
    void selectSecondEngine();

    InternalPlugin* processor;
    AP_Layout frame;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton d2dToggle{"D2D"};
    bool liveGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AP_Editor)
};
