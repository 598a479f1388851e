/*
 * Shows the beat as a row of cells and lets the user type or tap a tempo, with the shared play
 * head as the one place the tempo lives. Typed text and taps are limited and sent to the play
 * head; the timer reads the tempo back and updates the field. The display derives its cells from
 * the play head's last position, and tick asks for a repaint only when their number or the lit
 * count changes.
 */
#include "ui/editor/MetronomeWidget.h"

#include "ui/look/StyleSheet.h"

#include <cmath>
#include <cstdlib>

namespace
{
juce::Colour lookColour(int id)
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour(id);
}
} // namespace

MetronomeDisplay::MetronomeDisplay() = default;

MetronomeDisplay::~MetronomeDisplay() = default;

void MetronomeDisplay::tick()
{
    // The same cells are the same pixels: colours change only with the look, which repaints.
    const auto position = sharedData->getPlayHead().getLastPosition();
    // Compared with what the last repaint was asked for, so a position moving within one beat
    // costs no painting.
    const int lit = litCells(position), cells = numCells(position);
    if (lit == askedLit && cells == askedCells)
        return;
    askedLit = lit;
    askedCells = cells;
    ++tickRepaints;
    repaint();
}

int MetronomeDisplay::numCells(const juce::AudioPlayHead::PositionInfo& position)
{
    const auto signature = position.getTimeSignature();
    return signature.hasValue() ? signature->numerator : 4;
}

int MetronomeDisplay::litCells(const juce::AudioPlayHead::PositionInfo& position)
{
    // Only a known tempo of exactly 0 darkens the row; an unknown tempo still shows the beat.
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0;
    const int n = numCells(position);
    if (n < 1)
        return 0;
    const double p = position.getPpqPosition().orFallback(0.0);
    // Converting a double outside the integer's range is undefined, so huge and non-finite
    // positions are turned away before the cast.
    if (!std::isfinite(p) || std::abs(p) > 1.0e15)
        return 0;
    // Position 5.7 with 4 cells: 5 % 4 = 1, so 2 cells are lit. The remainder keeps the sign of
    // the position, so -2.5 gives -2 and lights none.
    const int beat = (int) ((long long) p % n);
    return beat < 0 ? 0 : beat + 1;
}

void MetronomeDisplay::paint(juce::Graphics& g)
{
    const auto position = sharedData->getPlayHead().getLastPosition();
    const int lit = litCells(position);
    // This also keeps the division below from a zero cell count, because litCells returns 0 when
    // there is less than one cell.
    if (lit == 0)
        return;
    const float c = (float) getWidth() / (float) numCells(position);
    auto k = findColour(StyleSheet::accentColourId);
    const bool lightLook = lookColour(StyleSheet::mainColourId).getBrightness() >= 0.5f;
    for (int i = 0; i < lit; ++i)
    {
        // The changes add up from cell to cell: each is 5 % darker than the one before, so the
        // third has about 86 % of the accent's brightness.
        k = k.withRotatedHue(0.02f).withMultipliedBrightness(0.95f);
        const juce::Rectangle<float> cell(c * (float) i, 0.0f, c - 1.0f, (float) getHeight());
        g.setColour(k);
        g.fillRect(cell);
        if (lightLook)
        {
            g.setColour(k.withMultipliedBrightness(0.5f));
            g.drawRect(cell, 1.0f);
        }
    }
}

//==================================================================================================
MetronomeWidget::MetronomeWidget()
{
    tapButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour(juce::TextButton::textColourOffId, lookColour(StyleSheet::textColourId));
    addAndMakeVisible(tapButton);
    addAndMakeVisible(display);
    tempoField.setText("120", juce::dontSendNotification);
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    tempoField.setEditable(true, false, false);
    addAndMakeVisible(tempoField);
    tapButton.addListener(this);
    tempoField.addListener(this);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener(this);
    tempoField.removeListener(this);
}

double MetronomeWidget::limitBpm(double bpm)
{
    // NaN fails each comparison and would pass through the limit unchanged. Infinity needs no such
    // care and ends at maxBpm.
    if (std::isnan(bpm))
        bpm = 0.0;
    return juce::jlimit(minBpm, maxBpm, bpm);
}

double MetronomeWidget::parseTempoText(const juce::String& text)
{
    // strtod, unlike the framework's reader, tells overflow (infinity) and "nan" apart from 0.
    const auto utf8 = text.trim().toStdString();
    // Reading stops at the first character that is not part of a number: "128 bpm" gives 128, and
    // text without a leading number gives 0, which limitBpm then brings into range.
    const double value = std::strtod(utf8.c_str(), nullptr);
    return std::isnan(value) ? 0.0 : value;
}

void MetronomeWidget::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::backgroundColourId));
    g.setColour(findColour(StyleSheet::panelColourId));
    g.drawRect(getLocalBounds(), 1);
    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(11.0f, juce::Font::italic));
    g.drawText("BPM", juce::Rectangle<int>(3, 0, 25, getHeight()), juce::Justification::centredLeft);
}

void MetronomeWidget::resized()
{
    const int h = getHeight();
    tapButton.setBounds(25, 2, 30, h - 4);
    tempoField.setBounds(tapButton.getRight(), 3, 40, h - 6);
    const int x = tempoField.getRight();
    display.setBounds(x, 4, getWidth() - x - 3, h - 8);
}

void MetronomeWidget::restoreTapColours()
{
    tapButton.setColour(juce::TextButton::buttonOnColourId, lookColour(StyleSheet::panelColourId));
    tapButton.setColour(juce::TextButton::textColourOffId, lookColour(StyleSheet::textColourId));
}

void MetronomeWidget::buttonClicked(juce::Button* button)
{
    if (button != &tapButton)
        return;
    const double now = clock();
    if (firstTapMs == 0.0)
    {
        // 0 in firstTapMs means that no tap is pending, so a clock reading of exactly 0 is stored
        // as a tiny positive time.
        firstTapMs = now == 0.0 ? 1.0e-9 : now;
        tapButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour(juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }
    const double gap = now - firstTapMs;
    // Two taps 500 ms apart give 60000 / 500 = 120. A gap of zero or less, as from a coarse clock,
    // takes maxBpm instead of dividing. The pair is then used up, and a third tap starts a new
    // one.
    sharedData->getPlayHead().setBpm(limitBpm(gap > 0.0 ? 60000.0 / gap : maxBpm));
    firstTapMs = 0.0;
    restoreTapColours();
}

void MetronomeWidget::labelTextChanged(juce::Label* label)
{
    if (label == &tempoField)
        sharedData->getPlayHead().setBpm(limitBpm(parseTempoText(tempoField.getText())));
}

void MetronomeWidget::timerCallback()
{
    const auto bpm = sharedData->getPlayHead().getLastPosition().getBpm();
    if (!(bpm.hasValue() && *bpm == shownBpm))
    {
        // An unknown tempo shows as 120. The field drops the fraction, so 127.9 reads 127, while
        // shownBpm keeps the exact value for the comparison.
        shownBpm = bpm.hasValue() ? *bpm : 120.0;
        tempoField.setText(juce::String((int) shownBpm), juce::dontSendNotification);
    }
    // A lone tap expires here; otherwise a tap much later would be paired with it and set a very
    // slow tempo.
    if (firstTapMs != 0.0 && clock() - firstTapMs > tapTimeoutMs)
    {
        firstTapMs = 0.0;
        restoreTapColours();
    }
}
