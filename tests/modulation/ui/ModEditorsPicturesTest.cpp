/*
 * Renders the modulator editors to one PNG sheet and checks every picture on the way. For each
 * shot the modulator is opened in slot 0, coloured, prepared by its own lambda and fed audio, and
 * only then is the slot drawn under its caption. Two envelope panels without a slot follow at the
 * bottom, and the sheet is written last. The sample counter is shared by all audio runs of a test,
 * so the sine continues from one shot to the next.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/SeqMod.h"
#include "modulation/ui/EnvFollModUI.h"
#include "common/PictureChecks.h"

#include <cmath>

using namespace ovlin::test;
namespace pictures = ovlin::test::pictures;

namespace
{
class ModEditorsPicturesTest : public ModEditorTest
{
protected:
    // The MIDI buffer is taken by value because it is cleared after the first block: the events
    // sound once and the caller's buffer keeps its contents.
    void runSine(int blocks, float amplitude, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer(2, 64);
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is refilled for every block, since processBlock works in place and may
            // have changed the samples of the last one.
            for (int i = 0; i < 64; ++i)
            {
                const float v = amplitude * (float) std::sin((double) phase++ * 0.0575);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            sharedData().getPlayHead().advance(64, 48000.0);
            processor.processBlock(buffer, midi);
            midi.clear();
        }
    }

    // Counts samples across calls, so a new run carries on the wave where the last one ended
    // instead of jumping back to zero.
    long phase = 0;
};

juce::File sheetFile()
{
    // Starts from the folder of the executable and goes one level up: a program in build/bin
    // writes to build/ui-pictures/mod-editors.png.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("ui-pictures")
        .getChildFile("mod-editors.png");
}

// Draws the component's picture under its caption onto the sheet and checks both: the picture
// is drawn and not one flat colour, its labels are inked and fit, the caption is written in its
// box and fits it. Returns the picture.
juce::Image drawAt(juce::Image& sheet, juce::Component& c, int x, int y, const juce::String& caption)
{
    const auto image = c.createComponentSnapshot(c.getLocalBounds(), false);
    EXPECT_TRUE(pictures::isDrawn(image, image.getBounds(), 200)) << caption;
    pictures::expectLabelsFit(c, image, {.inside = false});
    // Copied before the caption is written, so the check below can tell the text's pixels from
    // what the sheet already held. The box ends at y - 2, just above the picture.
    const auto before = sheet.createCopy();
    const juce::Rectangle<int> box(x, y - 16, 300, 14);
    {
        juce::Graphics g(sheet);
        g.setColour(juce::Colours::white.withAlpha(0.8f));
        g.setFont(12.0f);
        g.drawText(caption, box, juce::Justification::left);
        g.drawImageAt(image, x, y);
    }
    expectCaptionDrawn(before, sheet, box, caption, juce::Font(12.0f));
    return image;
}
} // namespace

TEST_F(ModEditorsPicturesTest, SheetOfEveryModulatorEditorInItsSlotAndTheEnvelopePanel)
{
    juce::Image sheet(juce::Image::ARGB, 1100, 760, true);
    sheet.clear(sheet.getBounds(), juce::Colour(0xff101418));

    struct Shot
    {
        AutoMod::MOD_TYPE kind;
        const char* caption;
        std::function<void(AutoMod&)> prepare;
    };
    const Shot shots[] = {
        {AutoMod::EMPTY, "Blank slot: kind chooser", [](AutoMod&) {}},
        {AutoMod::LFO, "LFO: wave, rate and depth by drag", [](AutoMod&) {}},
        {AutoMod::ADSR, "ADSR: in its decay, trigger -30 dB",
         [this](AutoMod& m)
         {
             auto& a = dynamic_cast<ADSRMod&>(m);
             a.attackParam->setParamValue(40.0f);
             a.decayParam->setParamValue(300.0f);
             a.releaseSlopeParam->setParamValue(-60.0f);
             // 20 * log10(0.0316) is about -30 dB, the figure in the caption.
             a.triggerLevel = 0.0316f;
             juce::MidiBuffer on;
             on.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
             // 50 blocks of 64 samples are about 67 ms at 48 kHz, past the 40 ms attack. The 30
             // silent blocks that follow bring it to about 107 ms, still well inside the 300 ms
             // decay.
             runSine(50, 0.0f, on);
         }},
        {AutoMod::ENV_FOLLOW, "Envelope follower: a burst, window -48..-6 dB",
         [this](AutoMod& m)
         {
             auto& f = dynamic_cast<EnvFollMod&>(m);
             f.envRange_min = -48.0f;
             f.envRange_max = -6.0f;
         }},
        {AutoMod::SEQ, "Step sequencer: a drawn ramp",
         [](AutoMod& m)
         {
             auto& s = dynamic_cast<SeqMod&>(m);
             // The half step puts each position in the middle of its sixteenth, from 0.03125 for k
             // = 0 to 0.96875 for k = 15, away from the edges where rounding could pick a
             // neighbour.
             for (int k = 0; k < 16; ++k)
                 s.setAutomationData(((float) k + 0.5f) / 16.0f, std::sin((float) k * 0.6f));
         }},
        {AutoMod::CURVE, "Curve: three nodes, playhead",
         [](AutoMod& m)
         {
             auto& c = dynamic_cast<CurveMod&>(m).getCurve();
             c.addNode(0.5f, 0.9f, 1, 0.3f);
             c.refreshCurve(0.0f, 1.0f);
         }},
        {AutoMod::AUDIO, "Audio: main input at -6 dB, shape 40",
         [](AutoMod& m)
         { dynamic_cast<AudioMod&>(m).shapeParam->setParamValue(40.0f); }},
    };

    int i = 0;
    for (const auto& shot : shots)
    {
        auto mod = openKind(shot.kind);
        // Hues run from 0 to 6/7, so the seven shots differ; a hue of 1 would be the red of the
        // first again.
        mod->colour = juce::Colour::fromHSV((float) i / 7.0f, 0.7f, 0.9f, 1.0f);
        if (shot.kind == AutoMod::AUDIO)
            mod->addLink(processor.getMidiParam(4), 0.8f);
        shot.prepare(*mod);
        // The ADSR gets silence because a sine of 0.5 lies above its trigger level of 0.0316, and
        // the note alone is meant to play the envelope.
        runSine(30, shot.kind == AutoMod::ADSR ? 0.0f : 0.5f);
        auto* slot = strip().getSlot(0);
        ASSERT_NE(slot->getEditor(), nullptr) << shot.caption;
        ASSERT_EQ(slot->getEditor()->getWidth(), 242);
        ASSERT_EQ(slot->getEditor()->getHeight(), 126);
        // Ninety rounds of two blocks and one paint: rounds 21 to 59 are loud and the others
        // quiet, so the burst has a quiet stretch on both sides.
        if (auto* follower = dynamic_cast<EnvFollModUI*>(slot->getEditor()))
            for (int r = 0; r < 90; ++r)
            {
                runSine(2, r > 20 && r < 60 ? 0.5f : 0.02f);
                paintInto(follower->getGraph());
            }
        pump(120);
        // Four pictures to a row: shot 5 lands in column 1 of row 1, at x = 290 and y = 220. The
        // second row starts high enough to leave room for the panels at y = 440.
        const auto picture = drawAt(sheet, *slot, 20 + (i % 4) * 270, 30 + (i / 4) * 190, shot.caption);
        // The editor fills its slot: it is drawn, and not only the slot's frame around it.
        EXPECT_TRUE(pictures::isDrawn(picture, pictures::boundsIn(*slot, *slot->getEditor()), 200)) << shot.caption;
        ++i;
    }

    // The panels get a raw pointer, so the owning pointer is declared first and is destroyed after
    // them.
    AutoMod::Ptr env = new ADSRMod();
    ADSR_ControlUI tall(dynamic_cast<ADSRMod*>(env.get()));
    tall.setSize(150, 200);
    ADSR_ControlUI low(dynamic_cast<ADSRMod*>(env.get()));
    low.setSize(150, 100);
    drawAt(sheet, tall, 20, 440, "ADSR_ControlUI 150 x 200");
    drawAt(sheet, low, 200, 440, "ADSR_ControlUI 150 x 100");

    ASSERT_TRUE(writePng(sheet, sheetFile()));
    EXPECT_TRUE(sheetFile().existsAsFile());
}
