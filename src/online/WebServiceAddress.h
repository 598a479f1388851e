#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The base address of the maker's web service, ending in "/"; every endpoint path is appended to
// it. The address set with setWebServiceBase (process-wide; the shared data sets it from the
// "Web Service" settings' "address" at start), else the product's own address. An override is taken only when it is https, or plain http to this machine (127.0.0.0/8
// or "localhost"): anything else would send accounts and passwords in clear to another host, so it
// is refused, said once on stderr, and the product's address stays. Any thread; the address is
// copied under a lock. API_Adaptor::getApiBase / setApiBase are this same setting.
juce::String getWebServiceBase();
// An address without its closing "/" gets one. An empty text removes the override.
void setWebServiceBase(juce::String address);

inline constexpr const char* defaultWebServiceBase = "https://api.quenmoor.example/";

namespace ovlin::online
{
// The product's name, where the service asks which program searches.
inline constexpr const char* productName = "Ovlin EQ";

// The maker's account web site, where a browser login ends.
inline constexpr const char* accountWebSite = "https://account.quenmoor.example";
// The identity provider's OAuth authorisation address.
inline constexpr const char* oauthAuthorisationAddress = "https://accounts.google.com/o/oauth2/v2/auth";
// The maker's OAuth client at the identity provider; a setting ("googleClientId" of the "Web
// Service" settings) replaces it. The maker's real registration does not exist in this project, so
// a browser login cannot complete against the real provider.
inline constexpr const char* defaultGoogleClientId = "000000000000-0000000000000000000000000000000a.apps.googleusercontent.com";
juce::String googleClientId();
void setGoogleClientId(const juce::String& id);

// The e-mail address sent for nobody logged in; ".invalid" is a reserved domain, so it can never
// be a real account.
inline constexpr const char* notLoggedInEmail = "nobody@quenmoor.invalid";

// Request limits.
inline constexpr int callTimeoutMs = 5000;
inline constexpr int queuedCallTimeoutMs = 3000;
inline constexpr int uploadTimeoutMs = 150000;
inline constexpr int downloadTimeoutMs = 10000;
inline constexpr int crashUploadTimeoutMs = 4000;
inline constexpr juce::int64 maxReplyBytes = 32 * 1024 * 1024;
inline constexpr int maxDownloadRedirects = 5;

// True for "localhost" and IPv4 addresses of 127.0.0.0/8.
bool isLoopbackHost(const juce::String& host);
// The host of an http(s) address ("" when it has none).
juce::String hostOf(const juce::String& address);
// While switched on (the test programs do, and the "Web Service" settings' "loopbackOnly" can),
// no request and no browser goes to a host outside 127.0.0.0/8.
bool loopbackOnly();
void setLoopbackOnly(bool only);

// Takes "address", "googleClientId" and "loopbackOnly" from the process's "Web Service" settings
// tree; absent keys change nothing.
inline constexpr const char* webServiceSettingsName = "Web Service";
void applyWebServiceSettings(const juce::ValueTree& settings);
// Whether a request to `address` may be made at all under the switch above.
bool mayConnectTo(const juce::String& address);

// Opens the system browser. Replaceable (tests record instead); the default is
// juce::URL::launchInDefaultBrowser, refused for non-loopback hosts under loopbackOnly().
using BrowserOpener = std::function<bool(const juce::URL&)>;
void setBrowserOpener(BrowserOpener opener);
bool openBrowser(const juce::URL& url);
} // namespace ovlin::online
