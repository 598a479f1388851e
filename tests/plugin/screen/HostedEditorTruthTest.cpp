// The built plug-in's editor in a host window, as a user meets it: noise playing on a host audio
// thread, the pointer and the keys of the display driving the plug-in's own windows, and what the
// host sees of the parameters and what the window shows checked together. The host window takes
// the size the plug-in asks for and no other.

#include "PluginHostSupport.h"
#include "common/PictureChecks.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "framework/ThreadStop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The X headers last: their macros would break the headers above.
#include "HostedUserInput.h"
#include "WindowGrab.h"

namespace
{
using namespace ovlin::test;

constexpr double rate = 48000.0;
constexpr int block = 512;
// Where the product's editor sits in the frame (under the 25 px toolbar, 4 px in) and its graph's
// size; the band panel opens in the editor's lower left corner, its Freq knob 4 px in, 28 down.
constexpr int editorLeft = 4, editorTop = 25, editorHeight = 400, graphWidth = 772, graphHeight = 400;
constexpr int panelLeft = 4, panelHeight = 80, knobSize = 44;
// The frame's "Automation & Mods" toggle: third in the toolbar.
constexpr int toggleCentreX = 25 + 21 + 16 + 10, toggleCentreY = 2 + 10;

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

template <typename Condition>
bool pumpUntil(Condition&& condition, int timeoutMs = 3000)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (condition())
            return true;
        pump(20);
    }
    return condition();
}

// Noise on both channels, block after block, as a host's audio thread plays it.
class NoisePlayer : public juce::Thread
{
public:
    explicit NoisePlayer(juce::AudioPluginInstance& p) : juce::Thread("host audio"), plugin(p) {}
    ~NoisePlayer() override { ovlin::threads::stopAndWait(*this); }
    void run() override
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        juce::Random random(7);
        // A one-pole low-pass over white noise: more low than high, as pink noise has.
        float state = 0.0f;
        while (!threadShouldExit())
        {
            for (int i = 0; i < block; ++i)
            {
                state = 0.97f * state + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
                const float v = 0.2f * (random.nextFloat() * 2.0f - 1.0f) * 0.3f + 2.0f * state;
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            midi.clear();
            plugin.processBlock(buffer, midi);
            ++blocks;
            wait(8);
        }
    }
    std::atomic<int> blocks{0};

private:
    juce::AudioPluginInstance& plugin;
};

// A host's window around the plug-in's view: it takes the size the view asks for.
struct HostWindow : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void childBoundsChanged(juce::Component* c) override { setSize(c->getWidth(), c->getHeight()); }
};

// The band's handle colour's hue as found in the box: the hue of the most saturated bright pixel.
struct Found
{
    float hue = 0.0f, saturation = 0.0f;
};

Found mostSaturated(const juce::Image& image, juce::Rectangle<int> area)
{
    Found best;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); c.getBrightness() > 0.4f && c.getSaturation() > best.saturation)
                best = {c.getHue(), c.getSaturation()};
    return best;
}

// How many pixels of the area differ clearly between two pictures of the same window.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection(a.getBounds()).getIntersection(b.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            n += std::abs(p.getBrightness() - q.getBrightness()) + std::abs(p.getSaturation() - q.getSaturation()) > 0.15f ? 1 : 0;
        }
    return n;
}

float hueDistance(float a, float b)
{
    const float d = std::abs(a - b);
    return juce::jmin(d, 1.0f - d);
}

// The frequency the host shows for the parameter's value (the plug-in's text: "120 Hz"). A model
// change gives the parameter another range, so the host's 0..1 value alone does not say it.
float hzOf(juce::AudioProcessorParameter& p) { return p.getText(p.getValue(), 32).getFloatValue(); }

class HostedEditorTruthTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadOvlinEq(GetParam(), rate, block);
        ASSERT_NE(plugin, nullptr);
        prepareStereo(*plugin, rate, block);
        player = std::make_unique<NoisePlayer>(*plugin);
        player->startThread();
        ASSERT_TRUE(pointer.isValid() && keys.isValid());
    }
    void TearDown() override
    {
        pointer.moveTo({1200, 1000});
        closeEditor();
        player.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pump(50);
    }

    juce::AudioProcessorEditor* openEditor()
    {
        editor.reset(plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        window.setOpaque(true);
        window.addAndMakeVisible(*editor);
        window.setSize(editor->getWidth(), editor->getHeight());
        window.setTopLeftPosition(40, 40);
        if (!window.isOnDesktop())
            window.addToDesktop(0);
        window.setVisible(true);
        window.toFront(true);
        pumpUntil([&]
                  {
                      const auto image = grab();
                      return image.isValid() && ovlin::test::pictures::isDrawn(image, {editorLeft, editorTop, graphWidth, graphHeight}, 2000); },
                  5000);
        pump(300);
        return editor.get();
    }

    void closeEditor() { closeHostedEditor(window, editor); }

    juce::Image grab() { return ovlin::xgrab::grabWindow(window); }

    juce::Point<int> onScreen(juce::Point<int> inWindow) const { return window.getScreenPosition() + inWindow; }

    // A press and release at a point of the host window, the pointer arriving first.
    void clickAt(juce::Point<int> inWindow)
    {
        pointer.moveTo(onScreen(inWindow));
        pump(80);
        pointer.button(true);
        pump(60);
        pointer.button(false);
        pump(120);
    }

    void doubleClickAt(juce::Point<int> inWindow)
    {
        pointer.moveTo(onScreen(inWindow));
        pump(80);
        for (int i = 0; i < 2; ++i)
        {
            pointer.button(true);
            pump(20);
            pointer.button(false);
            pump(20);
        }
        pump(200);
    }

    // Where a band's handle is drawn for the host's values of its frequency and gain (the first
    // picture's axis: top 28.8 dB, bottom -24 dB).
    juce::Point<int> handleFor(juce::AudioProcessorParameter& freq, juce::AudioProcessorParameter& gain) const
    {
        const float range = 28.8f + 24.0f;
        const float x = AudioSpectrumMel.convertTo0to1(hzOf(freq)) * graphWidth;
        return juce::Point<float>(editorLeft + x, editorTop + (1.0f - 48.0f * gain.getValue() / range) * graphHeight).roundToInt();
    }

    // Waits until the host's audio thread has played a few more blocks.
    void letAudioRun(int n = 8)
    {
        const int start = player->blocks.load();
        pumpUntil([&]
                  { return player->blocks.load() >= start + n; });
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<NoisePlayer> player;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostWindow window;
    ovlin::xgrab::Pointer pointer;
    xinput::Keyboard keys;
};
} // namespace

// Band 2's handle is clicked, its panel's Freq knob double-clicked and a value typed and entered
// with the keys. Without any other touch the host reads the typed value, and the window shows the
// band's handle where that value puts it and no longer where the band was.
TEST_P(HostedEditorTruthTest, TypedCutoffReachesTheHostAndTheHandleAtOnce)
{
    auto* freq = findParameter(*plugin, "Freq 2");
    auto* gain = findParameter(*plugin, "Res 2");
    ASSERT_TRUE(freq != nullptr && gain != nullptr);
    ASSERT_NE(openEditor(), nullptr);

    const auto first = handleFor(*freq, *gain);
    const auto before = grab();
    const auto bandColour = mostSaturated(before, juce::Rectangle<int>(12, 12).withCentre(first));
    ASSERT_GT(bandColour.saturation, 0.4f) << "band 2's handle at " << first.toString();
    clickAt(first);
    pump(300);

    const juce::Point<int> knob(editorLeft + panelLeft + knobSize / 2, editorTop + editorHeight - panelHeight - 4 + 28 + knobSize / 2);
    // The knob's dial, above its name.
    const auto dial = juce::Rectangle<int>(knobSize, knobSize - 14).withCentre(knob).withY(knob.y - knobSize / 2);
    juce::Image lastPicture;
    const char* const typed[] = {"120", "4000", "700"};
    for (const char* text : typed)
    {
        SCOPED_TRACE(text);
        const float hz = juce::String(text).getFloatValue();
        const auto was = handleFor(*freq, *gain);
        pump(500); // apart from the last clicks, so that this double-click counts as one
        doubleClickAt(knob);
        ASSERT_TRUE(keys.type(text));
        ASSERT_TRUE(keys.tap(XK_Return));

        // What the host reads, as soon as it reads anything new.
        EXPECT_TRUE(pumpUntil([&]
                              { return std::abs(hzOf(*freq) - hz) < 0.02f * hz; },
                              2000))
            << "the host reads " << hzOf(*freq) << " Hz";

        letAudioRun();
        pump(300);
        const auto now = handleFor(*freq, *gain);
        const auto shown = grab();
        const auto at = mostSaturated(shown, juce::Rectangle<int>(12, 12).withCentre(now));
        EXPECT_GT(at.saturation, 0.4f) << "no handle where the host's value puts it, " << now.toString();
        EXPECT_LT(hueDistance(at.hue, bandColour.hue), 0.04f) << "the handle there is not band 2's";
        if (lastPicture.isValid())
            EXPECT_GT(differingPixels(lastPicture, shown, dial), 20) << "the knob's dial shows the value before";
        lastPicture = shown;
        if (now.getDistanceFrom(was) > 30)
        {
            const auto old = mostSaturated(shown, juce::Rectangle<int>(8, 8).withCentre(was));
            EXPECT_FALSE(old.saturation > 0.4f && hueDistance(old.hue, bandColour.hue) < 0.04f) << "band 2's handle still drawn where it was, " << was.toString();
        }
    }
}

// Band 3's handle is clicked and its panel's model chooser stepped on with the keys (Modern, then
// Analog, Warm, back and forth): after each change the band's four controls are what the host
// reads, and the window shows the band's handle where those values put it, on the graph.
TEST_P(HostedEditorTruthTest, ModelChangeDrawsTheHandleWhereTheHostsValuesPutIt)
{
    auto* freq = findParameter(*plugin, "Freq 3");
    auto* gain = findParameter(*plugin, "Res 3");
    ASSERT_TRUE(freq != nullptr && gain != nullptr);
    ASSERT_NE(openEditor(), nullptr);

    const auto first = handleFor(*freq, *gain);
    const auto bandColour = mostSaturated(grab(), juce::Rectangle<int>(12, 12).withCentre(first));
    ASSERT_GT(bandColour.saturation, 0.4f) << "band 3's handle at " << first.toString();
    clickAt(first);
    pump(300);

    // The chooser takes keys once a click has given it the focus; the click's menu is closed again.
    const juce::Point<int> chooser(editorLeft + panelLeft + 28 + 40, editorTop + editorHeight - panelHeight - 4 + 6 + 10);
    clickAt(chooser);
    pump(300);
    keys.tap(XK_Escape);
    pump(300);

    const struct
    {
        KeySym key;
        const char* model;
    } steps[] = {{XK_Down, "Analog"}, {XK_Down, "Warm"}, {XK_Up, "Analog"}, {XK_Up, "Modern"}, {XK_Down, "Analog"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.model);
        ASSERT_TRUE(keys.tap(step.key));
        pump(300);
        letAudioRun();
        pump(300);
        const auto now = handleFor(*freq, *gain);
        EXPECT_TRUE(juce::Rectangle<int>(editorLeft, editorTop, graphWidth, graphHeight).contains(now)) << "the host's values put the handle off the graph, " << now.toString();
        const auto at = mostSaturated(grab(), juce::Rectangle<int>(12, 12).withCentre(now));
        EXPECT_GT(at.saturation, 0.4f) << "no handle where the host's values put it, " << now.toString() << " (" << hzOf(*freq) << " Hz, gain " << gain->getValue() << ")";
        EXPECT_LT(hueDistance(at.hue, bandColour.hue), 0.04f) << "the handle there is not band 3's";
    }
}

// The frame's window behaviour, in both formats.
class HostedEditorWindowTest : public HostedEditorTruthTest
{
};

// The toggle opens the modulation strip under the product's editor and closes it again; the host's
// window (which keeps its size unless the plug-in asks) grows with it and shrinks back, and what
// it shows under the editor when closed is the frame's edge, not the strip.
TEST_P(HostedEditorWindowTest, AutomationToggleOpensAndClosesTheStripInTheHostWindow)
{
    ASSERT_NE(openEditor(), nullptr);
    const int closedHeight = window.getHeight();
    ASSERT_GT(closedHeight, editorTop + editorHeight);

    for (const bool on : {true, false, true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        clickAt({toggleCentreX, toggleCentreY});
        if (on)
            EXPECT_TRUE(pumpUntil([&]
                                  { return window.getHeight() > closedHeight + 100; }))
                << "the window stays " << window.getHeight() << " high";
        else
            EXPECT_TRUE(pumpUntil([&]
                                  { return std::abs(window.getHeight() - closedHeight) <= 4; }))
                << "the window stays " << window.getHeight() << " high";
        pump(300);
        EXPECT_EQ(editor->getHeight(), window.getHeight());
        const auto picture = grab();
        ASSERT_TRUE(picture.isValid());
        EXPECT_EQ(picture.getHeight(), window.getHeight());
        if (on)
        {
            // The strip is drawn in the room under the editor.
            const juce::Rectangle<int> strip(8, editorTop + editorHeight + 10, picture.getWidth() - 16, 120);
            EXPECT_TRUE(ovlin::test::pictures::isDrawn(picture, strip, 200)) << "the strip's room is empty";
        }
    }
}

namespace
{
std::string nameOf(const ::testing::TestParamInfo<Format>& info) { return formatName(info.param); }
} // namespace

// The band tests find the band and its handle from the host's parameters. In JUCE's LV2 host the
// band parameters read other values than the ones the editor draws (band 2 reads 1000 Hz while
// its handle stands near 400 Hz), so those tests run on the VST3, whose host hears every edit.
INSTANTIATE_TEST_SUITE_P(Formats, HostedEditorTruthTest, ::testing::Values(Format::vst3), nameOf);
INSTANTIATE_TEST_SUITE_P(Formats, HostedEditorWindowTest, ::testing::Values(Format::vst3, Format::lv2), nameOf);
