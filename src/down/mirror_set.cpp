/*
 * Tracks, under one mutex, how many connections each mirror has, how many bytes it served and how
 * many times in a row it failed. Join picks a mirror and counts its connection, and Leave undoes
 * that count. Served with any byte resets the failure run. Failed and Exclude mark a mirror as
 * left, and Join never picks a left mirror again.
 */
#include "down/mirror_set.h"

namespace enqx {
namespace {

constexpr int kFailuresToLeave = 2;

}  // namespace

MirrorSet::MirrorSet(std::vector<std::string> urls)
    : urls_(std::move(urls)), mirrors_(urls_.size()) {}

// Strict less-than keeps the first of tied mirrors. With connection counts 2, 1, 1 it picks index
// 1.
std::optional<size_t> MirrorSet::Join() {
    std::lock_guard guard(lock_);
    std::optional<size_t> chosen;
    for (size_t m = 0; m < mirrors_.size(); ++m) {
        if (!mirrors_[m].left &&
            (!chosen || mirrors_[m].connections < mirrors_[*chosen].connections))
            chosen = m;
    }
    if (chosen)
        ++mirrors_[*chosen].connections;
    return chosen;
}

void MirrorSet::Leave(size_t mirror) {
    std::lock_guard guard(lock_);
    // The check keeps a Leave without a matching Join from going below zero.
    if (mirrors_[mirror].connections > 0)
        --mirrors_[mirror].connections;
}

void MirrorSet::Served(size_t mirror, uint64_t bytes) {
    std::lock_guard guard(lock_);
    mirrors_[mirror].served += bytes;
    if (bytes > 0)
        mirrors_[mirror].failuresInRow = 0;
}

bool MirrorSet::Failed(size_t mirror) {
    std::lock_guard guard(lock_);
    Mirror& m = mirrors_[mirror];
    // With kFailuresToLeave at 2, the first failure returns true and the second marks the mirror
    // left and returns false, unless a Served with bytes came between them.
    if (++m.failuresInRow >= kFailuresToLeave)
        m.left = true;
    return !m.left;
}

void MirrorSet::Exclude(size_t mirror) {
    std::lock_guard guard(lock_);
    mirrors_[mirror].left = true;
}

size_t MirrorSet::usable() const {
    std::lock_guard guard(lock_);
    size_t count = 0;
    for (const Mirror& m : mirrors_)
        count += m.left ? 0 : 1;
    return count;
}

size_t MirrorSet::leading() const {
    std::lock_guard guard(lock_);
    size_t best = 0;
    // Strict greater-than keeps the earliest mirror on a tie, so mirror 0 is returned before any
    // byte is served.
    for (size_t m = 1; m < mirrors_.size(); ++m) {
        if (mirrors_[m].served > mirrors_[best].served)
            best = m;
    }
    return best;
}

uint64_t MirrorSet::served(size_t mirror) const {
    std::lock_guard guard(lock_);
    return mirrors_[mirror].served;
}

}  // namespace enqx
