#pragma once

// What the effect editors' tests share: effects made by the factory and prepared as their owners
// prepare them, the editors shown in a desktop window (the graphs' refresh needs a peer, a
// top-level component and the editors counted as alive), real mouse events and snapshots.

#include "framework/InternalPluginFactory.h"
#include "ui/graphs/GraphTestSupport.h"

#include <memory>

namespace ovlin::test::editors
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// An effect of `type`, made as a host would and prepared as an embedded stage.
template <typename Effect>
std::unique_ptr<Effect> makePrepared(int type)
{
    auto made = createInternalPlugin(type);
    auto* typed = dynamic_cast<Effect*>(made.get());
    if (typed == nullptr)
        return nullptr;
    made.release();
    std::unique_ptr<Effect> effect(typed);
    effect->loadDefaultPresetOnPrepare = false;
    effect->prepareToPlay(rate, blockSize);
    return effect;
}

// Runs `blocks` blocks of a stereo sine through the effect's road.
inline void feedSine(InternalPlugin& effect, int blocks, double hz = 220.0, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    static juce::int64 position = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(ch, i, amplitude * (float) std::sin(juce::MathConstants<double>::twoPi * hz * (double) (position + i) / rate + ch * 0.7));
        position += blockSize;
        effect.processBlock(block, midi);
    }
}

inline juce::Image snapshotOf(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

// The look, the shared object and the editors counted as alive; a desktop window for the editor.
class EditorScreenTest : public GraphTest
{
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        sharedData().noGraphPainting = false;
        window = std::make_unique<HostWindow>(900, 500);
    }

    void TearDown() override
    {
        window.reset();
        GraphTest::TearDown();
    }

    // Shows `editor` at the window's top left.
    void show(juce::Component& editor)
    {
        editor.setTopLeftPosition(0, 0);
        window->addAndMakeVisible(editor);
        pump(20);
    }

    // A press at `from`, a drag through `to` and the release there, all in `c`'s coordinates.
    static void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        const auto held = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
        Mouse::down(c, from);
        Mouse::send(c, to, held);
        Mouse::up(c, to);
    }

    std::unique_ptr<HostWindow> window;
};
} // namespace ovlin::test::editors
