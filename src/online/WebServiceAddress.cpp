#include "online/WebServiceAddress.h"

namespace
{
juce::CriticalSection& addressLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& address()
{
    static juce::String base{defaultWebServiceBase};
    return base;
}
} // namespace

juce::String getWebServiceBase()
{
    const juce::ScopedLock sl(addressLock());
    return address();
}

void setWebServiceBase(juce::String newAddress)
{
    newAddress = newAddress.trim();
    if (newAddress.isEmpty())
        newAddress = defaultWebServiceBase;
    if (!newAddress.endsWithChar('/'))
        newAddress << "/";
    const juce::ScopedLock sl(addressLock());
    address() = newAddress;
}
