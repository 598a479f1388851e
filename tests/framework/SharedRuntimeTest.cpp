/*
 * Exercises the state that all plugin instances in a process share, plus the audio helpers around
 * it: the reference-counted MySharedData object, the play head, the application folders, the
 * running level meter and the AudioNode strip. MySharedData lives only as long as something holds
 * it, and processors hold it too, so a test that expects starting values relies on every earlier
 * holder being gone. Several tests assert this first, because a leaked holder would carry its
 * switches and rates into the next test. The audio tests feed constant buffers, so an output
 * sample or a meter reading translates directly into a gain.
 */
#include "FrameworkTestSupport.h"
#include "framework/CustomPlayHead.h"
#include "framework/MySharedData.h"
#include "framework/RunningRMS.h"
#include "framework/SharedDefinitions.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using ovlin::test::GainEffect;

namespace
{
// Signature and tempo stay empty unless given, which imitates a host that reports a position and
// nothing else.
juce::AudioPlayHead::PositionInfo positionAt(double ppq, juce::Optional<juce::AudioPlayHead::TimeSignature> signature = {}, juce::Optional<double> bpm = {})
{
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition(ppq);
    info.setTimeSignature(signature);
    info.setBpm(bpm);
    return info;
}
} // namespace

//==================================================================================================
TEST(MySharedData, OneObjectWhileAnyHolderLivesAndAFreshOneAfterTheLast)
{
    // The holder sits in a unique_ptr so that the test can drop it at a chosen moment, before the
    // fresh one is made in the same scope.
    auto first = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
    ASSERT_EQ(first->getReferenceCount(), 1) << "another test left a holder behind";
    (*first)->debugUI = true;

    {
        juce::SharedResourcePointer<MySharedData> second;
        EXPECT_EQ(&*second, &**first);
        EXPECT_EQ(second.getReferenceCount(), 2);
        EXPECT_TRUE(second->debugUI.load());
    }

    // Processors (and their taps) are holders too.
    auto processor = std::make_unique<GainEffect>();
    // The check is for more than one rather than an exact number, since a processor may hold the
    // object through several of its members.
    EXPECT_GT(first->getReferenceCount(), 1);
    EXPECT_EQ(&processor->getSharedData(), &**first);
    // The processor has to go before the last pointer does. While it lives, its own hold would
    // keep the old object, and the final count of 1 and the lowered switch could not be seen.
    processor.reset();

    first.reset();
    juce::SharedResourcePointer<MySharedData> fresh;
    EXPECT_EQ(fresh.getReferenceCount(), 1);
    EXPECT_FALSE(fresh->debugUI.load()) << "the old object should have been deleted with its last holder";
}

TEST(MySharedData, StartsWithEverySwitchDownAndAGrainImage)
{
    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_FALSE(shared->uiAlive.load());
    EXPECT_FALSE(shared->noGraphPainting.load());
    EXPECT_FALSE(shared->noAudioProcessing.load());
    EXPECT_FALSE(shared->debugUI.load());
    EXPECT_FALSE(shared->linkMode.load());
    // This flag is the exception: it starts raised while the other switches start lowered.
    EXPECT_TRUE(shared->connected.load());
    EXPECT_EQ(shared->lastTouchedParam.get(), nullptr);
    EXPECT_TRUE(shared->edgeFadeMask.isNull());

    ASSERT_TRUE(shared->grainImage.isValid());
    EXPECT_EQ(shared->grainImage.getWidth(), 256);
    EXPECT_EQ(shared->grainImage.getHeight(), 256);
    EXPECT_EQ(shared->grainImage.getFormat(), juce::Image::SingleChannel);
    // Random grey levels: far from one flat value.
    const juce::Image::BitmapData pixels(shared->grainImage, juce::Image::BitmapData::readOnly);
    // Counts the different grey levels in the first row. With 256 evenly random pixels about 162
    // of the 256 levels turn up, so a limit of 100 leaves a wide margin against chance failures.
    int distinct = 0;
    std::array<bool, 256> seen{};
    for (int x = 0; x < 256; ++x)
    {
        // Neighbouring pixels are pixelStride bytes apart, which need not be one even for a single
        // channel. The byte read lies between 0 and 255, so it can index the table directly.
        const auto v = pixels.getLinePointer(0)[x * pixels.pixelStride];
        if (!seen[v])
            ++distinct, seen[v] = true;
    }
    EXPECT_GT(distinct, 100);

    shared->markUiAlive();
    EXPECT_TRUE(shared->uiAlive.load());
}

TEST(MySharedData, InstallsTheStyleSheetAsDefaultLookOutsideTheValidator)
{
    juce::SharedResourcePointer<MySharedData> shared;
    ASSERT_FALSE(MySharedData::isRunningInsideValidator());
    // The address is kept because a second StyleSheet put in place of the first would pass the
    // type check but not the comparison after the refresh.
    auto* look = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE(dynamic_cast<StyleSheet*>(look), nullptr);

    // Asking again keeps the look that is already a StyleSheet.
    shared->refreshStyleSheet();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), look);
}

TEST(MySharedData, InternalSampleRateFallsBackToTheHostRate)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The order of these steps matters: 0 before any rate is known, then the host's rate, then the
    // master's rate, which wins over the host's from then on. The refused negative rate leaves
    // 96000 standing instead of returning to 48000.
    EXPECT_FLOAT_EQ(shared->getInternalSampleRate(), 0.0f);
    shared->setHostSampleRate(48000.0);
    EXPECT_FLOAT_EQ(shared->getInternalSampleRate(), 48000.0f);
    shared->setInternalSampleRateOfMaster(96000.0);
    EXPECT_FLOAT_EQ(shared->getInternalSampleRate(), 96000.0f);
    shared->setInternalSampleRateOfMaster(-1.0); // refused
    EXPECT_FLOAT_EQ(shared->getInternalSampleRate(), 96000.0f);
}

TEST(MySharedData, MeasureLength)
{
    // The expected length is the numerator, limited to 2..20, times the samples in one beat, rate
    // * 60 / bpm. For 4/4 at 120 BPM that is 4 * 24000 = 96000, and for 25/8 it is 20 * 24000 =
    // 480000, so the denominator plays no part. Without a signature or a rate the answer is 44100.
    struct Case
    {
        double rate;
        juce::Optional<juce::AudioPlayHead::TimeSignature> signature;
        double bpm;
        int expected;
        const char* label;
    };
    const Case cases[] = {
        {48000.0, juce::AudioPlayHead::TimeSignature{4, 4}, 120.0, 96000, "4/4 at 120 BPM"},
        {44100.0, juce::AudioPlayHead::TimeSignature{3, 4}, 60.0, 132300, "3/4 at 60 BPM"},
        {48000.0, juce::AudioPlayHead::TimeSignature{1, 4}, 120.0, 48000, "numerator 1 counts as 2"},
        {48000.0, juce::AudioPlayHead::TimeSignature{25, 8}, 120.0, 480000, "numerator 25 counts as 20"},
        {48000.0, {}, 120.0, 44100, "no time signature"},
        {0.0, juce::AudioPlayHead::TimeSignature{4, 4}, 120.0, 44100, "rate 0"},
    };

    for (const auto& c : cases)
    {
        // Each pass gets a new object, because the pointer of the previous pass was the last
        // holder. The case with rate 0 depends on this: it sets no rate and would otherwise see
        // the 48000 of the case before it.
        juce::SharedResourcePointer<MySharedData> shared;
        ASSERT_EQ(shared.getReferenceCount(), 1);
        if (c.rate > 0.0)
            shared->setHostSampleRate(c.rate);
        shared->playHead.followHost(positionAt(0.0, c.signature, c.bpm));
        EXPECT_EQ(shared->getMeasureLengthSamples(), c.expected) << c.label;
    }
}

TEST(MySharedData, RegistryFindsTheMasterParameterSharingAValue)
{
    juce::SharedResourcePointer<MySharedData> shared;

    GainEffect master;
    master.setAsMasterProcessor();
    auto* masterParam = master.getMidiParam(master.addParam(std::make_unique<MidiParam>("Depth", juce::NormalisableRange<float>(0.0f, 1.0f))));
    master.initParams();

    GainEffect embedded;
    // Built from the master's parameter, so both stand for one value although their names differ.
    // The lookup below therefore cannot go by name.
    auto* mirror = embedded.getMidiParam(embedded.addParam(std::make_unique<MidiParam>("Inner Depth", *masterParam)));
    embedded.initParams();

    EXPECT_TRUE(shared->isRegistered(&master));
    EXPECT_TRUE(shared->isRegistered(&embedded));
    // Both processors are registered, but only the one marked as master appears in this list.
    EXPECT_EQ(shared->getMasterProcessors(), juce::Array<InternalPlugin*>{&master});

    EXPECT_EQ(shared->findMasterParam(*mirror), masterParam);
    EXPECT_EQ(shared->findMasterParam(*masterParam), nullptr) << "a master's own parameter has no master";

    mirror->resolveMasterParam();
    EXPECT_EQ(mirror->getMasterParameter(), masterParam);
}

TEST(MySharedData, ProcessorsDeregisterWhenDestroyed)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto processor = std::make_unique<GainEffect>();
    // Kept only as an address to look up. After the reset it must not be dereferenced.
    auto* raw = processor.get();
    EXPECT_TRUE(shared->isRegistered(raw));
    processor.reset();
    EXPECT_FALSE(shared->isRegistered(raw));
    // Holds only if no other processor is alive, so a processor leaked by an earlier test would
    // show up here as well.
    EXPECT_TRUE(shared->getRegisteredProcessors().isEmpty());
}

TEST(MySharedData, DeviceManagerIsMadeOnceOnFirstUse)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto& first = shared->getDeviceManager();
    // Compares addresses: the second request must return the manager made by the first.
    EXPECT_EQ(&first, &shared->getDeviceManager());
    EXPECT_EQ(first.getCurrentAudioDevice(), nullptr) << "opens no device by itself";
}

//==================================================================================================
TEST(CustomPlayHead, StartsAt120BpmWithNoTimeSignature)
{
    CustomPlayHead head;
    const auto position = head.getPosition();
    ASSERT_TRUE(position.hasValue());
    EXPECT_DOUBLE_EQ(*position->getBpm(), 120.0);
    EXPECT_FALSE(position->getTimeSignature().hasValue());
    EXPECT_FALSE(position->getIsPlaying());
    // With no time signature known, the bar counts as four beats and the position as its first
    // beat.
    EXPECT_EQ(head.getBeatsPerMeasure(), 4);
    EXPECT_EQ(head.getCurrentBeat(), 1);
}

TEST(CustomPlayHead, CurrentSixteenthKeepsTheSignOfThePosition)
{
    struct Case
    {
        double ppq;
        int expected;
    };
    // The value is ppq * 4 cut towards zero, then the remainder by 16 with its sign kept. So 5.3
    // gives 21.2, then 21, then 5, and -1.1 gives -4.4, then -4. A whole bar before the start,
    // -4.0, gives 0.
    const Case cases[] = {{0.0, 0}, {0.24, 0}, {0.25, 1}, {3.9, 15}, {4.0, 0}, {5.3, 5}, {-0.25, -1}, {-1.1, -4}, {-4.0, 0}, {-5.3, -5}};
    CustomPlayHead head;
    for (const auto& c : cases)
    {
        head.followHost(positionAt(c.ppq));
        EXPECT_EQ(head.getCurrentSixteenth(), c.expected) << "ppq " << c.ppq;
    }

    // No position is set here at all, which differs from a position of 0.0 even though the answer
    // is the same.
    juce::AudioPlayHead::PositionInfo unknown;
    head.followHost(unknown);
    EXPECT_EQ(head.getCurrentSixteenth(), 0) << "no position known";
}

TEST(CustomPlayHead, CurrentBeatCountsFromOneWithinTheBar)
{
    struct Case
    {
        double ppq;
        int numerator, denominator;
        int expected;
    };
    // Quarters are first turned into beats of the denominator: 2.5 quarters in 6/8 are 5 eighths,
    // which is beat 6. Unlike the sixteenths, a negative position wraps into the bar before it, so
    // -1.0 in 4/4 is beat 4 and not a negative number.
    const Case cases[] = {{0.0, 4, 4, 1}, {1.5, 4, 4, 2}, {3.99, 4, 4, 4}, {4.0, 4, 4, 1}, {2.0, 3, 4, 3}, {3.0, 3, 4, 1}, {0.5, 6, 8, 2}, {2.5, 6, 8, 6}, {-1.0, 4, 4, 4}};
    CustomPlayHead head;
    for (const auto& c : cases)
    {
        head.followHost(positionAt(c.ppq, juce::AudioPlayHead::TimeSignature{c.numerator, c.denominator}));
        EXPECT_EQ(head.getCurrentBeat(), c.expected) << "ppq " << c.ppq << " in " << c.numerator << "/" << c.denominator;
        EXPECT_EQ(head.getBeatsPerMeasure(), c.numerator);
    }
}

TEST(CustomPlayHead, FollowingTheHostKeepsTheTempoWhenTheHostHasNone)
{
    CustomPlayHead head;
    head.setBpm(90.0);
    // This position carries no tempo, so the 90 set by hand must survive. The next one carries 140
    // and replaces it.
    head.followHost(positionAt(8.0));
    EXPECT_DOUBLE_EQ(head.getBpm(), 90.0);
    head.followHost(positionAt(8.0, {}, 140.0));
    EXPECT_DOUBLE_EQ(head.getBpm(), 140.0);

    head.setBpm(-5.0); // refused
    // NaN needs its own case, because every ordered comparison with it is false and a simple test
    // for values at or below zero would let it through.
    head.setBpm(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(head.getBpm(), 140.0);
}

TEST(CustomPlayHead, AdvancesByItselfAtItsTempo)
{
    CustomPlayHead head;
    head.setTimeSignature(3, 4);
    // One second at 120 BPM is two quarter notes.
    for (int i = 0; i < 4; ++i)
        head.advance(12000, 48000.0);
    // Four blocks of 12000 samples make 48000, one second at this rate. Two quarters into a 3/4
    // bar is its third beat.
    const auto position = head.getLastPosition();
    EXPECT_DOUBLE_EQ(*position.getPpqPosition(), 2.0);
    EXPECT_EQ(*position.getTimeInSamples(), 48000);
    EXPECT_TRUE(position.getIsPlaying());
    EXPECT_EQ(head.getCurrentBeat(), 3);

    head.advance(24000, 48000.0); // to 3.0 quarters: the second bar of 3/4
    EXPECT_DOUBLE_EQ(*head.getLastPosition().getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ(head.getCurrentBeat(), 1);

    // A rate of zero gives the block no duration, and a block of no samples moves nothing, so both
    // calls report false.
    EXPECT_FALSE(head.advance(100, 0.0));
    EXPECT_FALSE(head.advance(0, 44100.0));
}

//==================================================================================================
TEST(SharedFolders, LiveUnderTheMakersFolderOfTheApplicationData)
{
    const auto user = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    EXPECT_TRUE(appDir().isAChildOf(user));
    EXPECT_EQ(appDir().getFileName(), "Quenmoor Software");
    EXPECT_TRUE(appDir().isAChildOf(ovlin::test::testHome())) << "tests must never reach the real user's folder";
    // The factory folder has the same name but lies under the data folder common to all users, so
    // the two trees must be told apart by their parents.
    EXPECT_EQ(factoryAppDir().getFileName(), "Quenmoor Software");
    EXPECT_TRUE(factoryAppDir().isAChildOf(juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)));

    struct Case
    {
        juce::File folder, parent;
        const char* name;
    };
    // Each row gives a folder, its direct parent and its own name. The media folder is the one
    // nested deeper, inside "API" within the downloads, and the last three rows belong to the
    // factory tree.
    const Case cases[] = {
        {libraryDir(), appDir(), "Library"},
        {settingsDir(), appDir(), "Settings"},
        {layoutsDir(), appDir(), "Layouts"},
        {updateDir(), appDir(), "Updates"},
        {presetDir(), appDir(), "Presets"},
        {downloadDirectory(), appDir(), "Downloads"},
        {midiMapsDir(), appDir(), "Midi Maps"},
        {testsDir(), appDir(), "Tests"},
        {sampleBanksDir(), appDir(), "SampleBanks"},
        {samplesDir(), appDir(), "Samples"},
        {mediaDirectory(), downloadDirectory().getChildFile("API"), "Media"},
        {factoryPresetDir(), factoryAppDir(), "Presets"},
        {factoryDownloadsDir(), factoryAppDir(), "Downloads"},
        {factorySampleBanksDir(), factoryAppDir(), "SampleBanks"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.folder.getFileName(), c.name);
        EXPECT_EQ(c.folder.getParentDirectory(), c.parent) << c.name;
    }

    // StringArray equality compares item by item, so the order, the leading dots and the lower
    // case are all part of what is checked.
    EXPECT_EQ(audio_exts, juce::StringArray({".wav", ".aif", ".aiff", ".flac", ".mp3"}));
    EXPECT_EQ(image_exts, juce::StringArray({".jpg", ".jpeg", ".png"}));
}

//==================================================================================================
TEST(RunningRMS, MeasuresTheWindowAndLetsOldSamplesGo)
{
    RunningRMS meter;
    meter.setWinSize(100);
    EXPECT_FLOAT_EQ(meter.getCurrentRMS(), 0.0f);
    EXPECT_FLOAT_EQ(meter.getCurrentPeak(), 0.0f);

    // Half a window of 1.0: the missing half counts as silence.
    for (int i = 0; i < 50; ++i)
        meter.addSample(1.0f);
    // 50 squares of 1 spread over a window of 100 give a mean of 0.5. Dividing by the samples
    // received so far would give 1.0 instead.
    EXPECT_NEAR(meter.getCurrentRMS(), std::sqrt(0.5f), 1.0e-6f);

    // A block as long as the window pushes out all of the earlier ones. The squares then sum to 99
    // * 0.25 + 0.81 = 25.56, and the peak is taken by magnitude, so -0.9 reads as 0.9.
    std::vector<float> quiet(100, -0.5f);
    quiet[10] = -0.9f;
    meter.addSamples(quiet.data(), (int) quiet.size());
    EXPECT_NEAR(meter.getCurrentRMS(), std::sqrt((99 * 0.25f + 0.81f) / 100.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ(meter.getCurrentPeak(), 0.9f);

    // Once the loud sample has left the window the peak falls back.
    for (int i = 0; i < 11; ++i)
        meter.addSample(0.25f);
    // The loud sample was at index 10, so the eleventh new sample pushes it out. The peak falls to
    // the 0.5 of the older samples still in the window, not to the 0.25 just added.
    EXPECT_FLOAT_EQ(meter.getCurrentPeak(), 0.5f);
}

TEST(RunningRMS, WindowSizeIgnoresZeroNegativeAndUnchangedSizes)
{
    RunningRMS meter;
    meter.setWinSize(8);
    for (int i = 0; i < 8; ++i)
        meter.addSample(1.0f);

    // Zero and negative sizes are ignored, and so is the present size 8: setting it again must not
    // clear the history.
    for (int n : {0, -3, 8})
    {
        meter.setWinSize(n);
        EXPECT_EQ(meter.getWinSize(), 8);
        EXPECT_FLOAT_EQ(meter.getCurrentRMS(), 1.0f) << "history kept for size " << n;
    }

    // A size that really changes starts the meter over, so the eight samples of 1.0 no longer
    // count towards either reading.
    meter.setWinSize(16);
    EXPECT_EQ(meter.getWinSize(), 16);
    EXPECT_FLOAT_EQ(meter.getCurrentRMS(), 0.0f);
    EXPECT_FLOAT_EQ(meter.getCurrentPeak(), 0.0f);
}

//==================================================================================================
TEST(AudioNode, HasItsFourParametersOutsideAnyArray)
{
    AudioNode node("out");
    EXPECT_EQ(node.getName(), "out");
    EXPECT_EQ(node.volumeParam.getName(100), "Volume");
    EXPECT_EQ(node.panParam.getName(100), "Pan");
    EXPECT_EQ(node.muteParam.getName(100), "Mute");
    EXPECT_EQ(node.soloParam.getName(100), "Solo");
    EXPECT_FLOAT_EQ(node.volumeParam.getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ(node.volumeParam.getMaxRange().start, -80.0f);
    EXPECT_FLOAT_EQ(node.volumeParam.getMaxRange().end, 6.0f);
    // The range is skewed: the middle of the control plays -12 dB, where a linear range from -80
    // to 6 would give -37 dB.
    EXPECT_NEAR(node.volumeParam.getNormalisableRange().convertFrom0to1(0.5f), -12.0f, 1.0e-3f);
    EXPECT_EQ(node.volumeParam.getUnits(), "dB");
    // A parameter that was never added to a processor's list has the index -1.
    EXPECT_EQ(node.volumeParam.getParameterIndex(), -1);
}

TEST(AudioNode, AppliesVolumePanMuteAndSoloOnceSettled)
{
    struct Case
    {
        float volumeDb, pan;
        bool mute, solo, otherSoloed;
        float expectedLeft, expectedRight;
        const char* label;
    };
    // Decibels become a gain by 10^(dB / 20), so -6 dB is about 0.501 and -80 dB is 0.0001. The
    // bottom of the range is therefore very quiet but not silent, unlike mute.
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    const float minus80 = std::pow(10.0f, -80.0f / 20.0f);
    // Pan works as a balance: it lowers the side it moves away from and leaves the other at full
    // gain. At 0.5 to the right the left channel gets 1 - 0.5 = 0.5 and the right stays at 1. A
    // solo elsewhere in the group silences a strip unless that strip is soloed too.
    const Case cases[] = {
        {0.0f, 0.0f, false, false, false, 1.0f, 1.0f, "unity"},
        {-6.0f, 0.0f, false, false, false, minus6, minus6, "-6 dB"},
        {-80.0f, 0.0f, false, false, false, minus80, minus80, "the bottom of the range"},
        {0.0f, -1.0f, false, false, false, 1.0f, 0.0f, "hard left"},
        {0.0f, 0.5f, false, false, false, 0.5f, 1.0f, "half right"},
        {0.0f, 0.0f, true, false, false, 0.0f, 0.0f, "muted"},
        {0.0f, 0.0f, false, false, true, 0.0f, 0.0f, "another member soloed"},
        {0.0f, 0.0f, false, true, true, 1.0f, 1.0f, "soloed with another"},
    };

    for (const auto& c : cases)
    {
        AudioNode node("strip"), other("other");
        // Both strips point to one group, which is how this strip can learn that the other one is
        // soloed.
        AudioNode::SoloGroup group;
        group.members = {&node, &other};
        node.setSoloGroup(&group);
        other.setSoloGroup(&group);
        node.prepare(48000.0, 512);

        node.volumeParam.setParamValue(c.volumeDb);
        node.panParam.setParamValue(c.pan);
        node.muteParam.updateValue(c.mute ? 1.0f : 0.0f);
        node.soloParam.updateValue(c.solo ? 1.0f : 0.0f);
        other.soloParam.updateValue(c.otherSoloed ? 1.0f : 0.0f);

        // 10 ms moves a gain all the way; run 20 ms and read the last sample.
        juce::AudioBuffer<float> buffer(2, 960);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 1.0f, 960);
        node.processAudio(buffer);
        EXPECT_NEAR(buffer.getSample(0, 959), c.expectedLeft, 1.0e-6f) << c.label;
        EXPECT_NEAR(buffer.getSample(1, 959), c.expectedRight, 1.0e-6f) << c.label;
    }
}

// One strip whose volume moves between blocks follows each new volume (the strip keeps the gain of
// the volume it last saw and must notice every move, back to one it had before included).
TEST(AudioNode, GainFollowsTheVolumeFromBlockToBlock)
{
    AudioNode node("strip");
    node.prepare(48000.0, 512);
    // The largest move, from 3 dB to -12 dB, takes the gain from about 1.413 to 0.251. At 1/480
    // per sample that needs some 558 samples, so the last of the 960 has settled for every volume
    // in the list.
    for (const float db : {0.0f, -6.0f, -80.0f, -6.0f, 0.0f, 3.0f, -12.0f})
    {
        node.volumeParam.setParamValue(db);
        juce::AudioBuffer<float> buffer(2, 960);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 1.0f, 960);
        node.processAudio(buffer);
        const float expected = std::pow(10.0f, db / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(buffer.getSample(ch, 959), expected, 1.0e-6f) << db << " dB, channel " << ch;
    }
}

TEST(AudioNode, GainMovesByALimitedStepPerSample)
{
    AudioNode node("in");
    node.prepare(48000.0, 512);
    // A new strip starts at full gain, so muting it before the first block makes that block hold
    // the whole fade.
    node.muteParam.updateValue(1.0f);

    juce::AudioBuffer<float> buffer(2, 480);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 1.0f, 480);
    node.processAudio(buffer);

    // From 1 to 0 over 10 ms (480 samples at 48 kHz), one equal step per sample.
    const float step = 1.0f / 480.0f;
    // The input is 1.0 throughout, so each output sample is the gain itself. The first sample has
    // already moved by one step, which is why the 480th, at index 479, reaches 0.
    float previous = 1.0f;
    for (int i = 0; i < 480; ++i)
    {
        const float now = buffer.getSample(0, i);
        EXPECT_NEAR(previous - now, step, 1.0e-5f) << "sample " << i;
        previous = now;
    }
    EXPECT_FLOAT_EQ(buffer.getSample(0, 479), 0.0f);
}

TEST(AudioNode, DoesNothingWhileTheSampleRateIsZero)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The strip is never prepared, and the shared rate must be 0 as well, so this fails early if
    // another holder has left a rate behind.
    ASSERT_EQ(shared->getInternalSampleRate(), 0.0f);

    AudioNode node("in");
    node.muteParam.updateValue(1.0f);
    // The queue and the level are asked for before the block runs. Their later emptiness then
    // comes from the missing rate and not from nobody having asked for them.
    auto queue = node.getLockFreeQueue(0);
    node.getOutputLevel(0);

    juce::AudioBuffer<float> buffer(2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, 256);
    node.processAudio(buffer);

    // The strip is muted, yet the input passes through unchanged, since without a rate no gain is
    // applied.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 255), 0.5f);
    EXPECT_EQ(queue->getNumReady(), 0);
    EXPECT_FLOAT_EQ(node.getOutputLevel(0), 0.0f);
}

TEST(AudioNode, MetersAndScopeQueuesFollowTheSignal)
{
    AudioNode node("out");
    node.prepare(44100.0, 512);
    // Queues exist for channels 0 and 1. Any other index must give a null pointer, -1 included,
    // although the level readers below accept -1.
    EXPECT_EQ(node.getLockFreeQueue(2), nullptr);
    EXPECT_EQ(node.getLockFreeQueue(-1), nullptr);
    auto queue = node.getLockFreeQueue(1);
    ASSERT_NE(queue, nullptr);
    // Asking again returns the same queue, so a second request does not cut off the first reader.
    EXPECT_EQ(queue.get(), node.getLockFreeQueue(1).get());
    EXPECT_EQ(queue->getTotalSize(), 1024);

    // Decimated by 4 at 44.1 kHz.
    juce::AudioBuffer<float> first(2, 400);
    juce::FloatVectorOperations::fill(first.getWritePointer(0), 0.1f, 400);
    juce::FloatVectorOperations::fill(first.getWritePointer(1), -0.25f, 400);
    node.processAudio(first);
    // 400 samples decimated by 4 leave 100 values. They keep their sign, as the -0.25 read back
    // shows, whereas the meters below report magnitudes.
    EXPECT_EQ(queue->getNumReady(), 100);
    std::vector<float> values(4);
    queue->readFrom(values.data(), 4);
    for (auto v : values)
        EXPECT_FLOAT_EQ(v, -0.25f);

    // Metering runs once a reader has asked for it.
    EXPECT_FLOAT_EQ(node.getOutputLevel(-1), 0.0f);

    juce::AudioBuffer<float> buffer(2, 4410);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.5f, 4410);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(1), -0.25f, 4410);
    node.processAudio(buffer);

    EXPECT_NEAR(node.getOutputLevel(0), 0.5f, 1.0e-4f);
    EXPECT_NEAR(node.getOutputLevel(1), 0.25f, 1.0e-4f);
    // Channel -1 means both channels, but the two readers combine them differently: the level is
    // the mean, (0.5 + 0.25) / 2 = 0.375, and the peak is the larger one, 0.5.
    EXPECT_NEAR(node.getOutputLevel(-1), 0.375f, 1.0e-4f);
    EXPECT_NEAR(node.getPeakLevel(-1), 0.5f, 1.0e-6f);
    EXPECT_NEAR(node.getPeakLevel(1), 0.25f, 1.0e-6f);
}
