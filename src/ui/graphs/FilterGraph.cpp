/*
 * Draws a filter's gain curve over the processor's live spectrum and keeps two pickers, for filter
 * model and filter type, in step with the processor. refreshUI carries the processor's state to
 * the pickers, while modelPicked and typePicked carry a choice the other way; rememberedTopology,
 * the model last seen here, tells the two directions apart. renderPicture turns the response into
 * a curve and eases rangeTop, which the Y mapping and the grid also read, so handle, curve and
 * grid lines agree. The spectrum view runs a thread on the processor's analyser, so it must be
 * destroyed before the graph leaves that processor.
 */
#include "ui/graphs/FilterGraph.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/FilterModelFactory.h"
#include "ui/graphs/GraphSupport.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Display ids are model numbers + 1.
const std::vector<std::pair<juce::String, int>> defaultModelItems = {
    {"Clean", 14}, {"Analog", 2}, {"Morph", 19}, {"Metamorph", 15}, {"Warm", 3}, {"Harsh", 8}, {"Vintage Ladder", 12}, {"Fat Ladder", 13}, {"Metallic", 11}, {"Mirror", 17}, {"Harmonic", 9}, {"Formant", 16}};

// One entry of the type picker. The icon is a pointer to a StyleSheet member, so these constant
// tables need no style object and the icon is looked up in the current look when the picker is
// filled.
struct TypeItem
{
    const char* text;
    int id;
    juce::DrawablePath StyleSheet::*icon;
};

// Only the constructor uses this list; the first topologyChanged replaces it with one of the two
// below. It holds the same ids as standardTypes and differs only in the shelf names.
const TypeItem firstTypes[] = {{"LP", lowPass, &StyleSheet::lowPassIcon}, {"HP", highPass, &StyleSheet::highPassIcon}, {"BP", bandPass, &StyleSheet::bandPassIcon}, {"Notch", notch, &StyleSheet::notchIcon}, {"Peak", peak, &StyleSheet::peakIcon}, {"LShelf", lowShelf, &StyleSheet::lowShelfIcon}, {"HShelf", highShelf, &StyleSheet::highShelfIcon}};
const TypeItem standardTypes[] = {{"LP", lowPass, &StyleSheet::lowPassIcon}, {"HP", highPass, &StyleSheet::highPassIcon}, {"BP", bandPass, &StyleSheet::bandPassIcon}, {"Notch", notch, &StyleSheet::notchIcon}, {"Peak", peak, &StyleSheet::peakIcon}, {"LS", lowShelf, &StyleSheet::lowShelfIcon}, {"HS", highShelf, &StyleSheet::highShelfIcon}};
const TypeItem morphTypes[] = {{"LP-BP-HP", morphLpBpHp, &StyleSheet::lpBpHpIcon}, {"LP-Notch-HP", morphLpNotchHp, &StyleSheet::lpNotchHpIcon}, {"LS-Peak-HS", morphLsPeakHs, &StyleSheet::lsPeakHsIcon}};

// The model the processor has or is switching to.
int modelOf(const SarnwickProcessor& p)
{
    // While a swap is pending the target model counts, so the pickers show the choice at once
    // instead of jumping back to the old model until the swap is done.
    return p.filter.swapPending.load() ? p.filter.pendingModelNumber.load() : p.filter.currentModelNumber.load();
}

// Paired by index with gridLabels; a frequency added here needs its label at the same place there.
constexpr float gridFrequencies[] = {50.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 15000.0f};
const char* const gridLabels[] = {"50", "200", "500", "1k", "2k", "5k", "10k", "15k"};
} // namespace

// Builds the pickers before attaching to the processor. The closing refreshUI then brings the type
// list and selection up to date if its gate lets it through.
FilterGraph::FilterGraph(SarnwickProcessor* p) : XY_Graph(p, 2, 3)
{
    setName("Magnitude");
    if (p != nullptr)
        view = std::make_unique<FFTGraphView>(&p->analyser);

    modelPicker.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setModelItems(defaultModelItems);
    modelPicker.onChange = [this]
    { modelPicked(); };
    addAndMakeVisible(modelPicker);

    auto* look = dynamic_cast<StyleSheet*>(&getLookAndFeel());
    for (const auto& item : firstTypes)
        typePicker.addIconItem(look != nullptr ? look->*item.icon : noIcon, item.id, item.text);
    typePicker.selectedIndex = 0;
    typePicker.onChange = [this]
    { typePicked(); };
    // Added hidden, unlike the model picker; the fade-in in mouseEnter makes it visible.
    addChildComponent(typePicker);

    modelPicker.addMouseListener(&pickerExit, true);
    typePicker.addMouseListener(&pickerExit, true);

    // Ids are the model number plus one because a ComboBox uses id 0 for "nothing selected". No
    // notification is sent, or opening the graph would count as the user picking a model.
    if (p != nullptr)
        modelPicker.setSelectedId(modelOf(*p) + 1, juce::dontSendNotification);
    getInfoButton().setVisible(true);
    attach(p);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus(false);
    refreshUI();
}

// Cuts the ties to the outside before the members go: running fades, the pickers' mouse listener,
// the processor's change listener, and last the view, whose thread reads the processor's analyser.
FilterGraph::~FilterGraph()
{
    animator.cancelAllAnimations(false);
    modelPicker.removeMouseListener(&pickerExit);
    typePicker.removeMouseListener(&pickerExit);
    detach();
    view.reset();
}

// Remembers the processor it registered with, so detach removes the listener from that same one
// even after the graph has been linked to another.
void FilterGraph::attach(SarnwickProcessor* p)
{
    listenedTo = p;
    if (p != nullptr)
        p->addChangeListener(this);
}

void FilterGraph::detach()
{
    if (auto* old = listenedTo.get())
        old->removeChangeListener(this);
    listenedTo = nullptr;
}

// Moves the graph to another processor, or to none. The order matters: the old view must be gone
// before the old processor is let go, and the new link must exist before refreshUI reads it.
void FilterGraph::setFilter(SarnwickProcessor* p)
{
    if (p == getFilter() && p == listenedTo.get())
        return;
    detach();
    view.reset();
    linkXY(p, 2, 3);
    if (p != nullptr)
    {
        view = std::make_unique<FFTGraphView>(&p->analyser);
        // A change of processor does not change the bounds, so resized would not run to give the
        // new view its size.
        view->setSize(getWidth(), getHeight());
    }
    attach(p);
    // -1 matches no model, so the type list is rebuilt even when the new processor is on the same
    // model number as the old one.
    rememberedTopology = -1;
    refreshUI();
}

void FilterGraph::setModelItems(const std::vector<std::pair<juce::String, int>>& items)
{
    // Clearing the box loses its selection, so the id is kept and put back afterwards. Both steps
    // are silent, so replacing the items does not change the processor's model.
    const int selected = modelPicker.getSelectedId();
    modelPicker.clear(juce::dontSendNotification);
    for (const auto& [text, id] : items)
        modelPicker.addItem(text, id);
    if (selected != 0)
        modelPicker.setSelectedId(selected, juce::dontSendNotification);
    // The picker's width follows its longest item.
    if (getWidth() > 0)
        resized();
}

// Returns 0 when the index points at no item, as after the list was emptied; topologyChanged takes
// ids below 1 as no earlier choice.
int FilterGraph::getSelectedTypeId() const
{
    const int i = typePicker.selectedIndex;
    return i >= 0 && i < typePicker.getNumItems() ? typePicker.getItemId(i) : 0;
}

// Selects by id, since the same index means different types in the standard and morph lists. An id
// that is not listed leaves the selection as it was.
void FilterGraph::selectType(int typeId)
{
    for (int i = 0; i < typePicker.getNumItems(); ++i)
        if (typePicker.getItemId(i) == typeId)
        {
            typePicker.selectedIndex = i;
            typePicker.repaint();
            return;
        }
}

void FilterGraph::refreshUI()
{
    auto* p = getFilter();
    if (p == nullptr || !ovlin::graphs::passesRefreshGate(*this, *filterSharedData))
        return;

    const int model = modelOf(*p);
    // True when the model was changed somewhere other than in this graph's picker, since
    // modelPicked updates rememberedTopology itself.
    if (model != rememberedTopology)
    {
        rememberedTopology = model;
        modelPicker.setSelectedId(model + 1, juce::dontSendNotification);
        topologyChanged();
    }
    // Read only now because topologyChanged may just have given the processor another type.
    const int type = (int) p->filter.getFilterType();
    if (getSelectedTypeId() != type)
        selectType(type);
    // A disabled filter gets no new curve, though its pickers are still kept up to date.
    if (p->enabledParam.getParamValue() != 0.0f)
        refreshCanvas();
}

void FilterGraph::modelPicked()
{
    auto* p = getFilter();
    const int id = modelPicker.getSelectedId();
    if (p == nullptr || id <= 0)
        return;
    // Id 12, for example, is model 11. Noting it here keeps the refreshUI below from taking the
    // user's own choice for an outside change and rebuilding the type list a second time.
    rememberedTopology = id - 1;
    p->setTopology((FilterTopologyType) (id - 1));
    topologyChanged();
    refreshUI();
}

void FilterGraph::typePicked()
{
    auto* p = getFilter();
    // A type belongs to the model it was chosen for: while the processor is on another model than
    // the one this graph last saw, the choice is not applied.
    if (p == nullptr || rememberedTopology != modelOf(*p))
        return;
    p->setFilterType((FilterType) getSelectedTypeId());
    refreshUI();
}

// Refills the type list for the current model and settles on a type it offers: the processor's own
// if listed, else the one selected before, else the first of the list. The processor is written to
// only when the result differs from what it has.
void FilterGraph::topologyChanged()
{
    auto* p = getFilter();
    // Must be read before the clear, which removes the items the id is looked up in.
    const int previous = getSelectedTypeId();
    typePicker.clear();

    const bool morph = p != nullptr && offersMorphTypes(modelOf(*p));
    auto* look = dynamic_cast<StyleSheet*>(&getLookAndFeel());
    auto fill = [&](const auto& items)
    {
        for (const auto& item : items)
            typePicker.addIconItem(look != nullptr ? look->*item.icon : noIcon, item.id, item.text);
    };
    if (morph)
        fill(morphTypes);
    else
        fill(standardTypes);
    const int fallback = morph ? (int) morphLpBpHp : (int) lowPass;

    auto listed = [this](int id)
    {
        for (int i = 0; i < typePicker.getNumItems(); ++i)
            if (typePicker.getItemId(i) == id)
                return true;
        return false;
    };
    const int current = p != nullptr ? (int) p->filter.getFilterType() : 0;
    int chosen = fallback;
    if (listed(current))
        chosen = current;
    else if (previous >= 1 && listed(previous))
        chosen = previous;
    selectType(chosen);
    if (p != nullptr && chosen != current)
        p->setFilterType((FilterType) chosen);
    typePicker.repaint();
}

bool FilterGraph::offersMorphTypes(int model) noexcept
{
    // The range check comes first because the number indexes the table directly; -1 simply gives
    // false.
    return model >= 0 && model < numFilterTopologies && getFilterModelTable()[(size_t) model].offersMorphTypes;
}

//==================================================================================================
float FilterGraph::pixelYToParam(float y)
{
    // Inverse of paramToPixelY: the parameter's 0 to 1 spans -24 to +24 dB, whatever range is on
    // show. With a range of -24 to 24 and a height of 200, y = 50 is 12 dB and gives 0.75.
    // Positions beyond the parameter's span are clamped.
    const float h = (float) getHeight();
    if (h <= 0.0f)
        return 0.0f;
    // The same fallback as in paramToPixelY, where a range near zero would be a divisor; both need
    // it to stay inverses of each other.
    float r = rangeTop - rangeBottom;
    if (r < 1.0f)
        r = 48.0f;
    const float v = ((1.0f - y / h) * r + rangeBottom + 24.0f) / 48.0f;
    // The finite check is needed because jlimit passes a NaN through.
    return juce::jlimit(0.0f, 1.0f, std::isfinite(v) ? v : 0.0f);
}

float FilterGraph::paramToPixelY(float v)
{
    float r = rangeTop - rangeBottom;
    if (r < 1.0f)
        r = 48.0f;
    const float gain = 48.0f * v - 24.0f;
    return (1.0f - (gain - rangeBottom) / r) * (float) getHeight();
}

void FilterGraph::resized()
{
    // The grid needs both the button's toggle and a graph of more than 150 px each way. The toggle
    // itself is left alone, so the grid returns when the graph grows again.
    infoShown = infoAllowed && getWidth() > 150 && getHeight() > 150 && getInfoButton().getToggleState();
    getInfoButton().setVisible(infoAllowed);
    if (view != nullptr)
        view->setSize(getWidth(), getHeight());
    typePicker.setBounds(getWidth() - 35, 2, 35, 24);
    // At least 120 wide, and wide enough that the longest model name shows unsquashed: the combo
    // keeps 30 px for its arrow and its text label has 5 px margins.
    const auto font = modelPicker.getLookAndFeel().getComboBoxFont(modelPicker);
    int pickerWidth = 120;
    // A name 100 px wide, for example, makes the picker 140 px wide.
    for (int i = 0; i < modelPicker.getNumItems(); ++i)
        pickerWidth = juce::jmax(pickerWidth, (int) std::ceil(font.getStringWidthFloat(modelPicker.getItemText(i))) + 40);
    modelPicker.setBounds(typePicker.getX() - pickerWidth, 2, pickerWidth, 24);
    XY_Graph::resized();
}

void FilterGraph::mouseEnter(const juce::MouseEvent&)
{
    typePicker.toFront(false);
    if (fadeFlag)
    {
        animator.fadeIn(&modelPicker, 250);
        animator.fadeIn(&typePicker, 250);
    }
}

void FilterGraph::mouseExit(const juce::MouseEvent& e)
{
    // Moving onto a picker counts as staying; the exit's own position decides too, since the
    // framework may still report the old pointer position while it delivers the exit.
    if (isMouseOver(true) || modelPicker.getBounds().toFloat().contains(e.position) || typePicker.getBounds().toFloat().contains(e.position))
        return;
    // Without fadeFlag the pickers keep whatever visibility they have.
    if (fadeFlag)
    {
        animator.fadeOut(&modelPicker, 1000);
        animator.fadeOut(&typePicker, 1000);
    }
}

//==================================================================================================
void FilterGraph::refreshGraph()
{
    if (getFilter() == nullptr || !ovlin::graphs::passesRefreshGate(*this, *filterSharedData))
        return;
    renderPicture();
}

void FilterGraph::renderPicture()
{
    auto* p = getFilter();
    if (p == nullptr)
        return;
    refreshColors();

    auto& back = backImage();
    const auto deep = findColour(StyleSheet::deepBackgroundColourId);
    // Image::clear replaces pixels instead of blending, so nothing of an earlier picture remains
    // under the translucent colour.
    back.clear(back.getBounds(), deep.withAlpha(0.33f));

    // 1. The response: the processor stores attenuation, the graph shows gain.
    p->refreshResponseCurve(juce::jmin(getWidth() / 2, maxCurvePoints));
    const auto& stored = p->filter.magnitudes;
    const int n = stored.size();
    gains.resize((size_t) n);
    // Starting at the parameter's own span means the wanted range can only grow beyond -24 to 24
    // dB.
    float lo = -24.0f, hi = 24.0f;
    for (int i = 0; i < n; ++i)
    {
        const float g = -(float) stored.getUnchecked(i);
        gains[(size_t) i] = g;
        // A non-finite gain stays in the list to keep the indices matched, but must not reach the
        // range.
        if (std::isfinite(g))
        {
            lo = juce::jmin(lo, g);
            hi = juce::jmax(hi, g);
        }
    }

    // 2. The range the picture should show: the curve and the second control's handle with 3 dB
    // around it, plus a tenth of headroom on top.
    if (auto* y = getYParam(); y != nullptr && y->getParam() != nullptr)
    {
        float yv = y->getValue() + y->getVisualModValue();
        yv = juce::jlimit(0.0f, 1.0f, std::isfinite(yv) ? yv : 0.0f);
        const float gy = 48.0f * yv - 24.0f;
        lo = juce::jmin(lo, gy - 3.0f);
        hi = juce::jmax(hi, gy + 3.0f);
    }
    // A flat curve with the handle at 0 dB gives -24 to 24, and so a top of 28.8.
    hi += 0.1f * (hi - lo);

    // 3. Ease the top towards it, holding still while a button is down and for a few pictures
    // after, so the handle under the pointer does not run away.
    const bool settled = rangeTop == hi && rangeBottom == lo;
    // Each held picture counts down by one until the count falls below 6, so a start value of N
    // holds for N - 5 pictures before easing resumes.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || settled)
        rangeHold = rangeHoldRefreshes;
    else if (rangeHold >= 6)
        --rangeHold;
    else
    {
        // A tenth of the remaining way per picture: from 24 towards 34 it goes to 25, then 25.9.
        // The snap ends an approach that would otherwise never arrive, and lets the exact
        // comparison in settled come true.
        rangeTop += 0.1f * (hi - rangeTop);
        if (std::abs(hi - rangeTop) < 0.01f)
            rangeTop = hi;
    }
    // A NaN would survive the easing above for good, so the top starts afresh.
    if (!std::isfinite(rangeTop))
        rangeTop = startTopDb;

    // 4. The path, in component coordinates; the image may be smaller than the graph.
    const float W = (float) getWidth(), H = (float) getHeight();
    float r = rangeTop - rangeBottom;
    if (r < 1.0f)
        r = 48.0f;
    // Point i sits at (i + 1) / n of the X range: with 200 points the first is at 0.005 and the
    // last at 1.
    juce::Path response;
    ovlin::graphs::GappedPathBuilder builder{response};
    for (int i = 0; i < n; ++i)
        builder.add(paramToPixelX((float) (i + 1) / (float) n), H * (1.0f - (gains[(size_t) i] - rangeBottom) / r));
    lastResponse = response;
    ++pictureCount;

    const auto extent = response.getBounds();
    // A graph this small, or a curve without extent, leaves just the cleared background; the curve
    // and the count above are already updated by then.
    if (W < 20.0f || H < 10.0f || response.isEmpty() || (extent.getWidth() <= 0.0f && extent.getHeight() <= 0.0f))
        return;

    juce::Graphics g(back);
    // An image half the graph's size gives a scale of 0.5. Everything below is drawn in component
    // coordinates, and the line width shrinks along with it.
    g.addTransform(juce::AffineTransform::scale((float) back.getWidth() / W, (float) back.getHeight() / H));

    // Shifts the brightness by half, wrapping at 1, so the curve stands out from dark and light
    // backgrounds alike: 0.1 becomes 0.6 and 0.8 becomes 0.3.
    float brightness = deep.getBrightness() + 0.5f;
    brightness -= std::floor(brightness);
    const auto k = deep.withBrightness(brightness);
    const float y0 = H * (1.0f - (0.0f - rangeBottom) / r);

    // The area between the curve and the 0 dB line at y0, so boosts fill upwards and cuts
    // downwards. Non-finite points are left out and bridged by a straight line.
    juce::Path fill;
    fill.startNewSubPath(extent.getX(), y0);
    for (int i = 0; i < n; ++i)
    {
        const float py = H * (1.0f - (gains[(size_t) i] - rangeBottom) / r);
        if (std::isfinite(py))
            fill.lineTo(paramToPixelX((float) (i + 1) / (float) n), py);
    }
    fill.lineTo(extent.getRight(), y0);
    fill.closeSubPath();

    auto top = k.withAlpha(0.4f).withRotatedHue(0.1f);
    auto bottom = top;
    // With 0 dB at or beyond an edge, that end of the gradient becomes the transparent one, as
    // there is no room for a stop between the ends.
    if (y0 <= 1.0f)
        top = top.withAlpha(0.0f);
    else if (y0 >= H - 1.0f)
        bottom = bottom.withAlpha(0.0f);
    juce::ColourGradient vertical(top, 0.0f, 0.0f, bottom, 0.0f, H, false);
    // The fill fades to nothing at 0 dB. Clamping keeps the stop off 0 and 1, where it would
    // collide with the end colours.
    if (y0 > 1.0f && y0 < H - 1.0f)
        vertical.addColour(juce::jlimit(0.01, 0.99, (double) (y0 / H)), k.withAlpha(0.0f));
    g.setGradientFill(vertical);
    g.fillPath(fill);

    juce::ColourGradient radial(k, W / 2.0f, H / 2.0f, k.withRotatedHue(0.2f).withAlpha(0.2f), 0.0f, 0.0f, true);
    radial.addColour(0.7, k.withAlpha(0.8f));
    g.setGradientFill(radial);
    g.strokePath(response, juce::PathStrokeType(1.5f));
}

void FilterGraph::paintInfo(juce::Graphics& g)
{
    if (view != nullptr)
    {
        // The spectrum is soft already; stretching it with the cheap filter keeps a large graph's
        // frame within its budget.
        juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        view->paintOn(g);
    }
    if (infoShown)
        paintGrids(g);
}

void FilterGraph::paintGrids(juce::Graphics& g)
{
    ++gridPaints;

    const float W = (float) getWidth(), H = (float) getHeight();
    const auto text = findColour(StyleSheet::textColourId);
    g.setFont(12.0f);
    for (size_t i = 0; i < std::size(gridFrequencies); ++i)
    {
        // Converted to the 0 to 1 scale of the X parameter first, so the lines use the same
        // mapping as the curve.
        const float x = paramToPixelX(AudioSpectrumMel.convertTo0to1(gridFrequencies[i]));
        if (x <= 0.0f || x >= W)
            continue;
        g.setColour(text.withAlpha(0.1f));
        g.drawVerticalLine((int) x, 0.0f, H);
        g.setColour(text.withAlpha(0.45f));
        const auto box = ovlin::graphs::frequencyLabelBox(x, gridLabels[i], g.getCurrentFont(), W, H);
        // A box lying left of its line is aligned right, so the label sits against the line on
        // either side.
        g.drawText(gridLabels[i], box, box.getRight() <= x ? juce::Justification::centredRight : juce::Justification::centredLeft);
    }

    float r = rangeTop - rangeBottom;
    if (r < 1.0f)
        r = 48.0f;
    if (rangeTop >= -24.0f)
        for (float gain = -24.0f; gain <= rangeTop; gain += 6.0f)
        {
            const float y = (1.0f - (gain - rangeBottom) / r) * H;
            // Lines on or past the border are skipped, such as -24 dB when that is the bottom of
            // the range.
            if (y <= 0.0f || y >= H)
                continue;
            g.setColour(text.withAlpha(0.1f));
            g.drawHorizontalLine((int) y, 0.0f, W);
            g.setColour(text.withAlpha(0.45f));
            // Squeezed rather than cut, so "-24" keeps its sign in the narrow box.
            g.drawFittedText(juce::String((int) gain), juce::Rectangle<int>(0, (int) y - 14, 18, 12), juce::Justification::centredRight, 1, 0.6f);
        }

    // Painted last so that the grid lines do not run through the info button.
    g.setColour(findColour(StyleSheet::deepBackgroundColourId));
    g.fillRoundedRectangle(getInfoButton().getBounds().toFloat(), 8.0f);
}

//==================================================================================================
// Declared with the processor; defined here because it builds an editor component.
FilterGraph* SarnwickProcessor::createFilterGraph()
{
    // The caller owns the graph and must delete it, or move it away with setFilter, before the
    // processor goes, because the graph's view reads the processor's analyser.
    return new FilterGraph(this);
}
