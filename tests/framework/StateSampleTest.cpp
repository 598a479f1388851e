// A host chunk and a ".fx" preset of a non-default equaliser, written once by an earlier build and
// kept in tests/framework/data: they must still load to the values they were written with, so a
// change of the stored format (keys, types, the tree stream) is noticed.

#include "StateTestSupport.h"

#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/StateFormat.h"

using namespace ovlin::test;

namespace
{
// juce::File expects an absolute path, so the definition passed in by the build has to be one.
const juce::File dataFolder{OVLIN_FRAMEWORK_TEST_DATA};
constexpr const char* chunkFileName = "eq_sample.chunk";
constexpr const char* presetName = "SampleEQ";
constexpr int sampleController = 74; // learned by "Freq 1", MIDI channel 2

// One row of the table that is used in both directions: the writer sets an equaliser from it and
// expectSample compares a loaded one with it. Changing a row therefore makes the load tests fail
// until the files are written again. `band` counts from 0, and values[slot] belongs to
// getBandParam(band, slot).
struct BandSetting
{
    int band;
    bool set, enabled, left, right;
    FilterTopologyType model;
    FilterType type;
    float values[OvlinEQAP::paramsPerBand]; // plain values of the four controls
};

// The equaliser the files hold. Bands not listed are as a new equaliser's, unset.
const BandSetting sampleBands[] = {
    {0, true, true, true, true, linearSVF, lowShelf, {120.0f, -7.5f, 40.0f, 24.0f}},
    {1, true, true, true, true, biquadFilter, highPass, {45.5f, 1.25f, 0.25f, 36.0f}},
    {2, true, true, true, false, ladderFilter, lowPass, {8000.0f, 0.5f, 0.75f, 48.0f}},
    {3, true, true, true, true, linearSVF, peak, {27.6f, 4.0f, 0.5f, 12.0f}},
    {4, true, false, true, true, saturatedSVF, bandPass, {2500.0f, 3.0f, 0.3f, 24.0f}},
    {5, true, true, false, true, linearSVF, highShelf, {6000.0f, 3.5f, 60.0f, 12.0f}},
};
constexpr float samplePostGainDb = -3.25f;
constexpr float sampleMixPercent = 80.0f;

// Runs once, by hand, to write the files:
//   build/tests/test_framework --gtest_also_run_disabled_tests --gtest_filter='*WriteSampleFiles'
TEST(StateSample, DISABLED_WriteSampleFiles)
{
    OvlinEQAP eq;
    for (const auto& b : sampleBands)
    {
        auto& band = *eq.getBand(b.band);
        band.bandSet = b.set;
        band.bandEnabled = b.enabled;
        band.leftChannel = b.left;
        band.rightChannel = b.right;
        eq.setBandTopology(b.band, b.model, true);
        eq.setBandType(b.band, b.type);
        for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
            eq.getBandParam(b.band, slot)->setParamValue(b.values[slot]);
    }
    eq.getPostGainParam()->setParamValue(samplePostGainDb);
    eq.mixParam.setParamValue(sampleMixPercent);
    eq.setPresetProperty("name", presetName);
    // Channel and controller number are what expectSample looks for after a load; the controller's
    // value, 0 here, is not checked.
    MidiMessageParsed controller(juce::MidiMessage::controllerEvent(2, sampleController, 0), juce::String());
    // Asserted before anything is written, so a mapping that fails leaves the existing files as
    // they are.
    ASSERT_TRUE(eq.getBandParam(0, 0)->mapMidiCommand(controller));

    ASSERT_TRUE(dataFolder.createDirectory().wasOk());
    const auto chunk = chunkOf(eq);
    ASSERT_TRUE(dataFolder.getChildFile(chunkFileName).replaceWithData(chunk.getData(), chunk.getSize()));
    // The preset is made from the chunk just taken, not from a second save. Both files thus hold
    // the same state, which is why one expectSample can check either.
    ASSERT_TRUE(StateFormat::writePreset(dataFolder.getChildFile(juce::String(presetName) + ".fx"), StateFormat::readChunk(chunk.getData(), (int) chunk.getSize())));

    // Nine significant digits are enough to tell any two floats apart, so the printed values can
    // be compared with the table exactly.
    for (int i = 0; i < eq.getNumParams(); ++i)
        std::printf("%s (%s) = %.9g  [%g, %g]\n", eq.getMidiParam(i)->getName(100).toRawUTF8(), eq.getMidiParam(i)->getDisplayName().toRawUTF8(),
                    eq.getMidiParam(i)->getUnmodulatedParamValue(), eq.getMidiParam(i)->getCurrentRange().start, eq.getMidiParam(i)->getCurrentRange().end);
}

// The parameters, and with `whole` also the bands' flags, types, models and the mappings.
void expectSample(OvlinEQAP& eq, const char* from, bool whole)
{
    SCOPED_TRACE(from);
    // Unlisted bands are compared with a newly built equaliser, not with fixed numbers, so the
    // defaults are not repeated here.
    const OvlinEQAP fresh;
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        const BandSetting* setting = nullptr;
        // Bands without a row leave `setting` null and take the branch for unset bands below. Band
        // numbers in the table must be unique, since a later row would win over an earlier one.
        for (const auto& s : sampleBands)
            if (s.band == b)
                setting = &s;

        const auto& band = *eq.getBand(b);
        SCOPED_TRACE("band " + std::to_string(b + 1));
        if (setting == nullptr)
        {
            if (whole)
            {
                EXPECT_FALSE(band.bandSet.load());
                EXPECT_FALSE(band.bandEnabled.load());
            }
            for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
                EXPECT_EQ(eq.getBandParam(b, slot)->getUnmodulatedParamValue(), fresh.getBandParam(b, slot)->getUnmodulatedParamValue()) << slot;
            continue;
        }
        // Compared with == and no tolerance: a value such as 27.6f, which has no exact binary
        // form, must come back as the very same float.
        for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
            EXPECT_EQ(eq.getBandParam(b, slot)->getUnmodulatedParamValue(), setting->values[slot]) << slot;
        // What follows in this loop is filled in by the load thread, so a caller that has not
        // waited for it passes false.
        if (!whole)
            continue;
        EXPECT_EQ(band.bandSet.load(), setting->set);
        EXPECT_EQ(band.bandEnabled.load(), setting->enabled);
        EXPECT_EQ(band.leftChannel.load(), setting->left);
        EXPECT_EQ(band.rightChannel.load(), setting->right);
        EXPECT_EQ(band.getFilterType(), setting->type);
        // A model change can still be waiting to be swapped in when loading has ended, as no audio
        // is processed in these tests. The pending number is then the one the state asked for;
        // otherwise the current number is.
        const int model = band.swapPending.load() ? band.pendingModelNumber.load() : band.currentModelNumber.load();
        EXPECT_EQ(model, (int) setting->model);
    }
    EXPECT_EQ(eq.getPostGainParam()->getUnmodulatedParamValue(), samplePostGainDb);
    EXPECT_EQ(eq.mixParam.getUnmodulatedParamValue(), sampleMixPercent);
    EXPECT_EQ(eq.getCurrentPresetName(), juce::String(presetName));
    if (!whole)
        return;

    // The mapping may need the message loop to arrive, so it is polled for. A failed ASSERT in
    // this helper returns only from the helper, and the calling test goes on.
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return eq.getBandParam(0, 0)->isMappedToMidi(); }));
    // Exactly one, so a load that added the mapping twice fails here. It also guarantees that
    // getFirst() below has an entry to return.
    ASSERT_EQ(eq.getBandParam(0, 0)->getMappedMessages().size(), 1);
    const auto& cc = eq.getBandParam(0, 0)->getMappedMessages().getFirst()->getMessage();
    EXPECT_TRUE(cc.isController());
    EXPECT_EQ(cc.getChannel(), 2);
    EXPECT_EQ(cc.getControllerNumber(), sampleController);
}
} // namespace

TEST(StateSample, CheckedInHostChunkLoadsToItsKnownValues)
{
    // Done before the equaliser is built, so that it starts with empty folders. A failed ASSERT
    // skips the clearing at the end, but each test here also clears first.
    clearApplicationFolders();
    juce::MemoryBlock chunk;
    ASSERT_TRUE(dataFolder.getChildFile(chunkFileName).loadFileAsData(chunk)) << dataFolder.getFullPathName();

    OvlinEQAP eq;
    ASSERT_TRUE(eq.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    // With `whole` false the helper returns before it would run the message loop, so no message is
    // dispatched between applying the chunk and the isLoading() check.
    expectSample(eq, "at once", false);
    EXPECT_TRUE(eq.isLoading()) << "the bands' models follow on the load thread";
    ASSERT_TRUE(waitUntilIdle(eq));
    expectSample(eq, "after the load thread", true);
    clearApplicationFolders();
}

// A chunk of a build from before the host's positions were saved holds plain values only.
TEST(StateSample, CheckedInHostChunkWithoutSavedPositionsLoadsTheSameValues)
{
    clearApplicationFolders();
    juce::MemoryBlock chunk;
    ASSERT_TRUE(dataFolder.getChildFile(chunkFileName).loadFileAsData(chunk)) << dataFolder.getFullPathName();
    auto state = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    int removed = 0;
    // A juce::ValueTree is a handle to shared data, so removing the property through the copy
    // `param` changes `state` itself. Only properties are removed, which leaves the list of
    // children being walked intact.
    for (auto param : state.getChildWithName(StateKeys::params))
        if (param.hasProperty("normalised"))
        {
            param.removeProperty("normalised", nullptr);
            ++removed;
        }
    // Guards against an empty test: if the key were renamed, nothing would be removed and the
    // unchanged chunk would load just as well.
    ASSERT_GT(removed, 40);
    const auto older = StateFormat::writeChunk(state);

    OvlinEQAP eq;
    ASSERT_TRUE(eq.applyStateChunk(older.getData(), (int) older.getSize()));
    ASSERT_TRUE(waitUntilIdle(eq));
    expectSample(eq, "without positions", true);
    clearApplicationFolders();
}

TEST(StateSample, CheckedInPresetFileLoadsToItsKnownValues)
{
    clearApplicationFolders();
    OvlinEQAP eq;
    const auto source = dataFolder.getChildFile(juce::String(presetName) + ".fx");
    ASSERT_TRUE(source.existsAsFile()) << source.getFullPathName();
    ASSERT_TRUE(eq.getUserPresetFolder().createDirectory().wasOk());
    // loadPreset is given a bare name and not a path, so the file has to be in the user's preset
    // folder under its own name first.
    ASSERT_TRUE(source.copyFileTo(eq.getUserPresetFolder().getChildFile(source.getFileName())));

    ASSERT_TRUE(eq.loadPreset(presetName, false));
    ASSERT_TRUE(waitUntilIdle(eq));
    expectSample(eq, "preset", true);
    EXPECT_EQ(eq.getProgramName(0), juce::String(presetName));
    clearApplicationFolders();
}
