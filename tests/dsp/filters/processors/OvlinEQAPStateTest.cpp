#include "../../../framework/StateTestSupport.h"

#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/StateFormat.h"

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

// A host chunk whose whole numbers are hostile (beyond the int range, as text, as 64-bit values)
// in the equaliser's scene, the limiter's keys, a modulator's kind and a link's target: the chunk
// loads, each hostile number reads as missing (its default) or, for lengths, is clamped, and the
// processor's next chunk reads back.
TEST(OvlinEQAPState, HostileNumbersInAChunkReadAsMissingOrClamped)
{
    clearApplicationFolders();
    OvlinEQAP source;
    source.setBandTopology(0, ladderFilter, false);
    source.setBandType(0, highPass);
    ASSERT_NE(source.getOrCreateModFor(AutoMod::LFO, source.getBandParam(1, 0)), nullptr);
    const auto chunk = chunkOf(source);
    const auto base = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(base.getChildWithName("mod0").getChildWithName("link").isValid());

    struct Case
    {
        juce::var value;
        const char* label;
    };
    const Case cases[] = {
        {1.0e20, "1e20"},
        {-1.0e20, "-1e20"},
        {2.5e9, "beyond int"},
        {"1e20", "text 1e20"},
        {"99999999999999999999", "long digits"},
        {(juce::int64) 1 << 40, "int64"},
    };
    for (const auto& c : cases)
    {
        auto state = base.createCopy();
        auto scene = state.getChildWithName(StateKeys::scene);
        scene.setProperty("filterType0", c.value, nullptr);
        scene.setProperty("topology0", c.value, nullptr);
        scene.setProperty("limAtt", c.value, nullptr);
        scene.setProperty("limHold", c.value, nullptr);
        auto mod = state.getChildWithName("mod0");
        mod.setProperty("type", c.value, nullptr);
        mod.getChildWithName("link").setProperty("param", c.value, nullptr);
        const auto hostile = StateFormat::writeChunk(state);

        OvlinEQAP eq;
        ASSERT_TRUE(eq.applyStateChunk(hostile.getData(), (int) hostile.getSize())) << c.label;
        ASSERT_TRUE(waitUntilIdle(eq)) << c.label;

        EXPECT_EQ((int) eq.getBand(0)->getFilterType(), (int) peak) << c.label;
        EXPECT_EQ(eq.getBand(0)->swapPending.load() ? eq.getBand(0)->pendingModelNumber.load() : eq.getBand(0)->currentModelNumber.load(), (int) linearSVF) << c.label;
        const float attack = eq.outputLimiter.getAttack();
        EXPECT_TRUE(attack >= 0.0f && attack <= 16777216.0f) << c.label << ": " << attack;
        EXPECT_TRUE(eq.outputLimiter.getHold() >= 0 && eq.outputLimiter.getHold() <= 16777216) << c.label;

        // The modulator of no known kind is a blank slot, and its link found no target.
        {
            const ModListLock::ScopedLockType sl(eq.modList.lock);
            ASSERT_GE(eq.modList.mods.size(), 1) << c.label;
            EXPECT_EQ((int) eq.modList.mods[0]->getType(), (int) AutoMod::EMPTY) << c.label;
            EXPECT_TRUE(eq.modList.mods[0]->getLinks().isEmpty()) << c.label;
        }

        const auto after = chunkOf(eq);
        EXPECT_EQ(StateFormat::check(StateFormat::readChunk(after.getData(), (int) after.getSize()), OvlinEQAP::typeId), StateFormat::Verdict::usable) << c.label;
    }
    clearApplicationFolders();
}
