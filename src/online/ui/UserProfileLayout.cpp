/*
 * Shows either a login screen or the account fields, and keeps them in step with the user tree and
 * the account service. Replies from the service arrive in changeListenerCallback, which copies
 * them into the user tree; a property that changes there queues refreshUI on the message thread.
 * In the other direction, leaving a text field writes its text to the tree, saves it and sends it.
 * Which children are visible is decided in resized, so a change of login state needs a call to it
 * even when the size stays the same.
 */
#include "online/ui/UserProfileLayout.h"

#include "online/WebServiceAddress.h"
#include "online/ui/OnlineUISupport.h"
#include "ui/look/StyleSheet.h"

UserProfileLayout::UserProfileLayout()
{
    loginScreen = std::make_unique<LoginLayout>();
    loginScreen->addChangeListener(this);
    addChildComponent(*loginScreen);

    // A ValueTree is a reference to shared data, so writes through userTree reach the tree it was
    // assigned from. The listener comes after the assignment, because assigning to a handle that
    // has listeners calls valueTreeRedirected.
    userTree = sharedData->getUserData();
    userTree.addListener(this);
    const auto name = userTree["name"].toString();
    // Edits are saved under "userHeadline" and "userURL", so those come first when the page is
    // made again.
    const auto headline = userTree.getProperty("userHeadline", userTree["headline"]).toString();
    const auto url = userTree.getProperty("userURL", userTree["url"]).toString();

    loginButton.setButtonText("Login");
    loginButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible(loginButton);
    loginButton.addListener(this);
    const auto email = sharedData->getEmail();
    // refreshUI sets this caption too, but only when its gate lets it through; until then this one
    // stands.
    if (email.isNotEmpty() && email != ovlin::online::notLoggedInEmail)
        loginButton.setButtonText("Logout");

    addAndMakeVisible(image);
    image.readProfileImage();
    image.setUserToDisplay(sharedData->getUserId());

    const juce::String texts[] = {name, headline, url};
    const char* hintTexts[] = {"Your Name", "Your headline!", "Your Website!"};
    int i = 0;
    for (auto* editor : {&userName, &userHeadline, &userURL})
    {
        addAndMakeVisible(*editor);
        editor->setTextToShowWhenEmpty(hintTexts[i], findColour(StyleSheet::textColourId).withAlpha(0.5f));
        editor->setText(texts[i], true);
        editor->addListener(this);
        ++i;
    }

    setRepaintsOnMouseActivity(true);
    toFront(false);
    // Listening starts before the request, so that the change message for its reply cannot be
    // missed.
    api.addChangeListener(this);
    api.getUserInfo(sharedData->getUserId(), false);
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    // The listener is taken off while the login screen still exists; the screen is then deleted
    // ahead of the other members.
    loginScreen->removeChangeListener(this);
    loginScreen.reset();
    api.removeChangeListener(this);
    userTree.removeListener(this);
    for (auto* editor : {&userName, &userHeadline, &userURL})
        editor->removeListener(this);
}

void UserProfileLayout::refreshUI()
{
    if (!ovlin::online::accountRefreshGate(*this, *sharedData))
        return;
    if (sharedData->is_Logged_In())
    {
        userName.setEnabled(true);
        userName.setText(sharedData->getUserName(), true);
        image.setUserToDisplay(sharedData->getUserId());
        loginButton.setButtonText("Logout");
    }
    else
    {
        userName.setText({}, true);
        userName.setEnabled(false);
        loginButton.setButtonText("Login");
        image.setUserToDisplay(-1);
    }
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    if (h < minHeight)
    {
        // setSize calls resized again with the new height, and that nested call does the layout: a
        // height of 150 becomes 200 and passes the check the second time.
        setSize(w, minHeight);
        return;
    }
    const bool loggedIn = sharedData->is_Logged_In();
    for (auto* child : getChildren())
        child->setVisible(child == loginScreen.get() ? !loggedIn : loggedIn);
    if (loggedIn)
    {
        // At a width of 600 the picture is 150 square at (10, 20), and the button spans x 400 to
        // 590 with its bottom edge at 170, level with the picture's.
        const int s = (int) (w * 0.25);
        image.setBounds(10, 20, s, s);
        loginButton.setBounds(2 * w / 3, 20 + s - 20, w / 3 - 10, 20);
        placeNameRow();
    }
    else
        loginScreen->setBounds(getLocalBounds().withSizeKeepingCentre(400, 200));
}

// Works from the picture's bounds, so the picture must be placed first. At a width of 600 the
// picture ends at 160, L is 170, and the editors run from x 270 to 580 in rows at y 20, 45 and 70.
void UserProfileLayout::placeNameRow()
{
    const int w = getWidth();
    const int L = image.getRight() + 10, t = image.getY();
    userName.setBounds(L + 100, t, w - L - 120, 20);
    userHeadline.setBounds(L + 100, t + 25, w - L - 120, 20);
    userURL.setBounds(L + 100, t + 50, w - L - 120, 20);
}

void UserProfileLayout::paint(juce::Graphics& g)
{
    if (!sharedData->is_Logged_In())
        return;
    const int w = getWidth();
    const int L = image.getRight() + 10, t = image.getY();
    g.setColour(findColour(StyleSheet::outlineColourId).withRotatedHue(0.1f).withMultipliedBrightness(0.8f));
    g.fillRect(L, t, w - L - 10, 20);
    g.fillRect(w / 2, t, w / 2 - 10, 20);
    g.setColour(findColour(StyleSheet::textColourId));
    const char* captions[] = {"Username", "Headline", "Website"};
    for (int i = 0; i < 3; ++i)
        g.drawText(captions[i], L + 10, t + 25 * i, 100, 20, juce::Justification::centredLeft, true);
    placeNameRow();
}

void UserProfileLayout::buttonClicked(juce::Button* button)
{
    if (button != &loginButton || !sharedData->is_Logged_In())
        return;
    sharedData->logout();
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == loginScreen.get())
    {
        refreshUI();
        resized();
        return;
    }
    if (source != &api)
        return;
    if (api.getResponses().size() >= 10)
        api.removeOldResponses();
    const auto replies = api.getResponses();
    // Runs from the last reply to the first, so where two carry the same property, the one with
    // the lower index is written last and stays.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        if (!ovlin::online::isUserInfoReply(reply.url))
            continue;
        for (int p = 0; p < reply.tree.getNumProperties(); ++p)
        {
            const auto key = reply.tree.getPropertyName(p);
            // Whatever the reply carries, a credential never goes into the saved user tree.
            if (!MySharedData::isCredentialName(key.toString()))
                userTree.setProperty(key, reply.tree[key], nullptr);
        }
        userName.setText(userTree["user_name"].toString(), true);
        userHeadline.setText(userTree["userHeadline"].toString(), true);
    }
    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // The refresh is queued, not run here, because this callback comes in the middle of a write to
    // the tree. The weak reference covers a page that is deleted before the message is handled.
    juce::WeakReference<UserProfileLayout> weak(this);
    juce::MessageManager::callAsync([weak]
                                    {
                                        if (auto* page = weak.get())
                                            page->refreshUI(); });
}

void UserProfileLayout::textEditorFocusLost(juce::TextEditor& editor)
{
    if (!sharedData->is_Logged_In())
        return;
    juce::ValueTree info("userInfo");
    const char* userKey = nullptr;
    const char* serviceKey = nullptr;
    // The tree and the service name the same field differently: a headline is stored as
    // userHeadline and sent as headline. Only the field just left is sent.
    if (&editor == &userName)
        userKey = "user_name", serviceKey = "name";
    else if (&editor == &userHeadline)
        userKey = "userHeadline", serviceKey = "headline";
    else if (&editor == &userURL)
        userKey = "userURL", serviceKey = "url";
    else
        return;
    // A changed text queues a refresh through valueTreePropertyChanged; it runs after the save and
    // the send below, since this method still occupies the message thread.
    userTree.setProperty(userKey, editor.getText(), nullptr);
    sharedData->saveUserData();
    info.setProperty(serviceKey, editor.getText(), nullptr);
    api.setUserInfo(info);
}
