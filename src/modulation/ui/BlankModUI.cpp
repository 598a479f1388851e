/*
 * Lets the user pick what a blank slot becomes. A table of label and kind pairs yields one square
 * button per entry, and a click travels from the button to changeKind, which finds the strip above
 * the editor, looks up the held modulator's index in the processor's list and asks the processor
 * to swap the kind there. The swap can destroy this editor, so it has to be the last thing either
 * class does.
 */
#include "modulation/ui/BlankModUI.h"

#include "framework/InternalPlugin.h"
#include "modulation/ui/ModRow.h"
#include "modulation/ui/ModUISupport.h"

namespace
{
struct KindRow
{
    const char* text;
    AutoMod::MOD_TYPE kind;
};

// The envelope follower and the curve share the look's one level-trace icon.
constexpr KindRow kindRows[BlankModUI::numKinds] = {{"adsr", AutoMod::ADSR}, {"lfo", AutoMod::LFO}, {"Audio", AutoMod::AUDIO}, {"env fol", AutoMod::ENV_FOLLOW}, {"Seq", AutoMod::SEQ}, {"Curve", AutoMod::CURVE}};

// Maps a kind to an icon owned by the look. Without a look, or for a kind that has no icon, it
// returns null, which the button's constructor accepts.
const juce::DrawablePath* iconFor(StyleSheet* look, AutoMod::MOD_TYPE kind)
{
    if (look == nullptr)
        return nullptr;
    switch (kind)
    {
        case AutoMod::ADSR:
            return &look->adsrIcon;
        case AutoMod::LFO:
            return &look->sineIcon;
        case AutoMod::AUDIO:
            return &look->speakerIcon;
        case AutoMod::ENV_FOLLOW:
        case AutoMod::CURVE:
            return &look->levelTraceIcon;
        case AutoMod::SEQ:
            return &look->stepsIcon;
        default:
            return nullptr;
    }
}
} // namespace

//==================================================================================================
BlankModUI::ModTypeSelector::ModTypeSelector(BlankModUI& o, const juce::String& text, const juce::DrawablePath* source,
                                             AutoMod::MOD_TYPE k)
    : juce::TextButton(text), owner(o), kind(k)
{
    // The button copies path, fill and stroke and keeps no pointer into the look. With a null
    // source the path stays empty and paint skips the icon.
    if (source != nullptr)
        icon.setPath(source->getPath());
    icon.setFill(source != nullptr ? source->getFill() : juce::FillType());
    if (source != nullptr)
    {
        icon.setStrokeFill(source->getStrokeFill());
        icon.setStrokeType(source->getStrokeType());
    }
}

void BlankModUI::ModTypeSelector::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    painted = false;
    if (w < 20 || h < 20)
        return;
    painted = true;

    g.setColour(findColour(StyleSheet::panelColourId));
    g.fillRect(2, 2, w - 4, h - 4);

    g.setColour(findColour(StyleSheet::textColourId));
    g.drawText(getButtonText().toUpperCase(), 0, 0, w, h / 3, juce::Justification::centred, true);

    // The label takes the top third and the icon box the rest, inset by 6 px. At 60 x 60, t is 20
    // and the box is 48 x 28 at (6, 26).
    const int t = juce::jmin(h, h / 3);
    const juce::Rectangle<float> area(6.0f, (float) t + 6.0f, (float) juce::jmax(0, w - 12), (float) juce::jmax(0, h - t - 12));
    g.setColour(juce::Colours::darkgrey);
    g.fillRect(area);
    if (!area.isEmpty() && !icon.getPath().isEmpty())
        icon.drawWithin(g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (isMouseOver(true))
    {
        g.setColour(findColour(StyleSheet::accentColourId).withAlpha(0.5f));
        g.drawRect(0, 0, w, h, 3);
    }
}

void BlankModUI::ModTypeSelector::clicked()
{
    // The strip may delete this button (with its editor) before changeKind returns: nothing of
    // either is touched after it.
    owner.changeKind(kind);
}

//==================================================================================================
BlankModUI::BlankModUI(AutoMod::Ptr modulator) : mod(std::move(modulator))
{
    auto* look = modui::defaultLook();
    for (const auto& row : kindRows)
    {
        auto* selector = selectors.add(new ModTypeSelector(*this, row.text, iconFor(look, row.kind), row.kind));
        addAndMakeVisible(selector);
    }
}

BlankModUI::~BlankModUI() = default;

void BlankModUI::paint(juce::Graphics&)
{
    refreshColors();
}

void BlankModUI::resized()
{
    if (selectors.isEmpty())
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The largest square that fits two rows with one 4 px gap and three columns with two. At 200 x
    // 104 that is min(50, 64) = 50, so step is 54, x0 is 21 and y0 is 0; the fourth button wraps
    // to (21, 54).
    const float size = juce::jmin((h - 4.0f) / 2.0f, (w - 8.0f) / 3.0f);
    const float step = size + 4.0f;
    const float x0 = (w - (3.0f * size + 8.0f)) / 2.0f;
    const float y0 = (h - (2.0f * size + 4.0f)) / 2.0f;
    for (int i = 0; i < selectors.size(); ++i)
        selectors[i]->setBounds((int) (x0 + (float) (i % 3) * step), (int) (y0 + (float) (i / 3) * step), (int) size, (int) size);
}

bool BlankModUI::changeKind(AutoMod::MOD_TYPE kind)
{
    auto* row = ModRow::findIn(getParentComponent());
    if (row == nullptr || row->getProcessor() == nullptr)
        return false;

    auto* processor = row->getProcessor();
    int index = -1;
    {
        // The list's lock covers only the search and is released before setMod is called.
        const ModListLock::ScopedLockType sl(processor->modList.lock);
        index = processor->modList.mods.indexOf(mod.get());
    }
    if (index < 0)
        return false;

    // No member may be used from here on, as this object may already be deleted.
    processor->setMod(index, kind);
    return true;
}
