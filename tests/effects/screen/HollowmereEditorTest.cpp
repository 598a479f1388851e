// The impulse-response reverb's editor: its layout and toggles, the knob panel, the administrator
// tools, the pictures (thumbnail in the cache, a link to download, the local folder by preset
// name), loading impulses and pictures as the choosers would, the "-= Not Loaded =-" veil and the
// feedback alert.

#include "EditorsTestSupport.h"

#include "../spectral/ImpulseTestSupport.h"

#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/HollowmereUI.h"
#include "framework/SharedDefinitions.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using H = HollowmereProcessor;

namespace
{
constexpr double rate = 48000.0;

// Each test starts from the same outside state. The chooser flag, the user's id, the administrator
// list, the local pictures and the saved presets all outlive an editor, so one test's leftovers
// would change what the next one sees. Administrator rights are set before an editor is built, as
// they decide what it contains.
class HollowmereEditor : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The accessor returns a reference to a flag that outlasts the test. With it off, a click
        // still creates the chooser with its patterns.
        HollowmereUI::launchChoosers() = false;
        setAdministrator(false);
        // A picture left by an earlier run would be found by preset name, and an old Hall.fx would
        // spoil the count of saved presets.
        HollowmereUI::localPictureFolder().deleteRecursively();
        presetDir().getChildFile("Hollowmere").deleteRecursively();
    }

    void TearDown() override
    {
        HollowmereUI::launchChoosers() = true;
        setAdministrator(false);
        EditorTest::TearDown();
    }

    // The editor takes as an administrator a user whose id is in the list, so the two change
    // together and false clears both.
    void setAdministrator(bool admin)
    {
        sharedData().getUserData().setProperty("id", admin ? "4242" : "", nullptr);
        sharedData().setAdminUserIds(admin ? juce::StringArray{"4242"} : juce::StringArray{});
    }

    // A new reverb with its default preset applied: an impulse given to it later is not replaced
    // by the default one.
    static std::unique_ptr<H> newReverb()
    {
        auto h = makeInternalPlugin<H>();
        irtest::settle(*h);
        return h;
    }

    static juce::File impulse(const juce::String& name, int seed = 3)
    {
        return irtest::writeWav(irtest::scratchFolder().getChildFile(name), irtest::decayingNoise(400, seed), rate);
    }

    // An image file of one colour.
    static juce::File picture(const juce::File& file, juce::Colour colour)
    {
        juce::Image image(juce::Image::RGB, 16, 16, false);
        image.clear(image.getBounds(), colour);
        file.getParentDirectory().createDirectory();
        // FileOutputStream writes on from the end of an existing file, so without this the new
        // picture would follow the old bytes and the old one would still be read.
        file.deleteFile();
        juce::FileOutputStream out(file);
        // The extension decides the format: png in any case, everything else as JPEG, so
        // BigRoom.JPG and Room.JPEG both hold real JPEG data.
        if (file.hasFileExtension("png"))
            juce::PNGImageFormat().writeImageToStream(image, out);
        else
            juce::JPEGImageFormat().writeImageToStream(image, out);
        return file;
    }

    // Whether the picture box holds a picture of about that colour.
    static bool showsColour(HollowmereUI& ui, juce::Colour colour)
    {
        const auto& image = ui.getPicture().getSourceImage();
        if (!image.isValid())
            return false;
        // JPEG compression shifts colours a little, hence 12 steps of tolerance in each channel.
        // The pictures are of one colour, so the centre pixel can speak for the whole.
        const auto c = image.getPixelAt(image.getWidth() / 2, image.getHeight() / 2);
        return std::abs(c.getRed() - colour.getRed()) <= 12 && std::abs(c.getGreen() - colour.getGreen()) <= 12 && std::abs(c.getBlue() - colour.getBlue()) <= 12;
    }

    // Counts the pixels whose red, green and blue each lie within the tolerance; alpha is not
    // compared. Snapshots are taken at scale 1, so an area in the component's coordinates can be
    // used as it is.
    static int countColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                n += std::abs(c.getRed() - colour.getRed()) <= tolerance && std::abs(c.getGreen() - colour.getGreen()) <= tolerance && std::abs(c.getBlue() - colour.getBlue()) <= tolerance
                         ? 1
                         : 0;
            }
        return n;
    }
};

void click(juce::Component& c)
{
    Mouse::click(c, c.getLocalBounds().getCentre().toFloat());
    pump(20);
}
} // namespace

TEST_F(HollowmereEditor, OpensOnTheBarePictureAndTheTogglesShowTheirParts)
{
    auto h = makeInternalPlugin<H>();
    // This pointer owns the editor and is declared before the window, so the window goes first and
    // is not left holding a deleted child.
    std::unique_ptr<juce::Component> native(h->createNativeUI());
    auto& ui = *dynamic_cast<HollowmereUI*>(native.get());
    EditorWindow window(ui);
    ASSERT_EQ(ui.getWidth(), 920);
    ASSERT_EQ(ui.getHeight(), 460);

    EXPECT_EQ(ui.getPicture().getBounds(), ui.getLocalBounds());
    EXPECT_EQ(ui.getControlsButton().getBounds(), juce::Rectangle<int>(4, 4, 25, 25));
    EXPECT_EQ(ui.getBrowserButton().getBounds(), juce::Rectangle<int>(896, 4, 20, 20));
    // The picture fills the editor and the rest lies over it with a margin of 4. The panel starts
    // under the button at 4 + 25 + 4 = 33 and ends at 33 + 423 = 456, and the meter stands to its
    // right at 4 + 115 + 4 = 123.
    EXPECT_EQ(ui.getParamPanel().getBounds(), juce::Rectangle<int>(4, 33, 115, 423));
    EXPECT_EQ(ui.getOutputMeter().getBounds(), juce::Rectangle<int>(123, 306, 30, 149));
    EXPECT_EQ(ui.getBrowser().getBounds(), juce::Rectangle<int>(644, 28, 276, 428));
    EXPECT_EQ(ui.getLoadButton().getBounds(), juce::Rectangle<int>(644, 4, 20, 20));
    EXPECT_EQ(ui.getFeedbackAlert().getBounds(), ui.getLocalBounds());

    struct Row
    {
        const char* what;
        juce::Component* component;
        bool visible;
    };
    auto expectShown = [](std::initializer_list<Row> rows)
    {
        for (const auto& row : rows)
            EXPECT_EQ(row.component->isVisible(), row.visible) << row.what;
    };
    expectShown({{"panel", &ui.getParamPanel(), false},
                 {"meter", &ui.getOutputMeter(), false},
                 {"browser", &ui.getBrowser(), false},
                 {"load", &ui.getLoadButton(), false},
                 {"picture button", &ui.getPictureButton(), false},
                 {"alert", &ui.getFeedbackAlert(), false},
                 {"controls", &ui.getControlsButton(), true},
                 {"browser button", &ui.getBrowserButton(), true}});

    // The two buttons work apart from each other: after both parts are opened, closing the browser
    // must leave the panel shown until the controls button is clicked again.
    click(ui.getControlsButton());
    expectShown({{"panel", &ui.getParamPanel(), true}, {"meter", &ui.getOutputMeter(), true}, {"browser", &ui.getBrowser(), false}});
    click(ui.getBrowserButton());
    expectShown({{"browser", &ui.getBrowser(), true}, {"load", &ui.getLoadButton(), true}});
    click(ui.getBrowserButton());
    expectShown({{"browser", &ui.getBrowser(), false}, {"load", &ui.getLoadButton(), false}, {"panel", &ui.getParamPanel(), true}});
    click(ui.getControlsButton());
    expectShown({{"panel", &ui.getParamPanel(), false}, {"meter", &ui.getOutputMeter(), false}});

    // The meter's slider sets "Out" and is named "V".
    auto* meterSlider = ui.getOutputMeter().getSlider();
    ASSERT_NE(meterSlider, nullptr);
    EXPECT_EQ(meterSlider->getMidiParam(), h->getMidiParam(H::outIndex));
    EXPECT_EQ(meterSlider->getName(), "V");
    EXPECT_TRUE(ui.getOutputMeter().isSliderShown());

    EXPECT_EQ(ui.getLoadButton().getTooltip(), "Load IR\nLoad your own impulse responses!");
    EXPECT_EQ(ui.getPictureButton().getTooltip(), "Image\nAdd an image of the space");
    EXPECT_EQ(ui.getControlsButton().getTooltip(), "Show Controls");
    EXPECT_EQ(ui.getBrowserButton().getTooltip(), "Show Browser");
}

TEST_F(HollowmereEditor, TheBrowserIsASearchLayoutOnTheReverbUnderTheAlert)
{
    auto h = makeInternalPlugin<H>();
    HollowmereUI ui(h.get());
    EditorWindow window(ui);
    auto& browser = ui.getBrowser();
    EXPECT_EQ(browser.getParentComponent(), &ui);
    EXPECT_EQ(browser.plugin, h.get());
    EXPECT_EQ(browser.getSearchParams()->productName, "Hollowmere");
    EXPECT_NEAR(browser.getAlpha(), 0.9f, 0.005f); // kept in 8 bits
    EXPECT_TRUE(ui.getBrowserButton().isVisible());

    // The alert covers the shown browser and the buttons over it.
    click(ui.getBrowserButton());
    ASSERT_TRUE(browser.isVisible());
    // Shown by hand, without any feedback. getComponentAt returns the frontmost visible component
    // at a point, so these checks prove the stacking order and not just the bounds.
    ui.getFeedbackAlert().setVisible(true);
    EXPECT_EQ(ui.getComponentAt(browser.getBounds().getCentre()), &ui.getFeedbackAlert());
    EXPECT_EQ(ui.getComponentAt(ui.getLoadButton().getBounds().getCentre()), &ui.getFeedbackAlert());
    ui.getFeedbackAlert().setVisible(false);
    // With the alert hidden, the point may fall on one of the browser's own children, so either
    // answer counts.
    auto* hit = ui.getComponentAt(browser.getBounds().getCentre());
    EXPECT_TRUE(hit == &browser || browser.isParentOf(hit));
}

TEST_F(HollowmereEditor, KnobPanelRowsAndColumn)
{
    auto h = makeInternalPlugin<H>();
    HollowmereUI ui(h.get());
    auto& panel = ui.getParamPanel();
    ASSERT_EQ(panel.getNumSliders(), (int) H::numParams);
    // Three rows 65 high with 4 between them reach 138 + 65 + 4 = 207, where the column of 52
    // pixel knobs begins, stacked without gaps and centred at 4 + (107 - 52) / 2 = 31 in whole
    // pixels. The last slider gets no space. The table is indexed by slider, so a new parameter
    // needs a new entry here.
    const juce::Rectangle<int> expected[] = {{4, 0, 107, 65}, {4, 69, 107, 65}, {4, 138, 107, 65}, {31, 207, 52, 52}, {31, 259, 52, 52}, {31, 311, 52, 52}, {31, 363, 52, 52}, {}};
    for (int i = 0; i < panel.getNumSliders(); ++i)
    {
        EXPECT_EQ(panel.getSlider(i)->getMidiParam(), h->getMidiParam(i)) << i;
        EXPECT_TRUE(panel.getSlider(i)->forceKnob) << i;
        EXPECT_EQ(panel.getSlider(i)->getBounds(), expected[i]) << i;
    }
}

TEST_F(HollowmereEditor, AdministratorToolsShowOnlyWithTheDebugView)
{
    struct Row
    {
        bool admin, debug, pictureButtonShown;
    } rows[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& row : rows)
    {
        // Set before the reverb and the editor are made in each pass, because being an
        // administrator decides whether the curve is built at all.
        setAdministrator(row.admin);
        sharedData().debugUI = row.debug;
        auto h = makeInternalPlugin<H>();
        HollowmereUI ui(h.get());
        EditorWindow window(ui);
        EXPECT_EQ(ui.isAdministratorView(), row.admin);
        EXPECT_EQ(ui.getPictureButton().isVisible(), row.pictureButtonShown) << row.admin << row.debug;
        if (row.pictureButtonShown)
            EXPECT_EQ(ui.getPictureButton().getBounds(), juce::Rectangle<int>(320, 426, 30, 30));
        if (auto* tone = ui.getToneEditor())
        {
            EXPECT_TRUE(row.admin);
            EXPECT_EQ(tone->isVisible(), row.pictureButtonShown);
        }

        // The compressor's transfer curve: built for administrators only, on the reverb's own
        // compressor, shown with the debug view in the lower left.
        auto* curve = ui.getTransferCurve();
        EXPECT_EQ(curve != nullptr, row.admin) << row.admin << row.debug;
        if (curve == nullptr)
            continue;
        EXPECT_EQ(curve->getParentComponent(), &ui);
        EXPECT_EQ(curve->isVisible(), row.pictureButtonShown) << row.debug;
        if (!row.pictureButtonShown)
            continue;
        EXPECT_EQ(curve->getBounds(), juce::Rectangle<int>(100, 360, 100, 100));
        // Painting the curve is what advances its read position, so a first snapshot takes up
        // anything already waiting. Two levels in each queue then move it by two, not four: one
        // from the detector and one from the output make a single step.
        snapshot(*curve);
        const int before = curve->getReadPosition();
        for (auto* queue : {h->compressor.detectorLevelQueue.get(), h->compressor.outputLevelQueue.get()})
            for (float level : {0.25f, 0.25f})
                queue->writeTo(&level, 1);
        snapshot(*curve);
        EXPECT_EQ(curve->getReadPosition(), before + 2);
        // Pressing at a height sets the threshold to the level drawn there. It is read while the
        // button is still down, so the change must not wait for the release.
        Mouse::down(*curve, {50.0f, 30.0f});
        EXPECT_NEAR(h->compressor.getMidiParam(CompressorProcessor::thresholdIndex)->getParamValue(), curve->get_dB_for_Y(30.0f), 0.05f);
        Mouse::up(*curve, {50.0f, 30.0f});
    }
    // The flag lives in the shared object and this fixture's own TearDown does not reset it, so a
    // later test could open with the debug view.
    sharedData().debugUI = false;
}

TEST_F(HollowmereEditor, LocalPicturesAreTriedInTheirOrderByPresetName)
{
    auto h = makeInternalPlugin<H>();
    HollowmereUI ui(h.get());
    h->setPresetProperty("preset_name", "Big Room");
    const auto folder = HollowmereUI::localPictureFolder();
    // Listed in the order they are looked for; the space in Big Room is dropped for the file name.
    // The endings jpg and JPG are two separate files here, so the test needs a file system that
    // tells case apart.
    const struct
    {
        const char* name;
        juce::Colour colour;
    } files[] = {{"BigRoom.png", juce::Colours::teal}, {"BigRoom.jpeg", juce::Colours::orange}, {"BigRoom.jpg", juce::Colours::purple}, {"BigRoom.JPG", juce::Colours::yellow}};
    for (const auto& f : files)
        picture(folder.getChildFile(f.name), f.colour);

    // Each file found in turn as the ones before it go.
    for (const auto& f : files)
    {
        ui.showClipInfo(juce::ValueTree("response"));
        EXPECT_EQ(ui.getShownPictureFile(), folder.getChildFile(f.name));
        EXPECT_TRUE(showsColour(ui, f.colour)) << f.name;
        folder.getChildFile(f.name).deleteFile();
    }
    ui.showLocalPicture();
    EXPECT_EQ(ui.getShownPictureFile(), juce::File());
    EXPECT_FALSE(ui.getPicture().getSourceImage().isValid());

    // A name that would leave the folder finds nothing.
    EXPECT_EQ(HollowmereUI::findLocalPicture("../30"), juce::File());
}

TEST_F(HollowmereEditor, ThumbnailLinkShowsTheCachedFileOrWaitsForItsDownload)
{
    auto h = makeInternalPlugin<H>();
    HollowmereUI ui(h.get());
    const juce::String link = "http://127.0.0.1:9/media/thumbs/hall-7.png";
    // The cache repeats the link's path under the download directory. A copy from an earlier run
    // would let the first half find the picture at once, so it is deleted.
    const auto cached = downloadDirectory().getChildFile("media/thumbs/hall-7.png");
    cached.deleteFile();

    juce::ValueTree reply("response");
    reply.setProperty("thumb_link", link, nullptr);
    ui.showClipInfo(reply);
    EXPECT_EQ(ui.getPicture().getImageURL(), link);
    EXPECT_EQ(ui.getShownPictureFile(), juce::File());
    EXPECT_FALSE(ui.getPicture().getSourceImage().isValid());
    EXPECT_FALSE(h->getCurrentMetadata().hasProperty("thumb_fileName"));

    // Writing the file where the download would put it lets the same reply succeed. The preset
    // then keeps the bare file name, without the folders media/thumbs.
    picture(cached, juce::Colours::orange);
    ui.showClipInfo(reply);
    EXPECT_EQ(ui.getShownPictureFile(), cached);
    EXPECT_TRUE(showsColour(ui, juce::Colours::orange));
    // The box forgets the link, so the same link later is not taken for the picture it has.
    EXPECT_EQ(ui.getPicture().getImageURL(), juce::String());
    EXPECT_EQ(h->getPresetProperty("thumb_fileName", {}).toString(), "hall-7.png");
}

TEST_F(HollowmereEditor, ImpulseFilesAsTheChooserGivesThem)
{
    for (bool admin : {false, true})
    {
        setAdministrator(admin);
        presetDir().getChildFile("Hollowmere").deleteRecursively();
        auto h = newReverb();
        HollowmereUI ui(h.get());
        // The id marks the preset as a known one. A refused file must leave it, while an accepted
        // impulse must drop it, since the result is no longer that preset.
        h->setPresetProperty("id", 77);
        const auto defaultImpulse = h->convolution.getImpulseFile();

        // Ignored: no file, and a file of another kind.
        ui.loadImpulseFile({});
        // A file that exists but has the wrong extension, so the refusal cannot come from its
        // absence.
        auto text = irtest::scratchFolder().getChildFile("notes.txt");
        text.replaceWithText("not audio");
        ui.loadImpulseFile(text);
        EXPECT_EQ(h->convolution.getImpulseFile(), defaultImpulse);
        EXPECT_EQ((int) h->getPresetProperty("id", -1), 77);

        // Hall.AIFF: the extension test ignores case.
        juce::AudioBuffer<float> samples(1, 400);
        const auto noise = irtest::decayingNoise(400, 9);
        samples.copyFrom(0, 0, noise.data(), 400);
        const auto aiff = irtest::scratchFolder().getChildFile("Hall.AIFF");
        aiff.deleteFile();
        {
            // The writer owns the stream once it is made. Its destructor completes the header and
            // closes the file, so this block must end before the editor loads the impulse.
            juce::AiffAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(new juce::FileOutputStream(aiff), rate, 1, 24, {}, 0));
            ASSERT_NE(writer, nullptr);
            writer->writeFromAudioSampleBuffer(samples, 0, 400);
        }
        ui.loadImpulseFile(aiff);
        EXPECT_EQ(h->convolution.getImpulseFile(), aiff);
        EXPECT_EQ(h->getPresetProperty("name", {}).toString(), "Hall");
        EXPECT_EQ(h->getPresetProperty("preset_name", {}).toString(), "Hall");
        EXPECT_EQ(h->getPresetProperty("product_name", {}).toString(), "Hollowmere");
        EXPECT_FLOAT_EQ((float) h->getPresetProperty("product_version", 0.0f), h->getPlugVersion());
        EXPECT_FALSE(h->getCurrentMetadata().hasProperty("id"));

        // Only an administrator's new impulse becomes a saved preset.
        const auto saved = presetDir().getChildFile("Hollowmere").findChildFiles(juce::File::findFiles, true, "Hall.fx");
        EXPECT_EQ(saved.size(), admin ? 1 : 0) << admin;
    }
}

TEST_F(HollowmereEditor, ChoosersCarryTheirTitlesAndPatternsAndPicturesShow)
{
    setAdministrator(true);
    sharedData().debugUI = true;
    auto h = makeInternalPlugin<H>();
    HollowmereUI ui(h.get());
    EditorWindow window(ui);

    // The load button is shown together with the browser, so the browser has to be opened first.
    click(ui.getBrowserButton());
    click(ui.getLoadButton());
    ASSERT_NE(ui.getFileChooser(), nullptr);
    EXPECT_EQ(ui.getChooserTitle(), "Load Impulse Response");
    EXPECT_EQ(ui.getChooserPatterns(), "*.wav;*.aif;*.aiff;*.mp3");

    click(ui.getPictureButton());
    EXPECT_EQ(ui.getChooserPatterns(), "*.png;*.jpeg;*.jpg");

    const auto room = picture(irtest::scratchFolder().getChildFile("Room.JPEG"), juce::Colours::purple);
    ui.loadImage(room);
    EXPECT_EQ(ui.getPicture().getImageURL(), room.getFullPathName());
    EXPECT_TRUE(showsColour(ui, juce::Colours::purple));
    const auto other = irtest::scratchFolder().getChildFile("Room.gif");
    other.replaceWithText("GIF89a");
    ui.loadImage(other);
    EXPECT_EQ(ui.getShownPictureFile(), room);
    EXPECT_TRUE(showsColour(ui, juce::Colours::purple));
    sharedData().debugUI = false;
}

TEST_F(HollowmereEditor, MissingImpulseFileShowsNotLoaded)
{
    auto h = newReverb();
    const auto file = impulse("going-away.wav");
    ASSERT_TRUE(h->loadImpulseFromFile(file));
    HollowmereUI ui(h.get());
    EditorWindow window(ui);

    // Centred in 920 by 460, with 260 pixels on either side and 210 above and below.
    const juce::Rectangle<int> veil(260, 210, 400, 40);
    const auto orange = juce::Colours::darkorange;
    EXPECT_EQ(countColour(snapshot(ui), veil, orange, 40), 0);
    // Nothing tells the editor and no messages run before the next snapshot, so the paint itself
    // has to notice that the file has gone.
    file.deleteFile();
    EXPECT_GT(countColour(snapshot(ui), veil, orange, 40), 40);
}

TEST_F(HollowmereEditor, FeedbackAlertAppearsAndAClickClearsIt)
{
    auto h = newReverb();
    ASSERT_TRUE(h->loadImpulseFromFile(impulse("hm-ui-feedback.wav", 5)));
    h->prepareToPlay(rate, 512);
    h->getMidiParam(H::mixIndex)->setValue(0.0f);
    HollowmereUI ui(h.get());
    EditorWindow window(ui);
    auto& alert = ui.getFeedbackAlert();
    EXPECT_EQ(alert.getTimerInterval(), 333);
    EXPECT_FALSE(alert.isVisible());

    // A peak of 10 is 20 dB over full scale, and 4800 samples are a tenth of a second. This raises
    // the flag in the processor; the alert shows it at a later timer tick.
    fxtest::runThrough(*h, fxtest::sine(2, 4800, 200.0, rate, 10.0f), 512);
    ASSERT_TRUE(h->isFeedbackFlagged());
    // Two seconds allow about six ticks of 333 ms, so a slow machine has several chances to show
    // the alert.
    ASSERT_TRUE(pumpUntil([&alert]
                          { return alert.isVisible(); },
                          2000));
    const auto shot = snapshot(ui);
    EXPECT_GT(countColour(shot, {260, 215, 400, 30}, juce::Colours::darkorange, 40), 40);
    // The meter glows and is shown while the level is lowered.
    EXPECT_NE(ui.getOutputMeter().getComponentEffect(), nullptr);
    // The controls button is not clicked in this test, so the alert's state alone has brought the
    // meter up.
    EXPECT_TRUE(ui.getOutputMeter().isVisible());

    Mouse::click(alert, {100.0f, 100.0f});
    EXPECT_FALSE(h->isFeedbackFlagged());
    EXPECT_FALSE(alert.isVisible());
    // Longer than two ticks, 666 ms, so a flag that was still set would have brought the alert
    // back.
    pump(700);
    EXPECT_FALSE(alert.isVisible());
    snapshot(ui);
    EXPECT_EQ(ui.getOutputMeter().getComponentEffect(), nullptr);
}
