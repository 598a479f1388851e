/*
 * Holds the process-wide network settings: the web service's base address, the Google client id,
 * the loopback-only switch and the function that opens a browser. Each lives in a function-local
 * static; the two texts share one lock, the browser opener has its own, and the switch is atomic.
 * An address must pass isAcceptableBase before it is stored, and readers get the built-in default
 * while nothing is stored. hostOf and isLoopbackHost decide both which plain http overrides are
 * taken and what mayConnectTo lets through.
 */
#include "online/WebServiceAddress.h"

#include <atomic>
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
    // exchange() returns the old value, so of several threads arriving together just one sees
    // false and prints.
    if (!said.exchange(true))
        std::cerr << "Ovlin: the web service address " << address.quoted().toStdString()
                  << " is neither https nor on this machine; the product's address is used\n";
}

// The client id set with setGoogleClientId; empty while none is.
juce::String& clientIdOverride()
{
    static juce::String id;
    return id;
}

std::atomic<bool>& loopbackSwitch()
{
    static std::atomic<bool> on{false};
    return on;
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
    return defaultWebServiceBase;
}

void setWebServiceBase(juce::String newAddress)
{
    newAddress = newAddress.trim();
    if (newAddress.isNotEmpty() && !isAcceptableBase(newAddress))
    {
        refuse(newAddress);
        // The empty text is stored below, so a refused address also removes an override set
        // earlier.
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
    const juce::ScopedLock sl(addressLock());
    return clientIdOverride().isNotEmpty() ? clientIdOverride() : juce::String(defaultGoogleClientId);
}

void setGoogleClientId(const juce::String& id)
{
    const juce::ScopedLock sl(addressLock());
    clientIdOverride() = id.trim();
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
    // A bracketed IPv6 address keeps its brackets, since cutting at the first ":" would break it:
    // "[::1]:80" gives "[::1]".
    if (rest.startsWithChar('['))
        return rest.upToFirstOccurrenceOf("]", true, false);
    return rest.upToFirstOccurrenceOf(":", false, false);
}

bool loopbackOnly()
{
    return loopbackSwitch().load();
}

void setLoopbackOnly(bool only)
{
    loopbackSwitch().store(only);
}

void applyWebServiceSettings(const juce::ValueTree& settings)
{
    if (!settings.isValid())
        return;
    const auto address = settings.getProperty("address").toString().trim();
    if (address.isNotEmpty())
        setWebServiceBase(address);
    const auto clientId = settings.getProperty("googleClientId").toString().trim();
    if (clientId.isNotEmpty())
        setGoogleClientId(clientId);
    // The switch is only ever raised from the settings: a file cannot open a guard a program set.
    if ((bool) settings.getProperty("loopbackOnly", false))
        setLoopbackOnly(true);
}

bool mayConnectTo(const juce::String& address)
{
    // An address without a host gives "" here, which is no loopback host, so it is refused while
    // the switch is on.
    return !loopbackOnly() || isLoopbackHost(hostOf(address));
}

void setBrowserOpener(BrowserOpener opener)
{
    const juce::ScopedLock sl(browserLock());
    browserOpener() = std::move(opener);
}

bool openBrowser(const juce::URL& url)
{
    // The opener is copied under the lock and called outside it, so a slow one does not hold up a
    // thread that sets another.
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
