#pragma once

#include "framework/MySharedData.h"
#include "online/PartnerLoginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A large picture button of the login choice: a caption on the left, a picture on the right.
// Properties: "alwaysOn" paints the face as toggled on, "square" (true) gives square corners.
class LoginImageButton : public juce::ImageButton
{
public:
    LoginImageButton(const juce::String& captionText, const juce::Image& picture);
    void paint(juce::Graphics& g) override;

    // The caption's font, and where caption and picture go: the picture a square at the right end
    // of the area inside a 5 px margin, the caption in all the room left of it.
    static juce::Font captionFont() { return juce::Font(14.0f); }
    juce::Rectangle<int> getPictureArea() const;
    juce::Rectangle<int> getCaptionArea() const;

    juce::String caption;
};

// A password label that paints one "*" per character whenever it shows the user's text rather
// than its hint: a plain label shows its text in clear once its editor closes.
class MaskedLabel : public juce::Label
{
public:
    MaskedLabel(const juce::String& name, const juce::String& hintText) : juce::Label(name, hintText), hint(hintText) {}
    void paint(juce::Graphics& g) override;
    juce::TextEditor* createEditorComponent() override;

    const juce::String hint;
};

// The login and sign-up screen: a choice panel (the maker's account or Google) and a form panel
// that slide sideways. Message thread only; the password calls block it up to their time-outs.
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    static constexpr int slideMs = 400;

    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void resized() override;
        void paint(juce::Graphics& g) override;

        LoginImageButton makerButton, googleButton;
    };

    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void lookAndFeelChanged() override;
        void resized() override;

        juce::Label email{{}, "email"};
        juce::Label user{{}, "username or email"};
        MaskedLabel password{"password", "password"};
        MaskedLabel confirm{"password confirm", "password (confirm)"};
        juce::TextButton signUpTab{"Sign Up"}, loginTab{"Login"}, submit{"Login"}, back{"< Back"};
    };

    LoginLayout();
    ~LoginLayout() override;

    // The first of the listener's ports (tests choose free ones).
    static void setFirstListenerPort(int port);

    void applyViewState(bool animate);
    int getViewState() const noexcept { return viewState; }
    PartnerContainer& getChoicePanel() noexcept { return partners; }
    LoginFormContainer& getForm() noexcept { return form; }
    PartnerLoginManager* getLoginListener() const noexcept { return loginManager; }

    void visibilityChanged() override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void editorShown(juce::Label* label, juce::TextEditor& editor) override;
    void labelTextChanged(juce::Label* label) override;

private:
    void submit();
    void startGoogleLogin();

    juce::SharedResourcePointer<MySharedData> sharedData;
    PartnerContainer partners;
    LoginFormContainer form;
    PartnerLoginManager* loginManager = nullptr;
    int viewState = 0;
    // The settings window the Google login hid, shown again once the listener has reported.
    juce::Component::SafePointer<juce::Component> hiddenWindow;

    JUCE_DECLARE_NON_COPYABLE(LoginLayout)
};
