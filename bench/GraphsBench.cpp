#include "Bench.h"

#include "dsp/filters/processors/FFTProcessor.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/GraphSupport.h"

#include <map>
#include <memory>
#include <tuple>

// One render pass of a spectrum view (per pass), at three display sizes, for the spectrum and the
// difference spectrum. Before each pass a quarter transform (plus a block) of noise is fed, as
// the audio thread would between two passes; the view's thread is never started, the row runs the
// passes itself. The analyser is at its prepared size (N = 8192 at 48 kHz).
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct ViewRig
{
    ViewRig(int w, int h, bool difference)
    {
        fft.getSharedData().setInternalSampleRateOfMaster(rate);
        fft.prepareToPlay(rate, block);
        view = std::make_unique<FFTGraphView>(&fft);
        view->differenceFlag = difference;
        view->setSize(w, h);
        juce::Random random(11);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                noise.setSample(ch, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
                quieter.setSample(ch, i, 0.5f * noise.getSample(ch, i));
            }
        this->difference = difference;
    }

    void pass()
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < fft.getSize() / 4 / block + 1; ++b)
        {
            if (difference)
                fft.process_difference(quieter, noise);
            else
            {
                work.makeCopyOf(noise, true);
                fft.processBlock(work, midi);
            }
        }
        view->renderPass();
    }

    FFTProcessor fft;
    std::unique_ptr<FFTGraphView> view;
    juce::AudioBuffer<float> noise{2, block}, quieter{2, block}, work{2, block};
    bool difference = false;
};

std::function<void(long)> viewRow(int w, int h, bool difference)
{
    return [w, h, difference](long n)
    {
        // Kept for the whole run and never destroyed: the view holds a component, which must not
        // outlive the GUI runtime that main() shuts down before static destruction.
        static std::map<std::tuple<int, int, bool>, ViewRig*> rigs;
        auto*& rig = rigs[{w, h, difference}];
        if (rig == nullptr)
            rig = new ViewRig(w, h, difference);
        for (long i = 0; i < n; ++i)
            rig->pass();
    };
}
} // namespace

ovlin::bench::Register spectrumView300{{"FFTGraphView pass, 300 x 200, spectrum (per pass)", viewRow(300, 200, false), 0.0, 64}};
ovlin::bench::Register spectrumView1280{{"FFTGraphView pass, 1280 x 720, spectrum (per pass)", viewRow(1280, 720, false), 0.0, 64}};
ovlin::bench::Register spectrumView2048{{"FFTGraphView pass, 2048 x 720, spectrum (per pass)", viewRow(2048, 720, false), 0.0, 64}};
ovlin::bench::Register differenceView300{{"FFTGraphView pass, 300 x 200, difference (per pass)", viewRow(300, 200, true), 0.0, 64}};
ovlin::bench::Register differenceView1280{{"FFTGraphView pass, 1280 x 720, difference (per pass)", viewRow(1280, 720, true), 0.0, 64}};
ovlin::bench::Register differenceView2048{{"FFTGraphView pass, 2048 x 720, difference (per pass)", viewRow(2048, 720, true), 0.0, 64}};

// A spectrum's outline stroked into a 772 x 400 picture (per stroke): 386 jagged straight pieces
// across the width, 1.2 pixels wide, as a view's paint strokes it over the frequency graph.
namespace
{
void outlineRow(long n)
{
    static juce::Image picture(juce::Image::ARGB, 772, 400, true);
    static const juce::Path outline = []
    {
        juce::Path p;
        juce::Random random(5);
        p.startNewSubPath(0.0f, 400.0f);
        float y = 250.0f;
        for (int j = 0; j < 386; ++j)
        {
            y = juce::jlimit(40.0f, 390.0f, y + 30.0f * (random.nextFloat() - 0.5f) - 0.3f);
            p.lineTo(2.0f * (float) j, y);
        }
        p.lineTo(772.0f, 400.0f);
        return p;
    }();
    const juce::ColourGradient gradient(juce::Colours::orange, 0.0f, 0.0f, juce::Colours::green, 772.0f, 0.0f, false);
    for (long i = 0; i < n; ++i)
        ovlin::graphs::strokePolylineInto(picture, outline, {}, gradient, 0.85f, 1.2f);
}
} // namespace
ovlin::bench::Register outlineStroke{{"Spectrum outline stroke, 386 pieces into 772 x 400 (per stroke)", outlineRow, 0.0, 64}};

// One overlay blended over a 772 x 400 picture by rows (per blend): a sparse one (a grid: mostly
// clear) and a dense one (a sheen: partly covered everywhere).
namespace
{
std::function<void(long)> overlayRow(bool sparse)
{
    return [sparse](long n)
    {
        static juce::Image picture(juce::Image::ARGB, 772, 400, true);
        static std::map<bool, juce::Image> overlays;
        auto& overlay = overlays[sparse];
        if (!overlay.isValid())
        {
            overlay = juce::Image(juce::Image::ARGB, 772, 400, true);
            juce::Graphics g(overlay);
            if (sparse)
            {
                g.setColour(juce::Colours::white.withAlpha(0.1f));
                for (int x = 50; x < 772; x += 100)
                    g.drawVerticalLine(x, 0.0f, 400.0f);
                for (int y = 30; y < 400; y += 60)
                    g.drawHorizontalLine(y, 0.0f, 772.0f);
            }
            else
            {
                g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.2f), 0.0f, 0.0f, juce::Colours::white.withAlpha(0.02f), 772.0f, 400.0f, false));
                g.fillAll();
            }
        }
        const juce::Image::BitmapData src(overlay, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst(picture, juce::Image::BitmapData::readWrite);
        for (long i = 0; i < n; ++i)
            for (int y = 0; y < 400; ++y)
                ovlin::look::blendRow(reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(y)), 772);
    };
}
} // namespace
ovlin::bench::Register overlaySparse{{"Row blend of a sparse overlay over 772 x 400 (per blend)", overlayRow(true), 0.0, 64}};
ovlin::bench::Register overlayDense{{"Row blend of a dense overlay over 772 x 400 (per blend)", overlayRow(false), 0.0, 64}};
