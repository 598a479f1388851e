#pragma once

#include "modulation/ModulationTestSupport.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/kit/KitTestSupport.h"
#include "ui/look/kit/QM_Slider.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace ovlin::test
{
// Stands in for the modulator editors, which are not part of this suite: a plain component, so
// slots, their editor check and the layout can be exercised. Counts what it made.
inline std::atomic<int>& editorsMadeByMaker()
{
    static std::atomic<int> count{0};
    return count;
}

inline juce::Component* makePlainEditor(AutoMod&)
{
    editorsMadeByMaker().fetch_add(1);
    auto* c = new juce::Component();
    c->setName("plain editor");
    return c;
}

// A window on the test display holding a small effect editor (three knobs on the test
// processor's "A", "D" and "E"; "E" takes audio-rate modulation) above the processor's strip,
// placed as the frame places it: x 4, width less 8, height 150.
class StripWindow : public HostWindow
{
public:
    static constexpr int width = 900, height = 260, stripTop = 100, stripHeight = 150;

    explicit StripWindow(InternalPlugin& processor, int x = 40, int y = 40)
        : HostWindow(width, height), knobA(processor.getMidiParam(0)), knobD(processor.getMidiParam(3)),
          knobE(processor.getMidiParam(4)), strip(&processor)
    {
        setTopLeftPosition(x, y);
        int kx = 10;
        for (auto* k : {&knobA, &knobD, &knobE})
        {
            k->setBounds(kx, 10, 60, 60);
            addAndMakeVisible(*k);
            kx += 80;
        }
        strip.setBounds(4, stripTop, width - 8, stripHeight);
        addAndMakeVisible(strip);
    }

    ~StripWindow() override { removeAllChildren(); }

    // A point inside a component, in its own coordinates, for the mouse driver.
    static juce::Point<float> centreOf(juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    QM_Slider knobA, knobD, knobE;
    ModRow strip;
};

// The look and the shared object as the program has them, the plain editor maker, and a test
// processor that runs its own modulation.
class StripTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        AutoMod::setEditorMaker(&makePlainEditor);
        sharedData().uiAlive.store(true);
        sharedData().linkMode.store(false);
        sharedData().setFocusedMod(nullptr);
        processor.prepareToPlay(48000.0, 64);
    }

    void TearDown() override
    {
        sharedData().linkMode.store(false);
        sharedData().setFocusedMod(nullptr);
        window.reset();
        pump(30);
        AutoMod::setEditorMaker(nullptr);
        KitTest::TearDown();
    }

    // Opens the window and lets the strip's posted first rebuild and its animations run.
    StripWindow& open()
    {
        window = std::make_unique<StripWindow>(processor);
        settle();
        return *window;
    }

    static void settle(int ms = 450) { pump(ms); }

    ModRow& strip() { return window->strip; }

    // The slot's button, pressed and released with the mouse.
    void clickButton(juce::Component& button, juce::ModifierKeys mods = {})
    {
        Mouse::click(button, StripWindow::centreOf(button), mods);
        pump(20);
    }

    ModTestProcessor processor;
    std::unique_ptr<StripWindow> window;
};
} // namespace ovlin::test
