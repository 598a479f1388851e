/*
 * Checks that the vocoder's three knobs keep fixed places whatever the window size or parameter
 * values, and when a change message makes the editor lay itself out. Both tests rely on the
 * editor's layout counter, which tells a layout that changed nothing from one that did not happen.
 * The editor is a local of each test and so is destroyed before TearDown releases the processor.
 */
#include "effects/editors/EffectEditorTestSupport.h"

#include "effects/spectral/VocoderProcessor.h"
#include "effects/spectral/VocoderUI.h"
#include "framework/InternalPluginInstance.h"
#include "ui/editor/AP_Editor.h"

using namespace ovlin::test;

namespace
{
class VocoderEditor : public EffectEditorTest
{
protected:
    void SetUp() override
    {
        EffectEditorTest::SetUp();
        vocoder = makeInternalPlugin<Vocoder>();
        vocoder->loadDefaultPresetOnPrepare = false;
    }
    void TearDown() override
    {
        vocoder.reset();
        EffectEditorTest::TearDown();
    }
    std::unique_ptr<Vocoder> vocoder;
};

TEST_F(VocoderEditor, TheFrameHoldsThreeKnobsInOneRowAtFixedPlaces)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(vocoder->createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);

    std::unique_ptr<VocoderUI> ui(dynamic_cast<VocoderUI*>(vocoder->createNativeUI()));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    const auto& knobs = ui->getSliders();
    ASSERT_EQ(knobs.size(), 3);
    // The steps are uneven, 110 px and then 120 px, so the places cannot be computed from one
    // spacing.
    const juce::Rectangle<int> places[] = {{10, 10, 80, 80}, {120, 10, 80, 80}, {240, 10, 80, 80}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(knobs[i]->getBounds(), places[i]) << i;
        // Knob order must equal parameter order.
        EXPECT_EQ(knobs[i]->getMidiParam(), vocoder->getMidiParam(i)) << i;
        EXPECT_TRUE(knobs[i]->isVisible());
    }

    // The processor's state never moves anything, whatever size the frame gives the editor. Each
    // size differs from the one before, so each lays the knobs out again.
    vocoder->getMidiParam(Vocoder::pitchShiftIndex)->setParamValue(12.0f);
    vocoder->getMidiParam(Vocoder::pitchShift2Index)->setParamValue(-7.0f);
    // The editor already has 600 x 250, so that size comes last; JUCE does not call resized() for
    // an unchanged size.
    for (auto size : {juce::Point<int>(720, 300), juce::Point<int>(400, 120), juce::Point<int>(600, 250)})
    {
        SCOPED_TRACE(size.toString());
        const int layoutsBefore = ui->getLayoutCount();
        ui->setSize(size.x, size.y);
        ASSERT_GT(ui->getLayoutCount(), layoutsBefore) << "the editor was laid out again";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(knobs[i]->getBounds(), places[i]) << i;
    }
}

TEST_F(VocoderEditor, ChangeMessagesLayOutOnlyOnceTheWindowIsUpAndTheInterfaceAlive)
{
    std::unique_ptr<VocoderUI> ui(dynamic_cast<VocoderUI*>(vocoder->createNativeUI()));
    ASSERT_NE(ui, nullptr);
    const int before = ui->getLayoutCount();

    // No native window yet.
    vocoder->sendChangeMessage();
    // Change messages arrive through the message loop, so it has to run before the unchanged count
    // means anything.
    pump(30);
    EXPECT_EQ(ui->getLayoutCount(), before);

    showOnDesktop(*ui);
    // Counted after showing, since that may itself cause a layout.
    const int shown = ui->getLayoutCount();
    sharedData().uiAlive = false;
    // Called directly, so the count can be compared at once without waiting for a message.
    ui->changeListenerCallback(vocoder.get());
    EXPECT_EQ(ui->getLayoutCount(), shown);

    sharedData().uiAlive = true;
    vocoder->sendChangeMessage();
    EXPECT_TRUE(pumpUntil([&]
                          { return ui->getLayoutCount() > shown; }));
    ui->removeFromDesktop();
}
} // namespace
