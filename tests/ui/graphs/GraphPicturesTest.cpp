/*
 * Draws each kind of graph from a known signal, checks that the ink lies where that signal puts
 * it, and collects the pictures on one labelled sheet that is written as a PNG at the end. Each
 * block sets up its source, lets the graph draw, takes a picture, adds it to the sheet and hands
 * it to a check. The spectrum views are rendered pass by pass on the test's own thread, while the
 * other graphs are shown in one shared window and pumped. A graph leaves that window before the
 * next one enters. The goniometer and wave pictures are also kept until all of their kind exist,
 * because they are judged against each other or as a pair.
 */
#include "GraphPictureChecks.h"
#include "framework/ThreadStop.h"
#include "GraphTestSupport.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/Goniometer.h"
#include "ui/graphs/OscScope.h"
#include "ui/graphs/Spectrogram.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/SanitizedTiming.h"

using namespace ovlin::test;
using namespace ovlin::test::pictures;

namespace
{
// Four columns of 400 make the sheet 1600 wide, and each row takes 200 + 18 = 218 pixels with its
// label.
constexpr int cellW = 400, cellH = 200, labelH = 18, columns = 4;

// A grid of labelled pictures, filled row by row in the order of the calls.
class Sheet
{
public:
    explicit Sheet(int rows) : image(juce::Image::ARGB, columns * cellW, rows * (cellH + labelH), true) { juce::Graphics(image).fillAll(juce::Colour(0xff101214)); }

    void add(const juce::String& label, const juce::Image& picture)
    {
        // Picture number 5, counted from 0, goes to column 1 of row 1: x = 400, y = 218.
        const int x = (count % columns) * cellW, y = (count / columns) * (cellH + labelH);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(13.0f);
        g.drawText(label, x + 4, y, cellW - 8, labelH, juce::Justification::centredLeft);
        // The picture is stretched to the cell whatever its proportions. Pictures of another shape
        // are therefore first placed on an image of cell size by the caller, as the goniometers
        // and the options panel are.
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
    // The gradient covers the whole back image, so nothing of an earlier picture remains under it.
    void refreshGraph() override
    {
        auto& img = backImage();
        juce::Graphics g(img);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1a2430), 0, 0, juce::Colour(0xff30243a), 0, (float) img.getHeight(), false));
        g.fillAll();
    }
};

// At scale 1 a pixel of the image is a pixel of the component, so the checks can use component
// bounds directly as image areas.
juce::Image snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

// The position is taken by reference and moves on with each block, so a signal continues without a
// jump over several calls.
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

// Ink of the quarters of a picture's width, against `background`.
std::array<int, 4> inkPerQuarter(const juce::Image& img, juce::Colour background, int tolerance = 40)
{
    const auto columns = inkPerColumn(img, img.getBounds(), background, tolerance);
    // Integer division sorts the columns: with 400 of them, column 99 gives 0, 100 gives 1 and 399
    // gives 3. An image without width never enters the loop, so there is no division by zero.
    std::array<int, 4> quarters{};
    for (size_t x = 0; x < columns.size(); ++x)
        quarters[std::min<size_t>(3, x * 4 / columns.size())] += columns[x];
    return quarters;
}

// A spectrum view's picture: drawn; a sine's peak where its frequency lies, noise across the
// width; the mono style in the text colour only, the highlight's colour at its centre.
void checkSpectrum(const juce::Image& img, juce::Colour background, int sineX, int style, juce::Colour text)
{
    EXPECT_TRUE(isDrawn(img, img.getBounds(), 500));
    // A sine is located by the summed colour distance of a column and not by its number of inked
    // pixels, so the strongest column counts. The tolerance is 3% of the width, 12 pixels of 400.
    // A negative position means noise, which must leave ink in every quarter.
    if (sineX >= 0)
        EXPECT_NEAR(indexOfLargest(weightPerColumn(img, img.getBounds(), background)), sineX, 0.03 * img.getWidth());
    else
        for (int ink : inkPerQuarter(img, background))
            EXPECT_GT(ink, 100);
    // A pixel counts as colourful if its hue is away from the text colour's and it is saturated
    // enough; the second condition keeps out near-greys, whose hue means little.
    int colourful = 0, ink = 0;
    const juce::Image::BitmapData data(img, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (const auto c = data.getPixelColour(x, y); channelDistance(c, background) > 40)
            {
                ++ink;
                colourful += std::abs(c.getHue() - text.getHue()) > 0.08f && c.getSaturation() > 0.25f ? 1 : 0;
            }
    // The mono style tolerates fewer than one colourful pixel in 50, while the others need more
    // than one in 4.
    if (style == 1)
        EXPECT_LT(colourful, ink / 50);
    else
        EXPECT_GT(colourful, ink / 4);
    if (style == 2)
    {
        // The highlight is set at 0.55 of the width, column 220 of 400, and is looked for in
        // columns 200 to 239. The left 30%, columns 0 to 119, must be free of its colour.
        EXPECT_TRUE(showsColour(img, {(int) (0.5f * img.getWidth()), 0, (int) (0.1f * img.getWidth()), img.getHeight()}, juce::Colours::orange, 60));
        EXPECT_FALSE(showsColour(img, {0, 0, (int) (0.3f * img.getWidth()), img.getHeight()}, juce::Colours::orange, 60));
    }
}

// The difference of a signal 3.5 dB louder than its dry self: drawn across the width, above the
// middle line (0 dB).
void checkDifference(const juce::Image& img, juce::Colour background)
{
    EXPECT_TRUE(isDrawn(img, img.getBounds(), 300));
    const auto spread = inkSpread(img, img.getBounds(), background);
    // Rows count downwards, so a mean above the middle line is a smaller y.
    EXPECT_LT(spread.mean.y, img.getHeight() / 2.0);
    // Ink spread evenly over 400 columns has a standard deviation of about 115. The limit of 80
    // therefore rejects a trace gathered in one place but allows some unevenness.
    EXPECT_GT(spread.deviation.x, img.getWidth() / 5.0);
}

// The brightest pixel of the area.
float brightest(const juce::Image& img, juce::Rectangle<int> area)
{
    // An area wholly outside the image is empty after the intersection and gives 0.
    float best = 0.0f;
    area = area.getIntersection(img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax(best, img.getPixelAt(x, y).getBrightness());
    return best;
}

// The options panel: drawn, each button's text inside its box, the chosen button of each row
// lit brighter than the others.
void checkOptions(FFTGraphView::GraphOptions& options, const juce::Image& panel)
{
    EXPECT_TRUE(isDrawn(panel, panel.getBounds(), 200));
    EXPECT_TRUE(isDrawn(panel, {0, 0, panel.getWidth(), 20}, 20)) << "title";
    for (int i = 0; i < 3; ++i)
        for (auto* b : {options.getDisplayButton(i), options.getLengthButton(i)})
        {
            // The look-and-feel asks for a text button when it gives the font, hence the cast. The
            // assertion leaves this function before a null pointer could be used.
            auto* button = dynamic_cast<juce::TextButton*>(b);
            ASSERT_NE(button, nullptr);
            const auto font = button->getLookAndFeel().getTextButtonFont(*button, button->getHeight());
            EXPECT_LE(font.getStringWidthFloat(button->getButtonText()), (float) button->getWidth()) << button->getButtonText();
            EXPECT_TRUE(isDrawn(panel, boundsIn(options, *button), 6)) << button->getButtonText();
        }
    // Within each row the buttons exclude one another, and the first is expected to be the chosen
    // one.
    juce::Button* rows[][3] = {{options.getDisplayButton(0), options.getDisplayButton(1), options.getDisplayButton(2)},
                               {options.getLengthButton(0), options.getLengthButton(1), options.getLengthButton(2)}};
    for (auto& row : rows)
    {
        EXPECT_TRUE(row[0]->getToggleState());
        // Brightness is read from the picture and not from the button's state, so this fails if
        // the state is right but is not visible. The margin of 0.1 asks for a clear difference.
        const float on = brightest(panel, boundsIn(options, *row[0]));
        for (int i = 1; i < 3; ++i)
            EXPECT_GT(on, brightest(panel, boundsIn(options, *row[i])) + 0.1f) << row[0]->getButtonText() << " against " << row[i]->getButtonText();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(isDrawn(panel, boundsIn(options, *options.getColourButton(i)), 6)) << i;
}

// An oscilloscope of a sine: the trace runs across the whole width.
void checkScope(const juce::Image& img, juce::Colour background)
{
    EXPECT_TRUE(isDrawn(img, img.getBounds(), 300));
    // Every quarter needs its own ink, so a trace that stops halfway fails even if the total is
    // large.
    for (int ink : inkPerQuarter(img, background, 30))
        EXPECT_GT(ink, 50);
}

// Correlated channels draw a thin figure along one direction; decorrelated ones a broad blot.
void checkGoniometers(const std::vector<InkSpread>& spreads)
{
    // The spreads are told apart only by position: correlated first, decorrelated second. The
    // assertion guards the indexing below.
    ASSERT_EQ(spreads.size(), 2u);
    EXPECT_LT(spreads[0].thinness(), 0.4) << "correlated";
    EXPECT_GT(spreads[1].thinness(), 0.6) << "decorrelated";
}

// A spectrogram of a rising sweep: the brightest row of a column moves as the columns go on.
void checkSweep(const juce::Image& img)
{
    EXPECT_TRUE(isDrawn(img, img.getBounds(), 300));
    const auto background = dominantColour(img, img.getBounds());
    // Low frequencies at the bottom: from slice to slice of the width the ink climbs.
    std::vector<double> rows;
    // Eight slices, each 50 columns of a 400 pixel picture, with the mean row of the ink in each.
    for (int i = 0; i < 8; ++i)
        rows.push_back(inkSpread(img, {i * img.getWidth() / 8, 0, img.getWidth() / 8, img.getHeight()}, background).mean.y);
    // The first six slices must each lie more than 5 rows above the one before. The last two are
    // not compared step by step; the whole climb is checked below, where it must exceed a third of
    // the height, 66 rows of 200.
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(rows[(size_t) i], rows[(size_t) i - 1] - 5.0) << "slice " << i;
    EXPECT_GT(rows[0] - rows[7], img.getHeight() / 3.0);
}
} // namespace

using GraphPicturesTest = GraphTest;

TEST_F(GraphPicturesTest, SheetOfEveryGraph)
{
    // Five rows hold 20 pictures. Thirteen are taken by the other graphs, which leaves room for
    // seven wave types; beyond that another row is needed, as the extra cells would fall outside
    // the image.
    Sheet sheet(5);
    // One window serves all the graphs shown, so each block must take its graph out before the
    // next block adds its own.
    HostWindow window(cellW, cellH);

    // Two-parameter graph with its markers and an audio-rate modulation trail.
    {
        GraphTestProcessor p;
        p.xParam->updateValue(0.35f, true, 0.0);
        p.yParam->updateValue(0.6f, true, 0.0);
        p.xParam->getParam()->acceptsAudioMod = true;
        std::vector<float> offsets(512);
        // Eight blocks of 512 samples at 0.002 radians each make 8.2 radians, a bit more than one
        // full turn. The sine on x and the cosine on y, with the phase running on over the blocks,
        // draw a closed ellipse around the marker.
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
        const auto picture = snapshot(graph);
        sheet.add("XY_Graph: markers and audio-rate trail", picture);
        EXPECT_TRUE(isDrawn(picture, picture.getBounds()));
        // The marker in the accent colour where the two values put it; the trail's dots around it.
        const auto marker = juce::Point<int>(juce::roundToInt(0.35f * cellW), juce::roundToInt(0.4f * cellH));
        // The marker lies at x = 0.35 * 400 = 140 and y = 0.4 * 200 = 80; the 0.4 is 1 - 0.6, as
        // larger values lie higher.
        EXPECT_TRUE(showsColour(picture, juce::Rectangle<int>(16, 16).withCentre(marker), look->findColour(StyleSheet::accentColourId)));
        // Offsets of 0.25 and 0.2 reach 100 pixels to each side and 40 up and down, so the 240 x
        // 120 area takes in the whole ellipse with a margin.
        EXPECT_GT(inkPixels(picture, juce::Rectangle<int>(240, 120).withCentre(marker), 12), 800);
        window.removeChildComponent(&graph);
    }

    // Spectrum views: a 1 kHz sine and pink noise in each colour style.
    {
        GraphTestProcessor p;
        const std::pair<const char*, SignalFn> signals[] = {{"1 kHz sine", sineSignal(1000.0)}, {"pink noise", pinkSignal()}};
        const char* styles[] = {"Spectrum", "Mono", "Highlight"};
        const auto background = juce::Colour(0xff14181a);
        const int sineX = juce::roundToInt(AudioSpectrumMel.convertTo0to1(1000.0f) * cellW);
        const auto text = look->findColour(StyleSheet::textColourId);
        for (int which = 0; which < 2; ++which)
            for (int style = 0; style < 3; ++style)
            {
                const auto& [name, signal] = signals[which];
                SCOPED_TRACE(juce::String(name) + ", " + styles[style]);
                FFTGraphView view(&p.analyser);
                view.setSize(cellW, cellH);
                // The view's own thread is waited for and then stopped, so that it cannot start
                // later and the calls to the render pass below are the only ones. This makes the
                // number of passes the same in every run.
                pumpUntil([&]
                          { return view.isThreadRunning(); });
                ovlin::threads::stopAndWait(view);
                if (style == 1)
                {
                    // The same colour at both ends leaves a gradient with no change of hue, which
                    // is what the mono check relies on.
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
                    // Each pass gets a little more than a quarter of the transform's size in new
                    // samples. The added block also makes up for the integer division, so there is
                    // at least one. Over 14 passes this comes to more than three full transforms.
                    feed(p.analyser, signal, p.analyser.getSize() / 4 / graphBlock + 1, pos);
                    view.renderPass();
                }
                juce::Image img(juce::Image::ARGB, cellW, cellH, true);
                {
                    // The image is filled with a known colour before the view paints on it,
                    // because the checks find the ink by its distance from exactly that colour.
                    juce::Graphics g(img);
                    g.fillAll(background);
                    view.paintOn(g);
                }
                sheet.add(juce::String("Spectrum view, ") + name + ", " + styles[style], img);
                checkSpectrum(img, background, which == 0 ? sineX : -1, style, text);
            }

        // Difference mode: pink noise against the same noise 3.5 dB louder with a quiet sine added.
        FFTGraphView view(&p.analyser);
        view.differenceFlag = true;
        view.setSize(cellW, cellH);
        pumpUntil([&]
                  { return view.isThreadRunning(); });
        // As with the views above, the thread must have ended before the test renders by itself.
        ovlin::threads::stopAndWait(view);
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
                // The order matters: the copy is made first, then raised by 1.5, which is 20 *
                // log10(1.5) = 3.5 dB, and the sine is added last so that the gain does not scale
                // it. Dry and sine are both taken at the same position, which moves on only
                // afterwards.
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
        {
            juce::Graphics g(img);
            g.fillAll(background);
            view.paintOn(g);
        }
        sheet.add("Spectrum view, difference (noise +3.5 dB with a sine, against the noise)", img);
        {
            SCOPED_TRACE("difference");
            checkDifference(img, background);
        }

        // The options panel.
        FFTGraphView::GraphOptions options(&p.analyser);
        options.colourChoice = 1;
        options.setBounds(0, 0, 200, 180);
        window.addAndMakeVisible(options);
        pump(60);
        options.refreshUI();
        pump(30);
        juce::Image cell(juce::Image::ARGB, cellW, cellH, true);
        const auto panel = snapshot(options);
        {
            juce::Graphics g(cell);
            g.fillAll(juce::Colour(0xff101214));
            // The 200 x 180 panel sits centred in the cell at (100, 10), so the sheet shows it
            // unstretched. The check gets the panel's own picture, where the button bounds apply.
            g.drawImageAt(panel, (cellW - 200) / 2, (cellH - 180) / 2);
        }
        sheet.add("Spectrum options, 200 x 180 (Mono chosen)", cell);
        {
            SCOPED_TRACE("options");
            checkOptions(options, panel);
        }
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
        // The feed is stopped before the snapshot, and so also before the tap it writes to goes
        // away at the end of the block.
        ovlin::threads::stopAndWait(audio);
        const auto picture = snapshot(scope);
        sheet.add("Oscilloscope, 200 Hz sine", picture);
        SCOPED_TRACE("oscilloscope");
        checkScope(picture, look->findColour(StyleSheet::deepBackgroundColourId));
        window.removeChildComponent(&scope);
    }

    // Goniometer of a correlated and a decorrelated stereo signal.
    std::vector<InkSpread> goniometerSpreads;
    // Correlated comes first, as the check of the pair expects it at index 0.
    for (bool correlated : {true, false})
    {
        LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
        left->setTotalSize(1024);
        right->setTotalSize(1024);
        Goniometer graph(left, right);
        // A square graph gives both directions the same scale, so the shape of the figure is not
        // distorted before its thinness is measured.
        graph.setBounds(0, 0, cellH, cellH);
        window.addAndMakeVisible(graph);
        // A fixed seed gives the same noise in every run.
        juce::Random random(5);
        std::vector<float> l(200), r(200);
        // The sample count runs on over the frames, so the sine has no jump between them: a frame
        // covers 200 * 0.031 = 6.2 radians, almost one whole turn.
        for (int frame = 0, n = 0; frame < 40; ++frame)
        {
            for (int i = 0; i < 200; ++i, ++n)
            {
                const float s = 0.7f * std::sin((float) n * 0.031f);
                l[(size_t) i] = s;
                // In the correlated case right is always 0.9 times left, so the points of a frame
                // lie on one straight line. Otherwise right is noise between -0.6 and 0.6 that has
                // nothing to do with the sine on the left.
                r[(size_t) i] = correlated ? s * 0.9f : 0.6f * (random.nextFloat() * 2.0f - 1.0f);
            }
            left->writeTo(l.data(), 200);
            right->writeTo(r.data(), 200);
            // Each frame is drawn before the next comes, however seldom the graph refreshes (an
            // instrumented build holds its pictures off while frames overrun).
            pump(30);
            pumpUntil([&]
                      { return left->getNumReady() < Goniometer::minWaiting; },
                      scaledMs(2000));
        }
        const auto picture = snapshot(graph);
        juce::Image img(juce::Image::ARGB, cellW, cellH, true);
        {
            juce::Graphics g(img);
            g.fillAll(juce::Colour(0xff101214));
            g.drawImageAt(picture, (cellW - cellH) / 2, 0);
        }
        sheet.add(juce::String("Goniometer, ") + (correlated ? "correlated" : "decorrelated"), img);
        SCOPED_TRACE(correlated ? "goniometer, correlated" : "goniometer, decorrelated");
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 300));
        // Measured on the graph's own picture and not on the cell, whose margins would add a
        // second background.
        goniometerSpreads.push_back(inkSpread(picture, picture.getBounds(), dominantColour(picture, picture.getBounds())));
        window.removeChildComponent(&graph);
    }
    checkGoniometers(goniometerSpreads);

    // Wave display of each wave type.
    std::vector<juce::Image> waves;
    for (int type = 0; type < WaveGenerator::numWaveTypes; ++type)
    {
        auto gen = std::make_shared<WaveGenerator>();
        gen->waveType = type;
        gen->setDisplayState(1.0f, 0.0004f);
        WaveGeneratorGraph graph(gen);
        graph.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(graph);
        pump(100);
        // Kept beyond the life of the graph, because each picture is later compared with those of
        // all the other types.
        waves.push_back(snapshot(graph));
        sheet.add("Wave display, " + WaveGenerator::getWaveTypeName(type), waves.back());
        EXPECT_TRUE(isDrawn(waves.back(), waves.back().getBounds(), 300)) << WaveGenerator::getWaveTypeName(type);
        window.removeChildComponent(&graph);
    }

    // Each wave type draws a picture of its own.
    for (size_t a = 0; a < waves.size(); ++a)
        for (size_t b = a + 1; b < waves.size(); ++b)
            EXPECT_GT(differingPixels(waves[a], waves[b], 40), 200) << WaveGenerator::getWaveTypeName((int) a) << " and " << WaveGenerator::getWaveTypeName((int) b);

    // Spectrogram of a sweep: each slot holds the transform of a sine one step higher.
    {
        GraphTestProcessor p;
        auto& history = p.getHistory();
        // The frames must exist before they are counted and filled: their number sets both the
        // loop and the steps of the sweep.
        history.refreshFrames();
        const int n = p.analyser.getSize();
        std::vector<float> samples((size_t) n);
        juce::Array<std::complex<float>> spectrum;
        spectrum.resize(n);
        for (int slot = 0; slot < history.frames.size(); ++slot)
        {
            // Each slot is higher than the last by the same ratio: slot 0 has 40 Hz, the middle
            // one 40 * 20 = 800 Hz, and the end comes close to 16 kHz. On a pitch-like scale this
            // gives a steady climb.
            const double hz = 40.0 * std::pow(400.0, slot / (double) history.frames.size());
            fillSine(samples.data(), n, hz, graphRate, 1.0f);
            p.analyser.calculateFFT(samples.data(), spectrum, true);
            auto* frame = history.frames[slot];
            // The loop stops at the smaller of the frame's bins and the spectrum's size, so
            // neither is read or written past its end. Dividing by n takes the transform's length
            // out of the magnitude.
            for (int k = 0; k < frame->getNumBins() && k < n; ++k)
                frame->bins.getReference(k).magnitude = std::abs(spectrum[k]) / (float) n * 10.0f;
        }
        Spectrogram s(&history);
        s.setBounds(0, 0, cellW, cellH);
        window.addAndMakeVisible(s);
        // The frames were filled by hand and not by running audio, so the test asks for the
        // columns itself before it pumps.
        s.paintNewColumns(history.frames.size() - 1);
        pump(100);
        const auto picture = snapshot(s);
        sheet.add("Spectrogram, sweep 40 Hz - 16 kHz (FFT Mag)", picture);
        SCOPED_TRACE("spectrogram");
        checkSweep(picture);
        window.removeChildComponent(&s);
    }

    const auto file = uiPicturesFolder().getChildFile("graphs.png");
    // The sheet is written even if some of the expectations above failed, as those let the test
    // run on, so the pictures are there to look at.
    ASSERT_TRUE(writePng(sheet.image, file));
    EXPECT_TRUE(file.existsAsFile());
}
