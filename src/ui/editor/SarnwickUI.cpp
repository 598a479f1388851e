/*
 * Builds the editor of one filter effect and keeps its controls in step with the processor. The
 * constructor makes a slider per parameter and the graph, then registers for change messages; each
 * message leads to handleAsyncUpdate, which refreshes the four filter controls. Sliders are
 * indexed by parameter number, so filter control k is slider k + 2 throughout, and slider 1 is
 * laid out as the bar at the right. The processor is held weakly, and the code that runs later
 * checks it before use.
 */
#include "ui/editor/SarnwickUI.h"

#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

namespace
{
// The editor's own order of the filter models (ids are model numbers + 1).
const std::vector<std::pair<juce::String, int>> editorModelItems = {
    {"Clean", 14}, {"Analog", 2}, {"Warm", 3}, {"Harsh", 8}, {"Morph", 19}, {"Metamorph", 15}, {"Metallic", 11}, {"Mirror", 17}, {"Vintage Ladder", 12}, {"Fat Ladder", 13}, {"Harmonic", 9}, {"Formant", 16}};

// The downcast holds because the constructor accepts nothing but a SarnwickProcessor; a deleted
// one comes back as null.
SarnwickProcessor* sweepOf(const juce::WeakReference<InternalPlugin>& p) { return static_cast<SarnwickProcessor*>(p.get()); }
} // namespace

SarnwickUI::SarnwickUI(SarnwickProcessor* p) : processor(p)
{
    setName("filter control");
    getProperties().set("miniview", true);
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus(true);

    syncButton.setSize(40, 17);
    syncButton.setClickingTogglesState(true);
    if (p != nullptr)
        syncButton.setToggleState(p->followHostTransport.load(), juce::dontSendNotification);
    syncButton.onClick = [this]
    {
        if (auto* fx = sweepOf(processor))
            fx->followHostTransport.store(syncButton.getToggleState());
    };
    syncButton.setVisible(true);

    if (p != nullptr)
        for (int i = 0; i < p->getNumParams(); ++i)
            addAndMakeVisible(sliders.add(new QM_Slider(p->getMidiParam(i))));

    graph = std::make_unique<FilterGraph>(p);
    addAndMakeVisible(*graph);
    graph->getTypePicker().setVisible(true);
    graph->getTypePicker().toFront(false);
    graph->fadeFlag = true;
    graph->refreshUI();
    if (p != nullptr && p->getNumParams() > 3)
        graph->linkXY(p->getMidiParam(2), p->getMidiParam(3));

    graph->setModelItems(editorModelItems);
    if (p != nullptr)
    {
        // A model swap may still be waiting, so the pending number wins over the current one. Ids
        // are one higher because a combo box reserves id 0 for no selection.
        const int model = p->filter.swapPending.load() ? p->filter.pendingModelNumber.load() : p->filter.currentModelNumber.load();
        graph->getModelPicker().setSelectedId(model + 1, juce::dontSendNotification);
    }

    for (int i = 2; i <= 5 && i < sliders.size(); ++i)
        sliders[i]->followParamName = true;

    if (p != nullptr)
        p->addChangeListener(this);
    // Comes last because setSize calls resized, which needs the graph and sliders. At 720 x 400
    // the full layout applies.
    setSize(720, 400);
}

SarnwickUI::~SarnwickUI()
{
    // An update already posted must not run on a half-destroyed editor.
    cancelPendingUpdate();
    if (auto* fx = sweepOf(processor))
        fx->removeChangeListener(this);
    // The button sits in the frame's toolbar; the frame must not lay it out once it is gone.
    if (auto* frame = findParentComponentOfClass<AP_Layout>())
        frame->toolbarItems.removeAllInstancesOf(&syncButton);
    graph.reset();
    sliders.clear();
}

void SarnwickUI::handleAsyncUpdate()
{
    auto* fx = sweepOf(processor);
    if (fx == nullptr)
        return;
    for (int k = 0; k < 4; ++k)
    {
        // OwnedArray gives null for an index out of range, so an effect with fewer parameters just
        // skips the rest.
        auto* slider = sliders[k + 2];
        if (slider == nullptr)
            continue;
        const auto meta = fx->filter.getParamMeta(k);
        if (meta.tooltip.isNotEmpty())
            slider->setTooltip(meta.tooltip);
        slider->refreshUI();
    }
}

void SarnwickUI::resized()
{
    const bool compact = isCompact();
    for (auto* child : getChildren())
        if (child != graph.get())
            child->setVisible(!compact);
    if (compact)
    {
        resized_mini();
        return;
    }

    const int w = getWidth(), h = getHeight();
    // At 720 x 400, b is 90: knobs start at y 4, 102, 200 and 298, the graph covers x 96 to 692,
    // and the bar starts at 696.
    const int b = (h - 40) / 4;
    for (int k = 0; k < 4; ++k)
        if (auto* slider = sliders[k + 2])
            slider->setBounds(4, 4 + k * (8 + b), b, b);
    const int graphX = 4 + b + 2;
    graph->setBounds(graphX, 0, juce::jmax(0, w - 28 - graphX), h);
    if (auto* mix = sliders[1])
        mix->setBounds(w - 24, graph->getY(), 20, graph->getHeight());
}

void SarnwickUI::resized_mini()
{
    graph->setBounds(getLocalBounds());
    graph->toFront(false);
}
