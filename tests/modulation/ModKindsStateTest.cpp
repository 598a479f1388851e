/*
 * Checks that modulators come back unchanged after being saved, first one at a time and then as
 * the three lists of a whole processor. Parameters are moved to known positions, the state tree is
 * turned into XML text and back, and a second object loaded from it is compared with the first.
 * The reference objects are built without the factory, so the factory can be checked against them
 * before the list test relies on it.
 */
#include "ModKindTestSupport.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace
{
// The class for each type number is written out here on purpose: comparing the factory with itself
// would prove nothing. The returned Ptr takes over the new object by reference count.
AutoMod::Ptr makeKind(int type)
{
    switch (type)
    {
        case AutoMod::LFO:
            return new WaveGenMod();
        case AutoMod::ENV_FOLLOW:
            return new EnvFollMod();
        case AutoMod::ADSR:
            return new ADSRMod();
        case AutoMod::SEQ:
            return new SeqMod();
        case AutoMod::META:
            return new MetaMod();
        case AutoMod::CURVE:
            return new CurveMod();
        case AutoMod::MIDI:
            return new MidiMod();
        case AutoMod::AUDIO:
            return new AudioMod();
        default:
            return new AutoMod();
    }
}

// Every parameter of a modulator moved to a position of its own (0.1 + 0.07 k of the way).
void moveEveryParameter(AutoMod& mod)
{
    // The positions differ so that two parameters swapped in loading show up: k = 0 goes to 0.1, k
    // = 5 to 0.45. From k = 13 on the formula passes 1.0 (0.1 + 0.91 = 1.01).
    for (int k = 0; k < mod.getNumParams(); ++k)
        mod.getMidiParam(k)->updateValue(0.1f + 0.07f * (float) k, false);
}

// Three parameters with different ranges, so a link restored to the wrong one has another index
// and another scale.
class LinkTargets : public InternalPlugin
{
public:
    LinkTargets()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 97;
        addMidiParam(std::make_unique<MidiParam>("A", juce::NormalisableRange<float>(0.0f, 100.0f)));
        addMidiParam(std::make_unique<MidiParam>("B", juce::NormalisableRange<float>(-1.0f, 1.0f)));
        auto* c = addMidiParam(std::make_unique<MidiParam>("C", juce::NormalisableRange<float>(0.0f, 1.0f)));
        // An AUDIO modulator may link only to a parameter that takes audio-rate modulation.
        // Without this flag its addLink in the list test would return false.
        c->getParam()->acceptsAudioMod.store(true);
        initParams();
    }
};
} // namespace

// Each kind's parameters and own keys survive its tree, read back through XML.
TEST(ModKindsState, EveryKindRoundTripsItsParameters)
{
    // Counting through the numbers relies on the kinds lying next to each other. A number without
    // a case in makeKind would give a plain AutoMod and stop at the type check.
    for (int type = AutoMod::LFO; type <= AutoMod::AUDIO; ++type)
    {
        auto mod = makeKind(type);
        ASSERT_EQ((int) mod->getType(), type);
        moveEveryParameter(*mod);
        juce::ValueTree tree("mod0");
        mod->saveBaseState(tree);
        EXPECT_EQ((int) tree.getProperty("type"), type);

        auto copy = makeKind(type);
        // XML keeps properties as text, so this also shows that numbers survive being written as
        // strings and parsed again.
        copy->loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
        ASSERT_EQ(copy->getNumParams(), mod->getNumParams());
        // The tolerance is relative above 1 and absolute below: a value of 2000 may be off by 0.2,
        // a value of 0.5 by 0.0001.
        for (int k = 0; k < mod->getNumParams(); ++k)
            EXPECT_NEAR(copy->getMidiParam(k)->getParamValue(), mod->getMidiParam(k)->getParamValue(),
                        1.0e-4f * juce::jmax(1.0f, std::abs(mod->getMidiParam(k)->getParamValue())))
                << AutoMod::getTypeLabel(type) << " " << mod->getMidiParam(k)->getDisplayName();
    }
}

// A processor holding one modulator of each kind, each linked to parameters, saves its lists and a
// fresh processor loads them back: kinds, classes, links, depths and parameter values.
TEST(ModKindsState, ProcessorWithEveryKindLinkedRoundTrips)
{
    // A loaded list is built by the factory: it must make each kind's own class, or the lists
    // below would compare blank modulators.
    for (int type = AutoMod::LFO; type <= AutoMod::AUDIO; ++type)
    {
        auto made = AutoMod::createOfType(type);
        ASSERT_NE(made, nullptr) << AutoMod::getTypeLabel(type);
        auto expected = makeKind(type);
        // typeid needs the dereferenced object to report its real class; on the pointers it would
        // compare equal for any two kinds.
        ASSERT_EQ(typeid(*made.get()), typeid(*expected.get())) << "the factory makes no " << AutoMod::getTypeLabel(type);
    }

    LinkTargets source;
    // META and MIDI are left out because they live in lists of their own and are added through
    // addMetaMod and addMidiMod below.
    const int ordinaryKinds[] = {AutoMod::LFO, AutoMod::ENV_FOLLOW, AutoMod::ADSR, AutoMod::SEQ, AutoMod::CURVE, AutoMod::AUDIO};
    for (int type : ordinaryKinds)
    {
        auto mod = source.addMod((AutoMod::MOD_TYPE) type);
        ASSERT_NE(mod, nullptr) << type;
        moveEveryParameter(*mod);
        if (type == AutoMod::AUDIO)
            EXPECT_TRUE(mod->addLink(source.getMidiParam(2), 0.5f));
        else
        {
            // The depth follows the type number, so modulators loaded in the wrong order also
            // differ in their links.
            EXPECT_TRUE(mod->addLink(source.getMidiParam(0), 0.25f * (float) type));
            EXPECT_TRUE(mod->addLink(source.getMidiParam(1), -0.5f));
        }
    }
    auto meta = source.addMetaMod();
    auto midi = source.addMidiMod();
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(midi, nullptr);
    moveEveryParameter(*meta);
    moveEveryParameter(*midi);
    meta->addLink(source.getMidiParam(0), 0.3f);
    midi->addLink(source.getMidiParam(1), 0.7f);

    juce::ValueTree state("state");
    source.saveModsToTree(state);

    LinkTargets target;
    target.loadModsFromTree(juce::ValueTree::fromXml(state.toXmlString()));

    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining lists are still
    // compared.
    auto compare = [&](ModList& from, ModList& to, const char* label)
    {
        ASSERT_EQ(to.size(), from.size()) << label;
        for (int m = 0; m < from.size(); ++m)
        {
            auto a = from.getMod(m), b = to.getMod(m);
            ASSERT_EQ(a->getType(), b->getType()) << label << m;
            EXPECT_EQ(typeid(*a.get()), typeid(*b.get())) << label << m;
            for (int k = 0; k < a->getNumParams(); ++k)
                EXPECT_NEAR(b->getMidiParam(k)->getParamValue(), a->getMidiParam(k)->getParamValue(),
                            1.0e-4f * juce::jmax(1.0f, std::abs(a->getMidiParam(k)->getParamValue())))
                    << label << m << " " << a->getMidiParam(k)->getDisplayName();
            const auto la = a->getLinks(), lb = b->getLinks();
            ASSERT_EQ(la.size(), lb.size()) << label << m;
            for (int l = 0; l < la.size(); ++l)
            {
                // The two processors own separate parameters, so pointers cannot match; the
                // position within each processor is compared instead.
                EXPECT_EQ(source.indexOfParam(la[l].param.get()), target.indexOfParam(lb[l].param.get())) << label << m;
                EXPECT_FLOAT_EQ(la[l].depth, lb[l].depth) << label << m;
            }
        }
    };
    compare(source.modList, target.modList, "mod");
    compare(source.metaModList, target.metaModList, "metaMod");
    compare(source.midiModList, target.midiModList, "midiMod");
}
