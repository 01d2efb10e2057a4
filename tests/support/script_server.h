// A scripted HTTP test server for exact wire behaviour and faults: plain TCP or TLS (the local
// profile's server.crt / server.key), on a loopback address and a free port, running in the test
// process. Each accepted connection runs `handler` on a thread of its own; every byte read from a
// connection is recorded. The destructor closes the listener, releases stalled handlers, ends
// every connection and joins all threads.
//
//   ScriptServer server([](ServerConnection& c) {
//       const std::string request = c.ReadRequest();
//       c.Send(StatusReply(301, "Location: http://127.0.0.1:1/x\r\n"));
//   });
//   ... server.Url("/a.7z") ... server.Received()[0] ...
//
// For files, ServeFile answers a GET or HEAD with Range support and the usual faults (ignore
// Range, announce more or fewer bytes than sent, close or stall mid-body, a fixed status);
// FileHandler serves a set of paths over as many requests as a connection carries.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace enqx::test {

class ScriptServer;

class ServerConnection {
  public:
    // One request: its header block and, when it announces "Content-Length", that many body
    // bytes. Bytes beyond it stay for the next call. Empty when the peer closed first.
    std::string ReadRequest();
    // Everything that arrives until the peer closes, the server stops or `limit` passes.
    std::string ReadUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Sends the bytes exactly; false when the peer is gone.
    bool Send(std::string_view bytes);
    // Holds the connection open, sending nothing, until the server stops (or `limit` passes).
    void Stall(std::chrono::milliseconds limit = std::chrono::hours(1));
    // Ends the connection at once (FIN, and for TLS no close_notify), for example mid-body.
    void Close();

  private:
    friend class ScriptServer;
    ServerConnection(ScriptServer& server, int socket, SSL* tls, size_t index);
    long ReadSome(char* buffer, size_t capacity);

    ScriptServer& server_;
    int socket_;
    SSL* tls_;
    size_t index_;
    std::string pending_;
    bool closed_ = false;
};

class ScriptServer {
  public:
    using Handler = std::function<void(ServerConnection&)>;
    struct Options {
        bool tls = false;
        std::string address = "127.0.0.1";
    };

    explicit ScriptServer(Handler handler);
    ScriptServer(Handler handler, Options options);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    uint16_t port() const { return port_; }
    const std::string& address() const { return options_.address; }
    // "http://address:port" + path (https for a TLS server).
    std::string Url(std::string_view path) const;
    // Every byte read from each connection, in the order the connections were accepted.
    std::vector<std::string> Received() const;
    size_t ConnectionCount() const;
    // Waits until at least `count` connections were accepted and every handler has returned;
    // false when that did not happen within `limit`.
    bool WaitUntilServed(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    friend class ServerConnection;
    void AcceptLoop();
    void RunConnection(int socket, size_t index);
    void Record(size_t index, std::string_view bytes);
    bool WaitForStop(std::chrono::milliseconds limit);

    Handler handler_;
    Options options_;
    SSL_CTX* tlsContext_ = nullptr;
    int listener_ = -1;
    uint16_t port_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_;  // stopping, an accept, or a connection ended
    bool stopping_ = false;
    std::vector<std::string> received_;
    std::vector<int> openSockets_;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;
};

// A complete reply with a reason phrase, "Content-Length" of the body unless `headers` gives
// one, the extra header lines (each ended by "\r\n") and the body.
std::string StatusReply(int status, std::string_view headers = {}, std::string_view body = {});

// A handler that reads one request and answers it with `reply`, whatever was asked.
inline ScriptServer::Handler Answer(std::string reply) {
    return [reply = std::move(reply)](ServerConnection& c) {
        c.ReadRequest();
        c.Send(reply);
    };
}

// The request line's method and target ("GET", "/a/b.7z").
std::string RequestMethod(std::string_view request);
std::string RequestTarget(std::string_view request);
// The value of header `name` (without regard to case), or nothing.
std::optional<std::string> RequestHeader(std::string_view request, std::string_view name);

struct ByteRange {
    int64_t first = 0;
    std::optional<int64_t> last;  // nothing for "bytes=first-"
};
std::optional<ByteRange> RequestRange(std::string_view request);

struct FileReply {
    explicit FileReply(std::string fileContent = {}) : content(std::move(fileContent)) {}

    std::string content;
    int status = 0;            // a fixed status (with an empty body); 0 serves the file
    bool ignoreRange = false;  // answer 200 with the whole file to a Range request
    std::optional<int64_t> announcedLength;  // "Content-Length" to announce instead of the true one
    std::optional<int64_t> closeAfter;       // close the connection after this many body bytes
    std::optional<int64_t> stallAfter;       // stall after this many body bytes
    std::string extraBody;                   // bytes sent after the file's bytes
    std::string extraHeaders;                // header lines added to the reply
};

// Answers one request: GET or HEAD, 206 for a satisfiable Range, 416 for a range starting at or
// beyond the end, and the faults of `file`. False when the connection ended (closed or stalled).
bool ServeFile(ServerConnection& connection, std::string_view request, const FileReply& file);

// A handler serving `files` by request target, request after request until the peer closes; an
// unknown target gets 404.
ScriptServer::Handler FileHandler(std::map<std::string, FileReply> files);

}  // namespace enqx::test
