// The picture sheet of the reverb, convolution and saturator editors (effect-editors-40.png in the
// pictures folder), for a person to look at. Each editor's picture is checked as it goes on the
// sheet: the editor and its panels drawn, its labels inside their boxes, the panels each case
// opens (parameters and browser, the administrator's curve, the feedback alert) drawn where they
// lie, and the picture placed on the sheet unchanged.

#include "EditorsTestSupport.h"

#include "effects/editors/EditorSheetChecks.h"

#include "../spectral/ImpulseTestSupport.h"

#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/KelvaneProcessorUI.h"
#include "effects/distortion/OverdriveProcessor.h"
#include "effects/distortion/OverdriveUI.h"
#include "effects/spectral/FIRImpulseFilterUI.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/HollowmereUI.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/Reverb_Editor.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using namespace ovlin::test::sheets;

namespace
{
class EffectEditorsPicture : public EditorTest
{
};

// A picture of a "space": a vertical gradient with a few lit windows.
juce::File roomPicture(const juce::File& file)
{
    juce::Image image(juce::Image::RGB, 460, 230, true);
    {
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a4a66), 0.0f, 0.0f, juce::Colour(0xff1a1410), 0.0f, 230.0f, false));
        g.fillAll();
        g.setColour(juce::Colour(0xffd8c080).withAlpha(0.8f));
        for (int i = 0; i < 6; ++i)
            g.fillRect(40 + i * 70, 50, 30, 70);
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}
} // namespace

TEST_F(EffectEditorsPicture, SheetOfTheEditors)
{
    const auto impulse = irtest::writeWav(irtest::scratchFolder().getChildFile("sheet-impulse.wav"), irtest::decayingNoise(6000, 4), 48000.0);
    roomPicture(HollowmereUI::localPictureFolder().getChildFile("BigRoom.png"));

    auto reverb = makeInternalPlugin<HollowmereProcessor>();
    ASSERT_TRUE(reverb->loadImpulseFromFile(impulse));
    reverb->setPresetProperty("preset_name", "Big Room");
    HollowmereUI open(reverb.get());
    open.showLocalPicture();
    {
        EditorWindow window(open);
        Mouse::click(open.getControlsButton(), {12.0f, 12.0f});
        Mouse::click(open.getBrowserButton(), {10.0f, 10.0f});
        pump(50);
    }
    // On the display the preset without an asset cleared the picture; the sheet shows it anyway.
    open.showLocalPicture();
    ASSERT_TRUE(open.getParamPanel().isVisible());
    ASSERT_TRUE(open.getBrowser().isVisible());

    // An administrator's debug view: the picture button, the compressor's curve and the tone
    // equaliser's editor.
    sharedData().getUserData().setProperty("id", "4242", nullptr);
    sharedData().setAdminUserIds({"4242"});
    sharedData().debugUI = true;
    auto adminReverb = makeInternalPlugin<HollowmereProcessor>();
    ASSERT_TRUE(adminReverb->loadImpulseFromFile(impulse));
    adminReverb->setPresetProperty("preset_name", "Big Room");
    HollowmereUI admin(adminReverb.get());
    admin.showLocalPicture();
    sharedData().getUserData().setProperty("id", "", nullptr);
    sharedData().setAdminUserIds({});
    ASSERT_NE(admin.getTransferCurve(), nullptr);
    ASSERT_TRUE(admin.getTransferCurve()->isVisible());

    // A second reverb whose impulse file has gone and whose output was silenced.
    const auto gone = irtest::writeWav(irtest::scratchFolder().getChildFile("sheet-gone.wav"), irtest::decayingNoise(400, 5), 48000.0);
    auto silenced = makeInternalPlugin<HollowmereProcessor>();
    ASSERT_TRUE(silenced->loadImpulseFromFile(gone));
    silenced->prepareToPlay(48000.0, 512);
    silenced->getMidiParam(HollowmereProcessor::mixIndex)->setValue(0.0f);
    fxtest::runThrough(*silenced, fxtest::sine(2, 4800, 200.0, 48000.0, 10.0f), 512);
    ASSERT_TRUE(silenced->isFeedbackFlagged());
    gone.deleteFile();
    HollowmereUI alerted(silenced.get());
    alerted.getFeedbackAlert().timerCallback();
    ASSERT_TRUE(alerted.getFeedbackAlert().isVisible());

    auto convolution = makeInternalPlugin<ConvolutionProcessor>();
    ASSERT_TRUE(convolution->loadImpulseFromFile(impulse));
    FIRImpulseFilterUI small(convolution.get());

    auto saturator = makeInternalPlugin<KelvaneProcessor>();
    KelvaneProcessorUI::applyLook();
    KelvaneProcessorUI saturatorUI(saturator.get());

    auto drive = makeInternalPlugin<OverdriveProcessor>();
    drive->prepareToPlay(48000.0, 512);
    drive->enabledParam.setParamValue(1.0f);
    drive->getMidiParam(OverdriveProcessor::firstDistIndex)->setValue(0.5f);
    OverdriveUI::applyLook();
    OverdriveUI driveUI(drive.get());
    {
        EditorWindow window(driveUI);
        for (int i = 0; i < 8; ++i)
        {
            fxtest::runThrough(*drive, fxtest::sine(2, 512, 220.0, 48000.0, 0.6f), 512);
            pump(20);
        }
    }

    auto reverb2 = makeInternalPlugin<ReverbProcessor>();
    reverb2->prepareToPlay(48000.0, 512);
    reverb2->filter.getMidiParam(0)->setValue(1.0f);
    std::unique_ptr<juce::Component> reverbUI(reverb2->createNativeUI());
    // Kept on the display until its picture is taken: the graphs draw only while shown.
    EditorWindow reverbWindow(*reverbUI);
    auto* reverbEditor = dynamic_cast<Reverb_Editor*>(reverbUI.get());
    for (int i = 0; i < 8; ++i)
    {
        fxtest::runThrough(*reverb2, fxtest::sine(2, 512, 440.0, 48000.0, 0.3f), 512);
        pump(20);
    }
    reverbEditor->refreshUI();
    reverbEditor->getFilterGraph().refreshUI();
    pumpUntil([reverbEditor]
              { return reverbEditor->getFilterGraph().getPictureCount() > 0; },
              3000);
    pump(100);

    const int gap = 10, width = 920 + 2 * gap, height = 460 * 3 + 280 + 120 + 220 + 200 + 8 * gap;
    PictureSheet sheet;
    sheet.setSize(width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        g.fillAll(look->findColour(StyleSheet::backgroundColourId));
        auto place = [&g, &image](juce::Component& c, int x, int y)
        {
            SCOPED_TRACE(juce::String(typeid(c).name()) + " at " + juce::Point<int>(x, y).toString());
            const auto picture = snapshot(c);
            expectEditorDrawn(c, picture, 2);
            g.drawImageAt(picture, x, y);
            EXPECT_TRUE(placedOnSheet(image, picture, {x, y}));
            return picture;
        };
        KelvaneProcessorUI::applyLook();
        const int top = 3 * 460 + gap;
        place(saturatorUI, gap, top + 3 * gap);
        place(small, gap, top + 280 + 4 * gap);
        OverdriveUI::applyLook();
        place(driveUI, gap, top + 280 + 120 + 5 * gap);
        place(*reverbUI, gap, top + 280 + 120 + 220 + 6 * gap);
        // The reverb's own scheme for its two pictures.
        look->buildColors(juce::Colour(32, 37, 48).withBrightness(0.1f));
        look->refreshComponentColors();
        const auto openPicture = place(open, gap, gap);
        for (juce::Component* panel : {(juce::Component*) &open.getParamPanel(), (juce::Component*) &open.getBrowser()})
            EXPECT_TRUE(isDrawn(openPicture, boundsIn(open, *panel), 200)) << typeid(*panel).name();
        const auto alertedPicture = place(alerted, gap, 460 + 2 * gap);
        EXPECT_TRUE(isDrawn(alertedPicture, boundsIn(alerted, alerted.getFeedbackAlert()), 50)) << "the feedback alert";
        const auto adminPicture = place(admin, gap, 2 * 460 + 3 * gap);
        EXPECT_TRUE(isDrawn(adminPicture, boundsIn(admin, *admin.getTransferCurve()), 100)) << "the administrator's transfer curve";
    }
    sharedData().debugUI = false;
    const auto file = picturesFolder().getChildFile("effect-editors-40.png");
    ASSERT_TRUE(writePng(image, file));
    EXPECT_TRUE(file.existsAsFile());
}
