/*
 * Lays out and paints the account strip in one of two states, chosen by whether a user is logged
 * in. resized() sets the state: it places or hides the children and writes the login button's
 * text, which buttonClicked later reads to decide between logging out and opening the account
 * window. paint() takes its columns from the bounds set there, so after a change of login state
 * resized() must run before the repaint. Changes in the user tree trigger both.
 */
#include "online/ui/UserLayoutStrip.h"

#include "online/API_Adaptor.h"
#include "online/WebServiceAddress.h"
#include "ui/editor/AP_Layout.h"
#include "ui/look/StyleSheet.h"

UserLayoutStrip::UserLayoutStrip()
{
    loginButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loginButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::teal);

    // The coin can be a local because setImages() copies the drawables. Under a look that is not a
    // StyleSheet its path stays empty.
    juce::DrawablePath coin;
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        coin.setPath(look->coinIcon.getPath());
    coin.setFill(juce::Colours::greenyellow);
    cashButton.setImages(&coin, nullptr, nullptr, nullptr, &coin);
    cashButton.setButtonText("Add Cash");
    cashButton.setClickingTogglesState(false);
    // The button stays toggled on, as clicks do not toggle it, so the "on" image in the last
    // argument is the one shown.
    cashButton.setToggleState(true, juce::dontSendNotification);
    cashButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::green.withAlpha(0.5f));

    userTree = sharedData->getUserData();
    setSize(300, 200);
    addAndMakeVisible(image);
    addAndMakeVisible(loginButton);
    addAndMakeVisible(cashButton);
    loginButton.addListener(this);
    cashButton.addListener(this);
    userTree.addListener(this);
    // setSize() has already laid out the strip, but addAndMakeVisible() then showed the picture
    // and cash button again; this call hides them when nobody is logged in.
    resized();
}

UserLayoutStrip::~UserLayoutStrip()
{
    userTree.removeListener(this);
    loginButton.removeListener(this);
    cashButton.removeListener(this);
}

juce::String UserLayoutStrip::balanceText(double balance)
{
    // The cast drops the fraction without rounding: 12.99 gives "$12".
    return "$" + juce::String((int) balance);
}

void UserLayoutStrip::resized()
{
    const int w = getWidth(), h = getHeight();
    if (sharedData->is_Logged_In())
    {
        image.setVisible(true);
        image.setBounds(4, 4, h - 8, h - 8);
        // Two half-height squares are stacked at the right edge. At 300 x 40, q is 16, with "X" at
        // (280, 4) and the cash button below it at (280, 21).
        const int q = (int) ((h - 8) * 0.5);
        loginButton.setButtonText("X");
        loginButton.setBounds(w - 4 - q, 4, q, q);
        cashButton.setVisible(true);
        cashButton.setBounds(w - 4 - q, h / 2 + 1, loginButton.getWidth(), q);
        image.repaint();
    }
    else
    {
        // The placeholder address is never empty, so a logged-out strip always offers "Login".
        loginButton.setButtonText(sharedData->getEmail().isNotEmpty() ? "Login" : "Sign Up");
        loginButton.setBounds(getLocalBounds().withSizeKeepingCentre(100, 20));
        image.setVisible(false);
        cashButton.setVisible(false);
    }
}

void UserLayoutStrip::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 100 || h < 30 || !sharedData->is_Logged_In())
        return;
    const auto name = sharedData->getUserName();
    const auto balance = balanceText(sharedData->getUserBalance());
    const float x0 = (float) image.getRight() + 2.0f;
    // L is the width left between picture and buttons, split about one third for labels and two
    // thirds for values. At 300 x 40 it is 300 - 8 - 32 - 16 = 244, so labels start at 38, values
    // at about 120.5, and the value cells end near 277.6, just short of the buttons at 280.
    const float L = (float) (w - 8 - image.getWidth() - loginButton.getWidth());
    if (L < 5.0f)
        return;
    const float r = (float) (h - 8) * 0.5f;
    const float x1 = x0 + 0.33f * L + 2.0f;
    const float rows[] = {4.0f, r + 5.0f};
    g.setColour(findColour(StyleSheet::outlineColourId).withMultipliedBrightness(0.55f));
    for (float y : rows)
    {
        g.fillRect(x0, y, 0.33f * L, r - 1.0f);
        g.fillRect(x1, y, 0.66f * L - 4.0f, r - 1.0f);
    }
    const auto text = findColour(StyleSheet::textColourId);
    g.setColour(text.withMultipliedBrightness(0.7f));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    g.drawText("user ", juce::Rectangle<float>(x0 + 4.0f, 8.0f, L - 8.0f, r - 8.0f), juce::Justification::centredLeft, true);
    g.drawText("balance", juce::Rectangle<float>(x0 + 4.0f, r + 9.0f, L - 8.0f, r - 8.0f), juce::Justification::centredLeft, true);
    g.setFont(juce::Font(14.0f));
    g.setColour(text.interpolatedWith(juce::Colours::gold, 0.2f));
    g.drawText(name, juce::Rectangle<float>(x1 + 4.0f, 4.0f, 0.66f * L - 12.0f, r), juce::Justification::centredRight, true);
    g.setColour(text.interpolatedWith(juce::Colours::gold, 0.4f));
    g.drawText(balance, juce::Rectangle<float>(x1 + 4.0f, r + 5.0f, 0.66f * L - 12.0f, r), juce::Justification::centredRight, true);
}

void UserLayoutStrip::buttonClicked(juce::Button* button)
{
    if (button == &loginButton)
    {
        if (loginButton.getButtonText() == "X")
        {
            sharedData->logout();
            resized();
            // Without a parent AP_Layout, a click on "Login" does nothing.
            repaint();
        }
        else if (auto* frame = findParentComponentOfClass<AP_Layout>())
            frame->launchAccountUI();
    }
    else if (button == &cashButton)
        ovlin::online::openBrowser(juce::URL(API_Adaptor::getApiBase() + "customer/view"));
}

void UserLayoutStrip::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // Runs for each property that changes, not just the id; setUserToDisplay returns early for an
    // unchanged user, so no request is repeated.
    if (sharedData->is_Logged_In())
        image.setUserToDisplay(sharedData->getUserId());
    resized();
    repaint();
}
