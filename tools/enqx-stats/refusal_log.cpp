#include "refusal_log.h"

#include <utility>

namespace enqx {

RefusalLog::RefusalLog(size_t linesPerPeriod, int64_t periodMs, Sink sink)
    : linesPerPeriod_(linesPerPeriod), periodMs_(periodMs), sink_(std::move(sink)) {}

void RefusalLog::Refused(std::string_view reason, std::string_view line, int64_t nowMs) {
    Tick(nowMs);
    if (counted_ == 0)
        periodStartMs_ = nowMs;
    ++counted_;
    auto found = reasons_.find(reason);
    if (found == reasons_.end())
        found = reasons_.emplace(std::string(reason), 0).first;
    ++found->second;
    if (written_ < linesPerPeriod_) {
        ++written_;
        sink_(line);
    }
}

void RefusalLog::Tick(int64_t nowMs, bool end) {
    if (counted_ == 0 || (!end && nowMs < periodStartMs_ + periodMs_))
        return;
    if (counted_ > written_) {
        std::string line = std::to_string(counted_) + " refusals (";
        bool first = true;
        for (const auto& [reason, count] : reasons_) {
            line += (first ? "" : ", ") + reason + ": " + std::to_string(count);
            first = false;
        }
        line += ") in the last " + std::to_string((nowMs - periodStartMs_) / 1000) + " s";
        sink_(line);
    }
    counted_ = 0;
    written_ = 0;
    reasons_.clear();
}

}  // namespace enqx
