// The statistics receiver: accepts signed event reports at "/pc/event" on a loopback port and
// stores each accepted event. Reports that arrive together are stored in one transaction, and
// each sender hears "accepted" only once its event is stored: when the store fails or does not
// answer in time, the sender gets 503 and nothing is kept in between. The store works on a
// thread of its own, so the receiver keeps answering while it hangs.
//
// Limits fall on what one sender cannot share with the installers around it: a replay of a
// report taken lately is answered without counting toward any limit; new reports are limited
// per device, per peer address and per peer and token; a peer at its connection share, or a
// full connection table, makes room by closing the oldest silent or slowest connection rather
// than turning the newcomer away.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "event_row.h"
#include "event_store.h"
#include "http_request.h"
#include "rate_limit.h"
#include "recent_reports.h"
#include "refusal_log.h"
#include "report/report_settings.h"
#include "store_worker.h"
#include "token_rate_limit.h"

namespace enqx {

struct StatsReceiverOptions {
    ReportSettings settings;                // key, secret and signature position to check against
    std::shared_ptr<EventStore> store;      // where accepted events go
    std::string eventsPath;                 // without a store: a JSON-lines file to append to
    std::string bindAddress = "127.0.0.1";  // must lie in 127.0.0.0/8
    uint16_t port = 0;                      // 0: the system chooses
    uint32_t windowSeconds = 300;           // accepted distance of a token's time stamp from now
    RequestLimits limits;
    int requestTimeoutMs = 10000;  // a request must be complete this long after its connect
    int idleTimeoutMs = 2000;      // and no connection waits longer than this for its next byte
    size_t maxConnections = 1024;  // when all are taken, the oldest idle one makes room
    size_t maxConnectionsPerPeer = 32;     // open connections of one peer address (likewise)
    uint32_t reportsPerToken = 1000;       // new reports of one peer under one token
    uint32_t peerReportsPerSecond = 100;   // new reports of one peer address (burst: as many)
    uint32_t deviceReportsPerMinute = 60;  // new reports of one device (burst: as many)
    int storeTimeoutMs = 5000;             // a report waits this long for its transaction, then 503
    size_t maxQueuedReports = 10000;       // reports waiting for the store; beyond that, 503
    size_t rememberedReports = 65536;      // identities kept to recognise replays
    size_t logLinesPerPeriod = 20;         // refusals logged one by one per period, then summed up
    int logPeriodMs = 10000;
    bool logAccepted = true;                         // one log line per accepted report
    std::function<void(std::string_view line)> log;  // empty: standard error
};

struct ReportVerdict {
    int status = 200;
    std::string reason;     // empty when accepted
    std::string eventName;  // "eventID" of an accepted report
    std::string eventLine;  // the accepted event, compact JSON without a line end
    uint32_t stamp = 0;     // the accepted token's time stamp
    EventRow row;           // the accepted event as the store keeps it
};

// Judges one complete request; `now` is the current Unix time.
ReportVerdict JudgeReport(const HttpRequest& request, const StatsReceiverOptions& options,
                          int64_t now);

class StatsReceiver {
  public:
    explicit StatsReceiver(StatsReceiverOptions options);
    ~StatsReceiver();
    StatsReceiver(const StatsReceiver&) = delete;
    StatsReceiver& operator=(const StatsReceiver&) = delete;

    // Binds and starts serving on a thread of its own. False with `error` set when it cannot.
    bool Start(std::string* error = nullptr);
    // Stops serving, closes every connection and stores the refusal counts still pending; safe
    // to call more than once.
    void Stop();

    uint16_t port() const { return port_; }
    uint64_t accepted() const { return accepted_; }
    uint64_t rejected() const { return rejected_; }

  private:
    struct Connection;
    void Run();
    void Accept(std::vector<Connection>& connections);
    bool MakeRoom(std::vector<Connection>& connections, const uint32_t* address);
    void Close(Connection& connection);
    void Serve(Connection& connection);
    std::string_view LimitReached(const Connection& connection, const ReportVerdict& verdict,
                                  int64_t nowMs);
    bool StoreStuck(int64_t nowMs) const;
    void SubmitPending(bool force);
    void TakeOutcome(std::vector<Connection>& connections);
    void Drain(std::vector<Connection>& connections);
    void Answer(Connection& connection, std::string_view eventName);
    void LogStoreFailure(const std::string& error);
    void Reject(Connection& connection, int status, std::string_view reason);
    void Log(std::string_view line) const;

    using RefusedMap = std::map<std::pair<int64_t, std::string>, uint64_t>;

    StatsReceiverOptions options_;
    TokenRateLimit tokenLimit_;
    KeyedRateLimit peerLimit_;
    KeyedRateLimit deviceLimit_;
    RecentReports recent_;
    RefusalLog refusalLog_;
    StoreWorker worker_;
    StoreBatch pending_;          // events not yet handed to the store
    uint64_t pendingBatch_ = 1;   // the id the pending events will be stored under
    int64_t submittedMs_ = 0;     // when the batch under way was handed over
    bool gaveUpWaiting_ = false;  // a sender gave up on the store since its last outcome
    RefusedMap pendingRefused_;   // refusal counts not yet handed to the store
    RefusedMap inflightRefused_;  // those under way
    int64_t lastRefusedFlush_ = 0;
    int64_t lastStoreFailureLogMs_ = 0;  // 0: never
    uint64_t storeFailures_ = 0;         // failed transactions not yet told in the log
    std::unordered_map<uint32_t, size_t> peerConnections_;  // peer address -> open connections
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> rejected_{0};
    std::thread thread_;
};

}  // namespace enqx
