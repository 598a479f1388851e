/*
 * Declares the account page as a listener to what it reacts to: its text editors, its button, the
 * login screen, the service client and the user tree. It is also a broadcaster, and sends its own
 * change message after a logout. The login state is not stored here but asked of the shared data
 * each time it matters.
 */
#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "online/ui/LoginLayout.h"
#include "online/ui/UserInfoBox.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The "MY ACCOUNT" page: the login screen while nobody is logged in, else the user's picture,
// name, headline and website (edits are stored, saved and sent) and "Logout". Owned by the account
// window only. Message thread only.
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    static constexpr int minimumHeight = 200;

    UserProfileLayout();
    ~UserProfileLayout() override;

    // Brings the name, the button caption and the picture in line with the login state, then lays
    // out and repaints; does nothing when accountRefreshGate refuses.
    void refreshUI();

    LoginLayout* getLoginScreen() const noexcept { return loginScreen.get(); }
    UserImageBox& getPicture() noexcept { return image; }
    juce::TextButton& getButton() noexcept { return loginButton; }
    juce::TextEditor& getNameEditor() noexcept { return userName; }
    juce::TextEditor& getHeadlineEditor() noexcept { return userHeadline; }
    juce::TextEditor& getWebsiteEditor() noexcept { return userURL; }
    API_Adaptor& getClient() noexcept { return api; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override {}
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

private:
    // Called from both resized and paint. Setting bounds that have not changed has no effect, so
    // the call from paint does not start another repaint.
    void placeNameRow();

    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    UserImageBox image;
    juce::TextButton loginButton;
    juce::ValueTree userTree;
    // Held by pointer so that the destructor can delete it before the other members go.
    std::unique_ptr<LoginLayout> loginScreen;
    // A height below this makes resized enlarge the page.
    int minHeight = minimumHeight;
    juce::TextEditor userName{"userName"}, userHeadline{"userHeadline"}, userURL{"userURL"};

    // Lets a refresh queued by valueTreePropertyChanged notice that the page is gone.
    JUCE_DECLARE_WEAK_REFERENCEABLE(UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE(UserProfileLayout)
};
