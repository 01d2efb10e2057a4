/*
 * Holds what the package worker learns and answers the engine's per-file questions from it.
 * SetMirrors and SetPackage fill the state, and Hook hands the three query methods to the engine,
 * which calls them from its own threads. Every read and write of the state therefore takes lock_;
 * only the shared one-mirror flag is read without it.
 */
#include "installer/segment_sources.h"

namespace enqx {

void SegmentSources::SetMirrors(std::vector<std::string> bases) {
    std::lock_guard guard(lock_);
    bases_ = std::move(bases);
}

void SegmentSources::SetPackage(std::string finalPath, std::shared_ptr<PresentRanges> present,
                                std::function<std::vector<uint64_t>()> blockStarts) {
    std::lock_guard guard(lock_);
    packagePath_ = std::move(finalPath);
    present_ = std::move(present);
    starts_ = std::move(blockStarts);
}

std::vector<std::string> SegmentSources::Mirrors(const std::string& url) const {
    // Once the shared flag is set, no file has other sources, whatever the bases.
    if (oneMirror_.load())
        return {};
    std::lock_guard guard(lock_);
    // The same path below every base: the URL is the run's base followed by the file's path.
    for (const std::string& base : bases_) {
        // With bases "a/" and "b/", the URL "b/x.pak" matches "b/" and yields "a/x.pak" and
        // "b/x.pak", so the list includes the URL's own base; a URL under no base gets none.
        if (base.empty() || url.compare(0, base.size(), base) != 0)
            continue;
        const std::string path = url.substr(base.size());
        std::vector<std::string> urls;
        for (const std::string& other : bases_) {
            if (!other.empty())
                urls.push_back(other + path);
        }
        return urls;
    }
    return {};
}

std::vector<uint64_t> SegmentSources::BlockStarts(const std::string& finalPath) const {
    std::function<std::vector<uint64_t>()> starts;
    {
        std::lock_guard guard(lock_);
        if (finalPath != packagePath_ || !starts_)
            return {};
        // The function is copied out and called only after the lock is released, so a slow layout
        // query does not hold up the other questions.
        starts = starts_;
    }
    return starts();
}

std::shared_ptr<PresentRanges> SegmentSources::Present(const std::string& finalPath) const {
    std::lock_guard guard(lock_);
    return finalPath == packagePath_ ? present_ : nullptr;
}

void SegmentSources::Hook(SegmentSettings& settings) {
    settings.mirrors = [this](const std::string& url) { return Mirrors(url); };
    settings.blockStarts = [this](const std::string& path) { return BlockStarts(path); };
    settings.presentRanges = [this](const std::string& path) { return Present(path); };
}

}  // namespace enqx
