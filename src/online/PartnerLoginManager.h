#pragma once

#include "framework/MySharedData.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The browser login: opens the identity provider's authorisation page in the system browser with
// a redirect to a small HTTP listener of ours on 127.0.0.1, takes the authorisation code from the
// redirect (change message), and later hands the service's sign-on token to the page, which then
// opens the user's account site.
//
// Differences from a plain listener, for safety: it binds 127.0.0.1 only (never other machines on
// the network); every login has a random OAuth "state" (256 bits from the system's cryptographic
// source) that the redirect and the page's polls must carry, and requests with another state are
// closed unanswered; the token is written with JSON escaping. Requests are told apart by their
// request line's path and query alone: the redirect is "/" with a code, the poll "/sso-token";
// headers never count (a browser's poll sends the page's address, code and all, as Referer). A new login on the same object clears code, token, the delivered flag and the state,
// and restarts the listener.
//
// loginWithGoogle, setSsoToken and the destructor on the message thread; run on the thread
// "Partner Login Listener".
class PartnerLoginManager : public juce::Thread,
                            public juce::ChangeBroadcaster,
                            public juce::DeletedAtShutdown
{
public:
    static constexpr int defaultFirstPort = 8080;
    static constexpr int portsTried = 6;

    PartnerLoginManager();
    ~PartnerLoginManager() override;

    // Chooses the port (from `firstPort`, six tried), starts the listener and opens the browser.
    void loginWithGoogle(int firstPort = defaultFirstPort);
    // The same port choice from `firstPort`, then starts the listener; the chosen port.
    int startListener(int firstPort);
    void setSsoToken(const juce::String& token);

    juce::String getCode() const;
    int getPort() const noexcept { return port.load(); }
    juce::String getState() const;
    bool wasTokenDelivered() const noexcept { return tokenDelivered.load(); }
    // The redirect address the service's login needs with the code.
    juce::String getRedirectAddress() const { return "http://127.0.0.1:" + juce::String(getPort()); }
    // The authorisation address the browser is sent to.
    juce::URL getAuthorisationAddress() const;

    // The first of `count` ports from `first` that can be listened on (the last one when none).
    static int choosePort(int first, int count);
    // The login page for `state`.
    static juce::String loginPage(const juce::String& state);

    void run() override;

private:
    void stopListener();
    void restart();
    void serve(juce::StreamingSocket& connection, bool& codeReceived);

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::atomic<int> port{defaultFirstPort};
    mutable juce::CriticalSection lock;
    juce::String code, ssoToken, state;
    juce::CriticalSection listenerLock;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::atomic<bool> tokenDelivered{false};
    juce::WaitableEvent listening;

    JUCE_DECLARE_NON_COPYABLE(PartnerLoginManager)
};
