#include "Bench.h"

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "ui/graphs/FilterGraph.h"

#include <map>
#include <memory>

// One picture of the swept filter's graph (per picture), as the canvas makes it on the message
// thread: the response recomputed at width / 2 points (at most 500; the curve is marked dirty
// before each picture, as while a control moves), the picture drawn into the graph's image, and
// that image plus the grids drawn at the graph's size; the second pair adds the live spectrum the
// canvas draws over it (the spectrum view's own image, stretched). 720 x 400 is the editor's size, 1280 x 720
// the cap of the graph's images.
namespace
{
struct GraphRig
{
    GraphRig(int w, int h) : target(juce::Image::ARGB, w, h, true)
    {
        fx.prepareToPlay(48000.0, 512);
        fx.setLFOEnabled(false);
        fx.getFilterParam(0)->setParamValue(1200.0f);
        fx.getFilterParam(1)->updateValue(0.7f, true, 0.0);
        graph = std::make_unique<FilterGraph>(&fx);
        graph->setSize(w, h);
    }

    void picture(bool withSpectrum)
    {
        fx.filter.curveDirty = true;
        graph->renderPicture();
        juce::Graphics g(target);
        g.drawImage(graph->getImage(1 - graph->getCurrentImageIndex()), target.getBounds().toFloat());
        if (withSpectrum)
            graph->paintInfo(g);
        else
            graph->paintGrids(g);
    }

    SarnwickProcessor fx;
    std::unique_ptr<FilterGraph> graph;
    juce::Image target;
};

std::function<void(long)> graphRow(int w, int h, bool withSpectrum)
{
    return [w, h, withSpectrum](long n)
    {
        // Kept for the whole run and never destroyed: the graph is a component, which must not
        // outlive the GUI runtime that main() shuts down before static destruction.
        static std::map<std::pair<int, int>, GraphRig*> rigs;
        auto*& rig = rigs[{w, h}];
        if (rig == nullptr)
            rig = new GraphRig(w, h);
        for (long i = 0; i < n; ++i)
            rig->picture(withSpectrum);
    };
}
} // namespace

ovlin::bench::Register filterGraph720{{"FilterGraph picture, 720 x 400, curve of 360 points (per picture)", graphRow(720, 400, false), 0.0, 32}};
ovlin::bench::Register filterGraph1280{{"FilterGraph picture, 1280 x 720, curve of 500 points (per picture)", graphRow(1280, 720, false), 0.0, 32}};
ovlin::bench::Register filterFrame720{{"FilterGraph picture and spectrum overlay, 720 x 400 (per picture)", graphRow(720, 400, true), 0.0, 32}};
ovlin::bench::Register filterFrame1280{{"FilterGraph picture and spectrum overlay, 1280 x 720 (per picture)", graphRow(1280, 720, true), 0.0, 32}};
