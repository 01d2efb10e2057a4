// File system and process helpers of the platform layer. Paths are UTF-8; "/" separates folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enqx {

// True when the path is not empty and names an existing file or folder.
bool FileExists(const std::string& path);

// Creates every missing folder of the folder part of `path` (the text before its last "/", so a
// folder given with a trailing "/" is created itself). True only when that folder is there
// afterwards; false when a folder along the way cannot be created or a file has its name.
bool MakeDirectoryPath(const std::string& path);

// Writes `content` to a temporary file beside `path` ("<path>.tmp<pid>.<n>", unique per call)
// and renames it over `path`, so the file is replaced whole or not at all. False when it cannot
// be written; the temporary file is then removed. `mode` is the new file's permission bits (before
// the umask).
bool WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0644);

// The size of the file in bytes, or nothing when it cannot be examined.
std::optional<uint64_t> FileSize(const std::string& path);

uint32_t CurrentProcessId();

// The user's home folder ($HOME, or "/" when it is not set), without a trailing "/".
std::string HomeFolder();

// The folder of the running executable, with its trailing "/".
std::string ProgramFolder();

// Bytes free for an unprivileged user on the volume that holds `path`, or nothing with errno set.
std::optional<uint64_t> FreeSpaceBytes(const std::string& path);

struct FixedVolume {
    std::string root;        // the home folder for the home's volume, the mount point otherwise
    std::string mountPoint;  // where the file system is mounted
    std::string device;      // the block device, for example /dev/sda1
};

// Mounted block-device file systems that the user can write to, in mount-table order.
std::vector<FixedVolume> ListFixedVolumes();

}  // namespace enqx
