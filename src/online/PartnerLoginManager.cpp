#include "online/PartnerLoginManager.h"

#include "framework/StateFiles.h"

#include "online/WebServiceAddress.h"
#include "framework/ThreadStop.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
constexpr const char* loopbackAddress = "127.0.0.1";
constexpr int maxRequestBytes = 4095;
constexpr int requestSettleMs = 50;
constexpr int lingerAfterTokenMs = 2000;

// Bytes from the system's cryptographic source: getrandom, or /dev/urandom where the kernel has
// none. False when neither gave every byte (the login then does not start with a guessable state).
bool systemRandomBytes(void* destination, size_t numBytes)
{
    auto* out = static_cast<unsigned char*>(destination);
    size_t filled = 0;
    while (filled < numBytes)
    {
        const auto got = ::getrandom(out + filled, numBytes - filled, 0);
        if (got > 0)
            filled += (size_t) got;
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (filled == numBytes)
        return true;

    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (filled < numBytes)
    {
        const auto got = ::read(fd, out + filled, numBytes - filled);
        if (got > 0)
            filled += (size_t) got;
        else if (!(got < 0 && errno == EINTR))
            break;
    }
    ::close(fd);
    return filled == numBytes;
}

// 64 hexadecimal digits (256 bits); empty when the system gave no random bytes.
juce::String newState()
{
    unsigned char bytes[32];
    if (!systemRandomBytes(bytes, sizeof(bytes)))
        return {};
    return juce::String::toHexString(bytes, (int) sizeof(bytes), 0);
}

void answer(juce::StreamingSocket& connection, const juce::String& contentType, const juce::String& body)
{
    const auto text = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
    const auto utf8 = text.toUTF8();
    connection.write(utf8.getAddress(), (int) utf8.sizeInBytes() - 1);
}

// What the listener acts on: the request line alone. Headers never count, since a browser's
// poll carries the page's own address, code included, as its Referer.
struct RequestLine
{
    juce::String path;
    juce::StringPairArray query{false}; // keys compared exactly; values as sent (not decoded)
    bool isGet = false;
};

// The first line of `request` when it is complete ("METHOD target HTTP/x.y" and a line end);
// nothing otherwise (a request cut short is not guessed at).
std::optional<RequestLine> readRequestLine(const juce::String& request)
{
    const int end = request.indexOfChar('\n');
    if (end < 0)
        return std::nullopt;
    const auto words = juce::StringArray::fromTokens(request.substring(0, end).trimEnd(), " ", "");
    if (words.size() != 3 || !words[2].startsWith("HTTP/") || !words[1].startsWithChar('/'))
        return std::nullopt;

    RequestLine line;
    line.isGet = words[0] == "GET";
    line.path = words[1].upToFirstOccurrenceOf("?", false, false);
    for (const auto& pair : juce::StringArray::fromTokens(words[1].fromFirstOccurrenceOf("?", false, false), "&", ""))
    {
        const auto key = pair.upToFirstOccurrenceOf("=", false, false);
        // The first of a repeated key counts, as it did for the service that issued it.
        if (key.isNotEmpty() && !line.query.containsKey(key))
            line.query.set(key, pair.fromFirstOccurrenceOf("=", false, false));
    }
    return line;
}
// The request line of the bytes read from a connection. Bytes that are no UTF-8 are refused
// before they become text (a string made of them reads past its end).
std::optional<RequestLine> readRequest(const char* bytes, int size)
{
    if (size <= 0 || !StateFiles::isStrictUtf8(bytes, (size_t) size))
        return std::nullopt;
    return readRequestLine(juce::String::fromUTF8(bytes, size));
}
} // namespace

PartnerLoginManager::PartnerLoginManager() : juce::Thread("Partner Login Listener") {}

PartnerLoginManager::~PartnerLoginManager()
{
    stopListener();
}

void PartnerLoginManager::stopListener()
{
    ovlin::threads::signalStop(*this);
    {
        // Closing the socket releases the thread from its wait for a connection.
        const juce::ScopedLock sl(listenerLock);
        if (listener != nullptr)
            listener->close();
    }
    ovlin::threads::waitUntilStopped(*this);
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
    // Without a state no redirect could be told from a forged one.
    if (getState().isNotEmpty())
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
    const auto line = readRequest(buffer, got);
    // Anything else (a page icon, a request cut short, another method) is closed without an answer.
    if (!line || !line->isGet)
        return;
    const auto expectedState = getState();
    const bool stateMatches = expectedState.isNotEmpty() && line->query["state"] == expectedState;

    // The identity provider's redirect: the root with the code in its query.
    if (line->path == "/" && line->query.containsKey("code"))
    {
        if (codeReceived || !stateMatches)
            return;
        {
            const juce::ScopedLock sl(lock);
            code = juce::URL::removeEscapeChars(line->query["code"]);
        }
        answer(connection, "text/html", loginPage(expectedState));
        codeReceived = true;
        sendChangeMessage();
        return;
    }

    // The login page's poll for the sign-on token.
    if (line->path == "/sso-token")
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
}
