// The window keeps the scale it was given: sizes a host asks for come back unchanged after any
// number of trips, and the window opens again at the size it was closed at.

#include "EditorTestSupport.h"

#include <cmath>

using namespace ovlin::test;

namespace
{
class EditorScaleTest : public EditorTest
{
};

// Longer than the time a window holds a size before the settings keep it.
constexpr int settleMs = 200;

juce::String sizeText(const juce::Component& c) { return juce::String(c.getWidth()) + " x " + juce::String(c.getHeight()); }
juce::String sizeText(juce::Point<int> p) { return juce::String(p.x) + " x " + juce::String(p.y); }

// The two ways hosts size a window: through the editor's constrainer (the way JUCE's LV2 wrapper
// applies a host's size), or by keeping the frame's aspect ratio themselves and setting the size
// outright (the way JUCE's VST3 wrapper answers a host's resize).
enum class HostKind
{
    constrained,
    keepsAspect
};

juce::Point<int> hostResize(AP_Editor& editor, HostKind kind, int w, int h)
{
    if (kind == HostKind::constrained)
        editor.setBoundsConstrained({w, h});
    else
        editor.setSize(w, (int) std::ceil((double) w / editor.getConstrainer()->getFixedAspectRatio() - 1.0e-6));
    return {editor.getWidth(), editor.getHeight()};
}

TEST_F(EditorScaleTest, HostRoundTripsReturnToTheSameSizeAndAReopenShowsTheLastOne)
{
    // A 200 x 100 effect gives a 308 x 229 frame and a 308 x 233 window.
    for (const auto kind : {HostKind::constrained, HostKind::keepsAspect})
    {
        SCOPED_TRACE(kind == HostKind::constrained ? "constrained" : "keeps the aspect");
        resetSettings();
        FrameEffect effect;
        juce::Point<int> initial, big;
        {
            auto editor = openEditor(effect);
            ASSERT_NE(editor, nullptr);
            initial = hostResize(*editor, kind, 308, 233);
            const int bigW = juce::roundToInt(1.25 * initial.x), bigH = juce::roundToInt(1.25 * initial.y);
            for (int trip = 0; trip < 5; ++trip)
            {
                big = hostResize(*editor, kind, bigW, bigH);
                const auto back = hostResize(*editor, kind, initial.x, initial.y);
                EXPECT_EQ(sizeText(back), sizeText(initial)) << "after round trip " << trip + 1 << " (large: " << sizeText(big) << ")";
                EXPECT_EQ(big.x, bigW) << "round trip " << trip + 1;
            }
        }
        {
            auto editor = openEditor(effect);
            EXPECT_EQ(sizeText(*editor), sizeText(initial)) << "reopened after the host set the size back";
            big = hostResize(*editor, kind, juce::roundToInt(1.25 * initial.x), juce::roundToInt(1.25 * initial.y));
        }
        for (int reopen = 0; reopen < 3; ++reopen)
        {
            auto editor = openEditor(effect);
            EXPECT_EQ(sizeText(*editor), sizeText(big)) << "reopen " << reopen + 1 << " after the host left it large";
            // The whole scaled frame is in view.
            const auto frameArea = editor->getFrame().getBoundsInParent();
            EXPECT_LE(frameArea.getBottom(), editor->getHeight());
            EXPECT_NEAR(editor->getFrame().getTransform().mat00, (float) big.x / 308.0f, 1.0e-4);
        }
    }
}

TEST_F(EditorScaleTest, TheStoredScaleGivesTheWidthAndOnlyAFittingHeightIsKept)
{
    struct Case
    {
        juce::var scale, width, height;
        int expectW, expectH;
        const char* label;
    };
    const Case cases[] = {
        {1.5, 308, {}, 462, (int) (229 * 1.5f + 4.0f), "the scale wins over the width"},
        {"1.5", {}, {}, 462, (int) (229 * 1.5f + 4.0f), "a scale read back as text"},
        {2.0, {}, 458, 616, 458, "a height a host kept at the frame's aspect stands"},
        {2.0, {}, 466, 616, 466, "a height with the margin scaled stands"},
        {2.0, {}, 300, 616, 229 * 2 + 4, "a height cutting the frame is replaced"},
        {2.0, {}, 900, 616, 229 * 2 + 4, "a height far past the scaled frame is replaced"},
        {"zz", 616, {}, 616, 229 * 2 + 4, "a damaged scale leaves the width"},
        {-1.0, 616, {}, 616, 229 * 2 + 4, "a negative scale leaves the width"},
        {40.0, {}, {}, 308, 233, "a scale past the largest is ignored"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        resetSettings();
        settings().setProperty("scale", c.scale, nullptr);
        if (!c.width.isVoid())
            settings().setProperty("width", c.width, nullptr);
        if (!c.height.isVoid())
            settings().setProperty("height", c.height, nullptr);
        FrameEffect effect;
        auto editor = openEditor(effect);
        EXPECT_EQ(sizeText(*editor), sizeText(juce::Point<int>(c.expectW, c.expectH)));
    }
}

TEST_F(EditorScaleTest, ClosingStoresTheScaleTheWindowWasLeftAt)
{
    for (const int width : {308, 385, 616, 770})
    {
        resetSettings();
        FrameEffect effect;
        {
            auto editor = openEditor(effect);
            editor->setSize(width, 1000);
            EXPECT_EQ(editor->getHeight(), editor->wantedHeightAt(width / 308.0));
            pump(settleMs);
        }
        EXPECT_NEAR((double) settings()["scale"], width / 308.0, 1.0e-9) << width;
        EXPECT_EQ((int) settings()["width"], width);
    }
}

// A host may hand the view one more size as it takes the window down (JUCE's LV2 host sends the
// embedded view's last known size, which can be one the user left long ago): a size the window
// did not hold for a moment is not the one kept.
TEST_F(EditorScaleTest, ASizeGivenAsTheWindowClosesIsNotKept)
{
    struct Case
    {
        bool held; // whether the last size stays for a moment before the close
        int expectedWidth;
    };
    for (const auto& c : {Case{true, 616}, Case{false, 385}})
    {
        resetSettings();
        FrameEffect effect;
        {
            auto editor = openEditor(effect);
            editor->setSize(385, 1000);
            pump(settleMs);
            editor->setSize(616, 1000);
            if (c.held)
                pump(settleMs);
        }
        EXPECT_EQ((int) settings()["width"], c.expectedWidth) << (c.held ? "held" : "given at the close");
        EXPECT_NEAR((double) settings()["scale"], c.expectedWidth / 308.0, 1.0e-9);
    }
}

TEST_F(EditorScaleTest, StoredScalesOfEveryKindAreReadOrRefused)
{
    struct Case
    {
        juce::var stored;
        std::optional<double> expect;
    };
    const Case cases[] = {
        {1.25, 1.25},
        {2, 2.0},
        {"1.5", 1.5},
        {" 2.5 ", 2.5},
        {0.25, 0.25},
        {0.1, std::nullopt},
        {2.6, std::nullopt},
        {"1.2.3", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {juce::var(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AP_Editor::parseStoredScale(c.stored), c.expect) << c.stored.toString();
}
} // namespace
