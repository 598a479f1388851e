/*
 * Keeps one shared table of callbacks through which processors reach the editors without depending
 * on them. Each setter moves its callable into the table, replacing the one before, and its
 * counterpart calls it. With nothing registered the makers return null and the other calls do
 * nothing. The table has no lock, so registration must not overlap with reads.
 */
#include "framework/EditorMakers.h"

#include <map>

namespace EditorMakers
{
namespace
{
struct Table
{
    std::map<int, NativeUIMaker> nativeUIs;
    std::map<int, EditorMaker> editors;
    FrameMaker frame;
    SharedDataHook created, destroyed;
    ToastFunction toast;
    CloseWindowsFunction closeSettings;
    std::function<void(LibraryManager&)> scanWindow;
};

Table& table()
{
    // Built on the first call, so a setter run during static initialisation still finds a
    // constructed table.
    static Table t;
    return t;
}
} // namespace

void setNativeUIMaker(int key, NativeUIMaker maker) { table().nativeUIs[key] = std::move(maker); }

juce::Component* makeNativeUI(int key, InternalPlugin& processor)
{
    const auto& makers = table().nativeUIs;
    const auto found = makers.find(key);
    // An empty function stored under a key counts as unregistered; calling it would throw.
    return found != makers.end() && found->second ? found->second(processor) : nullptr;
}

void setEditorMaker(int key, EditorMaker maker) { table().editors[key] = std::move(maker); }

juce::AudioProcessorEditor* makeEditor(int key, InternalPlugin& processor)
{
    const auto& makers = table().editors;
    const auto found = makers.find(key);
    return found != makers.end() && found->second ? found->second(processor) : nullptr;
}

void setFrameMaker(FrameMaker maker) { table().frame = std::move(maker); }

juce::AudioProcessorEditor* makeFrame(juce::Component* nativeUI, InternalPlugin& processor)
{
    // On this early return no maker has run, so nativeUI still belongs to the caller, and
    // createEditor deletes it.
    if (nativeUI == nullptr || !table().frame)
        return nullptr;
    return table().frame(nativeUI, processor);
}

void setSharedDataHooks(SharedDataHook created, SharedDataHook destroyed)
{
    // Both hooks are replaced together; an empty one turns its side off.
    table().created = std::move(created);
    table().destroyed = std::move(destroyed);
}

void sharedDataCreated(MySharedData& shared)
{
    if (table().created)
        table().created(shared);
}

void sharedDataDestroyed(MySharedData& shared)
{
    if (table().destroyed)
        table().destroyed(shared);
}

void setToastFunction(ToastFunction function) { table().toast = std::move(function); }

void showToast(const juce::String& text)
{
    if (table().toast)
        table().toast(text);
}

void setScanWindowMaker(std::function<void(LibraryManager&)> maker) { table().scanWindow = std::move(maker); }

void openScanWindow(LibraryManager& library)
{
    if (table().scanWindow)
        table().scanWindow(library);
}

void setCloseSettingsWindowsFunction(CloseWindowsFunction function) { table().closeSettings = std::move(function); }

void closeSettingsWindows()
{
    if (table().closeSettings)
        table().closeSettings();
}
} // namespace EditorMakers
