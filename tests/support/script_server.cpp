/*
 * Serves scripted TCP or TLS connections for tests. The constructor listens on a kernel-chosen
 * port and starts an accept thread. That thread polls the listener and gives each accepted socket
 * a slot in received_ and a thread of its own running RunConnection. RunConnection performs the
 * TLS handshake when needed, then runs the handler on a ServerConnection, whose reads are appended
 * to that slot through Record. lock_ guards stopping_, received_, openSockets_ and connections_,
 * and changed_ wakes anyone waiting on them. The destructor sets stopping_, shuts down the open
 * sockets and joins every thread. Below are free functions that build replies and parse requests,
 * and ServeFile and FileHandler, which serve files over them.
 */
#include "support/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/text.h"

namespace enqx::test {
namespace {

// The accept loop checks stopping_ at least this often, which bounds how long the destructor waits
// for it.
constexpr int kAcceptPollMs = 50;

std::string ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

SSL_CTX* MakeTlsContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // Any failure to create the context or load the certificate or key throws, so a TLS server
    // never starts without them.
    const std::string dir = ENQX_LOCAL_PROFILE_DIR;
    if (!context ||
        SSL_CTX_use_certificate_chain_file(context, (dir + "/server.crt").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("test server: cannot load the local profile's certificate");
    return context;
}

}  // namespace

// ---- ServerConnection ----

ServerConnection::ServerConnection(ScriptServer& server, int socket, SSL* tls, size_t index)
    : server_(server), socket_(socket), tls_(tls), index_(index) {}

// Once Close has run, this returns 0 as if the peer had closed. Plain reads are retried after
// EINTR. Every positive read is recorded under index_, so Received shows the raw bytes, including
// pipelined requests not yet parsed.
long ServerConnection::ReadSome(char* buffer, size_t capacity) {
    if (closed_)
        return 0;
    long got;
    if (tls_) {
        got = SSL_read(tls_, buffer, static_cast<int>(capacity));
    } else {
        do {
            got = ::recv(socket_, buffer, capacity, 0);
        } while (got < 0 && errno == EINTR);
    }
    if (got > 0)
        server_.Record(index_, std::string_view(buffer, static_cast<size_t>(got)));
    return got;
}

std::string ServerConnection::ReadRequest() {
    char buffer[4096];
    size_t headerEnd;
    // Bytes left in pending_ by an earlier call count first, and the loop reads until a blank line
    // ends the header block.
    while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        const long got = ReadSome(buffer, sizeof buffer);
        if (got <= 0)
            return {};
        pending_.append(buffer, static_cast<size_t>(got));
    }
    size_t total = headerEnd + 4;
    // Only the header block is searched, so body text cannot pass for a header. Example: a header
    // block ending at offset 96 gives total 100, and "Content-Length: 10" makes it 110.
    if (const auto length =
            RequestHeader(std::string_view(pending_).substr(0, total), "Content-Length"))
        total += std::stoul(*length);
    // A peer that closes early leaves a short body, which is returned as it is.
    while (pending_.size() < total) {
        const long got = ReadSome(buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending_.append(buffer, static_cast<size_t>(got));
    }
    std::string request = pending_.substr(0, total);
    // min is needed because pending_ may hold fewer than total bytes after an early close.
    pending_.erase(0, std::min(total, pending_.size()));
    return request;
}

std::string ServerConnection::ReadUntilClosed(std::chrono::milliseconds limit) {
    // The result starts with bytes already read but not yet handed out by ReadRequest.
    std::string all = std::move(pending_);
    pending_.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        // OpenSSL may already hold decrypted bytes taken from the socket. Polling the socket then
        // could wait for data that is in fact available. The 50 ms poll lets the deadline be
        // checked again.
        if (!tls_ || SSL_pending(tls_) == 0) {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, 50) == 0)
                continue;
        }
        const long got = ReadSome(buffer, sizeof buffer);
        if (got <= 0)
            break;
        all.append(buffer, static_cast<size_t>(got));
    }
    return all;
}

// The loop handles partial writes. MSG_NOSIGNAL keeps a plain send to a gone peer from raising
// SIGPIPE. After Close the result is false.
bool ServerConnection::Send(std::string_view bytes) {
    while (!bytes.empty() && !closed_) {
        long sent;
        if (tls_) {
            sent = SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            do {
                sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
        }
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return !closed_;
}

void ServerConnection::Stall(std::chrono::milliseconds limit) {
    // The wait is on the server's stopping_ flag, so the destructor's notify_all releases every
    // stalled handler.
    server_.WaitForStop(limit);
}

void ServerConnection::Close() {
    // shutdown, not close: RunConnection still owns the descriptor and closes it after the handler
    // returns.
    if (!closed_)
        ::shutdown(socket_, SHUT_RDWR);
    closed_ = true;
}

// ---- ScriptServer ----

ScriptServer::ScriptServer(Handler handler) : ScriptServer(std::move(handler), Options{}) {}

ScriptServer::ScriptServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
    // A TLS write to a peer that has gone must fail, not end the test program.
    static const bool sigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipeIgnored;
    if (options_.tls)
        tlsContext_ = MakeTlsContext();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel for a free port, which getsockname reports below.
    address.sin_port = 0;
    if (listener_ < 0 || ::inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0)
        throw std::runtime_error("test server: cannot listen on " + options_.address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accept thread starts last, once port_ is known and everything it reads is set.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptServer::~ScriptServer() {
    {
        // stopping_ is set and the sockets are shut down under the same lock the accept loop
        // takes. So any socket it registered is already in openSockets_, and blocked reads in
        // handlers return.
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (const int socket : openSockets_)
            ::shutdown(socket, SHUT_RDWR);
    }
    changed_.notify_all();
    // The accept thread is joined before connections_ is walked, because that thread appends to
    // connections_.
    acceptThread_.join();
    // No new connection threads start once the accept loop has ended.
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listener_);
    if (tlsContext_)
        SSL_CTX_free(tlsContext_);
}

std::string ScriptServer::Url(std::string_view path) const {
    return (options_.tls ? "https://" : "http://") + options_.address + ":" +
           std::to_string(port_) + std::string(path);
}

std::vector<std::string> ScriptServer::Received() const {
    std::lock_guard guard(lock_);
    return received_;
}

size_t ScriptServer::ConnectionCount() const {
    std::lock_guard guard(lock_);
    return received_.size();
}

bool ScriptServer::WaitUntilServed(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // Both conditions must hold: enough connections were accepted, and each of them has been
    // closed by RunConnection after its handler returned.
    return changed_.wait_for(guard, limit,
                             [&] { return received_.size() >= count && openSockets_.empty(); });
}

void ScriptServer::Record(size_t index, std::string_view bytes) {
    std::lock_guard guard(lock_);
    // index stays valid because received_ only grows. The lock keeps this append from racing with
    // Received.
    received_[index].append(bytes);
}

bool ScriptServer::WaitForStop(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return stopping_; });
}

void ScriptServer::AcceptLoop() {
    for (;;) {
        pollfd entry{listener_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kAcceptPollMs);
        // The lock is taken after the poll, so the destructor is not held up by the wait, and
        // stopping_ is checked before any socket is added.
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        if (ready <= 0)
            continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // The connection's slot is its position in received_, which matches the order connections
        // were accepted.
        const size_t index = received_.size();
        received_.emplace_back();
        openSockets_.push_back(socket);
        connections_.emplace_back([this, socket, index] { RunConnection(socket, index); });
        changed_.notify_all();
    }
}

void ScriptServer::RunConnection(int socket, size_t index) {
    SSL* tls = nullptr;
    bool ready = true;
    if (tlsContext_) {
        tls = SSL_new(tlsContext_);
        SSL_set_fd(tls, socket);
        // A failed handshake skips the handler. Handshake bytes never pass through ReadSome, so
        // they are not recorded.
        ready = SSL_accept(tls) == 1;
    }
    if (ready) {
        ServerConnection connection(*this, socket, tls, index);
        handler_(connection);
        // close_notify is sent only when the handler did not call Close, which ends a connection
        // without one.
        if (tls && !connection.closed_)
            SSL_shutdown(tls);
    }
    if (tls)
        SSL_free(tls);
    // OpenSSL keeps its errors per thread; this empties the queue of this connection's thread.
    ERR_clear_error();
    // The socket is closed and removed under the lock, so the destructor never shuts down a
    // descriptor already closed, and WaitUntilServed sees the connection end only after the close.
    std::lock_guard guard(lock_);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    openSockets_.erase(std::find(openSockets_.begin(), openSockets_.end(), socket));
    changed_.notify_all();
}

// ---- Requests and replies ----

std::string StatusReply(int status, std::string_view headers, std::string_view body) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    // RequestHeader skips the first line, so a dummy line "X\r\n" goes in front to have the first
    // caller header examined too.
    if (!RequestHeader(std::string("X\r\n") + std::string(headers), "Content-Length"))
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply += headers;
    reply += "\r\n";
    reply += body;
    return reply;
}

std::string RequestMethod(std::string_view request) {
    // The method is the text before the first space, or the whole request if it has none.
    return std::string(request.substr(0, request.find(' ')));
}

std::string RequestTarget(std::string_view request) {
    const size_t start = request.find(' ');
    if (start == std::string_view::npos)
        return {};
    const size_t end = request.find(' ', start + 1);
    // Without a second space, end is npos and the target runs to the end of the text.
    return std::string(request.substr(start + 1, end - start - 1));
}

std::optional<std::string> RequestHeader(std::string_view request, std::string_view name) {
    // The first line is skipped as the request line. The scan goes through the rest of the text,
    // the blank line and any body included.
    size_t line = request.find("\r\n");
    while (line != std::string_view::npos) {
        line += 2;
        const size_t end = request.find("\r\n", line);
        const std::string_view text = request.substr(line, end - line);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(text.substr(0, colon), name))
            return std::string(Trim(text.substr(colon + 1)));
        line = end;
    }
    return std::nullopt;
}

std::optional<ByteRange> RequestRange(std::string_view request) {
    const auto value = RequestHeader(request, "Range");
    // Only "bytes=first-" and "bytes=first-last" are accepted; a suffix range such as "bytes=-500"
    // has its dash at 0 and gives nothing, so the whole file is served.
    if (!value || value->rfind("bytes=", 0) != 0)
        return std::nullopt;
    const std::string rangeText = value->substr(6);
    const size_t dash = rangeText.find('-');
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;
    ByteRange range;
    range.first = std::stoll(rangeText.substr(0, dash));
    if (dash + 1 < rangeText.size())
        range.last = std::stoll(rangeText.substr(dash + 1));
    return range;
}

bool ServeFile(ServerConnection& connection, std::string_view request, const FileReply& file) {
    if (file.status != 0)
        return connection.Send(StatusReply(file.status, file.extraHeaders));
    const auto size = static_cast<int64_t>(file.content.size());
    int64_t first = 0;
    int64_t last = size - 1;
    int status = 200;
    std::string headers;
    if (const auto range = file.ignoreRange ? std::nullopt : RequestRange(request)) {
        if (range->first >= size) {
            return connection.Send(StatusReply(
                416,
                "Content-Range: bytes */" + std::to_string(size) + "\r\n" + file.extraHeaders));
        }
        first = range->first;
        // The end is clamped to the file: for 100 bytes, "bytes=90-200" gives 90-99, a 10-byte
        // body and "Content-Range: bytes 90-99/100".
        last = std::min(range->last.value_or(size - 1), size - 1);
        status = 206;
        headers = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                  "/" + std::to_string(size) + "\r\n";
    }
    const std::string_view body =
        std::string_view(file.content)
            .substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    // This header is always present, so StatusReply adds no Content-Length of its own, and
    // announcedLength can claim more or fewer bytes than are sent.
    headers += "Content-Length: " +
               std::to_string(file.announcedLength.value_or(static_cast<int64_t>(body.size()))) +
               "\r\n" + file.extraHeaders;
    std::string reply = StatusReply(status, headers);
    // A HEAD request gets the same headers with no body.
    if (RequestMethod(request) == "HEAD")
        return connection.Send(reply);

    std::string payload = std::string(body) + file.extraBody;
    // Both cuts count bytes of the payload (the file's bytes plus extraBody), not of the headers.
    // Example: closeAfter 10 on a 100-byte payload sends the headers and 10 bytes, then closes.
    const auto cut =
        std::min(file.closeAfter.value_or(INT64_MAX), file.stallAfter.value_or(INT64_MAX));
    if (cut < static_cast<int64_t>(payload.size())) {
        connection.Send(reply + payload.substr(0, static_cast<size_t>(cut)));
        // The stall applies only when stallAfter is the cut in force, that is, no larger than
        // closeAfter.
        if (file.stallAfter && *file.stallAfter == cut)
            connection.Stall();
        connection.Close();
        // false tells FileHandler to stop reading from this connection.
        return false;
    }
    return connection.Send(reply + payload);
}

ScriptServer::Handler FileHandler(std::map<std::string, FileReply> files) {
    return [files = std::move(files)](ServerConnection& connection) {
        for (;;) {
            const std::string request = connection.ReadRequest();
            if (request.empty())
                return;
            const auto found = files.find(RequestTarget(request));
            // The outcome of the Send decides whether the connection goes on to the next request.
            const bool open = found == files.end() ? connection.Send(StatusReply(404))
                                                   : ServeFile(connection, request, found->second);
            if (!open)
                return;
        }
    };
}

}  // namespace enqx::test
