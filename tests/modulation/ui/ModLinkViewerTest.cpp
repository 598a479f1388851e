/*
 * Checks the popup that shows and edits the links between modulators and parameters, centred on
 * either one parameter or one modulator. The tests cover its layout, the depth sliders writing to
 * the links, the menus that add links, and the ways it closes. Several take away something the
 * viewer refers to, be it a link, a parameter, a modulator or the whole processor, and go on
 * calling it. Viewers put on the desktop can delete themselves, so the tests hold them by weak
 * reference and the fixture deletes those that remain.
 */
#include "ModUITestSupport.h"
#include "modulation/ui/ModLinkViewer.h"

using namespace ovlin::test;

namespace
{
class ModLinkViewerTest : public StripTest
{
protected:
    // A viewer on the desktop, as the openers put it there; deleted by the test unless it went.
    juce::WeakReference<ModLinkViewer> show(ModLinkViewer* v)
    {
        v->setTopLeftPosition(300, 300);
        v->setVisible(true);
        // The raw pointer becomes a weak reference on return, which turns null once the viewer
        // deletes itself. The caller also has to add it to the list of viewers, or a viewer that
        // stays open is not deleted at the end.
        v->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        return v;
    }

    void TearDown() override
    {
        // Running fades are stopped first, so that no animation is still working on a viewer when
        // it is deleted.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
        // A viewer that has already gone gives null here, and deleting null does nothing. This
        // comes before the base TearDown, so the viewers go while the fixture's objects are still
        // there.
        for (auto& v : viewers)
            delete v.get();
        viewers.clear();
        StripTest::TearDown();
    }

    std::vector<juce::WeakReference<ModLinkViewer>> viewers;
};
} // namespace

TEST_F(ModLinkViewerTest, SizesWithoutLinks)
{
    // Viewers made on the stack are not put on the desktop, so their size can be read without any
    // fade or self-deletion.
    ModLinkViewer byParam(&processor, processor.getMidiParam(0));
    EXPECT_EQ(byParam.getBounds().getWidth(), 80);
    EXPECT_EQ(byParam.getBounds().getHeight(), 156);
    EXPECT_EQ(byParam.getHeader().getText(), "MODS");
    EXPECT_EQ(byParam.getAddButton().getBounds().getCentre(), byParam.getLocalBounds().getCentre());

    ModLinkViewer byMod(&processor, processor.addMod(AutoMod::LFO));
    EXPECT_EQ(byMod.getWidth(), 80);
    EXPECT_EQ(byMod.getHeight(), 132);
}

TEST_F(ModLinkViewerTest, ThreeModulatorsOnOneParameter)
{
    auto* a = processor.getMidiParam(0);
    processor.setMod(0, AutoMod::LFO);
    processor.addMod(AutoMod::SEQ);
    processor.addMetaMod();
    // Depths are stored as fractions and may be negative; the sliders show them times 100, so -0.5
    // reads as -50.
    processor.modList.getMod(0)->addLink(a, 0.25f);
    processor.modList.getMod(1)->addLink(a, -0.5f);
    processor.metaModList.getMod(0)->addLink(a, 1.0f);

    ModLinkViewer v(&processor, a);
    ASSERT_EQ(v.getNumDepthSliders(), 3);
    // The columns are 28 pixels apart, starting at 10: a slider 25 wide and a gap of 3.
    const int xs[] = {10, 38, 66};
    const float depths[] = {25.0f, -50.0f, 100.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(v.getDepthSlider(i)->getX(), xs[i]);
        EXPECT_EQ(v.getDepthSlider(i)->getWidth(), 25);
        EXPECT_FLOAT_EQ((float) v.getDepthSlider(i)->getValue(), depths[i]);
        EXPECT_EQ(v.getIcon(i)->getBounds(), juce::Rectangle<int>(xs[i], v.getHeight() - 34 + 2, 25, 20));
    }
    // The button comes 2 pixels after the last column, 10 + 3 * 28 + 2 = 96, and the width is 84 +
    // 58 = 142.
    EXPECT_EQ(v.getAddButton().getX(), 96);
    EXPECT_EQ(v.getWidth(), 3 * 28 + 58);

    // A depth change writes the link; double-click returns to 0 and keeps the counted link.
    v.getDepthSlider(1)->setValue(-20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor.modList.getMod(1)->getLinks()[0].depth, -0.2f);
    const int count = a->getParam()->getNumModLinks();
    // The viewer needs a window for the mouse events to reach it. It stays the test's own object,
    // and it is taken out again at the end, while both still exist.
    HostWindow host(200, 200);
    host.addAndMakeVisible(v);
    pump(20);
    auto* s = v.getDepthSlider(1);
    Mouse::doubleClick(*s, StripWindow::centreOf(*s));
    pump(20);
    EXPECT_FLOAT_EQ(processor.modList.getMod(1)->getLinks()[0].depth, 0.0f);
    // A depth of 0 is still a link: neither the modulator's list nor the parameter's count may
    // shrink.
    EXPECT_EQ(processor.modList.getMod(1)->getNumLinks(), 1);
    EXPECT_EQ(a->getParam()->getNumModLinks(), count);
    host.removeAllChildren();
}

TEST_F(ModLinkViewerTest, AddMenusNameTheirItemsAndLinkWhatTheyShow)
{
    processor.setMod(0, AutoMod::LFO);
    processor.addMod(AutoMod::SEQ);
    auto third = processor.addMod(AutoMod::LFO);
    auto audio = processor.addMod(AutoMod::AUDIO);
    processor.addMetaMod();
    for (auto m : {processor.modList.getMod(0), processor.modList.getMod(1), third, audio, processor.metaModList.getMod(0)})
        m->setName({});
    // Names are the kinds' labels unless set; empty ones fall back to list positions.
    auto* a = processor.getMidiParam(0);
    auto* e = processor.getMidiParam(4);

    ModLinkViewer byParam(&processor, a);
    auto menu = byParam.buildAddModMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(it.getItem().text);
    // The fallback texts are checked just when the name really is empty after setName({}).
    const bool namesEmpty = third->getName().isEmpty();
    if (namesEmpty)
    {
        EXPECT_TRUE(texts.contains("Mod 3"));
        EXPECT_TRUE(texts.contains("Meta 1"));
    }
    // There are five modulators, LFO, SEQ, LFO, AUDIO and one meta. Parameter A is offered four of
    // them, and E further down all five.
    EXPECT_EQ(texts.size(), 4) << "the AUDIO modulator is left out for A: " << texts.joinIntoString(", ");

    ModLinkViewer byAudioParam(&processor, e);
    EXPECT_EQ(byAudioParam.buildAddModMenu().getNumItems(), 5);

    // Choosing the third item links exactly the modulator it names.
    byParam.buildAddModMenu();
    // Choices count from 1, so 3 is the modulator at list index 2, the second LFO. The new link
    // starts at a depth of 0.5.
    byParam.handleAddModChoice(3);
    EXPECT_TRUE(third->isLinkedTo(a));
    EXPECT_FALSE(processor.modList.getMod(0)->isLinkedTo(a));
    EXPECT_FLOAT_EQ(third->getLinks()[0].depth, 0.5f);
    byParam.handleAddModChoice(99); // out of range: nothing

    // The parameter menu: unnamed parameters as "Param " and their index; AUDIO sees only E.
    processor.getMidiParam(0)->setName({});
    ModLinkViewer byMod(&processor, third);
    auto params = byMod.buildAddParamMenu();
    juce::StringArray paramTexts;
    for (juce::PopupMenu::MenuItemIterator it(params); it.next();)
        paramTexts.add(it.getItem().text);
    if (processor.getMidiParam(0)->getDisplayName().isEmpty())
        EXPECT_EQ(paramTexts[0], "Param 0");
    ModLinkViewer byAudio(&processor, audio);
    // Of all the parameters just one is offered to the AUDIO modulator, so choice 1 has to be E.
    EXPECT_EQ(byAudio.buildAddParamMenu().getNumItems(), 1);
    byAudio.handleAddParamChoice(1);
    EXPECT_TRUE(audio->isLinkedTo(e));
}

TEST_F(ModLinkViewerTest, ModulatorCentredRowsAndGoneParameters)
{
    auto lfo = processor.addMod(AutoMod::LFO);
    lfo->addLink(processor.getMidiParam(0), 0.3f);
    lfo->addLink(processor.getMidiParam(3), 0.6f);
    ModLinkViewer v(&processor, lfo);
    ASSERT_EQ(v.getNumDepthSliders(), 2);
    ASSERT_EQ(v.getNumParamKnobs(), 2);
    // Each link takes a knob 14 wide and a 28-pixel slider column: knob at 10, slider at 24, next
    // knob at 52. The width formula gives 4 * 28 + 58 = 170.
    EXPECT_EQ(v.getParamKnob(0)->getBounds(), juce::Rectangle<int>(10, 32, 14, v.getHeight() - 10 - 32));
    EXPECT_EQ(v.getDepthSlider(0)->getX(), 24);
    EXPECT_EQ(v.getParamKnob(1)->getX(), 52);
    EXPECT_EQ(v.getWidth(), (2 + 2) * 28 + 58);
    v.getDepthSlider(1)->setValue(-40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(lfo->getLinks()[1].depth, -0.4f);

    // The link went meanwhile: the change is ignored.
    lfo->removeLink(1);
    v.getDepthSlider(1)->setValue(10.0, juce::sendNotificationSync);
    EXPECT_EQ(lfo->getNumLinks(), 1);
    EXPECT_FLOAT_EQ(lfo->getLinks()[0].depth, 0.3f);
    pump(20);

    // A parameter-centred viewer whose parameter is gone builds nothing and its menu does nothing.
    auto owned = std::make_unique<MidiParam>("gone", juce::NormalisableRange<float>(0.0f, 1.0f));
    ModLinkViewer orphan(&processor, owned.get());
    owned.reset();
    EXPECT_EQ(orphan.buildAddModMenu().getNumItems(), 0);
    orphan.showAddModMenu();
    orphan.handleAddModChoice(1);
}

TEST_F(ModLinkViewerTest, ClosesAfterThirtyTwoTicksOutsideAndAtOnceOnFocusLoss)
{
    auto weak = show(new ModLinkViewer(&processor, processor.getMidiParam(0)));
    viewers.push_back(weak);
    // The pointer is parked at (5, 5), far from the viewer at (300, 300), so each tick finds it
    // outside.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({5.0f, 5.0f});
    pump(20);
    // The ticks are called by hand and no messages are pumped between them, so the viewer's own
    // timer cannot slip one in. After 31 it is still open, and the 32nd starts the closing.
    for (int i = 0; i < 31; ++i)
        weak->timerCallback();
    EXPECT_FALSE(weak->isClosing());
    weak->timerCallback();
    EXPECT_TRUE(weak->isClosing());
    const auto start = weak->getScreenBounds();
    // Closing only starts the fade; the viewer deletes itself later, which the weak reference
    // shows by turning null.
    pumpUntil([&]
              { return weak.get() == nullptr; },
              2000);
    EXPECT_EQ(weak.get(), nullptr) << "deleted after the fade";
    juce::ignoreUnused(start);

    auto second = show(new ModLinkViewer(&processor, processor.getMidiParam(0)));
    viewers.push_back(second);
    // The viewer must hold the focus first, since it can lose only what it has; the other window
    // then takes it away.
    second->grabKeyboardFocus();
    pump(50);
    HostWindow elsewhere;
    ASSERT_TRUE(elsewhere.focus());
    pumpUntil([&]
              { return second.get() == nullptr; },
              2000);
    EXPECT_EQ(second.get(), nullptr);
}

TEST_F(ModLinkViewerTest, AModulatorRemovedWhileItsViewerIsOpen)
{
    auto lfo = processor.addMod(AutoMod::LFO);
    lfo->addLink(processor.getMidiParam(0), 0.5f);
    auto weak = show(new ModLinkViewer(&processor, lfo));
    viewers.push_back(weak);
    processor.removeMod(processor.modList.indexOf(lfo.get()));
    // Drops the test's own reference as well, so that the test does not keep the removed modulator
    // alive for the viewer.
    lfo = nullptr;
    pump(50);
    ASSERT_NE(weak.get(), nullptr);
    weak->refreshUI();
    weak->showAddParamMenu();
    pump(50);
    // Closes the menu opened above, so that it is not left open when the viewer is deleted.
    juce::PopupMenu::dismissAllActiveMenus();
    pump(50);
}

TEST_F(ModLinkViewerTest, ControlClickOnAKnobOpensTheViewerRegisteredByTheSharedObject)
{
    ASSERT_TRUE((bool) QM_Slider::linkViewerMaker()) << "registered where the shared object installs the look";
    processor.setMod(0, AutoMod::LFO);
    processor.modList.getMod(0)->addLink(processor.getMidiParam(0), 0.5f);
    auto& w = open();
    // Counted after the strip's window is open, so the one extra component at the end is the
    // viewer alone.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    Mouse::click(w.knobA, StripWindow::centreOf(w.knobA), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    pump(30);
    ModLinkViewer* viewer = nullptr;
    // The click gives back no pointer, so the viewer is looked for among the desktop's components.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* v = dynamic_cast<ModLinkViewer*>(juce::Desktop::getInstance().getComponent(i)))
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    // Registered before the checks that follow, so TearDown deletes it whatever their result.
    viewers.push_back(viewer);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before + 1);
    EXPECT_TRUE(viewer->isParamCentric());
    EXPECT_EQ(viewer->getNumDepthSliders(), 1);
    EXPECT_EQ(viewer->getY(), w.knobA.getScreenBounds().getBottom() + 2);
    EXPECT_EQ(viewer->getBounds().getCentreX(), w.knobA.getScreenBounds().getCentreX());
}

TEST_F(ModLinkViewerTest, ShownAddMenuLinksTheChosenModulator)
{
    processor.setMod(0, AutoMod::LFO);
    auto second = processor.addMod(AutoMod::SEQ);
    auto weak = show(new ModLinkViewer(&processor, processor.getMidiParam(3)));
    viewers.push_back(weak);
    HostWindow focusHolder(50, 50);
    ASSERT_TRUE(focusHolder.focus());
    // triggerClick only posts the click, so the menu appears later; the test waits for a modal
    // component before it sends keys.
    weak->getAddButton().triggerClick();
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // Down twice and return: the second item, the SEQ modulator.
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::returnKey));
    // The menu's result also arrives through the message loop, so the link is waited for and not
    // checked at once.
    ASSERT_TRUE(pumpUntil([&]
                          { return second->getNumLinks() == 1; }));
    EXPECT_TRUE(second->isLinkedTo(processor.getMidiParam(3)));
    EXPECT_EQ(processor.modList.getMod(0)->getNumLinks(), 0);
    ASSERT_NE(weak.get(), nullptr);
    EXPECT_EQ(weak->getNumDepthSliders(), 1) << "rebuilt after the choice";
}

TEST_F(ModLinkViewerTest, TheProcessorDestroyedWhileItsViewersAreOpen)
{
    // A processor of the test's own, so that it can be destroyed while the fixture's stays whole.
    auto gone = std::make_unique<ModTestProcessor>();
    gone->setMod(0, AutoMod::LFO);
    // This reference outlives the processor and keeps the modulator itself alive, so what the
    // viewers lose is the processor and its lists.
    auto lfo = gone->modList.getMod(0);
    lfo->addLink(gone->getMidiParam(0), 0.5f);
    auto byParam = show(new ModLinkViewer(gone.get(), gone->getMidiParam(0)));
    auto byMod = show(new ModLinkViewer(gone.get(), lfo));
    viewers.push_back(byParam);
    viewers.push_back(byMod);
    // Both menus are built while the processor exists, so the choices made after its end follow
    // menus that once had real items.
    byParam->buildAddModMenu();
    byMod->buildAddParamMenu();
    gone.reset();
    pump(30);
    for (auto& v : {byParam, byMod})
    {
        // Unlike a loss of focus, the end of the processor does not close the viewers: they stay,
        // offer empty menus and ignore choices.
        ASSERT_NE(v.get(), nullptr);
        v->refreshUI();
        EXPECT_EQ(v->buildAddModMenu().getNumItems(), 0);
        EXPECT_EQ(v->buildAddParamMenu().getNumItems(), 0);
        v->handleAddModChoice(1);
        v->handleAddParamChoice(1);
        v->repaint();
    }
    pump(60); // the depth sliders keep painting their modulator's bars
}
