#include "framework/InternalPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// An effect whose block ends in a limiter of its own hands the road's limiter that limiter's
// measure of the block, but only while the road leaves the block as the effect left it (full mix,
// output gain at rest at unity). Whatever the mix and gain, the road must sound, and its limiter
// hold, exactly what it does when the effect hands nothing over.
namespace
{
// Scales the block, then limits it at -6 dB, as the equaliser closes its blocks.
class ClosingEffect : public InternalPlugin
{
public:
    explicit ClosingEffect(bool handsOver)
        : InternalPlugin(BusesProperties().withInput("In", juce::AudioChannelSet::stereo(), true).withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          handOver(handsOver)
    {
        INTERNAL_PLUGIN_TYPE = 98;
        closing.setThreshold(-6.0f);
        closing.setAttack(20.0f);
        closing.setHold(22.0f);
        closing.setRelease(30.0f);
        initParams();
    }
    ~ClosingEffect() override { shutdown(); }

    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain(scale);
        closing.process(buffer);
    }
    const SimpleLimiter* getClosingLimiter() const noexcept override { return handOver ? &closing : nullptr; }

    float scale = 1.0f;
    SimpleLimiter closing;
    const bool handOver;
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

TEST(ClosingLimiterHandOver, TheRoadSoundsAsWhenNothingIsHandedOver)
{
    const struct
    {
        const char* label;
        float scale;     // the effect's
        float mix;       // per cent, from the fourth block on
        float gainDb;    // output gain, from the fourth block on
        float level;     // the loudest input frames
        bool roadLimits; // the road's limiter must act somewhere
    } cases[] = {
        {"full mix, unity gain", 1.0f, 100.0f, 0.0f, 0.45f, false},
        {"output gain raised", 1.0f, 100.0f, 12.0f, 0.45f, true},
        {"output gain lowered", 1.0f, 100.0f, -6.0f, 0.45f, false},
        {"half mix of a loud dry block", 0.2f, 50.0f, 0.0f, 2.0f, true},
        {"no mix at all", 0.2f, 0.0f, 0.0f, 2.0f, true},
    };

    for (const auto& c : cases)
    {
        ClosingEffect handing(true), keeping(false);
        for (auto* p : {&handing, &keeping})
        {
            p->setAsMasterProcessor();
            p->loadDefaultPresetOnPrepare = false;
            p->scale = c.scale;
            // 96 kHz: the road runs at the host rate, no oversampling in between.
            p->prepareToPlay(96000.0, 512);
        }

        juce::Random random(8);
        juce::AudioBuffer<float> a(2, 512), b(2, 512);
        juce::MidiBuffer midi;
        bool limited = false;
        for (int block = 0; block < 40; ++block)
        {
            if (block == 3)
                for (auto* p : {&handing, &keeping})
                {
                    p->mixParam.setParamValue(c.mix);
                    p->gainParam.setParamValue(c.gainDb);
                }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const float x = (2.0f * random.nextFloat() - 1.0f) * (i % 61 == 7 ? c.level : 0.3f * c.level);
                    a.setSample(ch, i, x);
                    b.setSample(ch, i, x);
                }
            handing.processBlock(a, midi);
            keeping.processBlock(b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE(sameBits(a.getSample(ch, i), b.getSample(ch, i))) << c.label << ", block " << block << ", channel " << ch << ", frame " << i;
            ASSERT_EQ(handing.limiter.getHeldPeakDb(), keeping.limiter.getHeldPeakDb()) << c.label << ", block " << block;
            ASSERT_EQ(handing.limiter.getGain(), keeping.limiter.getGain()) << c.label << ", block " << block;
            limited = limited || keeping.limiter.getGain() < 1.0f;
        }
        EXPECT_EQ(limited, c.roadLimits) << c.label;
    }
}
