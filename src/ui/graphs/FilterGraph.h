#pragma once

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/XY_Graph.h"
#include "ui/look/kit/QM_ComboBox.h"

#include <memory>

// The magnitude response of a swept filter on the mel axis, over the live spectrum of the
// filter's analyser. Dragging sets cutoff (X, parameter 2) and the second control (Y, parameter
// 3, shown as a gain between -24 and 24 dB). A model picker and a type picker sit at the top
// right and fade in while the pointer is over the graph. The dB range shown follows the curve
// upwards after a short hold, so a resonant peak never leaves the picture; its bottom stays at
// -24 dB.
//
// Message thread only. The response is computed here, on the message thread, by the processor;
// the spectrum view renders on its own thread. The processor is held by weak reference: once it
// is gone the graph draws nothing new and its pickers do nothing.
class FilterGraph : public XY_Graph,
                    public juce::ChangeListener
{
public:
    static constexpr float startTopDb = 24.0f;
    static constexpr float startBottomDb = -24.0f;
    static constexpr int rangeHoldRefreshes = 10;
    static constexpr int maxCurvePoints = 500;

    explicit FilterGraph(SarnwickProcessor* processor);
    ~FilterGraph() override;

    void setFilter(SarnwickProcessor* processor);
    SarnwickProcessor* getFilter() const { return static_cast<SarnwickProcessor*>(plugin.get()); }

    void refreshUI();
    void topologyChanged();
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }

    void refreshGraph() override;
    // The picture itself, without the refresh gate (refreshGraph applies it; the benchmark calls
    // this directly, off screen).
    void renderPicture();
    void paintInfo(juce::Graphics& g) override;
    // The frequency and dB grids and the info button's backing (paintInfo draws them over the
    // spectrum while the info is shown).
    void paintGrids(juce::Graphics& g);
    float pixelYToParam(float y) override;
    float paramToPixelY(float v) override;

    void resized() override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    // Model items as (text, id = model number + 1); the swept-filter editor sets its own order.
    void setModelItems(const std::vector<std::pair<juce::String, int>>& items);

    QM_ComboBox& getModelPicker() noexcept { return modelPicker; }
    QM_IconComboBox& getTypePicker() noexcept { return typePicker; }
    FFTGraphView* getSpectrumView() noexcept { return view.get(); }
    // The selected type's id, 0 when nothing is selected.
    int getSelectedTypeId() const;
    float getRangeTop() const noexcept { return rangeTop; }
    float getRangeBottom() const noexcept { return rangeBottom; }
    int getRangeHold() const noexcept { return rangeHold; }
    int getRememberedTopology() const noexcept { return rememberedTopology; }
    bool isInfoShown() const noexcept { return infoShown; }
    // The response path of the last picture, in component coordinates.
    const juce::Path& getLastResponse() const noexcept { return lastResponse; }
    // Pictures drawn and grids painted, for tests and the benchmark.
    int getPictureCount() const noexcept { return pictureCount; }
    int getGridPaintCount() const noexcept { return gridPaints; }

    // Whether model number t offers the three morph types.
    static bool offersMorphTypes(int model) noexcept;

    bool fadeFlag = true;
    bool infoAllowed = true;

private:
    void modelPicked();
    void typePicked();
    void selectType(int typeId);
    void attach(SarnwickProcessor* p);
    void detach();

    juce::SharedResourcePointer<MySharedData> filterSharedData;
    std::unique_ptr<FFTGraphView> view;
    QM_ComboBox modelPicker{"topology", nullptr};
    QM_IconComboBox typePicker{"type"};
    juce::ComponentAnimator animator;
    juce::WeakReference<InternalPlugin> listenedTo;
    juce::DrawablePath noIcon;
    int rememberedTopology = -1;
    bool infoShown = true;
    float rangeTop = startTopDb, rangeBottom = startBottomDb;
    int rangeHold = rangeHoldRefreshes;
    juce::Path lastResponse;
    std::vector<float> gains;
    int pictureCount = 0, gridPaints = 0;

    // Leaving the graph from over a picker reaches the graph through this.
    struct PickerExit : juce::MouseListener
    {
        explicit PickerExit(FilterGraph& o) : owner(o) {}
        void mouseExit(const juce::MouseEvent& e) override { owner.mouseExit(e.getEventRelativeTo(&owner)); }
        FilterGraph& owner;
    } pickerExit{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterGraph)
};
