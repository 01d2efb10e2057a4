/*
 * Finds a mirror by probing the first two in parallel, each attempt on two fresh threads and fresh
 * shared state, for up to three attempts. The waiting thread polls every 100 ms so it can react to
 * `stop`, cancels the losing probe once the attempt is decided, and joins both threads before it
 * moves on. The other functions map a URL to its position among the configuration's three mirror
 * fields: the next one in the ring, its code and its number.
 */
#include "installer/mirror_choice.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text.h"

namespace enqx {
namespace {

constexpr int kProbeAttempts = 3;

// The outcome of one attempt's two probes, shared with their threads.
struct Attempt {
    std::mutex lock;
    std::condition_variable ended;
    // A probe's `answered` entry is read only together with its `done` entry.
    std::array<bool, 2> done{};
    std::array<bool, 2> answered{};
    StopFlag cancel{0};  // the attempt is decided: the probe still running may give up
};

// 0, 1 or 2 for the first, second or third mirror of the configuration; -1 for any other URL.
int MirrorIndex(const ServerConfig& config, const std::u16string& serverUrl) {
    // The fields are compared in order, so a URL that equals two fields takes the first field's
    // index.
    if (serverUrl == config.domainurl)
        return 0;
    if (serverUrl == config.domainurl2)
        return 1;
    if (serverUrl == config.sourceip)
        return 2;
    return -1;
}

}  // namespace

std::string ProbeMirrors(const MirrorUrls& mirrors, const MirrorProbe& probe,
                         const StopFlag* stop) {
    const std::array<std::string, 2> urls = {Utf16ToUtf8(mirrors.first),
                                             Utf16ToUtf8(mirrors.second)};
    const auto stopped = [stop] { return stop && stop->load() != 0; };
    for (int attempt = 0; attempt < kProbeAttempts && !stopped(); ++attempt) {
        // A new Attempt for each round starts both `done` flags false. The shared pointer keeps it
        // alive for both threads.
        auto shared = std::make_shared<Attempt>();
        std::array<std::thread, 2> threads;
        for (size_t i = 0; i < urls.size(); ++i) {
            threads[i] = std::thread([shared, i, url = urls[i], probe] {
                // An empty URL finishes at once as unanswered, without calling `probe`, so the
                // attempt then waits only on the other mirror.
                const bool answered = !url.empty() && probe(url, &shared->cancel) == 0;
                std::lock_guard guard(shared->lock);
                shared->done[i] = true;
                shared->answered[i] = answered;
                shared->ended.notify_all();
            });
        }
        std::string chosen;
        {
            // The first finished probe that answered wins; when both are found answering at the
            // same check, the first mirror does.
            std::unique_lock guard(shared->lock);
            // With done {true, false} and answered {false, false} the attempt is not yet decided.
            // With both done and neither answered it is decided with `chosen` empty, and the next
            // attempt starts.
            const auto decided = [&] {
                for (size_t i = 0; i < urls.size(); ++i) {
                    if (shared->done[i] && shared->answered[i]) {
                        chosen = urls[i];
                        return true;
                    }
                }
                return shared->done[0] && shared->done[1];
            };
            // Setting `stop` does not notify the condition variable, so the 100 ms timeout is what
            // lets the loop notice it.
            while (!shared->ended.wait_for(guard, std::chrono::milliseconds(100), decided)) {
                if (stopped())
                    break;
            }
        }
        // The probe still running gives up, and joining both threads here ensures that no thread
        // outlives its attempt.
        shared->cancel.store(1);
        for (std::thread& thread : threads)
            thread.join();
        if (!chosen.empty())
            return chosen;
    }
    // After three failed attempts the source is returned without probing; after a stop, nothing is
    // returned.
    return stopped() ? std::string() : Utf16ToUtf8(mirrors.source);
}

std::u16string NextMirror(const ServerConfig& config, const std::u16string& current) {
    if (current == config.domainurl)
        return config.domainurl2;
    if (current == config.domainurl2)
        return config.sourceip;
    // For example, sourceip leads back to domainurl, and so does a URL that is none of the three.
    return config.domainurl;
}

std::string MirrorCode(const ServerConfig& config, const std::u16string& serverUrl) {
    static constexpr const char* kCodes[] = {"11", "13", "12"};
    const int index = MirrorIndex(config, serverUrl);
    // The index picks from `kCodes` in mirror order, so the second mirror gets "13".
    return index < 0 ? std::string() : kCodes[index];
}

std::string MirrorNumber(const ServerConfig& config, const std::u16string& serverUrl) {
    const int index = MirrorIndex(config, serverUrl);
    // The index plus one: the first mirror is "1".
    return index < 0 ? std::string() : std::to_string(index + 1);
}

}  // namespace enqx
