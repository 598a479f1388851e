/*
 * Draws and runs the login screen, which has two views side by side: a choice of login partner and
 * a form for logging in or registering. applyViewState places or slides the views according to
 * viewState, and the form's own resized() switches its fields between the two tabs. Form logins go
 * through submit() to the service in one step. A Google login starts in startGoogleLogin, which
 * hides the window, and ends in changeListenerCallback when the login manager reports back. On
 * both paths a reply is stored only if it names a user, and listeners learn of the result through
 * a change message.
 */
#include "online/ui/LoginLayout.h"

#include "online/API_Adaptor.h"
#include "online/ReplyValues.h"
#include "online/ServiceMessages.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
constexpr int pictureSize = 256;

// The login buttons' pictures are drawn once per process rather than shipped as files (the
// maker's logo is the one picture the product embeds, and it is not used here): the maker's
// initial on a disc, and a plain "G" mark for the Google login.
juce::Image cachedMark(juce::int64 hash, const juce::String& letter, juce::Colour disc, juce::Colour ink)
{
    // A picture the cache no longer holds is simply drawn again and put back under the same hash.
    auto image = juce::ImageCache::getFromHashCode(hash);
    if (image.isValid())
        return image;
    image = juce::Image(juce::Image::ARGB, pictureSize, pictureSize, true);
    {
        // The block ends the drawing context before the image is cached and handed out, so that
        // all drawing has reached it by then.
        juce::Graphics g(image);
        const auto area = image.getBounds().toFloat().reduced(8.0f);
        g.setColour(disc);
        g.fillEllipse(area);
        g.setColour(ink);
        g.setFont(juce::Font((float) pictureSize * 0.62f, juce::Font::bold));
        g.drawText(letter, area, juce::Justification::centred, false);
    }
    juce::ImageCache::addImageToCache(image, hash);
    return image;
}

juce::Image makerPicture()
{
    // The accent of the look in force, so a re-seeded look gets its own picture.
    const auto accent = juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::accentColourId);
    // The constant's low 32 bits are zero, so the accent's 32-bit ARGB value fills them unchanged
    // and two different accents cannot share a key.
    return cachedMark(0x4f764c6f00000000 ^ (juce::int64) accent.getARGB(), "Q", accent, juce::Colours::white);
}

juce::Image googlePicture()
{
    return cachedMark(0x4f764c6f67696e32, "G", juce::Colours::white, juce::Colour(0xff4285f4));
}

// Shared by every login screen in the process and read at each startGoogleLogin, so a new value
// counts from the next Google login on.
int& firstListenerPort()
{
    static int port = PartnerLoginManager::defaultFirstPort;
    return port;
}

// The order is email, user, password, confirm. visibilityChanged and labelTextChanged walk the
// fields in this same order and pick the hint by index, so the three lists must be changed
// together.
const char* const hints[] = {"email", "username or email", "password", "password (confirm)"};
} // namespace

//==================================================================================================
LoginImageButton::LoginImageButton(const juce::String& captionText, const juce::Image& picture)
    : juce::ImageButton(captionText), caption(captionText)
{
    // The same picture serves the normal, over and down states, as paint() shows the state through
    // the colour of the face and draws only the normal image.
    setImages(false, true, true, picture, 1.0f, {}, picture, 1.0f, {}, picture, 1.0f, {});
}

void LoginImageButton::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The corner radius is h / 3 - 2, which reaches zero at a height of 6. The size test keeps it
    // positive: the smallest face drawn, at h = 10, has a radius of about 1.3.
    if (w > 9 && h > 9)
    {
        // For "alwaysOn" the mere presence of the property counts, whatever its value; "square"
        // below is read as a true or false value.
        auto colour = (getToggleState() || getProperties().contains("alwaysOn"))
                          ? findColour(juce::TextButton::buttonOnColourId)
                          : findColour(juce::TextButton::buttonColourId);
        if (!(getToggleState() || getProperties().contains("alwaysOn")))
            colour = colour.withSaturation(juce::jlimit(0.0f, 0.33f, colour.getSaturation()));
        if (isOver() || isDown())
            colour = colour.brighter(0.2f);
        if (!isEnabled())
            colour = colour.withMultipliedSaturation(0.33f).withMultipliedAlpha(0.33f).withMultipliedBrightness(0.25f);
        // Position shifts the hue slightly, so neighbouring buttons differ a little: one at (130,
        // 42) is turned by 172 / 15000, about 0.011 of the colour circle.
        colour = colour.withRotatedHue((float) (getX() + getY()) / 15000.0f);
        colour = colour.withAlpha(juce::jmin(colour.getFloatAlpha(), 0.45f));
        // The colour fades downwards to nothing at the larger of the height and half the width. A
        // button of 100 x 40 would reach zero at y = 50, so a fifth of the colour is left at its
        // bottom edge.
        g.setGradientFill(juce::ColourGradient(colour, (float) w / 2.0f, 0.0f, colour.withAlpha(0.0f), (float) w / 2.0f,
                                               (float) juce::jmax(h, w / 2), false));
        const juce::Rectangle<float> face(1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
        if ((bool) getProperties().getWithDefault("square", false))
            g.fillRect(face);
        else
            g.fillRoundedRectangle(face, (float) h / 3.0f - 2.0f);
    }

    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.66f));
    g.setFont(captionFont());
    g.drawText(caption, getCaptionArea(), juce::Justification::centredLeft, true);
    const auto picture = getNormalImage();
    if (const auto area = getPictureArea(); picture.isValid() && !area.isEmpty())
        g.drawImageWithin(picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

juce::Rectangle<int> LoginImageButton::getPictureArea() const
{
    const auto inner = getLocalBounds().reduced(5);
    // For a button of 100 x 40 the inner area is 90 x 30 at (5, 5). The side is then 28 and the
    // picture sits at (66, 6), against the right edge.
    const int side = juce::jmax(0, juce::jmin(inner.getWidth(), inner.getHeight()) - 2);
    return {inner.getRight() - side - 1, inner.getY() + 1, side, side};
}

juce::Rectangle<int> LoginImageButton::getCaptionArea() const
{
    // The caption has the whole width the picture leaves: a narrow button (the account window's
    // choice panel) would otherwise cut the maker's name.
    const auto inner = getLocalBounds().reduced(5);
    constexpr int indent = 2, gap = 2;
    // The caption ends where the picture begins, so getPictureArea decides its width: in the 100 x
    // 40 button it runs from x = 7 to 64, which is 57 wide. On a very narrow button the width is
    // held at 0 rather than going negative.
    const int right = getPictureArea().getX() - gap;
    return {inner.getX() + indent, inner.getY(), juce::jmax(0, right - inner.getX() - indent), juce::jmax(0, inner.getHeight())};
}

//==================================================================================================
void MaskedLabel::paint(juce::Graphics& g)
{
    // The hint is no password and stays readable. During editing the text is in the editor, which
    // masks it itself (createEditorComponent).
    if (isBeingEdited() || getText() == hint)
    {
        juce::Label::paint(g);
        return;
    }
    // The same label with stars for text, drawn by the same look.
    juce::Label stars(getName(), juce::String::repeatedString("*", getText().length()));
    // drawLabel reads these values from the label it is given, so any further property that should
    // show in the masked text has to be copied here too.
    stars.setSize(getWidth(), getHeight());
    stars.setFont(getFont());
    stars.setJustificationType(getJustificationType());
    stars.setBorderSize(getBorderSize());
    stars.setMinimumHorizontalScale(getMinimumHorizontalScale());
    for (auto id : {juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId})
        stars.setColour(id, findColour(id));
    // The temporary label has no parent to inherit a look from and would otherwise be drawn with
    // the default one.
    stars.setLookAndFeel(&getLookAndFeel());
    getLookAndFeel().drawLabel(g, stars);
    stars.setLookAndFeel(nullptr);
}

juce::TextEditor* MaskedLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    // Character 42 is "*", the same mark paint() repeats, so the text looks alike during and after
    // editing.
    editor->setPasswordCharacter((juce::juce_wchar) 42);
    return editor;
}

//==================================================================================================
LoginLayout::PartnerContainer::PartnerContainer()
    : makerButton("Quenmoor", makerPicture()), googleButton("Google", googlePicture())
{
    addAndMakeVisible(makerButton);
    addAndMakeVisible(googleButton);
}

void LoginLayout::PartnerContainer::resized()
{
    // The width is split into three columns, with margins of 20 and gaps of 10 making up the 60.
    // At a width of 360 each column is 100: the buttons start at 20 and 130, and the third column
    // stays empty.
    const int a = (getWidth() - 60) / 3;
    makerButton.setBounds(20, 42, a, 40);
    googleButton.setBounds(30 + a, 42, a, 40);
}

void LoginLayout::PartnerContainer::paint(juce::Graphics& g)
{
    const int w = getWidth();
    // The heading and its line are placed from the button's top edge: with the button at 42 the
    // text starts at 17 and the line is at 34.
    const int y = makerButton.getY();
    g.setFont(StyleSheet::getFont(juce::Font(15.0f, juce::Font::italic), 0.075f));
    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.7f));
    g.drawText("Login", 20, y - 25, w - 40, 15, juce::Justification::centred, true);
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.4f));
    g.drawLine(20.0f, (float) (y - 8), (float) (w - 20), (float) (y - 8), 1.0f);
}

//==================================================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* field : {&email, &user, static_cast<juce::Label*>(&password), static_cast<juce::Label*>(&confirm)})
    {
        // One click opens the editor, and the last argument makes losing the focus keep the typed
        // text instead of discarding it.
        field->setEditable(true, true, false);
        addAndMakeVisible(*field);
    }
    for (auto* b : {&signUpTab, &loginTab, &submit, &back})
        addAndMakeVisible(*b);
    loginTab.setToggleState(true, juce::dontSendNotification);
    back.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    // The background is set on each field as a fixed colour, which does not follow the look, so it
    // has to be set again whenever the look changes.
    for (auto* field : {&email, &user, static_cast<juce::Label*>(&password), static_cast<juce::Label*>(&confirm)})
        field->setColour(juce::Label::backgroundColourId, findColour(StyleSheet::deepBackgroundColourId));
}

void LoginLayout::LoginFormContainer::resized()
{
    const int w = getWidth();
    back.setBounds(10, 10, 60, 25);
    // The form is 320 wide at most and keeps 30 on each side below a width of 380; both formulas
    // give 320 at 380, so there is no jump. At a width of 400, a is 40 and c is 160: the sign-up
    // fields are 155 wide and start at 40 and 205.
    const int b = w < 380 ? w - 60 : 320;
    const int a = (w - b) / 2;
    const int c = b / 2;
    signUpTab.setBounds(a, 35, c, 25);
    loginTab.setBounds(a + c, 35, c, 25);
    // The sign-up tab's toggle state alone selects the mode, so whoever changes the tabs must call
    // this method afterwards.
    if (signUpTab.getToggleState())
    {
        email.setVisible(true);
        email.setBounds(a, 70, c - 5, 25);
        user.setText("username", juce::dontSendNotification);
        user.setBounds(email.getRight() + 10, 70, c - 5, 25);
        password.setBounds(a, 105, c - 5, 25);
        confirm.setVisible(true);
        confirm.setBounds(password.getRight() + 10, 105, c - 5, 25);
        submit.setButtonText("Register");
    }
    else
    {
        email.setVisible(false);
        user.setText("username or email", juce::dontSendNotification);
        user.setBounds(a, 70, b, 25);
        password.setBounds(a, 105, b, 25);
        confirm.setVisible(false);
        submit.setButtonText("Login");
    }
    submit.setBounds(a, 150, b, 25);
}

//==================================================================================================
LoginLayout::LoginLayout()
{
    addAndMakeVisible(partners);
    addAndMakeVisible(form);
    // The list type is spelled out because the buttons are of different classes and the compiler
    // could not deduce a common one.
    for (auto* b : std::initializer_list<juce::Button*>{&partners.makerButton, &partners.googleButton, &form.signUpTab, &form.loginTab, &form.submit, &form.back})
        b->addListener(this);
    for (auto* field : {&form.email, &form.user, static_cast<juce::Label*>(&form.password), static_cast<juce::Label*>(&form.confirm)})
        field->addListener(this);
    applyViewState(false);
}

LoginLayout::~LoginLayout()
{
    // The listener lives until shut-down; it must not call back into a deleted screen.
    if (loginManager != nullptr)
        loginManager->removeChangeListener(this);
}

void LoginLayout::setFirstListenerPort(int port)
{
    firstListenerPort() = port;
}

void LoginLayout::applyViewState(bool animate)
{
    // The views lie next to each other like one wide strip. At a width of 400, state 0 has the
    // choice at x = 0 and the form at 400; state 1 has the choice at -400 and the form at 0.
    const auto r = getLocalBounds();
    const auto choiceTarget = viewState == 0 ? r : r.translated(-r.getWidth(), 0);
    const auto formTarget = viewState == 1 ? r : r.translated(r.getWidth(), 0);
    juce::Component* active = viewState == 0 ? static_cast<juce::Component*>(&partners) : &form;
    juce::Component* other = viewState == 0 ? static_cast<juce::Component*>(&form) : &partners;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (!animate)
    {
        // A slide still running would go on moving the views after the bounds below are set, so it
        // is stopped where it is, without jumping to its target.
        animator.cancelAnimation(&partners, false);
        animator.cancelAnimation(&form, false);
        partners.setBounds(choiceTarget);
        form.setBounds(formTarget);
        active->setAlpha(1.0f);
        other->setAlpha(0.0f);
        active->setVisible(true);
        other->setVisible(false);
        return;
    }
    // The placement without animation hides the view not in use, so both are shown again before
    // they slide.
    partners.setVisible(true);
    form.setVisible(true);
    animator.animateComponent(&partners, choiceTarget, viewState == 0 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
    animator.animateComponent(&form, formTarget, viewState == 1 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
}

void LoginLayout::resized()
{
    // A slide under way aims at bounds of the old width, so a resize drops it and puts both views
    // straight into place.
    applyViewState(false);
}

void LoginLayout::visibilityChanged()
{
    // This runs on hiding as well as on showing, so while nobody is logged in, a typed password
    // does not stay in the field after the screen closes.
    if (!sharedData->is_Logged_In())
    {
        int i = 0;
        for (auto* field : {&form.email, &form.user, static_cast<juce::Label*>(&form.password), static_cast<juce::Label*>(&form.confirm)})
            field->setText(hints[i++], juce::dontSendNotification);
    }
    // This follows the hints because it puts the selected tab's own text into the user field:
    // "username" for signing up, where the list above has "username or email".
    form.resized();
    resized();
}

void LoginLayout::buttonClicked(juce::Button* button)
{
    if (button == &partners.makerButton)
    {
        viewState = 1;
        applyViewState(true);
    }
    else if (button == &form.back)
    {
        viewState = 0;
        applyViewState(true);
    }
    else if (button == &form.signUpTab)
    {
        form.signUpTab.setToggleState(true, juce::dontSendNotification);
        form.loginTab.setToggleState(false, juce::dontSendNotification);
        // The form's bounds have not changed, so JUCE would not call this itself. The two tabs are
        // also kept exclusive by hand, with no notification sent.
        form.resized();
    }
    else if (button == &form.loginTab)
    {
        form.signUpTab.setToggleState(false, juce::dontSendNotification);
        form.loginTab.setToggleState(true, juce::dontSendNotification);
        form.resized();
    }
    else if (button == &partners.googleButton)
        startGoogleLogin();
    else if (button == &form.submit)
        submit();
}

void LoginLayout::submit()
{
    const bool signUp = form.signUpTab.getToggleState();
    const auto email = form.email.getText();
    const auto user = form.user.getText();
    const auto password = form.password.getText();
    API_Adaptor api;
    juce::ValueTree reply;
    if (signUp)
    {
        // A mistyped confirmation would create an account with a password nobody knows.
        if (form.confirm.getText() != password)
        {
            ovlin::online::showMessage("Passwords do not match");
            return;
        }
        reply = api.customerRegistration(email, user, password);
    }
    else
    {
        // Only a login drops the present account before asking the service; a registration leaves
        // it in place until a reply names a new user.
        sharedData->logout();
        reply = api.customer_Login(user, password);
    }
    // Only a reply naming a user (an id from 1 up) is kept; one whose id is null, 0, negative or
    // no number is a failed login, not user 0, and leaves the account as it was.
    const bool namesAUser = ovlin::online::userIdIn(reply["id"]) != -1;
    if (namesAUser)
        sharedData->update_QM_UserData(reply);
    else if (reply.hasProperty("id") || !sharedData->is_Logged_In())
        ovlin::online::showMessage("Login Failed");
    // Sent after failures too, though not after mismatched passwords, so a listener has to check
    // the login state for itself.
    sendChangeMessage();
}

void LoginLayout::startGoogleLogin()
{
    // The manager is made at the first Google login and kept for later ones, so this screen is
    // added as its listener only once.
    if (loginManager == nullptr)
    {
        loginManager = new PartnerLoginManager();
        loginManager->addChangeListener(this);
    }
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        window->placeOnDesktop();
        window->setVisible(false);
        // Remembered so that changeListenerCallback can show the window again once the manager
        // reports.
        hiddenWindow = window;
    }
    loginManager->loginWithGoogle(firstListenerPort());
}

void LoginLayout::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (loginManager != nullptr && source == loginManager)
    {
        const auto code = loginManager->getCode();
        if (code.isNotEmpty())
        {
            API_Adaptor api;
            // OAuth expects the redirect address the code was issued for, so the port comes from
            // the manager and not from firstListenerPort(), which is only where it was told to
            // start.
            const auto reply = api.loginWithGoogle(code, "http://127.0.0.1:" + juce::String(loginManager->getPort()));
            // A reply without an id from 1 up logs nobody in, and its token opens no account site.
            if (ovlin::online::userIdIn(reply["id"]) == -1)
                ovlin::online::showMessage("Login Failed");
            else
            {
                sharedData->update_QM_UserData(reply);
                // The sign-on token goes to the browser page only; update_QM_UserData drops it.
                const auto token = reply["sso_token"].toString();
                if (token.isNotEmpty())
                    loginManager->setSsoToken(token);
            }
        }
        // The window comes back whether or not a code arrived and whether or not the login worked;
        // without a code the service is not asked at all.
        if (hiddenWindow != nullptr)
        {
            hiddenWindow->setVisible(true);
            hiddenWindow = nullptr;
        }
    }
    // Unlike submit(), this path tells its listeners nothing unless somebody is logged in.
    if (sharedData->is_Logged_In())
        sendChangeMessage();
}

void LoginLayout::editorShown(juce::Label* label, juce::TextEditor& editor)
{
    // Only the two password fields are masked; the e-mail and user editors stay readable.
    if (label == &form.password || label == &form.confirm)
        editor.setPasswordCharacter((juce::juce_wchar) 42);
}

void LoginLayout::labelTextChanged(juce::Label* label)
{
    int i = 0;
    for (auto* field : {&form.email, &form.user, static_cast<juce::Label*>(&form.password), static_cast<juce::Label*>(&form.confirm)})
    {
        // An emptied field gets its hint back: for the password field i is 2, which gives
        // "password". No notification is sent, so this method is not called again by its own
        // change.
        if (field == label && label->getText().isEmpty())
            label->setText(hints[i], juce::dontSendNotification);
        ++i;
    }
}
