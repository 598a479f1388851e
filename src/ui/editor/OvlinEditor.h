#pragma once

#include "dsp/filters/processors/OvlinEQAP.h"
#include "ui/editor/LimiterControl.h"
#include "ui/editor/ParaFreqGraph.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// The equaliser's own editor, shown by the editor frame under its toolbar: the frequency graph
// over most of it and, at the right, a narrow column with the dry/wet knob, the output meter with
// "Post Gain" and the limiter panel. The floating band panel appears over the graph once a band
// is focused. ">>" widens or narrows the column with a short animation; below 790 x 390 only the
// graph shows. Message thread.
class OvlinEditor : public ColorShiftingComponent, public juce::ChangeListener, public juce::Timer
{
public:
    static constexpr float narrowColumn = 24.0f, wideColumn = 70.0f;
    static constexpr int animationHz = 60;
    static constexpr int miniWidth = 790, miniHeight = 390;

    //==============================================================================================
    // The floating panel that edits the processor's focused band: enable switch, model, type,
    // channel mode, remove, and the band's four knobs. It takes the processor it is given, so
    // other editors can float one over their own equaliser.
    class FilterBandControls : public ColorShiftingComponent, public juce::ChangeListener
    {
    public:
        // The three-state stereo button: 0 left only, 1 right only, 2 both. A click does not
        // toggle it; the panel steps the mode.
        class ChannelModeButton : public juce::TextButton
        {
        public:
            explicit ChannelModeButton(const juce::String& name) : juce::TextButton(name) {}
            void paintButton(juce::Graphics& g, bool over, bool down) override;
            int mode = 2;
        };

        // The model chooser's items: text and topology.
        struct Model
        {
            const char* text;
            int topology;
        };
        static const Model models[12];

        explicit FilterBandControls(OvlinEQAP* processor);
        ~FilterBandControls() override;

        void refreshUI();
        // Refills the type chooser with the set the band's model offers and keeps or replaces
        // the band's type.
        void topologyChanged();
        void resized() override;
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }

        QM_Slider& getKnob(int i) noexcept { return *knobs[i]; }
        juce::DrawableButton& getEnableButton() noexcept { return enableButton; }
        QM_IconComboBox& getTypeChooser() noexcept { return typeChooser; }
        QM_ComboBox& getModelChooser() noexcept { return modelChooser; }
        ChannelModeButton& getChannelButton() noexcept { return channelButton; }
        juce::TextButton& getRemoveButton() noexcept { return removeButton; }
        int getShownModel() const noexcept { return shownModel; }
        // The type chooser's selected id (0 when none) and selecting an id without notifying.
        int getSelectedType() const;
        void selectType(int id);

    private:
        OvlinEQAP* processor;
        std::unique_ptr<StyleSheet> ownLook;
        std::unique_ptr<QM_Slider> knobs[4];
        juce::DrawableButton enableButton{"enable", juce::DrawableButton::ImageFitted};
        QM_IconComboBox typeChooser{""};
        QM_ComboBox modelChooser{"topology", nullptr};
        int shownModel = -1;
        ChannelModeButton channelButton{"channelMode"};
        juce::TextButton removeButton{"X"};
        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;

        int focused() const;
        int curvePointsInUse() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterBandControls)
    };

    //==============================================================================================
    // A band chooser: its pop-up lists the ten bands in their colours, the focused one ticked.
    class FilterSelectorCombo : public QM_ComboBox
    {
    public:
        FilterSelectorCombo(const juce::String& name, OvlinEQAP* processor);
        // The pop-up's items as showPopup shows them.
        juce::PopupMenu getBandMenu();
        void showPopup() override;
        void paint(juce::Graphics& g) override;
        OvlinEQAP* getProcessor() const noexcept { return processor; }

    private:
        OvlinEQAP* processor;
    };

    explicit OvlinEditor(OvlinEQAP* processor);
    ~OvlinEditor() override;

    void refreshUI();
    void resized() override;
    void paint(juce::Graphics&) override {}
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    ParaFreqGraph& getGraph() noexcept { return graph; }
    QM_Slider& getMixKnob() noexcept { return mixKnob; }
    FilterSelectorCombo& getBandChooser() noexcept { return bandChooser; }
    LimiterControl& getLimiterPanel() noexcept { return limiterPanel; }
    FilterBandControls& getBandPanel() noexcept { return bandPanel; }
    AudioLevelIndicator& getMeter() noexcept { return meter; }
    juce::TextButton& getColumnButton() noexcept { return columnButton; }
    float getColumnWidth() const noexcept { return columnWidth; }
    float getColumnTarget() const noexcept { return columnTarget; }
    // Steps of the column animation since the editor was made (tests count them).
    int getAnimationSteps() const noexcept { return animationSteps; }
    int getPanelRefreshCount() const noexcept { return panelRefreshes; }

private:
    OvlinEQAP* processor;
    ParaFreqGraph graph;
    QM_Slider mixKnob;
    int lastFocusedBand = -1;
    // The band the processor had focused when this editor was made.
    int focusAtOpening = -1;
    float columnWidth = narrowColumn, columnTarget = narrowColumn;
    FilterSelectorCombo bandChooser;
    LimiterControl limiterPanel;
    FilterBandControls bandPanel;
    AudioLevelIndicator meter;
    juce::TextButton columnButton{">>"};
    int animationSteps = 0;
    int panelRefreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OvlinEditor)
};
