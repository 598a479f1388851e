#include "Bench.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "ui/editor/ParaFreqGraph.h"
#include "ui/look/WindowRenderer.h"

#include <dlfcn.h>
#include <map>

// One picture of the equaliser's frequency graph on the message thread (per picture): the curves
// at the image width and the drawing, with five bands in use and the spectra of a second of pink-
// ish noise (rendered once beforehand; the views' threads are not part of the row). The graph sits
// in a window on the display, as its refresh gate requires; without a display the row draws
// nothing.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A bare Xvfb has none of the window manager's atoms, which JUCE only looks up: without them the
// first window sends atom 0 and the server fails it. Made on a connection kept open for the run.
void createWindowManagerAtoms()
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr || std::getenv("DISPLAY") == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using Flush = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return;
    static void* keptOpen = openDisplay(std::getenv("DISPLAY"));
    if (keptOpen == nullptr)
        return;
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                             "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                             "_NET_WM_WINDOW_TYPE_COMBO"})
        internAtom(keptOpen, name, 0);
    flush(keptOpen);
}

// Before main() starts JUCE, which reads the atoms once.
const bool atomsMade = []
{
    createWindowManagerAtoms();
    return true;
}();

struct GraphRig
{
    GraphRig(int w, int h)
    {
        eq.prepareToPlay(rate, block);
        const float freqs[] = {70.0f, 300.0f, 1200.0f, 4000.0f, 11000.0f};
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
        {
            eq.getBand(b)->bandSet = b < 5;
            eq.getBand(b)->bandEnabled = b < 5;
            if (b < 5)
            {
                eq.getBandParam(b, 0)->updateValue(AudioSpectrumMel.convertTo0to1(freqs[b]), false, 0.0);
                eq.getBandParam(b, 1)->updateValue(0.35f + 0.08f * (float) b, false, 0.0);
            }
        }
        shared->uiAlive = true;
        graph = std::make_unique<ParaFreqGraph>(&eq);
        window.setSize(w, h);
        graph->setBounds(0, 0, w, h);
        window.addAndMakeVisible(*graph);
        window.addToDesktop(0);
        window.setVisible(true);
        graph->setFocusedFilter(2);

        juce::AudioBuffer<float> noise(2, block);
        juce::MidiBuffer midi;
        juce::Random random(3);
        for (int i = 0; i < (int) rate / block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < block; ++s)
                    noise.setSample(ch, s, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            eq.processBlock(noise, midi);
            if (i % 8 == 0)
                for (auto* view : {&graph->getInputView(), &graph->getOutputView(), &graph->getDifferenceView()})
                    view->renderPass();
        }
    }

    juce::SharedResourcePointer<MySharedData> shared;
    OvlinEQAP eq;
    juce::Component window;
    std::unique_ptr<ParaFreqGraph> graph;
};

std::function<void(long)> pictureRow(int w, int h)
{
    return [w, h](long n)
    {
        // Kept for the whole run: components must not outlive the GUI runtime main() shuts down.
        static std::map<std::pair<int, int>, GraphRig*> rigs;
        auto*& rig = rigs[{w, h}];
        if (rig == nullptr)
            rig = new GraphRig(w, h);
        for (long i = 0; i < n; ++i)
        {
            rig->eq.getBand(2)->curveDirty = true;
            rig->graph->refreshGraph();
        }
    };
}

// One paint of the graph's canvas as the display asks for it: the picture, the labels and the
// sheen composed and faded at the edges (per paint).
std::function<void(long)> canvasRow(int w, int h)
{
    return [w, h](long n)
    {
        static std::map<std::pair<int, int>, GraphRig*> rigs;
        auto*& rig = rigs[{w, h}];
        if (rig == nullptr)
            rig = new GraphRig(w, h);
        auto& canvas = rig->graph->getCanvas();
        static juce::Image target;
        if (target.getWidth() != w || target.getHeight() != h)
            target = juce::Image(juce::Image::ARGB, w, h, true);
        for (long i = 0; i < n; ++i)
        {
            rig->eq.getBand(2)->curveDirty = true;
            // Through the renderer the window hands out, as on screen.
            WindowRenderer context(target, {}, juce::RectangleList<int>(target.getBounds()));
            juce::Graphics g(context);
            canvas.paintEntireComponent(g, false);
        }
    };
}

// The column animation's cost per step for the graph: a new width each step, so a new fade mask,
// a new half-size sheen and fresh images, then one canvas paint (per step).
void columnStepRow(long n)
{
    static GraphRig* rig = new GraphRig(772, 400);
    static juce::Image target(juce::Image::ARGB, 772, 400, true);
    static int step = 0;
    for (long i = 0; i < n; ++i)
    {
        const int w = 726 + (step++ % 46);
        rig->graph->setBounds(0, 0, w, 400);
        juce::Graphics g(target);
        rig->graph->getCanvas().paintEntireComponent(g, false);
    }
}
} // namespace

ovlin::bench::Register eqPicture772{{"ParaFreqGraph picture, 772 x 400 (per picture)", pictureRow(772, 400), 0.0, 32}};
ovlin::bench::Register eqPicture1280{{"ParaFreqGraph picture, 1280 x 720 (per picture)", pictureRow(1280, 720), 0.0, 32}};
ovlin::bench::Register eqCanvas772{{"ParaFreqGraph canvas paint with edge fade, 772 x 400 (per paint)", canvasRow(772, 400), 0.0, 32}};
ovlin::bench::Register eqColumnStep{{"ParaFreqGraph column animation step, 726..772 x 400 (per step)", columnStepRow, 0.0, 32}};
