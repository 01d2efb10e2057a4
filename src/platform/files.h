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

// True when the path names a folder (a link to one counts).
bool IsFolder(const std::string& path);

// `path` without its trailing "/" characters; "/" itself stays.
std::string WithoutTrailingSlashes(std::string path);

// Creates every missing folder of the folder part of `path` (the text before its last "/", so a
// folder given with a trailing "/" is created itself). True only when that folder is there
// afterwards; false when a folder along the way cannot be created or a file has its name.
bool MakeDirectoryPath(const std::string& path);

// Writes `content` to a temporary file beside `path` ("<path>.tmp<pid>.<n>", unique per call,
// created exclusively so a planted name is never written through) and renames it over `path`, so
// the file is replaced whole or not at all (a link at `path` is replaced, never followed). False
// when it cannot be written; the temporary file is then removed. `mode` is the new file's
// permission bits (before the umask).
bool WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0644);

// Files in folders that other users may write to. A link planted where a file of ours belongs
// must never redirect a write, so these look at the name itself and never follow a link there.

// True when `path` names a symbolic link.
bool IsSymbolicLink(const std::string& path);

// Removes `path` when it is a symbolic link. True when no link is left there.
bool RemoveIfLink(const std::string& path);

// Makes the folder `path` (one level, mode 0755 before the umask) unless a real folder is there;
// a link in its place is removed first. True when a real folder, not a link, is there afterwards.
bool MakeRealFolder(const std::string& path);

// Opens `path` for writing with `flags` added (O_APPEND, O_TRUNC), creating it when missing. A
// link there is never followed, and anything there that is not a plain file of this user with a
// single name (a link, a hard link to another file, another user's file) is removed and the file
// made anew, exclusively. The descriptor, or -1 with errno set.
int OpenOwnFileForWriting(const std::string& path, int flags = 0, unsigned mode = 0644);

// The size of the file in bytes, or nothing when it cannot be examined.
std::optional<uint64_t> FileSize(const std::string& path);

// The bytes of the file that take room on its drive: its size, less the holes of a file written
// out of order (never more than its size); nothing when it cannot be examined.
std::optional<uint64_t> FileBytesHeld(const std::string& path);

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
