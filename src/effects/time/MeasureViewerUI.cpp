/*
 * Draws the recorded measure as a level envelope and turns mouse moves on it into parameter
 * changes. Each timer tick runs updateEnvelope, which takes the feed's lock, measures the columns
 * recorded since lastDrawn and adds them to an off-screen image; paint stretches that image into
 * both halves and lays the live markers over it. lastDrawn counts samples and lastPoint is in
 * image pixels; together they tell the next tick where to go on. A press opens two parameter
 * gestures, a drag updates them and a release closes them.
 */
#include "effects/time/MeasureViewerUI.h"

#include "effects/time/GrainProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "modulation/ui/ModDrawing.h"

#include <cmath>

namespace timefx
{
namespace
{
// Root mean square of one channel over [start, start + count), in double precision.
double channelRms(const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    // A missing second channel counts as silence, so a mono measure with an RMS of 0.8 is drawn at
    // 0.5 x 0.8 = 0.4. An empty range must not reach the division.
    if (count <= 0 || channel >= b.getNumChannels())
        return 0.0;
    const float* x = b.getReadPointer(channel, start);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * (double) x[i];
    return std::sqrt(sum / count);
}

float unitPosition(float value, float extent)
{
    return extent > 0.0f ? juce::jlimit(0.0f, 1.0f, value / extent) : 0.0f;
}
} // namespace

// The effect must not be null, since the initialisers already fetch parameters from it, and it
// must outlive the viewer, whose destructor calls it again.
template <typename Effect>
MeasureViewerBase<Effect>::MeasureViewerBase(Effect* effect, Behaviour how)
    : processor(effect),
      behaviour(how),
      lengthParam(effect->getMidiParam(Effect::grainLengthIndex)),
      triggerParam(effect->getMidiParam(Effect::triggerIndex)),
      envelope(juce::Image::RGB, initialImageWidth, initialImageHeight, false),
      positionParam(effect->getMidiParam(Effect::grainPositionIndex))
{
    processor->addChangeListener(this);
    // The image was created without clearing, so its pixels are undefined until this fill.
    juce::Graphics g(envelope);
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    startTimer(timerIntervalMs);
}

template <typename Effect>
MeasureViewerBase<Effect>::~MeasureViewerBase()
{
    stopTimer();
    processor->removeChangeListener(this);
}

template <typename Effect>
const juce::AudioBuffer<float>* MeasureViewerBase<Effect>::currentMeasure(int& length) const
{
    // Called holding the feed's lock. Until the audio thread handed its recording over into the
    // published set's view buffer there is nothing to read.
    const auto& feed = processor->getMeasureFeed();
    const auto* view = processor->getPublishedView();
    // The length is capped at the buffer's own size, so the column reads in updateEnvelope stay
    // inside it.
    length = view != nullptr && feed.getView() == view ? juce::jmin(feed.getViewLength(), view->getNumSamples()) : 0;
    return length > 0 ? view : nullptr;
}

template <typename Effect>
void MeasureViewerBase<Effect>::updateEnvelope()
{
    // The audio thread only tries this lock: while the view reads, its hand-over waits a block.
    const juce::SpinLock::ScopedLockType sl(processor->getMeasureFeed().getLock());
    int measureLength = 0;
    const auto* measure = currentMeasure(measureLength);
    const int recorded = measure != nullptr ? processor->getMeasureFeed().getViewPosition() : lastDrawn;
    if (recorded == lastDrawn)
        return;
    const int samplesPerColumn = envelope.isValid() ? measureLength / envelope.getWidth() : 0;
    // A measure shorter than the image is wide has no whole column to draw.
    if (measure == nullptr || samplesPerColumn <= 0)
        return;

    const int first = lastDrawn / samplesPerColumn;
    // The recording wrapped: finish the measure first.
    const int end = recorded < lastDrawn ? measureLength : recorded;
    // Column `last` may be only partly recorded, so the next tick starts with it and measures it
    // again. At 320 samples per column, going from 3200 to 4000 draws columns 10 to 12, and the
    // next tick begins at 12.
    const int last = end / samplesPerColumn;
    const float x0 = (float) first, x1 = (float) last;

    if (x1 > x0)
    {
        const float imageHeight = (float) envelope.getHeight();
        const auto columnLevel = [&](int column)
        {
            if (measure->hasBeenCleared())
                return 0.0f;
            // At the end of the measure `last` can lie one past the last whole column: 96000 / 320
            // = 300. The limits then give start 96000 and count 0, so nothing is read past the
            // end.
            const int start = juce::jmin(column * samplesPerColumn, measureLength);
            const int count = juce::jmin(samplesPerColumn, measureLength - start);
            return (float) (0.5 * channelRms(*measure, 0, start, count) + 0.5 * channelRms(*measure, 1, start, count));
        };

        juce::Graphics g(envelope);
        g.setColour(juce::Colours::black);
        g.fillRect(juce::Rectangle<float>(x0, 0.0f, x1 - x0, imageHeight));

        juce::Path path;
        path.startNewSubPath(lastPoint);
        const auto text = findColour(StyleSheet::textColourId);
        juce::ColourGradient shade(text, x0, 0.0f, text, x1, 0.0f, false);
        for (int c = first; c <= last; ++c)
        {
            const float level = columnLevel(c);
            const juce::Point<float> point((float) c, level * imageHeight);
            path.lineTo(point);
            lastPoint = point;
            const auto colour = text.withMultipliedBrightness(level);
            // The end columns recolour the gradient's two existing stops; between them only even
            // columns add one. Columns 10 to 14 get a single extra stop, at (12 - 10) / (14 - 10)
            // = 0.5.
            if (c == first)
                shade.setColour(0, colour);
            else if (c == last)
                shade.setColour(shade.getNumColours() - 1, colour);
            else if (c % 2 == 0)
                shade.addColour((double) (c - first) / (double) (last - first), colour);
        }
        columnsDrawn += last - first + 1;
        lastDrawn = end;

        juce::Path area(path);
        // Level 0 lies at y = 0, the edge that paint puts on the middle line, so the area closes
        // along it.
        area.lineTo(x1, 0.0f);
        area.lineTo(x0, 0.0f);
        area.closeSubPath();
        g.setGradientFill(shade);
        g.fillPath(area);
        g.setColour(juce::Colours::white);
        g.strokePath(path, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (lastDrawn == measureLength || x1 == x0)
    {
        // The next measure starts at column 0. Only x is reset, so its outline leaves from the
        // level the last one ended on.
        lastDrawn = 0;
        lastPoint.x = 0.0f;
    }
    repaint();
}

template <typename Effect>
void MeasureViewerBase<Effect>::resized()
{
    const int w = getWidth(), h = getHeight();
    if (!behaviour.rescaleAtAnySize && (w < 100 || h < 20))
        return;
    // The image covers half the height at one and a half times the resolution: a 400 x 100 view
    // gets 600 x 75.
    const int newWidth = juce::jmax(1, (int) (1.5 * w));
    const int newHeight = juce::jmax(1, (int) (1.5 * h * 0.5));
    if (envelope.isValid() && (newWidth != envelope.getWidth() || newHeight != envelope.getHeight()))
    {
        // The path goes on from the last point, so it moves with the picture.
        lastPoint = {lastPoint.x * (float) newWidth / (float) envelope.getWidth(),
                     lastPoint.y * (float) newHeight / (float) envelope.getHeight()};
        envelope = envelope.rescaled(newWidth, newHeight);
    }
}

template <typename Effect>
void MeasureViewerBase<Effect>::paint(juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float half = h * 0.5f;

    if (envelope.isValid())
    {
        const float sx = w / (float) envelope.getWidth();
        const float sy = half / (float) envelope.getHeight();
        // The level grows up from the middle line in the top half and down from it below.
        g.drawImageTransformed(envelope, juce::AffineTransform::scale(sx, -sy).translated(0.0f, half));
        g.drawImage(envelope, juce::Rectangle<float>(0.0f, half, w, half), juce::RectanglePlacement::stretchToFit);
    }

    const float measureLength = (float) processor->measureLength.load(std::memory_order_relaxed);
    if (measureLength > 0.0f)
    {
        const float scale = w / measureLength;
        g.setColour(juce::Colours::gold);
        g.drawVerticalLine((int) ((float) lastDrawn * scale), 0.0f, h);

        const float start = (float) processor->grainStart.load(std::memory_order_relaxed);
        const auto grainColour = juce::Colours::lightcyan.withAlpha(processor->isTriggered() ? 0.7f : 0.3f);
        g.setColour(grainColour);
        g.fillRect(juce::Rectangle<float>(start * scale, 0.0f, processor->getAbsGrainLength() * scale, h));
        const float read = (float) (int) processor->readPosition.load(std::memory_order_relaxed);
        g.drawVerticalLine((int) ((read + start) * scale), 0.0f, h);

        const float window = processor->getWinLength() * scale;
        // The threshold also makes sure the loop advances, which a window of 0 would not. A window
        // of 12000 in 96000 samples steps by 50 across 400 pixels, each block 48 wide.
        if (window > 4.0f)
        {
            g.setColour(juce::Colours::grey);
            for (float x = 0.0f; x < w; x += window)
                g.fillRect(juce::Rectangle<float>(x + 1.0f, 2.0f, window - 2.0f, 10.0f));
        }
        const float grain = processor->getRelGrainLength() * scale;
        if (grain > 4.0f)
        {
            g.setColour(juce::Colours::skyblue);
            for (float x = 0.0f; x < w; x += grain)
                g.fillRect(juce::Rectangle<float>(x + 1.0f, 14.0f, grain - 2.0f, 5.0f));
        }
    }

    paintShine(g, this);
}

template <typename Effect>
void MeasureViewerBase<Effect>::setPadFrom(juce::Point<float> position)
{
    // The top edge gives the largest length value: (50, 25) in a 200 x 100 view sets position 0.25
    // and length 0.75.
    positionParam->updateValue(unitPosition(position.x, (float) getWidth()), true);
    lengthParam->updateValue(1.0f - unitPosition(position.y, (float) getHeight()), true);
}

template <typename Effect>
void MeasureViewerBase<Effect>::mouseDown(const juce::MouseEvent& e)
{
    triggerParam->setValue(1.0f);
    if (processor->liveParam.getParamValue() == 1.0f)
        processor->enabledParam.setValue(1.0f);
    // Both gestures stay open through the drag until mouseUp ends them.
    positionParam->startGesture();
    positionParam->updateValue(unitPosition(e.position.x, (float) getWidth()), true);
    lengthParam->startGesture();
    lengthParam->updateValue(1.0f - unitPosition(e.position.y, (float) getHeight()), true);
}

template <typename Effect>
void MeasureViewerBase<Effect>::mouseDrag(const juce::MouseEvent& e)
{
    setPadFrom(e.position);
}

template <typename Effect>
void MeasureViewerBase<Effect>::mouseUp(const juce::MouseEvent&)
{
    const bool live = processor->liveParam.getParamValue() == 1.0f;
    // With releaseAlwaysStops, a release in live mode also disables the effect that the press
    // enabled. Otherwise live mode only drops the trigger, and outside live mode the trigger stays
    // on.
    if (behaviour.releaseAlwaysStops)
    {
        triggerParam->setValue(0.0f);
        if (live)
            processor->enabledParam.setValue(0.0f);
    }
    else if (live)
    {
        triggerParam->setValue(0.0f);
    }
    positionParam->endGesture();
    lengthParam->endGesture();
}

// The member definitions are in this source file, so another effect type needs its own line here
// to link.
template class MeasureViewerBase<StutterProcessor>;
template class MeasureViewerBase<GrainProcessor>;
} // namespace timefx
