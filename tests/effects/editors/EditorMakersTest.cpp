// Every effect the factory makes gets its own editor from the makers the editors' library
// registers, in the frame; and a processor that gets a native editor but no frame maker (or none at
// all) still gives its host an editor, the generic one.
#include "effects/editors/EffectEditorTestSupport.h"

#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "effects/dynamics/BitCrusherUI.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/dynamics/GaterMachineUI.h"
#include "framework/EditorMakers.h"
#include "framework/InternalPluginFactory.h"
#include "ui/editor/AP_Editor.h"

#include <typeinfo>

namespace
{
TEST(EditorMakers, EveryEffectOfTheFactoryShowsItsOwnEditorInTheFrame)
{
    // Type id, and the editor class where a test names it.
    const struct
    {
        int type;
        const std::type_info* editor;
    } cases[] = {{1, &typeid(EnvFollowerUI)}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, nullptr}, {6, nullptr}, {8, nullptr},
                 {10, nullptr}, {11, nullptr}, {15, nullptr}, {17, &typeid(BitCrusherUI)}, {18, nullptr}, {19, nullptr},
                 {21, nullptr}, {31, nullptr}, {32, &typeid(GaterMachineUI)}, {35, nullptr}, {37, nullptr}, {38, nullptr},
                 {39, nullptr}, {40, nullptr}, {41, nullptr}, {42, nullptr}, {52, nullptr}, {54, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto effect = createInternalPlugin(c.type);
        ASSERT_NE(effect, nullptr);
        std::unique_ptr<juce::Component> native(effect->createNativeUI());
        ASSERT_NE(native, nullptr);
        if (c.editor != nullptr)
            EXPECT_EQ(typeid(*native), *c.editor);
        native.reset();

        std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
        effect->editorBeingDeleted(editor.get());
    }
}

TEST(EditorMakers, WithoutAFrameTheHostGetsTheGenericEditorAndNeverNothing)
{
    auto effect = createInternalPlugin(GraphicEQProcessor::typeId);
    ASSERT_NE(effect, nullptr);
    // The LV2 wrapper uses what createEditor gives unchecked: take the frame maker away for a moment.
    EditorMakers::setFrameMaker({});
    std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor.get()), nullptr);
    effect->editorBeingDeleted(editor.get());
    editor.reset();
    EditorMakers::setFrameMaker([](juce::Component* nativeUI, InternalPlugin& processor) -> juce::AudioProcessorEditor*
                                { return new AP_Editor(nativeUI, &processor); });

    // An unknown kind has no native editor.
    EXPECT_EQ(EditorMakers::makeNativeUI(1000, *effect), nullptr);
    EXPECT_EQ(EditorMakers::makeEditor(1000, *effect), nullptr);
}
} // namespace
