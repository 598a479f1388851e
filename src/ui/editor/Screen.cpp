/*
 * Shows a panel on a full-screen overlay and ends the overlay when the panel goes away. Clicks and
 * component callbacks lead to closeSoon, which hides the overlay and posts its deletion; the
 * destructor then reports to the close callback and deletes a panel it still owns. Panels that are
 * dying or have moved elsewhere are released first through forgetPanel. The audio settings panel
 * and its recoloured device selector live here too.
 */
#include "ui/editor/Screen.h"

#include "ui/look/kit/QM_Slider.h"

Screen::Screen(juce::Component* p, CloseCallback callback) : panel(p), onClose(std::move(callback))
{
    setName("Screen");
    if (panel != nullptr)
    {
        // The panel is made visible before the listener is attached, since a visibility change
        // heard by the overlay closes it.
        addAndMakeVisible(*panel);
        panel->addComponentListener(this);
        if (panel->getWidth() == 0)
            panel->setSize(defaultPanelWidth, defaultPanelHeight);
        panel->setRepaintsOnMouseActivity(true);
        panel->setVisible(true);
    }
    setVisible(true);
    setOpaque(false);
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(true, true);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds(display->userArea);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    toFront(false);
    if (panel != nullptr)
    {
        panel->toFront(false);
        panel->setAlwaysOnTop(true);
    }
    // Centres the panel even when setBounds changed nothing or no display was found.
    resized();
}

Screen::~Screen()
{
    // The callback runs while the panel still exists; it gets null when the panel was released
    // earlier.
    if (onClose)
        onClose(panel.get());
    if (panel != nullptr)
    {
        // Unregistering first keeps the panel's deletion from calling back. The pointer is already
        // empty when the panel leaves its parent, so childrenChanged does nothing either.
        panel->removeComponentListener(this);
        panel.reset();
    }
}

void Screen::registerAsKitOverlay()
{
    // An overlay function that is already set stays in place.
    auto& overlay = QM_Slider::overlayFunction();
    if (!overlay)
        overlay = [](juce::Component* shown, juce::Component*)
        { new Screen(shown); };
}

void Screen::mouseDown(const juce::MouseEvent& e)
{
    // Only presses on the dimmed area itself; those inside the panel belong to it.
    if (e.eventComponent == this)
        closeSoon();
}

void Screen::childrenChanged()
{
    if (panel != nullptr && panel->getParentComponent() != this)
    {
        forgetPanel();
        closeSoon();
    }
}

void Screen::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(dimAlpha));
}

void Screen::resized()
{
    if (panel != nullptr)
        panel->setCentrePosition(getLocalBounds().getCentre());
    repaint();
}

void Screen::componentVisibilityChanged(juce::Component& component)
{
    if (&component == panel.get())
        closeSoon();
}

void Screen::componentBeingDeleted(juce::Component& component)
{
    if (&component == panel.get())
    {
        // The owner must let go first, or the panel would be deleted a second time by the
        // destructor.
        forgetPanel();
        closeSoon();
    }
}

void Screen::forgetPanel()
{
    if (panel == nullptr)
        return;
    // A panel that lives on would otherwise keep calling a deleted overlay.
    panel->removeComponentListener(this);
    panel.release();
}

void Screen::closeSoon()
{
    if (closing)
        return;
    // Several triggers can arrive for one closing; the flag lets just the first post a deletion.
    // If the overlay is deleted before the message runs, the pointer is null and the delete does
    // nothing.
    closing = true;
    setVisible(false);
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<Screen>(this)]
                                    { delete safe.getComponent(); });
}

//==================================================================================================
void QM_AudioDevSelector::colourChanged()
{
    // JUCE keeps a component's explicitly set colours among its properties, one "jcclr_<hex id>"
    // each; the children the framework made take every one of them, and the sliders a green thumb.
    juce::Array<std::pair<int, juce::Colour>> own;
    const auto& props = getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName(i).toString();
        // A colour may be stored as a negative int; widening and then truncating to 32 bits
        // restores its ARGB value.
        if (name.startsWith("jcclr_"))
            own.add({name.substring(6).getHexValue32(), juce::Colour((juce::uint32)(juce::int64) props.getValueAt(i))});
    }
    auto copyTo = [&own](juce::Component& c)
    {
        for (const auto& [id, colour] : own)
            c.setColour(id, colour);
        c.setColour(juce::Slider::thumbColourId, juce::Colours::green);
    };
    for (auto* child : getChildren())
    {
        copyTo(*child);
        for (auto* grandChild : child->getChildren())
            copyTo(*grandChild);
    }
}

AudioSettingsLayout::AudioSettingsLayout(juce::AudioDeviceManager& manager) : deviceManager(manager)
{
    // Must exist before setSize, whose resized call dereferences it.
    selector = std::make_unique<QM_AudioDevSelector>(deviceManager, 0, maxChannels, 0, maxChannels, true, true, true, false);
    addAndMakeVisible(*selector);
    setRepaintsOnMouseActivity(true);
    setSize(400, 500);
    setOpaque(false);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::resized()
{
    selector->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    selector->setBounds(10, 10, getWidth() - 20, getHeight() - 20);
}
