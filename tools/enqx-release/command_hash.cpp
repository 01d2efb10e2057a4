// enqx-release hash FILE...: the check list's hash of each file.
#include <cerrno>
#include <cstdio>

#include "command.h"
#include "verify/file_hash.h"

namespace enqx::release {
namespace {

// Hashes each path in the order given. A file that cannot be read is named on standard error and
// marks the exit status as failed, but the loop still goes on, so one bad path never hides the
// hashes of the rest.
int RunHash(const std::vector<std::string>& files) {
    if (files.empty())
        return UsageError(kHashCommand, "no file to hash");
    int status = kExitOk;
    for (const std::string& path : files) {
        // errno is cleared before each attempt so that ComplainUnreadable reports this file's
        // reason rather than one left over from an earlier path.
        errno = 0;
        const std::optional<uint32_t> hash = TryComputeFileHash(path);
        if (!hash) {
            ComplainUnreadable(path);
            status = kExitFailed;
            continue;
        }
        std::printf("%08X  %s\n", *hash, path.c_str());
    }
    return status;
}

}  // namespace

const Command kHashCommand = {
    "hash",
    "FILE...",
    "      Print the content hash of each file, the value of a check list's hash column:\n"
    "      8 upper-case hexadecimal digits, two spaces, the path as given. A file that\n"
    "      cannot be read is named on standard error and the others are still hashed.",
    RunHash,
};

}  // namespace enqx::release
