/*
 * Paints a ring of analysis frames as a picture, with time across and frequency upward. On each
 * paint, paintNewColumns walks from paintedUpTo to the history's write position, copies each frame
 * under the lock and colours its rows with getSpectralDataForY, which picks the quantity by the
 * selected display type. Nothing scrolls: new frames replace old columns in place, and the gold
 * line marks where writing has got to. The picture is stretched to the component, with grid, sheen
 * and bevelled edges drawn over it.
 */
#include "ui/graphs/Spectrogram.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/GraphSupport.h"

Spectrogram::Spectrogram(FFT_History* h) : history(h)
{
    picture = juce::Image(juce::Image::ARGB, 500, 200, true, juce::SoftwareImageType());
    if (history != nullptr)
        picture = juce::Image(juce::Image::ARGB, 1000, juce::jlimit(1, 720, juce::jmax(1, history->getFrameResolution() / 2)), true, juce::SoftwareImageType());

    const char* names[] = {"FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change"};
    for (int i = 0; i < 7; ++i)
        displayType.addItem(names[i], i + 1);
    // Selected without a notification. The box is added hidden, yet its selected id still decides
    // what getSpectralDataForY returns.
    displayType.setSelectedId(1, juce::dontSendNotification);
    addChildComponent(displayType);
    addChildComponent(secondBox);
    setOpaque(true);
}

Spectrogram::~Spectrogram() = default;

float Spectrogram::getSpectralDataForY(FFT_Frame* frame, float y)
{
    if (frame == nullptr)
        return 0.0f;
    // At y = 1, the picture's top row, this gives count itself, one past the end; valueAt turns
    // that into 0.
    auto indexIn = [y](int count)
    { return (int) std::floor((float) count * y); };
    auto valueAt = [](const juce::Array<float>& a, int i)
    { return i >= 0 && i < a.size() ? a.getUnchecked(i) : 0.0f; };
    const int id = displayType.getSelectedId();
    if (id >= 1 && id <= 3)
    {
        const float f = AudioSpectrumMel.convertFrom0to1(juce::jlimit(0.0f, 1.0f, y));
        const int bins = frame->getNumBins();
        // The bins are spread evenly over 20..20000 Hz while y follows the mel scale: with 1000
        // bins, 1019 Hz gives k = 50. At 20000 Hz k equals bins, which the next test catches.
        const int k = (int) std::floor((float) bins * (f - 20.0f) / 19980.0f);
        if (k < 0 || k >= bins)
            return 0.0f;
        const auto& bin = frame->bins.getReference(k);
        if (id == 1)
            return bin.magnitude;
        // Phase is shown only where the bin has some magnitude; the added 1 puts a deviation of 0
        // at mid brightness (1 / 2.5 = 0.4) instead of black.
        if (id == 2)
            return bin.magnitude > 0.01f ? bin.phaseDeviation + 1.0f : 0.0f;
        return bin.magnitudeChange;
    }
    if (id == 5)
        return valueAt(frame->melChange, indexIn(frame->melChange.size()));
    if (id == 6)
        return 0.25f * valueAt(frame->cepstrum.mfcc, indexIn(frame->cepstrum.mfcc.size()));
    return valueAt(frame->melSpectrum, indexIn(frame->melSpectrum.size()));
}

int Spectrogram::paintNewColumns(int w)
{
    if (history == nullptr)
        return 0;
    const int n = history->frames.size();
    if (n <= 0)
        return 0;
    // Both positions must lie in 0..n-1, or the loop below, which steps modulo n until they meet,
    // would never end. With n = 500, paintedUpTo = 498 and w = 2 it paints 498, 499, 0 and 1;
    // frame w itself waits for a later call.
    w = juce::jlimit(0, n - 1, w);
    paintedUpTo = juce::jlimit(0, n - 1, paintedUpTo);

    const int W = picture.getWidth(), H = picture.getHeight();
    const auto purple = juce::Colours::purple;
    // One frame's values copied out under the lock, then painted without it.
    FFT_Frame column(1);
    int painted = 0;
    juce::Image::BitmapData data(picture, juce::Image::BitmapData::writeOnly);
    while (paintedUpTo != w)
    {
        const int i = paintedUpTo;
        {
            const juce::ScopedLock sl(history->frames.getLock());
            if (auto* frame = history->frames[i])
            {
                // Copies just the arrays getSpectralDataForY reads; a display type that needs
                // another one must have it copied here too.
                column.bins = frame->bins;
                column.melSpectrum = frame->melSpectrum;
                column.melChange = frame->melChange;
                column.cepstrum.mfcc = frame->cepstrum.mfcc;
            }
        }
        // x1 is inclusive, so a frame always covers at least one pixel and leaves no gap to the
        // next. With W = 1000 and n = 500, frame 3 fills 6..8, and frame 4 then paints over column
        // 8.
        const int x0 = (int) std::floor((double) W * i / n);
        const int x1 = juce::jmin(W - 1, (int) ((double) W * (i + 1) / n));
        float level = 0.0f;
        for (int r = 0; r < H; ++r)
        {
            const float y = 1.0f - (float) r / (float) H;
            const float v = getSpectralDataForY(&column, y);
            // Values of 2.5 and more give full brightness. A negative value keeps the level of the
            // row above, as the rows run from top to bottom.
            if (v >= 0.0f)
                level = juce::jlimit(0.0f, 1.0f, v / 2.5f);
            // The hue depends on the height alone, so only the brightness carries the value.
            const auto colour = purple.withRotatedHue(y).withBrightness(level);
            for (int x = x0; x <= x1; ++x)
                data.setPixelColour(x, r, colour);
        }
        ++painted;
        paintedUpTo = (i + 1) % n;
    }
    return painted;
}

void Spectrogram::paint(juce::Graphics& g)
{
    refreshColors();
    ++paintCount;
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, 0.0f, 0.0f, findColour(StyleSheet::panelColourId), 0.0f, h, false));
    g.fillAll();

    const int n = history != nullptr ? history->frames.size() : 0;
    const int writeIndex = history != nullptr ? history->getCurrentFrame() : 0;
    if (n > 0)
        paintNewColumns(writeIndex);

    g.drawImage(picture, getLocalBounds().toFloat());

    if (n > 0)
    {
        const float x = w * (float) writeIndex / (float) n;
        g.setColour(juce::Colours::gold.withAlpha(0.5f));
        g.drawLine(x, 4.0f, x, h - 4.0f, 2.5f);
    }

    paintInfo(g);
    ovlin::graphs::paintScreenSheen(g, *this);

    const auto centre = getScreenBounds().toFloat().getCentre();
    const auto monitor = ovlin::graphs::monitorCentreFor(*this);
    // The component's direction from the monitor's centre, 0 when straight above it and growing
    // clockwise.
    const float a = std::atan2(centre.x - monitor.x, monitor.y - centre.y);
    // Shading strength, from 0 at the monitor's centre to 0.5 at 200 pixels or further.
    const float s = 0.5f * juce::jlimit(0.0f, 1.0f, centre.getDistanceFrom(monitor) / 200.0f);
    const auto panel = findColour(StyleSheet::panelColourId);
    const float pi = juce::MathConstants<float>::pi;
    const std::pair<Edge, float> edges[] = {{topEdge, 0.0f}, {rightEdge, -pi / 2.0f}, {bottomEdge, -pi}, {leftEdge, pi / 2.0f}};
    for (auto [edge, d] : edges)
    {
        // The edge facing away from the monitor's centre comes out brightest: far above it, the
        // top edge gets 1.5 times the panel's brightness and the bottom edge 0.5.
        g.setColour(panel.withMultipliedBrightness(1.0f + s * std::cos(a + d)));
        g.fillPath(getBevelPath(this, edge, 0.0f));
    }
}

void Spectrogram::paintInfo(juce::Graphics& g)
{
    constexpr float gridLabelHeight = 11.0f;
    const float w = (float) getWidth(), h = (float) getHeight();
    float f = 20.0f;
    while (true)
    {
        // The step grows with the frequency: 30, 40 to 100, 200 to 1000, 2000 to 10000, then 12000
        // to 20000. These are whole numbers that a float holds exactly, so the == tests for the
        // labels below are reliable.
        f += f < 100.0f ? 10.0f : f < 1000.0f ? 100.0f
                              : f < 10000.0f  ? 1000.0f
                                              : 2000.0f;
        if (f > 20000.0f)
            break;
        const float y = h * (1.0f - AudioSpectrumMel.convertTo0to1(f));
        g.setColour(juce::Colours::white.withAlpha(0.07f));
        g.drawHorizontalLine((int) y, 30.0f, w - 4.0f);
        if (f == 100.0f || f == 1000.0f || f == 10000.0f)
        {
            g.setColour(juce::Colours::white.withAlpha(0.3f));
            // Left of the lines, which start at x 30; a label wider than that ("10000") gets a
            // smaller font instead of being cut.
            const auto text = juce::String((int) f);
            const auto box = juce::Rectangle<float>(2.0f, y - 10.0f, 28.0f, 20.0f);
            juce::Font font(gridLabelHeight);
            const float width = font.getStringWidthFloat(text);
            if (width > box.getWidth())
                font.setHeight(gridLabelHeight * box.getWidth() / width);
            g.setFont(font);
            g.drawText(text, box, juce::Justification::centred, false);
        }
    }
}

void Spectrogram::resized()
{
    if (getWidth() > 20 && getHeight() > 20 && history != nullptr)
    {
        // One pixel column per frame (at least 10), whatever the component's width, since paint
        // stretches the picture. It is replaced only when its size changes, because a new one
        // starts empty.
        const int pw = juce::jmax(10, history->frames.size());
        const int ph = juce::jmin(getHeight(), 720);
        if (picture.getWidth() != pw || picture.getHeight() != ph)
            picture = juce::Image(juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
    }
    displayType.setBounds(4, 4, 100, 20);
    secondBox.setBounds(4, displayType.getBottom() + 4, 100, 20);
}
