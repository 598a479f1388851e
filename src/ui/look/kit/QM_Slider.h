#pragma once

#include "parameters/MidiParam.h"
#include "parameters/ParamLinkableComponent.h"
#include "ui/look/SharedTicks.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <array>
#include <functional>

class QM_Slider;

// The knob body pre-rendered once per process into 128 frames, one per 1/127 of the knob's sweep,
// so that a knob repaint is one image draw and no vector work. Shared by every slider through a
// juce::SharedResourcePointer; frames are grey and recoloured per slider. Message thread.
class SharedKnobCache
{
public:
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    // Fills both frame sets (frame i turned by start + i / 127 x range about the centre); later
    // calls do nothing.
    void build(const juce::Image& bodyImage, const juce::Image& spareImage, float start, float range);

    bool isBuilt() const noexcept { return built; }
    // How many times the frames were rendered (0 or 1 for one cache).
    int getBuildCount() const noexcept { return buildCount; }

    std::array<juce::Image, numFrames> knobFrames;
    std::array<juce::Image, numFrames> spareFrames;

private:
    bool built = false;
    int buildCount = 0;
};

// The label every slider carries: the parameter's name at rest, the formatted value for a moment
// after the value changed or the pointer entered, and in label-only mode both side by side or
// stacked. getCurrentValueString() is the program's one text form of a parameter value. Message
// thread.
class NameAndValueLabel : public juce::Label,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    static constexpr int enterShowMs = 500;
    static constexpr int changeShowMs = 1000;

    NameAndValueLabel(QM_Slider* slider, juce::String name);
    ~NameAndValueLabel() override;

    // The text the label returns to, shown at once.
    void setName(const juce::String& name) override;
    const juce::String& getNameText() const noexcept { return nameText; }

    // Follows the change messages of `slider`'s bound parameter (nothing when already so).
    void refreshSliderLink(QM_Slider* slider);

    void showValue();
    void valueUpdated();
    void changeListenerCallback(juce::ChangeBroadcaster*) override { valueUpdated(); }
    void timerCallback() override;

    // The formatted value of the slider's parameter; empty without one.
    juce::String getCurrentValueString();

    // The formatter itself: `param`'s plain value with its units and prefix. `proportion` is where
    // the plain value sits in 0..1 of the parameter's range (it picks a choice name).
    static juce::String formatValue(const MidiParam& param, double proportion);

    void paint(juce::Graphics& g) override;
    void paint_as_label(juce::Graphics& g, juce::Colour c);
    // Puts the border where paint() really puts the text, so that what measures the text's room
    // measures the room it has. The slider calls it whenever it lays the label out.
    void fitBorderToSlider();

private:
    QM_Slider* slider = nullptr;
    juce::String nameText;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NameAndValueLabel)
};

// How editors show a parameter: as a knob, a bar (across or upright), a plain slider, or an icon
// button when the parameter is a switch; its settings and proportions decide which. The
// parameter is held weakly: once it (or its value object) is gone the slider draws a placeholder
// and ignores input. A host gesture is open from a plain press to the release. Message thread.
class QM_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr int trailLength = 48;
    static constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float knobSweep = juce::MathConstants<float>::pi * 1.5f;
    // Distance a relative (knob) drag needs for the full range.
    static constexpr float fullRangeDragPixels = 300.0f;
    // Menu ids the learn sub-menu's mapping rows carry here, so that they reach no action.
    static constexpr int mappingRowIdBase = 70000;
    static constexpr int parameterEditorId = 13;

    explicit QM_Slider(MidiParam* param);
    ~QM_Slider() override;

    void setMidiParam(MidiParam* param, bool takeName);
    // The bound parameter, or null when none is bound or it is gone.
    MidiParam* getMidiParam() const { return param.get(); }
    void referTo(ParameterValueObject* value);

    void refreshUI();
    void refreshLabel();
    void hideLabels();

    bool isButtonMode() const;
    void setSkewFactor(double skew);
    double valueToProportionOfLength(double value) const;
    double proportionOfLengthToValue(double proportion) const;
    double snapValue(double value, juce::Slider::DragMode);
    juce::String getCustomPrefix() const;
    juce::String getUnits() const;
    void toggleInverted();

    //==============================================================================================
    // Component.
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void setVisible(bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint(juce::Graphics& g) override;
    void focusLost(FocusChangeType) override;
    void resized() override;
    void moved() override;

    void editorHidden(juce::Label* label, juce::TextEditor& editor) override;
    void labelTextChanged(juce::Label*) override {}
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshUI(); }

    //==============================================================================================
    // Painting (QM_SliderPainting.cpp, QM_SliderKnob.cpp).
    void paint_button(juce::Graphics& g);
    void paint_bar_horizontal(juce::Graphics& g);
    void paint_bar_vertical(juce::Graphics& g);
    void paint_linear(juce::Graphics& g);
    void paint_rotary(juce::Graphics& g) { paint_rotary_SVG(g); }
    void paint_rotary_SVG(juce::Graphics& g);
    void refreshSVGs(bool force);
    void paint_render_layer(int layer, juce::Rectangle<float> area, float angle, juce::Colour colour);

    // The knob angle for a 0..1 value: seven-thirty at 0, four-thirty at 1.
    static float angleFor(float proportion) { return knobStartAngle + proportion * knobSweep; }

    //==============================================================================================
    // The right-click menu (QM_SliderMenu.cpp).
    static juce::PopupMenu getMidiParamMenu(MidiParam* param, bool isAdmin);
    static void myMenuCallback(int result, QM_Slider* slider);
    static void enumMenuCallback(int result, QM_Slider* slider);

    //==============================================================================================
    // Seams to later subsystems. The link viewer maker gets the component it opens from and the
    // parameter and returns a new viewer (which owns itself) or null; until the modulation editors
    // register one nothing opens. The overlay function shows a panel over the editor frame; until
    // the frame registers one, the parameter editor's window goes onto the desktop.
    using LinkViewerMaker = std::function<juce::Component*(juce::Component* origin, MidiParam* param)>;
    static LinkViewerMaker& linkViewerMaker();
    using OverlayFunction = std::function<void(juce::Component* panel, juce::Component* origin)>;
    static OverlayFunction& overlayFunction();

    // Opens the registered link viewer centred under `origin`, 2 px below it, kept on the display
    // `origin` is on, as a temporary desktop window. Returns the viewer or null.
    static juce::Component* openLinkViewer(juce::Component* origin, MidiParam* param);
    // Opens the parameter editor for the slider's parameter.
    void openParameterEditor();

    //==============================================================================================
    // Public settings editors write.
    int style = 7;
    bool forceKnob = false;
    // Puts the knob's name/value label in its own 12 px band below the knob, for any aspect.
    bool labelBelow = false;
    bool labelOnly = false;
    bool showLabels = true;
    bool followParamName = false;
    bool invertedDisplay = false;

    NameAndValueLabel& getLabel() noexcept { return label; }

    //==============================================================================================
    // One layer of a knob picture: its vector art, a working copy and the image it renders into.
    struct KnobLayer
    {
        KnobLayer();
        ~KnobLayer();

        bool dirty = true;
        std::unique_ptr<juce::Drawable> source;
        std::unique_ptr<juce::Drawable> working;
        juce::Image image;
        juce::Image frameImage;
        int cachedFrame = -1;
        juce::uint32 cachedColour = 0xffffffff;
        juce::Path outline;
        int renderCount = 0;
    };

    enum LayerIndex
    {
        trackLayer = 0,
        bodyLayer = 1,
        highlightsLayer = 2,
        rotatingHighlightLayer = 3
    };

    // For tests and the picture sheet.
    const KnobLayer& getKnobLayer(int index) const { return knobLayers[(size_t) index]; }
    SharedKnobCache& getKnobCache() { return knobCache.get(); }
    int getValueArcBuildCount() const noexcept { return valueArcBuilds; }
    int getTrailCount() const noexcept { return trailCount; }
    int getFrozenCount() const noexcept { return frozenCount; }
    float getFrozenAlpha() const noexcept { return frozenAlpha; }
    juce::Colour getKnobColour() const noexcept { return knobColour; }
    // The face the last paint drew: 0 none, 1 button, 2 horizontal bar, 3 vertical bar, 4 linear,
    // 5 knob (drawn), 6 knob too small to draw.
    int getLastFace() const noexcept { return lastFace; }

    // The SVG texts the layers parse; tests replace them to check bad art.
    static std::array<juce::String, 4>& layerSources();

private:
    friend class NameAndValueLabel;

    // The bound parameter when it and its value object exist.
    MidiParam* liveParam() const;
    bool isLinkModeOn() const { return sliderSharedData->linkMode.load(); }
    void updateValue(const juce::MouseEvent& e);
    void drawTrail(juce::Graphics& g, const std::function<void(float mn, float mx, float share, float fade)>& segment);
    bool isHot() const;
    // Colours as drawn: the stored knob colours brightened while hot and tinted while learning.
    void computeDrawnColours(MidiParam& p, bool hot);

    juce::GlowEffect glow;
    juce::SharedResourcePointer<MySharedData> sliderSharedData;
    juce::SharedResourcePointer<SharedKnobCache> knobCache;
    std::array<KnobLayer, 4> knobLayers;
    float knobAngle = 0.0f;
    juce::Point<int> lastScreenPosition;
    juce::Path valueArc;
    struct ArcKey
    {
        float angle = -1.0f, left = 0.0f, top = 0.0f, size = 0.0f;
        bool operator==(const ArcKey&) const = default;
    } valueArcKey;
    int valueArcBuilds = 0;

    std::array<float, trailLength> trailMax{}, trailMin{};
    int trailCount = 0;
    std::array<float, trailLength> frozenMax{}, frozenMin{};
    int frozenCount = 0;
    float frozenAlpha = 0.0f;

    juce::WeakReference<MidiParam> param;
    float dragStartValue = 0.0f;
    NameAndValueLabel label;

    // Stored base colours (from the parameter) and the drawn ones (hover and learn applied).
    juce::Colour knobColourDarker, knobColourDark, knobColour;
    juce::Colour drawnColour, drawnColourDark, drawnColourDarker;
    int lastFace = 0;

    // Every slider ticks in the same message: its window's vertical blank, or one shared timer
    // while it has no window.
    ovlin::look::Ticks ticks{*this, timerIntervalMs, [this]
                             { timerCallback(); }};

    JUCE_DECLARE_WEAK_REFERENCEABLE(QM_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_Slider)
};
