#pragma once

#include "ModUITestSupport.h"
#include "modulation/ui/AutoModUI.h"

#include <cmath>
#include <limits>

namespace ovlin::test
{
inline void finishStripAnimations()
{
    for (int i = 0; i < 3; ++i)
    {
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
        pump(30);
    }
}

// The modulator editors as the program makes them, in real slots of a strip on the test display.
class ModEditorTest : public StripTest
{
protected:
    void SetUp() override
    {
        StripTest::SetUp();
        AutoMod::setEditorMaker(&makeModulatorEditor);
    }

    // Opens the window with the processor's first modulator turned into `kind`, focused, so its
    // slot is open (250 wide) and shows its editor (242 x 126).
    AutoMod::Ptr openKind(AutoMod::MOD_TYPE kind)
    {
        if (window == nullptr)
            open();
        if (processor.modList.getMod(0)->getType() != kind)
            processor.setMod(0, kind);
        settle(150);
        auto mod = processor.modList.getMod(0);
        sharedData().setFocusedMod(mod.get());
        finishStripAnimations();
        strip().resized();
        finishStripAnimations();
        return mod;
    }

    template <typename EditorType>
    EditorType* editorInSlot(int index = 0)
    {
        auto* slot = strip().getSlot(index);
        return slot != nullptr ? dynamic_cast<EditorType*>(slot->getEditor()) : nullptr;
    }

    // Hover as a person does: the pointer itself goes there (JUCE asks the display where it is for
    // isMouseOver), then the move event arrives.
    static void hover(juce::Component& c, juce::Point<float> p)
    {
        juce::Desktop::setMousePosition(c.localPointToGlobal(p).roundToInt());
        pump(10);
        Mouse::move(c, p);
    }

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); }

    // A press at `from`, drags through `steps` even steps to `to`, and the release, in `c`'s
    // coordinates through the window's peer.
    static void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 4)
    {
        Mouse::down(c, from);
        pump(5);
        for (int i = 1; i <= steps; ++i)
        {
            Mouse::send(c, from + (to - from) * ((float) i / (float) steps), leftButton());
            pump(5); // asynchronous value notifications arrive while the button is down
        }
        Mouse::up(c, to);
        pump(10);
    }
};

// Paints a component into an image the way its parent would (without effects), for pixel checks.
inline juce::Image paintInto(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paint(g);
    return image;
}

inline bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

inline constexpr float badNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float badInf = std::numeric_limits<float>::infinity();
} // namespace ovlin::test
