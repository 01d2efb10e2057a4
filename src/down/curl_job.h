// One file of a libcurl download task: the worker-side state of its transfer, the thread body and
// libcurl callbacks that fill it, and the plain snapshot the window is sent.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "down/down_item.h"
#include "down/down_job.h"
#include "platform/content_sink.h"
#include "platform/message.h"

namespace enqx {

class Engine;

// 0 "checkdownloadlist.dat" (and every other name), 1 "enqx.7z", 2 "k5.rpk", 3 "data.rpk".
int32_t JobKindOf(const std::string& fileName);

struct CurlTransfer {
    CurlTransfer(Engine& owner, const DownItem& item, WindowHandle receiver,
                 const StopFlag& taskStop, const std::atomic<bool>& runAbandoned, int32_t task = 0);

    // The values the window reads, copied now.
    DownJob Snapshot() const;

    Engine& engine;  // its log, console and ticks
    int32_t kind = kJobCheckList;
    int32_t status = 1;             // 1 not finished, 0 finished
    std::FILE* stream = nullptr;    // the partial file while a transfer writes to it
    WindowHandle window = nullptr;  // receiver of WM_DOWN_PROGRESS, may be null
    int32_t lastPercent = 0;        // last percentage written to the console
    const std::string& tempPath;    // the item's partial file
    std::string url;                // "https:/" + the item's objectPath
    int64_t localStart = 0;         // size of the partial file when the transfer began
    int64_t current = 0;            // bytes of the file present now
    double remoteLength = 0;        // size announced by the server
    uint32_t speedTick = 0;
    uint64_t speedBase = 0;
    uint64_t lastReported = 0;     // `current` at the last progress message
    uint32_t lastReportTick = 0;   // when the last progress message was sent
    double speed = 0;              // bytes per millisecond
    const StopFlag& stopFlag;      // the task's stop flag
    const std::string& finalPath;  // the item's final path
    int32_t taskId = 0;
    const std::atomic<bool>& abandoned;  // the run gave up (a partial file could not be made)
    CURL* handle = nullptr;              // the running transfer
    int64_t written = 0;                 // body bytes written by the running transfer
    bool overflow = false;               // the body ran past the announced size
    // The most bytes the file may have (Engine::SizeLimit); nothing: only the announced size.
    const std::optional<int64_t> sizeLimit;
    // The server announced more than sizeLimit: the task gives this server up at once.
    bool refused = false;
    std::unique_ptr<char[]> streamBuffer;
    // Follows the partial file's content as it is written (see EngineHooks::contentSinks); null
    // when nothing follows it.
    std::unique_ptr<ContentSink> follower;
    int64_t followed = 0;        // bytes the follower has been given
    int64_t followedLength = 0;  // the file length the follower was made for
    // The URL the window is told (the mirror that served most of a file fetched over several
    // connections); empty: `url`.
    std::string servedUrl;
    // The file is fetched over one connection from now on (a mirror ignored ranges).
    bool singleConnection = false;
};

// Thread body: one transfer attempt of the job's file. 1 when the transfer call succeeded.
// The driver looks only at `status`, which becomes 0 when the partial file is complete.
int32_t JobWorker(CurlTransfer& job);

// libcurl write callback: appends the body to the partial file.
size_t OnJobWrite(char* data, size_t size, size_t count, void* job);

// libcurl transfer-information callback: stop requests, meter and progress messages.
int OnJobProgress(void* job, curl_off_t total, curl_off_t now, curl_off_t upTotal,
                  curl_off_t upNow);

}  // namespace enqx
