#pragma once

#include "dsp/filters/processors/FFT_History.h"
#include "ui/look/kit/SyncRepaintComponent.h"

// A scrolling picture of an analysed signal's recent past, a column for each frame slot of
// an FFT_History, frequency (or coefficient index) upward, brightness for level and hue for
// height, with a cursor at the slot written next, a frequency grid, the screen sheen and bevelled
// edges. Only slots the history wrote since the last repaint are painted again.
// Message thread; frames are read under the history's frames lock.
class Spectrogram : public SyncRepaintComponent
{
public:
    explicit Spectrogram(FFT_History* history);
    ~Spectrogram() override;

    float getSpectralDataForY(FFT_Frame* frame, float y);
    void paintInfo(juce::Graphics& g);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override {}

    // Paints the columns of every slot from the painted-up-to index to `writeIndex` (wrapping).
    // paint() calls it with the history's write index. Returns the number of slots painted.
    int paintNewColumns(int writeIndex);

    juce::ComboBox& getDisplayTypeBox() noexcept { return displayType; }
    const juce::Image& getPicture() const noexcept { return picture; }
    int getPaintedUpTo() const noexcept { return paintedUpTo; }
    int getPaintCount() const noexcept { return paintCount; }

private:
    FFT_History* history;
    juce::Image picture;
    juce::ComboBox displayType, secondBox;
    juce::SharedResourcePointer<MySharedData> spectrogramSharedData;
    int paintedUpTo = 0;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Spectrogram)
};
