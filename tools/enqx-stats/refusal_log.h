// Keeps the receiver's log of refusals bounded under a flood: the first refusals of each period
// are written one line each, the rest only counted, and once the period is over one line sums
// the whole period up: "N refusals (reason: count, ...) in the last M s".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>

namespace enqx {

class RefusalLog {
  public:
    using Sink = std::function<void(std::string_view line)>;

    RefusalLog(size_t linesPerPeriod, int64_t periodMs, Sink sink);

    // One refusal at `nowMs` (a monotonic clock in milliseconds); `line` is written when the
    // period still has room for it.
    void Refused(std::string_view reason, std::string_view line, int64_t nowMs);
    // Writes the summary of a period that is over by `nowMs` (or ends now, when `end`) and had
    // more refusals than lines.
    void Tick(int64_t nowMs, bool end = false);
    // When Tick next has something to do; max() when nothing is counted.
    int64_t nextTickMs() const {
        return counted_ == 0 ? std::numeric_limits<int64_t>::max() : periodStartMs_ + periodMs_;
    }

  private:
    size_t linesPerPeriod_;
    int64_t periodMs_;
    Sink sink_;
    int64_t periodStartMs_ = 0;
    size_t counted_ = 0;  // refusals of this period
    size_t written_ = 0;  // of them written one by one
    std::map<std::string, size_t, std::less<>> reasons_;
};

}  // namespace enqx
