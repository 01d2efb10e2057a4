/*
 * One mutex guards the probe's choice, the current mirror and the list of verification failures.
 * The condition variable wakes WaitForChosen when SetChosen or Wake is called.
 */
#include "installer/mirror_selection.h"

#include <algorithm>

#include "installer/mirror_choice.h"

namespace enqx {

void MirrorSelection::SetChosen(std::u16string server) {
    std::lock_guard guard(lock_);
    chosen_ = std::move(server);
    changed_.notify_all();
}

std::optional<std::u16string> MirrorSelection::WaitForChosen(const std::function<bool()>& stopped) {
    std::unique_lock guard(lock_);
    // `stopped` is called under `lock_`, so it must not call back into this object. When the
    // choice has been set, it is returned even if `stopped` also holds.
    changed_.wait(guard, [&] { return !chosen_.empty() || stopped(); });
    if (chosen_.empty())
        return std::nullopt;
    return chosen_;
}

void MirrorSelection::Wake() {
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

std::u16string MirrorSelection::ForRun(bool nextMirror, const std::u16string& chosen,
                                       const ServerConfig& config) {
    std::lock_guard guard(lock_);
    // The `chosen` argument is ignored when moving on. From an empty current mirror, NextMirror
    // starts at domainurl.
    current_ = nextMirror ? NextMirror(config, current_) : chosen;
    return current_;
}

std::u16string MirrorSelection::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

bool MirrorSelection::RecordVerificationFailure(const std::string& name,
                                                const std::u16string& server) {
    std::lock_guard guard(lock_);
    const std::pair<std::string, std::u16string> failure{name, server};
    // The duplicate check runs before the push, so a first failure returns false. Repeated
    // failures are still appended.
    const bool again = std::find(failures_.begin(), failures_.end(), failure) != failures_.end();
    failures_.push_back(failure);
    // For example, ("a", m1) followed by ("a", m2) requests a refetch.
    if (std::any_of(failures_.begin(), failures_.end(),
                    [&](const auto& seen) { return seen.first == name && seen.second != server; }))
        refetchList_ = true;
    return again;
}

bool MirrorSelection::TakeListRefetch() {
    std::lock_guard guard(lock_);
    // Reading the request also clears it, so only one run acts on it.
    return std::exchange(refetchList_, false);
}

void MirrorSelection::ForgetVerificationFailures() {
    std::lock_guard guard(lock_);
    // Only the failures are cleared; a pending refetch request stays until it is taken.
    failures_.clear();
}

}  // namespace enqx
