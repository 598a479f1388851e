/*
 * Fills an icon box with the generator's wave types and remembers which one is shown. The
 * constructor adds the items in type order from 0, and both the change handler and showWaveType
 * rely on that by using a type and an item index interchangeably. Icons come from the
 * application's style where it has one and from makeWaveIcon otherwise.
 */
#include "ui/graphs/WaveformComboBox.h"

#include "ui/look/StyleSheet.h"

// The y axis points down, so the top of a wave is at 0 and its middle at 5. The sine is the
// default case, so an unknown type gets it too; at i = 10 it reaches x = 2.5, y = 0, its crest.
juce::Path WaveformComboBox::makeWaveIcon(int type)
{
    juce::Path p;
    switch (type)
    {
        case WaveGenerator::triangle:
            p.startNewSubPath(0.0f, 5.0f);
            p.lineTo(2.5f, 0.0f);
            p.lineTo(7.5f, 10.0f);
            p.lineTo(10.0f, 5.0f);
            break;
        case WaveGenerator::sawUp:
            p.startNewSubPath(0.0f, 10.0f);
            p.lineTo(5.0f, 0.0f);
            p.lineTo(5.0f, 10.0f);
            p.lineTo(10.0f, 0.0f);
            break;
        case WaveGenerator::sawDown:
            p.startNewSubPath(0.0f, 0.0f);
            p.lineTo(5.0f, 10.0f);
            p.lineTo(5.0f, 0.0f);
            p.lineTo(10.0f, 10.0f);
            break;
        case WaveGenerator::square:
            p.startNewSubPath(0.0f, 10.0f);
            p.lineTo(0.0f, 0.0f);
            p.lineTo(5.0f, 0.0f);
            p.lineTo(5.0f, 10.0f);
            p.lineTo(10.0f, 10.0f);
            p.lineTo(10.0f, 0.0f);
            break;
        case WaveGenerator::randomSteps:
        {
            const float levels[] = {4.0f, 9.0f, 1.0f, 6.0f, 3.0f};
            p.startNewSubPath(0.0f, levels[0]);
            for (int i = 0; i < 5; ++i)
            {
                p.lineTo(2.0f * (float) i, levels[i]);
                p.lineTo(2.0f * (float) (i + 1), levels[i]);
            }
            break;
        }
        default:
            p.startNewSubPath(0.0f, 5.0f);
            for (int i = 1; i <= 40; ++i)
                p.lineTo((float) i * 0.25f, 5.0f - 5.0f * std::sin((float) i / 40.0f * juce::MathConstants<float>::twoPi));
            break;
    }
    return p;
}

WaveformComboBox::WaveformComboBox(juce::String name) : QM_IconComboBox(name)
{
    // The default look may be of another class; then the outlines are drawn for every type, in
    // white.
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    const auto colour = look != nullptr ? look->findColour(StyleSheet::textColourId) : juce::Colours::white;
    for (int type = 0; type < WaveGenerator::numWaveTypes; ++type)
    {
        // The look's own icons where it has one for the wave; a drawn outline otherwise.
        if (look != nullptr && type == WaveGenerator::sine)
        {
            addIconItem(look->sineIcon, type, WaveGenerator::getWaveTypeName(type));
            continue;
        }
        if (look != nullptr && type == WaveGenerator::randomSteps)
        {
            addIconItem(look->randomWaveIcon, type, WaveGenerator::getWaveTypeName(type));
            continue;
        }
        juce::DrawablePath icon;
        icon.setPath(makeWaveIcon(type));
        // The paths are open lines, so a visible fill would close them into solid shapes.
        icon.setFill(juce::FillType(juce::Colours::transparentBlack));
        icon.setStrokeFill(juce::FillType(colour));
        icon.setStrokeType(juce::PathStrokeType(1.0f));
        addIconItem(icon, type, WaveGenerator::getWaveTypeName(type));
    }
    onChange = [this]
    { waveType = selectedIndex; };
}

WaveformComboBox::~WaveformComboBox() = default;

// Stores the generator without reading its type; whoever sets it must also call showWaveType.
void WaveformComboBox::setWaveGenerator(std::shared_ptr<WaveGenerator> g) { generator = std::move(g); }

void WaveformComboBox::showWaveType(int type)
{
    // A type outside the range is ignored and the previous one stays shown.
    if (type < 0 || type >= WaveGenerator::numWaveTypes)
        return;
    // Both are set together: getWaveType reports the first, the box itself keeps the second.
    // Writing the index directly does not run onChange.
    waveType = type;
    selectedIndex = type;
    repaint();
}
