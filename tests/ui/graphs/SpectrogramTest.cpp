/*
 * Checks how the frames of an FFT history become columns of the spectrogram's picture. The tests
 * write values straight into the frames, choose a display type and call paintNewColumns
 * themselves, so they decide which slots get painted and when. History slot and picture column
 * share one index. The painted position carries over from call to call, so the expected counts
 * depend on the order of the calls.
 */
#include "GraphTestSupport.h"
#include "common/Sanitizers.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/graphs/Spectrogram.h"

using namespace ovlin::test;

namespace
{
// A history with its frames made but its worker never started; the tests write the frames.
struct History
{
    History()
    {
        p.getHistory().refreshFrames();
        for (auto* frame : p.getHistory().frames)
            for (auto& v : frame->melSpectrum)
                v = 0.0f;
    }
    // valueAtY receives i / size, from 0 at the bottom of the picture to just below 1 at the top.
    // The picture changes only once paintNewColumns covers the slot.
    void setMel(int slot, std::function<float(float)> valueAtY)
    {
        auto* frame = p.getHistory().frames[slot];
        for (int i = 0; i < frame->melSpectrum.size(); ++i)
            frame->melSpectrum.set(i, valueAtY((float) i / (float) frame->melSpectrum.size()));
    }
    GraphTestProcessor p;
};
} // namespace

using SpectrogramTest = GraphTest;

TEST_F(SpectrogramTest, OnlyNewSlotsArePaintedAndAWrappedHistoryPaintsToTheEndThenFromZero)
{
    History h;
    Spectrogram s(&h.p.getHistory());
    s.getDisplayTypeBox().setSelectedId(4, juce::dontSendNotification);
    s.setSize(400, 200);
    const int n = h.p.getHistory().frames.size();
    ASSERT_EQ(n, FFT_History::framesPerMeasure);
    EXPECT_EQ(s.getPicture().getWidth(), n);
    EXPECT_EQ(s.getPicture().getHeight(), 200);

    struct Case
    {
        int writeIndex, painted, upTo;
    };
    // The write index is exclusive: 10 paints slots 0 to 9, and 10 again paints nothing. Going
    // from 100 to 5 wraps, so with 128 slots it paints 28 to the end and 5 from zero, 33 in all.
    const Case cases[] = {{10, 10, 10}, {10, 0, 10}, {100, 90, 100}, {5, n - 100 + 5, 5}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(s.paintNewColumns(c.writeIndex), c.painted);
        EXPECT_EQ(s.getPaintedUpTo(), c.upTo);
    }

    // A slot written again shows its new content; its neighbours keep theirs.
    h.setMel(5, [](float)
             { return 2.5f; });
    EXPECT_EQ(s.paintNewColumns(6), 1);
    EXPECT_GT(s.getPicture().getPixelAt(5, 100).getBrightness(), 0.9f);
    EXPECT_LT(s.getPicture().getPixelAt(4, 100).getBrightness(), 0.05f);
    // An index one behind the painted position counts as a nearly full turn, not a step back: n -
    // 6 to the end plus 5 from zero is n - 1.
    EXPECT_EQ(s.paintNewColumns(5), n - 1);
}

TEST_F(SpectrogramTest, NegativeValueKeepsTheLevelOfTheRowAbove)
{
    History h;
    Spectrogram s(&h.p.getHistory());
    s.getDisplayTypeBox().setSelectedId(4, juce::dontSendNotification);
    s.setSize(400, 200);
    // Upper half at level 1 (2.5 / 2.5); lower half negative: its rows keep level 1.
    h.setMel(0, [](float y)
             { return y >= 0.5f ? 2.5f : -1.0f; });
    // Zero is a real level and paints dark, unlike the negative values in slot 0. The upper half
    // gives 1.25 / 2.5 = 0.5.
    h.setMel(1, [](float y)
             { return y >= 0.5f ? 1.25f : 0.0f; });
    s.paintNewColumns(2);
    const auto& pic = s.getPicture();
    EXPECT_NEAR(pic.getPixelAt(0, 20).getBrightness(), 1.0f, 0.02f);
    EXPECT_NEAR(pic.getPixelAt(0, 180).getBrightness(), 1.0f, 0.02f);
    EXPECT_NEAR(pic.getPixelAt(1, 20).getBrightness(), 0.5f, 0.02f);
    EXPECT_NEAR(pic.getPixelAt(1, 180).getBrightness(), 0.0f, 0.02f);
    // Hue follows height.
    EXPECT_NE(pic.getPixelAt(0, 20).getHue(), pic.getPixelAt(0, 120).getHue());
}

TEST_F(SpectrogramTest, ValueTableByDisplayType)
{
    History h;
    Spectrogram s(&h.p.getHistory());
    FFT_Frame frame(64);
    frame.set_FFT_Res(64, 128);
    for (int i = 0; i < 64; ++i)
    {
        frame.bins.getReference(i).magnitude = 1.0f + (float) i;
        frame.bins.getReference(i).magnitudeChange = 100.0f + (float) i;
        frame.bins.getReference(i).phaseDeviation = 0.5f;
    }
    for (int i = 0; i < frame.melSpectrum.size(); ++i)
        frame.melSpectrum.set(i, (float) i);
    for (int i = 0; i < frame.melChange.size(); ++i)
        frame.melChange.set(i, 1000.0f + (float) i);
    for (int i = 0; i < frame.cepstrum.mfcc.size(); ++i)
        frame.cepstrum.mfcc.set(i, 4.0f * (float) i);

    const float y = 0.5f;
    // The bins divide 20 to 20000 Hz evenly, while y runs along the mel scale. A frequency of
    // 10010 Hz would give 64 x 9990 / 19980 = bin 32.
    const int bin = (int) std::floor(64.0f * (AudioSpectrumMel.convertFrom0to1(y) - 20.0f) / 19980.0f);
    struct Case
    {
        int id;
        float expected;
    };
    const Case cases[] = {{1, 1.0f + (float) bin}, {2, 1.5f}, {3, 100.0f + (float) bin}, {4, 64.0f}, {5, 1000.0f + (float) (frame.melChange.size() / 2)}, {6, 0.25f * 4.0f * (float) (frame.cepstrum.mfcc.size() / 2)}, {7, 64.0f}};
    for (const auto& c : cases)
    {
        s.getDisplayTypeBox().setSelectedId(c.id, juce::dontSendNotification);
        EXPECT_FLOAT_EQ(s.getSpectralDataForY(&frame, y), c.expected) << c.id;
    }
    s.getDisplayTypeBox().setSelectedId(1, juce::dontSendNotification);
    EXPECT_FLOAT_EQ(s.getSpectralDataForY(&frame, 1.5f), 0.0f);
}

TEST_F(SpectrogramTest, RepaintRateIsBoundedAndSizesAreCapped)
{
    History h;
    Spectrogram s(&h.p.getHistory());
    struct Case
    {
        int w, h, pw, ph;
    };
    // The two smallest sizes expect the starting 1000 x 720, so they have to come first. From 30 x
    // 30 on, the width is the 128 slots whatever the component's width, and the height follows the
    // component up to 720.
    const Case cases[] = {{0, 0, 1000, 720}, {1, 1, 1000, 720}, {30, 30, 128, 30}, {5000, 5000, 128, 720}, {400, 200, 128, 200}};
    for (const auto& c : cases)
    {
        s.setSize(c.w, c.h);
        EXPECT_EQ(s.getPicture().getWidth(), c.pw);
        EXPECT_EQ(s.getPicture().getHeight(), c.ph);
    }
    HostWindow window(400, 200);
    window.addAndMakeVisible(s);
    pump(200);
    const int start = s.getPaintCount();
    pump(2000);
    const int paints = s.getPaintCount() - start;
    EXPECT_LE(paints, 2 * 41);
    // The cap holds under a sanitizer too; the pace it cannot keep there, only that it repaints.
    EXPECT_GE(paints, sanitized ? 1 : 2 * 15);
}
