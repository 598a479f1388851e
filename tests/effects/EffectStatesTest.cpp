// Every effect the factory makes, checked from outside: its parameters, moved the way a host moves
// them, come back from a saved state in a fresh instance, and no two of its parameters save into
// one scene child. The compressor's states from before its detector equaliser's switch had an
// identifier of its own still load.

#include "effects/time/TimeEffectTestSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "framework/StateFormat.h"
#include "framework/StateKeys.h"

#include <map>
#include <vector>

using namespace timefx_test;

namespace
{
std::vector<int> factoryTypes()
{
    std::vector<int> types;
    for (int type = 0; type < 256; ++type)
        if (isInternalPluginType(type))
            types.push_back(type);
    return types;
}

// What a state saves: the base's four parameters and the effect's array.
std::vector<MidiParam*> savedParams(InternalPlugin& p)
{
    std::vector<MidiParam*> params{&p.enabledParam, &p.gainParam, &p.mixParam, &p.liveParam};
    for (int i = 0; i < p.getNumParams(); ++i)
        if (auto* param = p.getMidiParam(i))
            params.push_back(param);
    return params;
}

class EveryEffect : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST(EffectStates, TheFactoryMakesEffects)
{
    // The table below is only as good as the ids it runs over.
    const auto types = factoryTypes();
    EXPECT_GE(types.size(), 20u);
    for (int type : {4, 10, 19, 31, 40, 52})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

// Parameters saved under one identifier share one child of the scene, so they must be one value
// (a mirror of the base's "Enabled" under its identifier is; a second switch is not).
TEST_P(EveryEffect, NoTwoParametersSaveUnderOneIdentifier)
{
    auto p = makeEffect(GetParam());
    ASSERT_NE(p, nullptr);
    std::map<juce::String, std::vector<MidiParam*>> byChild;
    for (auto* param : savedParams(*p))
        byChild[MidiParam::sceneChildName(param->getId()).toString()].push_back(param);
    for (const auto& [child, params] : byChild)
        for (auto* other : params)
            EXPECT_EQ(other->getParam(), params.front()->getParam()) << "\"" << child << "\" is saved by \"" << params.front()->getName(100) << "\" and \"" << other->getName(100) << "\"";
}

// Every parameter moved by the host to a value of its own, saved, given to a fresh instance.
TEST_P(EveryEffect, EveryParameterComesBackFromASavedState)
{
    auto p = makeEffect(GetParam());
    ASSERT_NE(p, nullptr);
    juce::Random random(5100 + GetParam());
    for (int i = 0; i < p->getNumParams(); ++i)
        p->getMidiParam(i)->setValueNotifyingHost(random.nextFloat());
    // Read back after all moves: mirrors share a value, and the last move holds.
    std::vector<float> saved;
    for (int i = 0; i < p->getNumParams(); ++i)
        saved.push_back(p->getMidiParam(i)->getValue());

    auto copy = roundTrip(*p);
    ASSERT_EQ(copy->getNumParams(), p->getNumParams());
    for (int i = 0; i < p->getNumParams(); ++i)
        EXPECT_NEAR(copy->getMidiParam(i)->getValue(), saved[(size_t) i], 1e-5f) << "parameter " << i << " \"" << p->getMidiParam(i)->getName(100) << "\"";
}

INSTANTIATE_TEST_SUITE_P(FactoryTypes, EveryEffect, ::testing::ValuesIn(factoryTypes()), [](const auto& info)
                         { return "Type" + std::to_string(info.param); });

//==================================================================================================
namespace
{
// A compressor's state as it was saved while parameters 0 and 19 had one identifier: one
// "intPlugEnabled" child, which parameter 19 (saved last) wrote.
juce::ValueTree oldCompressorState(CompressorProcessor& source)
{
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    auto state = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    auto params = state.getChildWithName(StateKeys::params);
    const auto own = params.getChildWithName("EnableEQ");
    auto shared = params.getChildWithName("intPlugEnabled");
    if (!own.isValid() || !shared.isValid())
        return {};
    shared.removeAllProperties(nullptr);
    shared.removeAllChildren(nullptr);
    shared.copyPropertiesAndChildrenFrom(own, nullptr);
    params.removeChild(own, nullptr);
    return state;
}
} // namespace

TEST(EffectStates, ACompressorStateSavedUnderTheSharedIdentifierStillLoads)
{
    using C = CompressorProcessor;
    // The effect's own switch off, the detector equaliser's at a position of its own: an old
    // state held only the latter.
    enum class Path
    {
        hostChunk,
        embedded
    };
    for (auto path : {Path::hostChunk, Path::embedded})
    {
        SCOPED_TRACE(path == Path::hostChunk ? "host chunk" : "embedded state");
        auto source = makeInternalPlugin<C>();
        source->loadDefaultPresetOnPrepare = false;
        source->getMidiParam(C::enabledIndex)->setValueNotifyingHost(0.0f);
        source->getMidiParam(C::enableEqIndex)->setValueNotifyingHost(0.75f);
        source->getMidiParam(C::thresholdIndex)->setValueNotifyingHost(0.25f);
        const auto state = oldCompressorState(*source);
        ASSERT_TRUE(state.isValid()) << "parameter 19 saves under an identifier of its own";

        auto target = makeInternalPlugin<C>();
        target->loadDefaultPresetOnPrepare = false;
        if (path == Path::hostChunk)
        {
            const auto chunk = StateFormat::writeChunk(state);
            target->setStateInformation(chunk.getData(), (int) chunk.getSize());
        }
        else
        {
            juce::ValueTree owner("owner");
            auto child = owner.getOrCreateChildWithName(target->getPlugID(), nullptr);
            child.copyPropertiesAndChildrenFrom(state, nullptr);
            ASSERT_TRUE(target->loadFromTree(owner));
        }
        settle(*target);
        for (int i = 0; i < 4; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

        EXPECT_NEAR(target->getMidiParam(C::enableEqIndex)->getValue(), 0.75f, 1e-6f) << "the child was the detector equaliser's";
        EXPECT_NEAR(target->detectorEQ.enabledParam.getValue(), 0.75f, 1e-6f);
        EXPECT_EQ(target->getMidiParam(C::enabledIndex)->getValue(), target->enabledParam.getDefaultValue()) << "the effect's own switch was never saved apart";
        EXPECT_NEAR(target->getMidiParam(C::thresholdIndex)->getValue(), 0.25f, 1e-5f);

        // Saved again, the state holds both switches apart.
        juce::MemoryBlock again;
        target->getStateInformation(again);
        const auto params = StateFormat::readChunk(again.getData(), (int) again.getSize()).getChildWithName(StateKeys::params);
        EXPECT_TRUE(params.getChildWithName("EnableEQ").isValid());
        EXPECT_TRUE(params.getChildWithName("intPlugEnabled").hasProperty("value"));
    }
}
