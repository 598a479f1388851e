#include "ModEditorTestSupport.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/EnvFollModUI.h"
#include "modulation/ui/SeqModUI.h"

#include <functional>
#include <memory>

using namespace ovlin::test;

namespace
{
class ModulatorLifetimeTest : public ModEditorTest
{
};

ADSRMod::Ptr makeEnvelope()
{
    return new ADSRMod();
}

ADSRMod* asEnvelope(const ADSRMod::Ptr& p)
{
    return dynamic_cast<ADSRMod*>(p.get());
}

// Paints the component as the display would; a component that reads its modulator does so here.
void paintOnce(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
}
} // namespace

// The panel an effect shows for its own envelope listens to that envelope itself, moves its
// listener to the next envelope it is given, and forgets an envelope that is freed before it.
TEST_F(ModulatorLifetimeTest, ControlPanelFollowsItsEnvelopeAndOutlivesIt)
{
    HostWindow window(300, 300);
    auto first = makeEnvelope();
    auto panel = std::make_unique<ADSR_ControlUI>(asEnvelope(first));
    panel->setSize(150, 200);
    window.addAndMakeVisible(*panel);

    // "D" and "S" follow the decay stage of the envelope the panel shows, with no help from outside.
    auto decayKnobsEnabled = [&panel]
    { return panel->getKnob(1).isEnabled() && panel->getKnob(2).isEnabled(); };
    asEnvelope(first)->decayStageOn = false;
    asEnvelope(first)->sendSynchronousChangeMessage();
    EXPECT_FALSE(decayKnobsEnabled()) << "the panel does not listen to its envelope";

    auto second = makeEnvelope();
    asEnvelope(second)->decayStageOn = true;
    panel->setADSR(asEnvelope(second));
    EXPECT_EQ(panel->getGraph().getADSR(), second.get());
    EXPECT_TRUE(decayKnobsEnabled());

    // The old envelope no longer reaches the panel; the new one does.
    asEnvelope(first)->decayStageOn = false;
    asEnvelope(first)->sendSynchronousChangeMessage();
    EXPECT_TRUE(decayKnobsEnabled()) << "the panel still listens to the envelope it left";
    asEnvelope(second)->decayStageOn = false;
    asEnvelope(second)->sendSynchronousChangeMessage();
    EXPECT_FALSE(decayKnobsEnabled()) << "the listener did not move to the new envelope";

    // The graph redraws when a shape parameter of the new envelope moves, not the old one's.
    paintOnce(panel->getGraph());
    ASSERT_FALSE(panel->getGraph().needsRebuild());
    asEnvelope(first)->attackSlopeParam->sendSynchronousChangeMessage();
    EXPECT_FALSE(panel->getGraph().needsRebuild()) << "the graph still listens to the old envelope's parameters";
    asEnvelope(second)->attackSlopeParam->sendSynchronousChangeMessage();
    EXPECT_TRUE(panel->getGraph().needsRebuild()) << "the graph does not listen to the new envelope's parameters";

    // The envelope goes first (its effect was torn down before the editor): the panel sees none,
    // draws nothing, takes events, and its destruction touches nothing that was freed.
    second = nullptr;
    EXPECT_EQ(panel->getGraph().getADSR(), nullptr);
    paintOnce(*panel);
    EXPECT_FALSE(panel->getGraph().drewLast());
    Mouse::move(panel->getGraph(), {20.0f, 20.0f});
    Mouse::down(panel->getGraph(), {20.0f, 20.0f});
    Mouse::up(panel->getGraph(), {20.0f, 20.0f});
    panel->getGraph().changeListenerCallback(nullptr);
    panel.reset();

    // The first envelope's listeners are all gone: nothing is called on a destroyed panel.
    asEnvelope(first)->sendSynchronousChangeMessage();
    asEnvelope(first)->attackParam->sendSynchronousChangeMessage();
}

// Every widget of the modulation editors that is handed a modulator holds it weakly: made on its
// own, it sees the modulator go and paints and takes drags without reading freed memory.
TEST_F(ModulatorLifetimeTest, WidgetsMadeOnTheirOwnForgetAModulatorThatGoes)
{
    struct Case
    {
        const char* name;
        AutoMod::MOD_TYPE kind;
        std::function<std::unique_ptr<juce::Component>(AutoMod&)> make;
    };
    const Case cases[] = {
        {"envelope graph", AutoMod::ADSR, [](AutoMod& m)
         { return std::make_unique<ADSR_GenGraph>(dynamic_cast<ADSRMod*>(&m)); }},
        {"trigger level", AutoMod::ADSR, [](AutoMod& m)
         { return std::make_unique<ADSRModUI::TriggerLevel>(dynamic_cast<ADSRMod*>(&m)); }},
        {"envelope panel", AutoMod::ADSR, [](AutoMod& m)
         { return std::make_unique<ADSR_ControlUI>(dynamic_cast<ADSRMod*>(&m)); }},
        {"audio shape", AutoMod::AUDIO, [](AutoMod& m)
         { return std::make_unique<AudioModUI::ShapeControl>(dynamic_cast<AudioMod*>(&m)); }},
        {"audio input meter", AutoMod::AUDIO, [](AutoMod& m)
         { return std::make_unique<AudioModUI::InputLevelMeter>(dynamic_cast<AudioMod*>(&m)); }},
        {"audio output range", AutoMod::AUDIO, [](AutoMod& m)
         { return std::make_unique<AudioModUI::OutputRangeIndicator>(dynamic_cast<AudioMod*>(&m)); }},
        {"follower history", AutoMod::ENV_FOLLOW, [](AutoMod& m)
         { return std::make_unique<EnvFollModUI::HistGraph>(dynamic_cast<EnvFollMod*>(&m)); }},
        {"follower range", AutoMod::ENV_FOLLOW, [](AutoMod& m)
         { return std::make_unique<EnvFollModUI::RangeTrigger>(dynamic_cast<EnvFollMod*>(&m)); }},
        {"sequencer graph", AutoMod::SEQ, [](AutoMod& m)
         { return std::make_unique<SeqModUI::ModGraph>(dynamic_cast<SeqMod*>(&m)); }},
    };
    HostWindow window(300, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mod = AutoMod::createOfType(c.kind);
        ASSERT_NE(mod, nullptr);
        auto widget = c.make(*mod);
        widget->setSize(120, 80);
        window.addAndMakeVisible(*widget);
        paintOnce(*widget);

        mod = nullptr;
        paintOnce(*widget);
        Mouse::move(*widget, {30.0f, 30.0f});
        Mouse::down(*widget, {30.0f, 30.0f});
        Mouse::send(*widget, {30.0f, 10.0f}, leftButton());
        Mouse::up(*widget, {30.0f, 10.0f});
        paintOnce(*widget);
        widget.reset();
    }
    // The envelope graph tells that it has no envelope left.
    auto env = makeEnvelope();
    ADSR_GenGraph graph(asEnvelope(env));
    env = nullptr;
    EXPECT_EQ(graph.getADSR(), nullptr);
}
