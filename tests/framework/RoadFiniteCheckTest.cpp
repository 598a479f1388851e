#include "framework/InternalPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The road's last check finds a sample that is not finite wherever it is: in the wide steps or in
// the tail that finishes a channel, in any channel, for every block length; finite extremes pass.
TEST(RoadFiniteCheck, FindsEveryNonFiniteSampleAndPassesFiniteExtremes)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const float finite[] = {0.0f, -0.0f, 1.0e-40f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 0.25f};

    for (int channels = 1; channels <= 3; ++channels)
        for (int length = 1; length <= 41; ++length)
        {
            juce::AudioBuffer<float> block(channels, length);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample(ch, i, finite[(size_t) (ch + i) % std::size(finite)]);
            ASSERT_TRUE(InternalPlugin::isFinite(block)) << channels << " channels, length " << length;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    for (const float value : bad)
                    {
                        const float kept = block.getSample(ch, i);
                        block.setSample(ch, i, value);
                        ASSERT_FALSE(InternalPlugin::isFinite(block)) << value << " at " << i << " of channel " << ch << ", " << channels << " channels, length " << length;
                        block.setSample(ch, i, kept);
                    }
        }
}
