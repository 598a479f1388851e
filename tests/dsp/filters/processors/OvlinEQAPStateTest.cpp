#include "../../../framework/StateTestSupport.h"

#include "dsp/filters/OvlinEQAP.h"

using namespace ovlin::test;

// The equaliser's whole state through the host chunk: band flags, types, models and every parameter
// value come back in a fresh instance, even where the band's model gives a parameter a range the
// fresh instance does not have yet (a shelf's boost in dB against a new band's 0.1 ... 10).
TEST(OvlinEQAPState, HostChunkRestoresBandsAndEveryParameterIntoAFreshInstance)
{
    clearApplicationFolders();
    OvlinEQAP original;
    original.setBandType(1, (FilterType) 5);
    original.setBandTopology(5, (FilterTopologyType) 6, true);
    ASSERT_TRUE(waitUntilIdle(original));

    int k = 0;
    for (int i = 1; i < original.getNumParams(); ++i)
        if (auto* p = original.getMidiParam(i))
            p->updateValue(0.1f + 0.08f * (float) (k++ % 10), true, 0.0);
    original.getMidiParam(0)->updateValue(0.7f, true, 0.0);

    const auto chunk = chunkOf(original);
    ASSERT_GT(chunk.getSize(), 0u);

    OvlinEQAP restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));

    for (int i = 0; i < original.getNumParams(); ++i)
    {
        auto* a = original.getMidiParam(i);
        auto* b = restored.getMidiParam(i);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->getValue(), a->getValue(), 1.0e-5f) << a->getName(100);
        EXPECT_NEAR(b->getUnmodulatedParamValue(), a->getUnmodulatedParamValue(), 1.0e-3f) << a->getName(100);
        EXPECT_EQ(b->getDisplayName(), a->getDisplayName()) << a->getName(100);
    }
    clearApplicationFolders();
}
