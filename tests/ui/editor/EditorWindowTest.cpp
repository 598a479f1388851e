/*
 * Checks an effect's window from opening to closing: its size and limits, the settings it reads
 * and writes, the look's colour, keys, mouse presses and preset stepping. Tests build a
 * FrameEffect, open an editor on it and compare what the frame, the parameters or the settings
 * then hold. The settings tree is shared by the effects made here, so loops over stored values
 * write or clear it before each opening. Settings are written as the editor is destroyed, so a
 * test that reads them closes it first in an inner scope. Tests that send mouse or peer events put
 * the window on the display first.
 */
#include "EditorTestSupport.h"

using namespace ovlin::test;

namespace
{
class EditorWindowTest : public EditorTest
{
protected:
    // Builds a separate style sheet from the seed, so the expected main colour comes from the same
    // rule as the real one without touching the look under test.
    static juce::Colour mainOf(juce::Colour seed)
    {
        StyleSheet reference;
        reference.buildColors(seed);
        return reference.findColour(StyleSheet::mainColourId);
    }
    juce::Colour lookMain() const { return look->findColour(StyleSheet::mainColourId); }
};

TEST_F(EditorWindowTest, CreateEditorFramesTheEffectsComponentAndFallsBackWithoutOne)
{
    FrameEffect effect;
    std::unique_ptr<juce::AudioProcessorEditor> framed(effect.createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(framed.get()), nullptr);
    framed.reset();

    // createNativeUI() now returns null, which is the case where createEditor() has to supply
    // JUCE's generic editor.
    effect.withComponent = false;
    std::unique_ptr<juce::AudioProcessorEditor> generic(effect.createEditor());
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(generic.get()), nullptr);
}

// Each row opens a window, may resize it, then checks size, mode and transform. A stored width of
// 616 is twice the 308 wide frame, so the height is 229 * 2 + 4 = 462. A request of 200 is about
// 65 % of 308, below the 98.5 % threshold: a plain effect returns to 308 x 233, while one with the
// miniview property takes a small size as given.
TEST_F(EditorWindowTest, WindowScalingKeepsTheAspectSnapsBackOrTurnsMini)
{
    struct Case
    {
        bool mini;
        // 0 means that no width is stored, not that a width of 0 is.
        int storedWidth;
        juce::Point<int> resizeTo; // {0, 0}: no resize after opening
        int expectW, expectH;
        bool expectMini;
        const char* label;
    };
    // A 200 x 100 effect gives a 308 x 229 frame; the window adds 4 pixels below the scaled frame.
    const Case cases[] = {
        {false, 616, {}, 616, 229 * 2 + 4, false, "stored width restores a doubled window"},
        {false, 0, {}, 308, 233, false, "no width: the limits' size"},
        {false, 0, {200, 150}, 308, 233, false, "below 98.5 % without miniview snaps back"},
        {true, 0, {154, 115}, 154, 115, true, "below 98.5 % with miniview turns mini"},
        {true, 308, {616, 462}, 616, 462, false, "widening again restores the scaled frame"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        resetSettings();
        if (c.storedWidth != 0)
            settings().setProperty("width", c.storedWidth, nullptr);
        FrameEffect effect(200, 100, c.mini);
        auto editor = openEditor(effect);
        ASSERT_NE(editor, nullptr);
        if (c.resizeTo != juce::Point<int>())
        {
            // Picks the row by the first letter of its label: only "widening again..." starts with
            // 'w'. Rewording a label can therefore change which steps run.
            if (c.label[0] == 'w')
                editor->setSize(100, 75); // first mini, then wide again
            editor->setSize(c.resizeTo.x, c.resizeTo.y);
        }
        EXPECT_EQ(editor->getWidth(), c.expectW);
        EXPECT_EQ(editor->getHeight(), c.expectH);
        auto& frame = editor->getFrame();
        EXPECT_EQ(frame.isMiniView(), c.expectMini);
        auto* effectComponent = frame.getEffectComponent();
        if (c.expectMini)
        {
            // In mini view the effect's component fills the window and the frame is not scaled.
            EXPECT_EQ(effectComponent->getBounds(), editor->getLocalBounds());
            EXPECT_TRUE(frame.getTransform().isIdentity());
        }
        else
        {
            // The position is in the frame's own unscaled coordinates, so it is the same at every
            // scale; only the transform grows, for example 616 / 308 = 2.
            EXPECT_EQ(effectComponent->getPosition(), juce::Point<int>(4, 25));
            EXPECT_NEAR(frame.getTransform().mat00, (float) c.expectW / 308.0f, 1.0e-4);
        }
        // The ratio is that of the bare frame, without the 4 pixels below it, and it holds in mini
        // view too.
        EXPECT_NEAR(editor->getConstrainer()->getFixedAspectRatio(), 308.0 / 229.0, 1.0e-9);
    }
}

// The limits are multiples of the 308 x 229 frame, cut to whole pixels. The largest is 2.5 times:
// 770 and 572 (from 572.5). The smallest is the frame itself, or with miniview a quarter of it: 77
// and 57 (from 57.25).
TEST_F(EditorWindowTest, ResizeLimitsDependOnMiniview)
{
    for (const bool mini : {false, true})
    {
        FrameEffect effect(200, 100, mini);
        auto editor = openEditor(effect);
        auto* c = editor->getConstrainer();
        EXPECT_EQ(c->getMinimumWidth(), mini ? 77 : 308);
        EXPECT_EQ(c->getMinimumHeight(), mini ? 57 : 229);
        EXPECT_EQ(c->getMaximumWidth(), 770);
        EXPECT_EQ(c->getMaximumHeight(), 572);
    }
}

// Values that give no positive number fall back to 308, and a number stored as text still counts.
// Huge widths are cut so that the frame's height stays within 95 % of the tallest display area:
// with 1080 pixels that is 1026 high and (int) (308 / 229 * 1026) = 1379 wide.
TEST_F(EditorWindowTest, StoredWidthsOfEveryKindGiveASaneWindow)
{
    int tallest = 0;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax(tallest, d.userArea.getHeight());
    // With no display area the expected widths of the last two rows would come out as 0 and say
    // nothing.
    ASSERT_GT(tallest, 0);
    const double aspect = 308.0 / 229.0;
    struct Case
    {
        juce::var stored;
        int expectWidth;
    };
    const Case cases[] = {
        {-5, 308},
        {0, 308},
        {"abc", 308},
        {"", 308},
        {"616", 616},
        {1000000000, (int) (aspect * 0.95 * tallest)},
        {3000, (int) (aspect * 0.95 * tallest)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString());
        resetSettings();
        settings().setProperty("width", c.stored, nullptr);
        FrameEffect effect;
        auto editor = openEditor(effect);
        EXPECT_EQ(editor->getWidth(), c.expectWidth);
        // The 95 % applies to the frame; the allowance covers the 4 pixels the window adds below
        // it and one more.
        EXPECT_LE(editor->getHeight(), (int) (0.95 * tallest) + 5);
    }
}

TEST_F(EditorWindowTest, ClosingWritesFiveKeysAndOnlyTheMasterRestoresTheSeed)
{
    const auto seed = juce::Colour(0xff336699);
    const auto before = lookMain();
    for (const bool master : {false, true})
    {
        SCOPED_TRACE(master ? "master" : "non-master");
        resetSettings();
        settings().setProperty("UISeedColor", seed.toString(), nullptr);
        FrameEffect effect;
        if (master)
        {
            effect.setAsMasterProcessor();
            effect.waitIdle();
            // Written again once the effect is idle, so the editor finds this seed whatever the
            // change to master did to the settings.
            settings().setProperty("UISeedColor", seed.toString(), nullptr);
        }
        {
            auto editor = openEditor(effect);
            // Only the master's editor may recolour the look, so the main colour stays as it was
            // exactly when the effect is not the master.
            EXPECT_EQ(lookMain() == before, !master);
            if (master)
                EXPECT_EQ(lookMain(), mainOf(seed));
            // The only resize after opening; the window closes right after it, and this size is
            // the one expected in the settings.
            editor->setSize(616, 462);
        }
        auto s = settings();
        for (const char* key : {"UISeedColor", "contrast", "sat", "width", "height"})
            EXPECT_TRUE(s.hasProperty(key)) << key;
        // What is stored is the look's current main colour, not the seed read at opening. A
        // non-master therefore replaces the stored seed with the colour of the unchanged look.
        EXPECT_EQ(s["UISeedColor"].toString(), lookMain().toString());
        EXPECT_EQ((int) s["width"], 616);
        EXPECT_EQ((int) s["height"], 462);
        EXPECT_EQ((float) s["contrast"], look->contrastSetting);
        // Builds the look from a fixed seed, so the master's colours do not outlast the pass.
        look->buildColors(juce::Colour(0xff14181a));
    }
}

TEST_F(EditorWindowTest, DamagedSeedColoursLeaveTheLookAlone)
{
    FrameEffect effect;
    // Only a master applies the stored seed; with any other effect the look would stay the same
    // even if a damaged value were accepted.
    effect.setAsMasterProcessor();
    effect.waitIdle();
    const auto before = lookMain();
    // A wrong digit, no text, seven digits, nine digits and a path: none is the eight hex digits a
    // colour needs.
    for (const juce::var stored : {juce::var("zz112233"), juce::var(""), juce::var("ff33669"), juce::var("ff3366990"), juce::var("../x")})
    {
        SCOPED_TRACE(stored.toString());
        // Has to be written in each pass and before the opening, because the editor reads the key
        // as it opens and overwrites it as it closes.
        settings().setProperty("UISeedColor", stored, nullptr);
        auto editor = openEditor(effect);
        EXPECT_EQ(lookMain(), before);
    }
    // Upper-case digits are accepted, so the refusals above are not about letter case.
    EXPECT_EQ(AP_Editor::parseSeedColour("FF336699"), std::optional<juce::Colour>(juce::Colour(0xff336699)));
}

TEST_F(EditorWindowTest, PlainKeysAreHandledShortcutsAreNotAndTheEffectSeesThemFirst)
{
    FrameEffect effect;
    auto editor = openEditor(effect);
    // Without this the window has no peer, and the last two checks go through one.
    show(*editor);
    auto* panel = dynamic_cast<EffectPanel*>(editor->getFrame().getEffectComponent());
    ASSERT_NE(panel, nullptr);
    struct Case
    {
        juce::KeyPress key;
        bool handled;
    };
    const Case cases[] = {
        {juce::KeyPress('a'), true},
        {juce::KeyPress('7'), true},
        {juce::KeyPress('q'), true}, // the effect's own key
        {juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress(juce::KeyPress::F5Key), false},
    };
    for (const auto& c : cases)
    {
        // The panel accepts only 'q', yet its count must rise by one for every key, shortcuts
        // included. That shows the effect is asked first, and that 'a' and '7' are then taken by
        // the editor after the panel refuses them.
        const int offered = panel->keysOffered;
        EXPECT_EQ(editor->keyPressed(c.key), c.handled) << c.key.getTextDescription();
        EXPECT_EQ(panel->keysOffered, offered + 1);
    }
    // Through the window's peer, as the windowing system delivers it.
    EXPECT_TRUE(editor->getPeer()->handleKeyPress(juce::KeyPress('b')));
    // A false result leaves the shortcut to whatever holds the window.
    EXPECT_FALSE(editor->getPeer()->handleKeyPress(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F(EditorWindowTest, LiveModeHoldsEnabledOnForExactlyAsLongAsTheButtonIsDown)
{
    FrameEffect effect;
    auto editor = openEditor(effect);
    show(*editor);
    // Starts switched off with "Live" on, so a press has something to turn on and the release
    // something to turn back.
    effect.enabledParam.setParamValue(0.0f);
    effect.liveParam.setParamValue(1.0f);
    // "Enabled" is not published to the host, so the gesture is the parameter's own.
    auto& enabled = effect.enabledParam;
    // Inside the effect's component, which at scale 1 spans x from 4 to 204 and y from 25 to 125.
    const juce::Point<float> inEffect(120.0f, 100.0f);
    Mouse::down(*editor, inEffect);
    EXPECT_EQ(effect.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE(enabled.isGestureOpen());
    // A small drag with the button still down must not end the hold.
    Mouse::send(*editor, inEffect + juce::Point<float>(5.0f, 3.0f), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(effect.enabledParam.getParamValue(), 1.0f);
    Mouse::up(*editor, inEffect);
    EXPECT_EQ(effect.enabledParam.getParamValue(), 0.0f);
    EXPECT_FALSE(enabled.isGestureOpen());

    // Without "Live" a press changes nothing.
    effect.liveParam.setParamValue(0.0f);
    Mouse::click(*editor, inEffect);
    // Checked while the button is down, as a value that rose and fell again would go unnoticed
    // after the release.
    Mouse::down(*editor, inEffect);
    EXPECT_EQ(enabled.getParamValue(), 0.0f);
    EXPECT_FALSE(enabled.isGestureOpen());
    Mouse::up(*editor, inEffect);
}

TEST_F(EditorWindowTest, EnabledClickDimsTheEffectAndDisablesItsComponent)
{
    FrameEffect effect;
    auto editor = openEditor(effect);
    show(*editor);
    auto& frame = editor->getFrame();
    // This pixel lies below the component, which ends at y = 125, so it shows the frame's own
    // dimming and not how the panel paints itself.
    const auto before = frame.createComponentSnapshot(frame.getLocalBounds()).getPixelAt(150, 150);
    // A fresh window opens at scale 1, so a position in the frame serves as a position in the
    // window; a scaled window would need converting.
    Mouse::click(*editor, frame.getEnabledButton().getBounds().getCentre().toFloat());
    EXPECT_EQ(effect.enabledParam.getParamValue(), 0.0f);
    EXPECT_FALSE(frame.getEffectComponent()->isEnabled());
    const auto after = frame.createComponentSnapshot(frame.getLocalBounds()).getPixelAt(150, 150);
    EXPECT_LT(after.getBrightness(), before.getBrightness());
    Mouse::click(*editor, frame.getEnabledButton().getBounds().getCentre().toFloat());
    EXPECT_EQ(effect.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE(frame.getEffectComponent()->isEnabled());
}

TEST_F(EditorWindowTest, PreviousAndNextStepThePresetFilesWithWrapAround)
{
    FrameEffect effect;
    // Stepping goes through real files, so presets left by an earlier test would come between the
    // three saved here.
    effect.getUserPresetFolder().deleteRecursively();
    for (const char* name : {"Alpha", "Beta", "Gamma"})
    {
        ASSERT_TRUE(effect.savePresetNamed(name));
        // Saving goes on after the call returns, so each file has to be finished before the next
        // is started.
        ASSERT_TRUE(effect.waitIdle());
    }
    // Gamma was saved last; loading Alpha gives the steps below a known start.
    ASSERT_TRUE(effect.loadPreset("Alpha", true));
    ASSERT_TRUE(effect.waitIdle());
    auto editor = openEditor(effect);
    show(*editor);
    auto& frame = editor->getFrame();
    auto click = [&](juce::Button& b)
    {
        Mouse::click(*editor, b.getBounds().getCentre().toFloat());
        // The click only begins a load, so the name is read once the effect is idle.
        EXPECT_TRUE(effect.waitIdle());
        return effect.getCurrentPresetName();
    };
    EXPECT_EQ(click(frame.getNextButton()), "Beta");
    EXPECT_EQ(click(frame.getNextButton()), "Gamma");
    // Next on the last preset wraps to the first, and the following step back from Alpha wraps to
    // Gamma.
    EXPECT_EQ(click(frame.getNextButton()), "Alpha");
    EXPECT_EQ(click(frame.getPrevButton()), "Gamma");
    EXPECT_EQ(click(frame.getPrevButton()), "Beta");
    effect.getUserPresetFolder().deleteRecursively();
}

TEST_F(EditorWindowTest, OpeningPingsOncePerMasterAndPaintingRaisesUiAlive)
{
    FrameEffect effect;
    {
        auto editor = openEditor(effect);
    }
    // Called directly as a probe: false means that no ping was made. For the master below it is
    // false because opening the editor has already used its single one.
    EXPECT_TRUE(!effect.PingUsageStats()) << "a non-master never pings";
    FrameEffect master;
    master.setAsMasterProcessor();
    master.waitIdle();
    {
        auto editor = openEditor(master);
    }
    EXPECT_FALSE(master.PingUsageStats()) << "the editor's opening used the one ping";

    // The fixture's SetUp raises this flag, so it has to be lowered for the paint to show that it
    // raises it.
    sharedData().uiAlive = false;
    auto editor = openEditor(effect);
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    juce::Graphics g(image);
    // Painted straight into a small image, so neither a display nor a visible window is needed;
    // only the flag is checked, not the pixels.
    editor->paint(g);
    EXPECT_TRUE(sharedData().uiAlive.load());
}
} // namespace
