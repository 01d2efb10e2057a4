// One connection of a file fetched over several at once: a thread that takes ranges from the
// file's plan and fetches each with a ranged GET (libcurl, over the connection it keeps open to its
// mirror), writing the bytes at their offsets. A reply is written only when it is a 206 for exactly
// the asked start and the file's size (range_reply.h); a 200 means the mirror ignores ranges, and
// the whole file is then left to one connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/stop_flag.h"

namespace enqx {

class Engine;
class MirrorSet;
class PrefixFeed;
class PresentRanges;
class RangePlan;

// What the connections of one file share. Every member outlives the connections.
struct RangeFetchShared {
    Engine& engine;
    RangePlan& plan;
    MirrorSet& mirrors;
    PresentRanges& present;
    PrefixFeed* feed = nullptr;  // the file's content follower, if any
    int fd = -1;                 // the partial file, written at explicit offsets
    uint64_t fileSize = 0;
    uint64_t minRequest = 1;  // bytes per request, see SegmentSettings
    uint64_t maxRequest = 1;
    const StopFlag& taskStop;
    const std::atomic<bool>& abandoned;  // the task's run gave up
    std::atomic<bool> ending{false};     // the transfer ends (done, failed, or one connection)
    std::atomic<bool> noRanges{false};   // a mirror answered a range with the whole file
    std::atomic<bool> writeFailed{false};
    std::atomic<int> live{0};    // connections running
    std::atomic<int> wanted{1};  // connections the file should have now

    bool Stopping() const;
};

// Thread body of one connection: takes and fetches ranges until no work is left, the file has
// more connections than wanted, no mirror is left or the transfer ends. Counts itself in `live`
// (the caller adds it before the thread starts; the body takes it away as it ends).
void RunRangeConnection(RangeFetchShared& shared);

}  // namespace enqx
