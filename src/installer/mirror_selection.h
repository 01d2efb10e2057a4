// The mirror of each run: the one the start-up probe chose, or the next one after a run that
// failed on its mirror; and which file failed its check on which mirror, to tell a damaged copy
// from a wrong check list. One lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/server_config.h"

namespace enqx {

class MirrorSelection {
  public:
    // The probe's choice; empty when the configuration names no mirror.
    void SetChosen(std::u16string server);
    // Waits for the probe's choice. Nothing when `stopped` says so first; it is asked again
    // whenever Wake is called. A run without a mirror waits until it is stopped.
    std::optional<std::u16string> WaitForChosen(const std::function<bool()>& stopped);
    void Wake();

    // The mirror of a new run: the chosen one, or the one after the current one. It becomes the
    // current one.
    std::u16string ForRun(bool nextMirror, const std::u16string& chosen,
                          const ServerConfig& config);
    std::u16string current() const;

    // A file failed its check on `server`. True when it had failed there before. When it has
    // failed on another mirror too, the list may be wrong rather than the file: the next run asks
    // another mirror for the list (TakeListRefetch).
    bool RecordVerificationFailure(const std::string& name, const std::u16string& server);
    bool TakeListRefetch();
    // A fresh list was fetched: earlier failures say nothing about it.
    void ForgetVerificationFailures();

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::u16string chosen_;
    std::u16string current_;
    std::vector<std::pair<std::string, std::u16string>> failures_;
    bool refetchList_ = false;
};

}  // namespace enqx
