#include "online/WebServiceAddress.h"

#include <cstdlib>
#include <iostream>

namespace
{
juce::CriticalSection& addressLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// The address set by setWebServiceBase; empty while none is.
juce::String& overrideAddress()
{
    static juce::String base;
    return base;
}

juce::String withClosingSeparator(juce::String address)
{
    if (!address.endsWithChar('/'))
        address << "/";
    return address;
}

// An override is safe when it keeps the transport encrypted, or stays on this machine.
bool isAcceptableBase(const juce::String& address)
{
    if (address.startsWithIgnoreCase("https://"))
        return ovlin::online::hostOf(address).isNotEmpty();
    if (address.startsWithIgnoreCase("http://"))
        return ovlin::online::isLoopbackHost(ovlin::online::hostOf(address));
    return false;
}

void refuse(const juce::String& address)
{
    // Said once per process: a wrong setting repeats itself.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::cerr << "Ovlin: the web service address " << address.quoted().toStdString()
                  << " is neither https nor on this machine; the product's address is used\n";
}

const juce::String& environmentBase()
{
    static const juce::String base = []
    {
        const char* value = std::getenv("OVLIN_API_BASE");
        const auto text = juce::String::fromUTF8(value != nullptr ? value : "").trim();
        if (text.isEmpty())
            return juce::String();
        if (!isAcceptableBase(text))
        {
            refuse(text);
            return juce::String();
        }
        return withClosingSeparator(text);
    }();
    return base;
}

juce::CriticalSection& browserLock()
{
    static juce::CriticalSection lock;
    return lock;
}

ovlin::online::BrowserOpener& browserOpener()
{
    static ovlin::online::BrowserOpener opener;
    return opener;
}
} // namespace

juce::String getWebServiceBase()
{
    {
        const juce::ScopedLock sl(addressLock());
        if (overrideAddress().isNotEmpty())
            return overrideAddress();
    }
    if (environmentBase().isNotEmpty())
        return environmentBase();
    return defaultWebServiceBase;
}

void setWebServiceBase(juce::String newAddress)
{
    newAddress = newAddress.trim();
    if (newAddress.isNotEmpty() && !isAcceptableBase(newAddress))
    {
        refuse(newAddress);
        newAddress = {};
    }
    if (newAddress.isNotEmpty())
        newAddress = withClosingSeparator(newAddress);
    const juce::ScopedLock sl(addressLock());
    overrideAddress() = newAddress;
}

namespace ovlin::online
{
juce::String googleClientId()
{
    static const juce::String id = []
    {
        const char* value = std::getenv("OVLIN_GOOGLE_CLIENT_ID");
        const auto text = juce::String::fromUTF8(value != nullptr ? value : "").trim();
        return text.isNotEmpty() ? text : juce::String(defaultGoogleClientId);
    }();
    return id;
}

bool isLoopbackHost(const juce::String& host)
{
    if (host.equalsIgnoreCase("localhost"))
        return true;
    const auto parts = juce::StringArray::fromTokens(host, ".", "");
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

juce::String hostOf(const juce::String& address)
{
    const auto schemeEnd = address.indexOf("://");
    if (schemeEnd <= 0)
        return {};
    auto rest = address.substring(schemeEnd + 3);
    rest = rest.upToFirstOccurrenceOf("/", false, false).upToFirstOccurrenceOf("?", false, false).upToFirstOccurrenceOf("#", false, false);
    // User information before "@" is not the host.
    rest = rest.fromLastOccurrenceOf("@", false, false);
    if (rest.startsWithChar('['))
        return rest.upToFirstOccurrenceOf("]", true, false);
    return rest.upToFirstOccurrenceOf(":", false, false);
}

bool loopbackOnly()
{
    static const bool only = []
    {
        const char* value = std::getenv("OVLIN_NETWORK_LOOPBACK_ONLY");
        return value != nullptr && juce::String(value).trim() == "1";
    }();
    return only;
}

bool mayConnectTo(const juce::String& address)
{
    return !loopbackOnly() || isLoopbackHost(hostOf(address));
}

void setBrowserOpener(BrowserOpener opener)
{
    const juce::ScopedLock sl(browserLock());
    browserOpener() = std::move(opener);
}

bool openBrowser(const juce::URL& url)
{
    BrowserOpener opener;
    {
        const juce::ScopedLock sl(browserLock());
        opener = browserOpener();
    }
    if (opener)
        return opener(url);
    if (!mayConnectTo(url.toString(true)))
        return false;
    return url.launchInDefaultBrowser();
}
} // namespace ovlin::online
