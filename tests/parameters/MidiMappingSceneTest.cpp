/*
 * Saves the MIDI and key mappings of parameters into a scene tree, loads them into other
 * parameters and compares the results. The helper map fills a parameter, saveScene writes a
 * midiLearn child below the parameter's own child, and expectMappings checks what loadScene
 * restored, including the order. Further cases cover a mapping still parked in the handler, scenes
 * without that child, broken entries, loading on another thread and arrays of parameters.
 */
#include "parameters/ObjectWithParamArray.h"
#include "framework/ThreadStop.h"
#include "MidiTestSupport.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

// The scene child is looked up as "DriveAmount" in the tests below: the name without its space.
// Renaming the parameter means changing those lookups too.
std::unique_ptr<MidiParam> makeParam()
{
    return std::make_unique<MidiParam>("Drive Amount", juce::NormalisableRange<float>{0.0f, 10.0f});
}

struct Mapped
{
    MidiBytes bytes;
    bool fine;
};

// Ties the device name to the fine flag, "Fader Box" for fine mappings and empty for others, and
// expectMappings relies on the same rule. The bytes must not be mapped on p yet, or the assertion
// stops the helper early.
void map(MidiParam& p, const std::vector<Mapped>& mappings)
{
    for (const auto& m : mappings)
    {
        MidiMessageParsed mapping(message(m.bytes), juce::String(m.fine ? "Fader Box" : ""));
        ASSERT_TRUE(p.mapMidiCommand(mapping));
        // Comes after mapMidiCommand because the flag is set on a mapping that already exists.
        p.setAsFineMessage(message(m.bytes), m.fine);
    }
}

void expectMappings(const MidiParam& p, const std::vector<Mapped>& expected, const char* label)
{
    const auto& actual = p.getMappedMessages();
    // Ends the helper on a size mismatch, since the loop below indexes actual by the positions of
    // expected.
    ASSERT_EQ(actual.size(), (int) expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& m = *actual[(int) i];
        EXPECT_EQ(m.getMessage().getRawDataSize(), 3) << label;
        EXPECT_TRUE(std::equal(expected[i].bytes.begin(), expected[i].bytes.end(), m.getMessage().getRawData())) << label << ", mapping " << i;
        EXPECT_EQ(m.isFine(), expected[i].fine) << label << ", mapping " << i;
        EXPECT_EQ(m.getDeviceName(), expected[i].fine ? "Fader Box" : "") << label << ", mapping " << i;
    }
}

TEST(MidiMappingScene, MappingsAndKeyRoundTripWithTheParametersScene)
{
    // Channels 1, 10 and 16 cover both ends of the channel range, and the fine controller 33
    // belongs to the coarse 1 before it.
    const std::vector<Mapped> mappings = {{cc(1, 1, 64), false}, {cc(1, 33, 0), true}, {noteOn(10, 36, 127), false}, {pitchWheel(16, 8192), false}};
    const juce::KeyPress key('d', juce::ModifierKeys::shiftModifier, 'D');

    // The second pass goes through XML, where properties come back as text, so the loader also has
    // to read numbers and flags from strings.
    for (bool throughXml : {false, true})
    {
        auto saved = makeParam();
        map(*saved, mappings);
        saved->enableKeyLearn(true);
        saved->handleKeyPress(key, true);

        juce::ValueTree scene("scene");
        saved->saveScene(scene);
        saved->saveScene(scene); // saved twice: still one set
        if (throughXml)
            scene = juce::ValueTree::fromXml(scene.toXmlString());
        // The single child is midiLearn. Saving again must replace it, or the mappings would pile
        // up with each save.
        ASSERT_EQ(scene.getChildWithName("DriveAmount").getNumChildren(), 1);

        auto loaded = makeParam();
        ASSERT_TRUE(loaded->loadScene(scene));
        expectMappings(*loaded, mappings, throughXml ? "xml" : "tree");
        EXPECT_EQ(loaded->getMappedKey(), key);
        // Checked on its own because KeyPress equality accepts a missing text character as a
        // match.
        EXPECT_EQ(loaded->getMappedKey().getTextCharacter(), (juce::juce_wchar) 'D');

        // The loaded mappings drive the value.
        juce::Array<MidiParam*> params;
        params.add(loaded.get());
        MidiLearnHandler handler(params);
        // Coarse 127 and fine 127 make 127 * 128 + 127 = 16383, the top of the range, hence 10.0.
        handler.processBlock(midiBuffer({cc(1, 1, 127), cc(1, 33, 127)}));
        EXPECT_FLOAT_EQ(loaded->getParamValue(), 10.0f);
    }
}

TEST(MidiMappingScene, AParkedMappingIsSaved)
{
    auto p = makeParam();
    juce::Array<MidiParam*> params;
    params.add(p.get());
    MidiLearnHandler handler(params);
    p->mapNextMidi();
    // deliverPendingChanges is not called, so the mapping is still parked when the scene is saved.
    // A save that read just the adopted list would lose it.
    handler.processBlock(midiBuffer({cc(2, 74, 1)}));

    juce::ValueTree scene("scene");
    p->saveScene(scene);
    auto loaded = makeParam();
    loaded->loadScene(scene);
    expectMappings(*loaded, {{cc(2, 74, 1), false}}, "parked");
}

TEST(MidiMappingScene, LoadingReplacesMappingsButAnOldSceneKeepsThem)
{
    auto p = makeParam();
    map(*p, {{cc(1, 5, 0), false}});

    juce::ValueTree empty("scene");
    // Even without mappings the parameter writes an empty midiLearn child, and the presence of
    // that child is what tells the loader to replace.
    makeParam()->saveScene(empty); // a parameter without mappings
    ASSERT_TRUE(p->loadScene(empty));
    EXPECT_FALSE(p->isMappedToMidi()) << "the scene's (empty) mappings replace the parameter's";

    // The load above removed the mapping, so it is made again for the second half.
    map(*p, {{cc(1, 5, 0), false}});
    juce::ValueTree old("scene");
    makeParam()->saveScene(old);
    auto child = old.getChildWithName("DriveAmount");
    // A ValueTree is a handle to shared data, so removing the child here changes the scene in old
    // as well.
    child.removeChild(child.getChildWithName("midiLearn"), nullptr);
    ASSERT_TRUE(p->loadScene(old));
    EXPECT_TRUE(p->isMappedToMidi()) << "a scene from before MIDI learn leaves the mappings alone";
}

TEST(MidiMappingScene, MalformedEntriesAreSkipped)
{
    juce::ValueTree scene("scene");
    makeParam()->saveScene(scene);
    auto learn = scene.getChildWithName("DriveAmount").getChildWithName("midiLearn");
    ASSERT_TRUE(learn.isValid());

    // The fields are juce::var so that an entry can hold text, or nothing at all, where a number
    // belongs.
    struct Entry
    {
        juce::var status, data1, data2;
        const char* label;
    };
    // Two entries survive. The repeat of controller 7 is dropped and the first one keeps its value
    // 64, and status 0x91 is a note-on for channel 2.
    const Entry entries[] = {
        {0xb0, 7, 64, "valid controller (kept)"},
        {0xc0, 7, 0, "program change"},
        {0xf0, 1, 2, "system exclusive status"},
        {0x40, 1, 2, "a data byte as status"},
        {0xb0, 128, 0, "controller number out of range"},
        {0xb0, 7, -1, "negative value"},
        {"abc", 7, 1, "text status"},
        {0x90, juce::var(), 1, "missing data byte"},
        {0xb0, 7, 3, "a repeat of the first controller"},
        {0x91, 60, 100, "valid note (kept)"},
    };
    for (const auto& e : entries)
    {
        juce::ValueTree mapping("mapping");
        mapping.setProperty("status", e.status, nullptr);
        // A void value means that the property is left out altogether, which is a different case
        // from a property of the wrong type.
        if (!e.data1.isVoid())
            mapping.setProperty("data1", e.data1, nullptr);
        mapping.setProperty("data2", e.data2, nullptr);
        // Text that is no flag has to be read as not fine; it must not cost the two valid entries
        // their place.
        mapping.setProperty("fine", "maybe", nullptr);
        learn.appendChild(mapping, nullptr);
    }
    // A child of an unknown type and a key code that is text must both be ignored without making
    // loadScene fail.
    learn.appendChild(juce::ValueTree("somethingElse"), nullptr);
    learn.setProperty("keyCode", "not a key", nullptr);

    auto p = makeParam();
    ASSERT_TRUE(p->loadScene(scene));
    expectMappings(*p, {{cc(1, 7, 64), false}, {noteOn(2, 60, 100), false}}, "malformed");
    EXPECT_FALSE(p->isMappedToKey());
}

TEST(MidiMappingScene, ALoadThreadSwapsTheMappingsWhileTheMessageThreadRuns)
{
    auto saved = makeParam();
    map(*saved, {{cc(4, 70, 0), false}});
    juce::ValueTree scene("scene");
    saved->saveScene(scene);

    auto loaded = makeParam();
    // Two mappings are replaced by one, so leftovers from the old list would show in the size
    // check.
    map(*loaded, {{cc(1, 1, 0), false}, {cc(1, 2, 0), false}});

    // Runs loadScene away from the message thread. It holds a reference to the parameter, which
    // must outlive it; loaded is declared first and so is destroyed after the loader.
    struct Loader final : juce::Thread
    {
        Loader(MidiParam& p, const juce::ValueTree& s) : juce::Thread("Plug Load-Save Thread"), param(p), tree(s) {}
        void run() override
        {
            param.loadScene(tree);
            done = true;
        }
        MidiParam& param;
        juce::ValueTree tree;
        // Atomic because the loader thread sets it while the message thread polls it.
        std::atomic<bool> done{false};
    } loader(*loaded, scene);

    loader.startThread();
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return loader.done.load(); },
                                  5000));
    // The thread has to be finished before its object is destroyed and before the mappings are
    // read below, which would otherwise race with the load.
    ovlin::threads::stopAndWait(loader);
    expectMappings(*loaded, {{cc(4, 70, 0), false}}, "from the load thread");
}

TEST(MidiMappingScene, ArraysOfParametersKeepEachParametersMappings)
{
    ObjectWithParamArray saved, loaded;
    // Both owners get the same names in the same order, so the saved entries can find their
    // parameters again.
    for (auto* owner : {&saved, &loaded})
    {
        owner->addParam(std::make_unique<MidiParam>("A", juce::NormalisableRange<float>{0.0f, 1.0f}));
        owner->addParam(std::make_unique<MidiParam>("B", juce::NormalisableRange<float>{0.0f, 1.0f}));
    }
    map(*saved.getMidiParam(0), {{cc(1, 10, 0), false}});
    // The fine controller 43 is 11 + 32, the partner of the coarse 11. The two parameters differ
    // in the number of mappings, which would reveal a mix-up between A and B.
    map(*saved.getMidiParam(1), {{cc(1, 11, 0), false}, {cc(1, 43, 0), true}});

    juce::ValueTree scene("scene");
    saved.saveParamScenes(scene);
    loaded.loadParamScenes(juce::ValueTree::fromXml(scene.toXmlString()));
    expectMappings(*loaded.getMidiParam(0), {{cc(1, 10, 0), false}}, "A");
    expectMappings(*loaded.getMidiParam(1), {{cc(1, 11, 0), false}, {cc(1, 43, 0), true}}, "B");
}
} // namespace
