/*
 * Each refresh drains two sample queues into equally long arrays, maps the left value to x and the
 * right to y, and draws the pairs as dots and a joined line into the back image. The front image
 * is blended in between them, turned and scaled, which makes the trail. A running level, updated
 * pair by pair, picks the line's colours. The mouse handlers work apart from this, setting the X
 * and Y parameters when both exist.
 */
#include "ui/graphs/Goniometer.h"

#include "ui/graphs/GraphSupport.h"

namespace
{
// Reads at most dest.size() values: the oldest surplus is dropped first. Returns how many were read.
int readNewest(LockFreeQueue& q, std::vector<float>& dest)
{
    const int ready = q.getNumReady();
    const int capacity = (int) dest.size();
    // Skipping the surplus keeps the display current: with 500 waiting and room for 200, 300 are
    // discarded and the newest 200 read.
    if (ready > capacity)
        q.fifo.finishedRead(ready - capacity);
    const int n = juce::jmin(ready, capacity);
    q.readFrom(dest.data(), n);
    return n;
}
} // namespace

Goniometer::Goniometer(LockFreeQueue::Ptr l, LockFreeQueue::Ptr r)
    : XY_Graph(nullptr, -1, -1), left(std::move(l)), right(std::move(r)), leftSamples((size_t) initialArraySize, 0.0f),
      rightSamples((size_t) initialArraySize, 0.0f)
{
    setBaseColorShift(0.5f, 1.4f);
    // An opaque component must cover its whole area itself, so paint has to keep filling all of
    // it.
    setOpaque(true);
}

Goniometer::~Goniometer() = default;

void Goniometer::paint(juce::Graphics& g) { g.fillAll(findColour(StyleSheet::deepBackgroundColourId)); }

void Goniometer::resized()
{
    // Below 100 pixels either way the base layout is bypassed: the canvas takes the full area,
    // behind the small corner info button.
    if (getWidth() >= 100 && getHeight() >= 100)
    {
        XY_Graph::resized();
        return;
    }
    getCanvas().setBounds(getLocalBounds());
    getCanvas().toBack();
    getInfoButton().setBounds(0, 0, 20, 20);
}

void Goniometer::refreshGraph()
{
    plotted = 0;
    if (!ovlin::graphs::passesRefreshGate(*this, *goniometerSharedData) || left == nullptr || right == nullptr)
        return;
    // Returning before any read leaves the samples queued for a later refresh. Only the left queue
    // is tested.
    if (left->getNumReady() < minWaiting)
        return;

    // The arrays grow only here, and never beyond what a queue can hold.
    const int a = juce::jmin(left->getNumReady(), left->getTotalSize());
    if ((int) leftSamples.size() < a)
    {
        leftSamples.resize((size_t) a, 0.0f);
        rightSamples.resize((size_t) a, 0.0f);
    }
    // Zeroing matters when the right queue delivers fewer values than the left: the missing ones
    // plot at mid-height instead of repeating old samples.
    std::fill(leftSamples.begin(), leftSamples.end(), 0.0f);
    std::fill(rightSamples.begin(), rightSamples.end(), 0.0f);
    const int readLeft = readNewest(*left, leftSamples);
    readNewest(*right, rightSamples);
    const int count = juce::jmin(readLeft, (int) leftSamples.size());

    if (goniometerSharedData->getPlayHead().getCurrentBeat() == 1)
    {
        // The random step is symmetric, about -0.01 to 0.01 here and for zoom, and -0.05 to 0.05
        // for fade.
        turn = juce::jlimit(-0.05f, 0.05f, turn + 0.01f - 0.02f * random.nextFloat());
        zoom = juce::jlimit(0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
        fade = juce::jlimit(0.5f, 0.99f, fade + 0.05f - 0.1f * random.nextFloat());
    }

    auto& back = backImage();
    auto& front = frontImage();
    const int W = back.getWidth(), H = back.getHeight();
    back.multiplyAllAlphas(fade);

    juce::Path path;
    ovlin::graphs::GappedPathBuilder builder{path};
    const auto text = findColour(StyleSheet::textColourId);
    {
        juce::Image::BitmapData data(back, juce::Image::BitmapData::readWrite);
        for (int i = 0; i < count; ++i)
        {
            const float l = leftSamples[(size_t) i], r = rightSamples[(size_t) i];
            if (!std::isfinite(l) || !std::isfinite(r))
            {
                // A non-finite pair sets no pixel and leaves level and plotted unchanged.
                builder.add(NAN, NAN);
                continue;
            }
            // A sample of 2 spans half the picture: with W = 400, 1.0 lands at 200 + 100 = 300.
            // Positive right values go downwards.
            const double px = (double) (W / 2) + std::trunc((double) l * W / 4.0);
            const double py = (double) (H / 2) + std::trunc((double) r * H / 4.0);
            builder.add((float) juce::jlimit(-1.0e7, 1.0e7, px), (float) juce::jlimit(-1.0e7, 1.0e7, py));
            const float v = std::abs(l / 2.0f) + std::abs(r / 2.0f);
            // Maps -100..0 dB to 0..1: v = 0.01 is -40 dB, so q = 0.6. Silence gives 0 without
            // taking a logarithm.
            const float q = v > 0.0f ? juce::jlimit(0.0f, 1.0f, (juce::jmax(20.0f * std::log10(v), -100.0f) + 100.0f) / 100.0f) : 0.0f;
            // Points outside the picture (samples beyond about +-2) write no pixel.
            if (px >= 0.0 && px < W && py >= 0.0 && py < H)
                data.setPixelColour((int) px, (int) py, text.withRotatedHue(0.5f * q).withSaturation(0.6f * std::sqrt(q) + 0.4f).withAlpha(1.0f));
            // Smoothing runs per plotted pair, not per refresh: about 250 pairs cover 63% of a
            // step.
            level = 0.004f * q + 0.996f * level;
            ++plotted;
        }
    }

    const float s = level;
    const auto c = text.withRotatedHue(0.6f * s + 0.05f).withBrightness(0.75f * s + 0.25f).withSaturation(s);
    juce::ColourGradient grad(c.withAlpha(0.5f), (float) W / 2.0f, (float) H / 2.0f, c.withRotatedHue(0.1f).withAlpha(0.1f), 0.0f, 0.0f, true);
    grad.addColour(0.2 * s + 0.4, c.withRotatedHue(0.1f).withAlpha(0.3f));

    juce::Graphics g(back);
    const float cx = (float) W / 2.0f, cy = (float) H / 2.0f;
    g.setOpacity(0.7f);
    // Rotation and scaling share the picture's centre, so the trail stays centred. A turn of 0.05
    // is 4.5 degrees.
    g.drawImageTransformed(front, juce::AffineTransform::rotation(turn * juce::MathConstants<float>::halfPi, cx, cy).scaled(zoom, zoom, cx, cy));
    g.setOpacity(1.0f);
    lastPathBounds = path.getBounds();
    if (!path.isEmpty())
    {
        g.setGradientFill(grad);
        g.strokePath(path, juce::PathStrokeType(2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void Goniometer::mouseDown(const juce::MouseEvent& e)
{
    auto* x = getXParam();
    auto* y = getYParam();
    if (x == nullptr || y == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Both parameters were checked first, so gestures start in pairs, as mouseUp ends them.
    x->startGesture();
    y->startGesture();
    x->updateValue(e.position.x / (float) getWidth(), true, 0.0);
    y->updateValue(1.0f - e.position.y / (float) getHeight(), true, 0.0);
}

void Goniometer::mouseDrag(const juce::MouseEvent& e)
{
    auto* x = getXParam();
    auto* y = getYParam();
    if (x == nullptr || y == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A drag can leave the component, so positions are clamped: x = 250 over a width of 200 gives
    // 1, not 1.25.
    x->updateValue(juce::jlimit(0.0f, 1.0f, e.position.x / (float) getWidth()), true, 0.0);
    y->updateValue(juce::jlimit(0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight()), true, 0.0);
}

void Goniometer::mouseUp(const juce::MouseEvent&)
{
    if (auto* x = getXParam())
        if (auto* y = getYParam())
        {
            x->endGesture();
            y->endGesture();
        }
}
