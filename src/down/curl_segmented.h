// A file of a libcurl task fetched over several connections and mirrors at once. The file is
// divided into ranges (range_plan.h) that the connections (curl_range.h) fetch from the mirrors
// that serve it (mirror_set.h), their number adapting to the speed (connection_count.h). The
// partial file is written at explicit offsets; the block log beside it lets a later run resume
// after a stop or a kill; the record of present ranges tells readers (the unpacking) which bytes
// are there, and the content follower is given the bytes in order as the front of the file grows.
// The window is sent the same progress as for one connection, naming the mirror that served most.
#pragma once

#include <cstdint>
#include <string>

namespace enqx {

class Engine;
class PresentRanges;
struct CurlTransfer;

enum class SegmentedResult {
    NotUsed,   // the file is fetched over one connection (too small, one allowed, no file)
    Complete,  // every byte is on disk; `status` is 0
    Unfinished,
    OneConnection,  // a mirror ignores ranges: what is there from the front stays, over one
};

// Runs once the job's announced size is known and within bounds. Whether the file is worth
// several connections is decided here.
SegmentedResult FetchInSegments(CurlTransfer& job);

// Before a partial file is fetched over one connection (which appends to it): when a block log
// lies beside it, the file is cut to the bytes the log claims without a gap from the front and the
// log is deleted, so that only bytes present from the front remain; a log that cannot be read cuts
// the file to nothing. Also cuts to at most `most` bytes. False when the file could not be cut.
// `present` (may be null), the record the file's readers share, forgets what goes before the file
// is cut, and describes no file afterwards (readers then go by the file's length).
bool KeepFrontOnly(Engine& engine, const std::string& partialPath, uint64_t most = ~uint64_t{0},
                   PresentRanges* present = nullptr);

// Before the readers of a partial file start: when a block log lies beside it (several
// connections wrote it, with gaps), `present` is made to describe the file with the ranges the log
// claims (none when it cannot be believed for a file of `fileSize` bytes), so that no reader takes
// the file's length for its bytes. Without a log nothing changes.
void ClaimLoggedRanges(Engine& engine, const std::string& partialPath, uint64_t fileSize,
                       PresentRanges& present);

}  // namespace enqx
