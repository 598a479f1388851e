#pragma once

// What the effect editors' tests share: the editor frame's fixture (look, shared object, UI alive)
// and a desktop window that holds an editor the way the frame shows it.

#include "ui/editor/EditorTestSupport.h"

#include <memory>

namespace fxui_test
{
using namespace ovlin::test;

// A window on the test display around one editor component, at the editor's own size.
class EditorWindow : public HostWindow
{
public:
    explicit EditorWindow(juce::Component& editor)
        : HostWindow(editor.getWidth(), editor.getHeight())
    {
        addAndMakeVisible(editor);
        editor.setTopLeftPosition(0, 0);
        pump(30);
    }
};

// A picture of a component as it paints now.
inline juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}
} // namespace fxui_test
