#pragma once

#include "framework/InternalPlugin.h"
#include "ui/editor/MetronomeWidget.h"
#include "ui/editor/NotificationScreen.h"
#include "ui/editor/PresetQuickLaunch.h"
#include "ui/look/SharedTicks.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/PresetsComboBox.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <functional>
#include <memory>

// The frame inside every editor window: from top to bottom a 25-pixel toolbar, the optional
// favourite slots, the effect's own component and the optional modulation strip. It paints the
// background glow, marks "Enabled" off and "Live" on with a glow under the toolbar, follows the
// processor with a 100 ms timer and handles the toolbar's buttons; its menu is in AP_LayoutMenu.cpp.
//
// Panels of other subsystems (the modulation strip, the preset browser, the preset save panel, the
// account window) come from makers registered once per process; a frame built without one lays no
// strip out, or shows the button or menu row that would open the panel disabled. Message thread.
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public OverlayLightSource
{
public:
    static constexpr int toolbarHeight = 25;
    static constexpr int buttonSize = 21;
    static constexpr int minNaturalWidth = 300, minNaturalHeight = 200;
    static constexpr int favouritesHeight = 35;
    static constexpr int modStripHeight = 150;
    static constexpr int metronomeWidth = 130;
    static constexpr int timerIntervalMs = 100;
    static constexpr float panelScale = 1.25f;

    //==============================================================================================
    // Makers of the panels other subsystems build.
    using ModStripMaker = std::function<std::unique_ptr<juce::Component>(InternalPlugin*)>;
    static void setModStripMaker(ModStripMaker maker);

    enum class Panel
    {
        presetBrowser,
        presetSave,
        account
    };
    using PanelMaker = std::function<std::unique_ptr<juce::Component>(InternalPlugin*)>;
    static void setPanelMaker(Panel panel, PanelMaker maker);
    static bool hasPanelMaker(Panel panel);

    AP_Layout(juce::Component* effectComponent, InternalPlugin* processor);
    ~AP_Layout() override;

    //==============================================================================================
    void setToolbarVisible(bool shouldBeVisible);
    void showRecMods(bool shouldShow);
    void setModBarVisible(bool shouldBeVisible);
    void showAutomation(MidiParam*, int);
    void showAudioLevels(bool in, bool out);
    void toggleDebugUI();
    void resized_mini();
    float calculateScaleFactor(juce::Graphics& g);
    void launchAudioSettings();
    void launchAccountUI();
    // Opens the frame menu at the menu button.
    void showMenu();

    // Whether "Audio & Midi" belongs to this process (a standalone application, or a wrapper type
    // nobody set, as in tests).
    static bool offersAudioSettings();

    // Components the effect appends to the toolbar, laid out after the automation toggle.
    juce::Array<juce::Component*> toolbarItems;

    void setMiniView(bool shouldBeMini) noexcept { miniView = shouldBeMini; }
    bool isMiniView() const noexcept { return miniView; }
    void setBackgroundStale() noexcept { backgroundStale = true; }
    juce::Point<int> getNaturalSize() const noexcept { return {(int) naturalWidth, (int) naturalHeight}; }

    //==============================================================================================
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    // The glow, when it is kept enlarged with its grain, the frame is on and nothing else of the
    // frame's own is drawn over `area` ahead of it.
    const juce::Image* takeLightFor(juce::Rectangle<int>& area) override;
    // Test switch: with it off no child takes the glow (the frame blends it everywhere itself).
    void setLightHandOverEnabled(bool enabled) noexcept { lightHandOver = enabled; }
    // How many areas children have taken the glow for.
    int getLightHandOverCount() const noexcept { return lightHandOvers; }
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;
    void buttonClicked(juce::Button* button) override;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void comboBoxChanged(juce::ComboBox*) override {}
    // Follows the processor's state and the window's place; every 100 ms.
    void timerCallback();
    const ovlin::look::Ticks& getTicks() const noexcept { return ticks; }

    //==============================================================================================
    // Parts, for the window, the menu and tests.
    InternalPlugin* getProcessor() const noexcept { return processor; }
    juce::Component* getEffectComponent() const noexcept { return component.get(); }
    juce::Component* getModStrip() const noexcept { return modStrip.get(); }
    NotificationScreen& getNotification() noexcept { return notification; }
    MetronomeWidget& getMetronome() noexcept { return metronome; }
    PresetQuickLaunch& getFavourites() noexcept { return *favourites; }
    QM_Button& getEnabledButton() noexcept { return enabledButton; }
    QM_Button& getLiveButton() noexcept { return liveButton; }
    juce::DrawableButton& getAutomationToggle() noexcept { return automationToggle; }
    juce::DrawableButton& getFavouritesStar() noexcept { return favouritesStar; }
    PresetsComboBox& getPresetChooser() noexcept { return *presetChooser; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::DrawableButton& getMenuButton() noexcept { return menuButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    juce::DrawableButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getDebugButton() noexcept { return debugButton; }
    int getHighlightState() const noexcept { return highlightState; }
    // Paints of the frame and renders of the glow image, so tests can tell an idle frame.
    int getPaintCount() const noexcept { return paintCount; }
    int getGlowRenderCount() const noexcept { return glowRenderCount; }

private:
    // Opens a registered panel in a SettingsWindow on a new overlay; false without a maker.
    bool openPanel(Panel panel, const juce::String& title);
    void refreshPanelButtons();
    void renderGlow();
    juce::Colour glowColour() const;

    juce::SharedResourcePointer<MySharedData> frameSharedData;
    std::unique_ptr<juce::Component> component;
    NotificationScreen notification;
    MetronomeWidget metronome;
    QM_Button enabledButton;
    QM_Button liveButton;
    std::unique_ptr<AudioLevelIndicator> inMeter, outMeter;
    std::unique_ptr<juce::Component> modStrip;
    juce::DrawableButton automationToggle{"Automation Tools", juce::DrawableButton::ImageFitted};
    std::unique_ptr<PresetQuickLaunch> favourites;
    juce::DrawableButton favouritesStar{"favorites", juce::DrawableButton::ImageFitted};
    InternalPlugin* processor;
    bool toolbarVisible = true;
    int highlightState = 0;
    std::unique_ptr<PresetsComboBox> presetChooser;
    juce::TextButton nextButton{">"}, prevButton{"<"};
    juce::DrawableButton menuButton{"menu", juce::DrawableButton::ImageFitted};
    juce::DrawableButton saveButton{"save program", juce::DrawableButton::ImageFitted};
    juce::DrawableButton browseButton{"browse presets", juce::DrawableButton::ImageFitted};
    juce::DrawableButton refreshButton{"Refresh", juce::DrawableButton::ImageFitted};
    juce::Image glowImage;
    // The glow already enlarged to the layout's size: every repaint blends it unscaled instead of
    // filtering the small image up again (made for one-to-one displays only).
    juce::Image glowEnlarged;
    // Whether the grain is already blended into glowEnlarged.
    bool grainInGlow = false;
    // The grain's strength on one-to-one displays (half of it from twice the pixel density).
    static constexpr float grainOpacity = 0.004f;
    bool backgroundStale = true;
    juce::Point<int> lastScreenPosition;
    float physicalScale = 1.0f;
    juce::TextButton debugButton{"DEBUG"};
    float naturalWidth = 0.0f, naturalHeight = 0.0f;
    bool miniView = false;
    juce::TooltipWindow tooltipWindow{nullptr, 700};
    juce::DrawablePath starShape;
    int paintCount = 0;
    int glowRenderCount = 0;
    // Parts of the layout whose glow a child blended in during the current paint.
    juce::RectangleList<int> lightTaken;
    bool lightHandOver = true;
    int lightHandOvers = 0;
    // From the frame's paint to the end of its paintOverChildren.
    bool inOwnPaint = false;
    ovlin::look::Ticks ticks{*this, timerIntervalMs, [this]
                             { timerCallback(); }};

    JUCE_DECLARE_WEAK_REFERENCEABLE(AP_Layout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AP_Layout)
};

// The frame menu: rows 1 "My Account", 2 "Audio & Midi" (standalone or unset wrapper only),
// 3 "Colors", 4 "Mix Mods", and the "Admin" submenu (6 to 13) for administrators.
juce::PopupMenu buildFrameMenu(AP_Layout& frame);
// Runs the action of a chosen row; ids below 1 and unknown ids do nothing, as does a null frame.
void myMenuCallback(int id, AP_Layout* frame);
