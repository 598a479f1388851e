#pragma once

#include "framework/MySharedData.h"
#include "online/ui/UserInfoBox.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A compact account strip for a toolbar: picture, name and balance, "X" to log out and "Add Cash"
// while logged in; a single "Login" button (which opens the account window) otherwise.
class UserLayoutStrip : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::ValueTree::Listener
{
public:
    UserLayoutStrip();
    ~UserLayoutStrip() override;

    UserImageBox& getPicture() noexcept { return image; }
    juce::TextButton& getLoginButton() noexcept { return loginButton; }
    juce::DrawableButton& getCashButton() noexcept { return cashButton; }
    // "$" and the balance truncated to an integer.
    static juce::String balanceText(double balance);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;

private:
    UserImageBox image;
    juce::TextButton loginButton;
    juce::DrawableButton cashButton{"add", juce::DrawableButton::ImageFitted};
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree userTree;

    JUCE_DECLARE_NON_COPYABLE(UserLayoutStrip)
};
