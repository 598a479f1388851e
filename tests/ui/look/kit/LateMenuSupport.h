#pragma once

#include "parameters/MidiLearner.h"
#include "ui/look/kit/SettingsWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace ovlin::test
{
// Watches the open menu (the current modal component) for the result it is closed with, so a test
// knows that the menu's own callback was really called and with which item; -1 while it is open.
inline std::shared_ptr<int> watchMenuResult()
{
    auto result = std::make_shared<int>(-1);
    juce::ModalComponentManager::getInstance()->attachCallback(juce::Component::getCurrentlyModalComponent(),
                                                               juce::ModalCallbackFunction::create([result](int r)
                                                                                                   { *result = r; }));
    return result;
}

// Collects what the learn code would show in the message toast; the toast is given back to the
// kit afterwards.
struct ToastMessages
{
    ToastMessages()
    {
        MidiLearner::setMessageWindowFunction([this](const juce::String& text)
                                              { shown.add(text); });
    }
    ~ToastMessages()
    {
        MidiLearner::setMessageWindowFunction([](const juce::String& text)
                                              { displayMessageWindow(text); });
    }
    juce::StringArray shown;
};
} // namespace ovlin::test
