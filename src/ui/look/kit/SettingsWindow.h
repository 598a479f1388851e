#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

// A titled panel around one content component at a scale. It opens inside an editor and floats
// out onto the desktop as a window of its own when its title bar is clicked, when its desktop
// button is pressed, or when the host application loses the focus. It owns its content and
// deletes itself when its close button is clicked or its content is hidden. Message thread.
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    static constexpr int titleHeight = 24;
    static constexpr int checkIntervalMs = 100;

    // Takes ownership of `content` (may be null). The content's scale is `scale` times the
    // desktop's global scale factor.
    SettingsWindow(juce::String title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    // Detaches the window onto the desktop as a temporary window; nothing when already there.
    void placeOnDesktop();

    // Takes every floating settings window off the desktop and deletes it (the master processor's
    // destructor calls it). Windows still inside an editor or an overlay are left to their owners.
    static void closeAllSettingsWindows();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void childBoundsChanged(juce::Component* child) override;
    void componentVisibilityChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;
    void timerCallback() override;
    void globalFocusChanged(juce::Component*) override {}

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

private:
    // Deletes the window from the message loop, so that the content that told us to go is not
    // deleted inside its own call.
    void deleteSoon();

    juce::SharedResourcePointer<MySharedData> windowSharedData;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton;
    juce::DrawableButton desktopButton{"Desktop", juce::DrawableButton::ImageFitted};
    juce::ComponentDragger dragger;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsWindow)
};

// The program's message toast: a borderless box centred on the main display that shows one line
// and then shrinks to half its size and fades out over 2000 ms, deleting itself. It owns itself,
// and one still alive when the framework shuts down is deleted then. Message thread.
class DisplayWindow : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    static constexpr int tickMs = 50;
    static constexpr int fadeMs = 2000;
    static constexpr int height = 60;

    // Makes and shows the toast; the flag has no effect.
    DisplayWindow(juce::String text, bool flag);
    ~DisplayWindow() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    const juce::String& getText() const noexcept { return text; }
    float getTicks() const noexcept { return ticks; }

private:
    float ticks = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DisplayWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DisplayWindow)
};

// Shows a message toast; callable from any thread but the audio thread. On the message thread the
// toast is made at once; from any other thread its making is posted to the message thread, so
// the caller never waits for the message thread (which may itself be waiting for the caller).
void displayMessageWindow(juce::String text);
