// The editors of the stutter, the grain effect and the glitch machine's capture view: layout,
// switches, the measure pad through real mouse events, the incremental envelope and the capture
// view's drawings; and a picture sheet (look-pictures/rhythmic-editors.png beside the binary).

#include "common/LabelsAtRest.h"
#include "effects/editors/EditorSheetChecks.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "ui/look/kit/KitTestSupport.h"

#include "effects/time/GlitchMachineUI.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/GrainUI.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/RingModUI.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/StutterUI.h"
#include "effects/time/StutterViewerUI.h"
#include "modulation/WaveGenMod.h"
#include "ui/editor/AP_Editor.h"

#include <thread>

using namespace ovlin::test;
using namespace timefx_test;

namespace
{
// The sample counts, column widths and ring lengths expected below follow from this rate: at 120
// BPM a 4/4 measure lasts 2 s, which makes 2 x 96000 samples.
constexpr double rate = 96000.0;
constexpr int block = 512;

// Runs `input` through a master effect, moving the test's transport along (or not, to hold it).
void runMaster(InternalPlugin& p, HostTransport& transport, const juce::AudioBuffer<float>& input, bool advance = true)
{
    // The effect works in place, so it gets a copy and the caller's input stays as it was.
    juce::AudioBuffer<float> out(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        // The last piece may be shorter than a block: 0.05 s is 4800 samples, which makes nine
        // blocks of 512 and one of 192.
        const int n = juce::jmin(block, out.getNumSamples() - start);
        // This buffer only refers to the samples of `out` from `start` on, so nothing is copied
        // and the effect writes straight into `out`.
        juce::AudioBuffer<float> piece(out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock(piece, midi);
        // The transport moves after the block has run, so the effect sees the position of the
        // block's first sample. Without the move the effect still processes audio, but at a
        // position that stands still.
        if (advance)
            transport.samples += n;
    }
}

// An effect of `Effect`'s kind as the master, prepared at 96 kHz with a playing 120 BPM 4/4
// transport: one measure is 192000 of its samples.
template <typename Effect>
struct MasterEffect
{
    // The order matters: the transport has its rate, the preset loading is off, and the master
    // role and the play head are set before prepareToPlay runs, so that preparation already finds
    // all of them. The grain effect is constructed directly, the others are made from their type
    // id.
    MasterEffect()
    {
        transport.rate = rate;
        if constexpr (std::is_same_v<Effect, GrainProcessor>)
            owned = std::make_unique<GrainProcessor>();
        else
            owned = makeEffect(Effect::typeId);
        owned->loadDefaultPresetOnPrepare = false;
        // This is a second, typed pointer to the object that `owned` holds; it must not be deleted
        // and is valid only as long as `owned` is.
        effect = dynamic_cast<Effect*>(owned.get());
        owned->setAsMasterProcessor();
        owned->setPlayHead(&transport);
        owned->prepareToPlay(rate, block);
    }
    // The processor keeps only a pointer to the transport, so it is detached before the members
    // go.
    ~MasterEffect() { owned->setPlayHead(nullptr); }

    // Makes a new 440 Hz stereo sine for each call and runs it through the effect. With `advance`
    // the transport moves on by the same time, so successive calls add up: 0.5 s and then 1.0 s
    // end at 1.5 s, three quarters of a measure. Without it the audio runs while the position
    // holds.
    void play(double seconds, float amplitude = 0.5f, bool advance = true)
    {
        runMaster(*owned, transport, sine(2, (int) (seconds * rate), 440.0, rate, amplitude), advance);
    }

    // Declared before `owned` and therefore destroyed after it, so the processor never outlives
    // the transport it points to.
    HostTransport transport;
    std::unique_ptr<InternalPlugin> owned;
    Effect* effect = nullptr;
};

class RhythmicEditors : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive = true;
        // The pad test reads the host's gesture flags directly after a mouse event, so the
        // gestures must reach the host without waiting for a later message. The setting is static
        // and applies to the parameters of every effect made here.
        MidiParam::setAsynchronousHostGestures(false);
    }
};

// A window on the shared display that never takes the keyboard focus (these tests need none, and
// the suites that do must keep it): mouse events reach the editors through its peer.
class DesktopWindow : public juce::Component
{
public:
    // The window is added to the desktop without style flags and the message loop runs for a
    // moment, so that it has a peer before a test sends it mouse events.
    DesktopWindow(int width, int height)
    {
        setSize(width, height);
        setTopLeftPosition(40, 40);
        setVisible(true);
        addToDesktop(0);
        pump(20);
    }
    // Detaches the children without deleting them. They belong to the tests, and some are declared
    // before the window and so destroyed after it.
    ~DesktopWindow() override { removeAllChildren(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

// Compares lightness only and ignores the sign, so it tells that two pixels differ but not which
// is brighter.
float brightnessDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getPerceivedBrightness() - b.getPerceivedBrightness());
}

//==================================================================================================
// Layout

TEST_F(RhythmicEditors, StutterAndGrainEditorsPlaceWhatTheyShowAndHideTheRest)
{
    MasterEffect<StutterProcessor> stutter;
    MasterEffect<GrainProcessor> grain;
    StutterUI stutterUI(stutter.effect);
    GrainUI grainUI(grain.effect);
    ASSERT_EQ(stutterUI.getBounds(), juce::Rectangle<int>(0, 0, 700, 250));
    ASSERT_EQ(grainUI.getBounds(), juce::Rectangle<int>(0, 0, 700, 250));
    // The cases below index the knobs up to 9, so the counts must be right before any of them is
    // used.
    ASSERT_EQ(stutterUI.sliders.size(), StutterProcessor::numParams);
    ASSERT_EQ(grainUI.sliders.size(), GrainProcessor::numParams);

    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
        const char* label;
    };
    // Empty bounds mean that the editor makes the control but gives it no place. The visible knobs
    // stand 80 pixels apart from x = 150: knob 2 is at 150 and knob 7 at 150 + 5 x 80 = 550, while
    // the grain editor's knob 4 is at 150 + 2 x 80 = 310.
    const Case cases[] = {
        {&stutterUI.getViewer(), {4, 4, 632, 117}, "stutter viewer"},
        {&stutterUI.getStutterMeter(), {640, 0, 30, 187}, "stutters meter"},
        {&stutterUI.getThruMeter(), {670, 0, 30, 187}, "thru meter"},
        {&stutterUI.getGateButton(), {4, 129, 100, 25}, "stutter gate"},
        {&stutterUI.getDynamicsButton(), {4, 159, 100, 25}, "stutter dynamics"},
        {stutterUI.sliders[2], {150, 129, 80, 80}, "Size"},
        {stutterUI.sliders[7], {550, 129, 80, 80}, "Fade"},
        {stutterUI.sliders[0], {}, "trigger knob hidden"},
        {stutterUI.sliders[1], {}, "mix knob hidden"},
        {stutterUI.sliders[8], {}, "thru knob hidden"},
        {stutterUI.sliders[9], {}, "stutters knob hidden"},
        {&grainUI.getViewer(), {4, 4, 692, 117}, "grain viewer"},
        {&grainUI.getGateButton(), {4, 129, 100, 25}, "grain gate"},
        {&grainUI.getDynamicsButton(), {4, 159, 100, 25}, "grain dynamics"},
        {grainUI.sliders[4], {310, 129, 80, 80}, "Pitch"},
        {grainUI.sliders[6], {470, 129, 80, 80}, "Position"},
        {grainUI.sliders[0], {}, "grain trigger hidden"},
        {&grainUI.getRiaaButton(), {}, "RIAA never placed"},
        {&grainUI.getAaButton(), {}, "AA never placed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.component->getBounds(), c.bounds);
    }
    // Only knobs 2 to 7 have a place in the row, and each must drive the parameter with its own
    // index.
    for (int i = 2; i <= 7; ++i)
        EXPECT_EQ(stutterUI.sliders[i]->getMidiParam(), stutter.effect->getMidiParam(i));
    EXPECT_EQ(grainUI.getRiaaButton().getButtonText(), "RIAA");
    EXPECT_EQ(grainUI.getAaButton().getButtonText(), "AA");
    EXPECT_EQ(stutterUI.getThruMeter().getName(), "Thru");
    EXPECT_EQ(stutterUI.getStutterMeter().getName(), "Stutters");
    EXPECT_EQ(stutterUI.getThruMeter().getAudioNode(), &stutter.effect->thruNode);
    EXPECT_EQ(stutterUI.getStutterMeter().getAudioNode(), &stutter.effect->stutterNode);

    // A clone must match the size and be bound to the same processor's parameters, not to copies
    // of them.
    const auto copy = grainUI.clone();
    EXPECT_EQ(copy->getBounds(), grainUI.getBounds());
    EXPECT_EQ(copy->sliders[2]->getMidiParam(), grain.effect->getMidiParam(2));
}

TEST_F(RhythmicEditors, EffectsOpenTheirEditorsInTheFrame)
{
    MasterEffect<StutterProcessor> stutter;
    MasterEffect<GrainProcessor> grain;
    MasterEffect<GlitchProcessor> glitch;
    MasterEffect<RingModProcessor> ring;
    // The casts to the common base let effects of four different types stand in one initializer
    // list.
    for (InternalPlugin* p : {(InternalPlugin*) stutter.effect, (InternalPlugin*) grain.effect, (InternalPlugin*) glitch.effect, (InternalPlugin*) ring.effect})
    {
        SCOPED_TRACE(p->getName().toStdString());
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        auto* frame = dynamic_cast<AP_Editor*>(editor.get());
        ASSERT_NE(frame, nullptr);
        bool found = false;
        // Searches the frame's whole component tree, since the editor's depth inside the frame is
        // not fixed here. It is a std::function so that it can call itself. The glitch machine's
        // editor counts only at 900 x 380, the size the frame has to give it; for the others the
        // type is enough.
        std::function<void(juce::Component&)> find = [&](juce::Component& c)
        {
            found = found || dynamic_cast<StutterUI*>(&c) != nullptr || dynamic_cast<GrainUI*>(&c) != nullptr || dynamic_cast<RingModUI*>(&c) != nullptr || (dynamic_cast<GlitchMachineUI*>(&c) != nullptr && c.getWidth() == 900 && c.getHeight() == 380);
            for (auto* child : c.getChildren())
                find(*child);
        };
        find(*frame);
        EXPECT_TRUE(found);
        // The first editor is gone before the second is made, so the effect never has two at a
        // time here.
        editor.reset();
        // Open again: nothing is left behind that a second editor trips over.
        editor.reset(p->createEditor());
        EXPECT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
    }
}

//==================================================================================================
// Switches and the pad

TEST_F(RhythmicEditors, GateAndDynamicsSwitchesDriveTheProcessorsAtomics)
{
    MasterEffect<StutterProcessor> stutter;
    MasterEffect<GrainProcessor> grain;
    StutterUI stutterUI(stutter.effect);
    GrainUI grainUI(grain.effect);
    // The window is wide enough for both 700-pixel editors side by side, so neither covers the
    // other's buttons when the clicks arrive.
    DesktopWindow window(1400, 300);
    window.addAndMakeVisible(stutterUI);
    window.addAndMakeVisible(grainUI);
    grainUI.setTopLeftPosition(700, 0);

    struct Case
    {
        juce::TextButton* button;
        std::atomic<bool>* flag;
        std::atomic<float>* gateTarget;
        const char* label;
    };
    // The gate switches have a target that must open with them. The dynamics switches have none,
    // so their null pointer skips those steps.
    const Case cases[] = {
        {&stutterUI.getGateButton(), &stutter.effect->gateEnabled, &stutter.effect->gateTarget, "stutter gate"},
        {&stutterUI.getDynamicsButton(), &stutter.effect->dynamicsEnabled, nullptr, "stutter dynamics"},
        {&grainUI.getGateButton(), &grain.effect->gateEnabled, &grain.effect->gateTarget, "grain gate"},
        {&grainUI.getDynamicsButton(), &grain.effect->dynamicsEnabled, nullptr, "grain dynamics"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Closing the gate first makes the later check mean something: the value 1 can then come
        // only from the click.
        if (c.gateTarget != nullptr)
            c.gateTarget->store(0.0f);
        Mouse::click(*c.button, c.button->getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE(c.button->getToggleState());
        EXPECT_TRUE(c.flag->load());
        if (c.gateTarget != nullptr)
            EXPECT_EQ(c.gateTarget->load(), 1.0f) << "switching the gate on opens it";
        // The second click puts the switch back, so every flag is off when the loop ends. The
        // checks after it rely on that: RIAA and AA must leave the grain effect's two flags off,
        // and the reopened stutter editor must show its dynamics button off.
        Mouse::click(*c.button, c.button->getLocalBounds().getCentre().toFloat());
        EXPECT_FALSE(c.flag->load());
    }

    // RIAA and AA only keep their own state.
    grainUI.getRiaaButton().setToggleState(true, juce::sendNotificationSync);
    grainUI.getAaButton().setToggleState(true, juce::sendNotificationSync);
    EXPECT_FALSE(grain.effect->gateEnabled.load());
    EXPECT_FALSE(grain.effect->dynamicsEnabled.load());

    // A new editor shows the switches as the processor has them.
    stutter.effect->gateEnabled = true;
    // This editor is built after the flag was set directly on the processor, without a click, so
    // its button can have the state only from reading the flag during construction.
    StutterUI reopened(stutter.effect);
    EXPECT_TRUE(reopened.getGateButton().getToggleState());
    EXPECT_FALSE(reopened.getDynamicsButton().getToggleState());
}

TEST_F(RhythmicEditors, MeasurePadTriggersPlacesAndSizesTheGrain)
{
    struct Case
    {
        bool grain;
        bool live;
        float triggerAfterRelease;
        const char* label;
    };
    // The expected trigger differs in one case only: the stutter with Live off stays triggered
    // after the release. With Live on, and for the grain effect in either mode, releasing the
    // button puts the trigger back to 0.
    const Case cases[] = {
        {false, false, 1.0f, "stutter, Live off: the press latches the trigger"},
        {false, true, 0.0f, "stutter, Live on: the pad is momentary"},
        {true, false, 0.0f, "grain, Live off: the release still stops it"},
        {true, true, 0.0f, "grain, Live on: momentary"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        MasterEffect<StutterProcessor> stutter;
        MasterEffect<GrainProcessor> grain;
        // Trigger, length and position have the indices 0, 2 and 6 in both effects, so the rest of
        // the case can work through the common base class.
        InternalPlugin& p = c.grain ? (InternalPlugin&) *grain.effect : (InternalPlugin&) *stutter.effect;
        std::unique_ptr<juce::Component> editor;
        juce::Component* viewer = nullptr;
        if (c.grain)
        {
            // The typed pointer is needed only to reach the viewer, which the base component class
            // does not offer. The unique_ptr owns the editor from then on.
            auto* ui = new GrainUI(grain.effect);
            viewer = &ui->getViewer();
            editor.reset(ui);
        }
        else
        {
            auto* ui = new StutterUI(stutter.effect);
            viewer = &ui->getViewer();
            editor.reset(ui);
        }
        DesktopWindow window(700, 250);
        window.addAndMakeVisible(*editor);

        p.liveParam.setParamValue(c.live ? 1.0f : 0.0f);
        auto* trigger = p.getMidiParam(0);
        auto* length = p.getMidiParam(2);
        auto* position = p.getMidiParam(6);
        // The trigger starts at 0 so that the press has something to change, and the host views
        // are attached only now, so they count the gestures of this case alone.
        trigger->setValue(0.0f);
        HostView lengthHost(*length), positionHost(*position);

        const float w = (float) viewer->getWidth(), h = (float) viewer->getHeight();
        // The position follows x and the length follows the height above the bottom edge: pressing
        // at a quarter of the width and three quarters of the way down gives 0.25 for the position
        // and 1 - 0.75 = 0.25 for the length. The tolerance of 0.02 leaves room for rounding to
        // whole pixels.
        Mouse::down(*viewer, {w * 0.25f, h * 0.75f});
        EXPECT_EQ(trigger->getValue(), 1.0f) << "the press triggers";
        EXPECT_NEAR(position->getValue(), 0.25f, 0.02f);
        EXPECT_NEAR(length->getValue(), 0.25f, 0.02f);
        EXPECT_TRUE(positionHost.gestureOpen);
        EXPECT_TRUE(lengthHost.gestureOpen);

        // Dragged beyond the view: both values stay inside 0..1 at the nearer end.
        Mouse::send(*viewer, {w * 1.5f, -h}, juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ(position->getValue(), 1.0f);
        EXPECT_EQ(length->getValue(), 1.0f);
        Mouse::send(*viewer, {w * 0.5f, h * 0.5f}, juce::ModifierKeys::leftButtonModifier);
        EXPECT_NEAR(position->getValue(), 0.5f, 0.02f);
        EXPECT_NEAR(length->getValue(), 0.5f, 0.02f);

        Mouse::up(*viewer, {w * 0.5f, h * 0.5f});
        EXPECT_EQ(trigger->getValue(), c.triggerAfterRelease);
        EXPECT_FALSE(positionHost.gestureOpen);
        EXPECT_FALSE(lengthHost.gestureOpen);
        // The press, both drags and the release make up a single gesture. A host recording
        // automation would otherwise see the movement broken into pieces.
        EXPECT_EQ(positionHost.gestureBegins, 1);
        EXPECT_EQ(lengthHost.gestureEnds, 1);
        // The editor is detached while both it and the window are still alive.
        window.removeAllChildren();
    }
}

//==================================================================================================
// The envelope

TEST_F(RhythmicEditors, EnvelopeDrawsOnlyNewColumnsAndWrapsWithTheMeasure)
{
    MasterEffect<StutterProcessor> stutter;
    StutterUI ui(stutter.effect);
    auto& viewer = ui.getViewer();
    ASSERT_EQ(stutter.effect->measureLength.load(), 192000);
    // 1.5 x the viewer's 632 x 117: 948 x 87 pixels, 202 samples a column.
    ASSERT_EQ(viewer.getEnvelopeImage().getWidth(), 948);
    ASSERT_EQ(viewer.getEnvelopeImage().getHeight(), 87);
    // The integer division cuts 202.53 down to 202 samples a column, and the column counts below
    // must be computed with this cut value.
    const int perColumn = 192000 / 948;
    // Nothing has been recorded yet, so this pixel gives the colour that columns not yet drawn
    // must keep.
    const auto background = viewer.getEnvelopeImage().getPixelAt(10, 40);

    stutter.play(0.5);
    const int recorded = stutter.effect->recordPosition.load();
    ASSERT_GT(recorded, 0);
    viewer.updateEnvelope();
    EXPECT_EQ(viewer.getLastDrawn(), recorded);
    // The column holding the record position is drawn too, hence the extra one. A position of
    // 48000 would be in column 237, which makes 238 columns from 0 on.
    EXPECT_EQ(viewer.getColumnsDrawn(), recorded / perColumn + 1);
    const auto& image = viewer.getEnvelopeImage();
    // A sine of amplitude 0.5 has an RMS of 0.354: each column is filled down to 35 % of the
    // image height, black below; columns not recorded yet keep the background.
    EXPECT_NE(image.getPixelAt(100, 10), juce::Colours::black);
    EXPECT_NE(image.getPixelAt(100, 10), background);
    EXPECT_EQ(image.getPixelAt(100, 40), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(recorded / perColumn + 20, 40), background);

    // The transport holds: the record head stays and nothing is drawn again.
    stutter.play(0.05, 0.5f, false);
    // This update may still draw what was recorded before the hold, so the counts to compare with
    // are taken after it. The two updates that follow more held audio must then leave both
    // unchanged.
    viewer.updateEnvelope();
    const int drawn = viewer.getColumnsDrawn();
    const int held = viewer.getLastDrawn();
    stutter.play(0.05, 0.5f, false);
    viewer.updateEnvelope();
    viewer.updateEnvelope();
    EXPECT_EQ(viewer.getColumnsDrawn(), drawn);
    EXPECT_EQ(viewer.getLastDrawn(), held);

    // A second later only the new columns are drawn.
    stutter.play(1.0);
    viewer.updateEnvelope();
    const int next = stutter.effect->recordPosition.load();
    // Drawing resumes in the column where it stopped, which may have been only partly filled, so
    // that column counts again. From 48000 to 144000 the columns go from 237 to 712, which makes
    // 712 - 237 + 1 = 476.
    EXPECT_EQ(viewer.getColumnsDrawn() - drawn, next / perColumn - held / perColumn + 1);

    // Past the bar line the envelope finishes the measure and starts again at its beginning.
    stutter.play(0.75);
    // The advancing calls add up to 0.5 + 1.0 + 0.75 = 2.25 s and a measure lasts 2 s, so the
    // record position has started over and is now behind the last one read.
    ASSERT_LT(stutter.effect->recordPosition.load(), next);
    viewer.updateEnvelope();
    EXPECT_EQ(viewer.getLastDrawn(), 0);
    EXPECT_EQ(viewer.getLastPoint().x, 0.0f);
    // Crossing the bar line takes two updates: the one before this drew to the end of the old
    // measure and went back to 0, and this one draws the new measure up to the record position.
    viewer.updateEnvelope();
    EXPECT_EQ(viewer.getLastDrawn(), stutter.effect->recordPosition.load());
}

TEST_F(RhythmicEditors, EnvelopeImageFollowsTheViewerSize)
{
    struct Case
    {
        bool grain;
        int w, h;
        int imageW, imageH;
        const char* label;
    };
    // The image is 1.5 times as wide as the viewer and 0.75 times as high, cut to whole pixels:
    // 200 x 60 gives 300 x 45, a width of 99 gives 148 and a height of 19 gives 14. The stutter's
    // viewer ignores sizes under 100 x 20 and keeps its last image, while the grain's viewer
    // follows them.
    const Case cases[] = {
        {false, 200, 60, 300, 45, "stutter at 200 x 60"},
        {false, 99, 60, 300, 45, "stutter narrower than 100 keeps the image"},
        {false, 200, 19, 300, 45, "stutter lower than 20 keeps the image"},
        {true, 200, 60, 300, 45, "grain at 200 x 60"},
        {true, 99, 60, 148, 45, "grain follows a narrow size"},
        {true, 200, 19, 300, 14, "grain follows a low size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        MasterEffect<StutterProcessor> stutter;
        MasterEffect<GrainProcessor> grain;
        if (c.grain)
        {
            GrainUI::MeasureViewer viewer(grain.effect);
            // Each viewer first gets a normal size, so that there is an earlier image which the
            // second size either replaces or leaves alone.
            viewer.setSize(200, 60);
            viewer.setSize(c.w, c.h);
            EXPECT_EQ(viewer.getEnvelopeImage().getWidth(), c.imageW);
            EXPECT_EQ(viewer.getEnvelopeImage().getHeight(), c.imageH);
        }
        else
        {
            StutterUI::MeasureViewer viewer(stutter.effect);
            viewer.setSize(200, 60);
            viewer.setSize(c.w, c.h);
            EXPECT_EQ(viewer.getEnvelopeImage().getWidth(), c.imageW);
            EXPECT_EQ(viewer.getEnvelopeImage().getHeight(), c.imageH);
        }
    }
}

//==================================================================================================
// The glitch machine's capture view

TEST_F(RhythmicEditors, CaptureViewDrawsBackgroundOnlyWhenTooSmallAndAFlatShapeForAClearedRing)
{
    MasterEffect<GlitchProcessor> glitch;
    StutterViewer view(glitch.effect);
    const auto deep = view.findColour(StyleSheet::deepBackgroundColourId);

    // One size is too narrow and the other too low, so each limit is tested on its own. Every
    // pixel must have the background colour, without shape, label or shading.
    for (auto size : {juce::Point<int>(49, 80), juce::Point<int>(300, 9)})
    {
        view.setSize(size.x, size.y);
        const auto picture = view.createComponentSnapshot(view.getLocalBounds());
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                ASSERT_EQ(picture.getPixelAt(x, y), deep) << size.x << " x " << size.y << " at " << x << ", " << y;
    }

    // Nothing recorded: the shape lies on the middle line; above and below it only the shine.
    view.setSize(400, 80);
    // Being prepared is enough for the effect to publish a ring, and since no audio has run it is
    // still in its cleared state.
    ASSERT_NE(glitch.effect->getPublishedRing(), nullptr);
    ASSERT_TRUE(glitch.effect->getPublishedRing()->hasBeenCleared());
    glitch.effect->segmentStart = 0;
    // The ring holds two measures, so a quarter of it is half a measure and the segment covers the
    // left 200 of the 400 pixels.
    glitch.effect->segmentEnd = glitch.effect->getRingLength() / 4;
    const auto picture = view.createComponentSnapshot(view.getLocalBounds());
    // Each comparison stays within one column, because the segment's shading changes from left to
    // right. Of the columns, 120 lies inside the segment and 300 outside it.
    for (int x : {120, 200, 300})
    {
        SCOPED_TRACE(x);
        EXPECT_GT(brightnessDistance(picture.getPixelAt(x, 40), picture.getPixelAt(x, 20)), 0.02f) << "the middle line";
        EXPECT_LT(brightnessDistance(picture.getPixelAt(x, 20), picture.getPixelAt(x, 60)), 0.02f) << "flat above and below";
        EXPECT_LT(brightnessDistance(picture.getPixelAt(x, 20), picture.getPixelAt(x, 30)), 0.02f) << "no profile off the line";
    }
    // The label in its corner.
    bool labelled = false;
    // Looks for at least one pixel in the corner that stands out clearly from a plain spot at (40,
    // 30). The letters' exact shape depends on the font, so no single pixel is tested.
    for (int x = 4; x < 30 && !labelled; ++x)
        for (int y = 3; y < 13 && !labelled; ++y)
            labelled = brightnessDistance(picture.getPixelAt(x, y), picture.getPixelAt(40, 30)) > 0.15f;
    EXPECT_TRUE(labelled);
}

TEST_F(RhythmicEditors, CaptureViewShadesOutsideTheSegmentAlsoWhenItWraps)
{
    MasterEffect<GlitchProcessor> glitch;
    // Four seconds are two measures, enough to fill the whole ring, so there is a profile to shade
    // wherever the segment lies.
    glitch.play(4.0, 0.8f);
    ASSERT_FALSE(glitch.effect->getPublishedRing()->hasBeenCleared());
    StutterViewer view(glitch.effect);
    view.setSize(400, 80);
    const int measure = glitch.effect->getRingLength() / 2;
    ASSERT_EQ(measure, 192000);

    struct Case
    {
        float start, end; // in measures
        const char* label;
    };
    // Positions count in measures along a ring of two, while the view shows one measure. The start
    // at 1.75 is therefore drawn at 0.75, or x = 300 of 400, and the end at 0.25 is drawn at x =
    // 100, so the segment covers both edges and leaves out the middle.
    const Case cases[] = {{0.25f, 0.75f, "inside the measure"}, {1.75f, 0.25f, "wrapping past its end"}, {0.5f, 0.5f, "empty"}};
    juce::Image pictures[3];
    for (int i = 0; i < 3; ++i)
    {
        glitch.effect->segmentStart = (int) (cases[i].start * (float) measure);
        glitch.effect->segmentEnd = (int) (cases[i].end * (float) measure);
        pictures[i] = view.createComponentSnapshot(view.getLocalBounds());
    }
    // The markers are those of the last case, where start and end are both half a measure: 0.5 x
    // 400 = 200.
    const auto markers = view.segmentMarkers(400.0f);
    EXPECT_FLOAT_EQ(markers.first, 200.0f);
    EXPECT_FLOAT_EQ(markers.second, 200.0f);

    // Just above the middle line, inside the profile. Shading blends a pixel three quarters of the
    // way to the deep background.
    const auto deep = view.findColour(StyleSheet::deepBackgroundColourId);
    // Distance of a pixel from the deep background, summed over red, green and blue. Row 36 is
    // four pixels above the middle line at 40.
    const auto towardsDeep = [&](int picture, int x)
    {
        const auto c = pictures[picture].getPixelAt(x, 36);
        return std::abs(c.getRed() - deep.getRed()) + std::abs(c.getGreen() - deep.getGreen()) + std::abs(c.getBlue() - deep.getBlue());
    };
    // A shaded pixel keeps a quarter of its distance from the background, so asking for less than
    // half leaves room for rounding: a distance of 80 becomes 20, and 20 x 2 is below 80. The same
    // pixel must also lie more than 12 away in a picture where it is unshaded, or there would be
    // no difference to measure.
    const auto shaded = [&](int picture, int x, int unshadedPicture)
    { return towardsDeep(picture, x) * 2 < towardsDeep(unshadedPicture, x) && towardsDeep(unshadedPicture, x) > 12; };
    // Segment 0.25 .. 0.75: 50 and 350 shaded, 200 not; wrapped 0.75 .. 0.25: the reverse; start and
    // end together: everything shaded.
    EXPECT_TRUE(shaded(0, 50, 1));
    EXPECT_TRUE(shaded(0, 350, 1));
    EXPECT_TRUE(shaded(1, 200, 0));
    EXPECT_TRUE(shaded(2, 200, 0));
    EXPECT_TRUE(shaded(2, 50, 1));
    EXPECT_TRUE(shaded(2, 350, 1));
}

TEST_F(RhythmicEditors, CaptureViewsLightFacesTheMiddleOfTheMonitor)
{
    MasterEffect<GlitchProcessor> glitch;
    // The window is placed relative to the whole primary display, so the test does not depend on
    // its resolution or on where it starts.
    const auto monitor = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    juce::Image pictures[2];
    for (int side = 0; side < 2; ++side)
    {
        DesktopWindow window(160, 60);
        StutterViewer view(glitch.effect);
        window.addAndMakeVisible(view);
        view.setBounds(window.getLocalBounds());
        // Left of the monitor's middle, then right of it.
        window.setTopLeftPosition(side == 0 ? monitor.getX() + 10 : monitor.getRight() - 170, monitor.getCentreY() - 30);
        // The message loop runs so that the move has taken effect before the picture is made.
        pump(20);
        pictures[side] = view.createComponentSnapshot(view.getLocalBounds());
        window.removeAllChildren();
    }
    // Both pictures are compared at the same pixel, so what the view draws there otherwise cancels
    // out. x = 130 is near the right edge of the view and x = 30 near its left.
    const auto brightness = [&](int side, int x)
    { return pictures[side].getPixelAt(x, 20).getPerceivedBrightness(); };
    // The light sits on the side that faces the middle.
    EXPECT_GT(brightness(0, 130), brightness(1, 130));
    EXPECT_GT(brightness(1, 30), brightness(0, 30));
}

//==================================================================================================
// The glitch machine's editor

TEST_F(RhythmicEditors, GlitchEditorRenamesItsLevelsAndFindsTheSameLfoTwice)
{
    MasterEffect<GlitchProcessor> glitch;
    auto* dry = glitch.effect->getMidiParam(GlitchProcessor::dryIndex);
    auto* wet = glitch.effect->getMidiParam(GlitchProcessor::wetIndex);
    ASSERT_EQ(dry->getDisplayName(), "Volume");
    // Counted before any editor exists, so that the first editor is also checked: it has to find
    // the effect's modulator, not add one.
    const int modulators = glitch.effect->modList.size();

    AutoMod* first = nullptr;
    // The second round opens the editor on an effect whose levels are already renamed. It must
    // show the same names and find the modulator that the first round remembered.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        GlitchMachineUI ui(glitch.effect);
        EXPECT_EQ(dry->getDisplayName(), "Thru");
        EXPECT_EQ(wet->getDisplayName(), "Wet");
        // Renaming touches the display name only. Hosts identify the parameter to the user by
        // getName, so that must not follow the editor.
        EXPECT_EQ(dry->getName(100), "Dry") << "the host name stays";
        EXPECT_EQ(ui.getThruMeter().getSlider()->getName(), "Thru");
        EXPECT_EQ(ui.getGlitchMeter().getSlider()->getName(), "Glitches");
        EXPECT_EQ(ui.getThruMeter().getSlider()->getMidiParam(), dry);
        EXPECT_EQ(ui.getGlitchMeter().getSlider()->getMidiParam(), wet);

        ASSERT_NE(ui.getLfoModulator(), nullptr);
        EXPECT_TRUE(ui.getLfoModulator()->builtIn);
        if (round == 0)
            first = ui.getLfoModulator();
        EXPECT_EQ(ui.getLfoModulator(), first) << "the same modulator both times";
        EXPECT_EQ(glitch.effect->modList.size(), modulators) << "no second modulator";
        // The cast gives access to the wave generator, which the graph must share with the
        // modulator: a wave drawn or picked in the graph then changes the modulation itself.
        auto* lfo = dynamic_cast<WaveGenMod*>(ui.getLfoModulator());
        ASSERT_NE(lfo, nullptr);
        EXPECT_EQ(ui.getLfoGraph().getWaveGenerator(), lfo->getWaveGenerator());
        EXPECT_EQ(ui.getLfoGraph().getXParam(), glitch.effect->getMidiParam(18));
        EXPECT_EQ(ui.getLfoGraph().getYParam(), glitch.effect->getMidiParam(19));
        EXPECT_TRUE(ui.getLfoGraph().getPicker().isVisible());
        EXPECT_TRUE(ui.getFilterGraph().getTypePicker().isVisible());
        EXPECT_EQ(ui.getFilterGraph().getFilter(), &glitch.effect->filter);
    }
}

TEST_F(RhythmicEditors, GlitchEditorAtTheFramesSizeStartsTheKnobRowsTwentyPixelsUnderTheChanceArea)
{
    MasterEffect<GlitchProcessor> glitch;
    GlitchMachineUI ui(glitch.effect);
    EXPECT_EQ(ui.getBounds(), juce::Rectangle<int>(0, 0, 720, 300));
    // The editor opens at 720 x 300, and the expected places are for the size the frame gives it,
    // so it is resized first.
    ui.setSize(900, 380);
    ASSERT_EQ(ui.sliders.size(), GlitchProcessor::numParams);

    // x0 44, chance width 541.3, knob width 67.2, the right column from 589 with 267 of room.
    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
        const char* label;
    };
    // Places are cut to whole pixels. Four knobs to the right start at 44 and stand 67.2 apart, so
    // the fourth is at 44 + 3 x 67.2 = 245.6, shown as 245. In the right column the LFO's rate and
    // skew share the graph's width: 124 + 4 + 124 = 252. The filter graph ends at 84 + 175 = 259,
    // where the cutoff slider begins.
    const Case cases[] = {
        {&ui.getThruMeter(), {0, 0, 40, 254}, "thru meter"},
        {&ui.getGlitchMeter(), {860, 0, 40, 254}, "glitch meter"},
        {&ui.getViewer(), {44, 0, 541, 80}, "capture view"},
        {ui.sliders[3], {44, 294, 67, 86}, "Length"},
        {ui.sliders[6], {245, 294, 67, 86}, "Pan"},
        {ui.sliders[8], {316, 294, 67, 86}, "Chance"},
        {ui.sliders[7], {518, 294, 67, 86}, "Reverse"},
        {&ui.getLfoGraph(), {604, 0, 252, 65}, "LFO graph"},
        {ui.sliders[18], {604, 65, 124, 15}, "LFO rate"},
        {ui.sliders[20], {732, 65, 124, 15}, "LFO skew"},
        {ui.sliders[19], {589, 0, 15, 65}, "LFO depth"},
        {&ui.getFilterGraph(), {606, 84, 252, 175}, "filter graph"},
        {ui.sliders[13], {606, 259, 252, 15}, "cutoff"},
        {ui.sliders[14], {591, 84, 15, 175}, "resonance"},
        {&ui.getEnvelopeControls(), {591, 278, 267, 102}, "envelope"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.component->getBounds(), c.bounds);
    }
    EXPECT_EQ(ui.getChanceArea(), juce::Rectangle<int>(44, 84, 541, 190));
    EXPECT_EQ(ui.getChanceEditor().getBounds(), ui.getChanceArea());
    EXPECT_EQ(ui.getChanceEditor().getSequencer(), &glitch.effect->sequencer);
    EXPECT_EQ(ui.getChanceEditor().getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
    // The chance area ends at 84 + 190 = 274 and the knobs start at 294. Their height of 86 then
    // takes them to 380, the editor's bottom edge.
    EXPECT_EQ(ui.sliders[3]->getY() - ui.getChanceArea().getBottom(), 20);
    EXPECT_EQ(ui.sliders[3]->getBottom(), 380) << "the rows fill the rest of the height";
    // These parameters have knobs like the others, so that indices and parameters stay in step,
    // but the editor shows them elsewhere or not at all.
    for (int hidden : {0, 1, 2, 11, 12, 15, 16, 17, 21, 22, 23, 24, 25})
        EXPECT_TRUE(ui.sliders[hidden]->getBounds().isEmpty()) << hidden;
    const std::pair<int, const char*> names[] = {{8, "Chance"}, {9, "Amount"}, {10, "Ramp"}, {7, "Reverse"}, {19, "%"}, {14, "Res"}, {20, "Skew"}};
    for (const auto& [index, name] : names)
        EXPECT_EQ(ui.sliders[index]->getName(), juce::String(name)) << index;
    EXPECT_TRUE(ui.sliders[7]->labelBelow);
    EXPECT_FALSE(ui.sliders[13]->labelBelow);

    // Smaller than 50 x 50: the layout stays as it was.
    ui.setSize(49, 300);
    EXPECT_EQ(ui.getViewer().getBounds(), juce::Rectangle<int>(44, 0, 541, 80));
    ui.setSize(900, 49);
    EXPECT_EQ(ui.sliders[3]->getBounds(), juce::Rectangle<int>(44, 294, 67, 86));
}

//==================================================================================================
// The ring modulator's editor

TEST_F(RhythmicEditors, RingModEditorLaysOutItsColumnAndShowsOnlyTheScopeWhenSmall)
{
    MasterEffect<RingModProcessor> ring;
    RingModUI ui(ring.effect);
    ASSERT_EQ(ui.getBounds(), juce::Rectangle<int>(0, 0, 620, 420));
    EXPECT_TRUE((bool) ui.getProperties()["miniview"]);
    ASSERT_EQ(ui.sliders.size(), RingModProcessor::numParams);

    // m = 13 + 413 = 426; the column starts at 430, t = 63.3, the stage rows at 175 + k x 81.7.
    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
        const char* label;
    };
    // The column is 190 wide: three stages of 63.3 pixels start at 430, 493.3 and 556.7, cut to
    // 430, 493 and 556. Below y = 175 there are 245 pixels for three rows of 81.7, which start at
    // 175, 256 and 338. Knobs 3, 4 and 6 stand two to a row, 93 pixels apart.
    const Case cases[] = {
        {ui.sliders[1], {0, 0, 13, 407}, "mix, upright"},
        {&ui.getPad(), {13, 0, 413, 407}, "pad"},
        {ui.sliders[2], {13, 407, 413, 13}, "carrier rate, across"},
        {&ui.getCarrierGraph(), {430, 0, 190, 105}, "carrier graph"},
        {ui.sliders[3], {430, 105, 93, 20}, "knob 3"},
        {ui.sliders[4], {523, 105, 93, 20}, "knob 4"},
        {ui.sliders[6], {523, 127, 93, 20}, "knob 6"},
        {&ui.getFlangerButton(), {430, 155, 63, 20}, "Flanger"},
        {&ui.getChorusButton(), {493, 155, 63, 20}, "Chorus"},
        {&ui.getStereoButton(), {556, 155, 63, 20}, "Stereo"},
        {ui.sliders[8], {430, 175, 63, 81}, "flanger mix"},
        {ui.sliders[10], {430, 338, 63, 81}, "flanger feedback"},
        {ui.sliders[13], {493, 256, 63, 81}, "chorus rate"},
        {ui.sliders[17], {556, 256, 63, 81}, "width"},
        {&ui.getScope(), {0, 0, 620, 420}, "scope behind"},
        {ui.sliders[0], {}, "enable knob hidden"},
        {ui.sliders[7], {}, "flanger enable knob hidden"},
        {ui.sliders[18], {}, "min knob hidden"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.component->getBounds(), c.bounds);
    }
    // JUCE paints children in order of their index, so 0 is the back and the last index is the
    // front.
    EXPECT_EQ(ui.getIndexOfChildComponent(&ui.getScope()), 0) << "the scope lies at the back";
    EXPECT_FALSE(ui.sliders[18]->isVisible());
    EXPECT_FALSE(ui.sliders[19]->isVisible());
    const std::pair<int, const char*> names[] = {{8, "Mix"}, {10, "Feedback"}, {13, "Freq"}, {14, "Depth"}, {17, "Width"}};
    for (const auto& [index, name] : names)
        EXPECT_EQ(ui.sliders[index]->getName(), juce::String(name)) << index;
    EXPECT_TRUE(ui.sliders[8]->labelBelow);
    EXPECT_FALSE(ui.sliders[6]->labelBelow);
    EXPECT_EQ(ui.getPad().getXParam(), ring.effect->getMidiParam(RingModProcessor::freqIndex));
    EXPECT_EQ(ui.getPad().getYParam(), ring.effect->getMidiParam(RingModProcessor::mixIndex));
    EXPECT_EQ(ui.getCarrierGraph().getXParam(), ring.effect->getMidiParam(RingModProcessor::freqIndex));
    EXPECT_EQ(ui.getCarrierGraph().getYParam(), ring.effect->getMidiParam(RingModProcessor::mixIndex));
    EXPECT_EQ(ui.getCarrierGraph().getLevelQueue(), ring.effect->carrier.getLevelQueue());

    // Below 620 x 420 the scope covers everything and comes to the front; the rest stays put.
    ui.setSize(619, 420);
    EXPECT_EQ(ui.getScope().getBounds(), juce::Rectangle<int>(0, 0, 619, 420));
    EXPECT_EQ(ui.getIndexOfChildComponent(&ui.getScope()), ui.getNumChildComponents() - 1);
    EXPECT_EQ(ui.getPad().getBounds(), juce::Rectangle<int>(13, 0, 413, 407));
    ui.setSize(620, 419);
    EXPECT_EQ(ui.getScope().getBounds(), juce::Rectangle<int>(0, 0, 620, 419));
}

TEST_F(RhythmicEditors, RingModStageButtonsDriveTheirStagesAndFollowTheHost)
{
    MasterEffect<RingModProcessor> ring;
    RingModUI ui(ring.effect);
    DesktopWindow window(620, 420);
    window.addAndMakeVisible(ui);
    // Lets the editor settle on the display before the first click.
    pump(30);

    struct Case
    {
        juce::TextButton* button;
        InternalPlugin* stage;
        int enableIndex;
        std::vector<int> knobs;
        const char* label;
    };
    // Each stage is itself an effect with its own switch, and the ring modulator offers that
    // switch to the host as one of its own parameters. Button, stage and host parameter must
    // agree, and the stage's knobs are usable only while it is on.
    const Case cases[] = {
        {&ui.getFlangerButton(), &ring.effect->flanger, RingModProcessor::flangerEnableIndex, {8, 9, 10}, "flanger"},
        {&ui.getChorusButton(), &ring.effect->chorus, RingModProcessor::chorusEnableIndex, {12, 13, 14}, "chorus"},
        {&ui.getStereoButton(), &ring.effect->stereoWidener, RingModProcessor::stereoEnableIndex, {16, 17}, "stereo"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The click below toggles, so a stage that was already on would be switched off by it.
        ASSERT_EQ(c.stage->enabledParam.getParamValue(), 0.0f);
        HostView host(*ring.effect->getMidiParam(c.enableIndex));
        Mouse::click(*c.button, c.button->getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE(c.button->getToggleState());
        EXPECT_EQ(c.stage->enabledParam.getParamValue(), 1.0f);
        EXPECT_EQ(host.lastValue, 1.0f) << "the host hears the stage switch";
        for (int k : c.knobs)
            EXPECT_TRUE(ui.sliders[k]->isEnabled()) << k;
        Mouse::click(*c.button, c.button->getLocalBounds().getCentre().toFloat());
        EXPECT_EQ(c.stage->enabledParam.getParamValue(), 0.0f);
        for (int k : c.knobs)
            EXPECT_FALSE(ui.sliders[k]->isEnabled()) << k;

        // The host switches the stage on: the next refresh shows it.
        ring.effect->getMidiParam(c.enableIndex)->setValue(1.0f);
        ASSERT_TRUE(pumpUntil([&]
                              { return c.button->getToggleState(); }));
        for (int k : c.knobs)
            EXPECT_TRUE(ui.sliders[k]->isEnabled()) << k;
    }

    // A new editor shows the stages as they are, before any refresh.
    ring.effect->chorus.enabledParam.setParamValue(0.0f);
    {
        RingModUI reopened(ring.effect);
        EXPECT_TRUE(reopened.getFlangerButton().getToggleState());
        EXPECT_FALSE(reopened.getChorusButton().getToggleState());
        EXPECT_FALSE(reopened.sliders[12]->isEnabled());
    }
    // The change messages of the switching above are delivered first: a refresh between a pick and
    // the picker's own (asynchronous) message would show the carrier's wave again.
    pump(50);

    // Picking a wave in the carrier graph changes the carrier's wave at once.
    auto generator = ring.effect->carrier.getWaveGenerator();
    // Menu results count from 1, because JUCE's menus return 0 when nothing is chosen, so the
    // wave's number is raised by one.
    ui.getCarrierGraph().getPicker().handleMenuResult(WaveGenerator::square + 1);
    pump(30);
    EXPECT_EQ(generator->waveType.load(), (int) WaveGenerator::square);
    // The editor was declared before the window and outlives it, so it is detached first.
    window.removeAllChildren();
}

TEST_F(RhythmicEditors, CircleScopeTakesTheNewestValuesAndKeepsItsTrailWithFewerThanFour)
{
    MasterEffect<RingModProcessor> ring;
    CircleScope scope(ring.effect);
    // Larger than the image may become: it stops at 1280 x 720, which limits the work of a frame.
    // The smaller size after it is followed exactly.
    scope.setSize(1500, 900);
    EXPECT_EQ(scope.getFrontImage().getWidth(), 1280);
    EXPECT_EQ(scope.getFrontImage().getHeight(), 720);
    scope.setSize(300, 200);
    ASSERT_EQ(scope.getFrontImage().getWidth(), 300);

    auto queue = ring.effect->outputTap.getLockFreeQueue(0);
    // Painting is what makes the scope take values from the queue, so one snapshot is one frame.
    // The picture itself is not needed.
    const auto frame = [&]
    { scope.createComponentSnapshot(scope.getLocalBounds()); };

    // More ready than a frame holds: the newest 512 are drawn, the rest dropped.
    std::vector<float> values(1000);
    // Each value tells its own place, i / 1000, so the samples show which part was kept: with 512
    // of 1000 drawn the first kept index is 1000 - 512 = 488 and the last is 999.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i / 1000.0f;
    queue->writeTo(values.data(), (int) values.size());
    frame();
    EXPECT_EQ(scope.getLastSampleCount(), 512);
    EXPECT_EQ(queue->getNumReady(), 0);
    EXPECT_FLOAT_EQ(scope.getSamples()[0], 488.0f / 1000.0f);
    EXPECT_FLOAT_EQ(scope.getSamples()[511], 999.0f / 1000.0f);
    const auto point = scope.getLastPoint();
    const float phase = scope.getPhase();
    EXPECT_NE(phase, 0.0f);

    // Three new values: no new curve, the phase and the last point stay, the trail still moves.
    const auto before = scope.getFrontImage().createCopy();
    const float three[] = {0.5f, 0.5f, 0.5f};
    queue->writeTo(three, 3);
    frame();
    EXPECT_EQ(scope.getLastSampleCount(), 3);
    EXPECT_EQ(scope.getPhase(), phase);
    EXPECT_EQ(scope.getLastPoint(), point);
    bool changed = false;
    // Every third pixel in each direction is enough to notice a moving trail, and the search stops
    // at the first difference.
    for (int y = 0; y < 200 && !changed; y += 3)
        for (int x = 0; x < 300 && !changed; x += 3)
            changed = scope.getFrontImage().getPixelAt(x, y) != before.getPixelAt(x, y);
    EXPECT_TRUE(changed) << "the trail fades and turns";

    // Four are enough for a curve.
    const float four[] = {0.5f, -0.5f, 0.5f, -0.5f};
    queue->writeTo(four, 4);
    frame();
    EXPECT_NE(scope.getLastPoint(), point);
}

//==================================================================================================
// Editors while audio runs

// Opens and closes the editor made by `open` over and over while another thread plays the effect
// and the tempo halves (the measure doubles, so the recording buffers are handed over), ticking
// and painting each one.
template <typename Effect, typename Open>
void churnEditorsWhileAudioRuns(MasterEffect<Effect>& fx, Open open)
{
    // Both threads use these two, so they are atomic: the test's thread sets `stop`, and the audio
    // thread counts `blocks`.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&]
                      {
                          const auto input = sine(2, block, 440.0, rate, 0.5f);
                          juce::AudioBuffer<float> work(2, block);
                          juce::MidiBuffer midi;
                          while (!stop.load())
                          {
                              // Processing overwrites the block, so the sine is copied in anew
                              // each time. The `true` lets the buffer reuse its memory.
                              work.makeCopyOf(input, true);
                              fx.owned->processBlock(work, midi);
                              fx.transport.samples += block;
                              // fetch_add returns the count before adding, so the tempo changes
                              // once, after the 41st block. It is changed on the audio thread, the
                              // same one that processes the blocks, so the transport needs no
                              // lock.
                              if (blocks.fetch_add(1) == 40)
                                  fx.transport.tempo = 60.0;
                          } });
    // Twelve editors with four paints of at least 10 ms each overlap the running audio, and each
    // one is destroyed while blocks are still being processed.
    for (int round = 0; round < 12; ++round)
    {
        const std::unique_ptr<juce::Component> editor(open());
        for (int i = 0; i < 4; ++i)
        {
            editor->createComponentSnapshot(editor->getLocalBounds());
            pump(10);
        }
    }
    // The grown measure arrives while editors come and go.
    EXPECT_TRUE(pumpUntil([&]
                          { return blocks.load() > 80; },
                          20000));
    // The wait above uses EXPECT and not ASSERT so that these lines are always reached: leaving
    // the function with the thread unjoined would end the whole program.
    stop = true;
    audio.join();
}

TEST_F(RhythmicEditors, EditorsOpenAndCloseWhileAudioRunsAndTheMeasureGrows)
{
    {
        MasterEffect<StutterProcessor> stutter;
        churnEditorsWhileAudioRuns(stutter, [&]
                                   {
                                       // The first envelope is drawn while the audio thread is
                                       // recording, so reading and writing the buffers overlap
                                       // from the moment the editor opens.
                                       auto* ui = new StutterUI(stutter.effect);
                                       ui->getViewer().updateEnvelope();
                                       return ui; });
        // The larger buffers are taken over at the start of a block.
        ASSERT_TRUE(pumpUntil([&]
                              {
                                  // The audio thread has ended, so this thread may process blocks
                                  // itself. Each attempt runs 1920 samples, or four blocks, until
                                  // the larger buffers are in use.
                                  stutter.play(0.02);
                                  // At 60 BPM a 4/4 measure lasts 4 s, which is 4 x 96000 = 384000
                                  // samples.
                                  return stutter.effect->measureLength.load() == 384000; },
                              5000));
        StutterUI after(stutter.effect);
        stutter.play(0.1);
        after.getViewer().updateEnvelope();
        EXPECT_EQ(stutter.effect->measureLength.load(), 384000);
        // An editor opened after the change must draw with the new measure length and catch up
        // with the record position in one update.
        EXPECT_EQ(after.getViewer().getLastDrawn(), stutter.effect->recordPosition.load());
    }
    {
        MasterEffect<GrainProcessor> grain;
        churnEditorsWhileAudioRuns(grain, [&]
                                   {
                                       auto* ui = new GrainUI(grain.effect);
                                       ui->getViewer().updateEnvelope();
                                       return ui; });
    }
    {
        MasterEffect<RingModProcessor> ring;
        churnEditorsWhileAudioRuns(ring, [&]
                                   { return new RingModUI(ring.effect); });
    }
    {
        MasterEffect<GlitchProcessor> glitch;
        churnEditorsWhileAudioRuns(glitch, [&]
                                   {
                                       auto* view = new StutterViewer(glitch.effect);
                                       // Large enough for the view to draw its shape; under 50 x
                                       // 10 it would only fill the background and never read the
                                       // ring.
                                       view->setSize(400, 60);
                                       return view; });
        churnEditorsWhileAudioRuns(glitch, [&]
                                   {
                                       auto* ui = new GlitchMachineUI(glitch.effect);
                                       ui->setSize(900, 380);
                                       return ui; });
    }
}

//==================================================================================================
// The picture sheet

TEST_F(RhythmicEditors, WritesThePictureSheet)
{
    MasterEffect<StutterProcessor> stutter;
    MasterEffect<GrainProcessor> grain;
    MasterEffect<GlitchProcessor> glitch;
    stutter.play(1.2, 0.6f);
    grain.play(1.2, 0.6f);
    glitch.play(3.0, 0.6f);
    stutter.effect->getMidiParam(StutterProcessor::grainPositionIndex)->setValueNotifyingHost(0.3f);
    // A little more audio lets the effect process the new grain position before the picture is
    // made.
    stutter.play(0.05, 0.6f);
    // Three eighths of the two-measure ring is 0.75 of a measure and one eighth is 0.25. The
    // segment therefore starts after its end and wraps, and the capture view shades its middle.
    glitch.effect->segmentStart = glitch.effect->getRingLength() * 3 / 8;
    glitch.effect->segmentEnd = glitch.effect->getRingLength() / 8;

    MasterEffect<RingModProcessor> ring;
    // The flanger is switched on before the editor is built, so the sheet shows one stage lit
    // beside two that are off.
    ring.effect->flanger.enabledParam.setParamValue(1.0f);
    ring.play(0.5, 0.6f);

    DesktopWindow window(1360, 1040);
    PictureSheet sheet;
    sheet.setSize(1360, 1040);
    window.addAndMakeVisible(sheet);
    StutterUI stutterUI(stutter.effect);
    GrainUI grainUI(grain.effect);
    StutterViewer capture(glitch.effect);
    sheet.addAndMakeVisible(stutterUI);
    sheet.addAndMakeVisible(grainUI);
    sheet.addAndMakeVisible(capture);
    // The places leave 10 pixels between neighbours, as an overlap would hide panels from the
    // checks below. The stutter editor ends at 10 + 250 = 260 and the grain editor starts at 270,
    // while the ring modulator reaches from 730 to 1350 in a sheet 1360 wide.
    stutterUI.setTopLeftPosition(10, 10);
    grainUI.setTopLeftPosition(10, 270);
    capture.setBounds(10, 530, 600, 80);
    RingModUI ringUI(ring.effect);
    sheet.addAndMakeVisible(ringUI);
    ringUI.setTopLeftPosition(730, 10);
    GlitchMachineUI glitchUI(glitch.effect);
    sheet.addAndMakeVisible(glitchUI);
    glitchUI.setBounds(10, 650, 900, 380);
    RingModUI miniRing(ring.effect);
    sheet.addAndMakeVisible(miniRing);
    // Under 620 x 420 the editor shows only its scope, so this one is the small view.
    miniRing.setBounds(730, 440, 300, 190);
    // A few frames of the scope and the graphs on the display.
    for (int i = 0; i < 8; ++i)
    {
        // The scope takes its values when it is painted, so each short piece of audio is followed
        // by time for the display to draw it.
        ring.play(0.05, 0.6f);
        pump(30);
    }
    ringUI.refreshUI();
    // Both envelopes are brought up to date by hand, so the picture does not depend on when the
    // editors last refreshed.
    stutterUI.getViewer().updateEnvelope();
    grainUI.getViewer().updateEnvelope();
    // The sheet shows the editors at rest: every knob and meter back at its name, which its label
    // shows a second after the value the editor's set-up put there. An instrumented build on a
    // busy machine gets there later (the deadline is generous; the wait ends when it is reached).
    ASSERT_TRUE(pumpUntil([&]
                          { return labelsAtRest(sheet); },
                          60000))
        << "a label still shows its value";

    // The scale of 1 makes a pixel of the picture the same as a unit of the sheet, which lets the
    // checks use component bounds as picture areas. The next line confirms it.
    const auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getBounds(), sheet.getLocalBounds());
    // Every editor on the sheet, its panels and their parts drawn; every label's text in its box.
    {
        using namespace ovlin::test::sheets;
        // The small ring modulator editor is the effect's second editor: its scope, all it shows
        // at that size, gets no samples while the first editor's scope drains the effect's queue.
        const auto secondScope = [&](const juce::Component& c)
        { return &c == &miniRing; };
        // Three levels reach from the editors on the sheet through their panels to the parts
        // inside them. Skipping the small editor leaves out everything under it as well.
        expectPanelsDrawn(sheet, image, 3, 12, 10, secondScope);
        expectLabelsFit(sheet, image, {.inside = false, .cutByParents = true, .skip = secondScope});
        // The views that ran with audio show more than a background: the envelopes of the stutter
        // and the grain effect, the glitch machine's capture and the ring modulator's scope.
        for (juce::Component* view : {(juce::Component*) &stutterUI.getViewer(), (juce::Component*) &grainUI.getViewer(), (juce::Component*) &capture})
        {
            SCOPED_TRACE(typeid(*view).name());
            const auto box = boundsIn(sheet, *view);
            // At least a fiftieth of the view has to differ from a flat fill, and more than eight
            // colours must appear, so a plain background with a line or two does not pass.
            EXPECT_TRUE(isDrawn(image, box, box.getWidth() * box.getHeight() / 50));
            EXPECT_GT(distinctColours(image, box), 8);
        }
    }
    const auto file = picturesFolder().getChildFile("rhythmic-editors.png");
    ASSERT_TRUE(writePng(image, file));
    EXPECT_TRUE(file.existsAsFile());
    window.removeAllChildren();
}
} // namespace
