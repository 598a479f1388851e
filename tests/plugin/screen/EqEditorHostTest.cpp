// The built VST3's own editor in a host window on the test display. The plug-in carries its own
// copy of JUCE, so the tests reach it as a user does: the pointer through the X test extension
// and the picture read back from the display. They move the display's one pointer and read its
// pixels, so the suite runs alone.

#include "PluginHostSupport.h"
#include "framework/ThreadStop.h"
#include "WindowGrab.h"
#include "common/PictureChecks.h"
#include "dsp/filters/AudioSpectrumMel.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <set>

namespace
{
using namespace ovlin::test;

constexpr double rate = 48000.0;
constexpr int block = 512;
// Where the equaliser's graph sits in the frame: 4 px in, under the 25 px toolbar; 772 x 400.
constexpr int graphLeft = 4, graphTop = 25, graphWidth = 772, graphHeight = 400;

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

juce::File picturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile("ui-pictures");
}

// The process's threads. The spectrum views' render threads carry a name longer than Linux keeps,
// so they are counted with the rest.
int threadCount()
{
    return juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false).size();
}

class Player : public juce::Thread
{
public:
    explicit Player(juce::AudioPluginInstance& p) : juce::Thread("host audio"), plugin(p) {}
    ~Player() override { ovlin::threads::stopAndWait(*this); }
    void run() override
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!threadShouldExit())
        {
            const int kind = signal.load();
            for (int i = 0; i < block; ++i)
            {
                float v = 0.0f;
                if (kind == 1)
                    v = 0.4f * (float) std::sin(phase);
                else if (kind == 2)
                    v = (i & 1) ? std::numeric_limits<float>::quiet_NaN() : INFINITY;
                phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            midi.clear();
            plugin.processBlock(buffer, midi);
            wait(10);
        }
    }
    std::atomic<int> signal{0}; // 0 silence, 1 a 1 kHz sine, 2 NaN and infinities

private:
    juce::AudioPluginInstance& plugin;
};

// The most saturated bright pixel of the area: a band's colour where its handle is drawn.
juce::Colour mostSaturated(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = juce::Colours::black;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); c.getBrightness() > 0.4f && c.getSaturation() > best.getSaturation())
                best = c;
    return best;
}

struct GestureCount : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends)++; }
    std::atomic<int> begins{0}, ends{0};
};

class EqEditorHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadOvlinEq(Format::vst3, rate, block);
        ASSERT_NE(plugin, nullptr);
        prepareStereo(*plugin, rate, block);
        player = std::make_unique<Player>(*plugin);
        player->startThread();
    }
    void TearDown() override
    {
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
        window.toFront(false);
        pump(800);
        return editor.get();
    }

    void closeEditor() { closeHostedEditor(window, editor); }

    juce::Point<int> screenPointInGraph(float x, float y) const
    {
        return window.getScreenPosition() + juce::Point<int>(graphLeft + juce::roundToInt(x), graphTop + juce::roundToInt(y));
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Player> player;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // An opaque window paints all of itself: black behind the editor.
    struct OpaqueWindow : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } window;
};
} // namespace

TEST_F(EqEditorHostTest, ScreenshotHasTheFramesSizeAndTheLooksColours)
{
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(editor->getWidth(), 808);
    const auto image = ovlin::xgrab::grabWindow(window);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 808);
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert(image.getPixelAt(x, y).getARGB() & 0xf0f0f0u);
    EXPECT_GT(colours.size(), 40u);
    EXPECT_TRUE(ovlin::xgrab::writePngAtomically(image, picturesFolder().getChildFile("hosted-editor.png")));

    // The toolbar, the graph and the column beside it are drawn.
    using namespace ovlin::test::pictures;
    EXPECT_TRUE(isDrawn(image, {0, 0, image.getWidth(), graphTop}, 200)) << "toolbar";
    EXPECT_TRUE(isDrawn(image, {graphLeft, graphTop, graphWidth, graphHeight}, 2000)) << "graph";
    EXPECT_TRUE(isDrawn(image, {graphLeft + graphWidth, graphTop, image.getWidth() - graphLeft - graphWidth, graphHeight}, 200)) << "column";

    // Each band in use is a handle in a colour of its own, where its frequency and gain put it
    // (the axis of the first picture: top 28.8 dB, bottom -24 dB).
    const float range = 28.8f + 24.0f;
    std::vector<float> hues;
    for (int b = 1; b <= 4; ++b)
    {
        auto* freq = findParameter(*plugin, "Freq " + juce::String(b));
        auto* gain = findParameter(*plugin, "Res " + juce::String(b));
        ASSERT_TRUE(freq != nullptr && gain != nullptr) << b;
        const auto at = juce::Point<float>(graphLeft + freq->getValue() * graphWidth, graphTop + (1.0f - 48.0f * gain->getValue() / range) * graphHeight).roundToInt();
        const auto colour = mostSaturated(image, juce::Rectangle<int>(12, 12).withCentre(at));
        EXPECT_GT(colour.getSaturation(), 0.5f) << "band " << b << " at " << at.toString() << ": " << colour.toString();
        for (float hue : hues)
            EXPECT_GT(std::abs(hue - colour.getHue()), 0.03f) << "band " << b << " has another band's colour";
        hues.push_back(colour.getHue());
    }
}

TEST_F(EqEditorHostTest, DraggingBandOnesHandleReachesTheHostWithOneGestureEach)
{
    auto* freq = findParameter(*plugin, "Freq 1");
    auto* gain = findParameter(*plugin, "Res 1");
    ASSERT_TRUE(freq != nullptr && gain != nullptr);
    ASSERT_NE(openEditor(), nullptr);
    GestureCount freqGestures, gainGestures;
    freq->addListener(&freqGestures);
    gain->addListener(&gainGestures);

    // The handle on the first picture's axis: top 28.8, bottom -24.
    const float range = 28.8f + 24.0f;
    auto yFor = [&](float g)
    { return (1.0f - (48.0f * g - 24.0f + 24.0f) / range) * (float) graphHeight; };
    const auto start = screenPointInGraph(freq->getValue() * graphWidth, yFor(gain->getValue()));
    const juce::Point<float> target(300.0f, 150.0f);

    ovlin::xgrab::Pointer pointer;
    ASSERT_TRUE(pointer.isValid());
    pointer.moveTo(start);
    pump(100);
    pointer.button(true);
    pump(100);
    for (int i = 1; i <= 10; ++i)
    {
        const auto p = start.toFloat() + (screenPointInGraph(target.x, target.y).toFloat() - start.toFloat()) * ((float) i / 10.0f);
        pointer.moveTo(p.roundToInt());
        pump(30);
    }
    pointer.button(false);
    // The release reaches the plug-in's window through the X server: on a loaded machine it can
    // take longer than a fixed pause.
    for (int waited = 0; waited < 3000 && (freqGestures.ends.load() == 0 || gainGestures.ends.load() == 0); waited += 50)
        pump(50);
    pump(100);
    pointer.moveTo({1200, 1000});

    EXPECT_NEAR(freq->getValue(), target.x / graphWidth, 1.0f / graphWidth);
    const float expectedGain = ((1.0f - target.y / graphHeight) * range - 24.0f + 24.0f) / 48.0f;
    EXPECT_NEAR(gain->getValue(), expectedGain, range / graphHeight / 48.0f);
    EXPECT_EQ(freqGestures.begins.load(), 1);
    EXPECT_EQ(freqGestures.ends.load(), 1);
    EXPECT_EQ(gainGestures.begins.load(), 1);
    EXPECT_EQ(gainGestures.ends.load(), 1);
    freq->removeListener(&freqGestures);
    gain->removeListener(&gainGestures);
}

TEST_F(EqEditorHostTest, SineShowsInTheSpectrumAtItsMelPosition)
{
    ASSERT_NE(openEditor(), nullptr);
    pump(1500);
    const auto quiet = ovlin::xgrab::grabWindow(window);
    player->signal = 1;
    pump(1500);
    const auto loud = ovlin::xgrab::grabWindow(window);
    ASSERT_TRUE(quiet.isValid() && loud.isValid());

    int best = -1;
    double bestSum = 0.0;
    for (int x = 0; x < graphWidth; ++x)
    {
        double sum = 0.0;
        for (int y = 30; y < graphHeight - 20; ++y)
        {
            const auto a = quiet.getPixelAt(graphLeft + x, graphTop + y), b = loud.getPixelAt(graphLeft + x, graphTop + y);
            sum += std::abs(a.getBrightness() - b.getBrightness());
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = x;
        }
    }
    const float expected = AudioSpectrumMel.convertTo0to1(1000.0f) * graphWidth;
    std::printf("strongest changed column %d, 1 kHz at %.1f\n", best, expected);
    EXPECT_NEAR((float) best, expected, 0.02f * graphWidth);
}

TEST_F(EqEditorHostTest, OpenAndCloseTenTimesWhileAudioRunsAndBadAudioDoesNoHarm)
{
    // One cycle first, for the threads a first editor starts once for the process.
    ASSERT_NE(openEditor(), nullptr);
    closeEditor();
    pump(200);
    const int before = threadCount();
    for (int i = 0; i < 10; ++i)
    {
        player->signal = i % 3;
        ASSERT_NE(openEditor(), nullptr) << i;
        EXPECT_GT(threadCount(), before) << i; // the views' render threads run
        closeEditor();
        pump(100);
        EXPECT_LE(threadCount(), before) << i;
    }
    // After non-finite audio the sound and the picture recover.
    player->signal = 2;
    ASSERT_NE(openEditor(), nullptr);
    pump(500);
    player->signal = 1;
    pump(1000);
    const auto image = ovlin::xgrab::grabWindow(window);
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert(image.getPixelAt(x, y).getARGB() & 0xf0f0f0u);
    EXPECT_GT(colours.size(), 40u);
}
