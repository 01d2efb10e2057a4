// One run of the pipeline: what its two workers share. It lives until both have ended. Private to
// the installer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "down/engine.h"
#include "platform/stop_flag.h"

namespace enqx {

struct PipelineJob {
    int number = 0;                   // 1 for the first run of the process
    bool nextMirror = false;          // the run follows a failed download: take the next mirror
    std::u16string ServerUrl;         // the mirror's base URL, set once the run has its mirror
    std::u16string DownloadFolder;    // the temporary download folder, without trailing "/"
    std::unique_ptr<Engine> engine;   // this run's downloads only, so a stop reaches no other run
    StopFlag stop{0};                 // the run was paused: its workers end quietly
    std::atomic<int> workers{0};      // workers of the run still running
    std::atomic<bool> active{false};  // past the wait for the run before: it may transfer
    // The run this one follows; its workers may still be ending and writing the same partial
    // files, so this run's workers start once they are gone.
    std::shared_ptr<PipelineJob> previous;
};

}  // namespace enqx
