// The statistics receiver: accepts signed event reports at "/pc/event" on a loopback port and
// appends each accepted event as one JSON line to a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "http_request.h"
#include "report/report_settings.h"

namespace enqx {

struct StatsReceiverOptions {
    ReportSettings settings;                // key, secret and signature position to check against
    std::string eventsPath;                 // the JSON-lines file
    std::string bindAddress = "127.0.0.1";  // must lie in 127.0.0.0/8
    uint16_t port = 0;                      // 0: the system chooses
    uint32_t windowSeconds = 300;           // accepted distance of a token's time stamp from now
    RequestLimits limits;
    int requestTimeoutMs = 10000;  // a request must be complete this long after its connect
    size_t maxConnections = 64;
    std::function<void(std::string_view line)> log;  // empty: standard error
};

struct ReportVerdict {
    int status = 200;
    std::string reason;     // empty when accepted
    std::string eventName;  // "eventID" of an accepted report
    std::string eventLine;  // the accepted event, compact JSON without a line end
};

// Judges one complete request; `now` is the low 32 bits of the current Unix time.
ReportVerdict JudgeReport(const HttpRequest& request, const StatsReceiverOptions& options,
                          uint32_t now);

class StatsReceiver {
  public:
    explicit StatsReceiver(StatsReceiverOptions options);
    ~StatsReceiver();
    StatsReceiver(const StatsReceiver&) = delete;
    StatsReceiver& operator=(const StatsReceiver&) = delete;

    // Binds and starts serving on a thread of its own. False with `error` set when it cannot.
    bool Start(std::string* error = nullptr);
    // Stops serving and closes every connection; safe to call more than once.
    void Stop();

    uint16_t port() const { return port_; }
    uint64_t accepted() const { return accepted_; }
    uint64_t rejected() const { return rejected_; }

  private:
    struct Connection;
    void Run();
    void Serve(Connection& connection);
    void Reject(const Connection& connection, std::string_view reason);
    void Log(std::string_view line) const;

    StatsReceiverOptions options_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> rejected_{0};
    std::thread thread_;
};

}  // namespace enqx
