#include "stats_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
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

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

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
    Clock::time_point deadline;       // the whole request
    Clock::time_point idleDeadline;   // the next byte
    bool done = false;                // answered or given up: close it
    bool awaiting = false;            // accepted, waiting for its event to be stored
    uint64_t batch = 0;               // then: the batch its event is stored in
    Clock::time_point storeDeadline;  // and when it gives up waiting
    std::string eventName;            // the accepted event's "eventID", for the log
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
    : options_(std::move(options)),
      tokenLimit_(options_.reportsPerToken, options_.windowSeconds),
      peerLimit_(options_.peerReportsPerSecond, options_.peerReportsPerSecond),
      deviceLimit_(options_.deviceReportsPerMinute / 60.0, options_.deviceReportsPerMinute),
      recent_(options_.rememberedReports, 2 * static_cast<int64_t>(options_.windowSeconds) + 2),
      refusalLog_(options_.logLinesPerPeriod, options_.logPeriodMs,
                  [this](std::string_view line) { Log(line); }) {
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
    // Room for every connection the table may hold, beside the listening socket, the pipes and
    // the store's own files; where the system allows less, the table is made smaller to fit.
    const rlim_t wanted = options_.maxConnections + 64;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
        files.rlim_cur = std::min(files.rlim_max, wanted);
        (void)::setrlimit(RLIMIT_NOFILE, &files);
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted)
            options_.maxConnections = files.rlim_cur > 128 ? files.rlim_cur - 64 : 64;
    }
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
    std::string workerError;
    if (!worker_.Start(options_.store, &workerError))
        return fail(workerError);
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
    refusalLog_.Refused(reason,
                        "rejected #" + std::to_string(count) + " from " + connection.peer + ": " +
                            std::string(reason),
                        MonotonicMs());
    const int64_t now = std::time(nullptr);
    ++pendingRefused_[{now - now % 86400, std::string(reason)}];
    if (status != 0)
        SendReply(connection.fd, status, reason);
    connection.done = true;
}

void StatsReceiver::Answer(Connection& connection, std::string_view eventName) {
    const uint64_t count = ++accepted_;
    if (options_.logAccepted)
        Log("accepted #" + std::to_string(count) + " " + LogSafe(eventName) + " from " +
            connection.peer);
    SendReply(connection.fd, 200, {});
    connection.done = true;
}

// The limit a new report of this connection's peer runs into, if any. Each is one that the
// sender cannot share with installers elsewhere: its own device, its own address, its own use
// of a token.
std::string_view StatsReceiver::LimitReached(const Connection& connection,
                                             const ReportVerdict& verdict, int64_t nowMs) {
    const std::string address(reinterpret_cast<const char*>(&connection.address),
                              sizeof connection.address);
    // A device identifier is 32 characters; a longer one is not allowed more room in the table.
    if (!deviceLimit_.Allow(std::string_view(verdict.row.device).substr(0, 64), nowMs))
        return "too many reports from one device";
    if (!peerLimit_.Allow(address, nowMs))
        return "too many new reports from one peer";
    if (!tokenLimit_.Allow(connection.address, verdict.stamp,
                           static_cast<uint32_t>(std::time(nullptr))))
        return "too many reports under one token";
    return {};
}

// Once a sender has given up waiting for the transaction under way, or that transaction has
// taken longer than a sender may wait, new reports are not queued behind it.
bool StatsReceiver::StoreStuck(int64_t nowMs) const {
    return worker_.busy() && (gaveUpWaiting_ || nowMs - submittedMs_ > options_.storeTimeoutMs);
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
    // A replay counts toward no limit: stored already, it is answered at once; still waiting
    // for the store, it waits with its first copy (the store keeps the event once). A store
    // that keeps every copy (the JSON-lines export) is given the replay again.
    const RecentReports::Seen seen = recent_.Find(verdict.row.identity);
    if (seen == RecentReports::Seen::kStored && !options_.store->KeepsCopies())
        return Answer(connection, verdict.eventName);
    const int64_t nowMs = MonotonicMs();
    if (StoreStuck(nowMs))
        return Reject(connection, 503, "the store is not answering");
    if (pending_.events.size() >= options_.maxQueuedReports)
        return Reject(connection, 503, "too many reports waiting for the store");
    if (seen == RecentReports::Seen::kNew) {
        if (const std::string_view limit = LimitReached(connection, verdict, nowMs); !limit.empty())
            return Reject(connection, 429, limit);
        recent_.Queue(verdict.row.identity, now);
    }
    connection.received.clear();
    connection.received.shrink_to_fit();
    connection.awaiting = true;
    connection.batch = pendingBatch_;
    connection.storeDeadline = Clock::now() + std::chrono::milliseconds(options_.storeTimeoutMs);
    connection.eventName = verdict.eventName;
    pending_.events.push_back(std::move(verdict.row));
}

// Hands the waiting events to the store in one transaction, when it is free. Refusal counts
// ride along, or go alone once a second.
void StatsReceiver::SubmitPending(bool force) {
    if (worker_.busy())
        return;
    const int64_t now = std::time(nullptr);
    const bool countsDue = !pendingRefused_.empty() && (force || now != lastRefusedFlush_);
    if (pending_.events.empty() && !countsDue)
        return;
    pending_.refused.clear();
    for (const auto& [key, count] : pendingRefused_)
        pending_.refused.push_back({key.first, key.second, count});
    inflightRefused_ = std::move(pendingRefused_);
    pendingRefused_.clear();
    lastRefusedFlush_ = now;
    submittedMs_ = MonotonicMs();
    worker_.Submit(pendingBatch_++, std::move(pending_));
    pending_ = {};
}

// Answers the senders of the batch the store has finished with.
void StatsReceiver::TakeOutcome(std::vector<Connection>& connections) {
    std::optional<StoreWorker::Outcome> outcome = worker_.Take();
    if (!outcome)
        return;
    gaveUpWaiting_ = false;
    for (const EventRow& row : outcome->batch.events) {
        if (outcome->stored)
            recent_.Stored(row.identity);
        else
            recent_.Forget(row.identity);
    }
    if (!outcome->stored) {
        LogStoreFailure(outcome->error);
        for (const auto& [key, count] : inflightRefused_)
            pendingRefused_[key] += count;
    }
    inflightRefused_.clear();
    for (Connection& connection : connections) {
        if (!connection.awaiting || connection.batch != outcome->batchId)
            continue;
        connection.awaiting = false;
        if (outcome->stored)
            Answer(connection, connection.eventName);
        else
            Reject(connection, 503, "the event could not be stored");
    }
}

// A store that is down fails every transaction: one line per log period says so, with how many
// failed since the last such line.
void StatsReceiver::LogStoreFailure(const std::string& error) {
    ++storeFailures_;
    const int64_t nowMs = MonotonicMs();
    if (lastStoreFailureLogMs_ != 0 && nowMs - lastStoreFailureLogMs_ < options_.logPeriodMs)
        return;
    Log("the store failed: " + error +
        (storeFailures_ > 1 ? " (" + std::to_string(storeFailures_) + " failed transactions)"
                            : std::string()));
    storeFailures_ = 0;
    lastStoreFailureLogMs_ = nowMs;
}

// On the way out: the batch under way and then everything still pending (the refusals of the
// last moments included) are stored, each waiting at most the store's time.
void StatsReceiver::Drain(std::vector<Connection>& connections) {
    for (int round = 0; round < 2; ++round) {
        const int64_t until = MonotonicMs() + options_.storeTimeoutMs;
        while (worker_.busy() && MonotonicMs() < until) {
            pollfd ready{worker_.readyFd(), POLLIN, 0};
            (void)::poll(&ready, 1, 100);
            TakeOutcome(connections);
        }
        if (round == 0)
            SubmitPending(true);
    }
}

// Closes one connection to make room for a new one: the oldest that has sent nothing, else the
// oldest that has sent only part of its request (an installer sends its report at once, so that
// is the slowest sender), of the peer at `address` or of anyone. Never one whose report waits
// for the store. False when there is none.
bool StatsReceiver::MakeRoom(std::vector<Connection>& connections, const uint32_t* address) {
    Connection* partial = nullptr;
    for (Connection& connection : connections) {
        if (connection.fd < 0 || connection.done || connection.awaiting ||
            (address && connection.address != *address))
            continue;
        if (connection.received.empty()) {
            // Its request may have arrived since the last read: look before judging it silent.
            Serve(connection);
            if (connection.awaiting)
                continue;
            if (connection.done || connection.received.empty()) {
                Close(connection);
                return true;
            }
        }
        if (!partial)
            partial = &connection;
    }
    if (!partial)
        return false;
    Reject(*partial, 0, "slow request closed to make room");
    Close(*partial);
    return true;
}

void StatsReceiver::Close(Connection& connection) {
    if (connection.fd < 0)
        return;
    CloseGracefully(connection.fd);
    if (--peerConnections_[connection.address] == 0)
        peerConnections_.erase(connection.address);
    connection.fd = -1;
    connection.done = true;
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
        // One peer never holds more than its share, so it cannot crowd out the others; at its
        // share, its own idlest connection makes room, so that it cannot crowd out installers
        // behind the same address either.
        const auto fromPeer = peerConnections_.find(connection.address);
        if (fromPeer != peerConnections_.end() &&
            fromPeer->second >= options_.maxConnectionsPerPeer &&
            !MakeRoom(connections, &connection.address)) {
            Reject(connection, 503, "too many connections from one peer");
            CloseGracefully(fd);
            continue;
        }
        const size_t open = static_cast<size_t>(std::count_if(
            connections.begin(), connections.end(), [](const auto& c) { return c.fd >= 0; }));
        if (open >= options_.maxConnections && !MakeRoom(connections, nullptr)) {
            Reject(connection, 503, "too many connections");
            CloseGracefully(fd);
            continue;
        }
        ++peerConnections_[connection.address];
        const Clock::time_point now = Clock::now();
        connection.deadline = now + std::chrono::milliseconds(options_.requestTimeoutMs);
        connection.idleDeadline = now + std::chrono::milliseconds(options_.idleTimeoutMs);
        // An installer sends its request right after connecting: read what is there already,
        // so that a connection with its request waiting never counts as silent when room is
        // made for the next one.
        Serve(connection);
        connections.push_back(std::move(connection));
    }
}

void StatsReceiver::Run() {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    std::vector<size_t> polledConnection;  // index in `connections` of polled[i + 3]
    bool stopping = false;
    while (!stopping) {
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        polled.assign(
            {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {worker_.readyFd(), POLLIN, 0}});
        polledConnection.clear();
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = Clock::time_point::max();
        if (!pendingRefused_.empty())
            wakeAt = now + std::chrono::seconds(1);
        if (refusalLog_.nextTickMs() != std::numeric_limits<int64_t>::max())
            wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(std::max<int64_t>(
                                                0, refusalLog_.nextTickMs() - MonotonicMs())));
        // Work left by the last turn (reports read at accept, answered connections) is done at
        // once.
        if (!pending_.events.empty() && !worker_.busy())
            wakeAt = now;
        for (size_t i = 0; i < connections.size(); ++i) {
            const Connection& connection = connections[i];
            if (connection.done) {  // answered already: closed this turn, never read again
                wakeAt = now;
                continue;
            }
            if (connection.awaiting) {
                wakeAt = std::min(wakeAt, connection.storeDeadline);
                continue;
            }
            polled.push_back({connection.fd, POLLIN, 0});
            polledConnection.push_back(i);
            wakeAt = std::min({wakeAt, connection.deadline, connection.idleDeadline});
        }
        const int timeoutMs =
            wakeAt == Clock::time_point::max()
                ? -1
                : static_cast<int>(std::clamp<int64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() +
                          1,
                      0, 60000));
        if (::poll(polled.data(), polled.size(), timeoutMs) < 0 && errno != EINTR)
            break;
        stopping = polled[0].revents != 0;
        for (size_t i = 3; i < polled.size(); ++i) {
            if (polled[i].revents != 0)
                Serve(connections[polledConnection[i - 3]]);
        }
        if (polled[2].revents != 0)
            TakeOutcome(connections);
        SubmitPending(false);
        if (stopping)
            Drain(connections);
        const Clock::time_point after = Clock::now();
        for (Connection& connection : connections) {
            if (connection.awaiting && after >= connection.storeDeadline) {
                // Its event may still be stored later; the sender is not kept waiting for it.
                connection.awaiting = false;
                gaveUpWaiting_ = true;
                Reject(connection, 503, "the store did not answer in time");
            } else if (!connection.done && !connection.awaiting &&
                       (after >= connection.deadline || after >= connection.idleDeadline)) {
                if (!connection.received.empty())
                    Reject(connection, 408, "request not complete in time");
                connection.done = true;
            }
            if (connection.done || stopping)
                Close(connection);
        }
        refusalLog_.Tick(MonotonicMs());
        if (!stopping && (polled[1].revents & POLLIN))
            Accept(connections);
    }
    std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    for (Connection& connection : connections)
        Close(connection);
    refusalLog_.Tick(MonotonicMs(), true);
}

}  // namespace enqx
