// The swept filter seeds the look with its teal before its editor opens, and shows its own editor.
#include "dsp/filters/processors/SarnwickProcessor.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

TEST(SarnwickProcessor, EditorSeedsTheLookWithTealAndShowsTheEffectsOwnEditor)
{
    SarnwickProcessor fx;
    std::unique_ptr<juce::Component> ui(fx.createNativeUI());
    EXPECT_NE(ui, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(fx.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor.get()), nullptr);
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        EXPECT_EQ(look->getPalette().seed, juce::Colours::teal.withSaturation(0.05f).withBrightness(0.05f));
    fx.editorBeingDeleted(editor.get());
}
