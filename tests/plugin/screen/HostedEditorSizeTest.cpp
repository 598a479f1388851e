// The built bundles' editors in JUCE's own plug-in hosting, resized by the host as a user drags
// the host's window, closed and opened again, and opened many times in a row.

#include "PluginHostSupport.h"
#include "WindowGrab.h"
#include "common/PictureChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
using namespace ovlin::test;

constexpr double rate = 48000.0;
constexpr int block = 512;

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

struct HostWindow : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void childBoundsChanged(juce::Component* c) override { setSize(c->getWidth(), c->getHeight()); }
};

class HostedEditor
{
public:
    explicit HostedEditor(juce::AudioPluginInstance& p) : plugin(p)
    {
        window.setOpaque(true);
        window.setTopLeftPosition(30, 30);
    }
    ~HostedEditor() { close(); }

    juce::AudioProcessorEditor* open(int settleMs = 800)
    {
        editor.reset(plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;
        window.addAndMakeVisible(*editor);
        window.setSize(editor->getWidth(), editor->getHeight());
        if (!window.isOnDesktop())
            window.addToDesktop(0);
        window.setVisible(true);
        pump(settleMs);
        return editor.get();
    }
    void close() { closeHostedEditor(window, editor); }
    // The host's side of a user's drag: the editor's window gets the size, the plug-in answers.
    juce::Rectangle<int> resizeTo(int w, int h)
    {
        editor->setSize(w, h);
        pump(300);
        return editor->getLocalBounds();
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostWindow window;
};

juce::String sizeText(juce::Rectangle<int> r) { return juce::String(r.getWidth()) + " x " + juce::String(r.getHeight()); }
} // namespace

// Five round trips of the host's window to 1.25 times the editor's size and back return to the
// same size, and the editor opens again at the size it had when it was closed: the one the host
// set back, or the larger one the user left it at.
TEST(HostedEditorSize, HostRoundTripsKeepTheSizeAndAReopenShowsTheLastOne)
{
    for (const auto format : {Format::vst3, Format::lv2})
    {
        SCOPED_TRACE(formatName(format));
        auto plugin = loadOvlinEq(format, rate, block);
        ASSERT_NE(plugin, nullptr);
        prepareStereo(*plugin, rate, block);
        HostedEditor host(*plugin);
        ASSERT_NE(host.open(), nullptr);
        const auto initial = host.editor->getLocalBounds();
        ASSERT_GT(initial.getWidth(), 300);

        const int bigW = juce::roundToInt(1.25 * initial.getWidth()), bigH = juce::roundToInt(1.25 * initial.getHeight());
        juce::Rectangle<int> big;
        for (int trip = 0; trip < 5; ++trip)
        {
            big = host.resizeTo(bigW, bigH);
            const auto back = host.resizeTo(initial.getWidth(), initial.getHeight());
            EXPECT_EQ(sizeText(back), sizeText(initial)) << "after round trip " << trip + 1 << " (large: " << sizeText(big) << ")";
        }
        EXPECT_NEAR(big.getWidth(), bigW, 2) << sizeText(big);

        host.close();
        ASSERT_NE(host.open(), nullptr);
        EXPECT_EQ(sizeText(host.editor->getLocalBounds()), sizeText(initial)) << "reopened after the host set the size back";

        const auto chosen = host.resizeTo(bigW, bigH);
        host.close();
        ASSERT_NE(host.open(), nullptr);
        EXPECT_EQ(sizeText(host.editor->getLocalBounds()), sizeText(chosen)) << "reopened after the user left it large";

        // Leaves the settings as they were for the suite's other tests.
        host.resizeTo(initial.getWidth(), initial.getHeight());
        host.close();
        plugin->releaseResources();
    }
}

// Each of twenty opens of the LV2's editor shows the editor drawn (not one flat colour) within
// 5 s of the host making it. Under load, JUCE's LV2 host can miss the editor's first size and keep
// its embedding window at 1 x 1 (the editor paints, and nothing shows); the editor then has the
// host size it again.
TEST(HostedEditorSize, TheLv2EditorIsDrawnAtEachOpen)
{
    auto plugin = loadOvlinEq(Format::lv2, rate, block);
    ASSERT_NE(plugin, nullptr);
    prepareStereo(*plugin, rate, block);
    HostedEditor host(*plugin);

    juce::StringArray times;
    for (int open = 0; open < 20; ++open)
    {
        const double started = juce::Time::getMillisecondCounterHiRes();
        ASSERT_NE(host.open(0), nullptr) << open;
        bool drawn = false;
        double took = 0.0;
        while (!drawn && (took = juce::Time::getMillisecondCounterHiRes() - started) < 5000.0)
        {
            pump(20);
            const auto image = ovlin::xgrab::grabWindow(host.window);
            drawn = image.isValid() && image.getWidth() > 300 && ovlin::test::pictures::isDrawn(image, image.getBounds().reduced(4), 2000) && ovlin::test::pictures::distinctColours(image, image.getBounds()) > 40;
        }
        EXPECT_TRUE(drawn) << "open " << open + 1 << " drew nothing within 5 s";
        times.add(juce::String(juce::roundToInt(took)));
        host.close();
    }
    std::cout << "[ measured ] LV2 editor drawn after (ms): " << times.joinIntoString(" ") << std::endl;
    RecordProperty("lv2OpenMs", times.joinIntoString(" ").toStdString());
    plugin->releaseResources();
}
