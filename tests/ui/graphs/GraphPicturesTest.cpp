#include "GraphTestSupport.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/Goniometer.h"
#include "ui/graphs/OscScope.h"
#include "ui/graphs/Spectrogram.h"
#include "ui/graphs/WaveGeneratorGraph.h"

using namespace ovlin::test;

namespace
{
constexpr int cellW = 400, cellH = 200, labelH = 18, columns = 4;

class Sheet
{
public:
    explicit Sheet(int rows) : image(juce::Image::ARGB, columns * cellW, rows * (cellH + labelH), true) { juce::Graphics(image).fillAll(juce::Colour(0xff101214)); }

    void add(const juce::String& label, const juce::Image& picture)
    {
        const int x = (count % columns) * cellW, y = (count / columns) * (cellH + labelH);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(13.0f);
        g.drawText(label, x + 4, y, cellW - 8, labelH, juce::Justification::centredLeft);
        g.drawImage(picture, x, y + labelH, cellW, cellH, 0, 0, picture.getWidth(), picture.getHeight());
        ++count;
    }

    juce::Image image;
    int count = 0;
};

// A graph with a soft vertical gradient as its picture.
class PictureGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;
    void refreshGraph() override
    {
        auto& img = backImage();
        juce::Graphics g(img);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1a2430), 0, 0, juce::Colour(0xff30243a), 0, (float) img.getHeight(), false));
        g.fillAll();
    }
};

juce::Image snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

void feed(FFTProcessor& fft, const SignalFn& signal, int blocks, juce::int64& pos)
{
    juce::AudioBuffer<float> b(2, graphBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        signal(b, pos);
        pos += graphBlock;
        fft.processBlock(b, midi);
    }
}
} // namespace

using GraphPicturesTest = GraphTest;

TEST_F(GraphPicturesTest, SheetOfEveryGraph)
{
    Sheet sheet(5);
    HostWindow window(cellW, cellH);

    // Two-parameter graph with its markers and an audio-rate modulation trail.
    {
        GraphTestProcessor p;
        p.xParam->updateValue(0.35f, true, 0.0);
        p.yParam->updateValue(0.6f, true, 0.0);
        p.xParam->getParam()->acceptsAudioMod = true;
        std::vector<float> offsets(512);
        for (int block = 0; block < 8; ++block)
        {
            for (int i = 0; i < 512; ++i)
                offsets[(size_t) i] = 0.25f * std::sin((float) (block * 512 + i) * 0.002f);
            p.xParam->getParam()->pushAudioModBlock(offsets.data(), 512);
            for (int i = 0; i < 512; ++i)
                offsets[(size_t) i] = 0.2f * std::cos((float) (block * 512 + i) * 0.002f);
            p.yParam->getParam()->pushAudioModBlock(offsets.data(), 512);
        }
        PictureGraph graph(&p, 0, 1);
        graph.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(graph);
        pump(100);
        sheet.add("XY_Graph: markers and audio-rate trail", snapshot(graph));
        window.removeChildComponent(&graph);
    }

    // Spectrum views: a 1 kHz sine and pink noise in each colour style.
    {
        GraphTestProcessor p;
        const std::pair<const char*, SignalFn> signals[] = {{"1 kHz sine", sineSignal(1000.0)}, {"pink noise", pinkSignal()}};
        const char* styles[] = {"Spectrum", "Mono", "Highlight"};
        for (const auto& [name, signal] : signals)
            for (int style = 0; style < 3; ++style)
            {
                FFTGraphView view(&p.analyser);
                view.setSize(cellW, cellH);
                pumpUntil([&]
                          { return view.isThreadRunning(); });
                view.stopThread(2000);
                if (style == 1)
                {
                    const auto text = look->findColour(StyleSheet::textColourId);
                    view.setGradient(juce::ColourGradient(text, 0, 0, text, 10, 0, false));
                }
                if (style == 2)
                {
                    view.options.colourChoice = 2;
                    view.setHighlight(juce::Colours::orange, 0.55f, 0.15f);
                }
                juce::int64 pos = 0;
                for (int i = 0; i < 14; ++i)
                {
                    feed(p.analyser, signal, p.analyser.getSize() / 4 / graphBlock + 1, pos);
                    view.renderPass();
                }
                juce::Image img(juce::Image::ARGB, cellW, cellH, true);
                juce::Graphics g(img);
                g.fillAll(juce::Colour(0xff14181a));
                view.paintOn(g);
                sheet.add(juce::String("Spectrum view, ") + name + ", " + styles[style], img);
            }

        // Difference mode: pink noise against the same noise 3.5 dB louder with a quiet sine added.
        FFTGraphView view(&p.analyser);
        view.differenceFlag = true;
        view.setSize(cellW, cellH);
        pumpUntil([&]
                  { return view.isThreadRunning(); });
        view.stopThread(2000);
        auto sine = sineSignal(1000.0, 0.02f);
        auto pink = pinkSignal();
        juce::int64 pos = 0;
        juce::AudioBuffer<float> dry(2, graphBlock), wet(2, graphBlock), noise(2, graphBlock);
        for (int i = 0; i < 14; ++i)
        {
            for (int b = 0; b < p.analyser.getSize() / 4 / graphBlock + 1; ++b)
            {
                pink(dry, pos);
                sine(noise, pos);
                wet.makeCopyOf(dry);
                wet.applyGain(1.5f);
                wet.addFrom(0, 0, noise, 0, 0, graphBlock);
                wet.addFrom(1, 0, noise, 1, 0, graphBlock);
                pos += graphBlock;
                p.analyser.process_difference(dry, wet);
            }
            view.renderPass();
        }
        juce::Image img(juce::Image::ARGB, cellW, cellH, true);
        juce::Graphics g(img);
        g.fillAll(juce::Colour(0xff14181a));
        view.paintOn(g);
        sheet.add("Spectrum view, difference (noise +3.5 dB with a sine, against the noise)", img);

        // The options panel.
        FFTGraphView::GraphOptions options(&p.analyser);
        options.colourChoice = 1;
        options.setBounds(0, 0, 200, 180);
        window.addAndMakeVisible(options);
        pump(60);
        options.refreshUI();
        pump(30);
        juce::Image cell(juce::Image::ARGB, cellW, cellH, true);
        {
            juce::Graphics g(cell);
            g.fillAll(juce::Colour(0xff101214));
            g.drawImageAt(snapshot(options), (cellW - 200) / 2, (cellH - 180) / 2);
        }
        sheet.add("Spectrum options, 200 x 180 (Mono chosen)", cell);
        window.removeChildComponent(&options);
    }

    // Oscilloscope of a 200 Hz sine.
    {
        GraphTestProcessor p;
        OscScope scope(&p);
        scope.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(scope);
        p.outputTap.getLockFreeQueue(0);
        AudioFeed audio([&](juce::AudioBuffer<float>& b)
                        { p.outputTap.processAudio(b); },
                        sineSignal(200.0, 0.6f));
        audio.startThread();
        pump(600);
        audio.stopThread(2000);
        sheet.add("Oscilloscope, 200 Hz sine", snapshot(scope));
        window.removeChildComponent(&scope);
    }

    // Goniometer of a correlated and a decorrelated stereo signal.
    for (bool correlated : {true, false})
    {
        LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
        left->setTotalSize(1024);
        right->setTotalSize(1024);
        Goniometer graph(left, right);
        graph.setBounds(0, 0, cellH, cellH);
        window.addAndMakeVisible(graph);
        juce::Random random(5);
        std::vector<float> l(200), r(200);
        for (int frame = 0, n = 0; frame < 40; ++frame)
        {
            for (int i = 0; i < 200; ++i, ++n)
            {
                const float s = 0.7f * std::sin((float) n * 0.031f);
                l[(size_t) i] = s;
                r[(size_t) i] = correlated ? s * 0.9f : 0.6f * (random.nextFloat() * 2.0f - 1.0f);
            }
            left->writeTo(l.data(), 200);
            right->writeTo(r.data(), 200);
            pump(30);
        }
        juce::Image img(juce::Image::ARGB, cellW, cellH, true);
        juce::Graphics g(img);
        g.fillAll(juce::Colour(0xff101214));
        g.drawImageAt(snapshot(graph), (cellW - cellH) / 2, 0);
        sheet.add(juce::String("Goniometer, ") + (correlated ? "correlated" : "decorrelated"), img);
        window.removeChildComponent(&graph);
    }

    // Wave display of each wave type.
    for (int type = 0; type < WaveGenerator::numWaveTypes; ++type)
    {
        auto gen = std::make_shared<WaveGenerator>();
        gen->waveType = type;
        gen->setDisplayState(1.0f, 0.0004f);
        WaveGeneratorGraph graph(gen);
        graph.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(graph);
        pump(100);
        sheet.add("Wave display, " + WaveGenerator::getWaveTypeName(type), snapshot(graph));
        window.removeChildComponent(&graph);
    }

    // Spectrogram of a sweep: each slot holds the transform of a sine one step higher.
    {
        GraphTestProcessor p;
        auto& history = p.getHistory();
        history.refreshFrames();
        const int n = p.analyser.getSize();
        std::vector<float> samples((size_t) n);
        juce::Array<std::complex<float>> spectrum;
        spectrum.resize(n);
        for (int slot = 0; slot < history.frames.size(); ++slot)
        {
            const double hz = 40.0 * std::pow(400.0, slot / (double) history.frames.size());
            fillSine(samples.data(), n, hz, graphRate, 1.0f);
            p.analyser.calculateFFT(samples.data(), spectrum, true);
            auto* frame = history.frames[slot];
            for (int k = 0; k < frame->getNumBins() && k < n; ++k)
                frame->bins.getReference(k).magnitude = std::abs(spectrum[k]) / (float) n * 10.0f;
        }
        Spectrogram s(&history);
        s.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(s);
        s.paintNewColumns(history.frames.size() - 1);
        pump(100);
        sheet.add("Spectrogram, sweep 40 Hz - 16 kHz (FFT Mag)", snapshot(s));
        window.removeChildComponent(&s);
    }

    const auto file = uiPicturesFolder().getChildFile("graphs.png");
    ASSERT_TRUE(writePng(sheet.image, file));
    EXPECT_TRUE(file.existsAsFile());
}
