// The product editor tells the truth about the bands as a user drives it with the mouse and keys,
// audio running: a typed value, a model change, a band switched off and on, an inverted gain, the
// first click of a fresh editor, and a drag while the dB axis widens.

#include "EqEditorTestSupport.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/OvlinEditor.h"
#include "ui/editor/ParamMenu.h"

using namespace ovlin::test;

namespace
{
class OvlinEditorTruthTest : public EqEditorTest
{
protected:
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        frame.reset();
        pump(20);
        EqEditorTest::TearDown();
    }

    // The frame as the host gets it; shown unless `show` is off (then show() puts it up).
    OvlinEditor& openEditor(bool shown = true)
    {
        frame.reset(dynamic_cast<AP_Editor*>(eq->createEditor()));
        EXPECT_NE(frame, nullptr);
        if (shown)
            show();
        auto* e = dynamic_cast<OvlinEditor*>(frame->getFrame().getEffectComponent());
        EXPECT_NE(e, nullptr);
        return *e;
    }

    void show()
    {
        frame->setTopLeftPosition(30, 30);
        frame->setVisible(true);
        frame->addToDesktop(0);
        pump(50);
    }

    static void click(juce::Component& c) { Mouse::click(c, c.getLocalBounds().getCentre().toFloat()); }

    // A press on the band's handle and its release, through the window's peer.
    static void clickHandle(ParaFreqGraph& g, int band)
    {
        const auto at = g.getFilterXY(band, true);
        Mouse::click(g, at);
        pump(30);
    }

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier); }

    // The x of a frequency on the graph's mel axis.
    static float xOfHz(ParaFreqGraph& g, float hz) { return AudioSpectrumMel.convertTo0to1(hz) * (float) g.getWidth(); }

    // Where a band's own curve, as the processor last evaluated it, departs most from 0 dB: the
    // x in the graph's pixels (-1 for a flat curve).
    float curveExtremeX(ParaFreqGraph& g, int band)
    {
        const auto& m = eq->getBand(band)->magnitudes;
        float best = 0.1f, hz = -1.0f;
        for (int i = 0; i < juce::jmin(m.size(), eq->curveFrequencies.size()); ++i)
        {
            const float db = std::abs(20.0f * std::log10((float) juce::jmax(1.0e-9, m[i])));
            if (db > best)
            {
                best = db;
                hz = (float) eq->curveFrequencies[i];
            }
        }
        return hz < 0.0f ? -1.0f : xOfHz(g, hz);
    }

    // Waits until the audio thread has run a few blocks since now.
    void letAudioRun(int blocks = 6)
    {
        const int start = feeder->blocks.load();
        pumpUntil([&]
                  { return feeder->blocks.load() >= start + blocks; });
    }

    std::unique_ptr<AP_Editor> frame;
};
} // namespace

TEST_F(OvlinEditorTruthTest, FreshEditorOpensTheBandPanelAtTheFirstClickOnAnyBand)
{
    // The processor announces a change before the window is on screen (a host delivering a state
    // or a parameter change while it builds the window); then band 1 (index 0), the band the
    // processor starts focused on, or another, is clicked first.
    for (int band : {0, 2})
    {
        SCOPED_TRACE(band);
        eq = std::make_unique<OvlinEQAP>();
        eq->prepareToPlay(AudioFeeder::sampleRate, AudioFeeder::blockSize);
        auto& e = openEditor(false);
        eq->sendSynchronousChangeMessage();
        show();
        ASSERT_FALSE(e.getBandPanel().isVisible());
        // And once it is on screen (a preset list that arrives late, a state): the band the
        // processor starts on was chosen by nobody, so its panel stays closed.
        eq->sendSynchronousChangeMessage();
        pump(50);
        ASSERT_FALSE(e.getBandPanel().isVisible()) << "a change from the processor opened the panel";
        clickHandle(e.getGraph(), band);
        ASSERT_TRUE(pumpUntil([&]
                              { return e.getBandPanel().isVisible(); },
                              1000))
            << "the first click opens the panel";
        EXPECT_EQ(e.getBandPanel().getKnob(0).getMidiParam(), eq->getBandParam(band, 0));
        frame.reset();
        pump(20);
    }
}

TEST_F(OvlinEditorTruthTest, TypedCutoffMovesKnobHandleAndCurveAtOnce)
{
    startAudio(AudioFeeder::Signal::noise);
    auto& e = openEditor();
    auto& g = e.getGraph();
    clickHandle(g, 1);
    auto& panel = e.getBandPanel();
    ASSERT_TRUE(pumpUntil([&]
                          { return panel.isVisible(); }));
    auto& knob = panel.getKnob(0);
    ASSERT_EQ(knob.getMidiParam(), eq->getBandParam(1, 0));

    struct Case
    {
        const char* text;
        float hz;
    };
    const Case cases[] = {{"120", 120.0f}, {"4000", 4000.0f}, {"700", 700.0f}};
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A double-click on the knob opens its value for typing. Each case presses a little
        // elsewhere, or the clicks would count on as one multiple click.
        const auto at = knob.getLocalBounds().getCentre().toFloat() + juce::Point<float>((float) (index++ % 3) - 1.0f, 0.0f);
        pump(400);
        Mouse::click(knob, at);
        Mouse::send(knob, at, leftButton());
        Mouse::up(knob, at);
        auto* editor = knob.getLabel().getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        // Typed into the editor's own key handler (this suite leaves the display's focus alone).
        editor->selectAll();
        for (auto ch : juce::String(c.text))
            editor->keyPressed(juce::KeyPress((int) ch, {}, ch));
        editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pump(20);
        ASSERT_EQ(knob.getLabel().getCurrentTextEditor(), nullptr) << "Return closes the editor";
        ASSERT_NEAR(eq->getBandParam(1, 0)->getParamValue(), c.hz, 0.02f * c.hz);

        // No nudge: a few blocks and pictures later everything shows the typed value.
        letAudioRun();
        g.refreshGraph();
        g.refreshGraph();
        const float x = xOfHz(g, c.hz);
        EXPECT_NEAR(g.getFilterXY(1, false).x, x, 2.0f) << "the live handle";
        EXPECT_NEAR(g.getFilterXY(1, true).x, x, 2.0f) << "the set handle";
        auto* freq = eq->getBandParam(1, 0);
        EXPECT_NEAR(freq->getNormalisableRange().convertFrom0to1(freq->getValue()), c.hz, 0.02f * c.hz) << "what the host and the knob read";
        EXPECT_NEAR(curveExtremeX(g, 1), x, 0.02f * (float) g.getWidth()) << "the band's curve";
    }
}

TEST_F(OvlinEditorTruthTest, ModelChangeDrawsHandleAndCurveWhereTheBandNowIs)
{
    startAudio(AudioFeeder::Signal::noise);
    auto& e = openEditor();
    auto& g = e.getGraph();
    auto& panel = e.getBandPanel();
    clickHandle(g, 2);
    ASSERT_TRUE(pumpUntil([&]
                          { return panel.isVisible(); }));
    struct Step
    {
        const char* model;
        int id;
    };
    const Step steps[] = {{"Analog", saturatedSVF + 1}, {"Warm", saturatedStageSVF + 1}, {"Modern", linearSVF + 1}, {"Analog", saturatedSVF + 1}};
    for (int type : {(int) peak, (int) lowPass, (int) highShelf})
        for (const auto& s : steps)
        {
            SCOPED_TRACE(juce::String(s.model) + " type " + juce::String(type));
            if (&s == steps)
            {
                panel.getModelChooser().setSelectedId(linearSVF + 1, juce::sendNotificationSync);
                eq->setBandType(2, (FilterType) type);
                placeBand(2, 2500.0f, 0.8f);
                letAudioRun(10);
            }
            panel.getModelChooser().setSelectedId(s.id, juce::sendNotificationSync);
            letAudioRun(10);
            g.refreshGraph();
            g.refreshGraph();
            const auto set = g.getFilterXY(2, true), live = g.getFilterXY(2, false);
            const auto box = g.getLocalBounds().toFloat();
            EXPECT_TRUE(box.contains(set)) << "the handle is on the graph";
            EXPECT_NEAR(set.x, xOfHz(g, eq->getBandParam(2, 0)->getParamValue()), 2.0f);
            EXPECT_LT(live.getDistanceFrom(set), 2.0f) << "no modulation: one place";
            const auto drawn = g.getDrawnCurves();
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), 2), drawn.end());

            // The curve is the one a band set up that way from the start has.
            OvlinEQAP reference;
            reference.prepareToPlay(AudioFeeder::sampleRate, AudioFeeder::blockSize);
            for (int b = 0; b < OvlinEQAP::numBands; ++b)
                reference.getBand(b)->bandSet = reference.getBand(b)->bandEnabled = b == 2;
            reference.setBandType(2, eq->getBand(2)->getFilterType());
            reference.setBandTopology(2, (FilterTopologyType) eq->getBand(2)->currentModelNumber.load(), false);
            for (int slot = 0; slot < OvlinEQAP::paramsPerBand; ++slot)
                reference.getBandParam(2, slot)->setParamValue(eq->getBandParam(2, slot)->getUnmodulatedParamValue());
            juce::AudioBuffer<float> block(2, AudioFeeder::blockSize);
            juce::MidiBuffer midi;
            for (int i = 0; i < 20; ++i)
            {
                block.clear();
                reference.processBlock(block, midi);
            }
            reference.refreshResponseCurves(eq->curveFrequencies.size());
            const auto& shown = eq->getBand(2)->magnitudes;
            const auto& truth = reference.getBand(2)->magnitudes;
            ASSERT_EQ(shown.size(), truth.size());
            float worst = 0.0f;
            for (int i = 0; i < shown.size(); ++i)
                worst = juce::jmax(worst, std::abs(20.0f * (float) std::log10(juce::jmax(1.0e-9, shown[i]) / juce::jmax(1.0e-9, truth[i]))));
            EXPECT_LT(worst, 0.5f) << "largest difference in dB";
        }
}

TEST_F(OvlinEditorTruthTest, BandSwitchedOffAndOnIsInTheCombinedCurveAgain)
{
    startAudio(AudioFeeder::Signal::noise);
    placeBand(1, 1000.0f, 0.8f);
    auto& e = openEditor();
    auto& g = e.getGraph();
    auto& panel = e.getBandPanel();
    clickHandle(g, 1);
    ASSERT_TRUE(pumpUntil([&]
                          { return panel.isVisible(); }));
    letAudioRun();
    g.refreshGraph();
    const auto before = g.getCombinedCurve().getBounds();
    ASSERT_GT(before.getBottom(), 6.0f) << "the raised band lifts the combined curve";

    // Off and on again by two quick clicks, and by two slow ones with pictures between.
    for (bool quick : {true, false})
    {
        SCOPED_TRACE(quick ? "quick, audio stopped" : "slow, audio running");
        if (quick)
            feeder.reset();
        click(panel.getEnableButton());
        ASSERT_FALSE(eq->getBand(1)->bandEnabled.load());
        if (!quick)
        {
            letAudioRun();
            g.refreshGraph();
            EXPECT_LT(g.getCombinedCurve().getBounds().getBottom(), before.getBottom() - 3.0f);
        }
        click(panel.getEnableButton());
        ASSERT_TRUE(eq->getBand(1)->bandEnabled.load());
        EXPECT_NEAR(eq->getFreqResponse(-1).getBounds().getBottom(), before.getBottom(), 0.5f) << "at the switch's refresh";
        if (quick)
            startAudio(AudioFeeder::Signal::noise);
        letAudioRun();
        g.refreshGraph();
        g.refreshGraph();
        const auto after = g.getCombinedCurve().getBounds();
        EXPECT_NEAR(after.getBottom(), before.getBottom(), 0.5f) << "the band is in the combined curve";
        EXPECT_NEAR(after.getY(), before.getY(), 0.5f);
        // One run of points from the left edge to the right: no stray piece.
        int starts = 0;
        for (juce::Path::Iterator it(g.getCombinedCurve()); it.next();)
            starts += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
        EXPECT_EQ(starts, 1);
        EXPECT_NEAR(after.getWidth(), before.getWidth(), 0.01f * before.getWidth());
    }
}

TEST_F(OvlinEditorTruthTest, InvertedGainDrawsOneHandleAndDragsWithThePointer)
{
    startAudio(AudioFeeder::Signal::noise);
    placeBand(1, 1000.0f, 0.7f);
    auto& e = openEditor();
    auto& g = e.getGraph();
    auto* gain = eq->getBandParam(1, 1);

    // Right-click the handle: the band's menu; its gain submenu's "Invert".
    const auto at = g.getFilterXY(1, true);
    Mouse::rightClick(g, at);
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; },
                          1000));
    int invertId = 0;
    const auto menu = g.getBandMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == "Invert" && it.getItem().itemID > 20000 && it.getItem().itemID < 100000)
            invertId = it.getItem().itemID;
    ASSERT_NE(invertId, 0);
    juce::PopupMenu::dismissAllActiveMenus();
    pump(30);
    // (The press itself set the band to the pointer, a hair from where it was.)
    const float plainBefore = gain->getUnmodulatedParamValue();
    FreqGraphMenuCallback(invertId, &g);
    ASSERT_TRUE(gain->isOrientationInverted());
    EXPECT_FLOAT_EQ(gain->getUnmodulatedParamValue(), plainBefore) << "inverting leaves the sound alone";

    letAudioRun();
    g.refreshGraph();
    EXPECT_LT(g.getFilterXY(1, true).getDistanceFrom(g.getFilterXY(1, false)), 1.0f) << "one handle, no ghost";
    EXPECT_LT(g.getFilterXY(1, true).getDistanceFrom(at), 1.0f) << "where it was";

    // Dragged up by 40 pixels in steps: the band rises with the pointer and stays under it.
    const auto start = g.getFilterXY(1, true);
    Mouse::down(g, start);
    for (int i = 1; i <= 4; ++i)
    {
        const auto p = start - juce::Point<float>(0.0f, 10.0f * (float) i);
        Mouse::send(g, p, leftButton());
        g.refreshGraph();
        EXPECT_NEAR(g.getFilterXY(1, false).y, p.y, 1.5f) << "step " << i;
    }
    Mouse::up(g, start - juce::Point<float>(0.0f, 40.0f));
    EXPECT_GT(gain->getUnmodulatedParamValue(), plainBefore) << "up raises the gain";

    // Un-inverted: still one handle, where the band is.
    FreqGraphMenuCallback(invertId, &g);
    ASSERT_FALSE(gain->isOrientationInverted());
    g.refreshGraph();
    EXPECT_LT(g.getFilterXY(1, true).getDistanceFrom(g.getFilterXY(1, false)), 1.0f);
    EXPECT_NEAR(g.getFilterXY(1, true).y, start.y - 40.0f, 1.5f);
}

TEST_F(OvlinEditorTruthTest, HandleStaysUnderThePointerWhileTheAxisWidens)
{
    startAudio(AudioFeeder::Signal::noise);
    placeBand(1, 1000.0f, 0.6f);
    auto& e = openEditor();
    auto& g = e.getGraph();
    letAudioRun();
    g.refreshGraph();
    const float topBefore = g.getAxisTop();

    // Up toward the top edge in steps of 4 pixels, a picture after each (the drag is slower than
    // the pictures), then back down.
    const auto start = g.getFilterXY(1, true);
    Mouse::down(g, start);
    std::vector<float> ys;
    for (float y = start.y - 4.0f; y > 6.0f; y -= 4.0f)
        ys.push_back(y);
    for (float y = 10.0f; y < start.y; y += 8.0f)
        ys.push_back(y);
    float widest = topBefore;
    for (float y : ys)
    {
        const juce::Point<float> p(start.x, y);
        Mouse::send(g, p, leftButton());
        g.refreshGraph();
        widest = juce::jmax(widest, g.getAxisTop());
        const auto handle = g.getFilterXY(1, false);
        const float gainDb = 48.0f * eq->getBandParam(1, 1)->getParamValueProp() - 24.0f;
        // Where the pointer cannot be (above the widest gain the band has), the handle stays at
        // the top of its range; everywhere else it is under the pointer.
        if (gainDb < 23.9f)
            EXPECT_NEAR(handle.y, y, 1.5f) << "pointer at " << y << ", axis top " << g.getAxisTop();
    }
    Mouse::up(g, juce::Point<float>(start.x, ys.back()));
    EXPECT_GT(widest, topBefore) << "the axis widened on the way";
}
