/*
 * Opens loopback TCP connections from a chosen source address and sends one report on each,
 * reading back the HTTP status code. ReportRequest builds the request text that SendReport then
 * sends. Each call uses a socket of its own, so calls share no state.
 */
#include "report_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "report/event_json.h"

namespace enqx::bench {

int ConnectFrom(uint16_t port, const std::string& source, bool block) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!source.empty()) {
        inet_pton(AF_INET, source.c_str(), &address.sin_addr);
        // Bound while sin_port is still zero, so the kernel picks the source port; the same struct
        // is then reused as the destination.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect returns EINPROGRESS while the handshake runs, and that socket is
    // still returned; only a blocking connect must succeed at once.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        (block || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int SendReport(uint16_t port, const std::string& source, const std::string& request) {
    const int fd = ConnectFrom(port, source);
    if (fd < 0)
        return 0;
    // Bounds each recv, so a receiver that never answers costs at most about 15 s per wait.
    const timeval timeout{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int status = 0;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char reply[512];
        size_t got = 0;
        ssize_t n;
        // Reads until the peer closes, a recv times out, or 512 bytes have come.
        while (got < sizeof reply && (n = ::recv(fd, reply + got, sizeof reply - got, 0)) > 0)
            got += static_cast<size_t>(n);
        // The code sits at bytes 9 to 11 of the status line, so "HTTP/1.1 200 OK" gives 200; a
        // shorter reply, or one without digits there, leaves 0.
        if (got >= 12)
            status = std::atoi(std::string(reply + 9, 3).c_str());
    }
    ::close(fd);
    return status;
}

std::string ReportRequest(const ReportSettings& settings, uint32_t stamp, const std::string& body) {
    return "POST /pc/event HTTP/1.1\r\n_KW_TOKEN_: " + BuildToken(settings, stamp) +
           "Accept: */*\r\nContent-Type: application/json;charset=utf-8\r\nHost: 127.0.0.1\r\n"
           "Connection: Keep-Alive\r\nContent-Length: " +
           std::to_string(body.size() + 1) + "\r\n\r\n\r\n" + body;
}

}  // namespace enqx::bench
