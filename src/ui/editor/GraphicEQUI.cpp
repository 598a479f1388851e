/*
 * Draws band values as columns over a spectrum and lets one mouse stroke set them. A bar is made
 * for each parameter of the processor, but layout and mouse mapping both begin at index 2, so the
 * first two get no place in the row. A stroke goes through handleMouse to the parameter, and the
 * bars read the value back from there when the timer's next repaint draws them.
 */
#include "ui/editor/GraphicEQUI.h"

#include "ui/look/StyleSheet.h"

EQSlider::EQSlider(MidiParam* param) : QM_Slider(param)
{
    hideLabels();
}

void EQSlider::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;
    hideLabels();

    auto* p = getMidiParam();
    float v = p != nullptr ? p->getValue() : 0.0f;
    // A NaN would slip through the limit's comparisons, so non-finite values become 0 first.
    v = juce::jlimit(0.0f, 1.0f, std::isfinite(v) ? v : 0.0f);

    const float editorWidth = getParentComponent() != nullptr ? (float) juce::jmax(1, getParentWidth()) : w;
    auto colour = findColour(StyleSheet::contrastColourId);
    colour = colour.withBrightness(0.5f + 0.5f * v).withRotatedHue(0.1f * v + 0.15f * (float) getX() / editorWidth);

    // With h = 142 and v = 0.25 the column starts at 106.5 and is 34.5 high. At v = 0 the top
    // stops at h - 2, which keeps a line one pixel high visible.
    const float top = juce::jlimit(0.0f, h - 2.0f, h * (1.0f - v));
    const juce::Rectangle<float> column(1.0f, top, w - 2.0f, h - top - 1.0f);
    g.setColour(colour.withAlpha(0.15f));
    g.fillRect(column);
    g.setColour(colour.withSaturation(0.5f).withAlpha(0.7f));
    g.drawRect(column, 1.0f);
}

//==================================================================================================
GraphicEQUI::GraphicEQUI(GraphicEQProcessor* p) : processor(p)
{
    if (p != nullptr)
    {
        view = std::make_unique<FFTGraphView>(&p->analyser);
        view->setFadeMultiple(0.0f);
        for (int i = 0; i < p->getNumParams(); ++i)
            addAndMakeVisible(bars.add(new EQSlider(p->getMidiParam(i))));
    }
    // The true asks for events of nested children too; without it a press on a bar, whose own
    // handlers are empty, would never reach handleMouse.
    addMouseListener(this, true);
    startTimer(repaintIntervalMs);
    setSize(450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    // The timer stops before anything is taken apart, and the view goes after the bars that lie
    // over it.
    stopTimer();
    removeMouseListener(this);
    for (int i = bars.size(); --i >= 0;)
        bars.remove(i);
    view.reset();
}

void GraphicEQUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (view != nullptr)
        view->setSize(w - 2 * margin, h - 2 * margin);
    const int n = bars.size();
    if (n < 3)
        return;
    const int k = n - 2;
    // Whole pixels only: at a width of 450 with 10 bands each gets 442 / 10 = 44, and the 2 left
    // over stay free on the right.
    const int b = (w - 2 * margin) / k;
    for (int j = 0; j < k; ++j)
        bars[j + 2]->setBounds(margin + j * b, margin, b, h - 2 * margin);
}

void GraphicEQUI::handleMouse(const juce::MouseEvent& event)
{
    auto* p = processor.get();
    const int n = bars.size();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (p == nullptr || n < 3 || w <= 2.0f * margin || h <= 0.0f)
        return;

    // Events forwarded from a bar carry that bar's coordinates, so they are converted to the
    // editor's before use.
    const auto e = event.getEventRelativeTo(this);
    const int k = n - 2;
    // At w = 450 with 10 bands, x = 100 gives floor(10 * 96 / 442) = 2, which is parameter 4.
    // Dragging past either end keeps setting the outermost band.
    const int band = juce::jlimit(0, k - 1, (int) std::floor((float) k * (e.position.x - (float) margin) / (w - 2.0f * margin)));
    const float value = juce::jlimit(0.0f, 1.0f, 1.0f - e.position.y / h);
    if (auto* param = p->getMidiParam(band + 2))
        param->updateValue(value, true, 0.0);
}

void GraphicEQUI::timerCallback() { repaint(); }

void GraphicEQUI::paint(juce::Graphics& g)
{
    ++paintCount;
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 4.0f || h < 4.0f)
        return;

    const auto c = findColour(StyleSheet::deepBackgroundColourId);
    g.setColour(c);
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);

    // The live spectrum sits behind the bars, inside the frame.
    if (view != nullptr)
    {
        // The saved state undoes the clip and the shifted origin at the end of the block, so the
        // frame below is drawn in the editor's own coordinates.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(margin, margin, getWidth() - 2 * margin, getHeight() - 2 * margin);
        g.setOrigin(margin, margin);
        view->paintOn(g);
    }

    // The two outlines use the same radial gradient with light and dark swapped, which makes the
    // rim look bevelled; the hue drifts slightly with the editor's x position.
    const float x = (float) getX();
    auto light = c.withMultipliedBrightness(1.35f).withRotatedHue(x / 15000.0f);
    auto dark = c.withMultipliedBrightness(0.75f).withRotatedHue((x + w) / 15000.0f);
    g.setGradientFill(juce::ColourGradient(light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.setGradientFill(juce::ColourGradient(dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
