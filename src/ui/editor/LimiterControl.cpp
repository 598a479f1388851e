/*
 * Ties four controls to a limiter in both directions and draws its gain reduction as a bar. User
 * input runs through the callbacks set in the constructor into the limiter's setters, while
 * refreshUI brings settings back without notification, so the two never chase each other.
 * currentBar works out what a paint would draw now, and getLiveArea compares that with shownBar,
 * the bar known to be on the window, to avoid needless repaints. Times pass through getSampleRate,
 * whose 0 means that no conversion is possible.
 */
#include "ui/editor/LimiterControl.h"

#include "ui/graphs/GraphSupport.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/WindowRenderer.h"

namespace
{
std::unique_ptr<juce::Drawable> powerIconCopy(bool on)
{
    // The icons belong to StyleSheet; under another default look the result is null and the button
    // gets no image.
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        return (on ? look->powerGoldIcon : look->powerIcon).createCopy();
    return nullptr;
}
} // namespace

LimiterControl::LimiterControl(SimpleLimiter* l) : limiter(l)
{
    {
        auto off = powerIconCopy(false);
        auto on = powerIconCopy(true);
        // The button makes copies of its own, so both drawables may go at the end of this block.
        // The fifth argument is the image for the switched-on state.
        enableButton.setImages(off.get(), nullptr, nullptr, nullptr, on.get());
    }
    enableButton.setClickingTogglesState(true);

    levelSlider.setRange(minThresholdDb, maxThresholdDb);
    levelSlider.setSliderStyle(juce::Slider::LinearBarVertical);
    levelSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The slider lies over the panel's painting, so its own track has to be transparent for the
    // gold bar to show through.
    levelSlider.setColour(juce::Slider::trackColourId, juce::Colours::transparentBlack);
    setupKnob(attackKnob, minAttackMs, maxAttackMs);
    setupKnob(releaseKnob, minReleaseMs, maxReleaseMs);

    addAndMakeVisible(levelSlider);
    addAndMakeVisible(attackKnob);
    addAndMakeVisible(releaseKnob);
    addAndMakeVisible(enableButton);

    levelSlider.onValueChange = [this]
    {
        if (limiter != nullptr)
            limiter->setThreshold((float) levelSlider.getValue());
    };
    attackKnob.onValueChange = [this]
    {
        const double sr = getSampleRate();
        // Milliseconds become samples: 20 ms at 48000 Hz is 960. With an unknown rate the product
        // would be 0, so the limiter is left alone.
        if (limiter != nullptr && sr > 0.0)
            limiter->setAttack((float) (sr * attackKnob.getValue() / 1000.0));
    };
    releaseKnob.onValueChange = [this]
    {
        const double sr = getSampleRate();
        if (limiter != nullptr && sr > 0.0)
            limiter->setRelease((float) (sr * releaseKnob.getValue() / 1000.0));
    };
    enableButton.onClick = [this]
    {
        if (limiter != nullptr)
            limiter->enabled = enableButton.getToggleState();
    };

    // Only the switch is read here; the other controls wait for refreshUI, since the sample rate
    // may not be known yet.
    if (limiter != nullptr)
    {
        enableButton.setToggleState(limiter->enabled.load(), juce::dontSendNotification);
        limiter->addChangeListener(this);
    }
}

LimiterControl::~LimiterControl()
{
    // The limiter would otherwise go on notifying a deleted panel.
    if (limiter != nullptr)
        limiter->removeChangeListener(this);
}

void LimiterControl::setupKnob(juce::Slider& knob, double min, double max)
{
    knob.setRange(min, max);
    knob.setTextValueSuffix("ms");
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setNumDecimalPlacesToDisplay(0);
}

double LimiterControl::getSampleRate() const
{
    // The shared rate wins whenever it is positive and finite; the owner's callback is asked only
    // after that fails.
    const double shared = sharedData->getInternalSampleRate();
    if (shared > 0.0 && std::isfinite(shared))
        return shared;
    if (fallbackSampleRate)
    {
        const double own = fallbackSampleRate();
        if (own > 0.0 && std::isfinite(own))
            return own;
    }
    return 0.0;
}

void LimiterControl::refreshUI()
{
    if (limiter == nullptr || !ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;

    // Set only once the gate has let the refresh through, so that a refused attempt leaves
    // parentHierarchyChanged free to try again.
    refreshedOnScreen = true;
    // Without notification: only what the user moves is written back, so a setting outside a
    // control's range stays in the limiter while the control shows the range's end.
    enableButton.setToggleState(limiter->enabled.load(), juce::dontSendNotification);
    const float threshold = limiter->getThreshold();
    if (std::isfinite(threshold))
        levelSlider.setValue(threshold, juce::dontSendNotification);
    const double sr = getSampleRate();
    if (sr > 0.0)
    {
        // The inverse of the knob callbacks: 960 samples at 48000 Hz show as 20 ms.
        attackKnob.setValue(limiter->getAttack() * 1000.0 / sr, juce::dontSendNotification);
        releaseKnob.setValue(limiter->getRelease() * 1000.0 / sr, juce::dontSendNotification);
    }
}

void LimiterControl::parentHierarchyChanged()
{
    if (refreshedOnScreen || getPeer() == nullptr)
        return;
    // The refresh waits for the message loop, when the hierarchy change is over. The panel may be
    // deleted before then, which the SafePointer turns into a null.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<LimiterControl>(this)]
                                    {
                                        if (auto* panel = safe.getComponent())
                                            panel->refreshUI(); });
}

void LimiterControl::resized()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds(0, 0, 20, 20);
    levelSlider.setBounds(0, 70, 20, h - 74);
    // At 50 px or less the knobs keep their previous bounds. When wider, they end 4 px short of
    // the right edge.
    if (w > 50)
    {
        // Centres at a third and two thirds of the height, nudged by the knob's half size.
        attackKnob.setBounds((int) (w - 37), (int) (h / 3 - 16.5), 33, 33);
        releaseKnob.setBounds((int) (w - 37), (int) (2 * h / 3 - 6.5), 33, 33);
    }
}

float LimiterControl::getReductionProportion() const
{
    if (limiter == nullptr || !limiter->enabled.load())
        return 0.0f;
    const float g = limiter->getGain();
    // Adding fullBarDb here and dividing by it below comes to -dB / 24: a gain of 0.5 is about -6
    // dB and fills a quarter. A gain that is zero, negative or not finite counts as -100 dB and
    // fills the bar.
    const float x = (g > 0.0f && std::isfinite(g)) ? juce::jmax(20.0f * std::log10(g), -100.0f) + fullBarDb : fullBarDb - 100.0f;
    return juce::jlimit(0.0f, 1.0f, x / -fullBarDb + 1.0f);
}

LimiterControl::Bar LimiterControl::currentBar() const
{
    Bar bar;
    if (limiter == nullptr || !limiter->enabled.load())
        return bar;
    const float r = getReductionProportion();
    const auto gold = juce::Colour(0xffffd700);
    const auto l = levelSlider.getBounds().toFloat();
    bar.drawn = true;
    bar.argb = gold.withBrightness(0.6f * r + 0.3f).withRotatedHue(0.07f * r).getARGB();
    // The height is rounded down to whole pixels, so tiny gain changes give equal areas and can
    // spare a repaint: a slider 126 high at r = 0.25 gets 31. It never exceeds the slider's height
    // less 4.
    bar.area = {l.getX() + 2.0f, l.getY() + 2.0f, juce::jmax(0.0f, l.getWidth() - 4.0f),
                juce::jmin(juce::jmax(0.0f, l.getHeight() - 4.0f), std::floor(l.getHeight() * r))};
    return bar;
}

// An empty shownBar never matches, so the first call and those after a partial paint ask for a
// repaint even if the gain stands still.
juce::Rectangle<int> LimiterControl::getLiveArea()
{
    // Everything else on the panel changes only through calls that repaint it themselves.
    if (shownBar.has_value() && *shownBar == currentBar())
        return {};
    return levelSlider.isVisible() ? levelSlider.getBounds() : getLocalBounds();
}

void LimiterControl::paint(juce::Graphics& g)
{
    ++paintCount;
    g.fillAll(findColour(StyleSheet::panelColourId).withAlpha(0.66f));

    // The audio thread may change the gain between two reads, so one Bar is taken and used both
    // for drawing and for the record of what is shown.
    const auto bar = currentBar();
    lastBar = bar.drawn ? bar.area : juce::Rectangle<float>();
    if (bar.drawn)
    {
        g.setColour(juce::Colour(bar.argb));
        g.fillRect(bar.area);
    }
    // Only a paint onto the window changes what the window shows; one that left out part of the
    // live area leaves the window with pixels of two bars there.
    if (auto* window = dynamic_cast<WindowRenderer*>(&g.getInternalContext()))
    {
        const auto live = levelSlider.isVisible() ? levelSlider.getBounds() : getLocalBounds();
        if (window->clipCovers(live))
            shownBar = bar;
        else
            shownBar.reset();
    }

    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.66f));
    g.setFont(12.0f);
    const auto a = attackKnob.getBounds(), rel = releaseKnob.getBounds();
    g.drawText("A", juce::Rectangle<int>(a.getX(), a.getY() - 20, a.getWidth(), 17), juce::Justification::centred);
    g.drawText("R", juce::Rectangle<int>(rel.getX(), rel.getY() - 20, rel.getWidth(), 17), juce::Justification::centred);

    juce::Graphics::ScopedSaveState save(g);
    // A quarter turn anticlockwise about (10, 53) moves the 38 x 20 rectangle to x 0..20 and y
    // 25..63, between the switch above and the slider below, with the text reading upwards.
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText(juce::String("Limiter").toUpperCase(), juce::Rectangle<int>(0, 43, 38, 20), juce::Justification::centredLeft);
}
