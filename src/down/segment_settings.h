// How an engine fetches a large file over several connections and mirrors at once (see
// curl_segmented.h). The defaults keep one connection per file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/present_ranges.h"

namespace enqx {

struct SegmentSettings {
    // Most connections one file is fetched over at once; 1: every file over one connection.
    int maxConnections = 1;
    // Files smaller than this are fetched over one connection.
    uint64_t minFileBytes = 4u << 20;
    // No range is cut smaller than this when the file is divided or a range is split.
    uint64_t minRangeBytes = 1u << 20;
    // A connection asks for at most this many bytes per request (and for about two seconds of
    // its own speed, at least minRangeBytes), so that what it has asked for is soon done and the
    // rest of its range can go to an idle connection without any byte sent twice.
    uint64_t maxRequestBytes = 16u << 20;
    // The file's URL on every mirror that may serve it, `url` (the task's own) first; an empty
    // hook: `url` alone.
    std::function<std::vector<std::string>(const std::string& url)> mirrors;
    // Where the blocks of the file to be named `finalPath` start, ascending, as far as known now;
    // ranges are cut there so that each completes whole blocks. Empty hook or list: even cuts.
    std::function<std::vector<uint64_t>(const std::string& finalPath)> blockStarts;
    // The record of the file's present ranges that its readers share; null or an empty hook: the
    // task keeps one of its own.
    std::function<std::shared_ptr<PresentRanges>(const std::string& finalPath)> presentRanges;
};

}  // namespace enqx
