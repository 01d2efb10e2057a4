#include "stats_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "event_store.h"
#include "report/compact_json.h"
#include "strict_json.h"
#include "token_check.h"

namespace enqx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReportPath = "/pc/event";
constexpr std::string_view kTokenHeader = "_KW_TOKEN_";

bool IsLoopback(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

std::string PeerText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// The event of a report body: {"DeviceID":"..","EventValue":{"..":"..",..},"eventID":".."}.
std::optional<Json::Value> ParseEvent(std::string_view body) {
    const std::optional<Json::Value> parsed = ParseStrictJson(body);
    if (!parsed)
        return std::nullopt;
    const Json::Value& event = *parsed;
    if (!event.isObject() || event.size() != 3 || !event["DeviceID"].isString() ||
        !event["eventID"].isString() || !event["EventValue"].isObject())
        return std::nullopt;
    for (const Json::Value& value : event["EventValue"]) {
        if (!value.isString())
            return std::nullopt;
    }
    return event;
}

// An outside text made safe for one log line: printable ASCII only, at most 40 characters.
std::string LogSafe(std::string_view text) {
    std::string safe;
    for (char c : text.substr(0, 40))
        safe += c >= 0x20 && c < 0x7f ? c : '?';
    return safe;
}

ReportVerdict Refuse(int status, std::string reason) {
    ReportVerdict verdict;
    verdict.status = status;
    verdict.reason = std::move(reason);
    return verdict;
}

std::string StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Internal Server Error";
    }
}

void SendReply(int fd, int status, std::string_view reason) {
    Json::Value body(Json::objectValue);
    body["result"] = status == 200 ? "accepted" : "rejected";
    if (!reason.empty())
        body["reason"] = std::string(reason);
    const std::string content = CompactJson(body) + "\n";
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(content.size()) +
        "\r\nConnection: close\r\n\r\n" + content;
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Reads what is left of the request (a client may send a byte past Content-Length) so that the
// close ends with an orderly FIN rather than a reset that could discard our reply.
void CloseGracefully(int fd) {
    char sink[1024];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

struct StatsReceiver::Connection {
    int fd = -1;
    uint32_t address = 0;  // the peer's, in host order
    std::string peer;
    std::string received;
    Clock::time_point deadline;      // the whole request
    Clock::time_point idleDeadline;  // the next byte
    bool done = false;               // answered or given up: close it
    bool awaiting = false;           // accepted, waiting for its event to be stored
    size_t pending = 0;              // then: its event's place in the pending batch
};

ReportVerdict JudgeReport(const HttpRequest& request, const StatsReceiverOptions& options,
                          int64_t now) {
    if (request.method != "POST")
        return Refuse(405, "method not allowed");
    if (request.target != kReportPath)
        return Refuse(404, "unknown path");
    const std::vector<std::string> tokens = request.HeaderValues(kTokenHeader);
    if (tokens.size() != 1)
        return Refuse(401, tokens.empty() ? "no token" : "more than one token");
    uint32_t stamp = 0;
    if (auto problem = TokenProblem(tokens.front(), options.settings, static_cast<uint32_t>(now),
                                    options.windowSeconds, &stamp))
        return Refuse(403, *problem);
    const std::optional<Json::Value> event = ParseEvent(request.body);
    if (!event)
        return Refuse(400, "malformed event");
    ReportVerdict verdict;
    verdict.stamp = stamp;
    verdict.row = MakeEventRow(*event, stamp, now);
    verdict.eventName = verdict.row.event;
    verdict.eventLine = verdict.row.line;
    return verdict;
}

StatsReceiver::StatsReceiver(StatsReceiverOptions options)
    : options_(std::move(options)), tokenLimit_(options_.reportsPerToken, options_.windowSeconds) {
    if (!options_.store && !options_.eventsPath.empty())
        options_.store = OpenJsonLinesStore(options_.eventsPath);
}

StatsReceiver::~StatsReceiver() {
    Stop();
}

bool StatsReceiver::Start(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        Stop();
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.bindAddress.c_str(), &address.sin_addr) != 1 ||
        !IsLoopback(address.sin_addr))
        return fail("the address to listen on must lie in 127.0.0.0/8");
    if (!options_.store)
        return fail("no store for the events");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 1024) != 0)
        return fail("cannot listen on " + options_.bindAddress + ":" +
                    std::to_string(options_.port) + ": " + std::strerror(errno));
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
    return true;
}

void StatsReceiver::Stop() {
    if (thread_.joinable()) {
        const char byte = 1;
        (void)::write(wakeFds_[1], &byte, 1);
        thread_.join();
    }
    auto closeFd = [](int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    };
    closeFd(listenFd_);
    closeFd(wakeFds_[0]);
    closeFd(wakeFds_[1]);
}

void StatsReceiver::Log(std::string_view line) const {
    if (options_.log)
        options_.log(line);
    else
        std::cerr << line << '\n';
}

void StatsReceiver::Reject(Connection& connection, int status, std::string_view reason) {
    const uint64_t count = ++rejected_;
    Log("rejected #" + std::to_string(count) + " from " + connection.peer + ": " +
        std::string(reason));
    const int64_t now = std::time(nullptr);
    ++pendingRefused_[{now - now % 86400, std::string(reason)}];
    if (status != 0)
        SendReply(connection.fd, status, reason);
    connection.done = true;
}

void StatsReceiver::Serve(Connection& connection) {
    char chunk[4096];
    const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        if (!connection.received.empty())
            Reject(connection, 0, "connection closed before the request was complete");
        connection.done = true;
        return;
    }
    connection.received.append(chunk, static_cast<size_t>(n));
    connection.idleDeadline = Clock::now() + std::chrono::milliseconds(options_.idleTimeoutMs);
    const ParseResult parsed = ParseRequest(connection.received, options_.limits);
    if (parsed.state == ParseState::kNeedMore)
        return;
    if (parsed.state == ParseState::kBad)
        return Reject(connection, parsed.status, parsed.reason);
    const int64_t now = std::time(nullptr);
    ReportVerdict verdict = JudgeReport(parsed.request, options_, now);
    if (!verdict.reason.empty())
        return Reject(connection, verdict.status, verdict.reason);
    if (!tokenLimit_.Allow(verdict.stamp, static_cast<uint32_t>(now)))
        return Reject(connection, 429, "too many reports under one token");
    connection.received.clear();
    connection.received.shrink_to_fit();
    connection.awaiting = true;
    connection.pending = pending_.events.size();
    pending_.events.push_back(std::move(verdict.row));
}

// Stores the events of every connection that waits for it in one transaction, then answers
// them all. Refusal counts ride along, or go alone once a second.
void StatsReceiver::CommitPending(std::vector<Connection>& connections, bool force) {
    const int64_t now = std::time(nullptr);
    const bool countsDue = !pendingRefused_.empty() && (force || now != lastRefusedFlush_);
    if (pending_.events.empty() && !countsDue)
        return;
    pending_.refused.clear();
    for (const auto& [key, count] : pendingRefused_)
        pending_.refused.push_back({key.first, key.second, count});
    std::string error;
    const bool stored = options_.store->Commit(pending_, &error);
    lastRefusedFlush_ = now;
    if (stored)
        pendingRefused_.clear();
    else
        Log("the store failed: " + error);
    for (Connection& connection : connections) {
        if (!connection.awaiting)
            continue;
        connection.awaiting = false;
        if (!stored) {
            Reject(connection, 503, "the event could not be stored");
            continue;
        }
        const uint64_t count = ++accepted_;
        if (options_.logAccepted)
            Log("accepted #" + std::to_string(count) + " " +
                LogSafe(pending_.events[connection.pending].event) + " from " + connection.peer);
        SendReply(connection.fd, 200, {});
        connection.done = true;
    }
    pending_.events.clear();
}

void StatsReceiver::Accept(std::vector<Connection>& connections) {
    while (true) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Connection connection;
        connection.fd = fd;
        connection.peer = PeerText(peer);
        connection.address = ntohl(peer.sin_addr.s_addr);
        if (peer.sin_family != AF_INET || !IsLoopback(peer.sin_addr)) {
            Reject(connection, 0, "peer outside 127.0.0.0/8");
            ::close(fd);
            continue;
        }
        // One peer never holds more than its share, so it cannot crowd out the others.
        size_t& fromPeer = peerConnections_[connection.address];
        if (fromPeer >= options_.maxConnectionsPerPeer) {
            Reject(connection, 503, "too many connections from one peer");
            CloseGracefully(fd);
            continue;
        }
        if (connections.size() >= options_.maxConnections) {
            // Make room by closing the oldest connection that has sent nothing yet.
            auto silent = std::find_if(connections.begin(), connections.end(), [](const auto& c) {
                return c.received.empty() && !c.awaiting && !c.done;
            });
            if (silent == connections.end()) {
                if (fromPeer == 0)
                    peerConnections_.erase(connection.address);
                Reject(connection, 503, "too many connections");
                CloseGracefully(fd);
                continue;
            }
            silent->done = true;
        }
        ++fromPeer;
        const Clock::time_point now = Clock::now();
        connection.deadline = now + std::chrono::milliseconds(options_.requestTimeoutMs);
        connection.idleDeadline = now + std::chrono::milliseconds(options_.idleTimeoutMs);
        connections.push_back(std::move(connection));
    }
}

void StatsReceiver::Run() {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    std::vector<size_t> polledConnection;  // index in `connections` of polled[i + 2]
    bool stopping = false;
    while (!stopping) {
        polled.assign({{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}});
        polledConnection.clear();
        int timeoutMs = pendingRefused_.empty() ? -1 : 1000;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < connections.size(); ++i) {
            const Connection& connection = connections[i];
            polled.push_back({connection.fd, POLLIN, 0});
            polledConnection.push_back(i);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::min(connection.deadline, connection.idleDeadline) - now)
                                  .count() +
                              1;
            const int wait = static_cast<int>(std::max<int64_t>(0, left));
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }
        if (::poll(polled.data(), polled.size(), timeoutMs) < 0 && errno != EINTR)
            break;
        stopping = polled[0].revents != 0;
        for (size_t i = 2; i < polled.size(); ++i) {
            if (polled[i].revents != 0)
                Serve(connections[polledConnection[i - 2]]);
        }
        CommitPending(connections, stopping);
        const Clock::time_point after = Clock::now();
        for (Connection& connection : connections) {
            if (!connection.done &&
                (after >= connection.deadline || after >= connection.idleDeadline)) {
                if (!connection.received.empty())
                    Reject(connection, 408, "request not complete in time");
                connection.done = true;
            }
            if (connection.done || stopping) {
                CloseGracefully(connection.fd);
                if (--peerConnections_[connection.address] == 0)
                    peerConnections_.erase(connection.address);
                connection.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        if (!stopping && (polled[1].revents & POLLIN))
            Accept(connections);
    }
    CommitPending(connections, true);  // the refusals of the last moments
}

}  // namespace enqx
