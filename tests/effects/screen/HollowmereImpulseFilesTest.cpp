// The impulse-response reverb's editor and its impulse files: the "-= Not Loaded =-" veil over a new
// reverb whose default impulse file has gone (and none for a preset whose asset never arrived),
// files the user picks that cannot be read (said in a message, nothing changed, saved or uploaded),
// and impulses longer than the convolution keeps (cut, not refused).

#include "HollowmereEditorTestSupport.h"

#include "../spectral/ImpulseTestSupport.h"
#include "common/OfflineGuard.h"
#include "common/PictureChecks.h"
#include "online/support/LoopbackService.h"

#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/HollowmereUI.h"
#include "framework/SharedDefinitions.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using H = HollowmereProcessor;

namespace
{
constexpr double rate = 48000.0;
// Part of the editor snapshot searched for the veil's colour, x 260 to 660 and y 210 to 250. The
// checks for a veil and for none look in this same area, so they can be compared.
const juce::Rectangle<int> veilArea{260, 210, 400, 40};

// Walks the desktop's top-level components and keeps the text of those that are a DisplayWindow,
// so a message is found without the editor handing it out.
juce::StringArray toastTexts()
{
    juce::StringArray texts;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* toast = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)))
            texts.add(toast->getText());
    return texts;
}

// Name and phrase must stand in the same message, so one still open about another file is not
// counted. The name is matched with its case, the phrase without.
int toastsNaming(const juce::String& fileName)
{
    int n = 0;
    // The && binds tighter than the conditional, so a message adds one only when both parts match.
    for (const auto& text : toastTexts())
        n += text.contains(fileName) && text.containsIgnoreCase("could not be read") ? 1 : 0;
    return n;
}

class HollowmereImpulseFiles : public HollowmereEditorTest
{
protected:
    // Settles the new reverb before handing it over, so that its default preset is not applied
    // later, over what a test has loaded.
    static std::unique_ptr<H> newReverb()
    {
        auto h = makeInternalPlugin<H>();
        irtest::settle(*h);
        pump(50);
        return h;
    }

    // Waits until the client has nothing queued, running or downloading.
    static bool settleClient(API_Adaptor& client)
    {
        // All three conditions must hold in the same poll. The result is false after ten seconds
        // without that; the callers here drop it and rely on the checks that follow.
        return pumpUntil([&client]
                         { return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isDownloading({}); },
                         10000);
    }

    // Adds preset and audio uploads, so one comparison covers both. The service counts for the
    // whole test, so compare with an earlier value, not with zero.
    size_t uploads() { return service.countTo("/presets/upload_preset/") + service.countTo("/clip/upload_audio/"); }
};
} // namespace

TEST_F(HollowmereImpulseFiles, TheVeilShowsForASetButMissingImpulseFileOnly)
{
    const auto orange = juce::Colours::darkorange;

    // A new reverb plays its default impulse from the download cache: no veil, until that file goes.
    {
        auto h = newReverb();
        const auto impulse = h->convolution.getImpulseFile();
        ASSERT_TRUE(impulse.existsAsFile()) << "a new reverb has no impulse";
        HollowmereUI ui(h.get());
        EditorWindow window(ui);
        EXPECT_FALSE(pictures::showsColour(snapshot(ui), veilArea, orange, 40, 40));
        // Only the file goes; the processor still holds its path. The next snapshot must show the
        // veil with no reload or refresh in between.
        ASSERT_TRUE(impulse.deleteFile());
        EXPECT_TRUE(pictures::showsColour(snapshot(ui), veilArea, orange, 40, 40));
    }

    // A preset whose asset was never downloaded leaves no impulse at all: nothing to veil.
    {
        auto h = newReverb();
        h->newProgram();
        juce::ValueTree asset("asset");
        // Nothing in this test gives the service a file at this path, so the asset has a link but
        // no impulse behind it.
        asset.setProperty("download_link", juce::String::fromUTF8(service.base().c_str()) + "API/Media/1/Hollowmere/Never_Fetched.wav", nullptr);
        h->addAssetMetaData(asset, false);
        h->loadScene(juce::ValueTree("scene"));
        // An empty juce::File means that no impulse is set, unlike the first block, where a path
        // is set and its file is missing. It also shows that the default impulse was dropped.
        ASSERT_EQ(h->convolution.getImpulseFile(), juce::File());
        HollowmereUI ui(h.get());
        EditorWindow window(ui);
        EXPECT_FALSE(pictures::showsColour(snapshot(ui), veilArea, orange, 40, 40));
    }
}

TEST_F(HollowmereImpulseFiles, ARefusedFileIsSaidAndChangesNothing)
{
    const auto folder = irtest::scratchFolder().getChildFile("refused");
    // Clears what an earlier run left, including the directory called Room.wav.
    folder.deleteRecursively();
    folder.createDirectory();
    const auto good = irtest::writeWav(folder.getChildFile("Good.wav"), irtest::decayingNoise(400, 21), rate);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE(good.loadFileAsData(goodBytes));

    struct Case
    {
        const char* label;
        juce::File file;
    };
    const auto damaged = folder.getChildFile("Damaged.wav");
    damaged.replaceWithText("RIFF but nothing a reader understands\n");
    const auto cut = folder.getChildFile("Cut Short.wav");
    // Half the bytes of a valid file: it begins as a proper WAV but ends before its samples are
    // complete.
    cut.replaceWithData(goodBytes.getData(), goodBytes.getSize() / 2);
    // The build reads no MP3: a file of that kind has no reader.
    const auto song = folder.getChildFile("Song.mp3");
    const unsigned char frameHeader[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x64};
    juce::MemoryBlock mp3(frameHeader, sizeof frameHeader);
    // Growing with true zeroes the new space: the 14 bytes above stay and 4082 zeros follow, so
    // the content is the same in every run.
    mp3.setSize(4096, true);
    song.replaceWithData(mp3.getData(), mp3.getSize());
    // A directory whose name ends like an impulse file, so the extension alone cannot tell that it
    // is unreadable.
    const auto folderNamedWav = folder.getChildFile("Room.wav");
    folderNamedWav.createDirectory();
    const Case cases[] = {{"damaged", damaged}, {"cut short", cut}, {"no reader", song}, {"a folder", folderNamedWav}};

    for (bool admin : {false, true})
    {
        setUser(admin ? "4242" : "7", admin);
        presetDir().getChildFile("Hollowmere").deleteRecursively();
        auto h = newReverb();
        HollowmereUI ui(h.get());
        EditorWindow window(ui);
        ui.loadImpulseFile(good);
        ASSERT_EQ(h->convolution.getImpulseFile(), good);
        // For an administrator, loading the good file starts an upload. It has to finish before
        // the counts below are taken, or it would be blamed on a refused file.
        settleClient(h->getApiClient());
        // Set after the good file is loaded and the client is idle, so a later change of the 77
        // can only come from the refused files.
        h->setPresetProperty("id", 77);
        const auto uploadsBefore = uploads();
        const auto savedBefore = presetDir().getChildFile("Hollowmere").findChildFiles(juce::File::findFiles, true, "*.fx").size();

        for (const auto& c : cases)
        {
            const auto label = juce::String(c.label) + (admin ? " (administrator)" : "");
            const auto name = c.file.getFileName();
            ui.loadImpulseFile(c.file);
            EXPECT_TRUE(pumpUntil([&name]
                                  { return toastsNaming(name) > 0; },
                                  2000))
                << label << ": no message; shown: " << toastTexts().joinIntoString(" | ");
            // An upload would run in the background, so the client must be idle before an
            // unchanged count means anything.
            settleClient(h->getApiClient());
            EXPECT_EQ(h->convolution.getImpulseFile(), good) << label;
            EXPECT_EQ(h->getPresetProperty("name", {}).toString(), "Good") << label;
            EXPECT_EQ(h->getPresetProperty("preset_name", {}).toString(), "Good") << label;
            // The fallback of -1 makes a removed id fail as well as a changed one.
            EXPECT_EQ((int) h->getPresetProperty("id", -1), 77) << label;
            EXPECT_EQ(presetDir().getChildFile("Hollowmere").findChildFiles(juce::File::findFiles, true, "*.fx").size(), savedBefore) << label;
            EXPECT_EQ(uploads(), uploadsBefore) << label;
        }
    }
}

TEST_F(HollowmereImpulseFiles, AnImpulseLongerThanTheConvolutionKeepsIsCutNotRefused)
{
    // Four seconds of decaying noise; the convolution keeps three.
    std::vector<float> samples((size_t) (4.0 * rate));
    // The fixed seed gives the same noise in every run.
    juce::Random random(5);
    // The level falls from 0.5 to about 0.07 at the end. At three of the four seconds it is still
    // about 0.11, so the part cut off is sound, not silence.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::exp(-2.0f * (float) i / (float) samples.size()) * (2.0f * random.nextFloat() - 1.0f);
    const auto longFile = irtest::writeWav(irtest::scratchFolder().getChildFile("Long Cave.wav"), samples, rate);

    auto h = newReverb();
    HollowmereUI ui(h.get());
    EditorWindow window(ui);
    ui.loadImpulseFile(longFile);
    // Gives a message the time to appear before the check that there is none.
    pump(100);
    EXPECT_EQ(h->convolution.getImpulseFile(), longFile);
    EXPECT_EQ(h->getPresetProperty("name", {}).toString(), "Long Cave");
    EXPECT_EQ(toastsNaming(longFile.getFileName()), 0);
    // Reads the file again without the editor: 192000 samples are stored in it and 144000 must
    // come back.
    const auto read = ConvolutionProcessor::readImpulse(longFile);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first.getNumSamples(), (int) (3.0 * rate));
}
