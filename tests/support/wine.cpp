/*
 * Support for tests that run the sample Windows launcher under wine. One function reports why such
 * tests must be skipped. Another prepares a single wine prefix in the build tree under an
 * exclusive file lock, so concurrent test processes wait and only one prepares it. It then links a
 * test's data folder to that prefix.
 */
#include "support/wine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/unique_fd.h"
#include "platform/windows_runner.h"

namespace enqx::test {

namespace fs = std::filesystem;

std::string SampleWindowsLauncher() {
    return ENQX_SAMPLE_LAUNCHER;
}

std::string WineTestsUnavailable() {
    if (SampleWindowsLauncher().empty())
        return "the sample Windows launcher was not built (mingw-w64 missing)";
    if (!FindOnPath("wine", ProcessPathVariable()))
        return "wine is not on PATH (scripts/install-deps installs it)";
    return "";
}

bool UseSharedWinePrefix(const std::string& dataHome) {
    const std::string shared = ENQX_BINARY_DIR "/tests/wine-prefix";
    const std::string lockPath = shared + ".lock";
    MakeDirectoryPath(lockPath);
    const UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
        return false;
    const Runner wine{RunnerKind::Wine, "wine"};
    // Checked only once the lock is held, so a process that waited finds the prefix another made
    // and skips preparation.
    if (!PrefixIsMade(wine, shared)) {
        const std::optional<int> made = RunToEnd(
            PrefixPreparation(wine, shared, SpawnOutput::Discarded), std::chrono::minutes(3));
        // The registry reaches the disk when the prefix's server ends.
        RunToEnd({"wineserver", {"--wait"}, {{"WINEPREFIX", shared}}, "", SpawnOutput::Discarded},
                 std::chrono::minutes(1));
        // A missing exit status or a non-zero one fails, as does a prefix that still looks unmade
        // after its server has flushed.
        if (made != 0 || !PrefixIsMade(wine, shared))
            return false;
    }
    std::error_code error;
    const fs::path link = fs::path(dataHome) / "enqx/prefixes/vantora-online";
    fs::create_directories(link.parent_path(), error);
    // Each filesystem call resets error, so the result reflects only the symlink creation.
    fs::remove(link, error);
    fs::create_directory_symlink(shared, link, error);
    return !error;
}

}  // namespace enqx::test
