/*
 * Draws a centred box with a busy message over the editor, driven by a tick that polls the
 * processor. Each tick settles the visibility and, unless it hides the layer, asks for a repaint
 * and moves the dots on. Painting works the text out afresh from the processor's state, so the
 * message is never stored. A processor that is gone or has shut down gives no text, and then
 * nothing is drawn.
 */
#include "ui/editor/NotificationScreen.h"

NotificationScreen::NotificationScreen(InternalPlugin* p) : processor(p)
{
    toFront(false);
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(false, false);
    setSize(10, 10);
}

NotificationScreen::~NotificationScreen() = default;

juce::Rectangle<int> NotificationScreen::getBoxBounds(int width, int height)
{
    // An 800 x 400 area gives the full 210 x 90 box at 295, 155; a 300 x 100 area gives 150 x 50
    // at 75, 25.
    const int bw = juce::jmin(maxBoxWidth, width / 2);
    const int bh = juce::jmin(maxBoxHeight, height / 2);
    return {(width - bw) / 2, (height - bh) / 2, bw, bh};
}

juce::String NotificationScreen::getMessageText() const
{
    auto* p = processor.get();
    if (p == nullptr || p->hasShutDown())
        return {};
    const auto dots = juce::String::repeatedString(".", dotCounter + 1);
    // The order sets the priority: downloading and loading suppress any text, even a status
    // message, and uploading wins over saving.
    if (p->isDownloading())
        return {};
    if (p->isUploading())
        return dots + " Uploading " + dots;
    if (p->isLoading())
        return {};
    if (p->isSaving())
        return dots + " Saving " + dots;
    if (const auto message = p->getStatusMessage(); message.isNotEmpty())
        return dots + " " + message + " " + dots;
    return {};
}

void NotificationScreen::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr || p->hasShutDown())
        return;
    if (p->isLoading() || p->isDownloading())
        setVisible(true);
    else if (p->getStatusMessage().isEmpty())
    {
        setVisible(false);
        // Leaving here keeps the dots and the step count where they were while the layer is
        // hidden.
        return;
    }
    else
        setVisible(true);
    repaint();
    dotCounter = (dotCounter + 1) % 4;
    ++stepCount;
}

// The inner setBounds can call this again, but by then the bounds match and it ends.
void NotificationScreen::resized()
{
    // The frame lays the banner over its whole area; this keeps it there if anyone else sizes it.
    if (auto* parent = getParentComponent(); parent != nullptr && getBounds() != parent->getLocalBounds())
        setBounds(parent->getLocalBounds());
}

void NotificationScreen::paint(juce::Graphics& g)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    const auto text = getMessageText();
    if (text.isEmpty())
        return;
    refreshColors();
    const float h = (float) getHeight();
    g.fillAll(findColour(StyleSheet::backgroundColourId).withAlpha(0.5f));

    const auto box = getBoxBounds(getWidth(), getHeight()).toFloat();
    const float bx = box.getX(), by = box.getY(), bw = box.getWidth(), bh = box.getHeight();
    // In a very small layer the insets exceed the box, so sizes are held at 0.
    auto nonNegative = [](float x, float y, float width, float height)
    { return juce::Rectangle<float>(x, y, juce::jmax(0.0f, width), juce::jmax(0.0f, height)); };

    const auto panel = findColour(StyleSheet::panelColourId);
    g.setColour(panel);
    g.fillRoundedRectangle(nonNegative(bx + 1.0f, by + 1.0f, bw - 2.0f, bh - 2.0f), 4.0f);

    const auto a = panel.withMultipliedBrightness(1.35f).withRotatedHue(bx / 15000.0f);
    const auto b = panel.withMultipliedBrightness(0.75f).withRotatedHue((bx + bw) / 15000.0f);
    juce::ColourGradient gradient(a, 0.2f * bw, 0.2f * bh, b, 0.9f * bw, 0.9f * bh, true);
    g.setGradientFill(gradient);
    g.drawRoundedRectangle(nonNegative(bx + 1.5f, by + 1.5f, bw - 3.0f, bh - 3.0f), 4.0f, 1.5f);
    g.setGradientFill(juce::ColourGradient(b, 0.2f * bw, 0.2f * bh, a, 0.9f * bw, 0.9f * bh, true));
    g.drawRoundedRectangle(nonNegative(bx + 0.75f, by + 0.75f, bw - 1.5f, bh - 1.5f), 4.0f, 1.5f);

    const float progress = p->getProgress();
    const auto textColour = findColour(StyleSheet::textColourId);
    g.setColour(textColour);
    // With progress the text moves up 15 pixels to make room for the bar below the middle.
    const float y = progress != 0.0f ? h / 2.0f - 25.0f : h / 2.0f - 10.0f;
    g.drawText(text, juce::Rectangle<float>(bx, y, bw, 20.0f), juce::Justification::centred, true);

    if (progress != 0.0f)
    {
        g.setColour(textColour.interpolatedWith(findColour(StyleSheet::accentColourId), progress / 100.0f));
        g.drawRect(nonNegative(bx + 10.0f, h / 2.0f + 13.0f, bw - 20.0f, 20.0f), 2.0f);
        // Progress counts in percent: in a 210 wide box, 50 fills 91 of the 182 pixels.
        g.fillRect(nonNegative(bx + 14.0f, h / 2.0f + 17.0f, (bw - 28.0f) * progress / 100.0f, 12.0f));
    }
}
