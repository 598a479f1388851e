#pragma once

// A real internal effect from the factory, prepared at 48 kHz in blocks of 512 and fed audio by a
// second thread, for the editors of the equalisers and the swept filter.

#include "framework/InternalPluginFactory.h"
#include "ui/graphs/GraphTestSupport.h"

#include <memory>

namespace ovlin::test
{
template <typename Effect>
class RunningEffect
{
public:
    explicit RunningEffect(int type, SignalFn signal = pinkSignal())
    {
        owner = createInternalPlugin(type);
        fx = dynamic_cast<Effect*>(owner.get());
        if (fx == nullptr)
            return;
        MidiParam::setAsynchronousHostGestures(false);
        fx->prepareToPlay(graphRate, graphBlock);
        feed = std::make_unique<AudioFeed>([this](juce::AudioBuffer<float>& b)
                                           {
                                               juce::MidiBuffer midi;
                                               fx->processBlock(b, midi); },
                                           std::move(signal));
        feed->startThread();
    }

    ~RunningEffect()
    {
        feed.reset();
        owner.reset();
    }

    void setSignal(SignalFn s) { feed->setSignal(std::move(s)); }
    // Waits until the feed has delivered `n` more blocks.
    bool waitBlocks(int n)
    {
        const int target = feed->blocks.load() + n;
        return pumpUntil([&]
                         { return feed->blocks.load() >= target; },
                         5000);
    }
    void stopFeed() { feed.reset(); }

    std::unique_ptr<InternalPlugin> owner;
    Effect* fx = nullptr;
    std::unique_ptr<AudioFeed> feed;
};

inline SignalFn nanSignal()
{
    return [](juce::AudioBuffer<float>& b, juce::int64)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int s = 0; s < b.getNumSamples(); ++s)
                b.setSample(ch, s, s % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (s % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity()));
    };
}

// A component shown in its own desktop window at the given size.
struct ShownAt
{
    ShownAt(juce::Component& c, int w, int h) : window(w, h)
    {
        c.setBounds(0, 0, w, h);
        window.addAndMakeVisible(c);
        pump(50);
    }
    HostWindow window;
};

inline bool pathIsFinite(const juce::Path& path)
{
    juce::Path::Iterator it(path);
    while (it.next())
        if (!std::isfinite(it.x1) || !std::isfinite(it.y1))
            return false;
    const auto b = path.getBounds();
    return std::isfinite(b.getX()) && std::isfinite(b.getBottom()) && std::isfinite(b.getRight());
}
} // namespace ovlin::test
