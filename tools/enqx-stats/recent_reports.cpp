#include "recent_reports.h"

namespace enqx {

RecentReports::RecentReports(size_t capacity, int64_t keepSeconds)
    : capacity_(capacity), keepSeconds_(keepSeconds) {}

RecentReports::Key RecentReports::KeyOf(std::string_view identity) {
    Key key{0, 0};
    for (size_t i = 0; i < 32 && i < identity.size(); ++i) {
        const char c = identity[i];
        const uint64_t digit = c >= '0' && c <= '9'   ? static_cast<uint64_t>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<uint64_t>(c - 'A' + 10)
                                                      : 0;
        key[i / 16] = key[i / 16] << 4 | digit;
    }
    return key;
}

RecentReports::Seen RecentReports::Find(std::string_view identity) const {
    const auto found = seen_.find(KeyOf(identity));
    if (found == seen_.end())
        return Seen::kNew;
    return found->second ? Seen::kStored : Seen::kQueued;
}

void RecentReports::Expire(int64_t now) {
    while (!order_.empty() &&
           (order_.size() >= capacity_ || order_.front().first + keepSeconds_ < now)) {
        seen_.erase(order_.front().second);
        order_.pop_front();
    }
}

void RecentReports::Queue(std::string_view identity, int64_t now) {
    if (capacity_ == 0)
        return;
    Expire(now);
    const Key key = KeyOf(identity);
    if (seen_.emplace(key, false).second)
        order_.emplace_back(now, key);
}

void RecentReports::Stored(std::string_view identity) {
    const auto found = seen_.find(KeyOf(identity));
    if (found != seen_.end())
        found->second = true;
}

void RecentReports::Forget(std::string_view identity) {
    // Its place in `order_` stays until it expires; erasing an absent key then does nothing.
    seen_.erase(KeyOf(identity));
}

}  // namespace enqx
