/*
 * Shows a row of slots that each remember a preset name: pressing an empty slot stores the current
 * preset, pressing a filled one loads it or, near the right edge, clears it. While the row exists
 * the names live in its buttons; the constructor reads them from the processor's favourites and
 * the destructor writes them back. Each button also listens to the processor, so its highlight
 * follows the current preset. The processor must therefore outlive the row.
 */
#include "ui/editor/PresetQuickLaunch.h"

#include <cmath>

PresetQuickLaunch::PresetButton::PresetButton(InternalPlugin* p, int s) : processor(p), slot(s)
{
    // The face and the clear mark depend on the mouse being over the button, so entering and
    // leaving must repaint it.
    setRepaintsOnMouseActivity(true);
    if (processor != nullptr)
        processor->addListener(this);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener(this);
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    // The processor calls its listeners on whichever thread made the change, so the repaint is
    // posted to the message thread. The button may be deleted before the message arrives, which
    // the SafePointer then shows as null.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<PresetButton>(this)]
                                    {
                                        if (safe != nullptr)
                                            safe->repaint(); });
}

void PresetQuickLaunch::PresetButton::mouseDown(const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    if (presetName.isNotEmpty())
    {
        if (e.x > getWidth() - clearZoneWidth)
            presetName.clear();
        else
            processor->loadPreset(presetName, false);
    }
    else
    {
        // If the current preset has no name, the slot simply stays empty.
        presetName = processor->getCurrentPresetName();
    }
    repaint();
}

void PresetQuickLaunch::PresetButton::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const bool filled = presetName.isNotEmpty();
    const bool over = isMouseOver(true);

    // The two factors multiply: a filled slot under the mouse is drawn at 1.8 times the outline
    // colour's brightness.
    auto face = findColour(StyleSheet::outlineColourId);
    if (over)
        face = face.withMultipliedBrightness(1.5f);
    if (filled)
        face = face.withMultipliedBrightness(1.2f);
    g.setColour(face);
    g.fillRoundedRectangle(juce::Rectangle<float>(2.0f, 2.0f, (float) juce::jmax(0, w - 4), (float) juce::jmax(0, h - 4)), (float) (h / 4));

    const bool current = filled && processor != nullptr && presetName == processor->getCurrentPresetName();
    g.setColour(findColour(current ? StyleSheet::accentColourId : StyleSheet::textColourId));
    // The text ends 29 pixels before the right edge and the mark's box starts 23 before it, so a
    // long name stops 6 pixels short of the mark.
    g.drawText(filled ? presetName : juce::String(" - set - "), juce::Rectangle<int>(10, 4, juce::jmax(0, w - 39), juce::jmax(0, h - 8)),
               juce::Justification::centredLeft, true);

    g.setFont(15.0f);
    g.setColour(juce::Colours::lightgrey);
    // Painting gets no mouse event, so the pointer is read in screen coordinates. The zone is the
    // one mouseDown tests, so red means that a press would clear the slot.
    if (filled && over && juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().x > (float) (getScreenBounds().getRight() - clearZoneWidth))
        g.setColour(juce::Colours::darkred);
    g.drawText(filled ? "x" : "+", juce::Rectangle<float>((float) w - 23.0f, (float) h / 2.0f - 7.5f, 15.0f, 15.0f), juce::Justification::centred);

    // A faint sheen whose light comes from the middle of the monitor the button is on.
    const auto sheen = findColour(StyleSheet::outlineColourId).interpolatedWith(juce::Colours::white, 0.33f);
    const auto screenCentre = getScreenBounds().getCentre().toFloat();
    float monitorCentreX = screenCentre.x;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getScreenBounds().getCentre()))
        monitorCentreX = display->totalArea.toFloat().getCentreX();
    // Directly below the monitor's middle, atan2(0, -y) is pi and the sum a full turn, which puts
    // the light straight above the centre. Right of the middle the sine turns negative and the
    // light moves left, towards the middle.
    const float angle = std::atan2(screenCentre.x - monitorCentreX, -screenCentre.y) + juce::MathConstants<float>::pi;
    // The factor 1.25 puts the light outside the shorter side: a wide button 40 high gets r = 25,
    // 5 pixels above its top edge.
    const float r = 1.25f * juce::jmin((float) w / 2.0f, (float) h / 2.0f);
    const auto centre = getLocalBounds().toFloat().getCentre();
    const juce::Point<float> p(centre.x + std::sin(angle) * r, centre.y - std::cos(angle) * r);
    const float big = 0.9f * juce::jmax((float) w / 2.0f, (float) h / 2.0f);
    juce::ColourGradient gradient(sheen.withAlpha(0.05f), p, sheen.withAlpha(0.05f).withBrightness(0.0f).withRotatedHue(0.2f), p + juce::Point<float>(big, big), true);
    // Both inner stops have zero alpha, so the sheen fades out by 0.4 of the radius, and a faint
    // dark rim sets in only after 0.6.
    gradient.addColour(0.4, sheen.withAlpha(0.0f).withRotatedHue(0.1f));
    gradient.addColour(0.6, sheen.withAlpha(0.0f).withRotatedHue(0.15f));
    g.setGradientFill(gradient);
    g.fillAll();
}

//==================================================================================================
PresetQuickLaunch::PresetQuickLaunch(InternalPlugin* p) : processor(p)
{
    for (int i = 0; i < numSlots; ++i)
    {
        buttons[(size_t) i] = std::make_unique<PresetButton>(processor, i);
        addAndMakeVisible(*buttons[(size_t) i]);
        if (processor != nullptr)
            buttons[(size_t) i]->presetName = processor->getFavorite(i);
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // The names must be saved before the buttons holding them are destroyed below. Slots hidden by
    // a narrow width are saved too.
    if (processor != nullptr)
        for (int i = 0; i < numSlots; ++i)
            processor->setFavorite(i, buttons[(size_t) i]->presetName);
    for (int i = numSlots; --i >= 0;)
        buttons[(size_t) i].reset();
}

int PresetQuickLaunch::shownSlots(int width)
{
    // A width of 399 shows 4 slots and 550 shows 5. The result is at least 4 at small widths, so
    // resized does not divide by zero there.
    return width < 400 ? 4 : juce::jmin(width / 100, numSlots);
}

void PresetQuickLaunch::paint(juce::Graphics& g)
{
    refreshColors();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(StyleSheet::panelColourId));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(findColour(StyleSheet::outlineColourId));
    g.drawRoundedRectangle(bounds, 4.0f, 1.0f);
}

void PresetQuickLaunch::resized()
{
    const int n = shownSlots(getWidth());
    const float c = (float) (getWidth() - 8) / (float) n;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& b = *buttons[(size_t) i];
        b.setVisible(i < n);
        // Each left edge is computed from the unrounded cell width, so rounding does not add up:
        // at width 403 a cell is 98.75 and the edges fall at 4, 102, 201 and 300.
        if (i < n)
            b.setBounds((int) ((float) i * c + 4.0f), 4, (int) c, getHeight() - 8);
    }
}
