#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class InternalPlugin;
class MySharedData;
class LibraryManager;

// The engine knows no editor. The editors' library registers, once at start-up (registerEditors()
// in src/ui/), how each kind of processor gets its editor; processors and the shared object ask
// here. With nothing registered a processor has no native editor and its host gets JUCE's generic
// one, so createEditor never returns null.
// Makers are set before any processor exists and read on the message thread.
namespace EditorMakers
{
// The key of the product's equaliser (its type id is also that of the plain equaliser effect).
constexpr int productEqualiserKey = -6;

using NativeUIMaker = std::function<juce::Component*(InternalPlugin&)>;
using EditorMaker = std::function<juce::AudioProcessorEditor*(InternalPlugin&)>;
using FrameMaker = std::function<juce::AudioProcessorEditor*(juce::Component* nativeUI, InternalPlugin&)>;
using SharedDataHook = std::function<void(MySharedData&)>;
using ToastFunction = std::function<void(const juce::String&)>;
using CloseWindowsFunction = std::function<void()>;

// The effect's own editor for `key`; null when none is registered.
void setNativeUIMaker(int key, NativeUIMaker maker);
juce::Component* makeNativeUI(int key, InternalPlugin& processor);

// A whole editor window for `key`, where a processor's window is more than its native editor in the
// frame (a seed colour, toolbar items); null when none is registered.
void setEditorMaker(int key, EditorMaker maker);
juce::AudioProcessorEditor* makeEditor(int key, InternalPlugin& processor);

// The frame around a native editor (takes ownership of it); null when none is registered.
void setFrameMaker(FrameMaker maker);
juce::AudioProcessorEditor* makeFrame(juce::Component* nativeUI, InternalPlugin& processor);

// What the editors set up for each shared object, when it is made and when it goes.
void setSharedDataHooks(SharedDataHook created, SharedDataHook destroyed);
void sharedDataCreated(MySharedData& shared);
void sharedDataDestroyed(MySharedData& shared);

// The small message window ("Preset Saved", "connection error"); nothing is shown without one.
void setToastFunction(ToastFunction function);
void showToast(const juce::String& text);

// The window where the user picks the folders the library scans for audio.
void setScanWindowMaker(std::function<void(LibraryManager&)> maker);
void openScanWindow(LibraryManager& library);

// Closes every open settings window (a processor going away while one is open).
void setCloseSettingsWindowsFunction(CloseWindowsFunction function);
void closeSettingsWindows();
} // namespace EditorMakers
