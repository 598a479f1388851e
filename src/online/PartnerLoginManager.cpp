#include "online/PartnerLoginManager.h"

#include "online/WebServiceAddress.h"

namespace
{
constexpr const char* loopbackAddress = "127.0.0.1";
constexpr int maxRequestBytes = 4095;
constexpr int requestSettleMs = 50;
constexpr int lingerAfterTokenMs = 2000;

juce::String newState()
{
    juce::Random random(juce::Time::getHighResolutionTicks() ^ (juce::int64) juce::Time::currentTimeMillis());
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text << juce::String::toHexString(random.nextInt64()).paddedLeft('0', 16);
    return text;
}

void answer(juce::StreamingSocket& connection, const juce::String& contentType, const juce::String& body)
{
    const auto text = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
    const auto utf8 = text.toUTF8();
    connection.write(utf8.getAddress(), (int) utf8.sizeInBytes() - 1);
}

// The value of `key` in the request line's query, as sent (not decoded).
juce::String queryValue(const juce::String& request, const juce::String& key)
{
    const auto line = request.upToFirstOccurrenceOf("\r\n", false, false).upToFirstOccurrenceOf("\n", false, false);
    const auto target = line.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
    for (const auto& pair : juce::StringArray::fromTokens(target.fromFirstOccurrenceOf("?", false, false), "&", ""))
        if (pair.upToFirstOccurrenceOf("=", false, false) == key)
            return pair.fromFirstOccurrenceOf("=", false, false);
    return {};
}
} // namespace

PartnerLoginManager::PartnerLoginManager() : juce::Thread("Partner Login Listener") {}

PartnerLoginManager::~PartnerLoginManager()
{
    stopListener();
}

void PartnerLoginManager::stopListener()
{
    signalThreadShouldExit();
    {
        // Closing the socket releases the thread from its wait for a connection.
        const juce::ScopedLock sl(listenerLock);
        if (listener != nullptr)
            listener->close();
    }
    if (!waitForThreadToExit(5000))
        waitForThreadToExit(-1);
    const juce::ScopedLock sl(listenerLock);
    listener.reset();
}

int PartnerLoginManager::choosePort(int first, int count)
{
    int candidate = first;
    for (int i = 0; i < count; ++i)
    {
        candidate = first + i;
        juce::StreamingSocket probe;
        if (probe.createListener(candidate, loopbackAddress))
        {
            probe.close();
            return candidate;
        }
    }
    return candidate;
}

void PartnerLoginManager::restart()
{
    stopListener();
    {
        const juce::ScopedLock sl(lock);
        code = {};
        ssoToken = {};
        state = newState();
    }
    tokenDelivered = false;
}

int PartnerLoginManager::startListener(int firstPort)
{
    restart();
    port = choosePort(firstPort, portsTried);
    listening.reset();
    startThread();
    // The browser is sent to the port only once it is listened on.
    listening.wait(2000);
    return port;
}

void PartnerLoginManager::loginWithGoogle(int firstPort)
{
    startListener(firstPort);
    ovlin::online::openBrowser(getAuthorisationAddress());
}

juce::URL PartnerLoginManager::getAuthorisationAddress() const
{
    // Taken as written: the scope's space and the redirect address stay as they are.
    return juce::URL::createWithoutParsing(juce::String(ovlin::online::oauthAuthorisationAddress) + "?client_id=" + ovlin::online::googleClientId() + "&redirect_uri=http://127.0.0.1:" + juce::String(getPort()) + "&response_type=code&scope=email profile" + "&state=" + getState());
}

void PartnerLoginManager::setSsoToken(const juce::String& token)
{
    const juce::ScopedLock sl(lock);
    ssoToken = token;
}

juce::String PartnerLoginManager::getCode() const
{
    const juce::ScopedLock sl(lock);
    return code;
}

juce::String PartnerLoginManager::getState() const
{
    const juce::ScopedLock sl(lock);
    return state;
}

juce::String PartnerLoginManager::loginPage(const juce::String& loginState)
{
    const auto site = juce::String(ovlin::online::accountWebSite);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login</title>"
           "<style>.spinner { margin:20px auto; width:40px; height:40px; border:4px solid #445; border-top:4px solid #ff9; border-radius:50%; animation:spin 0.8s linear infinite; }"
           " @keyframes spin { to { transform:rotate(360deg); } }</style>"
           "<script>(function poll(){fetch('/sso-token?state=" +
           loginState + "').then(function(r){return r.json();}).then(function(j){if(j.token){window.location.href='" + site + "/auth/plugin-login/?token='+encodeURIComponent(j.token);}else{setTimeout(poll,500);}})"
                                                                                                                              ".catch(function(){setTimeout(poll,1000);});})();</script></head>"
                                                                                                                              "<body style=\"text-align:center\"><br><br><h2>Login Successful!</h2><p>Redirecting you to your Quenmoor account...</p>"
                                                                                                                              "<div class=\"spinner\"></div></body></html>";
}

void PartnerLoginManager::run()
{
    {
        const juce::ScopedLock sl(listenerLock);
        listener = std::make_unique<juce::StreamingSocket>();
        const bool ok = !threadShouldExit() && listener->createListener(port, loopbackAddress);
        listening.signal();
        if (!ok)
            return;
    }

    bool codeReceived = false;
    while (!threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection(listener->waitForNextConnection());
        if (connection == nullptr)
        {
            if (!listener->isConnected())
                return;
            continue;
        }
        if (threadShouldExit())
            return;
        serve(*connection, codeReceived);
        connection->close();
        if (tokenDelivered)
        {
            wait(lingerAfterTokenMs);
            return;
        }
    }
}

void PartnerLoginManager::serve(juce::StreamingSocket& connection, bool& codeReceived)
{
    juce::Thread::sleep(requestSettleMs);
    char buffer[maxRequestBytes + 1];
    const auto got = connection.read(buffer, maxRequestBytes, false);
    if (got <= 0)
        return;
    const auto request = juce::String::fromUTF8(buffer, got);
    const auto expectedState = getState();
    const bool stateMatches = queryValue(request, "state") == expectedState;

    if (request.contains("code="))
    {
        if (codeReceived || !stateMatches)
            return;
        auto value = request.fromFirstOccurrenceOf("code=", false, false);
        value = value.upToFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf("&", false, false);
        {
            const juce::ScopedLock sl(lock);
            code = juce::URL::removeEscapeChars(value);
        }
        answer(connection, "text/html", loginPage(expectedState));
        codeReceived = true;
        sendChangeMessage();
        return;
    }

    if (request.contains("/sso-token"))
    {
        if (!stateMatches)
            return;
        juce::String token;
        {
            const juce::ScopedLock sl(lock);
            token = ssoToken;
        }
        if (token.isNotEmpty())
        {
            answer(connection, "application/json", "{\"token\":" + juce::JSON::toString(juce::var(token)) + "}");
            tokenDelivered = true;
        }
        else
            answer(connection, "application/json", "{\"pending\":true}");
    }
    // Anything else (a page icon, say) is closed without an answer.
}
