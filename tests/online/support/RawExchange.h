#pragma once

// One HTTP exchange with a listener on 127.0.0.1 over a plain socket, for tests that must send
// bytes no HTTP client would (split requests, broken encodings).

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovlin::test
{
// Sends `request` in pieces (with `pauseMs` between them) and reads the answer until the listener
// closes; an empty text when it closes without answering.
inline std::string exchange(int port, const std::vector<std::string>& pieces, int pauseMs = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return "<no connection>";
    }
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0 && pauseMs > 0)
            juce::Thread::sleep(pauseMs);
        (void) ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    std::string answer;
    char buffer[4096];
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const auto got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        answer.append(buffer, (std::size_t) got);
    }
    ::close(fd);
    return answer;
}
} // namespace ovlin::test
