/*
 * Passes the web client's messages to a replaceable function, or to a toast when none is set, and
 * strips service texts down to what such a message can show.
 */
#include "online/ServiceMessages.h"

#include "framework/EditorMakers.h"

namespace ovlin::online
{
namespace
{
juce::CriticalSection& messageLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::function<void(const juce::String&)>& messageFunction()
{
    static std::function<void(const juce::String&)> function;
    return function;
}
} // namespace

void setMessageFunction(std::function<void(const juce::String&)> function)
{
    const juce::ScopedLock sl(messageLock());
    messageFunction() = std::move(function);
}

void showMessage(const juce::String& text)
{
    // Copied under the lock but called outside it, so a slow function blocks nobody and replacing
    // it meanwhile cannot destroy the one that is running.
    std::function<void(const juce::String&)> function;
    {
        const juce::ScopedLock sl(messageLock());
        function = messageFunction();
    }
    if (function)
        function(text);
    else
        EditorMakers::showToast(text);
}

juce::String cleanServiceText(const juce::String& text)
{
    juce::String clean;
    // The limit counts kept characters; removed ones, line breaks and tabs included, do not use it
    // up.
    for (auto p = text.getCharPointer(); !p.isEmpty() && clean.length() < maxServiceTextLength; ++p)
    {
        const auto c = *p;
        if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0))
            clean << juce::String::charToString(c);
    }
    return clean;
}
} // namespace ovlin::online
